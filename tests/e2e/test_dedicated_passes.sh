#!/usr/bin/env bash
# A busy dedicated server's loop goes round by the work it finds, not by the
# clock. Recorded with "journal 1", the journal holds every event the loop
# fetched, the empty event that ends each pass of its event loop included.
# While two players' moves keep it busy, the server takes a few passes per
# datagram at most, and a few a frame; a loop that spins through the first
# millisecond of each frame, or pumps and wakes for each datagram apart,
# takes hundreds or thousands a second more.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
enter_work_folder

port=$("$ZALN_BUILD/zaln_query" --free-port)
start_server server.log timeout 120 "$ZALN_DED" +set net_port "$port" +set fs_basepath "$work/base" \
  +set fs_homepath "$work/home" +set journal 1 "+map sample"
port=$server_port
peers=()
for name in one two; do
  "$ZALN_BUILD/zaln_peer" "127.0.0.1:$port" --name "$name" connect move 3000 > "peer_$name.log" 2>&1 &
  peers+=($!)
  track_pid "$!"
done
for pid in "${peers[@]}"; do wait_for_exit "$pid" 60; done
# The orderly quit closes the journal.
stop_pid "$server_pid"
out=$(cat server.log peer_*.log)
expect_line "Journaling events"
expect_match '^gamestate clientNum 0 '
expect_match '^gamestate clientNum 1 '
[ -s home/main/journal.dat ] || { echo "FAIL: no journal.dat"; exit 1; }

# Records: time, type, value, value2, data length, reserved (int32 each,
# little-endian), an 8-byte pointer, then the data. Between the first
# datagram and the last: the empty events, the datagrams, the milliseconds,
# and the most empty events that one millisecond holds.
od -An -v -tu1 -w1 home/main/journal.dat | awk '
  BEGIN { skip = -1 }
  { b[n++] = $1 + 0 }
  skip >= 0 && n == 32 + skip { n = 0; skip = -1; next }
  skip < 0 && n == 32 {
    t = b[0] + b[1] * 256 + b[2] * 65536 + b[3] * 16777216
    len = b[16] + b[17] * 256 + b[18] * 65536
    print b[4], t
    if (len == 0) n = 0; else skip = len
  }' > events.txt
read -r empty packets span most < <(awk '
  $1 == 6 { if (!seen) first = NR; seen = 1; last = NR; lastTime = $2; if (!firstTime) firstTime = $2 }
  { type[NR] = $1; time[NR] = $2 }
  END {
    for (i = first; i <= last; i++) {
      if (type[i] == 6) packets++
      if (type[i] == 0) { empty++; if (++at[time[i]] > most) most = at[time[i]] }
    }
    print empty + 0, packets + 0, lastTime - firstTime, most + 0
  }' events.txt)
echo "journal: $empty empty events (loop passes) and $packets datagrams over $span ms; at most $most passes in one millisecond"
[ "$packets" -gt 100 ] || { echo "FAIL: only $packets datagrams reached the server"; failures=$((failures + 1)); }
# Two passes a datagram (the one it wakes, and the look a millisecond later)
# and as many for each of the 20 frames a second, with room to spare.
allowed=$((3 * packets + span / 10))
[ "$empty" -le "$allowed" ] ||
  { echo "FAIL: $empty passes for $packets datagrams in $span ms (at most $allowed)"; failures=$((failures + 1)); }
# Within a millisecond: the pass a datagram wakes, another's, and the pass
# that ends the frame's wait; a loop spinning through the millisecond takes
# many more.
[ "$most" -le 4 ] || { echo "FAIL: $most passes in one millisecond"; failures=$((failures + 1)); }
finish
