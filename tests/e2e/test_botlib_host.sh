#!/usr/bin/env bash
# zaln_botlib_host on the real server with the sample server game, on the
# sample map and the course with the build's bot scripts: a skill-2
# character blended from skills 1 and 4 and logged to botlib.log, an initial
# chat of the sample chat file that reaches the bot as "say", the course's
# map locations and camp spots; the sample map's loading, its route cache
# made once and read back with its routes to the doorways, an older
# writer's route cache rebuilt, a route switched off and on, a hiding place the
# server game confirms, out-of-date and wrong-version area files, a map with
# only its first world's file; and bots running through the game's world.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
botlib_host_folder sample course
cp "$ZALN_BUILD"/main/mogame_mp_x64.so main/
HOST=$ZALN_BUILD/zaln_botlib_host

# Rooms A, B and C and the corridor; the B-C doorway.
A=128,128,24 CORRIDOR=768,256,24 B=1400,150,24 C=1280,960,24
DOOR_BC=(1216,500,0 1344,540,100)

# The first load makes the visibility and the routing caches and writes the
# route cache; the second reads it and answers alike.
run_host sample load $A $CORRIDOR $B $C \; route $A $C \; doorways
expect_rc 0
expect_line "loaded maps/sample_b0.aas"
expect_line "loaded maps/sample_b1.aas"
expect_match "^AAS_CreateVisibility: compressed vis size = [0-9]+$"
expect_line "AAS_CreateAllRoutingCache"
expect_line "route cache written to maps/sample_b0.rcd"
for place in "$A: area 1" "$CORRIDOR: area 6" "$B: area 8" "$C: area 10"; do expect_line "$place"; done
first_route=$(grep '^route from' <<< "$out")
expect_match "^route from area 1 to area 10: time [0-9]+, first reachability [0-9]+: walk to area [0-9]+$"
# The set-up made the portal caches towards the map's three doorways.
expect_line "portal caches towards doorways: 3 held, 0 made"
fresh_doorways=$(grep '^doorway area' <<< "$out")
if [ "$(grep -c '^doorway area [0-9]*: routes from 9 of 9 areas' <<< "$fresh_doorways")" != 3 ]; then
  echo "FAIL: routes to the doorways after the first load:"; echo "$fresh_doorways"; failures=$((failures + 1))
fi
rcd=home/main/maps/sample_b0.rcd
cp "$rcd" fresh.rcd

# (The route that is not there makes the exit status 1.)
run_host sample route $A $C \; block "${DOOR_BC[@]}" \; route $A $C \; unblock \; route $A $C
expect_rc 1
expect_no_match "AAS_CreateVisibility|AAS_CreateAllRoutingCache|route cache written"
routes=$(grep -E '^(no )?route from' <<< "$out")
if [ "$routes" != "$first_route"$'\n'"no route from area 1 to area 10"$'\n'"$first_route" ]; then
  echo "FAIL: routes before, while and after blocking the B-C doorway:"; echo "$routes"; failures=$((failures + 1))
fi

# A load that reads the route cache keeps its portal caches towards the
# doorways: the routes to them make none again, and are the first load's.
run_host sample doorways
expect_rc 0
expect_no_match "AAS_CreateVisibility|AAS_CreateAllRoutingCache|route cache written"
expect_line "portal caches towards doorways: 3 held, 0 made"
if [ "$(grep '^doorway area' <<< "$out")" != "$fresh_doorways" ]; then
  echo "FAIL: routes to the doorways from the route cache:"; grep '^doorway area' <<< "$out"; failures=$((failures + 1))
fi

