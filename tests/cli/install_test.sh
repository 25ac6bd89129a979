#!/usr/bin/env bash
# Builds the Debian package from the build, checks it with lintian (no
# errors), unpacks it into a scratch root as dpkg would install it, and runs
# the installed tool there against a simulated HID instrument: the bridge
# library must be found where the package puts it (/usr/lib/linewright), the
# manual pages, copyright, changelog, udev rule, desktop file and icon where
# Debian and the desktop look for them, the language files where the window
# looks for them (../share/linewright beside it). The installed tool also runs as the
# unprivileged user.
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

# The package's own files (manual pages, changelog), which a partial build
# such as the sanitizer builds leaves out.
cmake --build "$build" --target packaging/all >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "building the package's files failed"; }
cpack --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work"/pkg/linewright_*.deb)

# lintian runs as root on the build machines; warnings are reported, errors fail.
lintian --allow-root --fail-on error "$deb" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian found errors in the package"; }
sed 's/^/install test: lintian: /' "$work/lintian.log"
dpkg-deb -f "$deb" Depends | grep -q libhidapi || fail "the package does not depend on hidapi: $(dpkg-deb -f "$deb" Depends)"

# The maintainer scripts: udev reads the rule again and applies it to the
# ttys already there, where udev runs.
dpkg-deb -e "$deb" "$work/control"
for script in postinst postrm; do
  [ -x "$work/control/$script" ] || fail "the package has no $script"
  grep -q 'udevadm control --reload' "$work/control/$script" &&
    grep -q 'udevadm trigger --action=change --subsystem-match=tty' "$work/control/$script" &&
    grep -q '\[ -d /run/udev \]' "$work/control/$script" || fail "$script does not reload and trigger udev where it runs"
  sh -n "$work/control/$script" || fail "$script is no shell script"
done

# cmake --install puts the rule where udev reads it, whatever the prefix.
for case in /usr:usr/lib/udev/rules.d /usr/local:usr/local/lib/udev/rules.d /opt/linewright:etc/udev/rules.d; do
  prefix=${case%%:*}
  rm -rf "$work/dest"
  DESTDIR="$work/dest" cmake --install "$build" --prefix "$prefix" --component udev >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "cmake --install --prefix $prefix failed"; }
  [ -f "$work/dest/${case#*:}/70-linewright.rules" ] ||
    fail "cmake --install --prefix $prefix put the udev rule at $(cd "$work/dest" && find . -name 70-linewright.rules)"
done
rm -rf "$work/dest"

root="$work/root"
dpkg-deb -x "$deb" "$root"
for f in usr/bin/linewright usr/bin/linewright-cli usr/bin/linewright-sim usr/lib/linewright/libhidbridge.so \
         usr/share/man/man1/linewright.1.gz usr/share/man/man1/linewright-cli.1.gz usr/share/man/man1/linewright-sim.1.gz \
         usr/share/doc/linewright/copyright usr/share/doc/linewright/changelog.gz \
         usr/lib/udev/rules.d/70-linewright.rules \
         usr/share/applications/linewright.desktop usr/share/icons/hicolor/scalable/apps/linewright.svg; do
  [ -e "$root/$f" ] || fail "$f is not in the package"
done
for f in usr/lib/libhidbridge.so usr/bin/libhidbridge.so; do
  [ ! -e "$root/$f" ] || fail "$f: the bridge library belongs in usr/lib/linewright alone"
done
grep -qx 'Exec=linewright' "$root/usr/share/applications/linewright.desktop" || fail "the desktop file starts no linewright"
for p in linewright-cli linewright-sim; do
  zcat "$root/usr/share/man/man1/$p.1.gz" | grep -q "^\.TH ${p^^} \"1\" " || fail "the manual page of $p has no title"
  zcat "$root/usr/share/man/man1/$p.1.gz" | grep -Eq '\\-\\-(json|link)' || fail "the manual page of $p lacks its options"
