#!/usr/bin/env bash
# zaln_botlib_host_sp: the single-player bot library on the server's world of
# the course (no server game): the first load builds the visibility through
# the engine's potential-visibility test and writes the route caches at
# version 15, the next reads them, and a cache of the multiplayer programs
# (version 12) is named on the console and rebuilt. A bot climbs the ladder
# out of the pit (up: action 0x20), placed off the ladder's line (side bits
# 0x80 or 0x100), walks off the ledge into the pit, and on another route
# climbs down the ladder (0x40), each in a frame budget.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
botlib_host_folder course
HOST=$ZALN_BUILD/zaln_botlib_host_sp

version_of() { od -An -t d4 -j 4 -N 4 "$1" | tr -d ' '; }

run_host course load 100,64,24
expect_rc 0
expect_match "^AAS_CreateVisibility: compressed vis size = [0-9]+$"
expect_line "AAS_CreateAllRoutingCache"
expect_line "route cache written to maps/course_b0.rcd"
rcd=home/main/maps/course_b0.rcd
if [ ! -f "$rcd" ] || [ "$(version_of "$rcd")" != 15 ]; then
  echo "FAIL: $rcd missing or not of version 15"; failures=$((failures + 1))
fi

run_host course load 100,64,24
expect_rc 0
expect_no_match "AAS_CreateVisibility|AAS_CreateAllRoutingCache|route cache written"

# The multiplayer programs' version in the header: named, rebuilt, rewritten.
printf '\x0c\x00\x00\x00' | dd of="$rcd" bs=1 seek=4 conv=notrunc status=none
run_host course load 100,64,24
expect_rc 0
expect_match "route cache dump has wrong version 12, should be 15"
expect_line "route cache written to maps/course_b0.rcd"
if [ "$(version_of "$rcd")" != 15 ]; then
  echo "FAIL: the rebuilt route cache is not of version 15"; failures=$((failures + 1))
fi

# Up the ladder from 16 units beside its line, off the ledge into the pit,
# and from the floor before the pit down the ladder to the pool.
run_host course bot 1391,80,-176 1450,64,24 \; bot 1450,64,24 1320,64,-170 \; bot 1100,64,24 1320,64,-170
expect_rc 0
expect_match "^frame 1: ladder actions 0x120$"
expect_match "ladder actions 0x40$"
expect_match "^reached goal area 10 after [0-9]+ frames$"
expect_match "^travel types used: walk off ledge$"
expect_match "^travel types used: ladder, walk off ledge, swim$"
expect_no_match "failure"
run_host course bot 1391,48,-176 1450,64,24
expect_rc 0
expect_match "^frame 1: ladder actions 0xa0$"
finish