# The route cache as an older writer left it (no routes word in its
# records) is read as though there were none: the load builds everything,
# gives the first load's routes and writes the first load's file again,
# which the next load reads.
"$ZALN_BUILD/zaln_routecache" older fresh.rcd "$rcd"
if cmp -s fresh.rcd "$rcd"; then echo "FAIL: the older route cache is the file written now"; failures=$((failures + 1)); fi
run_host sample doorways
expect_rc 0
expect_line "AAS_CreateAllRoutingCache"
expect_line "route cache written to maps/sample_b0.rcd"
expect_no_match "route cache dump|Fatal"
expect_line "portal caches towards doorways: 3 held, 0 made"
if [ "$(grep '^doorway area' <<< "$out")" != "$fresh_doorways" ]; then
  echo "FAIL: routes to the doorways after rebuilding an older route cache:"; grep '^doorway area' <<< "$out"
  failures=$((failures + 1))
fi
if ! cmp -s fresh.rcd "$rcd"; then echo "FAIL: the rebuilt route cache is not the first load's"; failures=$((failures + 1)); fi
run_host sample doorways
expect_rc 0
expect_no_match "AAS_CreateAllRoutingCache|route cache written"
expect_line "portal caches towards doorways: 3 held, 0 made"

# The searcher south of the pillar, the enemy west of it: the hiding place
# is east of the pillar, and the server game's own trace agrees.
run_host sample hide 256,112,24 112,256,24
expect_rc 0
expect_match "^hide in area 2 at 400.0 256.0 [0-9.]+$"
expect_line "the server game says the enemy does not see it"

# A bot walks from room A through the corridor to room C; each door opens
# as it comes near (the game's log), and it waits for the last to sink.
run_host sample bot $A $C
expect_rc 0
expect_line "bot from area 1 to goal area 10"
expect_match "^frame 10: [0-9.]+ [0-9.]+ 24.0, area [0-9]+, walk$"
expect_match "^reached goal area 10 after [0-9]+ frames$"
expect_line "travel types used: walk"
for door in 67 68 69; do
  if ! grep -q "Door $door opens" home/main/mogame.log; then
    echo "FAIL: door $door did not open for the bot"; failures=$((failures + 1))
  fi
done

# With the B-C doorway switched off no move leads on.
run_host sample block "${DOOR_BC[@]}" \; bot $A $C
expect_rc 1
expect_match "^failure: no way on from area 1 after [0-9]+ frames$"

# On the course the bot climbs the step and the barrier, drops off the
# ledge, jumps the gap, takes the jump pad and the teleporter, and rides the
# game's lift up (it stands 24 above the lift's top at 128). With the
# movement settings of these programs at 0 it does not step off at the top.
run_host course bot "START LINE" "THE GOAL"
for travel in "barrier jump" "walk off ledge" "jump" "jump pad"; do expect_match ", area [0-9]+, $travel$"; done
expect_match "^frame [0-9]+: [0-9.]+ 64.0 24.[0-9], area 15, elevator$"
expect_match "^frame [0-9]+: [0-9.]+ 64.0 152.[0-9], area 16, elevator$"

# A move that fails makes the host re-plan, as a server game does, and a run
# that comes no nearer its goal ends as a failure, long before the frame
# limit: up on the lift the bot never steps off (the movement settings of
# these programs are 0, so it heads for the lift's centre), and out of the
# pit it climbs the ladder, jumps back without a run-up and falls in again.
run_host course bot 2300,64,24 2650,64,152 \; bot 1368,64,-176 1160,64,24
expect_rc 1
expect_match "^frame [0-9]+: the move failed in area 1[56], re-planned$"
expect_match "^failure: no progress towards goal area 17 from area 1[56] after [0-9]+ frames, [1-9][0-9]* re-plans$"
expect_match "^failure: no progress towards goal area 5 from area [0-9]+ after [0-9]+ frames, [0-9]+ re-plans$"
expect_no_match "not reached after"

