#!/usr/bin/env bash
# A streaming sound in the single-player program, as SDL's disk audio
# driver receives it: on the sample map, with tone a playing as the music
# (at full volume), "streamingsound s" adds tone s, and the capture is the
# music and then the music with s over it, sample for sample: every frame
# of s from its first one on, none lost, then the music alone again.
# Usage: test_sp_streaming_sound.sh BUILD_DIR SOURCE_DIR [PROGRAM]
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
sp_display_folder "${3:-}"
CAPTURE_CHECK=$ZALN_BUILD/tests/sound/zaln_capture_check
# One second of each, 22050 Hz: the music stereo, the stream mono. Their
# sum stays inside 16 bits, so every frame of the capture is exact.
mkdir -p base/main/music base/main/sound
"$ZALN_BUILD/zaln_wav" tone base/main/music/a.wav 22050 2 22050 6000 440 440
"$ZALN_BUILD/zaln_wav" tone base/main/sound/s.wav 22050 1 22050 9000 330
# The disk driver takes a block of 256 frames every 46 ms, not every 11.6:
# the device plays at a quarter of its speed, so that a busy machine's
# late frame still finds the mix ahead of the device (the frames it does
# not are reported, and left out of the comparison).
export SDL_DISKAUDIODELAY=46

# At 20 frames a second (two command-buffer runs each): the map and its
# client game start; the client game raises the master volume; a plays
# for about 0.4 s of the device's time, then s is started; about 1.5 s
# more. A run in which most of the frames compared came too late to be
# mixed tells nothing, and is made again (three times at most). Each run is
# bounded in frames (some two hundred), not in seconds, which a busy
# machine's frames stretch.
for attempt in 1 2 3; do
  run_frames 2000 "$ZALN_SP" +set fs_basepath "$work/base" +set fs_homepath "$work/home" +set r_mode 3 \
    +set r_fullscreen 0 +set com_introplayed 1 +set com_recommendedSet 1 +set com_maxfps 20 +set developer 1 \
    +set s_musicvolume 1 +set sv_pure 0 "+map sample" "+wait 100" "+fadeup 0" "+music music/a" "+wait 60" \
    "+streamingsound sound/s" "+wait 240" +quit
  expect_rc 0
  sed -n 's/.*S_MixAhead: frames \(-\?[0-9]*\) to \(-\?[0-9]*\) were not mixed in time.*/\1 \2/p' <<< "$out" \
    > audio.raw.late
  set +e
  # s_volume 0.8: the stream's ring volume is 204.
  result=$("$CAPTURE_CHECK" over audio.raw base/main/music/a.wav base/main/sound/s.wav 204)
  status=$?
  set -e
  echo "$result"
  [ "$status" -eq 3 ] || break
  echo "run $attempt was starved; again"
done
expect_line "S_StartStreamingSound( sound/s, , -1, 0, 0 )"
if [ "$status" -ne 0 ]; then
  echo "FAIL: the streaming sound is not heard whole over the music"; failures=$((failures + 1))
fi
finish
