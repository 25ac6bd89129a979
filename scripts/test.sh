#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Each step says how
# long it took.
set -euo pipefail
cd "$(dirname "$0")/.."
step() {
  local name=$1 start=$SECONDS
  shift
  echo "== test: $name"
  "$@" || { echo "== test: $name FAILED ($((SECONDS - start)) s)"; exit 1; }
  echo "== test: $name done ($((SECONDS - start)) s)"
}
# The benchmarks are run by hand, not here: the build leaves them out.
step "setup and build (build)" scripts/setup.sh -DLINEWRIGHT_BENCH=OFF
export QT_QPA_PLATFORM=offscreen
# Most tests spend their time waiting on an instrument's timeouts, not
# computing (eight to a core keep two cores about a third busy): eight run to
# a core.
step "the suite (ctest)" ctest --test-dir build --output-on-failure -j "$(( $(nproc) * 8 ))" --timeout 300
# The Windows files, cross-built and run under Wine against the simulator.
step "the Windows files under Wine" scripts/windows-test.sh
# The suite again under AddressSanitizer, UndefinedBehaviorSanitizer and
# ThreadSanitizer, and every fuzz target for a bounded time.
step "sanitizers and fuzz targets" scripts/reliability.sh
echo "== test: everything passed ($SECONDS s)"
