#!/usr/bin/env bash
# Builds the fuzz targets (clang, AddressSanitizer and UndefinedBehaviorSanitizer,
# build dir build-asan, which scripts/reliability.sh also builds the whole
# suite in) and runs each for a while; fails when one of them finds a crash, a
# hang or a sanitizer report.
#
# Usage: scripts/fuzz-long.sh [SECONDS_PER_TARGET (default 1800)] [TARGET...]
#        scripts/fuzz-long.sh --build-only     configure build-asan and build the targets
# Targets are the folders of fuzz/corpus/ (identification, named_transfer, ...).
# Inputs the fuzzer finds are kept in build-asan/corpus/<target>/ and carried
# over to the next run; an input that broke a target is left in
# build-asan/artifacts/<target>/: once the fault is mended, copy it into
# fuzz/regressions/<target>/ so every build replays it.
# Runs as many targets at once as there are cores. Installs nothing
# (scripts/setup.sh does).
set -euo pipefail
cd "$(dirname "$0")/.."

build_only=0
if [ "${1:-}" = --build-only ]; then
  build_only=1
  shift
fi
seconds=${1:-1800}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for d in fuzz/corpus/*/; do targets+=("$(basename "$d")"); done
fi
jobs=$(nproc)
build=build-asan

# -O1 with line tables: what the sanitizers need for exact reports, and far
# quicker to build than -O2 -g.
flags="-O1 -g1"
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DLINEWRIGHT_FUZZ=ON -DLINEWRIGHT_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$flags" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$flags" >/dev/null
cmake --build "$build" --target "${targets[@]/#/fuzz_}"
[ $build_only -eq 0 ] || exit 0

export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export ASAN_OPTIONS=detect_leaks=1

run_one() {
  local t=$1
  local work=$build/corpus/$t artifacts=$build/artifacts/$t log=$build/fuzz-$t.log
  mkdir -p "$work" "$artifacts"
  local seeds=(fuzz/corpus/"$t")
  [ -d fuzz/regressions/"$t" ] && seeds+=(fuzz/regressions/"$t")
  # -timeout: one input that runs this many seconds is a hang. The link code
  # under test runs on virtual link time, which ends a wait that never ends
  # by itself.
  if "$build/bin/fuzz_$t" -max_total_time="$seconds" -timeout=10 -max_len=20000 -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "$work" "${seeds[@]}" >"$log" 2>&1; then
    echo "fuzz $t: clean, $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$log" | tail -1)"
  else
    echo "fuzz $t: FAILED, see $log and $artifacts/"
    grep -E 'ERROR|runtime error|property broken|link time ran past|Test unit written' "$log" | head -5
    return 1
  fi
}

status=0
running=()
for t in "${targets[@]}"; do
  run_one "$t" &
  running+=($!)
  if [ ${#running[@]} -ge "$jobs" ]; then
    wait "${running[0]}" || status=1
    running=("${running[@]:1}")
  fi
done
for p in "${running[@]}"; do wait "$p" || status=1; done
exit $status
