#!/usr/bin/env bash
# What a busy dedicated server costs: PEERS scripted players (zaln_peer) on
# the sample map, each sending its moves every 33 ms, through a relay that
# loses LOSS percent of the datagrams each way (zaln_relay), the query and
# challenge limits lifted. Run on demand:
#   tests/bench/busy_server.sh BUILD_DIR SOURCE_DIR [PEERS] [SECONDS] [ROUNDS] [LOSS]
# (64 peers, 20 s, 2 rounds, 10% unless told). For each server it prints its
# share of one core (its user and system time from /proc/PID/stat over the
# real time of the measurement) while idle for SECONDS with its map running,
# and then over the SECONDS of the peers' session, from their start (their
# joins included) to their end, with the machine's load average at both
# ends of each.
# ZALN_BENCH_REFERENCE: other build folders, separated by blanks (older
# trees built the same way); their zaln_ded_x86, each with its own server
# game, are measured in turn with this build's, round after round, and the
# closing lines give the ratio of the busy shares to this build's. The peers
# and the relay are always this build's.
# ZALN_BENCH_PERF: a folder for perf's samples of each busy server
# (perf.BUILD.ROUND.data, BUILD 0 this build and 1, 2... the references).
# ZALN_BENCH_CALLGRIND: a folder for callgrind's profile of each server
# (callgrind.BUILD.ROUND.out), which then runs under valgrind, many times
# slower: its shares mean nothing, and its peers may not all join. The
# closing lines give each profile's costliest functions and whatever of the
# console window's drawing it holds.
# perf and valgrind are not among the packages scripts/install-deps.sh
# installs: these two are for the one who profiles.
# The server runs with SDL's window-less "offscreen" video driver, as on a
# machine with no display, unless ZALN_BENCH_VIDEO names another (x11 runs
# it on an X server of the bench's own, its console window shown).
#
# Measured in one run, 3 rounds taking turns, 64 peers at 10% loss for 20 s,
# on a machine of 15 cores shared with other work (load 1 to 27; means of
# the rounds; shares of one core, and this tree's busy share over each):
#   this tree                         idle 0.18%   busy  8.85%
#   3262ef8 (before these changes)    idle 0.28%   busy 40.34%  (0.219)
#   e439dbd (before the idle wait)    idle 1.18%   busy  8.91%  (0.993)
# On the same machine busier (load 33 to 51, one round) the busy shares were
# 4.99%, 37.71% (0.132) and 9.09% (0.549); the shares move with the load
# from run to run, so compare the builds of one run only. What this tree's
# busy server spends is mostly the players' moves
# (about 40%: traces and links in the game's physics) and the snapshots
# (about 20%); the loop's own waits and reads are about a fifth. Of
# 3262ef8's share most is its loop going round through the first
# millisecond of each frame, woken by each datagram; of e439dbd's about a
# third is its console window, drawn in software for nobody at every line
# a join prints.
set -euo pipefail
# The folders are used from a work folder of the bench's own.
build=$(realpath "$1") source_dir=$(realpath "$2")
source "$(dirname "$0")/../e2e/lib.sh" "$build" "$source_dir"
peers=${3:-64}
seconds=${4:-20}
rounds=${5:-2}
loss=${6:-10}
references=()
for r in ${ZALN_BENCH_REFERENCE:-}; do references+=("$(realpath "$r")"); done
video=${ZALN_BENCH_VIDEO:-offscreen}
enter_work_folder
[ "$video" = x11 ] && start_xvfb "$work"
ticks=$(getconf CLK_TCK)

# One game folder per build, each with that build's server game.
builds=("$ZALN_BUILD" "${references[@]}")
for b in "${!builds[@]}"; do
  cp -r base "base$b"
  cp "${builds[$b]}/main/mogame_mp_x64.so" "base$b/main/"
done

cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
# count_logs REGEX PREFIX: how many of the logs PREFIX.*.log have a match.
count_logs() { { grep -l -E "$1" "$2".*.log 2> /dev/null || true; } | wc -l; }
load1() { cut -d' ' -f1 /proc/loadavg; }

# start_measure PID: notes the process's time and the clock; end_measure
# PID SECONDS [PROFILE] waits until SECONDS have passed since then and sets
# $share (of a core) and $loads ("a -> b"); with PROFILE, perf's
# processor-clock samples of the process over the wait go to that file.
start_measure() {
  l0=$(load1)
  t0=$(date +%s%N); c0=$(cpu_ticks "$1")
}
end_measure() {
  local t1 c1 rest
  rest=$(awk -v s="$2" -v ns=$(( $(date +%s%N) - t0 )) 'BEGIN { r = s - ns / 1e9; printf "%.3f", (r > 0 ? r : 0) }')
  if [ -n "${3:-}" ]; then
    perf record -q -e cpu-clock -p "$1" -o "$3" -- sleep "$rest" > /dev/null 2>&1 || echo "perf record failed"
  else
    sleep "$rest"
  fi
  c1=$(cpu_ticks "$1"); t1=$(date +%s%N)
  share=$(awk -v c=$((c1 - c0)) -v hz="$ticks" -v ns=$((t1 - t0)) 'BEGIN { printf "%.4f", c / hz / (ns / 1e9) }')
  loads="$l0 -> $(load1)"
}

