#!/usr/bin/env bash
# A running dedicated server answers the questions of server browsers and
# the remote console over UDP on 127.0.0.1, tells a master server (a
# listener of the query tool) that it is there and that it stops, and a
# flood of random and cut-short datagrams leaves it running and answering.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
enter_work_folder
QUERY=$ZALN_BUILD/zaln_query

# start_host LOG ARGS...: the server in the background, until its map runs.
start_host() {
  local log=$1; shift
  start_server "$log" timeout 60 "$ZALN_MP" +set dedicated 2 +set fs_basepath "$work/base" "$@" "+map sample"
}

# query ARGS...: the tool's replies in $out.
query() {
  set +e
  out=$("$QUERY" "$@" 2>&1)
  rc=$?
  set -e
}

port=$("$QUERY" --free-port)
master=$("$QUERY" --free-port)
start_master "$master" master.log
master=$master_port
start_host server.log +set net_port "$port" +set rconPassword "open sesame" +set sv_master1 "127.0.0.1:$master" \
  +set sv_hostname "E2E host"
port=$server_port

query "127.0.0.1:$port" getinfo xyzzy
expect_rc 0
expect_line "infoResponse"
expect_line '\challenge\xyzzy\protocol\60\hostname\E2E host\mapname\sample\clients\0\sv_maxclients\20\gametype\5\pure\1\gameskill\3\friendlyFire\1\maxlives\0\tourney\0\gamename\rirudi\g_antilag\0'

query "127.0.0.1:$port" getstatus 42
expect_rc 0
expect_line "statusResponse"
expect_match '\\sv_hostname\\E2E host\\'
expect_match '\\mapname\\sample\\'
expect_match '\\challenge\\42$'

query "127.0.0.1:$port" getchallenge
expect_match '^challengeResponse -?[0-9]+$'

# The right password: the command's output comes back in "print" packets of
# at most 240 characters, nothing cut. The password has a blank inside its
# quotes and leaves nothing of itself in the command.
query "127.0.0.1:$port" rcon "open sesame" "echo $(printf 'x%.0s' $(seq 1 500))"
expect_rc 0
xs=$(grep -o 'x' <<< "$out" | wc -l)
prints=$(grep -c '^print$' <<< "$out" || true)
if [ "$xs" -ne 500 ] || [ "$prints" -ne 3 ]; then
  echo "FAIL: rcon output: $xs characters in $prints packets (expected 500 in 3)"; failures=$((failures + 1))
fi
rcon_pause
query "127.0.0.1:$port" rcon "open sesame" status
expect_line "map: sample"
rcon_pause
query "127.0.0.1:$port" rcon "wrong" status
expect_line "Bad rconpassword."
expect_no_match "^map: sample"

# A bounded flood of random datagrams while a client (the protocol peer) is
# connected; the server keeps answering and keeps the client.
# (The datagrams still queued when the flood ends are read first, so the
# question is asked again until the answer comes, a few times at most.)
timeout 60 "$ZALN_BUILD/zaln_peer" "127.0.0.1:$port" --name stayer connect move 40000 > stayer.log 2>&1 &
peer_pid=$!
track_pid "$peer_pid"
wait_for_text stayer.log 'stayer entered the game'
"$QUERY" --flood "127.0.0.1:$port" 100000 7 > /dev/null
for try in 1 2 3 4 5; do
  query "127.0.0.1:$port" getinfo after
  [ "$rc" -eq 0 ] && break
done
expect_rc 0
expect_match '\\challenge\\after\\'
rcon_pause
query "127.0.0.1:$port" rcon "open sesame" status
expect_match '^  0     0 +[0-9]+ stayer +[0-9]+ 127\.0\.0\.1:[0-9]+ '
stop_pid "$peer_pid"
out=$(cat stayer.log)
expect_line "connectResponse"
expect_no_match 'disconnect|bad message'

# Quit through the remote console: its shutdown lines come back to the
# asker, and the master hears the server stop.
rcon_pause
query "127.0.0.1:$port" rcon "open sesame" quit
expect_line "----- Server Shutdown -----"
wait_for_exit "$server_pid" 20
out=$(cat server.log)
expect_match '^Rcon from 127\.0\.0\.1:[0-9]+:$'
expect_match '^Bad rcon from 127\.0\.0\.1:[0-9]+:$'
expect_no_match 'sesame'
expect_no_match 'AddressSanitizer|runtime error'
expect_line "Sending heartbeat to 127.0.0.1:$master"

wait_for_text master.log "heartbeat KestFlatline-1" 20
stop_pid "$master_pid"
out=$(cat master.log)
expect_line "heartbeat Morvane-1"
expect_line "heartbeat KestFlatline-1"

# A server without a remote-console password says so.
start_host server2.log +set net_port "$port"
port=$server_port
query "127.0.0.1:$port" rcon "anything" status
expect_line "No rconpassword set on the server."
stop_pid "$server_pid"

finish
