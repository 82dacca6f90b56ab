#!/usr/bin/env bash
# Three players start the multiplayer program the same way at the same
# moment on one machine (under an X server of the test's own), each joining
# a dedicated server on 127.0.0.1: each process picks a qport of its own, so
# the server tells them apart; all three enter the map and stay, none is
# confused with another. A qport given on the command line is kept.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
enter_work_folder
QUERY=$ZALN_BUILD/zaln_query
port=$("$QUERY" --free-port)
start_xvfb "$work"
start_server server.log timeout 400 "$ZALN_DED" +set fs_basepath "$work/base" +set fs_homepath "$work/server" \
  +set net_port "$port" +set rconPassword "qport test" "+map sample"
port=$server_port

# The two questions are seconds apart: the remote console takes one
# command from an address each half second.

pids=()
for n in 1 2 3; do
  SDL_VIDEODRIVER=x11 timeout 300 "$ZALN_MP" +set fs_basepath "$work/base" +set fs_homepath "$work/player$n" \
    +set r_mode 3 +set r_fullscreen 0 "+connect 127.0.0.1:$port" > "player$n.log" 2>&1 &
  pids+=($!)
  track_pid "${pids[-1]}"
done
for n in 1 2 3; do
  wait_for_match "player$n.log" '^cgame: init client [0-9]+ map sample with' 120
done

# All three are in the game, each with a qport of its own; five seconds of
# the server's time later the same three still are: each client game goes
# on reading new snapshots (those the server sent five seconds after the
# newest each had read before, however few of them a busy machine's client
# frames take in).
snapshot_time() { sed -n 's/^cgame: snapshot [0-9]* time \([0-9]*\) .*/\1/p' "player$1.log" | tail -n 1; }
read_on() { local now; now=$(snapshot_time "$1"); (( ${now:-0} >= $2 )); }
status_rows "qport test"
first=$rows
for n in 1 2 3; do since[$n]=$(snapshot_time "$n"); done
for n in 1 2 3; do
  poll_until 120 read_on "$n" $(( ${since[$n]:-0} + 5000 )) ||
    { echo "FAIL: player $n reads no more snapshots"; failures=$((failures + 1)); }
done
status_rows "qport test"
for table in "$first" "$rows"; do
  count=$(grep -cE '^ +[0-9]+ +-?[0-9]+ +[0-9]+ KestPlayer ' <<< "$table" || true)
  qports=$(awk '{ print $(NF - 1) }' <<< "$table" | sort -u | wc -l)
  if [ "$count" -ne 3 ] || [ "$qports" -ne 3 ]; then
    echo "FAIL: $count clients in the game with $qports qports:"; echo "$table"; failures=$((failures + 1))
  fi
done
[ "$(awk '{ print $(NF - 1) }' <<< "$first" | sort)" = "$(awk '{ print $(NF - 1) }' <<< "$rows" | sort)" ] ||
  { echo "FAIL: the clients changed"; failures=$((failures + 1)); }
for pid in "${pids[@]}"; do stop_pid "$pid"; done

for n in 1 2 3; do
  out=$(cat "player$n.log")
  expect_no_match 'Server disconnected|AddressSanitizer|runtime error'
done
stop_pid "$server_pid"
out=$(cat server.log)
expect_no_match 'fixing up a translated port|Lost reliable commands|timed out'

# A qport set on the command line is the one the program takes.
run_mp 30 +set dedicated 1 +set fs_basepath "$work/base" +set fs_homepath "$work/set" +set net_noudp 1 \
  +set net_qport 4242 +net_qport +quit
expect_rc 0
expect_match '^"net_qport" is:"4242\^7"'
finish
