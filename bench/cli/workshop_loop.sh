#!/usr/bin/env bash
# Programs one line into 20 simulated instruments one after another with
# linewright-cli, as a workshop script would, and reports instruments per
# minute beside the least time the protocol's own waits allow.
#
# Usage: bench/cli/workshop_loop.sh [BUILD_DIR] [TYPE] [COUNT]
#   (or: cmake --build build --target bench_cli)
# The least time per instrument is the time the link is busy (the span of
# the tool's own trace, first byte to last): the protocol's timed receives
# (the identification waits out its reply timeout), the instrument's store
# and the fixed wait before the result. The rest is the tool's start, the
# scan of the ports before the instrument's and the backup.
set -euo pipefail
build=${1:-build}
type=${2:-6}
count=${3:-20}
work=$(mktemp -d)
sim=""
trap '[ -n "$sim" ] && kill "$sim" 2>/dev/null; rm -rf "$work"' EXIT

answer1="" answer2=""
for c in $(seq 0 255); do
  answer1+=$(printf '%02X' $(( (c ^ 0x5A) & 255 )))
  answer2+=$(printf '%02X' $(( (c * 7 + 3) & 255 )))
done
printf '[Firmware]\nHandshakeAnswer1=%s\nHandshakeAnswer2=%s\nSaveConfirmByte=0xA7\n' "$answer1" "$answer2" >"$work/conf"
export LINEWRIGHT_CONFIG="$work/conf" XDG_DATA_HOME="$work/data" LINEWRIGHT_COM1="$work/none"
export HIDBRIDGE_VIRTUAL_DIR="$work/hid" FAKE_FTD2XX_DIR="$work/usb"
mkdir -p "$work/hid" "$work/usb"

now_ms() { date +%s%3N; }
run_loop() {  # $1: extra tool arguments; prints "total_ms link_ms"
  local total=0 link=0
  for i in $(seq "$count"); do
    # The next instrument is plugged in (not timed: a person does it).
    mkdir -p "$work/com$i$1"
    "$build/bin/linewright-sim" --type "$type" --link com --dir "$work/com$i$1" >"$work/sim.log" 2>&1 &
    sim=$!
    for _ in $(seq 100); do [ -e "$work/com$i$1/ttyGAC" ] && break; sleep 0.05; done
    export LINEWRIGHT_COM2="$work/com$i$1/ttyGAC"
    local start end
    start=$(now_ms)
    "$build/bin/linewright-cli" --trace "$work/trace" write $1 --line "1=Workshop $i" 2>/dev/null >/dev/null ||
      { echo "instrument $i: exit status $?" >&2; exit 1; }
    end=$(now_ms)
    total=$((total + end - start))
    # The trace's span: first line to last, in ms.
    link=$((link + $(awk '/ ms /{t=$2} NR==2{f=$2} END{printf "%d", t - f}' "$work/trace")))
    kill "$sim"; wait "$sim" 2>/dev/null || true; sim=""
  done
  echo "$total $link"
}

report() {  # $1: label, $2: total ms, $3: link ms
  awk -v label="$1" -v n="$count" -v total="$2" -v link="$3" 'BEGIN {
    printf "%-28s %6.0f ms per instrument, %5.1f instruments/min; link busy %6.0f ms (at most %5.1f/min)\n",
      label, total / n, 60000 * n / total, link / n, 60000 * n / link }'
}

echo "bench: $count simulated instruments of type $type on COM2, one line each"
read -r total link < <(run_loop "")
report "write with read-back" "$total" "$link"
read -r total link < <(run_loop "--no-verify")
report "write --no-verify" "$total" "$link"
