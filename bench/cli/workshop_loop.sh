#!/usr/bin/env bash
# Programs one line into 20 simulated instruments one after another with
# linewright-cli, as a workshop script would (one run of the tool each), and
# then with the tool's batch mode (write --each: one run, the instruments
# plugged in one after another), and reports instruments per minute beside
# the least time the protocol's own waits allow.
#
# Usage: bench/cli/workshop_loop.sh [BUILD_DIR] [TYPE] [COUNT]
#   (or: cmake --build build --target bench_cli)
# The least time per instrument is the time the link is busy (the span of
# the tool's own trace, first byte to last): the protocol's timed receives
# (the identification waits out its reply timeout), the instrument's store
# The rest is the tool's start, the scan of the ports before the
# instrument's and the backup. In the batch an instrument's time is the
# tool's own "seconds": from the start of the scan that found it to the end
# of its write; the instruments' plugging and unplugging is the person's.
# The ready probe that ends a store waits out the reply timeout for a
# second byte after the instrument's 0xFF: the trace shows no byte for that
# wait, so with --no-verify (where the probe is the last exchange) the link
# is busy about that much longer than the span says.
set -euo pipefail
build=${1:-build}
type=${2:-6}
count=${3:-20}
work=$(mktemp -d)
sim="" batch=""
trap '[ -n "$sim" ] && kill "$sim" 2>/dev/null; [ -n "$batch" ] && kill "$batch" 2>/dev/null; rm -rf "$work"' EXIT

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

plug() {  # $1: the simulator's folder; sets sim
  mkdir -p "$1"
  "$build/bin/linewright-sim" --type "$type" --link com --dir "$1" >"$work/sim.log" 2>&1 &
  sim=$!
  for _ in $(seq 100); do [ -e "$1/ttyGAC" ] && break; sleep 0.05; done
}

run_batch() {  # prints "total_ms wall_ms": the batch's seconds summed, and the whole run
  export LINEWRIGHT_COM2="$work/batch/ttyGAC"
  local out="$work/batch.out" start end
  : >"$out"
  start=$(now_ms)
  "$build/bin/linewright-cli" --json write --each --count "$count" --line "1=Workshop" >"$out" 2>/dev/null &
  batch=$!
  for i in $(seq "$count"); do
    plug "$work/batch"
    # Its result line, then it is unplugged (the tool waits until it is gone).
    for _ in $(seq 600); do [ "$(wc -l <"$out")" -ge "$i" ] && break; sleep 0.01; done
    kill "$sim"; wait "$sim" 2>/dev/null || true; sim=""
  done
  wait "$batch" || { echo "batch: exit status $?" >&2; exit 1; }
  batch=""
  end=$(now_ms)
  grep -c '"result":"ok"' "$out" | grep -qx "$count" || { echo "batch: not every instrument was written" >&2; exit 1; }
  awk -v wall=$((end - start)) -F'"seconds":' '{ split($2, v, /[,}]/); t += v[1] * 1000 } END { printf "%d %d\n", t, wall }' "$out"
}

report() {  # $1: label, $2: total ms, $3: link ms
  awk -v label="$1" -v n="$count" -v total="$2" -v link="$3" 'BEGIN {
    printf "%-28s %6.0f ms per instrument, %5.1f instruments/min; link busy %6.0f ms (at most %5.1f/min)\n",
      label, total / n, 60000 * n / total, link / n, 60000 * n / link }'
}

echo "bench: $count simulated instruments of type $type on COM2, one line each"
read -r total link < <(run_loop "")
report "write with read-back" "$total" "$link"
verified_link=$link
read -r total link < <(run_loop "--no-verify")
report "write --no-verify" "$total" "$link"
read -r total wall < <(run_batch)
report "write --each (batch)" "$total" "$verified_link"
awk -v n="$count" -v wall="$wall" 'BEGIN { printf "%-28s %6.0f ms per instrument, %5.1f instruments/min, plugging and unplugging included\n", "write --each, wall clock", wall / n, 60000 * n / wall }'
