#!/usr/bin/env bash
# "music B onetimeonly" in the single-player program, as SDL's disk audio
# driver receives it: with tone a looping on the sample map, the command
# plays tone b once and then goes back to a; no file "onetimeonly.wav" is
# looked for. The pieces are told apart by their pitch; windows the
# program did not mix in time are left out.
# Usage: test_sp_music_onetimeonly.sh BUILD_DIR SOURCE_DIR [PROGRAM]
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
sp_display_folder "${3:-}"
CAPTURE_CHECK=$ZALN_BUILD/tests/sound/zaln_capture_check
# One second of each piece, 22050 Hz stereo, the same pitch on both sides.
mkdir -p base/main/music
"$ZALN_BUILD/zaln_wav" tone base/main/music/a.wav 22050 2 22050 12000 440 440
"$ZALN_BUILD/zaln_wav" tone base/main/music/b.wav 22050 2 22050 12000 660 660

# At 20 frames a second (two command-buffer runs each): the map and its
# client game start; the client game raises the master volume ("fadeup
# 0"); a loops for 1.5 s, then b is played once; about 4 s more. Then the
# same at 2 frames a second, the program's frames as far apart as the half
# second it mixes ahead: the music must be read ahead of the mix each frame,
# or the device plays silence between the frames.
# A run whose windows were mostly not mixed in time tells nothing, and is
# made again (three times at most). Each run is bounded in frames (eight
# times the frame rate, and the map's start), not in seconds, which a busy
# machine's frames stretch.
for fps in 20 2; do
  for attempt in 1 2 3; do
    rm -f audio.raw
    run_frames 2000 "$ZALN_SP" +set fs_basepath "$work/base" +set fs_homepath "$work/home" +set r_mode 3 \
      +set r_fullscreen 0 +set com_introplayed 1 +set com_recommendedSet 1 +set com_maxfps "$fps" \
      +set s_musicvolume 1 +set s_debugMusic 1 +set sv_pure 0 "+map sample" "+wait $((fps * 5))" "+fadeup 0" \
      "+music music/a" "+wait $((fps * 3))" "+music music/b onetimeonly" "+wait $((fps * 8))" +quit
    set +e
    pieces=$("$CAPTURE_CHECK" pieces audio.raw 22050 1000 440 660)
    status=$?
    set -e
    [ "$status" -eq 3 ] || break
    echo "run $attempt at $fps frames a second was starved; again"
  done
  expect_rc 0
  expect_line "cgame: master volume up over 0 ms"
  expect_no_match 'onetimeonly\.wav'
  expect_match '^   playing music/b$'

  echo "pieces at $fps frames a second: $pieces"
  case "$pieces" in
    "440 660 440"|"440 660 440 0") ;;
    *) echo "FAIL: at $fps frames a second the pieces came out as '$pieces', expected a, b once, then a again"
       failures=$((failures + 1)) ;;
  esac
done
finish
