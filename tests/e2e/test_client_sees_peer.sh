#!/usr/bin/env bash
# Client and server in one program, under an X server of the test's own,
# with protocol peers joining it over UDP on 127.0.0.1: the local player
# steps off room A's spawn spot, two peers take rooms B and C and leave, and
# a third spawns on room A's spot and walks forward. The sample client game
# of the local player sees that player walk across the room and the door it
# comes near slide open.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
enter_work_folder
# A held button cannot be given on the command line, where '+' starts a
# command: a script holds it.
printf '+moveright\n' > base/main/sidestep.cfg
PEER=$ZALN_BUILD/zaln_peer
start_xvfb "$work"

port=$("$ZALN_BUILD/zaln_query" --free-port)
SDL_VIDEODRIVER=x11 timeout 300 "$ZALN_MP" +set net_port "$port" +set fs_basepath "$work/base" \
  +set fs_homepath "$work/home" "+map sample" "+wait 50" "+exec sidestep.cfg" > mp.log 2>&1 &
mp_pid=$!
track_pid "$mp_pid"
# The local player has sidestepped clear of the spawn spot (y 128).
wait_for_match mp.log '^cgame: snapshot [0-9]+ time [0-9]+ player 0 at 128 [0-9]{1,2} ' 60
port=$(opened_port mp.log)

for name in bee cee; do
  run_for 120 "$PEER" "127.0.0.1:$port" --name "$name" connect move 300 disconnect
  printf '%s\n' "$out" > "$name.log"
  [ "$rc" -eq 0 ] || { echo "FAIL: peer $name"; printf '%s\n' "$out"; failures=$((failures + 1)); }
done
# The walker goes at a quarter of the full speed for 12 s: the local client
# game, which a busy machine holds up between its frames, sees it at every
# frame it gets in that time.
run_for 120 "$PEER" "127.0.0.1:$port" --name walker --forward 32 connect move 12000 disconnect
expect_rc 0
# It spawned on room A's spot (128,128), walking along +x: its first
# snapshot is on the spot's row, east of the spot and still in room A
# (x below 512), the map's other spots being on other rows in other rooms.
# How many of its steps the server ran before that snapshot went out is
# the machine's business.
spawn_x=$(grep -m 1 -oE '^snapshot .* ps \{.*origin\[0\]=[0-9.]+ origin\[1\]=128 ' <<< "$out" |
  sed -E 's/.*origin\[0\]=([0-9]+)[0-9.]* origin\[1\]=128 $/\1/' || true)
if [ -z "$spawn_x" ] || [ "$spawn_x" -lt 128 ] || [ "$spawn_x" -ge 512 ]; then
  echo "FAIL: the walker's first snapshot is not near room A's spot (x '${spawn_x}')"
  grep -m 1 '^snapshot ' <<< "$out" || true
  failures=$((failures + 1))
fi
# Its slot: the first free one, which a peer that left may have given back.
walker=$(sed -nE 's/^gamestate clientNum ([0-9]+) .*/\1/p' <<< "$out" | head -n 1)
[ -n "$walker" ] || { echo "FAIL: the walker got no gamestate"; failures=$((failures + 1)); walker=none; }
wait_for_match mp.log '^cgame: server command [0-9]+: print \[lof\]walker'
stop_pid "$mp_pid"

out=$(cat mp.log)
expect_match '^cgame: server command [0-9]+: print walker entered the game$'
expect_no_match 'AddressSanitizer|runtime error'
# The walker's x in every snapshot the local client game printed, in order:
# from the spot to the far side of the room, never back, seen at several
# places on the way.
xs=$(grep -oE "^cgame: snapshot .* $walker@-?[0-9]+,128," <<< "$out" | sed -E "s/.* $walker@(-?[0-9]+),128,\$/\\1/" || true)
if [ -z "$xs" ]; then
  echo "FAIL: the client game never saw the walker"; failures=$((failures + 1))
else
  first=$(head -n 1 <<< "$xs")
  last=$(tail -n 1 <<< "$xs")
  distinct=$(sort -un <<< "$xs" | wc -l)
  sorted=$(sort -n <<< "$xs")
  # From the spot on, in room A, with the walker's own first snapshot's
  # allowance: on a loaded machine the local client's first frames with
  # the walker in view can come after its first steps.
  { [ "$first" -ge 128 ] && [ "$first" -lt 512 ]; } || { echo "FAIL: first seen at x $first"; failures=$((failures + 1)); }
  [ "$last" -ge 400 ] || { echo "FAIL: last seen at x $last"; failures=$((failures + 1)); }
  [ "$distinct" -ge 5 ] || { echo "FAIL: seen at $distinct places only"; failures=$((failures + 1)); }
  [ "$sorted" = "$xs" ] || { echo "FAIL: the walker went back"; failures=$((failures + 1)); }
fi
# The door to the corridor (entity 67, a brush model at the origin) rises.
expect_match '^cgame: snapshot .* 67@0,0,[1-9][0-9]* '
finish
