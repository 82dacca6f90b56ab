#!/usr/bin/env bash
# A player joins although a forger sends the server's refusal of a bad
# challenge ("No or bad challenge for address.") from the server's own
# address every 2 ms: the real multiplayer program, started as a player
# starts it ("+connect HOST:PORT" last, under an X server of the test's
# own), reaches the real dedicated server through a relay, which is the
# server's address to the client and forges the refusals from there. A
# client that took a refusal read before its connect had gone out, or
# before the server's answer to it, would keep asking for challenges, a
# new one every frame or two; this one gets in, and never asks more often
# than once every 3 s. Each run prints its time from launch to the game and
# the requests the relay saw; ZALN_REFUSAL_RUNS sets the number of runs.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
enter_work_folder
start_xvfb "$work"
QUERY=$ZALN_BUILD/zaln_query
RELAY=$ZALN_BUILD/zaln_relay
RUNS=${ZALN_REFUSAL_RUNS:-5}
FORGE_MS=2
JOIN_BOUND=90   # seconds: a bound for a crowded machine, not the figure asked for

port=$("$QUERY" --free-port)
start_server server.log timeout 900 "$ZALN_DED" +set fs_basepath "$work/base" +set fs_homepath "$work/server" \
  +set net_port "$port" "+map sample"
port=$server_port

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
in_game() { grep -qE '^cgame: snapshot |^ERROR: ' "$client_log"; }

for run in $(seq 1 "$RUNS"); do
  relay_log=relay-$run.log client_log=client-$run.log
  "$RELAY" 0 "127.0.0.1:$port" 600 --forge "$FORGE_MS" > "$relay_log" 2>&1 &
  relay_pid=$!
  track_pid "$relay_pid"
  relay_port=$(listening_port "$relay_log")

  launched=$(now_ms)
  SDL_VIDEODRIVER=x11 timeout 600 "$ZALN_MP" +set fs_basepath "$work/base" +set fs_homepath "$work/client-$run" \
    +set net_port "$("$QUERY" --free-port)" +set r_mode 3 +set r_fullscreen 0 \
    "+connect 127.0.0.1:$relay_port" > "$client_log" 2>&1 &
  client_pid=$!
  track_pid "$client_pid"
  client_port=$(opened_port "$client_log")

  if poll_until "$JOIN_BOUND" in_game && ! grep -q '^ERROR: ' "$client_log"; then
    joined=$(( $(now_ms) - launched ))
  else
    joined=
    fail_in "$client_log" "run $run: the player was not in the game within $JOIN_BOUND s"
  fi
  kill -TERM "$client_pid" 2> /dev/null || true
  wait_for_exit "$client_pid" 60
  stop_pid "$relay_pid"

  # The relay stamps each request with its own clock in ms. One every 3 s
  # at the most: n requests span 3 (n - 1) s, less the relay's lateness in
  # reading the first (1 s allowed for a crowded machine).
  mapfile -t asked < <(sed -nE "s/^challenge request from 127\.0\.0\.1:$client_port at ([0-9]+) ms$/\1/p" "$relay_log")
  requests=${#asked[@]}
  refusals=$(count_lines "$client_log" '^No or bad challenge for address\.$')
  span=0
  (( requests > 1 )) && span=$(( asked[requests - 1] - asked[0] ))
  echo "run $run: in the game after ${joined:-(none)} ms from launch; $requests challenge requests over $span ms;" \
    "$refusals forged refusals read"
  if (( requests == 0 || requests > 1 + (span + 1000) / 3000 )); then
    fail_in "$relay_log" "run $run: $requests challenge requests within $span ms (one every 3 s at the most)"
  fi
  # The forger reached the client while it joined.
  if (( refusals == 0 )); then fail_in "$client_log" "run $run: no forged refusal reached the player"; fi
  out=$(cat "$client_log")
  expect_no_match 'AddressSanitizer|runtime error'
done

stop_pid "$server_pid"
out=$(cat server.log)
expect_match '^Client [0-9]+ connecting with [0-9]+ challenge ping$'
expect_no_match 'AddressSanitizer|runtime error'
finish
