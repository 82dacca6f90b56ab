#!/usr/bin/env bash
# The dedicated server's console window on a real X server (Xvfb): it opens,
# a command typed into its command line (real key events through XTEST) runs
# and its output appears in the log view; a screenshot shows the log, the
# command line and the buttons. Typing "quit" there ends the program.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
enter_work_folder
XDRIVE=$ZALN_BUILD/zaln_xdrive
: # leak suppressions come from lib.sh
TITLE="ZALN Multiplayer Console"
shots=$ZALN_BUILD/tests/artifacts
mkdir -p "$shots"
start_xvfb "$work"
export SDL_VIDEODRIVER=x11
common=(+set dedicated 1 +set fs_basepath "$work/base" +set fs_homepath "$work/home" +set net_noudp 1)

timeout 60 "$ZALN_MP" "${common[@]}" > program.out 2>&1 &
pid=$!
track_pid "$pid"
# Typing starts once the command line has the keyboard focus.
wait_for_conwin_input "$TITLE" before.png
"$XDRIVE" type "$TITLE" "echo typed into the window"
"$XDRIVE" key "$TITLE" Return
# Until the window has redrawn its log with the command's output: more
# of it is lit than before.
lit_before=$("$XDRIVE" pngcount before.png 5 5 535 395 160)
log_grew() {
  "$XDRIVE" shot "$TITLE" after.png > /dev/null 2>&1 &&
    (( $("$XDRIVE" pngcount after.png 5 5 535 395 160) > lit_before ))
}
wait_for_text program.out "]echo typed into the window" 60
poll_until 60 log_grew || true
# The entered line gives the focus up for a frame or two.
wait_for_conwin_input "$TITLE" after.png
"$XDRIVE" type "$TITLE" "quit"
"$XDRIVE" key "$TITLE" Return
wait_pid "$pid"
out=$(cat program.out)
expect_rc 0
expect_line "]echo typed into the window"
expect_match '^typed into the window ?$'

if [ -f after.png ] && [ -f before.png ]; then
  cp before.png "$shots/conwin_before.png"
  cp after.png "$shots/conwin_after.png"
  px() { "$XDRIVE" pngpixel after.png "$1" "$2"; }
  background=$(px 300 437)
  # The three buttons (Copy, Clear, Quit) are filled with the button colour.
  for x in 8 88 468; do
    [ "$(px $x 428)" != "$background" ] || { echo "FAIL: no button at x=$x"; failures=$((failures + 1)); }
  done
  [ "$(px 8 428)" = "$(px 468 428)" ] || { echo "FAIL: buttons differ"; failures=$((failures + 1)); }
  # The command line's frame stands out from the log view's background.
  [ "$(px 300 405)" != "$(px 300 200)" ] || { echo "FAIL: no command line"; failures=$((failures + 1)); }
  # The log view shows text, and more of it once the command has run.
  lit_before=$("$XDRIVE" pngcount before.png 5 5 535 395 160)
  lit_after=$("$XDRIVE" pngcount after.png 5 5 535 395 160)
  [ "$lit_before" -gt 100 ] || { echo "FAIL: empty log view ($lit_before)"; failures=$((failures + 1)); }
  [ "$lit_after" -gt "$lit_before" ] || { echo "FAIL: log view unchanged ($lit_before -> $lit_after)"; failures=$((failures + 1)); }
else
  echo "FAIL: no screenshots"; failures=$((failures + 1))
fi

# The window manager's close button hides the window; the program goes on
# running frames (com_speeds prints a line for each) until it is stopped.
timeout 60 "$ZALN_MP" "${common[@]}" +set com_speeds 1 > close.out 2>&1 &
pid=$!
track_pid "$pid"
if "$XDRIVE" wait "$TITLE" 30 > /dev/null; then
  "$XDRIVE" close "$TITLE"
  window_gone() { ! "$XDRIVE" wait "$TITLE" 0 > /dev/null 2>&1; }
  if poll_until 30 window_gone; then
    frames_then=$(count_lines close.out '^frame:')
    more_frames() { (( $(count_lines close.out '^frame:') > frames_then )); }
    poll_until 30 more_frames ||
      { echo "FAIL: no frames after the close ($frames_then)"; failures=$((failures + 1)); }
    kill -0 "$pid" 2> /dev/null || { echo "FAIL: closing the window ended the program"; failures=$((failures + 1)); }
  else
    echo "FAIL: the window is still shown after its close"; failures=$((failures + 1))
  fi
else
  echo "FAIL: no window for the close test"; failures=$((failures + 1))
fi
stop_pid "$pid"
finish
