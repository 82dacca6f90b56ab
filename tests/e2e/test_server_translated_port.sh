#!/usr/bin/env bash
# A client's channel belongs to its own port while that port is live. A
# program on the client's host (127.0.0.1 here) that sends packets with the
# client's qport from another port, as ramps of sequences that climb past
# the client's own (in steps of 256 or 200, whole and flagged as fragments)
# or as one packet far ahead, receives nothing of the client's, and the
# client goes on getting its snapshots at its rate. A client whose router
# really gives it a new port (a relay that moves to a new one) plays on
# within a few seconds.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
enter_work_folder
QUERY=$ZALN_BUILD/zaln_query
PEER=$ZALN_BUILD/zaln_peer
RELAY=$ZALN_BUILD/zaln_relay

# Every program here runs until the script stops it: the script waits for
# what it checks, each wait bounded, and a crowded machine takes several
# times as long over the cases as an idle one. A program whose own time ran
# out first would end the test under it (a server that quits tells the
# moved client to disconnect, a relay that ends leaves it no snapshots).
# Their time limit only ends what a script stopped from outside leaves
# behind: it is CTest's bound on the script.
limit=900
port=$("$QUERY" --free-port)
start_server server.log timeout "$limit" "$ZALN_DED" +set fs_basepath "$work/base" +set fs_homepath "$work/home" \
  +set net_port "$port" "+map sample"
port=$server_port

# now_ms: the wall clock in milliseconds.
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
# rate_since LOG COUNT_BEFORE MS_BEFORE: LOG's snapshots a second since then.
rate_since() {
  local count elapsed
  count=$(count_lines "$1" '^snapshot ')
  elapsed=$(( $(now_ms) - $3 ))
  echo $(( (count - $2) * 1000 / (elapsed > 0 ? elapsed : 1) ))
}

# spoof WHAT SECONDS SEQUENCE [STEP]: a victim of its own (its own qport)
# enters the game and gets 60 snapshots; then a spoofer on its host
# sends packets with its qport from another port, one every 50 ms for
# SECONDS (one packet for 0), the sequences starting at SEQUENCE and
# climbing by STEP: a ramp of 8 s is 160 packets. The spoofer must receive
# nothing, and the victim keep at least half its rate (a spoofer that took
# its channel leaves it none).
printf '%-28s %-6s %-20s %s\n' "spoofer's packets" sent "spoofer's datagrams" "victim's snapshots a second (before)"
case_number=0
spoof() {
  local what=$1 seconds=$2 sequence=$3 step=${4:-} out sent received count started rate baseline pid log
  case_number=$((case_number + 1))
  log=victim$case_number.log
  timeout "$limit" "$PEER" "127.0.0.1:$port" --name "victim$case_number" --qport $((700 + case_number)) \
    connect move $((limit * 1000)) > "$log" 2>&1 &
  pid=$!
  track_pid "$pid"
  wait_for_text "$log" "victim$case_number entered the game" 60
  # Its rate before: over its next 60 snapshots (3 s at the server's 20).
  count=$(count_lines "$log" '^snapshot ')
  started=$(now_ms)
  wait_for_count "$log" '^snapshot ' $((count + 60)) 60
  baseline=$(rate_since "$log" "$count" "$started")
  count=$(count_lines "$log" '^snapshot ')
  started=$(now_ms)
  out=$("$QUERY" --spoof "127.0.0.1:$port" $((700 + case_number)) "$seconds" "$sequence" $step)
  # A single packet is over at once: the victim's rate over its next 20
  # snapshots (a second) after it. One whose channel was taken gets none.
  (( seconds > 0 )) || wait_for_count "$log" '^snapshot ' $((count + 20)) 60
  rate=$(rate_since "$log" "$count" "$started")
  sent=$(sed -n 's/^\([0-9]*\) sent, [0-9]* datagrams received$/\1/p' <<< "$out")
  received=$(sed -n 's/^[0-9]* sent, \([0-9]*\) datagrams received$/\1/p' <<< "$out")
  printf '%-28s %-6s %-20s %s\n' "$what" "${sent:-?}" "${received:-?}" "$rate ($baseline)"
  [ "$received" = 0 ] || fail_in server.log "the spoofer ($what) received ${received:-no count of} datagrams"
  if (( baseline == 0 || rate * 2 < baseline )); then
    fail_in "$log" "the victim's snapshots fell to $rate a second ($baseline before) under $what"
  fi
  stop_pid "$pid"
  out=$(cat "$log")
  expect_no_match 'disconnect|bad message'
}
spoof "ramp of 256, whole packets" 8 1 256
spoof "ramp of 256, fragments" 8 0x80000001 256
spoof "ramp of 200, whole packets" 8 1 200
spoof "ramp of 200, fragments" 8 0x80000001 200
spoof "one packet at 30000" 0 30000
out=$(cat server.log)
expect_no_match 'fixing up a translated port'

# A second client behind a relay that moves it to a new port, as a router
# whose mapping ran out does: its packets come from the new port and its
# old one says nothing more. It plays on once the old port has been quiet
# for the channel's few seconds.
"$RELAY" 0 "127.0.0.1:$port" "$limit" > relay.log 2>&1 &
relay_pid=$!
track_pid "$relay_pid"
relay_port=$(listening_port relay.log)
timeout "$limit" "$PEER" "127.0.0.1:$relay_port" --name mover connect move $((limit * 1000)) > mover.log 2>&1 &
mover_pid=$!
track_pid "$mover_pid"
wait_for_text mover.log 'mover entered the game' 60
wait_for_count mover.log '^snapshot ' 20 60
count=$(count_lines mover.log '^snapshot ')
kill -USR1 "$relay_pid"
# The relay takes in whoever sends to its port, and it moves them all: on a
# machine shared with another run of the suite a program still sending to a
# port that has changed hands may be one more of its clients.
wait_for_match relay.log '^moved [1-9][0-9]* clients to new ports$'
moved=$(now_ms)
wait_for_text server.log 'SV_PacketEvent: fixing up a translated port' 60
followed=$(( $(now_ms) - moved ))
poll_until 60 lines_reach mover.log '^snapshot ' $((count + 20)) || true
resumed=$(( $(now_ms) - moved ))
echo "the moved client: followed after $followed ms, 20 more snapshots after $resumed ms"
if ! lines_reach mover.log '^snapshot ' $((count + 20)); then
  fail_in mover.log "the moved client had no snapshots after the move"
elif (( resumed > 15000 )); then
  fail_in mover.log "the moved client played on only $resumed ms after the move"
fi
out=$(cat mover.log)
expect_no_match 'disconnect|bad message'
stop_pid "$mover_pid"
stop_pid "$relay_pid"

end_server server.log
finish
