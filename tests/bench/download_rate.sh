#!/usr/bin/env bash
# How fast a pak goes from the dedicated server to the multiplayer program
# over 127.0.0.1, against the rate the client asked for. Run on demand:
#   tests/bench/download_rate.sh BUILD_DIR SOURCE_DIR [RATE] [KILOBYTES] [SV_FPS]
# It prints the bytes per second from the server's first block to the
# client's acknowledgement of the end block, that figure over the rate
# (the smallest of the client's rate, sv_maxRate and sv_dl_maxRate, all set
# to RATE here), and the load average of the machine while it ran. The
# server counts a client on 127.0.0.1 as on the local network, which with
# sv_lanForceRate 1 gets a message every frame whatever its rate; the bench
# sets it to ZALN_BENCH_LANFORCERATE (0 unless told) so the rate is what
# paces the download.
set -euo pipefail
source "$(dirname "$0")/../e2e/lib.sh" "$1" "$2"
# ZALN_BENCH_DED: another dedicated server to measure (an older build).
ZALN_DED=${ZALN_BENCH_DED:-$ZALN_DED}
rate=${3:-90000}
kilobytes=${4:-1024}
sv_fps=${5:-20}
lan_force_rate=${ZALN_BENCH_LANFORCERATE:-0}
enter_work_folder
start_xvfb "$work"

# The map and a block of noise in a pak the client lacks, so the server
# references it and the client fetches it. Both entries are deflated, so no
# byte of the pak shrinks further under the messages' Huffman coding and
# the pak's bytes are the bytes on the wire.
cp -r base server_base
head -c $((kilobytes * 1024)) /dev/urandom > noise.bin
"$ZALN_BUILD/zaln_pk3" server_base/main/zdl_rate.pk3 maps/sample.bsp=base/main/maps/sample.bsp data/noise.bin=noise.bin
rm server_base/main/maps/sample.bsp base/main/maps/sample.bsp
size=$(stat -c %s server_base/main/zdl_rate.pk3)

port=$("$ZALN_BUILD/zaln_query" --free-port)
start_server server.log timeout 600 "$ZALN_DED" +set fs_basepath "$work/server_base" +set fs_homepath "$work/server" \
  +set net_port "$port" +set sv_allowDownload 1 +set sv_fps "$sv_fps" +set sv_maxRate "$rate" +set sv_lanForceRate "$lan_force_rate" \
  +set sv_dl_maxRate "$rate" "+map sample"
port=$server_port

client_port=$("$ZALN_BUILD/zaln_query" --free-port)
SDL_VIDEODRIVER=x11 timeout 600 "$ZALN_MP" +set net_port "$client_port" +set fs_basepath "$work/base" \
  +set fs_homepath "$work/client" +set com_maxfps 100 +set r_mode 3 +set r_fullscreen 0 \
  +set rate "$rate" +set cl_allowDownload 1 "+connect 127.0.0.1:$port" > client.log 2>&1 &
client_pid=$!
track_pid "$client_pid"

# The clock starts at the server's first line about the pak and stops at its
# line about the acknowledged end block; both are polled every 10 ms.
# wait_then_time TEXT WHAT SECONDS: sets $stamp (ns) and $load once
# server.log holds TEXT.
wait_then_time() {
  local try
  for try in $(seq 1 $(($3 * 100))); do
    grep -qF -- "$1" server.log && break
    sleep 0.01
  done
  grep -qF -- "$1" server.log || { echo "FAIL: the download did not $2"; tail server.log; exit 1; }
  stamp=$(date +%s%N)
  read -r load _ < /proc/loadavg
}
wait_then_time 'begining "main/zdl_rate.pk3"' begin 60
started=$stamp load_before=$load
wait_then_time 'file "main/zdl_rate.pk3" completed' complete 580
ended=$stamp load_after=$load
stop_pid "$client_pid"
stop_pid "$server_pid"
# The rate the server counted the client's blocks by.
grep -m 1 -o "downloading at .*" server.log || true
cmp -s client/main/zdl_rate.pk3 server_base/main/zdl_rate.pk3 || { echo "FAIL: the pak arrived changed"; exit 1; }

awk -v bytes="$size" -v ns=$((ended - started)) -v rate="$rate" -v fps="$sv_fps" -v lan="$lan_force_rate" -v l1="$load_before" -v l2="$load_after" 'BEGIN {
  seconds = ns / 1e9; bps = bytes / seconds
  printf "download of %d bytes at rate %d, sv_fps %d, sv_lanForceRate %d: %.2f s, %.0f bytes/s, %.3f of the rate (load average %s at start, %s at end)\n",
         bytes, rate, fps, lan, seconds, bps, bps / rate, l1, l2
}'
