#!/usr/bin/env bash
# A protocol peer lives through a map restart and a map change of the real
# dedicated server: each gives the level a new identity, and the peer's
# messages must carry it, or the server ignores them (its commands go
# unanswered, its ping stays 999 and its disconnect is never read, so the
# slot stays taken until the time-out). The peer goes from phase to phase
# when the console's "say" tells it to.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
enter_work_folder
QUERY=$ZALN_BUILD/zaln_query
PEER=$ZALN_BUILD/zaln_peer

port=$("$QUERY" --free-port)
: > peer.log
start_server server.log timeout 120 "$ZALN_DED" +set fs_basepath "$work/base" +set net_port "$port" \
  +set rconPassword "restart test" +set sv_timeout 200 "+map sample"
port=$server_port

rcon() {
  rcon_pause
  out=$("$QUERY" "127.0.0.1:$port" rcon "restart test" "$@" 2>&1 || true)
}

# status lists the peer in slot 0 with a measured ping: the server measures
# it from the moves it takes (999: it took none of late).
expect_measured_ping() {
  rcon status
  expect_match '^  0 +-?[0-9]+ +[0-9]+ peer +[0-9]+ 127\.0\.0\.1:[0-9]+ +[0-9]+ +[0-9]+$'
  if grep -qE '^  0 +-?[0-9]+ +999 peer ' <<< "$out"; then
    echo "FAIL: $1: the peer's ping is 999"; failures=$((failures + 1))
  fi
}

timeout 100 "$PEER" "127.0.0.1:$port" --name peer --forward 60 connect \
  until "console: phase one" 60000 cmd after_restart \
  until "console: phase two" 60000 cmd after_change \
  until "console: phase three" 60000 disconnect > peer.log 2>&1 &
peer_pid=$!
track_pid "$peer_pid"
wait_for_match peer.log '^gamestate clientNum 0 ' 30

# A map restart: the same map, a new identity in the system info.
rcon map_restart
wait_for_match peer.log '^serverCommand [0-9]+: map_restart\\n$' 30
rcon say phase one
wait_for_text peer.log 'print "unknown command after_restart\n"' 30
expect_measured_ping "after the restart"

# A map change, then another restart on the new map.
rcon map sample
wait_for_count peer.log '^gamestate clientNum 0 ' 2 30
[ "$(count_lines peer.log '^gamestate clientNum 0 ')" -eq 2 ] || { echo "FAIL: the map change brought more than one gamestate"; exit 1; }
# The "say" follows the restart's commands in the same reliable stream.
rcon map_restart
rcon say phase two
wait_for_text peer.log 'print "unknown command after_change\n"' 30
expect_measured_ping "after the change and a second restart"

# Its disconnect is read at once: the server lets it go, long before the
# time-out.
rcon say phase three
wait_for_text server.log 'broadcast: print "peer^7 disconnected\n"' 30
wait_pid "$peer_pid"
expect_rc 0
rcon status
expect_no_match ' peer +[0-9]+ 127\.0\.0\.1:'

# The peer followed both restarts' identities.
ids=$(grep -cE '^serverid [0-9]+$' peer.log || true)
[ "$ids" -eq 2 ] || { echo "FAIL: the peer followed $ids new identities, expected 2"; failures=$((failures + 1)); }

rcon quit
wait_for_exit "$server_pid" 20
out=$(cat server.log; cat peer.log)
expect_no_match 'AddressSanitizer|runtime error|bad message'
finish
