#!/usr/bin/env bash
# The Windows deliverables as a technician gets them: scripts/windows-package.sh
# makes the zip and the installer. The zip holds the built files, the
# language files, the README and the licence. The installer, run silently
# under Wine:
#   1. for the user alone (no admin rights asked): into
#      %LOCALAPPDATA%\Programs\linewright, the Start-menu entry of the user,
#      whose working folder is the user's Documents, and the uninstall entry
#      in HKCU; the installed tool writes an instrument (a simulator on COM4),
#      which leaves its backup; the uninstaller takes away what was installed,
#      and the backup, the settings and a file of the user's in the program's
#      folder stay;
#   2. with /ALLUSERS: into %ProgramFiles%\linewright, the Start menu of all
#      users, HKLM; uninstalled with /ALLUSERS.
# Usage: tests/windows/package_test.sh   (from scripts/windows-test.sh, with WINEPREFIX set)
set -euo pipefail
cd "$(dirname "$0")/../.."
. tests/windows/wine.sh
wbuild=${LINEWRIGHT_WINDOWS_BUILD_DIR:-build-windows}
: "${WINEPREFIX:?run from scripts/windows-test.sh}"
version=$(sed -n 's/^project(linewright VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name="linewright-$version-windows-x64"
setup="$wbuild/dist/$name-setup.exe"
fail() { echo "package_test: $*" >&2; exit 1; }
work=$(mktemp -d /tmp/linewright-package-XXXXXX)
trap 'wine_sim_stop; rm -rf "$work"' EXIT

scripts/windows-package.sh >/dev/null

built=(README.md share/linewright/de/adress.ini share/linewright/en/adress.ini)
[ -f LICENSE ] && built+=(LICENSE)
for f in linewright.exe linewright-cli.exe hidbridge.dll; do [ -f "$wbuild/bin/$f" ] && built+=("$f"); done
listed=$(unzip -Z1 "$wbuild/dist/$name.zip" | sed "s|^$name/||" | grep -v '/$' | grep -v '^$' | sort)
[ "$listed" = "$(printf '%s\n' "${built[@]}" | sort)" ] || fail "the zip holds \"$listed\", not ${built[*]}"

# The resources of the three files: each its version resource with the
# project's version; linewright.exe its manifest (common controls 6,
# per-monitor DPI awareness v2, the supported systems) and the program icon
# from 16 to 256 pixels.
for f in linewright.exe linewright-cli.exe hidbridge.dll; do
  [ -f "$wbuild/bin/$f" ] || continue
  texts=$(wrestool -x --raw --type=16 "$wbuild/bin/$f" | strings -el)
  grep -qxF "$version" <<<"$texts" && grep -qxF "$f" <<<"$texts" || fail "$f has no version resource of $version: $texts"
done
if [ -f "$wbuild/bin/linewright.exe" ]; then
  manifest=$(wrestool -x --raw --type=24 --name=1 "$wbuild/bin/linewright.exe")
  for part in 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' '>PerMonitorV2, PerMonitor<' \
      'supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"' 'level="asInvoker"'; do
    grep -qF "$part" <<<"$manifest" || fail "linewright.exe's manifest lacks $part"
  done
  wrestool -x --type=14 "$wbuild/bin/linewright.exe" >"$work/icon.ico"
  sizes=$(icotool -l "$work/icon.ico" | sed -n 's/.*--width=\([0-9]*\).*/\1/p' | sort -n | tr '\n' ' ')
  [ "$sizes" = "16 20 24 32 40 48 64 96 128 256 " ] || fail "linewright.exe's icon has the sizes $sizes"
fi

# A folder of Windows as the prefix's user sees it, and as a Unix path.
windows_folder() { wine_run cmd.exe /c echo "%$1%" </dev/null 2>/dev/null | tr -d '\r'; }
unix_of() { winepath -u "$1" 2>/dev/null; }
local_data=$(unix_of "$(windows_folder LOCALAPPDATA)")
roaming=$(unix_of "$(windows_folder APPDATA)")
profile_win=$(windows_folder USERPROFILE)
[ -d "$local_data" ] && [ -d "$roaming" ] || fail "no %LOCALAPPDATA% ($local_data) or %APPDATA% ($roaming) in the prefix"
program_data=$(unix_of "$(windows_folder ProgramData)")
program_files=$(unix_of "$(windows_folder ProgramFiles)")

# The key's value, or nothing when it is not there.
reg_value() { wine_run reg.exe query "$1" /v "$2" </dev/null 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"; }
uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\linewright'
# The UTF-16 texts that a shortcut file holds (its target, its working folder).
link_texts() { strings -el "$1"; }
# The uninstaller copies itself away and runs from there: its files go a
# moment after it returns.
wait_gone() { for _ in $(seq 300); do [ -e "$1" ] || return 0; sleep 0.1; done; return 1; }
wait_no_entry() { for _ in $(seq 50); do [ -z "$(reg_value "$1" UninstallString)" ] && return 0; sleep 0.1; done; return 1; }
installed_files() { for f in "${built[@]}" uninstall.exe; do [ -f "$1/$f" ] || fail "the installer did not install $f into $1"; done; }

# 1. For the user alone.
dir="$local_data/Programs/linewright"
menu="$roaming/Microsoft/Windows/Start Menu/Programs/linewright/linewright.lnk"
rm -rf "$dir" "$local_data/linewright/backups"
wine_run "$setup" /S </dev/null || fail "the installer ended with status $?"
installed_files "$dir"
target="$(windows_folder LOCALAPPDATA)\\Programs\\linewright"
[ "$(reg_value "HKCU\\$uninstall_key" UninstallString)" = "\"$target\\uninstall.exe\"" ] ||
  fail "no uninstall entry of the user: \"$(reg_value "HKCU\\$uninstall_key" UninstallString)\""
[ -z "$(reg_value "HKLM\\$uninstall_key" UninstallString)" ] || fail "a per-user install wrote an uninstall entry into HKLM"
if [ -f "$wbuild/bin/linewright.exe" ]; then
  [ -f "$menu" ] || fail "no Start-menu entry in the user's Start menu ($menu)"
  link_texts "$menu" | grep -qxiF "$profile_win\\Documents" ||
    fail "the shortcut does not start in the user's Documents folder: $(link_texts "$menu" | tr '\n' '|')"
fi

out=$(wine_run "$target\\linewright-cli.exe" --version </dev/null) || fail "the installed linewright-cli.exe ended with status $?"
[ "$out" = "linewright-cli $version" ] || fail "the installed linewright-cli.exe says \"$out\""
# The installed tool at work: a write leaves its backup in the user's folder.
wine_sim_com 4 6 "$work"
wine_run "$target\\linewright-cli.exe" write --port 4 --line "1=Installed" </dev/null >"$work/write.out" 2>&1 ||
  fail "the installed linewright-cli.exe did not write: $(cat "$work/write.out")"
wine_sim_stop
wine_com_unlink 4
backups=$(ls "$local_data/linewright/backups" 2>/dev/null | wc -l)
[ "$backups" -eq 1 ] || fail "the write left $backups backups in $local_data/linewright/backups"
mkdir -p "$roaming/linewright"
settings="$roaming/linewright/linewright.conf"
[ -e "$settings" ] && fail "the prefix already has a settings file $settings"
printf '[Ports]\nCOM9=\\\\.\\COM19\n' >"$settings"
printf 'the user'"'"'s own' >"$dir/Kunde.bin"

wine_run "$dir/uninstall.exe" /S </dev/null || fail "the uninstaller ended with status $?"
wait_gone "$dir/uninstall.exe" || fail "the uninstaller left uninstall.exe"
wait_gone "$menu" || fail "the uninstaller left the Start-menu entry"
for f in "${built[@]}"; do [ ! -e "$dir/$f" ] || fail "the uninstaller left $f"; done
[ ! -e "$dir/share" ] || fail "the uninstaller left the share folder"
wait_no_entry "HKCU\\$uninstall_key" || fail "the uninstaller left the uninstall entry"
[ "$(ls "$local_data/linewright/backups" | wc -l)" -eq 1 ] || fail "the uninstaller took the backups away"
[ -f "$settings" ] || fail "the uninstaller took the settings away"
[ -f "$dir/Kunde.bin" ] || fail "the uninstaller took the user's file in the program's folder away"
rm -rf "$dir" "$local_data/linewright/backups" "$settings"

# 2. For every user.
dir="$program_files/linewright"
menu="$program_data/Microsoft/Windows/Start Menu/Programs/linewright/linewright.lnk"
rm -rf "$dir"
wine_run "$setup" /ALLUSERS /S </dev/null || fail "the installer with /ALLUSERS ended with status $?"
installed_files "$dir"
[ -n "$(reg_value "HKLM\\$uninstall_key" UninstallString)" ] || fail "no uninstall entry in HKLM"
if [ -f "$wbuild/bin/linewright.exe" ]; then
  [ -f "$menu" ] || fail "no Start-menu entry of all users ($menu)"
  link_texts "$menu" | grep -qxF '%USERPROFILE%\Documents' ||
    fail "the shortcut does not start in each user's Documents folder: $(link_texts "$menu" | tr '\n' '|')"
fi
wine_run "$dir/uninstall.exe" /ALLUSERS /S </dev/null || fail "the uninstaller with /ALLUSERS ended with status $?"
wait_gone "$dir" || fail "the uninstaller left $(ls "$dir")"
wait_gone "$menu" || fail "the uninstaller left the Start-menu entry of all users"
wait_no_entry "HKLM\\$uninstall_key" || fail "the uninstaller left the uninstall entry in HKLM"
echo "package_test: zip and installer (for the user, for all users) with ${built[*]}: passed"
