#!/usr/bin/env bash
# Two players of the multiplayer program (under an X server of the test's
# own) stay in the game on a dedicated server over UDP on 127.0.0.1. One is
# stopped for 30 s of the server's time (SIGSTOP, then SIGCONT) while the
# server goes on sending to it: its socket overflows, and what comes after
# the packets it kept is hundreds of messages ahead of them. The other plays
# through a relay that loses a tenth of the datagrams either way. Both keep
# their connection: the server still lists both and hears from both, each
# client game reads new snapshots, and neither side dropped the other.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
enter_work_folder
QUERY=$ZALN_BUILD/zaln_query
RELAY=$ZALN_BUILD/zaln_relay
port=$("$QUERY" --free-port)
relay_port=$("$QUERY" --free-port)
start_xvfb "$work"
start_server server.log timeout 400 "$ZALN_DED" +set fs_basepath "$work/base" +set fs_homepath "$work/server" \
  +set net_port "$port" +set rconPassword "stop test" "+map sample"
port=$server_port
timeout 390 "$RELAY" "$relay_port" "127.0.0.1:$port" 380 --loss 10 --seed 70 > relay.log 2>&1 &
track_pid $!
relay_port=$(listening_port relay.log)

# lastmsg NAME: milliseconds of the server's time since it last heard from
# the player NAME, empty when it lists no such player.
lastmsg() { awk -v name="$1" '$4 == name { print $5 }' <<< "$rows"; }
snapshots() { count_lines "$1.log" '^cgame: snapshot '; }

declare -A pid
for name in stopped lossy; do
  to=$port
  [ "$name" = lossy ] && to=$relay_port
  SDL_VIDEODRIVER=x11 timeout 380 "$ZALN_MP" +set fs_basepath "$work/base" +set fs_homepath "$work/$name" \
    +set name "$name" +set r_mode 3 +set r_fullscreen 0 +set showdrop 1 "+connect 127.0.0.1:$to" > "$name.log" 2>&1 &
  pid[$name]=$!
  track_pid "${pid[$name]}"
done
for name in stopped lossy; do wait_for_match "$name.log" '^cgame: snapshot ' 120; done

# The program itself, not the time limit that runs it.
program=$(pgrep -P "${pid[stopped]}")
kill -STOP "$program"
stopped_for=0
silent_30s() {
  rcon_pause
  status_rows "stop test"
  stopped_for=$(lastmsg stopped)
  [ "${stopped_for:-0}" -ge 30000 ]
}
poll_until 180 silent_30s || true
kill -CONT "$program"
[ "${stopped_for:-0}" -ge 30000 ] || { echo "FAIL: the server did not see the client silent for 30 s (${stopped_for:-not listed})"; failures=$((failures + 1)); }

# Each client game reads 20 more snapshots, and the server hears from both.
declare -A resumed
for name in stopped lossy; do resumed[$name]=$(snapshots "$name"); done
for name in stopped lossy; do
  poll_until 60 lines_reach "$name.log" '^cgame: snapshot ' $((resumed[$name] + 20)) || true
  [ "$(snapshots "$name")" -ge $((resumed[$name] + 20)) ] ||
    { echo "FAIL: $name read $(( $(snapshots "$name") - resumed[$name] )) snapshots in the minute after the stop"; failures=$((failures + 1)); }
done
rcon_pause
status_rows "stop test"
for name in stopped lossy; do
  heard=$(lastmsg "$name")
  if [ -z "$heard" ] || [ "$heard" -ge 5000 ]; then
    echo "FAIL: the server last heard from $name ${heard:-never} ms ago:"; echo "$rows"; failures=$((failures + 1))
  fi
done
# What the stop did to the stopped client's channel, as its drop lines tell.
jump=$(sed -n 's/^.*:Dropped \([0-9]*\) packets at [0-9]*$/\1/p' stopped.log | sort -n | tail -n 1)
echo "stopped for ${stopped_for} ms; the largest jump its channel took: ${jump:-none} messages;" \
  "$(grep -c 'too far ahead' stopped.log || true) packets waited for the clock"
for name in stopped lossy; do stop_pid "${pid[$name]}"; done

for name in stopped lossy; do
  out=$(cat "$name.log")
  expect_no_match 'Server disconnected|Connection Interrupted|AddressSanitizer|runtime error'
done
stop_pid "$server_pid"
out=$(cat server.log)
expect_no_match 'timed out|Lost reliable commands|AddressSanitizer|runtime error'
finish
