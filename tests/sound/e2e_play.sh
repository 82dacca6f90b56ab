#!/usr/bin/env bash
# What the device plays, checked in its capture: a sound sample by sample,
# the test tone exactly, the sample game's door, hum and music by their
# frequencies, and music at 44.1 kHz at its own pitch.
set -euo pipefail
source "$(dirname "$0")/e2e_lib.sh" "$@"

# "play" on the listener: the mix that starts it paints at the volume law's
# 63 a side, every later mix at 127; s_volume 0.8 mixes at 204.
exact_capture onset click.raw "$work/main/sound/sample/click.wav" 204 63 127 -- \
  +set sg_quitms 1200 "+play sound/sample/click"

# s_testsound: sin(t x 0.1) x 20000 at every frame t, about 351 Hz.
exact_capture sine tone.raw 1 -- +set com_maxfps 20 +set sg_quitms 3000 "+set s_testsound 1"
check_capture tone "$work/tone.raw" 22050 L 350.9 0 1 19800 20100
check_capture tone "$work/tone.raw" 22050 R 350.9 0 1 19800 20100

# (Every window below is counted from the first sound in the capture.)
# The sample game in room C: the listener at the trigger, the hum looped
# there (44 a side), the door 200 units to the left (left ear only), the
# user interface's music (440 Hz left, 660 Hz right at s_musicvolume 0.25).
run_client 60 game.raw +set com_maxfps 20 +set sg_quitms 3000 "+set sg_state 8" "+sg_hum 1" +sg_door +sg_menu
expect_rc 0
check_capture tone "$work/game.raw" 22050 L 440 0.2 1.2 2400 2600
check_capture tone "$work/game.raw" 22050 R 660 0.2 1.2 2400 2600
check_capture tone "$work/game.raw" 22050 R 440 0.2 1.2 0 50
check_capture tone "$work/game.raw" 22050 L 200 0.2 1.2 1550 1750
check_capture tone "$work/game.raw" 22050 R 200 0.2 1.2 1550 1750
check_capture tone "$work/game.raw" 22050 L 500 0 0.4 1500 6000
check_capture tone "$work/game.raw" 22050 R 500 0 0.4 0 50

# Music at 44100 Hz keeps its pitch on the 22050 Hz device.
mkdir -p main/music
"$ZALN_BUILD/zaln_wav" tone main/music/fast.wav 44100 2 88200 10000 440 660
run_client 60 fast.raw +set com_maxfps 20 +set sg_quitms 3000 "+set s_musicvolume 1" "+music music/fast"
expect_rc 0
expect_line "WARNING: music file music/fast.wav is not 22k stereo"
check_capture tone "$work/fast.raw" 22050 L 440 0.2 1.2 9800 10100
check_capture tone "$work/fast.raw" 22050 R 660 0.2 1.2 9800 10100
check_capture tone "$work/fast.raw" 22050 L 220 0.2 1.2 0 100
check_capture tone "$work/fast.raw" 22050 L 880 0.2 1.2 0 100
# A film's sound: the cinematic player's chunks on raw stream 0 at full
# volume, heard even with the sound system's own volume at 0.
mkdir -p main/video
"$ZALN_BUILD/zaln_roq" tone main/video/film.roq 3 10000 440 660
run_client 60 film.raw +set com_maxfps 20 +set sg_quitms 3000 "+set s_volume 0" "+sg_film film.roq"
expect_rc 0
check_capture tone "$work/film.raw" 22050 L 440 0.5 1.5 9700 10100
check_capture tone "$work/film.raw" 22050 R 660 0.5 1.5 9700 10100
check_capture tone "$work/film.raw" 22050 L 660 0.5 1.5 0 100
finish
