#!/usr/bin/env bash
# The single-player program started on the sample map with "spmap", under
# an X server of its own: the sample server game has the client game fly
# the sample camera as camera 0 (its fades run as the path goes); F1, bound
# to a command, does nothing while it flies; a real Space press sends one
# "cameraInterrupt" to the server game, which tells the client game to stop
# the camera, and the client game reports it stopped (not at the end of its
# path). Afterwards F1 runs its command again: the keys are the player's.
# Usage: test_sp_camera_interrupt.sh BUILD_DIR SOURCE_DIR [PROGRAM]
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
sp_display_folder "${3:-}"
cp -r "$ZALN_BUILD"/main/cameras base/main/

start_sp game.log '+bind F1 "echo F1 ran"' +spmap sample
wait_for_match game.log '^cgame: playing camera cameras/sample\.camera at [0-9]+$' 60
# The path's fade-in at its start: the camera's views are being asked for.
wait_for_text game.log "fade 0 0 0 0 1000.000000" 20

# The camera flies for 16 s: F1, then Space, well inside it.
"$XDRIVE" key "$TITLE" F1
"$XDRIVE" key "$TITLE" space
wait_for_text game.log "mogame: client 0 cameraInterrupt" 20
wait_for_match game.log '^cgame: camera stopped at [0-9]+$' 20
# F1 once more, now that the camera is over.
"$XDRIVE" key "$TITLE" F1
wait_for_text game.log "F1 ran" 20
# A second request, were there one, would have reached the server game
# before a command typed now: the server takes a client's commands in
# order, and answers one it does not know.
mark="commands$(date +%s%N)"
"$XDRIVE" key "$TITLE" grave
"$XDRIVE" type "$TITLE" "/$mark"
"$XDRIVE" key "$TITLE" Return
wait_for_text game.log "unknown command $mark" 30
stop_pid "$game_pid"
out=$(cat game.log)

interrupts=$(grep -c '^mogame: client 0 cameraInterrupt$' game.log || true)
[ "$interrupts" = 1 ] || { echo "FAIL: $interrupts camera interrupts for one Space press"; failures=$((failures + 1)); }
ran=$(grep -c '^F1 ran' game.log || true)
[ "$ran" = 1 ] || { echo "FAIL: F1 ran its command $ran times, once expected (after the camera)"; failures=$((failures + 1)); }
expect_line "mogame: client 0 flies the opening camera"
expect_no_match '^cgame: camera over at'
# The order: the flight, the request, the stop, then F1's command.
order=$(grep -E '^(cgame: playing camera|mogame: client 0 cameraInterrupt|cgame: camera stopped|F1 ran)' game.log |
  awk '{ print $1 $2 }' | tr '\n' ' ')
[ "$order" = "cgame:playing mogame:client cgame:camera F1ran " ] ||
  { echo "FAIL: the events came as $order"; failures=$((failures + 1)); }
expect_no_match 'ERROR'
finish
