#!/usr/bin/env bash
# Quits during a flood. CLIENTS real multiplayer programs (under one X
# server of the test's own, each started as a player starts it, with
# "+connect HOST:PORT" last) join a dedicated server; then a forger sends
# connects with guessed challenges as fast as it can from FORGE_SENDERS
# addresses (127.5.x.y) and, while it does, the players quit one after
# another (SIGTERM, the orderly quit, which sends the server its
# "disconnect", three times 100 ms apart). Every quit must free its slot
# soon: the server drops each player on that player's own "disconnect"
# (not on the time-out, which would take minutes, nor on an overflow)
# within QUIT_BOUND_MS of the quit as the player reports it, and lists
# nobody once they are gone. The time from each quit to its drop is
# printed, with what the server's socket lost meanwhile.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
enter_work_folder
start_xvfb "$work"
QUERY=$ZALN_BUILD/zaln_query
# The suite's run; by hand, ZALN_QUIT_CLIENTS=20 quits twenty (each a
# renderer on the software driver: on a crowded machine they leave the
# server too little of the processor to read the flood at all).
CLIENTS=${ZALN_QUIT_CLIENTS:-6}
FORGE_SENDERS=${ZALN_FORGE_SENDERS:-400}
limit=850

port=$("$QUERY" --free-port)
start_server server.log timeout "$limit" "$ZALN_DED" +set fs_basepath "$work/base" +set fs_homepath "$work/home" \
  +set net_port "$port" +set sv_maxclients $((CLIENTS + 4)) +set developer 1 "+map sample"
port=$server_port

# dropped_socket: the datagrams the server's socket has lost so far (the
# system's count, from /proc/net/udp; empty where there is none).
dropped_socket() {
  awk -v port="$(printf ':%04X' "$port")" 'substr($2, length($2) - 4) == port { print $NF; exit }' /proc/net/udp \
    2> /dev/null || true
}
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
in_game() { grep -qE '^cgame: snapshot |^ERROR: ' "$1"; }

pids=()
for n in $(seq 1 "$CLIENTS"); do
  log=client$n.log
  : > "$log"
  SDL_VIDEODRIVER=x11 timeout "$limit" "$ZALN_MP" +set fs_basepath "$work/base" +set fs_homepath "$work/client$n" \
    +set net_port "$("$QUERY" --free-port)" +set r_mode 3 +set r_fullscreen 0 +set name "quitter$n" \
    "+connect 127.0.0.1:$port" > "$log" 2>&1 &
  pids+=($!)
  track_pid "${pids[-1]}"
done
for n in $(seq 1 "$CLIENTS"); do
  if ! poll_until 300 in_game "client$n.log" || grep -q '^ERROR: ' "client$n.log"; then
    fail_in "client$n.log" "client $n did not get into the game"
    finish
  fi
done

timeout "$limit" "$QUERY" --guess "127.0.0.1:$port" $((limit - 50)) -1 0 "$FORGE_SENDERS" > forger.log 2>&1 &
forger_pid=$!
track_pid "$forger_pid"
wait_for_match forger.log '^guessing$' 30
# The server is reading the flood before the first quit: it has answered
# as many of its wrong challenges as all senders together get at once
# (sv_badConnectTotalBurst; past it, each address sends far faster than
# its allowance comes back and is answered no more).
wait_for_match forger.log '^answered 32$' 60
lost_before=$(dropped_socket)
# Each quit in turn: the player reports taking it up (its first
# "disconnect" leaves then, the last 200 ms later), and the server's drop
# of that player ("Going to CS_ZOMBIE for NAME", just after the notice of
# its reason) must follow within QUIT_BOUND_MS. The bound leaves a crowded
# machine plenty of room; a "disconnect" the flood took would leave the
# slot to the time-out, minutes away.
QUIT_BOUND_MS=2000
drop_of() { grep -xF -B1 "Going to CS_ZOMBIE for quitter$1" server.log 2> /dev/null || true; }
times=()
slowest=0
for n in $(seq 1 "$CLIENTS"); do
  kill -TERM "${pids[$((n - 1))]}"
  if ! poll_until 60 grep -qxF 'Signal 15 received, quitting.' "client$n.log"; then
    fail_in "client$n.log" "client $n did not take up its quit"
    break
  fi
  quit_at=$(now_ms)
  drop=
  until drop=$(drop_of "$n"); [ -n "$drop" ]; do
    (( $(now_ms) - quit_at <= QUIT_BOUND_MS )) || break
    sleep 0.02
  done
  took=$(( $(now_ms) - quit_at ))
  if [ -z "$drop" ]; then
    fail_in server.log "quit $n of $CLIENTS did not free its slot within $QUIT_BOUND_MS ms"
    break
  fi
  times+=("$took")
  (( took <= slowest )) || slowest=$took
  if [ "$(head -n 1 <<< "$drop")" != "broadcast: print \"quitter$n^7 disconnected\\n\"" ]; then
    fail_in server.log "quit $n of $CLIENTS was not dropped on its own disconnect: $(head -n 1 <<< "$drop")"
    break
  fi
done
lost_after=$(dropped_socket)
kill -0 "$forger_pid" 2> /dev/null || fail_in forger.log "the forger ended before the quits did"
kill -TERM "$forger_pid" 2> /dev/null || true
wait_for_exit "$forger_pid" 60
echo "forger at $FORGE_SENDERS addresses: $(tail -n 1 forger.log)"
[ -z "$lost_before" ] || echo "datagrams the server's socket lost during the quits: $((lost_after - lost_before))"
echo "each quit's slot freed after (ms): ${times[*]} (slowest $slowest)"
out=$(cat server.log)
expect_no_match 'quitter[0-9]+.* timed out'
# The players a failed quit left behind go too.
for pid in "${pids[@]}"; do kill -TERM "$pid" 2> /dev/null || true; done
for n in $(seq 1 "$CLIENTS"); do wait_for_exit "${pids[$((n - 1))]}" 60; done
# Nobody is listed once they are gone (a status the server did not answer
# is asked again).
listed() {
  local reply
  reply=$("$QUERY" "127.0.0.1:$port" getstatus 2> /dev/null || true)
  grep -q '^statusResponse' <<< "$reply" && ! grep -qE '^-?[0-9]+ [0-9]+ "' <<< "$reply"
}
poll_until 60 listed || fail_in server.log "the server still lists players after every quit"

end_server server.log
finish
