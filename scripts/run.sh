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

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$program" "$@"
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
