#!/usr/bin/env bash
# The single-player program, as a player starts it on an X server of its
# own, on the generated maps as maps come: the sample map with only its
# first world's area file (as every real map) loads that world and says
# nothing of the second; the course without any area file is played
# without bots, which is said once, as a warning and never as a fatal
# error. Neither map's light grid is refused by the renderer.
# Usage: test_sp_map_navigation.sh BUILD_DIR SOURCE_DIR [PROGRAM]
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
sp_display_folder "${3:-}"
cp "$ZALN_BUILD/main/maps/sample_b0.aas" "$ZALN_BUILD/main/maps/course.bsp" base/main/maps/
common=(+set fs_basepath "$work/base" +set fs_homepath "$work/home" +set r_mode 3 +set r_fullscreen 0
        +set com_introplayed 1)

# play MAP: the program on MAP until its client game has seen a few
# snapshots (the map plays); $out is what it printed.
play() {
  "$ZALN_SP" "${common[@]}" +map "$1" > "$1.log" 2>&1 &
  local pid=$!
  track_pid "$pid"
  wait_for_text "$1.log" "cgame: snapshot 5 " 120
  stop_pid "$pid"
  out=$(cat "$1.log")
}

play sample
expect_line "loaded maps/sample_b0.aas"
expect_line "AAS initialized."
expect_no_match "sample_b1|Fatal|can't open|no area file|no bot navigation"
expect_no_match "light grid mismatch"

play course
expect_line "^3Warning: no area file for map course: maps/course_b0.aas not found"
if [ "$(grep -c "no area file" <<< "$out")" != 1 ]; then
  echo "FAIL: the missing area file is not told exactly once"; failures=$((failures + 1))
fi
expect_line "mogame: no bot navigation for course"
expect_no_match "Fatal|can't open|trying to load"
expect_no_match "light grid mismatch"
finish
