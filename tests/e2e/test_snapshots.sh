#!/usr/bin/env bash
# The dedicated server sends snapshots to protocol peers over UDP on
# 127.0.0.1: each peer rebuilds them with the engine's delta code, the first
# whole and the rest delta-coded against the one before, with its own player
# state and the entities of its room; two peers in one room see each other.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
enter_work_folder
PEER=$ZALN_BUILD/zaln_peer

port=$("$ZALN_BUILD/zaln_query" --free-port)
start_server server.log timeout 300 "$ZALN_DED" +set dedicated 1 +set fs_basepath "$work/base" \
  +set fs_homepath "$work/home" +set net_port "$port" +set sv_maxclients 4 "+map sample"
port=$server_port

# in_game LOG: waits until the peer of LOG gets delta-coded snapshots,
# which only a client in the game does.
in_game() { wait_for_text "$1" ' delta 1 base ' 120; }

# Three peers one after the other take the spawn spots of rooms A, B and C;
# the fourth, finding them all taken, enters beside room A's, a body's width
# and a little more east of the first (34 units). The three stay until
# they are stopped, however slowly a loaded machine gets there.
timeout 280 "$PEER" "127.0.0.1:$port" --name first connect move 250000 > first.log 2>&1 &
first_pid=$!
track_pid "$first_pid"
in_game first.log
timeout 280 "$PEER" "127.0.0.1:$port" --name second connect move 250000 > second.log 2>&1 &
track_pid $!
in_game second.log
timeout 280 "$PEER" "127.0.0.1:$port" --name third connect move 250000 > third.log 2>&1 &
track_pid $!
in_game third.log
timeout 280 "$PEER" "127.0.0.1:$port" --name fourth connect move 250000 > fourth.log 2>&1 &
fourth_pid=$!
track_pid "$fourth_pid"
in_game fourth.log
stop_pid "$fourth_pid"
out=$(cat fourth.log)
# It plays as client 3, its snapshots delta-coded against the one before.
# (Its first one in the game is whole unless a second move, asking for a
# delta against a snapshot from before, reaches the server in the same
# frame as the first: on a loaded machine it may.)
expect_match '^gamestate clientNum 3 '
expect_match '^snapshot [0-9]+ delta [0-9]+ base -?[0-9]+ time [0-9]+ ps \{.*clientNum=3 '
expect_match '^snapshot [0-9]+ delta 1 base [0-9]+ time '
# It stands beside room A's spot and sees the first peer (entity 0) there.
expect_match '^snapshot .* ps \{.*origin\[0\]=162 origin\[1\]=128 .*\} entities 0( [0-9]+)*$'
expect_no_match '^bad '
expect_no_match 'invalid'

# The first peer sees the fourth (entity 3) in its own snapshots.
sees_fourth='^snapshot [0-9]+ delta 1 base [0-9]+ time [0-9]+ ps \{.*\} entities( [0-9]+)* 3( [0-9]+)*$'
poll_until 60 grep -qE -- "$sees_fourth" first.log || true
stop_pid "$first_pid"
out=$(cat first.log)
expect_match "$sees_fourth"
expect_no_match '^bad '
stop_pid "$server_pid"
finish
