#!/usr/bin/env bash
# The multiplayer program on an X server of its own (Xvfb, Mesa's software
# OpenGL) runs "devmap sample", and the sample client game plays the build's
# sample camera ("playcamera sample", sent by remote console once the game
# is up). The camera stands still from 3 s to 9 s of its path, looking at
# room A's pillar and from 6 s at the corridor's door: a screenshot in each
# stretch shows the view that zaln_camtool gives for that time (drawn again
# by zaln_rview from that eye, angles and field of view, with the door and
# the mirror the client game adds), and the two differ. The log shows the
# four fades of the two chained files, in order, and the end of the camera.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
enter_work_folder
cp -r "$ZALN_BUILD"/main/scripts "$ZALN_BUILD"/main/textures "$ZALN_BUILD"/main/gfx "$ZALN_BUILD"/main/models \
  "$ZALN_BUILD"/main/cameras "$work/base/main/"
start_xvfb "$work"
export SDL_VIDEODRIVER=x11 SDL_DISKAUDIOFILE="$work/audio.raw"
IMGCMP=$ZALN_BUILD/zaln_imgcmp
QUERY=$ZALN_BUILD/zaln_query
shots=$ZALN_BUILD/tests/artifacts
mkdir -p "$shots"
port=$("$QUERY" --free-port)
video=(+set r_mode 3 +set r_fullscreen 0 +set r_ext_compressed_textures 0 +set r_ext_texture_filter_anisotropic 0)

# The game runs at half speed (timescale 0.5, which "devmap" allows): a
# busy machine's window may still show a frame drawn a second or more of
# its time before, and the still stretches last six seconds of its time.
timeout 200 "$ZALN_MP" +set fs_basepath "$work/base" +set fs_homepath "$work/home" +set net_port "$port" \
  +set rconPassword secret +set cl_noprint 1 "${video[@]}" +set timescale 0.5 "+devmap sample" > game.log 2>&1 &
game_pid=$!
track_pid "$game_pid"
wait_for_match game.log '^cgame: init client 0 map sample ' 60
wait_for_match game.log '^cgame: snapshot ' 30
port=$(opened_port game.log)
rcon() { "$QUERY" "127.0.0.1:$port" rcon secret "$@" >> rcon.log 2>&1; }
rcon playcamera sample
wait_for_match rcon.log '^cgame: playing camera cameras/sample.camera at [0-9]+$' 10
# The camera's times are the game's: its start as the client game reports
# it, and the server time of the newest snapshot the client game has seen
# (the view it draws is at most a snapshot behind). The game's clock, not
# the test's, says where in a stretch the camera is; a shot is asked for in
# its middle, 1.5 s of the game's time from either end: the question may
# take that long to arrive, and the window may still show a frame drawn as
# long before.
camera_start=$(sed -n 's/^cgame: playing camera cameras\/sample\.camera at \([0-9]*\)$/\1/p' rcon.log | head -n 1)
game_time() { sed -n 's/^cgame: snapshot [0-9]* time \([0-9]*\) .*/\1/p' game.log | tail -n 1; }
# shoot_at MS: a screenshot once the camera has run MS of the game's time.
camera_ran() {
  local now
  now=$(game_time)
  [ -n "$now" ] && (( now - camera_start >= $1 ))
}
shoot_at() {
  wait_until 60 "the game's time did not reach $1 ms of the camera" camera_ran "$1"
  rcon screenshot
}
shoot_at 4500
shoot_at 7500
wait_for_text game.log "cgame: camera over at" 80
rcon quit
wait_for_exit "$game_pid" 20
out=$(cat game.log rcon.log)

expect_line "fade 0 0 0 255 0.000000"
expect_line "fade 0 0 0 0 1000.000000"
expect_line "fade 0 0 0 255 1000.000000"
expect_line "fade 0 0 0 0 500.000000"
fades=$(grep -E '^fade ' game.log | tr '\n' '|')
[ "$fades" = "fade 0 0 0 255 0.000000|fade 0 0 0 0 1000.000000|fade 0 0 0 255 1000.000000|fade 0 0 0 0 500.000000|" ] ||
  { echo "FAIL: the fades ran as $fades"; failures=$((failures + 1)); }
