#!/usr/bin/env bash
# hidbridge.dll under Wine, a step of the Windows part of the test command
# (scripts/windows-test.sh), in the prefix that wine_prefix made there:
#   1. its export directory, read from the file;
#   2. no HID device present: an enumeration that finds none, and every
#      other call failing cleanly;
#   3. a simulated type 10 instrument (linewright-sim --link hid of the Linux
#      build) reached through its TCP form;
#   4. linewright-cli.exe (when it is built): identify, read, write with its
#      read-back through the DLL and that device, and the failure statuses of
#      an instrument silent after its identification and of one gone.
# Usage: wine_hid_test.sh WINDOWS_BUILD_DIR LINUX_BUILD_DIR
set -euo pipefail
wbuild=${1:?windows build folder} build=${2:?linux build folder}
. tests/windows/wine.sh
[ -n "${WINEPREFIX:-}" ] || wine_prefix "$wbuild"
# No COM port leads anywhere: the USB link alone can find the instrument.
for n in 1 2 3 4 5 6 7 8 9; do wine_com_unlink "$n"; done
work=$(mktemp -d /tmp/linewright-winehid-XXXXXX)
sim=""
stop_sim() {
  if [ -n "$sim" ]; then
    kill "$sim" 2>/dev/null || true
    wait "$sim" 2>/dev/null || true
  fi
  sim=""
}
trap 'stop_sim; rm -rf "$work"' EXIT

failed=0
check() {
  local what=$1
  shift
  if "$@"; then echo "wine hid: $what: ok"; else echo "wine hid: $what: FAILED" >&2; failed=1; fi
}
bridge_test() { wine_run "$wbuild/bin/hidbridge_wine_test.exe" "$@"; }
# The programs see only the virtual devices of the simulator's folder.
in_sim_folder() { HIDBRIDGE_VIRTUAL_DIR="Z:$work/hid" "$@"; }
no_hid() { (unset HIDBRIDGE_VIRTUAL_DIR; "$@"); }

check "export directory of hidbridge.dll" bridge_test exports
check "no HID device present" no_hid bridge_test none

# start_sim [SIMULATOR OPTIONS...]: a type 10 instrument in $work/hid.
start_sim() {
  stop_sim
  rm -rf "$work/hid"
  mkdir -p "$work/hid"
  "$build/bin/linewright-sim" --type 10 --link hid --dir "$work/hid" "$@" >"$work/sim.log" 2>&1 &
  sim=$!
  for _ in $(seq 100); do [ -f "$work/hid/KVA.tcp" ] && break; sleep 0.05; done
}
start_sim
id=$(sed -n 's/^linewright-sim: type 10 (\(.*\)) on .*/\1/p' "$work/sim.log")
check "the simulator serves the TCP form" test -f "$work/hid/KVA.tcp"
check "a virtual instrument of the TCP form" in_sim_folder bridge_test virtual "$id"

cli=$wbuild/bin/linewright-cli.exe
if [ -x "$cli" ]; then
  printf '[Firmware]\n' >"$work/linewright.conf"
  # Wine keeps the backups of a write in the prefix's user folder (named
  # after the Unix user), whatever the environment says; the ones this test
  # makes go again at its end.
  backups=$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/linewright/backups
  ls "$backups" 2>/dev/null >"$work/backups.before" || true
  remove_new_backups() {
    [ -d "$backups" ] || return 0
    local f
    for f in "$backups"/*; do
      [ -e "$f" ] && ! grep -qxF "$(basename "$f")" "$work/backups.before" && rm -f "$f"
    done
    return 0
  }
  trap 'stop_sim; remove_new_backups; rm -rf "$work"' EXIT
  cli() {
    HIDBRIDGE_VIRTUAL_DIR="Z:$work/hid" LINEWRIGHT_CONFIG="Z:$work/linewright.conf" \
      wine_run "$cli" --json "$@" 2>"$work/cli.err"
  }
  # fails STATUS TEXT COMMAND...: the tool ends with STATUS, its JSON holding TEXT.
  fails() {
    local want=$1 text=$2 status=0 out
    shift 2
    out=$(cli "$@") || status=$?
    case "$status:$out" in
      "$want":*"$text"*) ;;
      *) echo "status $status: $out" >&2; return 1 ;;
    esac
  }
  expect() {  # expect TEXT COMMAND...: the JSON holds TEXT
    local text=$1 out
    shift
    out=$(cli "$@") || { echo "status $?: $out $(cat "$work/cli.err")" >&2; return 1; }
    case "$out" in *"$text"*) ;; *) echo "unexpected: $out" >&2; return 1 ;; esac
  }
  check "linewright-cli.exe identify, type 10" expect '"type":10' identify
  check "linewright-cli.exe write with its read-back" expect '"result":"ok"' write --line "1=Wine HID"
  check "linewright-cli.exe read" expect '"lines":["Wine HID"' read
  # Silent after the identification: the memory image brings nothing.
  start_sim --silent-after named-reply
  check "linewright-cli.exe with the replies gone after the identification: no adress memory" \
    fails 5 '"error":"no adress memory"' write --line "1=x" --no-verify
  stop_sim
  # With the instrument gone the search goes on to COM1 and COM2. They lead
  # nowhere, unless Wine has linked COM1 to a serial port of the machine
  # again (it does so for /dev/ttyS0 by itself), which answers nothing.
  gone() {
    fails 3 '"error":"COM1 and COM2 not available"' identify 2>/dev/null ||
      fails 4 '"error":"no instrument found"' identify
  }
  check "linewright-cli.exe with the instrument gone: not found" gone
else
  echo "wine hid: no $cli, the command-line tool's part is left out"
fi

[ "$failed" = 0 ]
