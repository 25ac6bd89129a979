#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs the installed tool
# against a simulated instrument: the bridge library must be found where the
# install put it (../lib beside the program), the desktop file and icon where
# the desktop looks for them.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
sim=""
cleanup() {
  [ -n "$sim" ] && kill "$sim" 2>/dev/null && wait "$sim" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "install test: $*" >&2; exit 1; }

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install failed"; }
for f in bin/linewright-cli bin/linewright-sim lib/libhidbridge.so \
         share/applications/linewright.desktop share/icons/hicolor/scalable/apps/linewright.svg; do
  [ -e "$prefix/$f" ] || fail "$f was not installed"
done
[ ! -e "$prefix/bin/libhidbridge.so" ] || fail "the bridge library should not lie beside the programs"
grep -qx 'Exec=linewright' "$prefix/share/applications/linewright.desktop" || fail "the desktop file starts no linewright"

# A HID instrument (the bridge library is needed) and a COM one.
mkdir -p "$work/hid" "$work/com" "$work/data"
"$prefix/bin/linewright-sim" --type 10 --link hid --dir "$work/hid" >"$work/sim.out" &
sim=$!
for _ in $(seq 100); do [ -S "$work/hid/KVA.sock" ] && break; sleep 0.1; done
[ -S "$work/hid/KVA.sock" ] || fail "the simulator did not start: $(cat "$work/sim.out")"

cli() {
  env -i PATH=/usr/bin:/bin HOME="$work" XDG_DATA_HOME="$work/data" LINEWRIGHT_CONFIG="$work/none.conf" \
    LINEWRIGHT_COM1="$work/com/none1" LINEWRIGHT_COM2="$work/com/none2" \
    FAKE_FTD2XX_DIR="$work/com" HIDBRIDGE_VIRTUAL_DIR="$work/hid" "$prefix/bin/linewright-cli" "$@"
}
out=$(cli --json write --line "1=Installed" 2>"$work/err") || fail "write failed ($?): $(cat "$work/err")"
case "$out" in '{"result":"ok"'*) ;; *) fail "unexpected write result: $out" ;; esac
out=$(cli --json read 2>"$work/err") || fail "read failed ($?): $(cat "$work/err")"
case "$out" in *'"type":10'*'"lines":["Installed"'*) ;; *) fail "unexpected read result: $out" ;; esac
ls "$work/data/linewright/backups/"*.txt >/dev/null || fail "no backup was kept"
echo "install test: installed tool read and wrote the simulated instrument through $prefix/lib/libhidbridge.so"
