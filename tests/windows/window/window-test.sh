# The window's test under Wine, sourced by scripts/windows-test.sh after
# tests/windows/wine.sh (the prefix made):
#
#   window_test WORK_DIR SCREENSHOT    # 0 when it passed
#
# First the window in-process (linewright-window-tests.exe: the worker's
# frame on the dialog's queue, the close protocol, the preview against its
# box, hidden pages, captions, the message boxes) on a virtual X display; then
# linewright.exe on a virtual X display, connected to linewright-sim (type 6,
# its trace on) on a pseudo-terminal that the prefix reaches as COM2. The
# probe (window-probe.exe) waits until the status line names the instrument,
# prints what the window shows, and, once the screenshot is taken, sends
# WM_CLOSE. Checked: the trace holds a connect (the identification and the
# lines read), the window shows the instrument's eight lines and its
# identification, the new-line edit has its tooltip, the first close request
# is refused, and the program ends with exit status 0 through its close
# protocol. Then the same at 144 DPI (the prefix's LogPixels), where the
# client area is one and a half times as large, with a second screenshot
# (SCREENSHOT with -144dpi before .png). Five Wine starts in all.
#
#   window_run WORK_DIR SCREENSHOT SECONDS   (scripts/run.sh --windows without
#                                            a display, on its own simulator)

# Eight lines of 23 characters, the widest letters among them; "ü" is the
# instrument's 0x81 (the DOS code page of types below 9).
_window_lines=(
  "Gasmesstechnik M\x81ller W"
  "Service WWWWWWWWWWWWWWW"
  "Hauptstrasse 123 MMMMMM"
  "D-12345 Musterstadt WWW"
  "Tel. 0123 456789-0 WWWW"
  "Fax 0123 456789-99 MMMM"
  "service@example.com WWW"
  "Line 8 WWWWWWWWWWWWWWWW"
)

# _window_memory FILE: the 232-byte memory area of a type 6 instrument, its
# address lines from byte 33 on: the lines above, each in a slot of 24 bytes
# with its NUL; zeros around them.
_window_memory() {
  local line
  head -c 33 /dev/zero >"$1"
  for line in "${_window_lines[@]}"; do printf "$line\0" >>"$1"; done
  head -c 7 /dev/zero >>"$1"
}

# window_run WORK SHOT SECONDS [SCREEN]: linewright.exe PORT02 and the probe
# on a fresh virtual display (SCREEN, default 640x480x24), the screenshot, the
# close; the probe's output in WORK/probe.out, the program's exit status in
# WORK/exit.
window_run() {
  local work=$1 shot=$2 seconds=$3 screen=${4:-640x480x24} wbuild=${LINEWRIGHT_WINDOWS_BUILD_DIR:-build-windows}
  rm -f "$work/ready" "$work/shot-taken" "$work/exit" "$work/probe.out"
  # The display belongs to the Wine server that starts with the program:
  # one started without a display keeps none.
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  xvfb-run -a -s "-screen 0 $screen" bash -c '
    work=$1 shot=$2 seconds=$3 wbuild=$4
    ( wine "$wbuild/bin/linewright.exe" PORT02 >"$work/program.log" 2>&1; echo $? >"$work/exit" ) &
    wine "$wbuild/bin/window-probe.exe" "IDString:" "Z:$work/ready" "Z:$work/shot-taken" "$seconds" \
      >"$work/probe.out" 2>"$work/probe.err" &
    probe=$!
    for _ in $(seq $((seconds * 10))); do [ -e "$work/ready" ] && break; sleep 0.1; done
    # The taken-over lines are drawn by the next paint.
    sleep 1
    import -window root "$shot" || echo "window-test: no screenshot" >&2
    touch "$work/shot-taken"
    wait "$probe" || echo "window-test: the probe failed: $(cat "$work/probe.err")" >&2
    for _ in $(seq $((seconds * 10))); do [ -e "$work/exit" ] && break; sleep 0.1; done
    [ -e "$work/exit" ] || { echo "window-test: linewright.exe did not end within ${seconds} s of WM_CLOSE" >&2; wineserver -k; }
    wineserver -w
  ' window-test "$work" "$shot" "$seconds" "$wbuild"
}

