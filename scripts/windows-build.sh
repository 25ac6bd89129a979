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
# A unity build: each target's sources compiled as a few files, which takes
# the cross-build's compile time to less than half (most of it is the
# standard library's and GoogleTest's headers, read once per file otherwise).
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_UNITY_BUILD=ON >/dev/null
if [ $# -gt 0 ]; then
  cmake --build "$build" --target "$@"
else
  cmake --build "$build"
fi
