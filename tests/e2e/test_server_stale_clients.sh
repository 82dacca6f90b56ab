#!/usr/bin/env bash
# Stale clients and the players behind their address, over UDP on
# loopback. A stale client holds a challenge the server no longer takes and
# sends its connect with it every 3 s, as a client does until it is
# answered; several of them at one address send wrong connects faster than
# the address's allowance comes back (4 a second). Beside 0, 6, 12 and 24
# of them at 127.0.0.1, 64 protocol peers at that same address, each a
# player with a qport of its own that asks again every 3 s as a real client
# does, all start joining at once: every one is
# in the game within its 60 s, and what the stale clients get checked stays
# within the address's allowance (the server answers each wrong challenge
# it checks here, sv_badConnectTotalRate 0, so the stale clients' answers
# are their checks).
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
enter_work_folder
QUERY=$ZALN_BUILD/zaln_query
PEER=$ZALN_BUILD/zaln_peer
PLAYERS=64
ADDRESS_BURST=8
ADDRESS_RATE=4

port=$("$QUERY" --free-port)
start_server server.log timeout 800 "$ZALN_DED" +set fs_basepath "$work/base" +set fs_homepath "$work/home" \
  +set net_port "$port" +set sv_maxclients "$PLAYERS" +set sv_badConnectTotalRate 0 "+map sample"
port=$server_port

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
printf '%-14s %-22s %-30s\n' "stale clients" "players in (of $PLAYERS)" "stale connects sent / answered"
round=0
for stale in 0 6 12 24; do
  round=$((round + 1))
  # The stale clients, their resends spread over the 3 s.
  stale_pids=()
  for ((i = 0; i < stale; i++)); do
    timeout 200 "$PEER" "127.0.0.1:$port" --qport $((20000 + round * 100 + i)) --challenge 12345 \
      stale 120000 > "stale$round.$i.log" 2>&1 &
    stale_pids+=($!)
    track_pid "${stale_pids[-1]}"
    sleep "$(awk -v n="$stale" 'BEGIN{printf "%.3f", 3 / n}')"
  done
  # Two rounds of their resends first, so that the players meet them at
  # their steady pace.
  stale_sent() { local total=0 i n; for ((i = 0; i < stale; i++)); do
    n=$(sed -n 's/^stale: \([0-9]*\) sent$/\1/p' "stale$round.$i.log" | tail -n 1); total=$((total + ${n:-0})); done
    echo "$total"; }
  two_rounds_sent() { (( $(stale_sent) >= 2 * stale )); }
  wait_until 120 "the stale clients' second resends" two_rounds_sent
  # The players, all at once, each bounded by its own 60 s to get in.
  started=$(now_ms)
  player_pids=()
  for ((p = 0; p < PLAYERS; p++)); do
    timeout 200 "$PEER" "127.0.0.1:$port" --name "p$round.$p" --resend 3000 connect until "p$round.$p entered the game" 60000 disconnect > "player$round.$p.log" 2>&1 &
    player_pids+=($!)
    track_pid "${player_pids[-1]}"
  done
  in=0
  for ((p = 0; p < PLAYERS; p++)); do
    wait_for_exit "${player_pids[$p]}" 200
    grep -q "p$round\.$p.* entered the game" "player$round.$p.log" && in=$((in + 1))
  done
  took=$(( $(now_ms) - started ))
  for pid in "${stale_pids[@]}"; do kill -TERM "$pid" 2> /dev/null || true; done
  answered=0
  for ((i = 0; i < stale; i++)); do
    wait_for_exit "${stale_pids[$i]}" 60
    answered=$((answered + $(count_lines "stale$round.$i.log" 'No or bad challenge')))
  done
  sent=$(stale_sent)
  printf '%-14s %-22s %-30s\n' "$stale" "$in in $took ms" "$sent / $answered"
  if [ "$in" -ne "$PLAYERS" ]; then
    echo "FAIL: $((PLAYERS - in)) of $PLAYERS players beside $stale stale clients did not get in"
    failures=$((failures + 1))
  fi
  # What the stale clients got checked: the address's burst and rate over
  # the round, from the first stale client's start (their resends at 3 s
  # apart tell how long they ran).
  seconds=$(( (sent + stale - 1) / (stale > 0 ? stale : 1) * 3 + 3 ))
  bound=$((ADDRESS_BURST + ADDRESS_RATE * seconds))
  if [ "$answered" -gt "$bound" ]; then
    echo "FAIL: the stale clients had $answered wrong challenges checked, more than the address's $bound"
    failures=$((failures + 1))
  fi
  if [ "$stale" -gt 0 ] && [ "$sent" -lt "$stale" ]; then
    echo "FAIL: the stale clients sent only $sent"
    failures=$((failures + 1))
  fi
done
end_server server.log
finish
