#!/usr/bin/env bash
# The dedicated server with its console window on a real X server (Xvfb):
# the window opens and shows the log, with no OpenGL library ever loaded (the
# window draws in software, even where the environment asks SDL for
# OpenGL); a command typed into it (real key events through XTEST) runs;
# "quit" typed there ends the program with exit code 0. A second run ends on
# SIGTERM through the orderly quit, its log file closed.
# The window draws at most once a display refresh, yet its log holds every
# line: after a burst of 200 lines its Copy button puts them all on the
# clipboard, the last one last. Each of five typed commands runs, and the
# script prints how long after its Enter went down (by the wall clock of
# the key and of the program's output line, each line stamped as it
# arrives): a figure to read, not to pass or fail on, since a busy
# machine's program answers later.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
enter_work_folder
XDRIVE=$ZALN_BUILD/zaln_xdrive
TITLE="ZALN Multiplayer Console"
for n in $(seq 1 200); do echo "echo line_$n"; done > base/main/lines.cfg

# The clipboard holds the burst's last line; its text is in clip.txt.
clip_has_burst() { "$XDRIVE" clip "$TITLE" > clip.txt 2> /dev/null && grep -q '^line_200' clip.txt; }

# session HOME ENDING: runs the server under the X server until ENDING
# ("quit" typed into the window, or "sigterm") ends it; sets $rc and writes
# program.out (and program.stamped: each line after the wall-clock time it
# arrived at, in microseconds), program.maps (its mapped libraries while the
# window shows) and program.png (a screenshot of the window); for "quit"
# also clip.txt (the clipboard after Copy) and latency.txt (for each typed
# command the times of its Enter going down and of its output).
session() {
  local home=$1 ending=$2 pid program stamper n down ran server_rc
  rm -f program.fifo
  mkfifo program.fifo
  SDL_VIDEODRIVER=x11 SDL_RENDER_DRIVER=opengl timeout 300 "$ZALN_DED" +set net_noudp 1 +set fs_basepath "$work/base" \
    +set fs_homepath "$work/$home" +set logfile 1 "+map sample" > program.fifo 2>&1 &
  pid=$!
  track_pid "$pid"
  while IFS= read -r line; do
    printf '%s\n' "$line" >&3
    printf '%s %s\n' "${EPOCHREALTIME/./}" "$line" >&4
  done < program.fifo 3> program.out 4> program.stamped &
  stamper=$!
  track_pid "$stamper"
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
    "$XDRIVE" type "$TITLE" "exec lines.cfg"
    "$XDRIVE" key "$TITLE" Return
    wait_for_match program.out '^line_200 ?$' 60
    # The window copies at its next frame.
    "$XDRIVE" click "$TITLE" 40 435
    wait_until 60 "the clipboard never held the burst's last line" clip_has_burst
    # The button took the keyboard; a click on the command line gives it back.
    "$XDRIVE" click "$TITLE" 270 405
    for n in 1 2 3 4 5; do
      wait_for_conwin_input "$TITLE" typed.png
      "$XDRIVE" type "$TITLE" "echo typed $n"
      down=$("$XDRIVE" keytime "$TITLE" Return)
      wait_for_match program.out "^typed $n ?\$" 60
      ran=$(awk -v n="$n" '$2 == "typed" && $3 == n { print $1; exit }' program.stamped)
      echo "$down $ran" >> latency.txt
    done
    wait_for_conwin_input "$TITLE" typed.png
    "$XDRIVE" type "$TITLE" "quit"
    "$XDRIVE" key "$TITLE" Return
  else
    kill -TERM "$pid"
  fi
  wait_pid "$pid"
  server_rc=$rc
  # The program's end ends its output: the last lines are read then.
  wait_for_exit "$stamper"
  rc=$server_rc
}

start_xvfb "$work"
for ending in quit sigterm; do
  rm -f program.out program.stamped program.maps program.png clip.txt latency.txt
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
    # Every line of the burst, in order, and nothing printed after it.
    if [ "$(grep -xE 'line_[0-9]+ ?' clip.txt | sed 's/ $//')" != "$(seq -f 'line_%g' 1 200)" ]; then
      echo "FAIL: the window's log lacks lines of the burst"; failures=$((failures + 1))
    fi
    [ "$(tail -n 1 clip.txt | sed 's/ $//')" = "line_200" ] ||
      { echo "FAIL: the clipboard does not end with the burst's last line"; failures=$((failures + 1)); }
    # Milliseconds from each Enter going down to the command's output.
    delays=$(awk 'NF == 2 { printf "%d ", ($2 - $1) / 1000 }' latency.txt)
    echo "typed commands ran after (ms): $delays"
    [ "$(wc -w <<< "$delays")" -eq 5 ] ||
      { echo "FAIL: not every typed command's output was stamped"; failures=$((failures + 1)); }
  else
    expect_line "Signal 15 received, quitting."
  fi
done
finish
