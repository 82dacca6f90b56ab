#!/usr/bin/env bash
# Another run of the suite on the same machine: its server already holds the
# port this test asks for, heartbeats to the port this test's stand-in
# master holds, and one of its programs sends stray datagrams (13 bytes
# starting 0xAA, and a heartbeat of its own) there. The test still talks to
# its own server only: the one on the port the server reports, and the
# master hears only that server.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
enter_work_folder
QUERY=$ZALN_BUILD/zaln_query
PEER=$ZALN_BUILD/zaln_peer

start_master 0 master.log
# The other run's server, on the port this test is about to ask for, and
# speaking to this test's master (a port that was its own master's).
other=$("$QUERY" --free-port)
timeout 120 "$ZALN_DED" +set fs_basepath "$work/base" +set fs_homepath "$work/other" +set net_port "$other" \
  +set sv_hostname OtherRun +set sv_master1 "127.0.0.1:$master_port" "+map sample" > other.log 2>&1 &
track_pid $!
wait_for_match other.log '^-{35}$' 60
other=$(opened_port other.log)
wait_for_text other.log "Sending heartbeat to 127.0.0.1:$master_port" 30

start_server server.log timeout 120 "$ZALN_DED" +set fs_basepath "$work/base" +set fs_homepath "$work/server" \
  +set net_port "$other" +set sv_hostname ThisRun +set sv_master1 "127.0.0.1:$master_port" "+map sample"
port=$server_port
[ "$port" != "$other" ] || { echo "FAIL: the server opened a port another server holds"; exit 1; }
# The port asked for is the other run's: a test that talked to it would
# hear the other server.
out=$("$QUERY" "127.0.0.1:$other" getinfo 2>&1 || true)
expect_match '\\hostname\\OtherRun\\'
out=$("$QUERY" "127.0.0.1:$port" getinfo 2>&1 || true)
expect_match '\\hostname\\ThisRun\\'

# Strays at the master and at the server.
for i in $(seq 1 20); do
  printf '\xaa\x00\x00\x00\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa' > "/dev/udp/127.0.0.1/$master_port"
  printf '\xaa\x00\x00\x00\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa' > "/dev/udp/127.0.0.1/$port"
done
printf '\xff\xff\xff\xffheartbeat Morvane-1\n' > "/dev/udp/127.0.0.1/$master_port"
run_for 60 "$PEER" "127.0.0.1:$port" --name here connect
expect_match '^gamestate clientNum 0 '
wait_for_text server.log "Sending heartbeat to 127.0.0.1:$master_port" 30
# The server may send another heartbeat while the master is asked whether
# it heard all: what it sent before the question is heard, what it sent
# after may be.
heartbeats_sent() { grep -c "^Sending heartbeat to 127.0.0.1:$master_port\$" server.log || true; }
sent_before=$(heartbeats_sent)
master_heard_all "$master_port" master.log
stop_pid "$master_pid"
sent_after=$(heartbeats_sent)
out=$(cat master.log)
# This server's heartbeats, each once; none of the other server's or the
# stray's.
heard=$(grep -c '^heartbeat Morvane-1$' <<< "$out" || true)
[ "$sent_before" -ge 1 ] && [ "$heard" -ge "$sent_before" ] && [ "$heard" -le "$sent_after" ] ||
  { echo "FAIL: the server sent $sent_before to $sent_after heartbeats, the master heard $heard"; failures=$((failures + 1)); }
expect_no_match $'\xaa'

# A server on a port the system picks (net_port 0) reports that port, and
# the test talks to it there.
start_server picked.log timeout 120 "$ZALN_DED" +set fs_basepath "$work/base" +set fs_homepath "$work/picked" \
  +set net_port 0 +set sv_hostname PickedRun "+map sample"
[ -n "$server_port" ] && [ "$server_port" != 0 ] ||
  { echo "FAIL: the server on net_port 0 reports the port '$server_port'"; tail -n 20 picked.log; exit 1; }
out=$("$QUERY" "127.0.0.1:$server_port" getinfo 2>&1 || true)
expect_match '\\hostname\\PickedRun\\'
finish
