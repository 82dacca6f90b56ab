#!/usr/bin/env bash
# zaln_camtool plays camera files through the camera-path library: a path
# of base time 30 views at 30999 ms and ends at 31000; a 2 s WAIT at
# 5000 ms gives the camera 100 slow-down entries, one pause and 101
# speed-up entries and ends the path at 33000; an FOV change to 60 over 2 s
# fired at 1000 reads 75 at 2000 and 60 at 3000; a file of only "}" gets the
# default camera with its message; a file without its last "}" is a script
# error (exit 1); the build's sample camera runs through its chain with its
# four fades.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
enter_work_folder
cd base
mkdir -p main/cameras
cp "$ZALN_BUILD"/main/cameras/*.camera main/cameras/
CAMTOOL=$ZALN_BUILD/zaln_camtool
cat > main/cameras/thirty.camera <<'CAM'
time 30
camera_fixed { pos ( 0 0 0 ) }
}
CAM
cat > main/cameras/wait.camera <<'CAM'
time 30
camera_fixed { baseVelocity 50 pos ( 0 0 0 ) }
event { type 1 param 2 time 5000 }
}
CAM
cat > main/cameras/fov.camera <<'CAM'
camera_fixed { pos ( 0 0 0 ) }
event { type 6 param "60 2" time 1000 }
}
CAM
printf '}\n' > main/cameras/brace.camera
printf 'time 5\ncamera_fixed { pos ( 0 0 0 ) }\n' > main/cameras/open.camera

# camtool ARGS...: runs the tool, sets $out and $rc.
camtool() {
  run_for 60 "$CAMTOOL" "$@"
}

camtool cameras/thirty.camera 30999 1 31000
expect_rc 0
expect_line "30999: eye 0.000 0.000 0.000 yaw 0.000 pitch 0.000 fov 90.000"
expect_line "31000: end"

camtool -v cameras/wait.camera 32990 10 33000
expect_rc 0
count() { grep -cE -- "$1" <<< "$out" || true; }
slow=$(count '^velocity (4[0-9]{3}) 10 ')
pause=$(count '^velocity 5000 2000 0\.000000$')
fast=$(count '^velocity ([7][0-9]{3}|8000) 10 ')
[ "$slow" = 100 ] && [ "$pause" = 1 ] && [ "$fast" = 101 ] ||
  { echo "FAIL: velocity entries $slow slow-down, $pause pause, $fast speed-up"; failures=$((failures + 1)); }
expect_line "velocity 4000 10 50.000000"
expect_line "velocity 8000 10 50.000000"
expect_match '^32990: eye '
expect_line "33000: end"

camtool cameras/fov.camera 0 1000 3000
expect_rc 0
expect_match '^1000: eye .* fov 90\.000$'
expect_match '^2000: eye .* fov 75\.000$'
expect_match '^3000: eye .* fov 60\.000$'

camtool cameras/brace.camera 0 10 20
expect_rc 0
expect_line "no camera position specified"
expect_line "20: eye 0.000 0.000 0.000 yaw 0.000 pitch 0.000 fov 90.000"

camtool cameras/open.camera
expect_rc 1
expect_line "File cameras/open.camera, line 3: MatchToken:  != }"

camtool cameras/sample.camera
expect_rc 0
expect_line "0: fade 0 0 0 255 0.000000"
expect_line "0: fade 0 0 0 0 1000.000000"
expect_line "14000: fade 0 0 0 255 1000.000000"
expect_line "15500: fade 0 0 0 0 500.000000"
expect_line "16000: end"
finish
