#!/usr/bin/env bash
# Restarts while the single-player program's opening camera flies, with
# real keys under an X server of its own. A "vid_restart" typed into the
# console starts a new client game that flies nothing: from then on the
# keys are the player's again (F1 runs its command, Escape opens the
# in-game menu, after which F1 goes to the menu). A "map_restart" keeps
# the client game and its camera: F1 stays swallowed until Space
# interrupts the flight.
# Usage: test_sp_camera_restart.sh BUILD_DIR SOURCE_DIR [PROGRAM]
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
sp_display_folder "${3:-}"
cp -r "$ZALN_BUILD"/main/cameras base/main/

# console_command LINE: types LINE (with its slash: a line without one goes
# to the server as chat) into the console and runs it; the console key is
# the one key the flight never swallows, and it opens the console as it is
# handled, so the keys after it go there.
console_command() {
  "$XDRIVE" key "$TITLE" grave
  "$XDRIVE" type "$TITLE" "$1"
  "$XDRIVE" key "$TITLE" Return
}

# keys_handled LOG: until the keys sent so far have been handled: they are
# handled in order, so once a console command typed after them has run,
# so have they.
keys_handled() {
  local mark
  mark="keys handled $(date +%s%N)"
  console_command "/echo $mark"
  wait_for_match "$1" "^$mark ?\$" 30
  "$XDRIVE" key "$TITLE" grave
}

# start_flight LOG: the program on the sample map, its window focused and
# its opening camera flying (the path's fade-in asked for).
start_flight() {
  start_sp "$1" +set com_recommendedSet 1 '+bind F1 "echo F1 ran"' +spmap sample
  wait_for_match "$1" '^cgame: playing camera cameras/sample\.camera at [0-9]+$' 60
  wait_for_text "$1" "fade 0 0 0 0 1000.000000" 20
}

# The video restart. The camera flies for 16 s: all of this is well inside.
start_flight video.log
console_command /vid_restart
wait_for_text video.log "cgame: shutdown" 30
# The new client game, and its first snapshot.
wait_for_match video.log '^cgame: init client 0 map sample' 30
wait_for_count video.log '^cgame: snapshot ' $(( $(count_lines video.log '^cgame: snapshot ') + 1 )) 30
"$XDRIVE" key "$TITLE" F1
wait_for_text video.log "F1 ran" 20
"$XDRIVE" key "$TITLE" Escape
"$XDRIVE" key "$TITLE" F1
# Were the menu's F1 a command, it would have run before this.
keys_handled video.log
stop_pid "$game_pid"
out=$(cat video.log)
ran=$(count_lines video.log '^F1 ran')
[ "$ran" = 1 ] || { echo "FAIL: after the video restart F1 ran $ran times, once expected (before Escape opened the menu)"; failures=$((failures + 1)); }
interrupts=$(count_lines video.log 'cameraInterrupt')
[ "$interrupts" = 0 ] || { echo "FAIL: Escape after the video restart interrupted a camera no client game flies"; failures=$((failures + 1)); }
expect_no_match 'ERROR'

# The map restart: the same client game flies on.
start_flight map.log
console_command /map_restart
wait_for_text map.log "map_restart" 30
wait_for_match map.log '^cgame: server command [0-9]+: map_restart' 30
# The restarted map's first snapshot.
wait_for_count map.log '^cgame: snapshot ' $(( $(count_lines map.log '^cgame: snapshot ') + 1 )) 30
# The console closed again; F1, then Space. F1 was handled (and swallowed)
# by the time Space has interrupted the flight.
"$XDRIVE" key "$TITLE" grave
"$XDRIVE" key "$TITLE" F1
"$XDRIVE" key "$TITLE" space
wait_for_text map.log "mogame: client 0 cameraInterrupt" 20
wait_for_match map.log '^cgame: camera stopped at [0-9]+$' 20
swallowed=$(count_lines map.log '^F1 ran')
"$XDRIVE" key "$TITLE" F1
wait_for_text map.log "F1 ran" 20
stop_pid "$game_pid"
out=$(cat map.log)
[ "$swallowed" = 0 ] || { echo "FAIL: F1 ran its command during the flight after the map restart"; failures=$((failures + 1)); }
expect_no_match '^cgame: shutdown'
expect_no_match 'ERROR'
finish
