#!/usr/bin/env bash
# The multiplayer program launched as players launch it, from a server list
# or a shortcut: "+connect HOST:PORT" or "+map sample" as the command line's
# last piece, each on a first start (a fresh home folder, so the recommended
# settings restart the video too). Both reach the game: the start-up film,
# which the game folder holds, does not play over the player's own command.
# In the sample map the sample game's default bindings drive the player:
# the up arrow moves it, the first mouse button attacks. (Developer
# printing names every film that starts.)
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
enter_work_folder
mkdir -p base/main/video
cp "$ZALN_BUILD/main/video/tqlogo.RoQ" base/main/video/
cp "$ZALN_BUILD/main/default.cfg" base/main/
start_xvfb "$work"
export SDL_VIDEODRIVER=x11
free_port() { "$ZALN_BUILD/zaln_query" --free-port; }

# launch NAME PIECE: starts the client on a home folder of its own with PIECE
# the last piece of its command line, its output in NAME.log; sets
# $client_pid once it has entered the game and reads snapshots.
launch() {
  timeout 100 "$ZALN_MP" +set net_port "$(free_port)" +set fs_basepath "$work/base" +set fs_homepath "$work/$1" \
    +set developer 1 +set r_mode 3 +set r_fullscreen 0 "+$2" > "$1.log" 2>&1 &
  client_pid=$!
  track_pid "$client_pid"
  wait_for_match "$1.log" "entered the game$" 60
  wait_for_match "$1.log" '^cgame: snapshot [0-9]+ time [0-9]+ player 0 at ' 30
}

# Joining a dedicated server.
port=$(free_port)
start_server server.log timeout 110 "$ZALN_DED" +set net_port "$port" +set fs_basepath "$work/base" \
  +set fs_homepath "$work/server" "+map sample"
port=$server_port
launch join "connect 127.0.0.1:$port"
wait_for_match server.log '^Client 0 connecting with [0-9]+ challenge ping$' 10
stop_pid "$client_pid"
stop_pid "$server_pid"
out=$(cat join.log)
expect_no_match 'CL_PlayCinematic_f|SCR_PlayCinematic|AddressSanitizer|runtime error'

# The sample map alone, with its local server inside the client.
launch local "map sample"
XDRIVE=$ZALN_BUILD/zaln_xdrive
TITLE="Grallow (multi-player)"
"$XDRIVE" focus "$TITLE"

# The player's place in the latest snapshot, and the square of how far it
# is from the place before.
place() { grep -E '^cgame: snapshot ' local.log | tail -n 1 | awk '{ print $9, $10, $11 }'; }
moved() {
  local x0 y0 x1 y1
  read -r x0 y0 _ <<< "$before"
  read -r x1 y1 _ <<< "$(place)"
  echo $(( (x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0) ))
}
moved_far() { (( $(moved) >= 100 * 100 )); }
before=$(place)
# Up held for a second, then until a snapshot shows the player moved.
"$XDRIVE" keydown "$TITLE" Up
sleep 1
"$XDRIVE" keyup "$TITLE" Up
poll_until 30 moved_far || { echo "FAIL: the up arrow moved the player from $before to $(place)"; failures=$((failures + 1)); }
# The sample game prints the buttons of the commands when they change; the
# attack is the lowest bit. The button is held half a second.
"$XDRIVE" button "$TITLE" 1 down
sleep 0.5
"$XDRIVE" button "$TITLE" 1 up
wait_for_match local.log '^mogame: client 0 buttons [0-9]*[13579] ' 30
last_buttons() { grep -E '^mogame: client 0 buttons ' local.log | tail -n 1 | awk '{ print $5 }'; }
let_go() { [ "$(last_buttons)" = 0 ]; }
poll_until 10 let_go || true
stop_pid "$client_pid"
out=$(cat local.log)
[ "$(grep -E '^mogame: client 0 buttons ' <<< "$out" | tail -n 1 | awk '{ print $5 }')" = 0 ] ||
  { echo "FAIL: the attack was not let go"; failures=$((failures + 1)); }
expect_no_match 'CL_PlayCinematic_f|SCR_PlayCinematic|AddressSanitizer|runtime error'
finish