window_test() {
  local work=$1 shot=$2 failed=0 expected k wbuild=${LINEWRIGHT_WINDOWS_BUILD_DIR:-build-windows}
  fail() { echo "window-test: $*" >&2; failed=1; }

  window_dpi 96
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  xvfb-run -a -s "-screen 0 640x480x24" bash -c 'wine "$1"; status=$?; wineserver -w; exit $status' \
    window-tests "$wbuild/bin/linewright-window-tests.exe" || fail "the window's in-process tests failed"

  _window_memory "$work/memory.bin"
  wine_sim_com 2 6 "$work" --trace --memory "$work/memory.bin" || return 1
  window_run "$work" "$shot" 60
  wine_sim_stop
  wine_com_unlink 2
  cat "$work/probe.out"

  # The simulator's trace: what it sent, as one hex string. A connect is the
  # identification text, then the memory read that carries the lines.
  local sent hex
  sent=$(sed -n 's/^+ *[0-9.]* ms <- \([0-9A-F][0-9A-F]\)$/\1/p' "$work/sim-com2.log" | tr -d '\n')
  hex() { printf "$1" | od -An -tx1 | tr -d ' \n' | tr a-f A-F; }
  [[ $sent == *"$(hex 'Kalmitron V4.10')"* ]] || fail "the trace holds no identification"
  [[ $sent == *"$(hex "${_window_lines[0]}")"* ]] || fail "the trace holds no read of the lines"

  # The identification as the instrument sends it, its carriage return included.
  grep -q "^status: Port: 2; IDString: Kalmitron V4.10" "$work/probe.out" || fail "the status line does not name the instrument"
  grep -qx "pages: 8" "$work/probe.out" || fail "not eight pages"
  [ "$(grep -c '^preview: ' "$work/probe.out")" = 8 ] || fail "the preview has not eight lines"
  for k in 0 1 2 3 4 5 6 7; do
    # Display form: the instrument's 0x81 shows as ü.
    expected=$(printf "${_window_lines[$k]//\\x81/ü}")
    grep -qxF "preview: $expected" "$work/probe.out" || fail "the preview lacks line $((k + 1)): $expected"
  done
  grep -qxF "old: $(printf "${_window_lines[0]//\\x81/ü}")" "$work/probe.out" || fail "the old-line edit does not show line 1"
  grep -qx "refused once: yes" "$work/probe.out" || fail "the first close request was not refused"
  [ -s "$shot" ] || fail "no screenshot"
  if [ ! -e "$work/exit" ]; then
    fail "linewright.exe did not end"
  elif [ "$(cat "$work/exit")" != 0 ]; then
    fail "linewright.exe ended with exit status $(cat "$work/exit")"
  fi
  local client96 tools
  client96=$(sed -n 's/^client: //p' "$work/probe.out")
  tools=$(sed -n 's/^hint tools: //p' "$work/probe.out")
  # The new-line edit's hint and the status line's (the full path of a file it names).
  [ "$tools" = 2 ] || fail "the window's tooltip has not its two tools (${tools:-no} tools)"

  # The same window at 144 DPI (150 %, Wine's LogPixels): every size of the
  # layout one and a half times its size at 96 DPI; the screenshot beside
  # the first (SHOT with -144dpi before .png).
  local shot144=${shot%.png}-144dpi.png client144
  window_dpi 144
  wine_sim_com 2 6 "$work" --memory "$work/memory.bin" || return 1
  window_run "$work" "$shot144" 60 1024x768x24
  wine_sim_stop
  wine_com_unlink 2
  window_dpi 96
  client144=$(sed -n 's/^client: //p' "$work/probe.out")
  # Each control's place and size rounded on its own: a pixel either way.
  near() { [ -n "$1" ] && [ -n "$2" ] && [ $(($1 * 3 / 2 - $2)) -le 1 ] && [ $(($2 - $1 * 3 / 2)) -le 1 ]; }
  near "${client96%x*}" "${client144%x*}" && near "${client96#*x}" "${client144#*x}" ||
    fail "at 144 DPI the client area is ${client144:-unknown}, not 1.5 times ${client96:-unknown}"
  grep -qxF "preview: $(printf "${_window_lines[7]}")" "$work/probe.out" || fail "at 144 DPI the preview lacks its last line"
  [ -s "$shot144" ] || fail "no screenshot at 144 DPI"
  [ -e "$work/exit" ] && [ "$(cat "$work/exit")" = 0 ] || fail "linewright.exe at 144 DPI did not end with status 0"
  return $failed
}

# window_dpi DPI: the screen's DPI of the prefix (its LogPixels), for the
# programs started after.
window_dpi() {
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  wine reg add 'HKCC\Software\Fonts' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
}
