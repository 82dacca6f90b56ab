#!/usr/bin/env bash
# The sample menu's server list on the real programs: a player on the
# multiplayer client (under an X server of its own) chooses "SERVERS" with
# the arrow keys; the client asks a stand-in master on 127.0.0.1, which names
# the dedicated server, and scans the local network; the list shows the
# server with its host name and ping (also told on the console), and Enter
# on its row joins it. The list is kept in the server cache file from one
# opening to the next: the page loads it when it opens and saves it when it
# closes, a favourite server included.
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
port=$server_port
start_master "$master_port" master.log 80 "127.0.0.1:$port"

# open_server_list HOME LOG: the client with that home folder, its output
# in LOG, up to its menu, where the player chooses the third item; sets
# $client_pid.
open_server_list() {
  timeout 80 "$ZALN_MP" +set net_port "$client_port" +set fs_basepath "$work/base" +set fs_homepath "$1" \
    +set com_maxfps 100 +set r_mode 3 +set r_fullscreen 0 +set cl_master "127.0.0.1:$master_port" > "$2" 2>&1 &
  client_pid=$!
  track_pid "$client_pid"
  # The stand-in master answers this client, on the port it reports.
  client_port=$(opened_port "$2")
  master_hears "$client_port"
  wait_for_menu "$2"
  "$XDRIVE" key "$TITLE" Down
  "$XDRIVE" key "$TITLE" Down
  "$XDRIVE" key "$TITLE" Return
}

open_server_list "$work/client" client.log
wait_for_match client.log "^ui: server 127\.0\.0\.1:$port \"BrowseHost\" ping [0-9]+$" 30
grep -q '^getservers 60 full empty$' master.log || { echo "FAIL: the master heard no request"; failures=$((failures + 1)); }

# The page is on the screen with the server's row selected (the row's
# orange left of its text), once a frame has drawn it.
row_selected() {
  "$XDRIVE" shot "$TITLE" servers.png > /dev/null 2>&1 || return 1
  read -r r g b <<< "$("$XDRIVE" pngpixel servers.png 42 146)"
  (( (r - 216) * (r - 216) + (g - 140) * (g - 140) + (b - 25) * (b - 25) <= 300 ))
}
if ! poll_until 30 row_selected; then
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

# cache_int OFFSET and cache_bytes OFFSET COUNT: little-endian int32 and
# bytes of the cache file, as numbers.
cache=$work/client/servercache.dat
cache_int() { od -An -tu4 -j "$1" -N 4 "$cache" | xargs; }
cache_bytes() { od -An -tu1 -j "$1" -N "$2" "$cache" | xargs; }
# The record of the server (address type 4, 127.0.0.1, the port high byte
# first) at OFFSET.
expect_server_record() {
  local what=$2
  [ "$(cache_int "$1")" = 4 ] && [ "$(cache_bytes $(($1 + 4)) 4)" = "127 0 0 1" ] &&
    [ "$(cache_bytes $(($1 + 18)) 2)" = "$((port >> 8)) $((port & 255))" ] ||
    { echo "FAIL: no record of the server as $what"; failures=$((failures + 1)); }
}
# Three counts, the size check, 2048 + 128 + 128 records of 204 bytes.
favorites=$((16 + (2048 + 128) * 204))
if [ "$(stat -c %s "$cache" 2> /dev/null)" != 470032 ]; then
  echo "FAIL: no server cache of 470032 bytes"; failures=$((failures + 1))
else
  [ "$(cache_int 0) $(cache_int 12)" = "1 470016" ] ||
    { echo "FAIL: cache counts $(cache_int 0) $(cache_int 4) $(cache_int 8), check $(cache_int 12)"; failures=$((failures + 1)); }
  expect_server_record 16 "the first global server"

  # The player has made the server a favourite (the sample menu has no way
  # to, so its record is copied) and starts again with that cache in a home
  # folder of its own. No master answers this time: the page shows nothing
  # of its own, and what it saves on closing is what it loaded on opening,
  # the favourite.
  mkdir -p "$work/again"
  cp "$cache" "$work/again/servercache.dat"
  cache=$work/again/servercache.dat
  dd if="$cache" of="$cache" bs=1 skip=16 seek="$favorites" count=204 conv=notrunc status=none
  printf '\001\000\000\000' | dd of="$cache" bs=1 seek=8 conv=notrunc status=none
  stop_pid "$master_pid"
  open_server_list "$work/again" client2.log
  wait_for_text client2.log 'Scanning for servers on the local network...'
  # The program takes the key, then the close, in the order they come.
  "$XDRIVE" key "$TITLE" Escape
  "$XDRIVE" close "$TITLE"
  wait_pid "$client_pid"
  expect_rc 0
  [ "$(cache_int 0) $(cache_int 8) $(cache_int 12)" = "0 1 470016" ] ||
    { echo "FAIL: cache counts $(cache_int 0) $(cache_int 4) $(cache_int 8) after the second time"; failures=$((failures + 1)); }
  expect_server_record "$favorites" "the favourite"
fi
finish
