#!/usr/bin/env bash
# The single-player program's music as SDL's disk audio driver receives it:
# on the sample map, "music a b" is silent while the master volume is down
# (as the program starts), the client game's "fadeup 0" raises it at once
# (its master-fade call), then tone a plays and hands over to tone b,
# which loops; "queuemusic c -1" plays c once at the end of
# b's pass, then b again. A piece to play once that is missing
# ("queuemusic nosuch -1") is reported once and b goes on past the end of
# its pass, so that c queued later plays once at the end of a pass of b
# (where b had stopped, c would start at once, after a silence, and stay
# on as the loop). The pieces are told apart by their pitch; windows the
# program did not mix in time are left out.
# Usage: test_sp_music.sh BUILD_DIR SOURCE_DIR [PROGRAM]
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
ZALN_SP=${3:-$ZALN_BUILD/zaln_sp_x86}
CAPTURE_CHECK=$ZALN_BUILD/tests/sound/zaln_capture_check
sp_work_folder
# One second of each piece, 22050 Hz stereo, the same pitch on both sides.
mkdir -p base/main/music
for piece in "a 440" "b 660" "c 880"; do
  read -r name hz <<< "$piece"
  "$ZALN_BUILD/zaln_wav" tone "base/main/music/$name.wav" 22050 2 22050 12000 "$hz" "$hz"
done
start_xvfb "$work"
# The disk driver takes a block of 256 frames every 46 ms, not every 11.6:
# the device plays 22050 Hz sound at a quarter of its speed. The mixer
# paints half a second of the device's time ahead, and a frame of the
# program that comes later than that leaves the device playing what the
# ring held a ring before; a quarter speed gives a busy machine's frames
# four times as long, two seconds.
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" SDL_DISKAUDIODELAY=46

# At 20 frames a second (two command-buffer runs each), the times in the
# device's: the map and its client game start (an unpure check of the
# loose sample files would drop the player); "music a b" for 1.5 s or more
# with the master volume down; the music stopped (the stream would still
# hand out what it read ahead) and the client game raises the volume;
# "music a b" again; in b's first pass (1.5 s later) c is queued to play
# once; 4 s later (b plays on) the missing piece is queued to play once;
# 2.5 s later c once more; about 4 s more.
# A run whose windows were mostly not mixed in time tells nothing, and is
# made again (three times at most). Each run is bounded in frames (some
# eleven hundred), not in seconds, which a busy machine's frames stretch.
for attempt in 1 2 3; do
  rm -f audio.raw
  run_frames 4000 "$ZALN_SP" +set fs_basepath "$work/base" +set fs_homepath "$work/home" +set r_mode 3 \
    +set r_fullscreen 0 +set com_introplayed 1 +set com_maxfps 20 +set s_musicvolume 1 +set s_debugMusic 1 \
    +set sv_pure 0 "+map sample" "+wait 100" "+music music/a music/b" "+wait 240" "+s_stop" "+fadeup 0" \
    "+music music/a music/b" "+wait 240" \
    "+queuemusic music/c -1" "+wait 640" "+queuemusic music/nosuch -1" "+wait 400" \
    "+queuemusic music/c -1" "+wait 640" +quit
  set +e
  # The left channel in windows of 0.1 s: silent, or the piece whose pitch
  # is strongest; the silent windows before the first heard one, and the
  # runs of windows after it, in order.
  pieces=$("$CAPTURE_CHECK" pieces audio.raw 22050 1000 440 660 880)
  status=$?
  set -e
  [ "$status" -eq 3 ] || break
  echo "run $attempt was starved; again"
done
lead=$("$CAPTURE_CHECK" lead audio.raw 22050 1000 440 660 880)
expect_rc 0
expect_line "cgame: master volume up over 0 ms"
expect_line "MUSIC: StartBgTrack: queueing 'music/c' for play once"
expect_match '^   playing music/c$'
missing=$(grep -cxF "Couldn't open streaming sound file music/nosuch.wav" <<< "$out" || true)
if [ "$missing" -ne 1 ]; then
  echo "FAIL: the missing piece was reported $missing times, expected once"; failures=$((failures + 1))
fi

echo "silent windows before the music: $lead; pieces: $pieces"
# Nothing is heard for over a second, though a (one second long) and b
# play from the start: had they been heard, a and b would come out twice.
if (( lead < 10 )); then
  echo "FAIL: the music was heard after $lead windows, before the master volume was raised"
  failures=$((failures + 1))
fi
case "$pieces" in
  "440 660 880 660 880 660"|"440 660 880 660 880 660 0") ;;
  *) echo "FAIL: the pieces came out as '$pieces', expected a, b, c once, b, c once, then b"
     failures=$((failures + 1)) ;;
esac
finish
