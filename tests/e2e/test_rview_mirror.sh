#!/usr/bin/env bash
# zaln_rview draws a mirror on Mesa's software OpenGL under an X server of
# its own: a frame of wall just before the mirror's plane, a red sprite
# between the viewer and the mirror and a green one behind the viewer. The
# mirror shows the reflected room (the red sprite again, smaller, and the
# green one) on each GL path, against the expected images
# (ZALN_WRITE_EXPECTED=1 writes them instead); with r_noportals 1 the
# mirror shows nothing.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
rview_work_folder
cp -r "$ZALN_BUILD"/main/scripts "$ZALN_BUILD"/main/textures main/

wall=textures/sample/wall
args=(+set r_fullscreen 0 +set r_mode 3 +set r_ext_compressed_textures 0 +rv_clock 1000
  +rv_color 0 0 0 1 +rv_pic 0 0 640 480 +rv_scene 0 0 640 480 90 1000
  # The mirror, 100 units ahead, and its portal entity on its plane.
  +rv_poly textures/sample/mirror 100,-40,-30,0,0 100,40,-30,1,0 100,40,30,1,1 100,-40,30,0,1
  +rv_entity portal - 100 0 0
  # A frame around it, a unit before its plane.
  +rv_poly $wall 99,-200,30,0,0 99,200,30,4,0 99,200,200,4,2 99,-200,200,0,2
  +rv_poly $wall 99,-200,-200,0,0 99,200,-200,4,0 99,200,-30,4,2 99,-200,-30,0,2
  +rv_poly $wall 99,40,-30,0,0 99,200,-30,2,0 99,200,30,2,1 99,40,30,0,1
  +rv_poly $wall 99,-200,-30,0,0 99,-40,-30,2,0 99,-40,30,2,1 99,-200,30,0,1
  # A red sprite between the viewer and the mirror, a green one behind the
  # viewer (seen only in the mirror).
  +rv_entity sprite white 50 12 8 radius=6 colour=1,0,0,1
  +rv_entity sprite white -40 -10 -6 radius=6 colour=0,1,0,1
  # A white mark drawn last: the frame is on the screen.
  +rv_color 1 1 1 1 +rv_pic 630 470 10 10)

shoot() {  # shoot FILE.png EXTRA-ARGS...
  rm -f main/kestconfig_mp.cfg
  shoot_window "$1" 635 475 "255 255 255" "$RVIEW" "${args[@]}" "${@:2}"
}

shoot glsl.png
out=$(cat rview.out)
expect_line "Using OpenGL 2.0+ path..."
expect_no_match "ERROR|WARNING"
shoot fixed.png +set r_allowExtensions 0
for shot in fixed glsl; do
  [ -f $shot.png ] || continue
  cp $shot.png "$shots/rview_mirror_$shot.png"
  match_expected $shot.png mirror_$shot.png "$shot mirror differs"
done
match_paths fixed.png glsl.png 0.01 "the two paths differ"

# The green sprite's reflection, and nothing there without portals.
# It lies 240 units from the reflected eye, 10 to the right and 6 down.
green=$(( 320 + 10 * 320 / 240 )),$(( 240 + 6 * 320 / 240 ))
shoot none.png +set r_noportals 1
for shot in fixed glsl none; do
  [ -f $shot.png ] || continue
  pixel=$("$XDRIVE" pngpixel $shot.png ${green%,*} ${green#*,})
  if [ $shot = none ]; then
    [ "$pixel" = "0 0 0" ] || { echo "FAIL: r_noportals 1 still shows a view in the mirror ($pixel)"; failures=$((failures + 1)); }
  else
    read -r r g b <<< "$pixel"
    [ "$g" -gt 200 ] && [ "$r" -lt 60 ] || { echo "FAIL: $shot mirror does not show the green sprite ($pixel)"; failures=$((failures + 1)); }
  fi
done
finish
