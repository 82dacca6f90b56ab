#!/usr/bin/env bash
# Clients of a running server over UDP on 127.0.0.1, played by the protocol
# peer: one connects, reads the gamestate, moves and enters the world, is
# listed by "status" with its ping, talks to the game and is kicked; one
# that goes silent times out; one of another protocol is refused.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
enter_work_folder
QUERY=$ZALN_BUILD/zaln_query
PEER=$ZALN_BUILD/zaln_peer

port=$("$QUERY" --free-port)
: > alpha.log
start_server server.log timeout 90 "$ZALN_MP" +set dedicated 1 +set fs_basepath "$work/base" +set net_port "$port" \
  +set rconPassword "peer test" +set sv_timeout 2 "+map sample"
port=$server_port

rcon() {
  rcon_pause
  out=$("$QUERY" "127.0.0.1:$port" rcon "peer test" "$@" 2>&1 || true)
}

# The first peer stays connected, moving, until it is kicked.
timeout 60 "$PEER" "127.0.0.1:$port" --name alpha connect move 2000 cmd "hello game" move 30000 > alpha.log 2>&1 &
peer_pid=$!
track_pid "$peer_pid"
wait_for_text alpha.log "unknown command hello"
rcon status
expect_match '^  0     0 +[0-9]+ alpha +[0-9]+ 127\.0\.0\.1:[0-9]+ +[0-9]+ +[0-9]+$'
rcon kick alpha
wait_for_text alpha.log 'disconnect "player kicked"'
stop_pid "$peer_pid"
out=$(cat alpha.log)
expect_match '^challengeResponse -?[0-9]+$'
expect_line "connectResponse"
expect_match '^gamestate clientNum 0 feed -?[0-9]+ serverid [0-9]+ configstrings [0-9]+ baselines [0-9]+$'
expect_line 'serverCommand 1: print "alpha entered the game\n"'
expect_match '^serverCommand [0-9]+: print "unknown command hello\\n"$'

# The second one stops sending and is dropped after sv_timeout seconds.
run_for 30 "$PEER" "127.0.0.1:$port" --name beta connect move 500 quiet 1000
expect_rc 0
wait_for_text server.log 'broadcast: print "beta^7 timed out\n"'

# Another protocol is refused with the server's text, and gets no slot.
run_for 30 "$PEER" "127.0.0.1:$port" --protocol 59 connect
expect_rc 1
expect_line 'connectionless: print\nERROR: Protocol Mismatch Between Client and Server.The server you are attempting to join is running an incompatible version of the game.'

rcon quit
wait_for_exit "$server_pid" 20
out=$(cat server.log)
expect_no_match 'AddressSanitizer|runtime error'
finish
