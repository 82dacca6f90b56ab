#!/usr/bin/env bash
# Floods from forged source addresses over UDP on loopback (every 127.x.y.z
# address is this machine's own; the query tool's spray puts a new one on
# each datagram from one socket). Under each flood, a protocol peer and the
# real multiplayer program (under an X server of the test's own, started as
# a player starts it, with "+connect HOST:PORT" last) each join three
# times, and one address that asks for challenges a thousand times a second
# for 3 s gets no more answers than its own allowance (128 at once, then 32
# a second). The floods (those of the suite; ZALN_FLOODS=full runs every
# one at the rates of a fast machine's release build):
#   none;
#   questions: ADDRESSES addresses, each asking "getinfo" once every
#   ADDRESSES / RATE seconds, RATE a second in all, beside wrong connects
#   from a fresh address each, WRONG a second;
#   questions from a fresh address each, RATE a second (0: as fast as the
#   spray sends), beside 20 wrong connects a second, and then 12 players
#   joining at once, each asking again every 3 s as a real client does;
#   wrong connects from a fresh address each, RATE a second.
# Nothing that other addresses send may hold a player: every join gets in,
# within JOIN_BOUND seconds (5 s as a user waits, more in the suite, whose
# sanitizer build runs eight tests on a core). The table gives each join's
# time: for the peer, the process from its start to "entered the game";
# for the real client, from its connect command to its first snapshot.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
enter_work_folder
start_xvfb "$work"
QUERY=$ZALN_BUILD/zaln_query
PEER=$ZALN_BUILD/zaln_peer
CHALLENGE_BURST=128
CHALLENGE_RATE=32
if [ "${ZALN_FLOODS:-}" = full ]; then
  JOIN_BOUND=5
  floods=("none" "questions 32768 8192 200" "questions 20000 4444 50" "fresh 6000" "fresh 24000" "fresh 0"
    "wrong 0")
else
  JOIN_BOUND=60
  floods=("none" "questions 32768 8192 200" "fresh 4000" "wrong 2000")
fi

port=$("$QUERY" --free-port)
start_server server.log timeout 1500 "$ZALN_DED" +set fs_basepath "$work/base" +set fs_homepath "$work/home" \
  +set net_port "$port" +set sv_maxclients 20 "+map sample"
port=$server_port

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
# spray NAME ARGS...: a spray in the background for the flood's whole
# length (it is ended by the flood's end), its output in NAME.log.
spray_pids=()
spray() {
  local name=$1; shift
  timeout 900 "$QUERY" --spray "127.0.0.1:$port" 600 "$@" > "$name.log" 2>&1 &
  spray_pids+=($!)
  track_pid "${spray_pids[-1]}"
  wait_for_text "$name.log" spraying 60
}
# flood_sent LOG STEP: the spray of LOG reports 6 steps sent.
flood_sent() {
  local n
  n=$(sed -n 's/^sent \([0-9]*\)$/\1/p' "$1" | tail -n 1)
  (( ${n:-0} >= 6 * $2 ))
}
# The spray's blocks of addresses, one a flood and kind, apart from the
# players' 127.0.0.1 and the challenge asker's.
block=16
next_block() { block=$((block + 4)); echo "127.$block.0.1"; }

# join_peer N: a protocol peer joins; prints its time in ms, or "failed".
join_peer() {
  local started log=peer$1.log
  started=$(now_ms)
  if timeout 200 "$PEER" "127.0.0.1:$port" --name "peer$1" connect until "peer$1 entered the game" 60000 \
    disconnect > "$log" 2>&1; then
    echo $(( $(now_ms) - started ))
  else
    echo failed
  fi
}
# join_client N: the real client joins; prints its time in ms, or "failed".
client_line() { grep -qE "$2" "$1"; }
join_client() {
  local log=client$1.log started result=failed
  : > "$log"
  SDL_VIDEODRIVER=x11 timeout 300 "$ZALN_MP" +set fs_basepath "$work/base" +set fs_homepath "$work/client$1" \
    +set net_port "$("$QUERY" --free-port)" +set r_mode 3 +set r_fullscreen 0 +set name "client$1" \
    "+connect 127.0.0.1:$port" > "$log" 2>&1 &
  local pid=$!
  track_pid "$pid"
  if poll_until 120 client_line "$log" ' resolved to 127\.0\.0\.1:'; then
    started=$(now_ms)
    if poll_until 120 client_line "$log" '^cgame: snapshot |^ERROR: ' && ! grep -q '^ERROR: ' "$log"; then
      result=$(( $(now_ms) - started ))
    fi
  fi
  kill -TERM "$pid" 2> /dev/null || true
  wait_for_exit "$pid" 60
  grep -qE 'AddressSanitizer|runtime error' "$log" && result=failed
  echo "$result"
}
# judge WHAT TIMES...: each time within the bound, else a failure.
judge() {
  local what=$1 t; shift
  for t in "$@"; do
    if [ "$t" = failed ] || [ "$t" -gt $((JOIN_BOUND * 1000)) ]; then
      echo "FAIL: $what: a join took ${t} (ms) under the flood \"$flood\", more than ${JOIN_BOUND} s"
      failures=$((failures + 1))
    fi
  done
}

