#!/usr/bin/env bash
# The Windows deliverables: a zip of linewright.exe, linewright-cli.exe and
# hidbridge.dll with the README, and an installer made with Debian's nsis
# (packaging/windows/linewright.nsi), both in build-windows/dist/:
#   linewright-<version>-windows-x64.zip
#   linewright-<version>-windows-x64-setup.exe
# Builds the Windows files first (scripts/windows-build.sh). Whatever of the
# three is not built yet is left out, and the script says which.
set -euo pipefail
cd "$(dirname "$0")/.."
wbuild=${LINEWRIGHT_WINDOWS_BUILD_DIR:-build-windows}
version=$(sed -n 's/^project(linewright VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name="linewright-$version-windows-x64"

scripts/windows-build.sh

dist="$wbuild/dist"
stage="$dist/$name"
rm -rf "$stage" "$dist/$name.zip" "$dist/$name-setup.exe"
mkdir -p "$stage"
files=()
for f in linewright.exe linewright-cli.exe hidbridge.dll; do
  if [ -f "$wbuild/bin/$f" ]; then
    # Without their symbol tables: the files ship as they run.
    x86_64-w64-mingw32-strip -o "$stage/$f" "$wbuild/bin/$f"
    files+=("$f")
  else
    echo "windows-package: $f is not built yet; left out" >&2
  fi
done
[ ${#files[@]} -gt 0 ] || { echo "windows-package: none of the three files is built" >&2; exit 1; }
cp README.md "$stage/README.md"

(cd "$dist" && zip -q -r "$name.zip" "$name")
makensis -V2 -DVERSION="$version" -DSOURCE="$(cd "$stage" && pwd)" \
  -DOUTFILE="$(cd "$dist" && pwd)/$name-setup.exe" packaging/windows/linewright.nsi >/dev/null

echo "windows-package: $dist/$name.zip and $dist/$name-setup.exe with ${files[*]} and README.md"
for f in "${files[@]}"; do
  printf 'windows-package:   %-20s %9d bytes\n' "$f" "$(stat -c %s "$stage/$f")"
done
