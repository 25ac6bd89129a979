#!/usr/bin/env bash
# The Windows deliverables as a technician gets them: scripts/windows-package.sh
# makes the zip and the installer; the zip holds the built files and the
# README; the installer, run silently under Wine, installs them, the installed
# tool runs, and the uninstaller takes them away again.
# Usage: tests/windows/package_test.sh   (from scripts/windows-test.sh, with WINEPREFIX set)
set -euo pipefail
cd "$(dirname "$0")/../.."
. tests/windows/wine.sh
wbuild=${LINEWRIGHT_WINDOWS_BUILD_DIR:-build-windows}
: "${WINEPREFIX:?run from scripts/windows-test.sh}"
version=$(sed -n 's/^project(linewright VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name="linewright-$version-windows-x64"
fail() { echo "package_test: $*" >&2; exit 1; }

scripts/windows-package.sh >/dev/null

built=(README.md)
for f in linewright.exe linewright-cli.exe hidbridge.dll; do [ -f "$wbuild/bin/$f" ] && built+=("$f"); done
listed=$(unzip -Z1 "$wbuild/dist/$name.zip" | sed "s|^$name/||" | grep -v '^$' | sort)
[ "$listed" = "$(printf '%s\n' "${built[@]}" | sort)" ] || fail "the zip holds \"$listed\", not ${built[*]}"

target='C:\linewright-package-test'
unix="$WINEPREFIX/drive_c/linewright-package-test"
rm -rf "$unix"
wine_run "$wbuild/dist/$name-setup.exe" /S "/D=$target" || fail "the installer ended with status $?"
for f in "${built[@]}" uninstall.exe; do [ -f "$unix/$f" ] || fail "the installer did not install $f"; done
out=$(wine_run "$target\\linewright-cli.exe" --version) || fail "the installed linewright-cli.exe ended with status $?"
[ "$out" = "linewright-cli $version" ] || fail "the installed linewright-cli.exe says \"$out\""
# In place (_?=), so the uninstaller ends before this script looks.
wine_run "$target\\uninstall.exe" /S "_?=$target" || fail "the uninstaller ended with status $?"
for f in "${built[@]}"; do [ ! -e "$unix/$f" ] || fail "the uninstaller left $f"; done
rm -rf "$unix"
echo "package_test: zip and installer with ${built[*]}: passed"
