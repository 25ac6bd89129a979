# The Wine harness of the Windows tests, sourced by scripts/windows-test.sh
# (and by anything else that runs the Windows files under Wine):
#
#   . tests/windows/wine.sh
#   wine_prefix build-windows          # the prefix build-windows/wine-prefix, booted once
#   wine_run build-windows/bin/linewright-cli.exe identify; echo "status $?"
#   wine_sim_com 5 6 "$dir"            # linewright-sim type 6 on a pty reached as COM5
#   echo "$WINE_SIM_DEVICE"            # ... and the pty's path
#   wine_com_unlink 5
#   wine_sim_stop                      # every simulator started here
#
# The prefix is the harness's own, made on first use: nothing of the user's
# ~/.wine is read or changed, and a fresh machine (root in CI, no display)
# needs nothing prepared.

# No Wine debug channels, no questions about Mono or Gecko (nothing here
# uses .NET or HTML), no window of wineboot's.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
WINE=${WINE:-wine}
_wine_sims=()

# wine_prefix BUILD_DIR: makes BUILD_DIR/wine-prefix on first use (one
# wineboot), exports WINEPREFIX and leaves the prefix's wineserver running,
# so later Wine starts are quick.
wine_prefix() {
  local build=${1:?wine_prefix wants the build folder}
  mkdir -p "$build"
  WINEPREFIX=$(cd "$build" && pwd)/wine-prefix
  export WINEPREFIX
  if [ ! -f "$WINEPREFIX/.linewright-booted" ]; then
    rm -rf "$WINEPREFIX"
    echo "wine: making the prefix $WINEPREFIX"
    # 64-bit only: the Windows files are x86-64, and Debian's wine64 has no
    # 32-bit half.
    WINEARCH=win64 "$WINE" wineboot --init >/dev/null 2>&1 || { echo "wine: wineboot failed" >&2; return 1; }
    wineserver -w
    touch "$WINEPREFIX/.linewright-booted"
  fi
  # The server and Wine's own background programs (services, device
  # drivers) started once and kept, so each program starts quickly; they
  # start here with no terminal or pipe of a test's as their output, which
  # they would hold open for as long as they run.
  wineserver -p 2>/dev/null || true
  "$WINE" cmd.exe /c exit 0 </dev/null >/dev/null 2>&1 || true
  # The COM ports are ours to give out: none leads to this machine's ports
  # (Wine's device manager links com1 to /dev/ttyS0 and so on as it starts).
  rm -f "$WINEPREFIX"/dosdevices/com[0-9]*
}

# wine_run PROGRAM.exe [ARGUMENTS...]: runs it in the prefix with its
# standard streams; returns its exit status.
wine_run() {
  "$WINE" "$@"
}

# wine_com_link N DEVICE: COM N of the prefix is DEVICE (a pseudo-terminal,
# or anything else a test wants to stand there).
wine_com_link() {
  ln -sfn "${2:?wine_com_link wants a device}" "$WINEPREFIX/dosdevices/com${1:?wine_com_link wants a port number}"
}

wine_com_unlink() {
  rm -f "$WINEPREFIX/dosdevices/com${1:?wine_com_unlink wants a port number}"
}

# wine_sim_com N TYPE DIR [SIMULATOR OPTIONS...]: starts linewright-sim of
# type TYPE on a pseudo-terminal, links it as COM N, and sets
# WINE_SIM_DEVICE to the pseudo-terminal's path. Its output goes to DIR/sim-comN.log. Needs the
# Linux build (LINEWRIGHT_BUILD_DIR, default build).
wine_sim_com() {
  local n=${1:?} type=${2:?} dir=${3:?}
  shift 3
  local sim=${LINEWRIGHT_BUILD_DIR:-build}/bin/linewright-sim log="$dir/sim-com$n.log"
  "$sim" --type "$type" --link com "$@" >"$log" 2>&1 &
  _wine_sims+=($!)
  local device="" tries=0
  while [ -z "$device" ] && [ $tries -lt 100 ]; do
    device=$(sed -n 's/^LINEWRIGHT_COM[0-9]*=//p' "$log" 2>/dev/null | head -n 1)
    [ -n "$device" ] || { sleep 0.05; tries=$((tries + 1)); }
  done
  [ -n "$device" ] || { echo "wine: linewright-sim did not start:" >&2; cat "$log" >&2; return 1; }
  wine_com_link "$n" "$device"
  WINE_SIM_DEVICE=$device
}

# wine_stop: ends every simulator that wine_sim_com started, and the
# prefix's wineserver.
wine_stop() {
  wine_sim_stop
  [ -z "${WINEPREFIX:-}" ] || wineserver -k 2>/dev/null || true
}

# wine_sim_stop: ends every simulator that wine_sim_com started.
wine_sim_stop() {
  local pid
  for pid in "${_wine_sims[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${_wine_sims[@]}"; do wait "$pid" 2>/dev/null || true; done
  _wine_sims=()
}
