#!/usr/bin/env bash
# The Windows deliverables: a zip of linewright.exe, linewright-cli.exe and
# hidbridge.dll with the language files (share\linewright\<language>\adress.ini,
# where the program looks for them under its folder), the README and the
# licence, and an installer of the same made with Debian's nsis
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
[ -f LICENSE ] && cp LICENSE "$stage/LICENSE"
for language in de en; do
  mkdir -p "$stage/share/linewright/$language"
  cp "share/linewright/$language/adress.ini" "$stage/share/linewright/$language/adress.ini"
done

(cd "$dist" && zip -q -r "$name.zip" "$name")
makensis -V2 -DVERSION="$version" -DSOURCE="$(cd "$stage" && pwd)" \
  -DOUTFILE="$(cd "$dist" && pwd)/$name-setup.exe" packaging/windows/linewright.nsi >/dev/null

echo "windows-package: $dist/$name.zip and $dist/$name-setup.exe with ${files[*]}, the language files, README.md$([ -f LICENSE ] && echo " and LICENSE")"
for f in "${files[@]}"; do
  printf 'windows-package:   %-20s %9d bytes\n' "$f" "$(stat -c %s "$stage/$f")"
done
