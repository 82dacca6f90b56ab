#!/usr/bin/env bash
# Blind connects over UDP on loopback addresses (every 127.x.y.z address is
# this machine's own). First a forger spread over FORGE_SENDERS addresses
# (127.5.x.y) sends connect requests with guessed challenges, FORGE_RATE a
# second in all, while a protocol peer and the real multiplayer program
# (under an X server of the test's own, started as a player starts it, with
# "+connect HOST:PORT" last) each join three times in a row: nothing sent
# from other addresses holds a player, and the server answers no more of
# the wrong challenges than all senders together may have. Then two
# guessers at a player's own address (127.0.0.1) for GUESS_SECONDS, one
# with the player's qport (to take its slot by a "reconnect"), one with a
# random qport each: neither gets in, the player keeps its slot, and the
# server answers no more than that connection's and that address's
# allowances.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
enter_work_folder
start_xvfb "$work"
QUERY=$ZALN_BUILD/zaln_query
PEER=$ZALN_BUILD/zaln_peer
# The suite's run; by hand, ZALN_FORGE_RATE sets the forger's rate (0: as
# fast as it can send), ZALN_GUESS_SECONDS=150 guesses for longer and
# ZALN_GUESS_RATE=0 sends at each guesser's full speed. The suite's rates
# are what a sanitizer build's server on one crowded core still reads
# between its frames: a flood above what it can read keeps its event loop
# reading for seconds on end, and the players' datagrams are lost with
# the rest, whatever the server's rules.
FORGE_RATE=${ZALN_FORGE_RATE:-2000}
# Each of the forger's addresses has its challenges checked 4 times a second
# (after a burst of 8), however fast it sends: a hit among the 469 good
# challenges in 2^31 comes once in 4.58 million checks, so 20 addresses over
# the few minutes the joins take on a crowded machine hit one in a few
# hundred runs of the test at worst (the README's residual for forgers spread
# over many addresses); 400 addresses would hit one in a few dozen.
FORGE_SENDERS=${ZALN_FORGE_SENDERS:-20}
GUESS_SECONDS=${ZALN_GUESS_SECONDS:-20}
GUESS_RATE=${ZALN_GUESS_RATE:-1000}
PLAYER_QPORT=4242
# The server's defaults for connects with a wrong challenge: per address
# (a connection, one qport of an address, has half of it), and the answers
# to them that all senders together get.
ADDRESS_BURST=8
ADDRESS_RATE=4
TOTAL_BURST=32
TOTAL_RATE=16

port=$("$QUERY" --free-port)
start_server server.log timeout 900 "$ZALN_DED" +set fs_basepath "$work/base" +set fs_homepath "$work/home" \
  +set net_port "$port" +set sv_maxclients 12 "+map sample"
port=$server_port

# The player: in the game before any guessing starts, and still in after.
timeout 800 "$PEER" "127.0.0.1:$port" --name player --qport "$PLAYER_QPORT" \
  connect move 700000 disconnect > player.log 2>&1 &
player_pid=$!
track_pid "$player_pid"
wait_for_match player.log 'player.* entered the game' 60

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
# summary LOG: "N B C O S" of a guesser's last line (sent, bad challenge,
# connected, other replies, seconds).
summary() {
  sed -n 's/^\([0-9]*\) sent, \([0-9]*\) bad challenge, \([0-9]*\) connected, \([0-9]*\) other replies in \([0-9.]*\) s$/\1 \2 \3 \4 \5/p' "$1"
}
# whole SECONDS: rounded up.
whole() { echo $(( ${1%.*} + 1 )); }

# --- The forger at many addresses, and the joins meanwhile.
timeout 700 "$QUERY" --guess "127.0.0.1:$port" 600 -1 "$FORGE_RATE" "$FORGE_SENDERS" > forger.log 2>&1 &
forger_pid=$!
track_pid "$forger_pid"
wait_for_match forger.log '^guessing$' 30
# The joins start once the forger has had every answer all senders may have
# at once.
wait_for_match forger.log "^answered $TOTAL_BURST\$" 60

join_times=()
for n in 1 2 3; do
  started=$(now_ms)
  run_for 90 "$PEER" "127.0.0.1:$port" --name "peer$n" connect until "peer$n entered the game" 60000 disconnect
  expect_rc 0
  expect_match "peer$n.* entered the game"
  if [ "$rc" -ne 0 ]; then echo "FAIL: the peer's join $n of 3 during the forging:"; echo "$out"; break; fi
  join_times+=("peer $n: $(( $(now_ms) - started )) ms")
done

# The real client: a new process for each join, in once its client game
# reads snapshots; the join's time runs from its connect command (the line
# that names the address) to its first snapshot, at the real resend timing.
client_line() { grep -qE "$2" "$1"; }
for n in 1 2 3; do
  log=client$n.log
  : > "$log"
  SDL_VIDEODRIVER=x11 timeout 300 "$ZALN_MP" +set fs_basepath "$work/base" +set fs_homepath "$work/client$n" \
    +set net_port "$("$QUERY" --free-port)" +set r_mode 3 +set r_fullscreen 0 +set name "client$n" \
    "+connect 127.0.0.1:$port" > "$log" 2>&1 &
  client_pid=$!
  track_pid "$client_pid"
  wait_until 120 "client $n's connect command ran" client_line "$log" ' resolved to 127\.0\.0\.1:'
  started=$(now_ms)
  if poll_until 90 client_line "$log" '^cgame: snapshot |^ERROR: ' && ! grep -q '^ERROR: ' "$log"; then
    join_times+=("client $n: $(( $(now_ms) - started )) ms")
  else
    echo "FAIL: the real client's join $n of 3 during the forging did not reach the game:"
    grep -E 'ERROR|challenge|connect' "$log" | tail -n 20
    failures=$((failures + 1))
  fi
  out=$(cat "$log")
  expect_no_match 'AddressSanitizer|runtime error'
  kill -TERM "$client_pid" 2> /dev/null || true
  wait_for_exit "$client_pid" 60
