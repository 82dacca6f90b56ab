#!/usr/bin/env bash
# zaln_botlib_host on the sample map and the course with the build's bot
# scripts: a skill-2 character blended from skills 1 and 4 and logged to
# botlib.log, an initial chat of the sample chat file that reaches the bot
# as "say", and the course's map locations and camp spots.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p main/maps main/bots home
printf '// e2e\n' > main/default.cfg
cp "$ZALN_BUILD"/main/maps/sample.bsp "$ZALN_BUILD"/main/maps/sample_b0.aas "$ZALN_BUILD"/main/maps/sample_b1.aas main/maps/
cp "$ZALN_BUILD"/main/maps/course.bsp "$ZALN_BUILD"/main/maps/course_b0.aas "$ZALN_BUILD"/main/maps/course_b1.aas main/maps/
cp "$ZALN_BUILD"/main/bots/* main/bots/
HOST=$ZALN_BUILD/zaln_botlib_host
core=(+set fs_basepath "$work" +set fs_homepath "$work/home")

run_host() {
  set +e
  out=$(timeout 60 "$HOST" "$@" "${core[@]}" 2>&1)
  rc=$?
  set -e
}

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
