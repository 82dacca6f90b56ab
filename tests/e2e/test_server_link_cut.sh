#!/usr/bin/env bash
# A player whose link drops right after its connect still gets in. The
# real multiplayer program (under an X server of the test's own, started
# as a player starts it, with "+connect HOST:PORT" last) joins a dedicated
# server through a relay that loses every datagram of the client toward the
# server for CUT_MS once the connect was answered: the server hears nothing
# of it for that long, as of a connect forged for an address whose sender
# cannot receive there. Once its datagrams flow again it is in the game,
# three times in a row, a new program each time. Then a slot held that way
# by a client that is never heard again: a newcomer is told the server is
# full while that connect is younger than 20 s, and takes its slot after.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
enter_work_folder
start_xvfb "$work"
QUERY=$ZALN_BUILD/zaln_query
PEER=$ZALN_BUILD/zaln_peer
RELAY=$ZALN_BUILD/zaln_relay
RUNS=${ZALN_CUT_RUNS:-3}
CUT_MS=${ZALN_CUT_MS:-25000}
# Every program runs until the script stops it; the limit only ends what
# a script stopped from outside leaves behind.
limit=850

port=$("$QUERY" --free-port)
start_server server.log timeout "$limit" "$ZALN_DED" +set fs_basepath "$work/base" +set fs_homepath "$work/home" \
  +set net_port "$port" +set sv_maxclients 2 +set developer 1 "+map sample"
port=$server_port

"$RELAY" 0 "127.0.0.1:$port" "$limit" --cut "$CUT_MS" > relay.log 2>&1 &
relay_pid=$!
track_pid "$relay_pid"
relay_port=$(listening_port relay.log)

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
in_game() { grep -qE '^cgame: snapshot |^ERROR: ' "$1"; }
times=()
for run in $(seq 1 "$RUNS"); do
  log=client$run.log
  : > "$log"
  SDL_VIDEODRIVER=x11 timeout "$limit" "$ZALN_MP" +set fs_basepath "$work/base" +set fs_homepath "$work/client$run" \
    +set net_port "$("$QUERY" --free-port)" +set r_mode 3 +set r_fullscreen 0 +set name "cut$run" \
    "+connect 127.0.0.1:$relay_port" > "$log" 2>&1 &
  client_pid=$!
  track_pid "$client_pid"
  # The relay numbers its clients as they come: on a machine shared with
  # another run of the suite a stray sender may be one more, so the cut of
  # this run is the next one it reports.
  wait_for_count relay.log '^cut client [0-9]+ for ' "$run" 120
  wait_for_count relay.log "^client [0-9]+'s link is back\$" "$run" $((CUT_MS / 1000 + 60))
  back=$(now_ms)
  if poll_until 120 in_game "$log" && ! grep -q '^ERROR: ' "$log"; then
    times+=("run $run: $(( $(now_ms) - back )) ms")
  else
    fail_in "$log" "run $run: the client whose link was cut for $CUT_MS ms did not get into the game"
  fi
  out=$(cat "$log")
  expect_no_match 'Server disconnected|AddressSanitizer|runtime error'
  stop_pid "$client_pid"
  # Its quit frees its slot, once its zombie's time is over.
  wait_for_count server.log 'Going from CS_ZOMBIE to CS_FREE' "$run" 60
done
echo "in the game after the link came back: ${times[*]}"
out=$(cat server.log)
expect_no_match 'never answered its connect|timed out'

# A client that is never heard after its connect (its relay loses all it
# sends) beside a player: the server is full. A newcomer is refused while
# that connect is younger than 20 s, and takes its slot once it is older.
"$RELAY" 0 "127.0.0.1:$port" "$limit" --cut $((limit * 1000)) > silent-relay.log 2>&1 &
silent_relay_pid=$!
track_pid "$silent_relay_pid"
silent_relay_port=$(listening_port silent-relay.log)
timeout "$limit" "$PEER" "127.0.0.1:$port" --name player connect move $((limit * 1000)) > player.log 2>&1 &
player_pid=$!
track_pid "$player_pid"
wait_for_text player.log 'player entered the game' 60
timeout "$limit" "$PEER" "127.0.0.1:$silent_relay_port" --name silent connect > silent.log 2>&1 &
silent_pid=$!
track_pid "$silent_pid"
wait_for_match silent-relay.log '^cut client [0-9]+ for ' 60
silent_at=$(now_ms)
set +e
out=$(timeout 60 "$PEER" "127.0.0.1:$port" --name early connect 2>&1)
set -e
expect_match 'Server is full'
if (( $(now_ms) - silent_at >= 20000 )); then
  echo "FAIL: the early newcomer's refusal came 20 s or more after the silent connect"; failures=$((failures + 1))
fi
sleep_left=$(( 21000 - ($(now_ms) - silent_at) ))
(( sleep_left <= 0 )) || sleep "$((sleep_left / 1000)).$(printf '%03d' $((sleep_left % 1000)))"
set +e
out=$(timeout 90 "$PEER" "127.0.0.1:$port" --name late connect until 'late entered the game' 60000 disconnect 2>&1)
rc=$?
set -e
expect_rc 0
expect_match 'late.* entered the game'
out=$(cat server.log)
expect_match 'never answered its connect'
# The player that was heard keeps its slot throughout.
out=$(cat player.log)
expect_no_match '^disconnect$|^serverCommand [0-9]+: disconnect '
stop_pid "$silent_pid"
stop_pid "$player_pid"
stop_pid "$silent_relay_pid"
stop_pid "$relay_pid"

end_server server.log
finish
