#!/usr/bin/env bash
# A player joins a busy pure server, again and again: a dedicated server on
# a generated map of a game's size (a square of furnished rooms, thousands
# of surfaces), its map in an archive beside large archives (40,000 files
# in all, so that the client's restart of its search path for the
# server's checksum feed takes a while), already holds PEERS protocol peers (zaln_peer), and
# the multiplayer program, started as a player starts it with "+connect
# HOST:PORT" last, joins JOINS times in a row, each time a new process that
# is ended (SIGTERM, the orderly quit) once it is in the game. While the
# client reads its gamestate and restarts its search path, the server keeps
# sending it messages (each server frame, on the local network); one taken
# by the event loop that the end of loading runs must leave the gamestate's
# message whole. Every join must reach the game: no
# "Illegible server message", no error, no return to the menu.
#   test_client_joins_busy_server.sh BUILD_DIR SOURCE_DIR [PEERS] [JOINS]
# (60 peers and 4 joins unless told: they fill the 64 slots. A player that
# leaves frees its slot once the server has its disconnect; a server that
# cannot read as fast as its clients send loses datagrams, that one too,
# and keeps the slot until the player times out. The next join waits for
# the slot only where it would find none free.)
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$1" "$2"
peers=${3:-60}
joins=${4:-4}
enter_work_folder
start_xvfb "$work"
QUERY=$ZALN_BUILD/zaln_query

# The first port each program tries: the server's and each client
# process's own (the server's real one is the one it reports).
take_port() { "$QUERY" --free-port; }

# The level: the map of rooms in an archive, the sample shaders and
# textures it is drawn with, and four archives of 10,000 small files.
cp -r "$ZALN_BUILD"/main/scripts "$ZALN_BUILD"/main/textures "$ZALN_BUILD"/main/gfx base/main/
"$ZALN_BUILD"/tools/zaln_make_sample_map --large 10 busy.bsp
printf 'filler of the archive\n' > filler.txt
"$ZALN_BUILD/zaln_pk3" base/main/busy.pk3 maps/busy.bsp=busy.bsp
for a in 1 2 3 4; do
  entries=()
  for i in $(seq 1 10000); do entries+=("docs/part$a/notes$((i % 50))/note$i.txt=filler.txt"); done
  "$ZALN_BUILD/zaln_pk3" "base/main/notes$a.pk3" "${entries[@]}"
done

port=$(take_port)
# The operator lifts the query and challenge limits, as for a crowd that
# arrives at once; sv_pure is on (its default), and the slots of clients
# that left are freed as the developer line tells.
start_server server.log timeout 1800 "$ZALN_DED" +set net_port "$port" +set fs_basepath "$work/base" \
  +set fs_homepath "$work/server" +set sv_maxclients 64 +set sv_pure 1 +set sv_queryRate 0 \
  +set sv_queryTotalRate 0 +set sv_challengeRate 0 +set developer 1 "+map busy"
port=$server_port
grep -qE '^[0-9]+ files in pk3 files$' server.log || { echo "FAIL: the server loaded no archive"; exit 1; }

# Each peer sends ten messages a second, a user command in each, and asks
# for five snapshots a second: sixty players at a player's thirty messages
# and twenty snapshots would be more work than a sanitizer build's server
# on a crowded core can do, and it would lose most datagrams, the joining
# player's among them.
for i in $(seq 1 "$peers"); do
  timeout 1800 "$ZALN_BUILD/zaln_peer" "127.0.0.1:$port" --name "peer$i" --interval 100 --userinfo '\snaps\5' \
    connect move 1800000 > "peer$i.log" 2>&1 &
  track_pid "$!"
done
# peers_in: how many peers have their gamestate. The wait goes on while
# they come in (progress_until): a crowded machine's server takes minutes
# over sixty.
peers_in() { { grep -l '^gamestate ' peer*.log 2> /dev/null || true; } | wc -l; }
all_in() { (( $(peers_in) >= peers )); }
progress_until "$peers" peers_in -- all_in ||
  { echo "FAIL: $(peers_in) of $peers peers in the game ($progress_why)"; exit 1; }
echo "$peers peers in the game after $SECONDS s"
# peer_snapshots: how many snapshots the first peer has had, the server's
# progress: a join is bounded by it, not by the machine's time, which a
# crowded machine stretches for the server and the client alike: a join
# takes some fifty to a hundred of them on an idle machine and on one core
# shared by eight tests alike, where it takes ten times as many seconds.
peer_snapshots() { count_lines peer1.log '^snapshot '; }

# One join: a new client process that connects; it has joined once its
# client game reads snapshots, and was dropped when it prints an error.
joined=0 dropped=0 seconds=() snapshots=()
settled() { grep -qE '^cgame: snapshot |^ERROR: ' "$1"; }
for j in $(seq 1 "$joins"); do
  log=join$j.log
  client_port=$(take_port)
  start=$SECONDS snapshots_before=$(peer_snapshots)
  : > "$log"
  SDL_VIDEODRIVER=x11 timeout 600 "$ZALN_MP" +set fs_basepath "$work/base" +set fs_homepath "$work/client" \
    +set net_port "$client_port" +set r_mode 3 +set r_fullscreen 0 "+connect 127.0.0.1:$port" > "$log" 2>&1 &
  client_pid=$!
  track_pid "$client_pid"
  progress_until 1200 peer_snapshots -- settled "$log" || echo "(the wait ended: $progress_why)"
  if grep -q '^cgame: snapshot ' "$log" && ! grep -q '^ERROR: ' "$log"; then
    joined=$((joined + 1))
    seconds+=($((SECONDS - start)))
    snapshots+=($(( $(peer_snapshots) - snapshots_before )))
  else
    dropped=$((dropped + 1))
    echo "FAIL: join $j did not reach the game in $((SECONDS - start)) s ($(( $(peer_snapshots) - snapshots_before )) snapshots of the first peer):"
    grep -E 'ERROR|Illegible|BAD CMD' "$log" || tail -n 20 "$log"
    echo "the server's lines since the join:"
    grep -E 'connect|Going from|timed out|overflow|dropped|error' server.log | tail -n 20
    failures=$((failures + 1))
  fi
  out=$(cat "$log")
  expect_no_match 'AddressSanitizer|runtime error'
  kill -TERM "$client_pid" 2> /dev/null || true
  wait_for_exit "$client_pid" 60
  # Its slot is free again before the next player comes, if that one needs it.
  if (( j < joins && peers + j >= 64 )); then
    wait_for_count server.log '^Going from CS_ZOMBIE to CS_FREE for ' "$j" 60
  fi
done

echo "peers: $peers in the game; joins: $joined of $joins reached the game, $dropped dropped;" \
  "seconds to the game: ${seconds[*]:-none} (snapshots of the first peer meanwhile: ${snapshots[*]:-none})"
out=$(cat server.log)
expect_no_match 'AddressSanitizer|runtime error'
out="(the join logs are in the work folder)"
finish
