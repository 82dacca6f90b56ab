#!/usr/bin/env bash
# The multiplayer program joins a dedicated server whose map sits in a pak
# the client lacks. With cl_allowDownload 1 it fetches the pak over UDP on
# 127.0.0.1 into its home path, byte for byte, and the game loads; with 0 it
# names the missing pak and fetches nothing.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
enter_work_folder
start_xvfb "$work"

# The server's map comes from a pak, so the server references it; the
# client's installation has everything but that map.
cp -r base server_base
"$ZALN_BUILD/zaln_pk3" server_base/main/zdl_map.pk3 -0 maps/sample.bsp=base/main/maps/sample.bsp
rm server_base/main/maps/sample.bsp base/main/maps/sample.bsp

port=$("$ZALN_BUILD/zaln_query" --free-port)
start_server server.log timeout 400 "$ZALN_DED" +set fs_basepath "$work/server_base" +set fs_homepath "$work/server" \
  +set net_port "$port" +set sv_allowDownload 1 +set sv_fps 100 +set sv_dl_maxRate 90000 "+map sample"
port=$server_port

# run_client LOG ALLOW COMMAND: connects and runs COMMAND every 20 frames
# until it is stopped (a busy machine takes longer to get anywhere).
run_client() {
  local log=$1 allow=$2 client_port
  client_port=$("$ZALN_BUILD/zaln_query" --free-port)
  SDL_VIDEODRIVER=x11 timeout 200 "$ZALN_MP" +set net_port "$client_port" +set fs_basepath "$work/base" \
    +set fs_homepath "$work/client_$allow" +set com_maxfps 100 +set r_mode 3 +set r_fullscreen 0 \
    +set rate 90000 +set cl_allowDownload "$allow" "+connect 127.0.0.1:$port" "+set poll \"$3; wait 20; vstr poll\"" \
    "+vstr poll" > "$log" 2>&1 &
  client_pid=$!
  track_pid "$client_pid"
}

# With downloads on, the client shows its state until it is in the game.
run_client allowed.log 1 clientinfo
wait_for_text allowed.log "state: 8" 150
stop_pid "$client_pid"
out=$(cat allowed.log)
rc=0
expect_match '^Need paks: @main/zdl_map\.pk3@main/zdl_map\.pk3$'
expect_match '^cgame: init client [0-9]+ map sample with [0-9]+ configuration strings$'
expect_no_match 'AddressSanitizer|runtime error'
if cmp -s client_1/main/zdl_map.pk3 server_base/main/zdl_map.pk3; then
  echo "ok: the downloaded pak equals the server's"
else
  echo "FAIL: the pak in the home path differs from the server's"; failures=$((failures + 1))
fi
[ ! -e client_1/main/zdl_map.pk3.tmp ] || { echo "FAIL: the temporary file stayed"; failures=$((failures + 1)); }

# With downloads off, the client shows what it misses until it names the
# pak.
run_client refused.log 0 com_missingFiles
wait_for_match refused.log '^"com_missingFiles" is:"main/zdl_map\.pk3' 150
stop_pid "$client_pid"
out=$(cat refused.log)
expect_no_match '^Need paks: @'
[ ! -e client_0/main/zdl_map.pk3 ] || { echo "FAIL: a pak was fetched with downloads off"; failures=$((failures + 1)); }
stop_pid "$server_pid"
finish
