#!/usr/bin/env bash
# Installs what is missing, builds, and starts the editor. Without a display
# it runs the editor under a virtual X server for a few seconds and saves a
# screenshot to build/screenshot.png.
# Usage: scripts/run.sh [arguments for linewright, e.g. PORT03]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

build=${LINEWRIGHT_BUILD_DIR:-build}
program="$build/bin/linewright"

# A simulated instrument of type 6 on a pseudo-terminal as COM2, unless
# LINEWRIGHT_NO_SIM is set (then the editor looks for real instruments).
if [ -z "${LINEWRIGHT_NO_SIM:-}" ] && [ -x "$build/bin/linewright-sim" ]; then
  simdir=$(mktemp -d /tmp/linewright-run-XXXXXX)
  "$build/bin/linewright-sim" --type 6 --link com --dir "$simdir" >"$simdir/sim.log" 2>&1 &
  sim=$!
  trap 'kill "$sim" 2>/dev/null || true; rm -rf "$simdir"' EXIT
  for _ in $(seq 50); do [ -e "$simdir/ttyGAC" ] && break; sleep 0.1; done
  export LINEWRIGHT_COM2="$simdir/ttyGAC"
  echo "run: simulated instrument (type 6) on COM2 = $LINEWRIGHT_COM2"
  [ $# -eq 0 ] && set -- PORT02
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  "$program" "$@"
  exit $?
fi

shot="$build/screenshot.png"
echo "run: no display; running linewright under a virtual X server for a few seconds"
# The inner script starts the editor, waits for its window, takes the whole
# virtual screen and ends the editor it started.
xvfb-run -a -s "-screen 0 640x480x24" bash -c '
  "$1" "${@:3}" &
  editor=$!
  sleep 3
  import -window root "$2"
  kill "$editor" 2>/dev/null || true
  wait "$editor" 2>/dev/null || true
' run "$program" "$shot" "$@"
echo "run: screenshot saved to $(cd "$(dirname "$shot")" && pwd)/$(basename "$shot")"
