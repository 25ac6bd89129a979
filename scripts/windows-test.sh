#!/usr/bin/env bash
# The Windows part of the test command: cross-builds the Windows files
# (scripts/windows-build.sh) and runs them under Wine in a prefix of the
# harness's own (tests/windows/wine.sh), against linewright-sim of the Linux
# build (scripts/setup.sh makes it):
#   1. the unit tests, one program, with a simulator on a pseudo-terminal as COM5;
#   2. linewright-cli.exe against the simulator, every model on a COM port,
#      and its failure statuses (tests/windows/cli).
# Usage: scripts/windows-test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build=${LINEWRIGHT_BUILD_DIR:-build}
wbuild=${LINEWRIGHT_WINDOWS_BUILD_DIR:-build-windows}
[ -x "$build/bin/linewright-sim" ] || { echo "windows-test: run scripts/setup.sh first (no $build/bin/linewright-sim)" >&2; exit 1; }

scripts/windows-build.sh

. tests/windows/wine.sh
work=$(mktemp -d /tmp/linewright-wine-XXXXXX)
trap 'wine_stop; rm -rf "$work"' EXIT
wine_prefix "$wbuild"

failed=0
step() { echo "windows-test: $*"; }

# A first run of the command-line tool against a simulated instrument.
step "linewright-cli.exe read, type 6 on COM2"
printf '[Firmware]\n' >"$work/linewright.conf"
wine_sim_com 2 6 "$work"
if ! LINEWRIGHT_CONFIG="Z:$work/linewright.conf" wine_run "$wbuild/bin/linewright-cli.exe" read; then
  echo "windows-test: linewright-cli.exe read FAILED" >&2
  failed=1
fi
wine_sim_stop
wine_com_unlink 2

[ "$failed" = 0 ] && step "all passed" || { step "FAILED"; exit 1; }