expect_no_match 'ERROR'

# The views the path gives at those times, drawn by zaln_rview with the
# mirror and the door the client game adds; the camera's pitch is positive upwards,
# the renderer's downwards.
cd "$work"
mkdir -p rview/main/maps
cp -r "$ZALN_BUILD"/main/scripts "$ZALN_BUILD"/main/textures "$ZALN_BUILD"/main/gfx "$ZALN_BUILD"/main/env rview/main/
cp "$ZALN_BUILD"/main/default.cfg "$ZALN_BUILD"/main/language.cfg rview/main/
cp "$ZALN_BUILD"/main/maps/sample.bsp rview/main/maps/
views=()
scene_started=0
for t in 4500 7500; do
  line=$(cd base && "$ZALN_BUILD/zaln_camtool" cameras/sample.camera "$t" 1 "$t" | grep -E "^$t: eye ")
  read -r _ _ x y z _ yaw _ pitch _ fov <<< "$line"
  # The door's texture shows each of its two pictures for half a second:
  # the view at either, the clock taken when the view is set.
  for clock in 1000 1500; do
    views+=(+rv_clock "$clock" +rv_view "$x" "$y" "$z" "$(awk "BEGIN { print -($pitch) }")" "$yaw" 0 "fov=$fov")
    # The first view starts the scene that holds room A's mirror and door.
    if [ "$scene_started" = 0 ]; then
      views+=(+rv_entity portal - 511 96 112 +rv_entity model "*1" 0 0 0)
      scene_started=1
    fi
    views+=(+rv_frames 2 +screenshot)
  done
done
cd rview
printf '%q ' "$ZALN_BUILD/zaln_rview" "${video[@]}" +set r_uifullscreen 0 +rv_map maps/sample.bsp \
  "${views[@]}" +quit > views.sh
echo ' > rview.out 2>&1' >> views.sh
in_xvfb 300 views.sh || { echo "FAIL: zaln_rview did not finish"; failures=$((failures + 1)); }
cd "$work"

# topng TGA PNG: the shot as a PNG, kept with the artifacts; a missing one fails.
topng() {
  if [ -s "$1" ]; then
    "$IMGCMP" topng "$1" "$2"
    cp "$2" "$shots/camera_$2"
  else
    echo "FAIL: no $1"; failures=$((failures + 1))
  fi
}
names=(pillar door)
for i in 0 1; do
  topng "home/main/screenshots/shot000$i.tga" "game_${names[$i]}.png"
  for phase in 0 1; do topng "rview/main/screenshots/shot000$((2 * i + phase)).tga" "path_${names[$i]}_$phase.png"; done
done

# same GAME PATH FRACTION: the game's shot is the path's view (in one of the
# door's two pictures) but for FRACTION of its pixels.
same() {
  "$IMGCMP" "$1" "$2_0.png" 24 "$3" > /dev/null || "$IMGCMP" "$1" "$2_1.png" 24 "$3" > /dev/null
}
if [ "$failures" = 0 ]; then
  # Each shot is the path's view of its time (the game adds its coronas
  # and the health box), and not the other one, which differs in well over
  # a third of the view.
  same game_pillar.png path_pillar 0.03 || { echo "FAIL: the pillar shot is not the path's view"; failures=$((failures + 1)); }
  same game_door.png path_door 0.03 || { echo "FAIL: the door shot is not the path's view"; failures=$((failures + 1)); }
  if same game_pillar.png path_door 0.25 || same game_door.png path_pillar 0.25 ||
     "$IMGCMP" game_pillar.png game_door.png 24 0.25 > /dev/null; then
    echo "FAIL: the two times show the same view"; failures=$((failures + 1))
  fi
fi
finish
