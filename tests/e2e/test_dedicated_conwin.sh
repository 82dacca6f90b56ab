#!/usr/bin/env bash
# The dedicated server with its console window on a real X server (Xvfb):
# the window opens and shows the log, with no OpenGL library ever loaded (the
# window draws in software, even where the environment asks SDL for
# OpenGL); a command typed into it (real key events through XTEST) runs;
# "quit" typed there ends the program with exit code 0. A second run ends on
# SIGTERM through the orderly quit, its log file closed.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
work=$(mktemp -d)
trap 'stop_xvfb; rm -rf "$work"' EXIT
cd "$work"
XDRIVE=$ZALN_BUILD/zaln_xdrive
TITLE="ZALN Multiplayer Console"
sample_game_folder base

# session.sh HOME ENDING: runs the server under the X server until ENDING
# ("quit" typed into the window, or "sigterm") ends it; writes program.out,
# program.rc, program.maps (its mapped libraries while the window shows) and
# program.png (a screenshot of the window).
cat > session.sh <<INNER
set -u
home=\$1
ending=\$2
SDL_VIDEODRIVER=x11 SDL_RENDER_DRIVER=opengl timeout 60 "$ZALN_DED" +set net_noudp 1 +set fs_basepath "$work/base" \
  +set fs_homepath "$work/\$home" +set logfile 1 "+map sample" > program.out 2>&1 &
pid=\$!
"$XDRIVE" wait "$TITLE" 30 > /dev/null || { echo "no window"; kill \$pid; exit 1; }
for try in \$(seq 1 200); do
  grep -q '^mogame: 8 entities spawned' program.out && break
  sleep 0.1
done
# The program itself runs below timeout.
program=\$(tr -d ' ' < /proc/\$pid/task/\$pid/children)
cp /proc/\$program/maps program.maps
"$XDRIVE" shot "$TITLE" program.png
if [ "\$ending" = quit ]; then
  "$XDRIVE" type "$TITLE" "echo typed into the window"
  "$XDRIVE" key "$TITLE" Return
  for try in \$(seq 1 100); do
    grep -q '^typed into the window' program.out && break
    sleep 0.1
  done
  "$XDRIVE" type "$TITLE" "quit"
  "$XDRIVE" key "$TITLE" Return
else
  kill -TERM \$pid
fi
wait \$pid
echo "exit \$?" > program.rc
INNER

start_xvfb "$work"
for ending in quit sigterm; do
  rm -f program.out program.rc program.maps program.png
  set +e
  timeout 100 bash session.sh "home_$ending" "$ending"
  set -e
  out=$(cat program.out 2>/dev/null || true)
  rc=$(sed -n 's/^exit //p' program.rc 2>/dev/null || echo 255)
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