# run_one INDEX ROUND: one server, idle and then busy; appends to results.
results=()
run_one() {
  local b=$1 round=$2 ded=${builds[$1]}/zaln_ded_x86 port relay_port i idle idle_loads connected failed
  port=$("$ZALN_BUILD/zaln_query" --free-port)
  local launch=("$ded")
  [ -n "${ZALN_BENCH_CALLGRIND:-}" ] &&
    launch=(valgrind --tool=callgrind --callgrind-out-file="$ZALN_BENCH_CALLGRIND/callgrind.$b.$round.out" "$ded")
  SDL_VIDEODRIVER=$video start_server "server$b.$round.log" "${launch[@]}" +set net_port "$port" +set sv_maxclients "$peers" \
    +set fs_basepath "$work/base$b" +set fs_homepath "$work/home$b.$round" +set sv_queryRate 0 \
    +set sv_queryTotalRate 0 +set sv_challengeRate 0 "+map sample"
  port=$server_port
  start_measure "$server_pid"
  end_measure "$server_pid" "$seconds"
  idle=$share idle_loads=$loads

  relay_port=$("$ZALN_BUILD/zaln_query" --free-port)
  # It ends by itself a little after the peers' session, saying what it
  # forwarded and lost.
  "$ZALN_BUILD/zaln_relay" "$relay_port" "127.0.0.1:$port" $((seconds + 2)) --loss "$loss" --seed "$round" \
    > "relay$b.$round.log" 2>&1 &
  local relay_pid=$!
  track_pid "$relay_pid"
  relay_port=$(listening_port "relay$b.$round.log")
  # The peers' whole session, their joins included, as players come to a
  # server: the measurement starts as they do.
  local peer_pids=()
  start_measure "$server_pid"
  for i in $(seq 1 "$peers"); do
    "$ZALN_BUILD/zaln_peer" "127.0.0.1:$relay_port" --name "peer$i" connect move $((seconds * 1000)) \
      > "peer$b.$round.$i.log" 2>&1 &
    peer_pids+=($!)
    track_pid "$!"
  done
  end_measure "$server_pid" "$seconds" "${ZALN_BENCH_PERF:+$ZALN_BENCH_PERF/perf.$b.$round.data}"
  connected=$(count_logs '^gamestate ' "peer$b.$round")
  failed=$(count_logs '^connect failed' "peer$b.$round")
  for i in "${peer_pids[@]}"; do stop_pid "$i"; done
  wait_for_exit "$relay_pid" 30
  stop_pid "$server_pid"
  printf '%-40s round %d: idle %6.2f%% of a core (load %s), %d of %d peers joining and playing (%d gave up joining) %6.2f%% (load %s); relay: %s\n' \
    "$ded" "$round" "$(awk -v s="$idle" 'BEGIN { print s * 100 }')" "$idle_loads" "$connected" "$peers" "$failed" \
    "$(awk -v s="$share" 'BEGIN { print s * 100 }')" "$loads" "$(tail -n 1 "relay$b.$round.log")"
  results+=("$b $idle $share")
}

for round in $(seq 1 "$rounds"); do
  for b in "${!builds[@]}"; do run_one "$b" "$round"; done
done

# The mean shares per build, and this build's busy share over each other's.
printf '%s\n' "${results[@]}" | awk -v peers="$peers" -v loss="$loss" -v s="$seconds" -v names="${builds[*]}" '{
    idle[$1] += $2; busy[$1] += $3; n[$1]++
  } END {
    split(names, name, " ")
    for (b = 0; b in n; b++)
      printf "%s: idle %.2f%%, %d peers at %d%% loss for %d s %.2f%% of a core (mean of %d)\n",
             name[b + 1], idle[b] / n[b] * 100, peers, loss, s, busy[b] / n[b] * 100, n[b]
    for (b = 1; b in n; b++)
      if (busy[b] > 0)
        printf "busy share of %s over %s: %.3f\n", name[1], name[b + 1], (busy[0] / n[0]) / (busy[b] / n[b])
  }'

if [ -n "${ZALN_BENCH_CALLGRIND:-}" ]; then
  for profile in "$ZALN_BENCH_CALLGRIND"/callgrind.*.out; do
    echo "== $profile: the costliest functions"
    callgrind_annotate "$profile" 2> /dev/null | grep -E '^ *[0-9,]+ \(' | head -n 16
    echo "== $profile: the console window's drawing (none where nobody sees it)"
    callgrind_annotate --threshold=100 "$profile" 2> /dev/null |
      grep -E 'DImGuiSdl_(NewFrame|RenderDrawData|Present|BlitRect|FillRect|RasterTriangle|SampleTexture)|ConWin_Layout|ImGui::(NewFrame|Render)\(|RasterCommand' ||
      echo "(nothing)"
  done
fi
