#!/usr/bin/env bash
# The build's sample film on the real multiplayer program, as a player sees
# and hears it: the start-up "cinematic tqlogo.RoQ" plays the film on the
# game window (its brick-red picture fills the 640 x 480 screen), its
# 440 Hz tone reaches the sound system and comes out of SDL's disk audio
# driver, and at the film's end "nextmap" runs.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
enter_work_folder
mkdir -p base/main/video
cp "$ZALN_BUILD/main/video/tqlogo.RoQ" base/main/video/
XDRIVE=$ZALN_BUILD/zaln_xdrive
TITLE="Grallow (multi-player)"
start_xvfb "$work"
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw"

# The film runs on the time-scaled clock (scaled twice: timescale 0.5 plays
# it at a quarter of its speed, 16 s). Its sound then comes four times
# slower than the device plays it, so every chunk is heard before the next
# one comes, however late a busy machine's frames are; at full speed a slow
# client would queue the sound behind the picture and lose what is queued
# when the film ends. The picture stays long enough to be looked at.
timeout 110 "$ZALN_MP" +set fs_basepath "$work/base" +set fs_homepath "$work/home" +set net_noudp 1 +set r_mode 3 \
  +set r_fullscreen 0 +set com_introplayed 1 +set timescale 0.5 "+set nextmap echo film over" > client.log 2>&1 &
client_pid=$!
track_pid "$client_pid"
"$XDRIVE" wait "$TITLE" 40 > /dev/null
"$XDRIVE" focus "$TITLE"

# The white bar walks down the picture: at most one of the three probes is
# on it, the others show the picture's red (176 48 32, within the codec's
# loss). A first start restarts the renderer once (its recommended settings)
# before the film begins, later on a loaded machine: the window is looked
# at until the picture is there or the film is over.
shown=0
picture_or_end() {
  if film_picture_shown "$TITLE" film.png; then shown=1; return 0; fi
  grep -q "^film over" client.log
}
poll_until 100 picture_or_end || true
if (( ! shown )); then
  echo "FAIL: the film's picture is not on the screen"; failures=$((failures + 1))
fi

wait_for_match client.log '^film over' 90
"$XDRIVE" close "$TITLE"
wait_pid "$client_pid"
out=$(cat client.log)
expect_rc 0
expect_match '^film over'
expect_no_match 'ERROR'

# The left channel of the 22050 Hz stereo output: the stretches that are
# not silent are the film's tone; their zero crossings give its pitch.
read -r tone hertz <<< "$(od -An -v -td2 -w4 audio.raw | awk '
  { v = $1; n++
    if (v > 200 || v < -200) last = n
    if (last && n - last < 20) { tone++; s = (v >= 0); if (intone && s != prev) cross++; prev = s; intone = 1 }
    else intone = 0 }
  END { printf "%d %.0f\n", tone, (tone > 0) ? cross / 2 / (tone / 22050) : 0 }')"
# The film holds 4 s of tone (88200 frames). A stalled client frame can
# cost a few hundred frames and the very first chunk may come before the
# mixer has its time; three quarters of the tone must reach the device, at
# the film's pitch.
if (( tone < 66150 )); then
  echo "FAIL: only $tone frames of the film's 88200 frames of sound came out"; failures=$((failures + 1))
elif (( hertz < 400 || hertz > 480 )); then
  echo "FAIL: the sound's pitch is $hertz Hz, expected 440"; failures=$((failures + 1))
fi
finish
