#!/usr/bin/env bash
# A dedicated server among hostile senders over UDP on loopback addresses
# (every 127.x.y.z address is this machine's own, so 127.0.0.2 is another
# sender): a program on a client's host that sends stale or far-ahead
# packets with the client's qport from another port receives nothing of the
# client's; a remote-console guesser on another address does not lock the
# operator out; a flood of queries from one address gets a bounded number of replies
# while another address is still answered. Last, the map is shut down under
# two protocol peers: the one that had snapshots ends well, the one that had
# none yet reports a failure.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
enter_work_folder
QUERY=$ZALN_BUILD/zaln_query
PEER=$ZALN_BUILD/zaln_peer

# No LAN rate, so a client that has not entered the world hears from the
# server once a second only, as a remote one does.
server_args=(+set fs_basepath "$work/base" +set fs_homepath "$work/home" +set rconPassword "hostile test"
  +set sv_lanForceRate 0 "+map sample")
port=$("$QUERY" --free-port)
start_server server.log timeout 100 "$ZALN_DED" +set net_port "$port" "${server_args[@]}"
port=$server_port

# A spoofer sends packets with the connected client's qport from another
# port of the client's address, for 2 s each time, with these sequences:
# the first (stale); one ahead of the client's by less than the 32768 a
# peer could once be ahead but more than it can have sent since its last
# packet, whole and flagged as a fragment; and one far ahead of any. It
# receives nothing of the client's, and the client goes on receiving its
# snapshots: the table below says so for each.
timeout 60 "$PEER" "127.0.0.1:$port" --name victim --qport 777 connect move 50000 > victim.log 2>&1 &
victim_pid=$!
track_pid "$victim_pid"
wait_for_text victim.log 'victim entered the game'
printf '%-12s %-20s %s\n' sequence "spoofer's datagrams" "client's snapshots after"
for sequence in 1 30000 0x80007530 0x10000000; do
  out=$("$QUERY" --spoof "127.0.0.1:$port" 777 2 "$sequence")
  received=$(sed -n 's/^[0-9]* sent, \([0-9]*\) datagrams received$/\1/p' <<< "$out")
  before=$(count_lines victim.log '^snapshot ')
  poll_until 30 lines_reach victim.log '^snapshot ' $((before + 6)) || true
  after=$(count_lines victim.log '^snapshot ')
  printf '%-12s %-20s %s\n' "$sequence" "${received:-?}" "$((after - before))"
  [ "$received" = 0 ] || { echo "FAIL: the spoofer with $sequence received ${received:-no count of} datagrams"; failures=$((failures + 1)); }
  if [ "$after" -le $((before + 5)) ]; then
    echo "FAIL: the client had no snapshots after the spoofing with $sequence ($before, then $after)"
    failures=$((failures + 1))
  fi
done

# seconds_since NANOSECONDS: whole seconds since then, rounded up.
seconds_since() { echo $(( ($(date +%s%N) - $1) / 1000000000 + 1 )); }

# A guesser tries 40 passwords a second from 127.0.0.2 while the operator on
# 127.0.0.1 sends ten commands, and each is answered. The guesser asks until
# the operator is done; the server's log tells how often it got through:
# twice a second at most.
# The operator's pace is what is tested: the next question 0.6 s after
# each answer (rcon_pause), which the server's limit of one command from
# an address each half second of its frames' time lets through however
# late its frames come (0.6 s from the question before would not: a busy
# machine's server may read two questions in frames closer than that).
started=$(date +%s%N)
"$QUERY" --from 127.0.0.2 --repeat 100000 25 "127.0.0.1:$port" rcon guess status > guesser.log 2>&1 &
guesser_pid=$!
track_pid "$guesser_pid"
wait_for_match server.log '^Bad rcon from 127\.0\.0\.2:[0-9]+:$' 60
answered=0
for i in $(seq 1 10); do
  set +e
  out=$("$QUERY" "127.0.0.1:$port" rcon "hostile test" echo operator 2>&1)
  set -e
  if grep -qE '^operator ?$' <<< "$out"; then answered=$((answered + 1)); fi
  rcon_pause
