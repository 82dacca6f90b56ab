#!/usr/bin/env bash
# zaln_peer downloads a pak from the dedicated server over UDP on 127.0.0.1
# and gets the file the server holds, byte for byte; a stock pak is refused
# with its reason.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
enter_work_folder
head -c 600000 /dev/urandom > noise.bin
"$ZALN_BUILD/zaln_pk3" base/main/zdl_extra.pk3 -0 noise.bin=noise.bin
"$ZALN_BUILD/zaln_pk3" base/main/pak0.pk3 readme.txt=noise.bin

port=$("$ZALN_BUILD/zaln_query" --free-port)
start_server server.log timeout 60 "$ZALN_DED" +set dedicated 1 +set fs_basepath "$work/base" \
  +set fs_homepath "$work/home" +set net_port "$port" +set sv_pure 0 +set sv_fps 100 +set sv_dl_maxRate 90000 \
  "+map sample"
port=$server_port

run_for 50 "$ZALN_BUILD/zaln_peer" "127.0.0.1:$port" --userinfo '\rate\90000\snaps\40' connect \
  download main/zdl_extra.pk3 got.pk3 disconnect
expect_rc 0
expect_match '^download finished: [0-9]+ bytes$'
if cmp -s got.pk3 base/main/zdl_extra.pk3; then
  echo "ok: the downloaded pak equals the server's"
else
  echo "FAIL: the downloaded pak differs from the server's"; failures=$((failures + 1))
fi

run_for 20 "$ZALN_BUILD/zaln_peer" "127.0.0.1:$port" connect download main/pak0.pk3 stock.pk3
expect_rc 1
expect_match '^download refused: Cannot autodownload orn pk3 file "main/pak0.pk3"$'
[ ! -e stock.pk3 ] || { echo "FAIL: a refused download wrote a file"; failures=$((failures + 1)); }
stop_pid "$server_pid"
finish
