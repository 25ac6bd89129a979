#!/usr/bin/env bash
# Cross-builds the Windows files with Debian's mingw-w64 (posix thread model,
# static runtime) into build-windows/: linewright-cli.exe, hidbridge.dll,
# linewright.exe and the unit tests, all in build-windows/bin/.
# Usage: scripts/windows-build.sh [TARGET...]   (default: all of them)
# The packages come from scripts/setup.sh; LINEWRIGHT_WINDOWS_BUILD_DIR names
# another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${LINEWRIGHT_WINDOWS_BUILD_DIR:-build-windows}
# A unity build, as every build of the project (CMakeLists.txt).
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
if [ $# -gt 0 ]; then
  cmake --build "$build" --target "$@"
else
  cmake --build "$build"
fi
