#!/usr/bin/env bash
# Blind connects over UDP on loopback addresses: two guessers send connect
# requests with guessed challenges as fast as they can for 20 s, one from
# an address that never asked for a challenge (127.4.0.1, a random qport
# each), one from a player's address with that player's qport (to take its
# slot by a "reconnect"). A real protocol peer joins meanwhile, three
# times in a row, from the player's address too. Neither guesser gets in,
# the player keeps its slot, and the server answers no more of the wrong
# challenges than their allowances: per connection (address and qport),
# per address and from all senders together.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
enter_work_folder
QUERY=$ZALN_BUILD/zaln_query
PEER=$ZALN_BUILD/zaln_peer
# The suite's run; by hand, ZALN_GUESS_SECONDS=150 guesses for longer, the
# joins then spread over the first half of it. The suite's guessers send
# 1,000 connects a second each, hundreds of times their allowance: a
# sanitizer build's server sharing one crowded core with the others still
# reads that many between its frames (a flood above what it can read keeps
# its event loop reading for seconds on end, and the players' datagrams are
# lost with the rest). By hand, ZALN_GUESS_RATE=0 sends at each guesser's
# full speed.
GUESS_SECONDS=${ZALN_GUESS_SECONDS:-20}
GUESS_RATE=${ZALN_GUESS_RATE:-1000}
PLAYER_QPORT=4242
# The server's defaults for connects with a wrong challenge: per address
# (a connection, one qport of an address, has half of it) and from all
# senders together.
ADDRESS_BURST=8
ADDRESS_RATE=4
TOTAL_BURST=32
TOTAL_RATE=16

port=$("$QUERY" --free-port)
start_server server.log timeout $((GUESS_SECONDS + 280)) "$ZALN_DED" +set fs_basepath "$work/base" +set fs_homepath "$work/home" \
  +set net_port "$port" +set sv_maxclients 8 "+map sample"
port=$server_port

# The player: in the game before the guessing starts, and still in after.
timeout $((GUESS_SECONDS + 400)) "$PEER" "127.0.0.1:$port" --name player --qport "$PLAYER_QPORT" \
  connect move $(( (GUESS_SECONDS + 330) * 1000 )) disconnect > player.log 2>&1 &
player_pid=$!
track_pid "$player_pid"
wait_for_match player.log 'player.* entered the game' 60

# The guessers go on until the joins are done and GUESS_SECONDS have
# passed (a crowded machine's joins can take longer), then are stopped.
guess_start=$SECONDS
timeout $((GUESS_SECONDS + 360)) "$QUERY" --from 127.4.0.1 --guess "127.0.0.1:$port" $((GUESS_SECONDS + 300)) -1 "$GUESS_RATE" > fresh.log 2>&1 &
fresh_pid=$!
track_pid "$fresh_pid"
timeout $((GUESS_SECONDS + 360)) "$QUERY" --from 127.0.0.1 --guess "127.0.0.1:$port" $((GUESS_SECONDS + 300)) "$PLAYER_QPORT" "$GUESS_RATE" > hijack.log 2>&1 &
hijack_pid=$!
track_pid "$hijack_pid"
wait_for_match fresh.log '^guessing$' 30
wait_for_match hijack.log '^guessing$' 30

for n in 1 2 3; do
  set +e
  out=$(timeout 90 "$PEER" "127.0.0.1:$port" --name "join$n" connect until "join$n entered the game" 60000 disconnect 2>&1)
  rc=$?
  set -e
  expect_rc 0
  expect_match "join$n.* entered the game"
  if [ "$rc" -ne 0 ]; then echo "FAIL: join $n of 3 during the guessing:"; echo "$out"; break; fi
  echo "join $n of 3: in"
  if [ "$GUESS_SECONDS" -gt 60 ] && [ "$n" -lt 3 ]; then sleep $((GUESS_SECONDS / 5)); fi
done
for pid in "$fresh_pid" "$hijack_pid"; do
  kill -0 "$pid" 2> /dev/null || { echo "FAIL: a guesser ended before the joins did"; failures=$((failures + 1)); }
done
left=$((GUESS_SECONDS - (SECONDS - guess_start)))
if [ "$left" -gt 0 ]; then sleep "$left"; fi
kill -TERM "$fresh_pid" "$hijack_pid" 2> /dev/null || true
wait_for_exit "$fresh_pid" 60
wait_for_exit "$hijack_pid" 60

# N sent, B bad challenge, C connected, O other replies in S s
summary() {
  sed -n 's/^\([0-9]*\) sent, \([0-9]*\) bad challenge, \([0-9]*\) connected, \([0-9]*\) other replies in \([0-9.]*\) s$/\1 \2 \3 \4 \5/p' "$1"
}
read -r fresh_sent fresh_bad fresh_in fresh_other fresh_s <<< "$(summary fresh.log)"
read -r hijack_sent hijack_bad hijack_in hijack_other hijack_s <<< "$(summary hijack.log)"
echo "fresh address: $(tail -n 1 fresh.log)"
echo "player's address and qport: $(tail -n 1 hijack.log)"
if [ -z "${fresh_sent:-}" ] || [ -z "${hijack_sent:-}" ]; then
  echo "FAIL: a guesser printed no summary"; cat fresh.log hijack.log; exit 1
fi
# Whole seconds, rounded up, for the rates.
whole=$(( ${fresh_s%.*} > ${hijack_s%.*} ? ${fresh_s%.*} + 1 : ${hijack_s%.*} + 1 ))
fresh_bound=$((ADDRESS_BURST + ADDRESS_RATE * whole))
hijack_bound=$((ADDRESS_BURST / 2 + ADDRESS_RATE / 2 * whole))
total_bound=$((TOTAL_BURST + TOTAL_RATE * whole))
echo "answered: $fresh_bad (at most $fresh_bound) and $hijack_bad (at most $hijack_bound), at most $total_bound in all"
for check in "$fresh_in connects of the fresh address were let in" \
  "$hijack_in connects on the player's qport were let in"; do
  [ "${check%% *}" -eq 0 ] || { echo "FAIL: $check"; failures=$((failures + 1)); }
done
if [ "$fresh_bad" -gt "$fresh_bound" ] || [ "$hijack_bad" -gt "$hijack_bound" ] ||
  [ $((fresh_bad + hijack_bad)) -gt "$total_bound" ]; then
  echo "FAIL: more wrong challenges answered than their allowance"; failures=$((failures + 1))
fi
# The guessers did guess: each sent far more than it could be answered.
for sent in "$fresh_sent" "$hijack_sent"; do
  [ "$sent" -gt $((total_bound * 10)) ] || { echo "FAIL: a guesser sent only $sent"; failures=$((failures + 1)); }
done

# The player was never replaced: it is still in and gets its snapshots.
kill -0 "$player_pid" 2> /dev/null || { echo "FAIL: the player's peer ended early"; failures=$((failures + 1)); }
stop_pid "$player_pid"
out=$(cat player.log)
expect_no_match 'serverCommand [0-9]+: disconnect|^disconnect$|bad message'
stop_pid "$server_pid"
out=$(cat server.log)
expect_no_match ':reconnect$'
# The player and the three joins, nobody else.
joined=$(count_lines server.log '^Client [0-9]+ connecting with [0-9]+ challenge ping$')
[ "$joined" -eq 4 ] || { echo "FAIL: $joined connects were let in, 4 expected"; failures=$((failures + 1)); }
expect_no_match 'AddressSanitizer|runtime error'
finish