#!/usr/bin/env bash
# The demo: installs what the programs and the window need when it is
# missing, builds them, starts a simulated instrument and the editor
# connected to it, in the foreground. Without a display the editor runs under
# a virtual X server long enough to take the instrument's lines over and
# write them once, a screenshot goes to build/screenshot.png, and
# linewright-cli then reads the same instrument. The demo's backups and
# unsaved lines stay in build/demo-data/, apart from the user's own.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat <<'USAGE'
Usage: scripts/run.sh [--type T] [--link com|usb|usb-kernel|hid] [--no-sim] [--windows] [ARGUMENT...]
  --type T     the simulated model, 1 to 10 (default 6)
  --link L     how it is connected: com (a pseudo-terminal as COM2; the
               default, and the only link of types 1 to 9 here), usb (the
               USB serial adapter through the fake driver library),
               usb-kernel (the adapter held by the kernel's own driver: a
               fake system tree whose ttyUSB0 is the pseudo-terminal) or hid
               (type 10's link, its default)
  --no-sim     no simulated instrument: the editor looks for real ones
  --windows    the Windows window instead: linewright.exe, cross-built into
               build-windows/, under Wine on the simulator's COM2 (types 1
               to 9); installs the Windows cross-compilers and Wine too;
               without a display its screenshot goes to
               build-windows/screenshot-windows.png
  --help       this text
  ARGUMENT...  passed to the editor (default PORT02, or PORT00 for a USB link)
USAGE
}

type=6
link=""
simulate=1
windows=0
while [ $# -gt 0 ]; do
  case "$1" in
    --type) type=${2:?--type wants a number from 1 to 10}; shift 2 ;;
    --type=*) type=${1#--type=}; shift ;;
    --link) link=${2:?--link wants com, usb, usb-kernel or hid}; shift 2 ;;
    --link=*) link=${1#--link=}; shift ;;
    --no-sim) simulate=0; shift ;;
    --windows) windows=1; shift ;;
    --help|-h) usage; exit 0 ;;
    *) break ;;
  esac
done
case "$type" in [1-9]|10) ;; *) echo "run: --type wants a number from 1 to 10, not \"$type\"" >&2; exit 1 ;; esac
[ -n "$link" ] || { [ "$type" = 10 ] && link=hid || link=com; }
case "$link" in com|usb|usb-kernel|hid) ;; *) echo "run: --link is com, usb, usb-kernel or hid, not \"$link\"" >&2; exit 1 ;; esac

build=${LINEWRIGHT_BUILD_DIR:-build}
if [ -x "$build/bin/linewright" ]; then
  echo "run: built already: the window starts within a minute"
elif [ "$windows" = 1 ]; then
  echo "run: the first run installs the missing Debian packages (the Windows cross-compilers and Wine among them) and builds the Linux and Windows files: expect 20 to 40 minutes"
else
  echo "run: the first run installs the missing Debian packages of the build and the window (those scripts/setup.sh --demo names, some 250 with what they pull in, under 1 GiB) and builds the programs: expect 5 to 15 minutes"
fi
echo "run: it runs in the foreground: close the window (or press Ctrl+C) to end it"

if [ "$windows" = 1 ]; then
  scripts/setup.sh
else
  scripts/setup.sh --demo
fi

program="$build/bin/linewright"
cli="$build/bin/linewright-cli"

