#!/usr/bin/env bash
# A film's sound in the single-player program, as SDL's disk audio driver
# receives it: "cinematic film.RoQ 3" plays a 3 s film whose sound is a
# 440 Hz tone. The capture starts with the device, so a frame of it is a
# frame of the sound time, in which the program reports where its pictures
# begin and end (the sound time as a film reads its first picture; the film
# chained after it by nextmap reports the first one's end). The sound
# starts with the first picture (within the mixer's start delay,
# s_mixPreStep, which every new sound has, and one picture), all of it is
# heard, and it ends with the last picture (not cut by the film's end,
# which a program held up on a busy machine may report a few of its frames
# late). The multiplayer program still plays the film's sound to its end.
# Usage: test_sp_cinematic_sound.sh BUILD_DIR SOURCE_DIR [PROGRAM]
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
sp_display_folder "${3:-}"
# The disk driver takes a block of 256 frames every 46 ms, not every 11.6:
# the device plays 22050 Hz sound at a quarter of its speed, and the film
# runs on a time-scaled clock at a quarter of its speed with it
# (timescale 0.5), so that the pictures still keep the sound's time. The
# mixer paints up to half a second of the device's time ahead, and a
# frame of the program that comes later than that leaves the device
# playing what the ring held a ring before (the tone, past the film's
# end); a quarter speed gives a busy machine's frames four times as long.
export SDL_DISKAUDIODELAY=46
mkdir -p base/main/video
"$ZALN_BUILD/zaln_roq" tone base/main/video/film.RoQ 3 8000 440 440
"$ZALN_BUILD/zaln_roq" tone base/main/video/quiet.RoQ 0.5 0 440 440

# start_film LOG WINDOW PROGRAM ARGS...: the program, in the background
# with its output in LOG (its $film_pid), on the screen and focused.
start_film() {
  local log=$1 window=$2 program=$3
  shift 3
  timeout 200 "$program" +set r_mode 3 +set r_fullscreen 0 +set com_introplayed 1 +set com_recommendedSet 1 \
    "$@" > "$log" 2>&1 &
  film_pid=$!
  track_pid "$film_pid"
  "$XDRIVE" wait "$window" 60 > /dev/null
  "$XDRIVE" focus "$window"
}

# sound_span [LATE]: the first and the end of the capture's frames above
# 200 in size, how many there are, and how many frames of that span are in
# LATE ("FROM TO ..."), the frames the program reports it could not mix in
# time (held up on a busy machine longer than it painted ahead). The device
# played those as the ring held them a ring before, which after the film's
# end is still its tone: they are lost to any sound, and neither end the
# span nor count as heard.
sound_span() {
  od -An -v -td2 -w4 audio.raw | awk -v late="${1:-}" '
    BEGIN { k = split(late, r, " "); for (i = 1; i < k; i += 2) for (f = r[i]; f < r[i + 1]; f++) stale[f] = 1 }
    { if (!(n in stale) && ($1 > 200 || $1 < -200)) { if (!on) on = n; last = n; heard++ } n++ }
    END { for (f in stale) if (f + 0 >= on && f + 0 <= last) lost++
          printf "%d %d %d %d\n", on, last + 1, heard, lost }'
}

start_film game.log "$TITLE" "$ZALN_SP" +set fs_basepath "$work/base" +set fs_homepath "$work/home" \
  +set developer 1 +set timescale 0.5 '+set nextmap "cinematic quiet.RoQ 3"' "+cinematic film.RoQ 3"
# Both films over: the quiet one finishes second.
for try in $(seq 1 2400); do
  [ "$(grep -c '^finished cinematic$' game.log || true)" -ge 2 ] && break
  sleep 0.05
done
sleep 0.5
stop_pid "$film_pid"
out=$(cat game.log)
[ "$(grep -c '^finished cinematic$' game.log || true)" -ge 2 ] ||
  { echo "FAIL: the two films did not both finish"; failures=$((failures + 1)); }

# Each film's start sets its sound's start ("Setting rawend to %i"), and
# its first picture is read at once.
read -r start end < <(sed -n 's/^Setting rawend to \([0-9]*\)$/\1/p' game.log | tr '\n' ' '; echo)
# The tone's frames above 200 in size: a sine of 8000 is there 98.4% of the
# time (65098 of the film's 66150 frames).
late=$(sed -n 's/.*S_MixAhead: frames \(-\?[0-9]*\) to \(-\?[0-9]*\) were not mixed in time.*/\1 \2/p' game.log |
  tr '\n' ' ')
read -r onset last heard late <<< "$(sound_span "$late")"
prestep=1102
picture=735
echo "pictures from $start to ${end:-?}; sound from $onset to $last, $heard frames heard, $late not mixed in time"
if [ -z "${start:-}" ] || [ -z "${end:-}" ] || (( heard == 0 )); then
  echo "FAIL: no film or no sound to compare"; failures=$((failures + 1))
else
  if (( onset < start || onset - start > prestep + picture )); then
    echo "FAIL: the sound starts $((onset - start)) frames after the first picture," \
      "more than the mixer's $prestep and one picture"; failures=$((failures + 1))
  fi
  if (( heard + late < 64000 )); then
    echo "FAIL: only $heard of the tone's 65098 frames were heard"; failures=$((failures + 1))
  fi
  if (( end < last - picture )); then
    echo "FAIL: the last picture ends $((last - end)) frames before the sound"; failures=$((failures + 1))
  elif (( end - last > 5512 )); then
    echo "FAIL: the last picture stays $((end - last)) frames past the sound"; failures=$((failures + 1))
  fi
fi
expect_no_match 'ERROR'

# The multiplayer program as it was: the same film's sound comes out to its
# end (it starts a mix-ahead late there, which that program keeps). That
# program queues a film's sound behind its picture and loses what is still
# queued when the film ends, so on a busy machine, whose frames come late,
# its film runs on a time-scaled clock (timescale 0.5 plays it at a quarter
# of its speed) and every chunk is heard before the next one comes.
# Its device plays at its own speed again.
unset SDL_DISKAUDIODELAY
sample_game_folder mpbase
mkdir -p mpbase/main/video
cp base/main/video/film.RoQ mpbase/main/video/
start_film mp.log "Grallow (multi-player)" "$ZALN_MP" +set fs_basepath "$work/mpbase" \
  +set fs_homepath "$work/mphome" +set net_noudp 1 +set timescale 0.5 "+set nextmap echo film over" \
  "+cinematic film.RoQ"
wait_for_match mp.log '^film over' 60
sleep 1
stop_pid "$film_pid"
read -r onset last heard _ <<< "$(sound_span)"
echo "multiplayer: sound from $onset to $last, $heard frames heard"
if (( heard < 3 * 65098 / 4 || last - onset < 66150 - picture )); then
  echo "FAIL: the multiplayer program's film sound is not heard to its end"; failures=$((failures + 1))
fi
finish
