#!/usr/bin/env bash
# zaln_camtool_sp plays camera files through the single-player program's
# camera paths: a FEATHER event on a path of base time 10 whose camera
# starts at 50 units a second lists 101 ease-in entries from 0 to 1000 ms
# rising by 0.5 to 50 and 100 ease-out entries from 9000 to 9990 ms falling
# from 49.5 to 0, and nothing else (the file's own speed change is gone);
# started twice the path keeps the same list; the camera arrives later than
# without the ramps. The multiplayer build's tool knows no FEATHER.
# Usage: test_sp_camtool.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
enter_work_folder
cd base
mkdir -p main/cameras
CAMTOOL=$ZALN_BUILD/zaln_camtool_sp
# 500 units in 10 s: the start computes 50 units a second.
cat > main/cameras/feather.camera <<'CAM'
time 10
camera_interpolated { time 10000 velocity 0 5000 1 startPos ( 0 0 0 ) endPos ( 500 0 0 ) }
event { type 13 param 7 time 4000 }
}
CAM

# camtool TOOL ARGS...: runs the tool, sets $out and $rc.
camtool() {
  local tool=$1; shift
  run_for 60 "$tool" "$@"
}
count() { grep -cE -- "$1" <<< "$out" || true; }

# The list, line for line, as awk computes it.
expected=$(awk 'BEGIN {
  for (n = 0; n <= 100; n++) printf "velocity %d 10 %.6f\n", n * 10, n * 0.5
  for (n = 0; n < 100; n++) printf "velocity %d 10 %.6f\n", 9000 + n * 10, 49.5 - n * 0.5 }')
for starts in 1 2; do
  camtool "$CAMTOOL" -v -s "$starts" cameras/feather.camera 0 1000 11000
  expect_rc 0
  listed=$(grep '^velocity ' <<< "$out" || true)
  [ "$listed" = "$expected" ] ||
    { echo "FAIL: started $starts times, the velocity entries are not the ramps:"; head -n 5 <<< "$listed";
      failures=$((failures + 1)); }
done
[ "$(count '^velocity ')" = 201 ] || { echo "FAIL: $(count '^velocity ') entries after two starts"; failures=$((failures + 1)); }
# 0.005 x (0 + 1 + ... + 99) units in the first second, 50 a second after.
expect_line "1000: eye 24.750 0.000 0.000 yaw 0.000 pitch 0.000 fov 90.000"
expect_line "2000: eye 74.750 0.000 0.000 yaw 0.000 pitch 0.000 fov 90.000"
expect_match '^10000: eye 449\.[0-9]+ 0\.000 0\.000 '
expect_line "11000: end"

# The multiplayer tool keeps the file's entry and ignores the event.
camtool "$ZALN_BUILD/zaln_camtool" -v cameras/feather.camera 0 1000 1000
expect_rc 0
[ "$(count '^velocity ')" = 1 ] || { echo "FAIL: the multiplayer tool lists $(count '^velocity ') entries"; failures=$((failures + 1)); }
expect_line "velocity 0 5000 1.000000"
finish
