#!/usr/bin/env bash
# Bots in the single-player program stay as long as the player keeps them:
# seventeen bots added with the sample game's "addbot" on the sample map
# (sv_maxclients 24) outlive many time-out periods (sv_timeout 2 here),
# several "map sample" changes and a "savegame" and "loadgame", and each
# walks again after every change, which the positions the sample game's
# "where" prints show; an "addbot" after all that finds a free slot. At
# every listing no two players stand at one point, and right after each
# change and the load no two bodies overlap: players that enter at once
# start apart, six around each of the map's three spots. The load puts
# every bot back where the savegame has it. Typed into the console under
# an X server of its own. The periods are server time, read from the
# client game's snapshot lines.
# Usage: test_sp_bots_stay.sh BUILD_DIR SOURCE_DIR [PROGRAM]
# BOTS_MAP, BOTS_COUNT and BOTS_WALK (0: the map has nothing the bots walk
# to, and they stand where they start) give another map
# (test_sp_bots_course.sh).
# By hand, a longer run: BOTS_TIMEOUT=120 BOTS_MAPS=5 BOTS_MAP_MS=100000
# BOTS_RUN_LIMIT=900 (seconds the program may run) play six maps of 100 s
# each with the program's default time-out.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
sp_display_folder "${3:-}"
map=${BOTS_MAP:-sample}
bots=${BOTS_COUNT:-17}
walk=${BOTS_WALK:-1}
cp "$ZALN_BUILD/main/maps/$map.bsp" "$ZALN_BUILD/main/maps/${map}_b0.aas" base/main/maps/
timeout_s=${BOTS_TIMEOUT:-2}
maps=${BOTS_MAPS:-5}
# Each map plays two time-out periods and more (a client times out six
# frames past the limit).
map_ms=${BOTS_MAP_MS:-$((timeout_s * 2000))}

SP_TIME_LIMIT=${BOTS_RUN_LIMIT:-600} start_sp game.log +set in_mouse 0 +set sv_maxclients 24 +set sv_timeout "$timeout_s" \
  +map "$map"
wait_for_match game.log '^cgame: snapshot [0-9]+ time [0-9]+ player 0 at ' 60
"$XDRIVE" key "$TITLE" grave
# place N LINES: where bot N is (x y) in the lines of where.
place() { grep -E "^player $1 at " <<< "$2" | awk '{print $4, $5}' || true; }
# check_bots WHEN BEFORE AFTER: every bot is in both listings; with BEFORE
# given, each has moved since (or, on a map without anything the bots walk
# to, stands where it was).
check_bots() {
  local n was now
  for n in $(seq 1 $bots); do
    was=$(place "$n" "$2")
    now=$(place "$n" "$3")
    if [ -z "$now" ] || { [ -n "$2" ] && [ -z "$was" ]; }; then
      echo "FAIL: $1: bot $n is not in the game"; failures=$((failures + 1))
    elif [ -z "$2" ]; then
      echo "$1: bot $n at $now"
    elif [ "$walk" = 0 ]; then
      echo "$1: bot $n from $was at $now"
    elif [ "$was" = "$now" ]; then
      echo "FAIL: $1: bot $n stands at $now"; failures=$((failures + 1))
    else
      echo "$1: bot $n walked from $was to $now"
    fi
  done
}

# check_apart WHEN LINES: no two players of a listing stand at one point
# (bodies hold each other a body's width apart; players kept as one body
# walk on at one point).
check_apart() {
  local same
  same=$(awk '{print $4, $5, $6}' <<< "$2" | sort | uniq -d)
  if [ -n "$same" ]; then
    echo "FAIL: $1: players at one point: $same"; failures=$((failures + 1))
    grep -F -- "$(head -n 1 <<< "$same")" <<< "$2"
  fi
}

# check_clear WHEN LINES: as check_apart, and no two bodies of the listing
# overlap (a body is 30 units wide and 56 high; "where" rounds to whole
# units, so bodies that only touch may show a unit closer).
check_clear() {
  local overlaps
  check_apart "$@"
  overlaps=$(awk '{ n[NR] = $2; x[NR] = $4; y[NR] = $5; z[NR] = $6 }
    function abs(v) { return v < 0 ? -v : v }
    END { for (i = 1; i <= NR; i++) for (j = i + 1; j <= NR; j++)
      if (abs(x[i] - x[j]) < 29 && abs(y[i] - y[j]) < 29 && abs(z[i] - z[j]) < 55)
        print "players " n[i] " and " n[j] " at " x[i] " " y[i] " and " x[j] " " y[j] }' <<< "$2")
  if [ -n "$overlaps" ]; then
    echo "FAIL: $1: bodies overlap:"; echo "$overlaps"; failures=$((failures + 1))
  fi
}

# What the player's client game is told of those who enter (kept bots
# enter a new map before the player, who is not told of them).
entered_line() { echo "^cgame: server command [0-9]+: print $1 entered the game"; }

for n in $(seq 1 $bots); do console addbot; done
wait_for_count game.log "$(entered_line 'bot[0-9]+')" $bots 60
start=$(server_time)
now=$(where)
check_bots "after addbot" "" "$now"
check_clear "after addbot" "$now"

for change in $(seq 1 "$maps"); do
  play "$map_ms"
  # Where the change put the bots, before the player is back in the game.
  placed=$(where "map $map")
  check_clear "map change $change, as the bots enter" "$placed"
  wait_for_count game.log "$(entered_line Player)" $((change + 1)) 60
  "$XDRIVE" key "$TITLE" grave
  play 1000
  now=$(where)
  check_bots "map change $change" "$placed" "$now"
  check_apart "map change $change" "$now"
done

# A savegame, then its load, which restarts the map in place: the bots
# enter again, each put back where the savegame has it.
play "$map_ms"
saved=$(where "savegame bots")
wait_for_text game.log "Saved save/bots.svg: $((bots + 1)) players" 30
check_apart "savegame" "$saved"
play 1000
loaded=$(where "loadgame bots")
wait_for_text game.log "mogame: savegame restored ($((bots + 1)) players" 60
check_clear "loadgame, as the bots enter" "$loaded"
# Near where it was saved, not at a spot: the restart runs the game for a
# few frames of its own, which the bots walk on.
for n in $(seq 1 $bots); do
  read -r sx sy <<< "$(place "$n" "$saved")"
  read -r lx ly <<< "$(place "$n" "$loaded")"
  if (( (sx - lx) * (sx - lx) + (sy - ly) * (sy - ly) > 128 * 128 )); then
    echo "FAIL: loadgame: bot $n at $lx $ly, saved at $sx $sy"; failures=$((failures + 1))
  fi
done
# A restart in place leaves the console open.
wait_for_count game.log "$(entered_line Player)" $((maps + 2)) 60

play "$map_ms"
now=$(where)
check_bots "end" "" "$now"
check_apart "end" "$now"
echo "server time played with the bots: $(( $(server_time) - start )) ms over $maps map changes and a load"

console addbot
wait_for_text game.log "print bot$((bots + 1)) entered the game" 30
out=$(cat game.log)
expect_no_match 'timed out'
expect_no_match 'addbot: no free client slot'
expect_no_match '^ERROR:|Server crashed'
stop_pid "$game_pid"
finish