printf '%-28s %-22s %-24s %-18s %-14s %s\n' flood "peer joins (ms)" "client joins (ms)" "challenges (bound)" \
  "12 players in" "flood sent"
round=0
for flood in "${floods[@]}"; do
  round=$((round + 1))
  read -r kind a b c <<< "$flood"
  spray_pids=()
  # The spray whose progress the joins wait on, and a second's worth of it.
  flood_log= flood_step=0
  case $kind in
    questions)
      spray "q$round" "$b" "$(next_block)" "$a" getinfo
      spray "w$round" "$c" "$(next_block)" 0 connect
      flood_log=q$round.log flood_step=$b ;;
    fresh)
      spray "q$round" "$a" "$(next_block)" 0 getinfo
      spray "w$round" 20 "$(next_block)" 0 connect
      flood_log=q$round.log flood_step=$a ;;
    wrong)
      spray "w$round" "$a" "$(next_block)" 0 connect
      flood_log=w$round.log flood_step=$a ;;
  esac
  (( flood_step > 0 )) || flood_step=100000

  # The players come as newcomers do, from an address the server has heard
  # nothing from for a while (the last round's joins were from it), once the
  # flood has sent 6 s of its rate (600,000 at full speed): it has had that
  # long to fill whatever it can fill. A paced spray never runs ahead of its
  # rate, so that much sent is at least that much time.
  if [ "$kind" != none ]; then
    wait_until 300 "the flood's first 6 s of datagrams" flood_sent "${flood_log:?}" "$flood_step"
  fi

  # One address asks for challenges, 1,000 a second for 3 s.
  asked=$(timeout 120 "$QUERY" --spray "127.0.0.1:$port" 3 1000 "127.9.0.$round" 1 getchallenge 2>&1 |
    sed -n 's/^\([0-9]*\) sent, \([0-9]*\) replies in \([0-9.]*\) s .*/\1 \2 \3/p')
  read -r asked_sent asked asked_s <<< "$asked"
  most=$((CHALLENGE_BURST + CHALLENGE_RATE * (${asked_s%.*} + 1)))
  if [ "${asked:-0}" -gt "$most" ] || [ "${asked:-0}" -lt "$CHALLENGE_BURST" ] || [ "${asked_sent:-0}" -ne 3000 ]; then
    echo "FAIL: one address asking for challenges got ${asked:-no} answers to ${asked_sent:-?} under \"$flood\"," \
      "its allowance $most"
    failures=$((failures + 1))
  fi

  peers=() clients=()
  for n in 1 2 3; do peers+=("$(join_peer "$round.$n")"); done
  for n in 1 2 3; do clients+=("$(join_client "$round.$n")"); done
  judge "the peer" "${peers[@]}"
  judge "the real client" "${clients[@]}"

  # Twelve players at once, beside the fresh questions.
  players=-
  if [ "$kind" = fresh ]; then
    player_pids=()
    for n in $(seq 1 12); do
      timeout 200 "$PEER" "127.0.0.1:$port" --name "p$round.$n" --resend 3000 connect \
        until "p$round.$n entered the game" 60000 disconnect > "player$round.$n.log" 2>&1 &
      player_pids+=($!)
      track_pid "${player_pids[-1]}"
    done
    players=0
    for n in $(seq 1 12); do
      wait_for_exit "${player_pids[$((n - 1))]}" 200
      grep -q "p$round\.$n.* entered the game" "player$round.$n.log" && players=$((players + 1))
    done
    if [ "$players" -ne 12 ]; then
      echo "FAIL: $players of 12 players got in beside \"$flood\""; failures=$((failures + 1))
    fi
    players="$players of 12"
  fi

  sent=()
  for pid in "${spray_pids[@]}"; do kill -TERM "$pid" 2> /dev/null || true; done
  for ((i = 0; i < ${#spray_pids[@]}; i++)); do wait_for_exit "${spray_pids[$i]}" 60; done
  for log in "q$round.log" "w$round.log"; do
    [ -f "$log" ] || continue
    sent+=("$(sed -n 's/^\([0-9]*\) sent, [0-9]* replies in \([0-9.]*\) s (\([0-9]*\) a second)$/\1 at \3\/s/p' "$log")")
  done
  printf '%-28s %-22s %-24s %-18s %-14s %s\n' "$flood" "${peers[*]}" "${clients[*]}" "${asked:-0} ($most)" \
    "$players" "${sent[*]:--}"
  kill -0 "$server_pid" 2> /dev/null || fail_in server.log "the server ended under the flood \"$flood\""
done
end_server server.log
finish
