#!/usr/bin/env bash
# A film's sound in the single-player program, as SDL's disk audio driver
# receives it: "cinematic film.RoQ 3" plays a 3 s film whose sound is a
# 440 Hz tone. The capture starts with the device, so a frame of it is a
# frame of the sound time (or a whole number of the device's rings ahead,
# after a hold-up that the program reports), in which the program reports
# where its pictures begin and end (the sound time as a film reads its
# first picture; the film chained after it by nextmap reports the first
# one's end). The sound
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

# The quiet film plays first, for the drawing of a film's first pictures,
# which makes the program compile its shaders: on a busy machine that
# holds the program up for longer than the device plays its ring, and the
# mixer, which counts the ring's turns, would then count one too few from
# there on, so that a frame of the capture would no longer be the same
# frame of the sound time. The tone's film follows it, the quiet one again
# after that (it reports the tone's end).
start_sp game.log +set com_recommendedSet 1 +set developer 1 +set timescale 0.5 \
  '+set tone "set nextmap vstr last; cinematic film.RoQ 3"' '+set last "cinematic quiet.RoQ 3"' \
  '+set nextmap vstr tone' "+cinematic quiet.RoQ 3"
# All three films over (the program's orderly end on the signal writes
# the capture out whole).
wait_for_count game.log '^finished cinematic$' 3 120
stop_pid "$game_pid"
out=$(cat game.log)

# Each film's start sets its sound's start ("Setting rawend to %i"), and
# its first picture is read at once.
read -r _ start end < <(sed -n 's/^Setting rawend to \([0-9]*\)$/\1/p' game.log | tr '\n' ' '; echo)
late_ranges=$(sed -n 's/.*S_MixAhead: frames \(-\?[0-9]*\) to \(-\?[0-9]*\) were not mixed in time.*/\1 \2/p' game.log |
  tr '\n' ' ')
# A program held up for longer than the device takes to play its ring of
# 16384 frames says so ("no mix for N ms, longer than the device's ring"),
# and its mixer, which counts the ring's turns by the read position, may
# have missed some: from then on the capture is that many rings ahead of
# the sound time that the program reports. The device plays a block of 256
# frames each 46 ms at the most, so N ms hold at most (N / 46 + 1) blocks:
# a whole number of turns, each one ring. Those before the tone's film
# may have moved the capture that far; the film itself must not be held
# up that long, or its end could not be told from its start.
ring=16384
read -r turns_before turns_during < <(awk -v ring=$ring '
  /^Setting rawend to / { films++ }
  /^S_MixAhead: no mix for [0-9]+ ms/ { turns = int((int($5 / 46) + 1) * 256 / ring)
    if (films < 2) before += turns; else if (films == 2) during += turns }
  END { print before + 0, during + 0 }' game.log)
prestep=1102
picture=735
# The tone's frames above 200 in size: a sine of 8000 is there 98.4% of the
# time (65098 of the film's 66150 frames). The capture is as many rings
# ahead as makes the sound start with the first picture.
# span_rings_ahead TURNS: sound_span of the capture taken TURNS rings
# ahead of the sound time, its frames given in the sound time.
span_rings_ahead() {
  local by=$(($1 * ring)) shifted
  shifted=$(awk -v by=$by '{ for (i = 1; i <= NF; i++) printf "%d ", $i + by }' <<< "$late_ranges")
  read -r onset last heard late <<< "$(sound_span "$shifted")"
  onset=$((onset - by)) last=$((last - by))
}
ahead=0
for turns in $(seq 0 "$turns_before"); do
  span_rings_ahead "$turns"
  if (( onset >= ${start:-0} && onset - ${start:-0} <= prestep + picture )); then ahead=$turns; break; fi
done
(( ahead > 0 )) || span_rings_ahead 0
echo "pictures from $start to ${end:-?}; sound from $onset to $last, $heard frames heard, $late not mixed in time;" \
  "the capture $ahead rings ahead of the sound time"
if [ -z "${start:-}" ] || [ -z "${end:-}" ] || (( heard == 0 )); then
  echo "FAIL: no film or no sound to compare"; failures=$((failures + 1))
else
  if (( turns_during > 0 )); then
    echo "FAIL: the program was held up during the film for longer than the device's ring"; failures=$((failures + 1))
  fi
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
timeout 200 "$ZALN_MP" +set r_mode 3 +set r_fullscreen 0 +set com_introplayed 1 +set com_recommendedSet 1 \
  +set fs_basepath "$work/mpbase" +set fs_homepath "$work/mphome" +set net_noudp 1 +set timescale 0.5 \
  "+set nextmap echo film over" "+cinematic film.RoQ" > mp.log 2>&1 &
film_pid=$!
track_pid "$film_pid"
"$XDRIVE" wait "Grallow (multi-player)" 60 > /dev/null
"$XDRIVE" focus "Grallow (multi-player)"
wait_for_match mp.log '^film over' 120
# The device plays on what the mixer painted ahead: a second more of the
# capture (22050 frames of 4 bytes) holds all of it.
captured() { (( $(stat -c %s audio.raw) >= $1 )); }
poll_until 60 captured $(( $(stat -c %s audio.raw) + 22050 * 4 )) || true
stop_pid "$film_pid"
read -r onset last heard _ <<< "$(sound_span)"
echo "multiplayer: sound from $onset to $last, $heard frames heard"
if (( heard < 3 * 65098 / 4 || last - onset < 66150 - picture )); then
  echo "FAIL: the multiplayer program's film sound is not heard to its end"; failures=$((failures + 1))
fi
finish