done
kill -0 "$forger_pid" 2> /dev/null || { echo "FAIL: the forger ended before the joins did"; failures=$((failures + 1)); }
kill -TERM "$forger_pid" 2> /dev/null || true
wait_for_exit "$forger_pid" 60
read -r forger_sent forger_bad forger_in forger_other forger_s <<< "$(summary forger.log)"
if [ -z "${forger_sent:-}" ]; then echo "FAIL: the forger printed no summary"; cat forger.log; exit 1; fi
forger_bound=$((TOTAL_BURST + TOTAL_RATE * $(whole "$forger_s")))
echo "forger at $FORGE_SENDERS addresses: $(tail -n 1 forger.log) (answered at most $forger_bound)"
echo "joins during the forging: ${join_times[*]}"
[ "$forger_in" -eq 0 ] || { echo "FAIL: $forger_in forged connects were let in"; failures=$((failures + 1)); }
if [ "$forger_bad" -gt "$forger_bound" ]; then
  echo "FAIL: more wrong challenges answered than all senders may have"; failures=$((failures + 1))
fi
# It did forge: far more than it could be answered (at a rate that is).
if (( FORGE_RATE == 0 || FORGE_RATE >= TOTAL_RATE * 10 )) && [ "$forger_sent" -le $((forger_bound * 10)) ]; then
  echo "FAIL: the forger sent only $forger_sent"; failures=$((failures + 1))
fi

# --- Guessers at the player's own address.
timeout $((GUESS_SECONDS + 120)) "$QUERY" --from 127.0.0.1 --guess "127.0.0.1:$port" "$GUESS_SECONDS" -1 "$GUESS_RATE" > fresh.log 2>&1 &
fresh_pid=$!
track_pid "$fresh_pid"
timeout $((GUESS_SECONDS + 120)) "$QUERY" --from 127.0.0.1 --guess "127.0.0.1:$port" "$GUESS_SECONDS" "$PLAYER_QPORT" "$GUESS_RATE" > hijack.log 2>&1 &
hijack_pid=$!
track_pid "$hijack_pid"
wait_for_exit "$fresh_pid" $((GUESS_SECONDS + 120))
wait_for_exit "$hijack_pid" $((GUESS_SECONDS + 120))
read -r fresh_sent fresh_bad fresh_in fresh_other fresh_s <<< "$(summary fresh.log)"
read -r hijack_sent hijack_bad hijack_in hijack_other hijack_s <<< "$(summary hijack.log)"
echo "player's address, random qports: $(tail -n 1 fresh.log)"
echo "player's address and qport: $(tail -n 1 hijack.log)"
if [ -z "${fresh_sent:-}" ] || [ -z "${hijack_sent:-}" ]; then
  echo "FAIL: a guesser printed no summary"; cat fresh.log hijack.log; exit 1
fi
seconds=$(( $(whole "$fresh_s") > $(whole "$hijack_s") ? $(whole "$fresh_s") : $(whole "$hijack_s") ))
address_bound=$((ADDRESS_BURST + ADDRESS_RATE * seconds))
hijack_bound=$((ADDRESS_BURST / 2 + ADDRESS_RATE / 2 * seconds))
echo "answered: $fresh_bad and $hijack_bad (at most $address_bound together, $hijack_bound on the player's qport)"
for check in "$fresh_in connects of random qports were let in" \
  "$hijack_in connects on the player's qport were let in"; do
  [ "${check%% *}" -eq 0 ] || { echo "FAIL: $check"; failures=$((failures + 1)); }
done
if [ "$hijack_bad" -gt "$hijack_bound" ] || [ $((fresh_bad + hijack_bad)) -gt "$address_bound" ]; then
  echo "FAIL: more wrong challenges answered than their allowance"; failures=$((failures + 1))
fi
for sent in "$fresh_sent" "$hijack_sent"; do
  [ "$sent" -gt $((address_bound * 10)) ] || { echo "FAIL: a guesser sent only $sent"; failures=$((failures + 1)); }
done

# The player was never replaced: it is still in and gets its snapshots.
kill -0 "$player_pid" 2> /dev/null || { echo "FAIL: the player's peer ended early"; failures=$((failures + 1)); }
stop_pid "$player_pid"
out=$(cat player.log)
expect_no_match 'serverCommand [0-9]+: disconnect|^disconnect$|bad message'
stop_pid "$server_pid"
out=$(cat server.log)
expect_no_match ':reconnect$'
# The player and the six joins, nobody else.
joined=$(count_lines server.log '^Client [0-9]+ connecting with [0-9]+ challenge ping$')
[ "$joined" -eq 7 ] || { echo "FAIL: $joined connects were let in, 7 expected"; failures=$((failures + 1)); }
expect_no_match 'AddressSanitizer|runtime error'
finish
