#!/usr/bin/env bash
# The dedicated server with its console window on a real X server (Xvfb):
# the window opens and shows the log, with no OpenGL library ever loaded (the
# window draws in software, even where the environment asks SDL for
# OpenGL); a command typed into it (real key events through XTEST) runs;
# "quit" typed there ends the program with exit code 0. A second run ends on
# SIGTERM through the orderly quit, its log file closed.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
enter_work_folder
XDRIVE=$ZALN_BUILD/zaln_xdrive
TITLE="ZALN Multiplayer Console"

# session HOME ENDING: runs the server under the X server until ENDING
# ("quit" typed into the window, or "sigterm") ends it; sets $rc and writes
# program.out, program.maps (its mapped libraries while the window shows)
# and program.png (a screenshot of the window).
session() {
  local home=$1 ending=$2 pid program
  SDL_VIDEODRIVER=x11 SDL_RENDER_DRIVER=opengl timeout 60 "$ZALN_DED" +set net_noudp 1 +set fs_basepath "$work/base" \
    +set fs_homepath "$work/$home" +set logfile 1 "+map sample" > program.out 2>&1 &
  pid=$!
  track_pid "$pid"
  wait_for_match program.out '^mogame: 8 entities spawned' 60
  wait_for_conwin_input "$TITLE" program.png
  # The program itself runs below timeout.
  program=$(tr -d ' ' < "/proc/$pid/task/$pid/children")
  cp "/proc/$program/maps" program.maps
  if [ "$ending" = quit ]; then
    "$XDRIVE" type "$TITLE" "echo typed into the window"
    "$XDRIVE" key "$TITLE" Return
    wait_for_match program.out '^typed into the window' 60
    # The entered line gives the focus up for a frame or two.
    wait_for_conwin_input "$TITLE" typed.png
    "$XDRIVE" type "$TITLE" "quit"
    "$XDRIVE" key "$TITLE" Return
  else
    kill -TERM "$pid"
  fi
  wait_pid "$pid"
}

start_xvfb "$work"
for ending in quit sigterm; do
  rm -f program.out program.maps program.png
  session "home_$ending" "$ending"
  out=$(cat program.out)
  expect_rc 0
  if ! [ -s program.maps ] || grep -qE '/lib(GL|GLX|EGL|OpenGL)[._]' program.maps; then
    echo "FAIL: $ending: an OpenGL library was loaded (or no map of the process)"; failures=$((failures + 1))
  fi
  expect_match '^mogame: shutdown after [0-9]+ frames$'
  # The software-drawn window shows the log's text.
  lit=$("$XDRIVE" pngcount program.png 5 5 535 395 160 2>/dev/null || echo 0)
  [ "$lit" -gt 100 ] || { echo "FAIL: $ending: empty log view ($lit)"; failures=$((failures + 1)); }
  expect_no_match 'AddressSanitizer|runtime error'
  log=home_$ending/main/zalnconsole.log
  grep -q '^mogame: shutdown after' "$log" 2>/dev/null ||
    { echo "FAIL: $ending: log file not closed with its last lines"; failures=$((failures + 1)); }
  if [ "$ending" = quit ]; then
    expect_line "]echo typed into the window"
    expect_match '^typed into the window ?$'
  else
    expect_line "Signal 15 received, quitting."
  fi
done
finish
