#!/usr/bin/env bash
# Installs the Debian packages linewright needs when they are missing, then
# configures and builds into build/ (programs and libraries in build/bin/).
# Usage: scripts/setup.sh [extra cmake -D options]
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config   # the build
  qt6-base-dev                                     # the window (Qt 6 Widgets, GIF reader, offscreen platform)
  libhidapi-dev                                    # the HID bridge's backend for real devices
  libcli11-dev nlohmann-json3-dev                  # the command line tool's options and JSON (headers only)
  libgtest-dev libgmock-dev libbenchmark-dev      # tests and benchmarks
  clang libclang-rt-14-dev                         # fuzzers and sanitizer runtimes
  xvfb xauth x11-apps imagemagick xdotool          # running the window without a display, pressing its button, screenshots
  fonts-dejavu-core fonts-liberation               # fonts for the window (Liberation stands in for Arial and MS Sans Serif)
  fonts-anonymous-pro                              # the preview's fixed-pitch face: eight lines of 23 characters fit its box
  mingw-w64 gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix   # the Windows cross-build (scripts/windows-build.sh)
  googletest                                       # GoogleTest's sources, for the Windows unit tests
  wine wine64                                      # running the Windows files in the tests
  nsis zip unzip                                   # the Windows installer and zip (scripts/windows-package.sh), and its test
  librsvg2-bin icoutils                            # the Windows program icon from packaging/linewright.svg (rsvg-convert, icotool)
  dpkg-dev file help2man lintian                   # the Debian package: dependencies, manual pages, its check
  util-linux                                       # setpriv: test steps as the unprivileged user
)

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
cmake -S . -B "$build" -G Ninja "$@"
cmake --build "$build"
