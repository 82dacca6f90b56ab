#!/usr/bin/env bash
# Players who quit while the map restarts: six real multiplayer programs
# (under one X server of the test's own, each started as a player starts it,
# with "+connect HOST:PORT" last) join a dedicated server, then quit 40 ms
# apart (SIGTERM, the orderly quit, which sends the server a "disconnect")
# while a "map_restart" from the remote console lands among them. A player
# that quits just after the restart has not seen it: its "disconnect" names
# the map's earlier identity. Every leave must free its slot at once: the
# server lists nobody once they are gone, long before any time-out. Twice.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
enter_work_folder
start_xvfb "$work"
QUERY=$ZALN_BUILD/zaln_query
RUNS=${ZALN_LEAVE_RUNS:-2}
CLIENTS=6
PASSWORD=restart-test

port=$("$QUERY" --free-port)
start_server server.log timeout 800 "$ZALN_DED" +set fs_basepath "$work/base" +set fs_homepath "$work/home" \
  +set net_port "$port" +set sv_maxclients 8 +set rconPassword "$PASSWORD" "+map sample"
port=$server_port

# listed: how many players the server's status lists; -1 without an
# answer (the server answers one sender only so often: the waits below ask
# again until it does).
listed() {
  local reply
  reply=$("$QUERY" "127.0.0.1:$port" getstatus 2> /dev/null || true)
  if ! grep -q '^statusResponse' <<< "$reply"; then echo -1; return; fi
  grep -cE '^-?[0-9]+ [0-9]+ "' <<< "$reply" || true
}
in_game() { grep -qE '^cgame: snapshot |^ERROR: ' "$1"; }
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

for run in $(seq 1 "$RUNS"); do
  pids=()
  for n in $(seq 1 "$CLIENTS"); do
    log=run$run-client$n.log
    : > "$log"
    SDL_VIDEODRIVER=x11 timeout 300 "$ZALN_MP" +set fs_basepath "$work/base" +set fs_homepath "$work/client$n" \
      +set net_port "$("$QUERY" --free-port)" +set r_mode 3 +set r_fullscreen 0 +set name "run${run}p$n" \
      "+connect 127.0.0.1:$port" > "$log" 2>&1 &
    pids+=("$!")
    track_pid "$!"
  done
  for n in $(seq 1 "$CLIENTS"); do
    wait_until 240 "client $n of run $run in the game" in_game "run$run-client$n.log"
    if grep -q '^ERROR: ' "run$run-client$n.log"; then
      echo "FAIL: client $n of run $run:"; grep '^ERROR: ' "run$run-client$n.log"; exit 1
    fi
  done
  wait_until 60 "all $CLIENTS players listed in run $run" eval '(( $(listed) == CLIENTS ))'

  # The quits, 40 ms apart, the restart sent between the third and the
  # fourth: the spacing only makes it likely that a player quits before it
  # has seen the restart, as players do; what is checked (every slot free
  # at once) holds however the quits and the restart fall.
  for n in $(seq 1 "$CLIENTS"); do
    kill -TERM "${pids[$((n - 1))]}" 2> /dev/null || true
    if [ "$n" -eq 3 ]; then "$QUERY" "127.0.0.1:$port" rcon "$PASSWORD" map_restart > "rcon$run.log" 2>&1 & fi
    sleep 0.04
  done
  quit_at=$(now_ms)
  for pid in "${pids[@]}"; do wait_for_exit "$pid" 60; done
  wait_until 60 "the restart of run $run" grep -q 'map_restart' "rcon$run.log" server.log
  # At once: within a few seconds of the last quit, far below the time-out.
  if poll_until 20 eval '(( $(listed) == 0 ))'; then
    echo "run $run: nobody listed $(( $(now_ms) - quit_at )) ms after the last quit"
  else
    echo "FAIL: run $run: $(listed) players still listed 20 s after they quit:"
    "$QUERY" "127.0.0.1:$port" getstatus | grep -E '^-?[0-9]+ [0-9]+ "' || true
    failures=$((failures + 1))
  fi
  for n in $(seq 1 "$CLIENTS"); do
    out=$(cat "run$run-client$n.log")
    expect_no_match 'AddressSanitizer|runtime error'
  done
done

stop_pid "$server_pid"
out=$(cat server.log)
# Every player left by its own disconnect, none by a time-out.
left=$(count_lines server.log 'broadcast: print .*disconnected')
[ "$left" -eq $((RUNS * CLIENTS)) ] || { echo "FAIL: $left players left by their disconnect, $((RUNS * CLIENTS)) expected"; failures=$((failures + 1)); }
expect_no_match 'timed out|AddressSanitizer|runtime error'
finish
