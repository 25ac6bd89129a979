#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
# Most tests spend their time waiting on an instrument's timeouts, not
# computing: three run to a core.
ctest --test-dir build --output-on-failure -j "$(( $(nproc) * 3 ))" --timeout 300
# The Windows files, cross-built and run under Wine against the simulator.
scripts/windows-test.sh
# The suite again under AddressSanitizer, UndefinedBehaviorSanitizer and
# ThreadSanitizer, and every fuzz target for a bounded time.
scripts/reliability.sh
