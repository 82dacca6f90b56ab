#!/usr/bin/env bash
# Kept bots on one-spot rooms whose spot stands on an island in a sunken
# pool, written by zaln_make_pool_map: five bots and the player are carried
# through map changes to a pool of lava 16 units deep (its surface 2 below
# the island's floor), an empty pool 64 deep (a drop) and an empty pool 16
# deep. Of the places around the spot only one east of it lies on the
# island: over the lava and the drop every body starts on the island, on
# the spot or at that place, the four that find no other place sharing the
# spot, and the player, standing there a while, neither falls nor burns.
# The shallow empty pool seats all six around the spot, apart. The rooms
# have nothing the bots walk to: they stand where they start. Typed into
# the console under an X server of its own.
# Usage: test_sp_bots_pool.sh BUILD_DIR SOURCE_DIR [PROGRAM]
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
sp_display_folder "${3:-}"
bots=5
"$ZALN_BUILD/tools/zaln_make_pool_map" base/main/maps pool_lava lava 16
"$ZALN_BUILD/tools/zaln_make_pool_map" base/main/maps pool_drop empty 64
"$ZALN_BUILD/tools/zaln_make_pool_map" base/main/maps pool_dry empty 16

start_sp game.log +set in_mouse 0 +set sv_maxclients 8 +map pool_dry
wait_for_match game.log '^cgame: snapshot [0-9]+ time [0-9]+ player 0 at ' 60
"$XDRIVE" key "$TITLE" grave
entered_line() { echo "^cgame: server command [0-9]+: print $1 entered the game"; }

# check_count WHEN LINES N: the listing holds N players.
check_count() {
  local n
  n=$(grep -c . <<< "$2" || true)
  if [ "$n" -ne "$3" ]; then
    echo "FAIL: $1: $n players listed, $3 expected:"; echo "$2"; failures=$((failures + 1))
  fi
}
# check_on_island WHEN LINES: every player stands on the island, on the
# spot (0 0) or the place east of it (34 0), at the island's height (24
# over its floor, one more where a body was put and has not moved since).
check_on_island() {
  local off
  off=$(awk '!(($4 == 0 || $4 == 34) && $5 == 0 && ($6 == 24 || $6 == 25))' <<< "$2")
  if [ -n "$off" ]; then
    echo "FAIL: $1: off the island:"; echo "$off"; failures=$((failures + 1))
  else
    echo "$1: all on the island: $(awk '{printf "%s at %s %s; ", $2, $4, $5}' <<< "$2")"
  fi
}
# check_around WHEN LINES: no two players at one place, each on the spot or
# on its first ring (34-unit steps), bodies a body's width apart or more.
check_around() {
  local bad
  bad=$(awk '{ x = $4 < 0 ? -$4 : $4; y = $5 < 0 ? -$5 : $5 }
    !((x == 0 || x == 34) && (y == 0 || y == 34)) { print "not beside the spot:", $0 }
    { if (seen[($4 + 0) " " ($5 + 0)]++) print "two at", $4, $5 }' <<< "$2")
  if [ -n "$bad" ]; then
    echo "FAIL: $1:"; echo "$bad"; failures=$((failures + 1))
  else
    echo "$1: around the spot: $(awk '{printf "%s at %s %s; ", $2, $4, $5}' <<< "$2")"
  fi
}

for n in $(seq 1 $bots); do console addbot; done
wait_for_count game.log "$(entered_line 'bot[0-9]+')" $bots 60
check_around "after addbot" "$(where)"

change=0
for map in pool_lava pool_drop pool_dry; do
  change=$((change + 1))
  # Where the change put the bots, before the player is back in the game.
  placed=$(where "map $map")
  check_count "$map, as the bots enter" "$placed" $bots
  wait_for_count game.log "$(entered_line Player)" $((change + 1)) 60
  "$XDRIVE" key "$TITLE" grave
  play 1500
  now=$(where)
  check_count "$map" "$now" $((bots + 1))
  if [ "$map" = pool_dry ]; then
    check_around "$map, as the bots enter" "$placed"
    # The player, over the pool, has settled onto its floor now: its place
    # in x and y is the one it was given.
    check_around "$map" "$now"
  else
    check_on_island "$map, as the bots enter" "$placed"
    check_on_island "$map" "$now"
  fi
done

out=$(cat game.log)
expect_no_match 'A player burned'
expect_no_match 'addbot: '
expect_no_match '^ERROR:|Server crashed'
stop_pid "$game_pid"
finish
