#!/usr/bin/env bash
# A dedicated server under a flood of challenge requests over UDP on
# loopback addresses (every 127.x.y.z address is this machine's own): 300
# senders in 127.3.x.y, each within its own allowance (30 a second) but from
# a new port every time, ask about 9000 times a second in all. A protocol
# peer 100 ms away each way (behind a relay that holds every datagram back)
# joins meanwhile, three times in a row: no flood can take its challenge
# away before it connects. Then the same senders ask for the status as fast:
# all of them together get no more than the all-senders burst and rate.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
enter_work_folder
QUERY=$ZALN_BUILD/zaln_query
PEER=$ZALN_BUILD/zaln_peer
RELAY=$ZALN_BUILD/zaln_relay
SENDERS=300
PER_SECOND=9000
# The server's defaults for status questions from all senders together.
TOTAL_BURST=40
TOTAL_RATE=20

port=$("$QUERY" --free-port)
relay_port=$("$QUERY" --free-port)
start_server server.log timeout 300 "$ZALN_DED" +set fs_basepath "$work/base" +set fs_homepath "$work/home" \
  +set net_port "$port" "+map sample"
port=$server_port
timeout 200 "$RELAY" "$relay_port" "127.0.0.1:$port" 190 --delay 100 > relay.log 2>&1 &
track_pid $!
relay_port=$(listening_port relay.log)

# The flood runs until the joins are done (three minutes at the most).
timeout 200 "$QUERY" --swarm "$SENDERS" "$PER_SECOND" 180 "127.0.0.1:$port" getchallenge --new-ports > flood.log 2>&1 &
flood_pid=$!
track_pid "$flood_pid"
# Every sender has asked once: the flood runs at its full rate, and turns a
# table of a thousand challenges over several times in each join.
wait_for_match flood.log '^swarming$' 30

for n in 1 2 3; do
  run_for 60 "$PEER" "127.0.0.1:$relay_port" --name "far$n" connect move 500 disconnect
  expect_rc 0
  expect_match "far$n.* entered the game"
  expect_no_match 'No or bad challenge|connect failed'
  if [ "$rc" -ne 0 ]; then echo "FAIL: join $n of 3 during the flood:"; echo "$out"; break; fi
done
kill -0 "$flood_pid" 2> /dev/null || { echo "FAIL: the flood ended before the joins did"; failures=$((failures + 1)); }
stop_pid "$flood_pid"
out=$(cat flood.log)
echo "challenge flood: $(tail -n 1 flood.log)"

# The status flood: one port per sender, so every reply is counted.
out=$("$QUERY" --swarm "$SENDERS" "$PER_SECOND" 3 "127.0.0.1:$port" getstatus 2>&1)
expect_match '^swarming$'
read -r sent replies seconds <<< "$(sed -n 's/^\([0-9]*\) sent, \([0-9]*\) replies in \([0-9.]*\) s$/\1 \2 \3/p' <<< "$out")"
# Whole seconds, rounded up, for the rate.
whole=$(( ${seconds%.*} + 1 ))
bound=$((TOTAL_BURST + TOTAL_RATE * whole))
echo "status flood: $sent questions, $replies replies in $seconds s (at most $bound)"
if [ -z "$replies" ] || [ "$replies" -lt "$TOTAL_BURST" ] || [ "$replies" -gt "$bound" ]; then
  echo "FAIL: the status flood got ${replies:-no} replies in ${seconds:-?} s ($TOTAL_BURST to $bound expected)"
  failures=$((failures + 1))
fi

stop_pid "$server_pid"
out=$(cat server.log)
expect_match '^Client [0-9]+ connecting with [0-9]+ challenge ping$'
expect_no_match 'AddressSanitizer|runtime error'
finish