done
zcat "$root/usr/share/man/man1/linewright.1.gz" | grep -q '^\.TH LINEWRIGHT "1" ' || fail "the manual page of the window has no title"
# The tool's page follows its --help: the tasks are its sections.
for task in IDENTIFY READ WRITE BATCH JOURNAL PORTS; do
  zcat "$root/usr/share/man/man1/linewright-cli.1.gz" | grep -qi "^\.SS \"\?$task:" || fail "the manual page of linewright-cli has no section $task"
done
zcat "$root/usr/share/doc/linewright/changelog.gz" | head -1 | grep -q "^linewright ($(dpkg-deb -f "$deb" Version)) " ||
  fail "the changelog's first entry is not this version"
grep -qx 'License: MIT' "$root/usr/share/doc/linewright/copyright" || fail "the copyright file names no MIT licence"
grep -qx 'Copyright: 2026 the linewright authors' "$root/usr/share/doc/linewright/copyright" || fail "the copyright file names other holders"
grep -qx 'SUBSYSTEM=="tty", DRIVERS=="ftdi_sio", TAG+="uaccess"' "$root/usr/lib/udev/rules.d/70-linewright.rules" ||
  fail "the udev rule does not give the ftdi_sio adapters to the user at the seat"
# The language files, where the window looks when there is none beside it
# (../share/linewright/<language>/ from its folder): Windows-1252, every key.
for language in de en; do
  ini="$root/usr/bin/../share/linewright/$language/adress.ini"
  [ -f "$ini" ] || fail "the $language language file is not in the package"
  for key in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 50 100 102 103 104; do
    grep -q "^$key=." "$ini" || fail "the $language language file has no text for key $key"
  done
  iconv -f WINDOWS-1252 -t UTF-8 "$ini" >/dev/null || fail "the $language language file is no Windows-1252 text"
done
! iconv -f UTF-8 -t UTF-8 "$root/usr/share/linewright/de/adress.ini" >/dev/null 2>&1 ||
  fail "the German language file should hold its umlauts as Windows-1252 bytes"

# A HID instrument: only the bridge library reaches it.
mkdir -p "$work/hid" "$work/com" "$work/data"
"$root/usr/bin/linewright-sim" --type 10 --link hid --dir "$work/hid" >"$work/sim.out" &
sim=$!
for _ in $(seq 100); do [ -S "$work/hid/KVA.sock" ] && break; sleep 0.1; done
[ -S "$work/hid/KVA.sock" ] || fail "the simulator did not start: $(cat "$work/sim.out")"

cli() {
  env -i PATH=/usr/bin:/bin HOME="$work" XDG_DATA_HOME="$work/data" \
    LINEWRIGHT_COM1="$work/com/none1" LINEWRIGHT_COM2="$work/com/none2" LINEWRIGHT_SYSROOT="$work/system" \
    FAKE_FTD2XX_DIR="$work/com" HIDBRIDGE_VIRTUAL_DIR="$work/hid" "$@"
}
out=$(cli "$root/usr/bin/linewright-cli" --json write --line "1=Installed" 2>"$work/err") || fail "write failed ($?): $(cat "$work/err")"
case "$out" in '{"result":"ok"'*) ;; *) fail "unexpected write result: $out" ;; esac
out=$(cli "$root/usr/bin/linewright-cli" --json read 2>"$work/err") || fail "read failed ($?): $(cat "$work/err")"
case "$out" in *'"type":10'*'"lines":["Installed"'*) ;; *) fail "unexpected read result: $out" ;; esac
ls "$work/data/linewright/backups/"*.txt >/dev/null || fail "no backup was kept"

# Everyone may run what the package installs, and find the instrument with it.
chmod 755 "$work"
chmod 666 "$work/hid/KVA.sock"
if [ "$(id -u)" -eq 0 ]; then
  out=$(cli setpriv --reuid=65534 --regid=65534 --clear-groups "$root/usr/bin/linewright-cli" ports 2>"$work/err") ||
    fail "ports as the unprivileged user failed ($?): $(cat "$work/err")"
  case "$out" in *'HID device 0: "'*'<- instrument (KalmitronVA)'*) ;; *) fail "the unprivileged user's ports found no instrument: $out" ;; esac
fi
echo "install test: the packaged tool read and wrote the simulated instrument through $root/usr/lib/linewright/libhidbridge.so"
