#!/usr/bin/env bash
# A dedicated server on maps made for other kinds of game, written by the
# sample map's maker: one whose player spots are a team's, one without any.
# Protocol peers join each over UDP on 127.0.0.1 and enter the world, at the
# team's spot and at the world's origin; the map keeps running. Then
# eighteen peers enter the sample map at once, six for each of its three
# spots: each stands on the floor, as its own snapshots tell, and no two
# bodies overlap.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
enter_work_folder
QUERY=$ZALN_BUILD/zaln_query
PEER=$ZALN_BUILD/zaln_peer
"$ZALN_BUILD/tools/zaln_make_sample_map" base/main/maps/teamstarts.bsp team_CTF_redspawn
"$ZALN_BUILD/tools/zaln_make_sample_map" base/main/maps/nostarts.bsp info_notnull

port=$("$QUERY" --free-port)
start_server server.log timeout 300 "$ZALN_DED" +set fs_basepath "$work/base" +set fs_homepath "$work/home" \
  +set net_port "$port" +set sv_maxclients 24 +set rconPassword "spots" "+map nostarts"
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

rcon_pause
"$QUERY" "127.0.0.1:$port" rcon spots map sample > sample.log 2>&1 || true
wait_for_text sample.log 'Server: sample'
peers=18
pids=()
# Each peer stands still until the remote console says that all are in,
# then a moment longer, and leaves.
for n in $(seq -w 1 $peers); do
  timeout 200 "$PEER" "127.0.0.1:$port" --name "p$n" connect until all-in 150000 move 1000 disconnect > "p$n.log" 2>&1 &
  pids+=("$!")
  track_pid "$!"
done
for n in $(seq -w 1 $peers); do wait_for_text "p$n.log" "p$n entered the game" 120; done
rcon_pause
"$QUERY" "127.0.0.1:$port" rcon spots say all-in > say.log 2>&1 || true
for pid in "${pids[@]}"; do wait_pid "$pid"; done

# Each peer's place and ground, from its last snapshot (a field at 0 is
# left out): "NAME X Y Z GROUND".
placed=$(for n in $(seq -w 1 $peers); do
  grep '^snapshot ' "p$n.log" | tail -n 1 | awk -v name="p$n" '{
    x = 0; y = 0; z = 0; ground = -1
    for (i = 1; i <= NF; i++) {
      split($i, kv, "=")
      if (kv[1] == "origin[0]") x = kv[2]
      if (kv[1] == "origin[1]") y = kv[2]
      if (kv[1] == "origin[2]") z = kv[2]
      if (kv[1] == "groundEntityNum") ground = kv[2]
    }
    print name, x, y, z, ground }'
done)
echo "$placed"
# On the floor (z 0) of the world (entity 1022), in the room of a spot.
floorless=$(awk '$5 != 1022 || $4 < 24 || $4 > 25' <<< "$placed")
[ -z "$floorless" ] || { echo "FAIL: not standing on a floor:"; echo "$floorless"; failures=$((failures + 1)); }
[ "$(wc -l <<< "$placed")" -eq $peers ] || { echo "FAIL: not every peer had a snapshot"; failures=$((failures + 1)); }
# No two boxes (30 units wide, 56 high) overlap.
overlaps=$(awk '{ n[NR] = $1; x[NR] = $2; y[NR] = $3; z[NR] = $4 }
  function abs(v) { return v < 0 ? -v : v }
  END { for (i = 1; i <= NR; i++) for (j = i + 1; j <= NR; j++)
    if (abs(x[i] - x[j]) < 30 && abs(y[i] - y[j]) < 30 && abs(z[i] - z[j]) < 56) print n[i], "and", n[j] }' <<< "$placed")
[ -z "$overlaps" ] || { echo "FAIL: bodies overlap:"; echo "$overlaps"; failures=$((failures + 1)); }
# Six around each spot: none is left to crowd another's.
for spot in "128 128" "1400 150" "1280 960"; do
  near=$(awk -v sx="${spot% *}" -v sy="${spot#* }" 'function abs(v) { return v < 0 ? -v : v }
    abs($2 - sx) <= 68 && abs($3 - sy) <= 68' <<< "$placed" | wc -l)
  echo "around the spot at $spot: $near peers"
  [ "$near" -eq 6 ] || { echo "FAIL: $near peers around the spot at $spot"; failures=$((failures + 1)); }
done

stop_pid "$server_pid"
out=$(cat server.log)
expect_no_match "Couldn't find a spawn point|Server Shutdown.*error|AddressSanitizer|runtime error"
finish
