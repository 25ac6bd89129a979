#!/usr/bin/env bash
# Installs the Debian packages linewright needs when they are missing, then
# configures and builds into build/ (programs and libraries in build/bin/).
#
# Usage: scripts/setup.sh [--demo] [extra cmake -D options]
#   --demo   only what the programs and the window need (scripts/run.sh):
#            the build, Qt, the window's fonts and its run without a display;
#            a build folder made this way holds no tests
#   without it, everything the tests need as well (scripts/test.sh): the
#   test frameworks, clang, the Windows cross-build, Wine, NSIS, lintian
set -euo pipefail
cd "$(dirname "$0")/.."

demo=0
if [ "${1:-}" = --demo ]; then
  demo=1
  shift
fi

# What the demo needs: the programs and the window.
demo_packages=(
  build-essential cmake ninja-build pkg-config   # the build
  qt6-base-dev                                     # the window (Qt 6 Widgets, GIF reader, offscreen platform)
  qt6-translations-l10n                            # Qt's own texts (message box buttons, file dialogs) in the user's language
  libhidapi-dev                                    # the HID bridge's backend for real devices
  libcli11-dev nlohmann-json3-dev                  # the command line tool's options and JSON (headers only)
  xvfb xauth imagemagick xdotool                   # running the window without a display, pressing its button, screenshots
  fonts-dejavu-core fonts-liberation               # fonts for the window (Liberation stands in for Arial and MS Sans Serif)
  fonts-anonymous-pro                              # the preview's fixed-pitch face: eight lines of 23 characters fit its box
)
# What the tests, the Windows files and the packages need besides.
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev      # tests and benchmarks
  clang libclang-rt-14-dev                         # fuzzers and sanitizer runtimes
  x11-apps                                         # X tools for the window tests
  mingw-w64 gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix   # the Windows cross-build (scripts/windows-build.sh)
  googletest                                       # GoogleTest's sources, for the Windows unit tests
  wine wine64                                      # running the Windows files in the tests
  nsis zip unzip                                   # the Windows installer and zip (scripts/windows-package.sh), and its test
  librsvg2-bin icoutils                            # the Windows program icon from packaging/linewright.svg (rsvg-convert, icotool)
  dpkg-dev file help2man lintian                   # the Debian package: dependencies, manual pages, its check
  util-linux                                       # setpriv: test steps as the unprivileged user
)
packages=("${demo_packages[@]}")
[ "$demo" = 1 ] || packages+=("${test_packages[@]}")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "setup: need root or sudo to install ${missing[*]}" >&2; exit 1; }
    sudo=sudo
  fi
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

build=${LINEWRIGHT_BUILD_DIR:-build}
# The demo builds the programs alone, unless the folder holds the tests
# already; everything else builds the tests too.
if [ "$demo" = 1 ]; then
  grep -qs '^LINEWRIGHT_TESTS:BOOL=ON' "$build/CMakeCache.txt" || set -- -DLINEWRIGHT_TESTS=OFF "$@"
else
  set -- -DLINEWRIGHT_TESTS=ON "$@"
fi
cmake -S . -B "$build" -G Ninja "$@"
cmake --build "$build"