done
[ "$answered" -eq 10 ] || { echo "FAIL: the operator was answered $answered times in 10"; failures=$((failures + 1)); }
kill -0 "$guesser_pid" 2> /dev/null || { echo "FAIL: the guesser stopped before the operator was done"; failures=$((failures + 1)); }
stop_pid "$guesser_pid"
# What the guesser sent before it was stopped has been read once the
# server's answer to a later question is out.
out=$("$QUERY" "127.0.0.1:$port" getinfo after-the-guesser 2>&1)
seconds=$(seconds_since "$started")
guesses=$(grep -c '^Bad rcon from 127\.0\.0\.2:[0-9]*:$' server.log || true)
if [ "$guesses" -lt 1 ] || [ "$guesses" -gt $((2 * seconds + 1)) ]; then
  echo "FAIL: the guesser was answered $guesses times in $seconds s"; failures=$((failures + 1))
fi

# 1000 status questions from 127.0.0.2, one every 3 ms: a burst of 10, then
# 2 a second. A question from 127.0.0.1 meanwhile is answered.
started=$(date +%s%N)
"$QUERY" --from 127.0.0.2 --repeat 1000 3 "127.0.0.1:$port" getstatus > flood.log 2>&1 &
flood_pid=$!
track_pid "$flood_pid"
# Once the burst is answered, the flood is limited: the question now.
wait_for_count flood.log '^statusResponse' 10 60
set +e
out=$("$QUERY" "127.0.0.1:$port" getinfo during 2>&1)
rc=$?
set -e
expect_rc 0
expect_match '\\challenge\\during\\'
wait_pid "$flood_pid"
seconds=$(seconds_since "$started")
replies=$(sed -n 's/^\([0-9]*\) replies$/\1/p' flood.log)
bound=$((10 + 2 * seconds + 1))
if [ -z "$replies" ] || [ "$replies" -lt 10 ] || [ "$replies" -gt "$bound" ]; then
  echo "FAIL: the flood got ${replies:-no} replies in $seconds s (10 to $bound expected)"; failures=$((failures + 1))
fi
stop_pid "$victim_pid"
out=$(cat victim.log)
expect_no_match 'disconnect|bad message'

# The map shuts down under a peer that has moved in it and one that has
# only its gamestate: the second one sends the remote command itself as
# soon as its gamestate is read. The server's next message to it comes a
# second of the server's time later at the least, so that server's clocks
# run 20 times slower (zaln_slowclock.so): the peer has 20 s to be heard
# first, however crowded the machine.
stop_pid "$server_pid"
out=$(cat server.log)
expect_no_match 'fixing up a translated port'
expect_match '^Bad rcon from 127\.0\.0\.2:[0-9]+:$'
expect_no_match 'AddressSanitizer|runtime error'
port=$("$QUERY" --free-port)
start_server shutdown.log timeout 200 env LD_PRELOAD="$ZALN_BUILD/zaln_slowclock.so" ZALN_CLOCK_SLOWDOWN=20 "$ZALN_DED" \
  +set net_port "$port" "${server_args[@]}"
port=$server_port
timeout 150 "$PEER" "127.0.0.1:$port" --name early connect move 1000 quiet 120000 > early.log 2>&1 &
early_pid=$!
track_pid "$early_pid"
wait_for_text early.log 'early entered the game' 60
timeout 150 "$PEER" "127.0.0.1:$port" --name late --userinfo '\rate\1000' connect rcon "hostile test" killserver \
  quiet 120000 > late.log 2>&1 &
late_pid=$!
track_pid "$late_pid"
wait_pid "$late_pid"
out=$(cat late.log)
expect_rc 1
expect_match '^serverCommand [0-9]+: disconnect$'
expect_line 'disconnected before any snapshot'
wait_pid "$early_pid"
out=$(cat early.log)
expect_rc 0
expect_match '^snapshot '
expect_match '^serverCommand [0-9]+: disconnect$'
expect_no_match 'disconnected before any snapshot'

stop_pid "$server_pid"
out=$(cat shutdown.log)
expect_no_match 'AddressSanitizer|runtime error'
finish