if [ "$simulate" = 1 ]; then
  simdir=$(mktemp -d /tmp/linewright-run-XXXXXX)
  sim=""
  trap '[ -n "$sim" ] && kill "$sim" 2>/dev/null; rm -rf "$simdir"' EXIT

  # Types 1 to 5 and 8 need the firmware's handshake rule and save byte. The
  # real ones belong to the instrument maker; the simulated instrument and
  # the editor share made-up ones from a settings file of the demo's own.
  answer1="" answer2=""
  for c in $(seq 0 255); do
    answer1+=$(printf '%02X' $(( (c ^ 0x5A) & 255 )))
    answer2+=$(printf '%02X' $(( (c * 7 + 3) & 255 )))
  done
  printf '[Firmware]\nHandshakeAnswer1=%s\nHandshakeAnswer2=%s\nSaveConfirmByte=0xA7\n' \
    "$answer1" "$answer2" >"$simdir/linewright.conf"
  export LINEWRIGHT_CONFIG="$simdir/linewright.conf"
  # The simulated instrument's backups (and any unsaved lines) are the
  # demo's, not the user's: they stay in the build folder.
  export XDG_DATA_HOME="$PWD/$build/demo-data"
  # Only the simulated instrument is found: COM1 leads nowhere, and the
  # USB link sees no adapter and no HID device but the simulated ones.
  export LINEWRIGHT_COM1="$simdir/no-com1"
  export HIDBRIDGE_VIRTUAL_DIR="$simdir/hid" FAKE_FTD2XX_DIR="$simdir/usb"
  mkdir -p "$simdir/hid" "$simdir/usb"

  case "$link" in
    com) simlink=com; where="$simdir"; port=PORT02 ;;
    usb) simlink=d2xx; where="$simdir/usb"; port=PORT00; export LD_LIBRARY_PATH="$PWD/$build/bin/fakes" ;;
    usb-kernel) simlink=com; where="$simdir"; port=PORT00 ;;
    hid) simlink=hid; where="$simdir/hid"; port=PORT00 ;;
  esac
  "$build/bin/linewright-sim" --type "$type" --link "$simlink" --dir "$where" >"$simdir/sim.log" 2>&1 &
  sim=$!
  for _ in $(seq 50); do grep -q '=' "$simdir/sim.log" 2>/dev/null && break; sleep 0.1; done
  kill -0 "$sim" 2>/dev/null || { echo "run: the simulated instrument did not start:" >&2; cat "$simdir/sim.log" >&2; exit 1; }
  if [ "$link" = com ]; then
    export LINEWRIGHT_COM2="$simdir/ttyGAC"
    echo "run: simulated instrument of type $type on COM2 = $LINEWRIGHT_COM2 (a pseudo-terminal)"
  elif [ "$link" = usb-kernel ]; then
    # Without the vendor's driver library, port 0 finds the ftdi_sio ttys in
    # /sys and opens /dev/<tty>: here both lie in a fake system tree.
    root="$simdir/root" usbdev="$simdir/root/sys/devices/usb1/1-1"
    mkdir -p "$usbdev/1-1:1.0/ttyUSB0" "$root/sys/bus/usb-serial/devices" "$root/sys/bus/usb-serial/drivers/ftdi_sio" "$root/dev"
    echo "GAC-USB" >"$usbdev/product"
    ln -s "$root/sys/bus/usb-serial/drivers/ftdi_sio" "$usbdev/1-1:1.0/ttyUSB0/driver"
    ln -s "$usbdev/1-1:1.0/ttyUSB0" "$root/sys/bus/usb-serial/devices/ttyUSB0"
    ln -s "$simdir/ttyGAC" "$root/dev/ttyUSB0"
    export LINEWRIGHT_SYSROOT="$root"
    echo "run: simulated instrument of type $type on port 0, /dev/ttyUSB0 of the kernel's USB serial driver (LINEWRIGHT_SYSROOT=$root)"
  else
    echo "run: simulated instrument of type $type on the USB link ($link)"
  fi
  [ $# -eq 0 ] && set -- "$port"
fi

if [ "$windows" = 1 ]; then
  [ "$link" = com ] || { echo "run: --windows shows the window on a COM port (--link com)" >&2; exit 1; }
  wbuild=${LINEWRIGHT_WINDOWS_BUILD_DIR:-build-windows}
  scripts/windows-build.sh linewright window-probe
  . tests/windows/wine.sh
  . tests/windows/window/window-test.sh
  wine_prefix "$wbuild"
  # The Windows program reaches the simulator as the prefix's COM2, its
  # settings through the prefix's drive Z:.
  [ "$simulate" = 1 ] && wine_com_link 2 "$simdir/ttyGAC"
  unset LINEWRIGHT_COM1 LINEWRIGHT_COM2
  [ -z "${LINEWRIGHT_CONFIG:-}" ] || export LINEWRIGHT_CONFIG="Z:$LINEWRIGHT_CONFIG"
  [ -z "${HIDBRIDGE_VIRTUAL_DIR:-}" ] || export HIDBRIDGE_VIRTUAL_DIR="Z:$HIDBRIDGE_VIRTUAL_DIR"
  if [ -n "${DISPLAY:-}" ]; then
    echo "run: starting the Windows editor under Wine ($wbuild/bin/linewright.exe $*); close its window to end"
    status=0
    wine "$wbuild/bin/linewright.exe" "$@" || status=$?
    exit "$status"
  fi
  echo "run: no display; running the Windows editor under Wine on a virtual X server until it has taken the lines over"
  shot="$wbuild/screenshot-windows.png"
  window_run "$simdir" "$shot" 60
  cat "$simdir/probe.out"
  echo "run: screenshot of the Windows editor saved to $(cd "$(dirname "$shot")" && pwd)/$(basename "$shot")"
  exit 0
fi

read_with_cli() {
  echo "run: the same instrument through the command line: $cli read"
  "$cli" read || echo "run: linewright-cli ended with exit status $?"
}

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: starting the editor ($program $*); close its window to end"
  status=0
  "$program" "$@" || status=$?
  [ "$simulate" = 1 ] && read_with_cli
  exit "$status"
fi

shot="$build/screenshot.png"
echo "run: no display; running the editor under a virtual X server until it has taken the lines over"
# The inner script starts the editor, gives it time for its first connect and
# the take-over (one pass a second), presses "Save to instrument" (Button3,
# at 300,228 in the window) and closes the result box, then takes the whole
# virtual screen and ends the editor it started. The editor has gone (and
# closed the port) before the command line tool starts: the two never share
# the instrument.
# A real instrument (--no-sim) is never written to unasked: the button is
# pressed for the simulated one only.
xvfb-run -a -s "-screen 0 640x480x24" bash -c '
  "$1" "${@:4}" &
  editor=$!
  sleep 5
  if [ "$3" = 1 ] && window=$(xdotool search --name "^Adress for KALMITRON" | head -n 1) && [ -n "$window" ]; then
    xdotool mousemove --window "$window" 360 240 click 1
    sleep 3
    xdotool key Return
    sleep 1
  fi
  import -window root "$2"
  kill "$editor" 2>/dev/null || true
  ( sleep 5; kill -KILL "$editor" 2>/dev/null ) &
  watchdog=$!
  wait "$editor" 2>/dev/null || true
  kill "$watchdog" 2>/dev/null || true
' run "$program" "$shot" "$simulate" "$@"
echo "run: screenshot of the editor saved to $(cd "$(dirname "$shot")" && pwd)/$(basename "$shot")"
[ "$simulate" = 1 ] && read_with_cli
exit 0
