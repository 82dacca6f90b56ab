#!/usr/bin/env bash
# The sample menu's server list on the real programs: a player on the
# multiplayer client (under an X server of its own) chooses "SERVERS" with
# the arrow keys; the client asks a stand-in master on 127.0.0.1, which names
# the dedicated server, and scans the local network; the list shows the
# server with its host name and ping (also told on the console), and Enter
# on its row joins it.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
enter_work_folder
start_xvfb "$work"
XDRIVE=$ZALN_BUILD/zaln_xdrive
TITLE="Grallow (multi-player)"
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw"

port=$("$ZALN_BUILD/zaln_query" --free-port)
master_port=$("$ZALN_BUILD/zaln_query" --free-port)
client_port=$("$ZALN_BUILD/zaln_query" --free-port)
start_server server.log timeout 90 "$ZALN_DED" +set fs_basepath "$work/base" +set fs_homepath "$work/server" \
  +set net_port "$port" +set sv_hostname BrowseHost "+map sample"
"$ZALN_BUILD/zaln_query" --master "$master_port" 80 "127.0.0.1:$port" > master.log 2>&1 &
track_pid $!
wait_for_text master.log listening

timeout 80 "$ZALN_MP" +set net_port "$client_port" +set fs_basepath "$work/base" +set fs_homepath "$work/client" \
  +set com_maxfps 100 +set r_mode 3 +set r_fullscreen 0 +set cl_master "127.0.0.1:$master_port" > client.log 2>&1 &
client_pid=$!
track_pid "$client_pid"
wait_for_menu client.log

# The third item of the main menu.
"$XDRIVE" key "$TITLE" Down
"$XDRIVE" key "$TITLE" Down
"$XDRIVE" key "$TITLE" Return
wait_for_match client.log "^ui: server 127\.0\.0\.1:$port \"BrowseHost\" ping [0-9]+$" 30
grep -q '^getservers 60 full empty$' master.log || { echo "FAIL: the master heard no request"; failures=$((failures + 1)); }

# The page is on the screen with the server's row selected (the row's
# orange left of its text).
sleep 0.5
"$XDRIVE" shot "$TITLE" servers.png
read -r r g b <<< "$("$XDRIVE" pngpixel servers.png 42 146)"
if (( (r - 216) * (r - 216) + (g - 140) * (g - 140) + (b - 25) * (b - 25) > 300 )); then
  echo "FAIL: no selected server row on the page (pixel $r $g $b)"; failures=$((failures + 1))
  cp servers.png "$ZALN_BUILD/tests/artifacts/ui_servers.png" 2> /dev/null || true
fi

"$XDRIVE" key "$TITLE" Return
wait_for_match client.log "^cgame: init client 0 map sample with" 30
wait_for_match server.log "^Client 0 connecting with [0-9]+ challenge ping$" 10
"$XDRIVE" close "$TITLE"
wait_pid "$client_pid"
out=$(cat client.log)
expect_rc 0
expect_line 'Scanning for servers on the local network...'
expect_line '1 servers parsed (total 1)'
expect_no_match 'AddressSanitizer|runtime error'
finish
