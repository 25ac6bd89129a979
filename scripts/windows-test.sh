#!/usr/bin/env bash
# The Windows part of the test command: cross-builds the Windows files
# (scripts/windows-build.sh) and runs them under Wine in a prefix of the
# harness's own (tests/windows/wine.sh), against linewright-sim of the Linux
# build (scripts/setup.sh makes it):
#   1. the unit tests, one program, with a simulator on a pseudo-terminal as COM5;
#   2. linewright-cli.exe against the simulator, every model of types 1 to 9
#      on a COM port, its failure statuses, and a type 6 read timed beside the
#      Linux tool's (tests/windows/cli, a Linux test program);
#   3. hidbridge.dll and type 10 through it (tests/hidbridge/windows);
#   4. the zip and the installer, installed and uninstalled;
#   5. linewright.exe on a virtual X display against the simulator on COM2:
#      the lines taken over, a screenshot (build-windows/screenshot-windows.png),
#      the close protocol, the tooltip, and the window once more at 144 DPI,
#      its layout one and a half times as large
#      (build-windows/screenshot-windows-144dpi.png;
#      tests/windows/window/window-test.sh).
# Usage: scripts/windows-test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build=${LINEWRIGHT_BUILD_DIR:-build}
wbuild=${LINEWRIGHT_WINDOWS_BUILD_DIR:-build-windows}
for program in linewright-sim test_windows_cli; do
  [ -x "$build/bin/$program" ] || { echo "windows-test: run scripts/setup.sh first (no $build/bin/$program)" >&2; exit 1; }
done

start=$SECONDS
scripts/windows-build.sh
echo "windows-test: built in $((SECONDS - start)) s"

failed=0
# Each step says what it does and, when the next begins, how long it took.
current="" last=$SECONDS
step() {
  [ -z "$current" ] || echo "windows-test: $current: $((SECONDS - last)) s"
  current=$* last=$SECONDS
  [ -z "$current" ] || echo "windows-test: $current"
}

step "the Wine prefix and its server"
. tests/windows/wine.sh
work=$(mktemp -d /tmp/linewright-wine-XXXXXX)
trap 'wine_stop; rm -rf "$work"' EXIT
wine_prefix "$wbuild"

# 1. The unit tests, with simulated instruments on COM5 (type 6) and COM6
#    (type 9) for the serial-port layer.
step "unit tests (linewright-unit-tests.exe)"
wine_sim_com 5 6 "$work"
wine_sim_com 6 9 "$work"
if ! LINEWRIGHT_TEST_COM_SIMS=5:6,6:9 wine_run "$wbuild/bin/linewright-unit-tests.exe"; then
  echo "windows-test: unit tests FAILED" >&2
  failed=1
fi
wine_sim_stop
wine_com_unlink 5
wine_com_unlink 6

# 2. linewright-cli.exe against the simulator; the test program serves the
#    instruments itself and links them into the prefix.
step "linewright-cli.exe against the simulator (test_windows_cli)"
if ! LINEWRIGHT_WINDOWS_BIN="$wbuild/bin" "$build/bin/test_windows_cli"; then
  echo "windows-test: linewright-cli.exe tests FAILED" >&2
  failed=1
fi

# 3. hidbridge.dll: its export directory, no HID device, a simulated type 10
#    instrument of the TCP form, and linewright-cli.exe through the DLL.
step "hidbridge.dll (tests/hidbridge/windows/wine_hid_test.sh)"
if ! tests/hidbridge/windows/wine_hid_test.sh "$wbuild" "$build"; then
  echo "windows-test: hidbridge.dll tests FAILED" >&2
  failed=1
fi

# 4. The zip and the installer (scripts/windows-package.sh), installed and
#    uninstalled under Wine.
step "the zip and the installer (tests/windows/package_test.sh)"
if ! tests/windows/package_test.sh; then
  echo "windows-test: package test FAILED" >&2
  failed=1
fi

# 5. The window.
step "linewright.exe on the simulator (tests/windows/window/window-test.sh)"
. tests/windows/window/window-test.sh
mkdir -p "$work/window"
if ! window_test "$work/window" "$wbuild/screenshot-windows.png"; then
  echo "windows-test: linewright.exe test FAILED" >&2
  failed=1
fi

step ""
[ "$failed" = 0 ] && echo "windows-test: all passed ($((SECONDS - start)) s)" || { echo "windows-test: FAILED" >&2; exit 1; }
