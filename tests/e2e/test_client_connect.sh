#!/usr/bin/env bash
# The multiplayer program joins a dedicated server over UDP on 127.0.0.1:
# "+connect" goes through the challenge and connect exchange, the gamestate
# and the client game's start to the active state, which "clientinfo" shows;
# the server hears the client connect and the sample client game prints the
# snapshots it reads. Then the server is stopped: it tells the client, which
# drops the connection with the server's word and keeps running until it is
# told to quit.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
enter_work_folder
QUERY=$ZALN_BUILD/zaln_query
# The client opens its window and menu on an X server of its own.
start_xvfb "$work"

port=$("$QUERY" --free-port)
client_port=$("$QUERY" --free-port)
start_server server.log timeout 400 "$ZALN_DED" +set net_port "$port" +set fs_basepath "$work/base" \
  +set fs_homepath "$work/server" "+map sample"
port=$server_port

# Frames are counted by the waits; the time-out is short only once the
# server is gone (a "+set" piece of the command line would apply at
# start-up, before the connection, so the variable is set by its name).
# The thousand frames take ten seconds at the least, and as long again for
# every 10 ms a busy machine adds to a frame: the program's own limit
# leaves room for that.
SDL_VIDEODRIVER=x11 timeout 400 "$ZALN_MP" +set net_port "$client_port" +set fs_basepath "$work/base" +set fs_homepath "$work/client" \
  +set com_maxfps 100 +set r_mode 3 +set r_fullscreen 0 "+connect 127.0.0.1:$port" "+wait 600" +clientinfo "+wait 100" "+cl_timeout 0.5" \
  "+wait 300" +com_errorMessage +clientinfo "+echo still running" +quit > client.log 2>&1 &
client_pid=$!
track_pid "$client_pid"
wait_for client.log "state: 8"
stop_pid "$server_pid"
wait_pid "$client_pid"

out=$(cat client.log)
expect_rc 0
expect_line "127.0.0.1:$port resolved to 127.0.0.1:$port"
expect_line "Server: 127.0.0.1:$port"
expect_line "name                KestPlayer"
expect_line '"com_errorMessage" is:"Server disconnected'
# Its number is not fixed: a client that connects in the frame the map
# starts also hears the system info published again once "map" has set
# sv_cheats.
expect_match '^cgame: server command [0-9]+: print Server quit$'
expect_match '^state: 1$'
expect_match '^still running ?$'
expect_no_match 'AddressSanitizer|runtime error'
[ "$(grep -c '^state: 8$' <<< "$out")" -eq 1 ] || { echo "FAIL: active state not shown once"; failures=$((failures + 1)); }
expect_match '^cgame: init client 0 map sample with [0-9]+ configuration strings$'
expect_match '^cgame: snapshot [0-9]+ time [0-9]+ player 0 at '
server_out=$(cat server.log)
grep -qE '^Client 0 connecting with [0-9]+ challenge ping$' <<< "$server_out" ||
  { echo "FAIL: the server did not see the client connect"; echo "$server_out"; failures=$((failures + 1)); }
finish
