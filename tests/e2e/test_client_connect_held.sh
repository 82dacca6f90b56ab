#!/usr/bin/env bash
# A player whose own address a forger keeps spent: connects with guessed
# challenges from 127.0.0.1, the address the real multiplayer program
# connects from, for HOLD_SECONDS (longer than a challenge lives), which
# may hold that player's connects all the while. Once the forger stops,
# the player (started as a player starts it, with "+connect HOST:PORT"
# last, under an X server of the test's own) must get in at its next
# tries: a client that kept sending its first challenge would be refused
# for ever, that challenge having outlived its time.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
enter_work_folder
start_xvfb "$work"
QUERY=$ZALN_BUILD/zaln_query
HOLD_SECONDS=${ZALN_HOLD_SECONDS:-60}

port=$("$QUERY" --free-port)
start_server server.log timeout 600 "$ZALN_DED" +set fs_basepath "$work/base" +set fs_homepath "$work/home" \
  +set net_port "$port" "+map sample"
port=$server_port

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
timeout $((HOLD_SECONDS + 60)) "$QUERY" --from 127.0.0.1 --guess "127.0.0.1:$port" "$HOLD_SECONDS" -1 1000 > forger.log 2>&1 &
forger_pid=$!
track_pid "$forger_pid"
wait_for_match forger.log '^guessing$' 30
held_from=$(now_ms)

SDL_VIDEODRIVER=x11 timeout $((HOLD_SECONDS + 300)) "$ZALN_MP" +set fs_basepath "$work/base" \
  +set fs_homepath "$work/client" +set net_port "$("$QUERY" --free-port)" +set r_mode 3 +set r_fullscreen 0 \
  +set developer 1 "+connect 127.0.0.1:$port" > client.log 2>&1 &
client_pid=$!
track_pid "$client_pid"

# The forger ends by itself; the player is then let in at its next tries.
wait_for_exit "$forger_pid" $((HOLD_SECONDS + 60))
stopped=$(now_ms)
in_game() { grep -qE '^cgame: snapshot |^ERROR: ' client.log; }
if poll_until 60 in_game && ! grep -q '^ERROR: ' client.log; then
  echo "in the game $(( $(now_ms) - stopped )) ms after the forger stopped ($(( stopped - held_from )) ms of forging)"
else
  echo "FAIL: the player did not get in within 60 s after the forger stopped"
  grep -E 'ERROR|challenge|bad' client.log | tail -n 20
  failures=$((failures + 1))
fi
echo "forger: $(tail -n 1 forger.log)"
echo "the player's challenges: $(count_lines client.log '^challenge: ') asked, $(count_lines client.log '^No or bad challenge') refused"
out=$(cat client.log)
expect_no_match 'AddressSanitizer|runtime error'
kill -TERM "$client_pid" 2> /dev/null || true
wait_for_exit "$client_pid" 60
stop_pid "$server_pid"
out=$(cat server.log)
expect_match '^Client [0-9]+ connecting with [0-9]+ challenge ping$'
expect_no_match 'AddressSanitizer|runtime error'
finish
