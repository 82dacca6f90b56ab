#!/usr/bin/env bash
# The multiplayer program's queries over UDP on 127.0.0.1 against the
# dedicated server: "rcon status" with the password, "serverstatus" printing
# the server's settings and players, "ping" timing its reply, "localservers"
# scanning the network, and "globalservers" filling the list from a stand-in
# master that names the server.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
enter_work_folder
start_xvfb "$work"

port=$("$ZALN_BUILD/zaln_query" --free-port)
master_port=$("$ZALN_BUILD/zaln_query" --free-port)
client_port=$("$ZALN_BUILD/zaln_query" --free-port)
start_server server.log timeout 300 "$ZALN_DED" +set fs_basepath "$work/base" +set fs_homepath "$work/server" \
  +set net_port "$port" +set rconPassword secret +set sv_hostname QueryHost "+map sample"
port=$server_port
start_master "$master_port" master.log 250 "127.0.0.1:$port"
master_port=$master_port

# The client in the background, so that the master hears it (its port, as
# it reports it) before it asks.
SDL_VIDEODRIVER=x11 timeout 240 "$ZALN_MP" +set net_port "$client_port" +set fs_basepath "$work/base" \
  +set fs_homepath "$work/client" +set r_mode 3 +set r_fullscreen 0 +set com_maxfps 100 +set developer 1 \
  +set cl_master "127.0.0.1:$master_port" +set rconPassword secret +set rconAddress "127.0.0.1:$port" "+rcon status" \
  "+wait 100" "+serverstatus 127.0.0.1:$port" "+wait 100" "+ping 127.0.0.1:$port" "+wait 100" +localservers "+wait 50" \
  "+globalservers 0 60 full empty" "+wait 100" +rcon "+wait 20" +quit > client.log 2>&1 &
client_pid=$!
track_pid "$client_pid"
client_port=$(opened_port client.log)
master_hears "$client_port"
wait_pid "$client_pid"
out=$(cat client.log)
expect_rc 0
# The server's status through the remote console.
expect_match '^map: sample$'
expect_match '^usage: rcon <command>$'
expect_match '^Server settings:$'
expect_match '^sv_hostname +QueryHost$'
expect_match '^Players:$'
expect_match "^ping time [0-9]+ms from 127\.0\.0\.1:$port\$"
expect_line 'Scanning for servers on the local network...'
expect_line 'CL_ServersResponsePacket'
expect_line "server: 0 ip: 127.0.0.1:$port"
expect_line '1 servers parsed (total 1)'
expect_no_match 'AddressSanitizer|runtime error'
grep -q '^getservers 60 full empty$' master.log || { echo "FAIL: the master heard no request"; cat master.log; failures=$((failures + 1)); }
stop_pid "$server_pid"
finish
