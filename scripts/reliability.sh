#!/usr/bin/env bash
# The reliability half of the test command, run after scripts/setup.sh (it
# installs nothing):
#   1. the whole suite built with AddressSanitizer and UndefinedBehaviorSanitizer
#      (clang, build-asan; the fuzz targets are built there too, so the program's
#      code is compiled once for both), the package test left out;
#   2. the worker, window and fault-injection tests built with ThreadSanitizer
#      (gcc, build-tsan; Qt itself is not instrumented, see tests/faults/tsan.supp);
#   3. every fuzz target for a bounded time (build-asan).
# Fails when any of them fails or reports anything. (The steps run inside an
# if, where set -e does not hold: each command checks its own status.)
#
# Usage: scripts/reliability.sh
#   LINEWRIGHT_FUZZ_TIME  seconds per fuzz target (default 30)
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
# The fault-injection tests spend their time waiting on the simulated
# instrument's timeouts, not computing: they run eight to a core (which keeps
# a core less than a third busy, under either sanitizer); the rest of the
# suite four to a core under AddressSanitizer, and the worker and window tests
# three to a core under ThreadSanitizer, which computes far more.
fault_tests='^faults\.'
fault_jobs=$((jobs * 8))
asan_jobs=$((jobs * 4))
tsan_jobs=$((jobs * 3))
fuzz_time=${LINEWRIGHT_FUZZ_TIME:-30}
export QT_QPA_PLATFORM=offscreen
# A sanitizer report fails the test that caused it.
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export ASAN_OPTIONS=detect_leaks=1
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/faults/tsan.supp"

# The ThreadSanitizer build compiles at -O1 with line tables only, as
# scripts/fuzz-long.sh does build-asan: what the sanitizers need for exact
# reports, and far quicker to build than -O2 -g.
san_flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1"
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1")

status=0
step() {
  local name=$1
  shift
  local start=$SECONDS
  echo "== reliability: $name"
  if "$@"; then
    echo "== reliability: $name passed ($((SECONDS - start)) s)"
  else
    echo "== reliability: $name FAILED ($((SECONDS - start)) s)"
    status=1
  fi
}

# The folder targets (Ninja's <dir>/all); the benchmarks are left out.
folder_targets() {
  printf '%s/all\n' "$@"
}

# The package test (label package) checks the package, not the code: it is
# left out here.
asan() {
  scripts/fuzz-long.sh --build-only || return 1
  cmake --build build-asan --target $(folder_targets app cli sim hidbridge link protocol tests fuzz) || return 1
  ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$asan_jobs" --timeout 300 -LE package \
    -E "$fault_tests" || return 1
  ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$fault_jobs" --timeout 300 -R "$fault_tests"
}

# Only what the worker, window and fault tests need: their folders, and the
# programs and libraries they start or load.
tsan_dirs=(tests/app tests/faults)
tsan() {
  cmake -S . -B build-tsan -G Ninja -DLINEWRIGHT_SANITIZE=thread "${san_flags[@]}" >/dev/null || return 1
  cmake --build build-tsan --target $(folder_targets "${tsan_dirs[@]}") linewright-sim hidbridge fake_ftd2xx ||
    return 1
  local d
  for d in "${tsan_dirs[@]}"; do
    local j=$tsan_jobs
    [ "$d" = tests/faults ] && j=$fault_jobs
    ctest --test-dir build-tsan/"$d" --output-on-failure --no-tests=error -j "$j" --timeout 300 || return 1
  done
}

step "AddressSanitizer and UndefinedBehaviorSanitizer suite (build-asan)" asan
step "ThreadSanitizer worker, window and fault tests (build-tsan)" tsan
step "fuzz targets, $fuzz_time s each (build-asan)" scripts/fuzz-long.sh "$fuzz_time"
exit $status