# Thirty seeded pairs of places with a route on the course: most arrive, and
# every run ends one way or the other.
run_host course pairs 1 30
expect_rc 0
arrived=$(sed -nE 's/^([0-9]+) of 30 pairs arrived, median [0-9.]+ times the route.s travel time$/\1/p' <<< "$out")
if [ -z "$arrived" ] || [ "$arrived" -lt 15 ] || [ "$(grep -c '^pair [0-9]*: ' <<< "$out")" != 30 ]; then
  echo "FAIL: the course's pairs:"; grep -E '^(pair|[0-9]+ of)' <<< "$out"; failures=$((failures + 1))
fi

# Area files of another map and of another version.
mkdir -p other/main/maps other/home
cp main/default.cfg main/mogame_mp_x64.so other/main/
cp main/maps/sample.bsp main/maps/sample_b1.aas other/main/maps/
cp main/maps/course_b0.aas other/main/maps/sample_b0.aas
printf '\x05' | dd of=other/main/maps/sample_b1.aas bs=1 seek=4 conv=notrunc 2> /dev/null
run_for 60 "$HOST" sample load +set fs_basepath "$work/other" +set fs_homepath "$work/other/home"
expect_rc 1
expect_line "^1Fatal: aas file maps/sample_b0.aas is out of date"
expect_line "^1Fatal: aas file maps/sample_b1.aas is version 5, not 8"
expect_line "no bot navigation for sample"

# A map with only its first world's file: the host takes that world, and
# the second's absence, which is normal, is not told.
mkdir -p first/main/maps first/home
cp main/default.cfg main/mogame_mp_x64.so first/main/
cp main/maps/sample.bsp main/maps/sample_b0.aas first/main/maps/
run_for 60 "$HOST" sample load $A \; route $A $C \; bot $A $C +set fs_basepath "$work/first" +set fs_homepath "$work/first/home"
expect_rc 0
expect_no_match "sample_b1|can't open|Fatal|no area file"
expect_no_match "no bot navigation"
expect_line "$A: area 1"
expect_match "^route from area 1 to area 10: time [0-9]+, first reachability [0-9]+: walk to area [0-9]+$"
expect_match "^reached goal area 10 after [0-9]+ frames$"

run_host -v log 1 sample character bots/sample_c.c 2
expect_rc 0
expect_line "loaded skill 1 from bots/sample_c.c"
expect_line "loaded skill 4 from bots/sample_c.c"
log=$(cat botlib.log)
for line in "bots/sample_c.cskill 2" "    3 0.400000" "    9 1"; do
  if ! grep -qxF -- "$line" <<< "$log"; then echo "FAIL: botlib.log lacks '$line'"; failures=$((failures + 1)); fi
done

run_host sample character bots/sample_c.c 3
expect_rc 0
expect_line "loaded skill 4 from bots/sample_c.c"

run_host sample chat bots/sample_t.c sample game_enter Bob
expect_rc 0
expect_line "loaded sample from bots/sample_t.c"
expect_line "client 1: say hello Bob!"

# The course's markers: its locations by name in any case, its camp spots
# without the one in solid. (The reachability computation's progress line
# has no end, so the answers are matched at their line's end.)
run_host course location "the goal"
expect_rc 0
expect_match "the goal at 3160.0 64.0 170.0, area 19$"
run_host course location "START LINE"
expect_rc 0
expect_match "START LINE at 100.0 64.0 40.0, area [1-9][0-9]*$"
run_host course location "nowhere"
expect_rc 1
expect_match "no location nowhere$"
run_host course campspots
expect_rc 0
expect_match "camp spot at 100.0 64.0 -300.0 in solid"
expect_match "camp spot at 200.0 64.0 40.0, area [1-9][0-9]*$"
run_host course character bots/sample_c.c 2
expect_rc 0
expect_line "loaded skill 1 from bots/sample_c.c"
expect_line "loaded skill 4 from bots/sample_c.c"

run_host sample chat bots/sample_t.c nothing game_enter Bob
expect_rc 1
expect_match "couldn't find chat nothing in bots/sample_t.c"
finish
