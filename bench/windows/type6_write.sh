#!/usr/bin/env bash
# A type 6 write (one line, with its backup and read-back) by linewright-cli
# on Linux and by linewright-cli.exe under Wine, against the same simulated
# instrument on a pseudo-terminal (COM2 of the Wine prefix, LINEWRIGHT_COM2
# on Linux); the median of RUNS of each, and Wine's start-up alone
# (linewright-cli.exe --version) beside them.
# Usage: bench/windows/type6_write.sh [RUNS]   (after scripts/setup.sh and
#        scripts/windows-build.sh; default 5 runs)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${LINEWRIGHT_BUILD_DIR:-build}
wbuild=${LINEWRIGHT_WINDOWS_BUILD_DIR:-build-windows}
runs=${1:-5}
for f in "$build/bin/linewright-cli" "$build/bin/linewright-sim" "$wbuild/bin/linewright-cli.exe"; do
  [ -x "$f" ] || [ -f "$f" ] || { echo "type6_write: $f is not built" >&2; exit 1; }
done
. tests/windows/wine.sh
work=$(mktemp -d /tmp/linewright-bench-XXXXXX)
trap 'wine_stop; rm -rf "$work"' EXIT
wine_prefix "$wbuild" >/dev/null
wine_sim_com 2 6 "$work"

# Milliseconds the command took; the bench ends when it fails.
ms() {
  local start
  start=$(date +%s%N)
  "$@" >"$work/out" 2>&1 || { echo "type6_write: $* failed: $(cat "$work/out")" >&2; exit 1; }
  echo $((($(date +%s%N) - start) / 1000000))
}
median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }

linux=() windows=() startup=()
for i in $(seq "$runs"); do
  linux+=("$(ms env LINEWRIGHT_COM1="$work/no-com1" LINEWRIGHT_COM2="$WINE_SIM_DEVICE" XDG_DATA_HOME="$work/data" \
    "$build/bin/linewright-cli" --port 2 write --line "1=Bench Linux $i")")
  windows+=("$(ms wine "$wbuild/bin/linewright-cli.exe" --port 2 write --line "1=Bench Wine $i")")
  startup+=("$(ms wine "$wbuild/bin/linewright-cli.exe" --version)")
done
# The prefix's backups of these writes.
rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Local/linewright/backups
echo "type6_write: $runs runs each, median: linewright-cli on Linux $(median "${linux[@]}") ms;" \
  "linewright-cli.exe under Wine $(median "${windows[@]}") ms, of which Wine's start-up $(median "${startup[@]}") ms"
echo "type6_write: Linux ${linux[*]}; Wine ${windows[*]}; start-up ${startup[*]}"
