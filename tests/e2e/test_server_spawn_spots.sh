#!/usr/bin/env bash
# A dedicated server on maps made for other kinds of game, written by the
# sample map's maker: one whose player spots are a team's, one without any.
# Protocol peers join each over UDP on 127.0.0.1 and enter the world, at the
# team's spot and at the world's origin; the map keeps running.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
enter_work_folder
QUERY=$ZALN_BUILD/zaln_query
PEER=$ZALN_BUILD/zaln_peer
"$ZALN_BUILD/tools/zaln_make_sample_map" base/main/maps/teamstarts.bsp team_CTF_redspawn
"$ZALN_BUILD/tools/zaln_make_sample_map" base/main/maps/nostarts.bsp info_notnull

port=$("$QUERY" --free-port)
start_server server.log timeout 60 "$ZALN_DED" +set fs_basepath "$work/base" +set fs_homepath "$work/home" \
  +set net_port "$port" +set rconPassword "spots" "+map nostarts"
port=$server_port

# join NAME: a peer that joins, moves for 3 s and leaves, its output in
# NAME.log; the server's status while it is in the game in $status.
join() {
  timeout 30 "$PEER" "127.0.0.1:$port" --name "$1" connect move 3000 disconnect > "$1.log" 2>&1 &
  local pid=$!
  track_pid "$pid"
  wait_for_text "$1.log" "$1 entered the game"
  status=$("$QUERY" "127.0.0.1:$port" rcon spots status 2>&1 || true)
  wait_pid "$pid"
  out=$(cat "$1.log")
  expect_rc 0
  expect_match '^snapshot '
}

join nowhere
grep -qE '^  0     0 +[0-9]+ nowhere ' <<< "$status" || { echo "FAIL: not in the game:"; echo "$status"; failures=$((failures + 1)); }
grep -qx 'map: nostarts' <<< "$status" || { echo "FAIL: the map stopped"; failures=$((failures + 1)); }
# At the origin, whose coordinates a player state leaves out while they are
# 0; standing still, the player never leaves it sideways.
expect_no_match 'origin\[[01]\]='

rcon_pause
# The map command's output goes back to the remote console.
"$QUERY" "127.0.0.1:$port" rcon spots map teamstarts > map.log 2>&1 || true
wait_for_text map.log 'Server: teamstarts'
join red
expect_match '^snapshot .* ps \{.*origin\[0\]=128 origin\[1\]=128 '

stop_pid "$server_pid"
out=$(cat server.log)
expect_no_match "Couldn't find a spawn point|Server Shutdown.*error|AddressSanitizer|runtime error"
finish
