#!/usr/bin/env bash
# zaln_rview draws the sample sky on Mesa's software OpenGL under an X server
# of its own: six views in one window, along +x, -x, +y, -y, +z and -z, each
# over sky polygons all around the camera. Each view shows its side of the
# sky box in that side's colour, under the cloud layer (none below). The
# window is shot on each GL path; the two shots agree and each agrees with
# the expected image (ZALN_WRITE_EXPECTED=1 writes the expected images
# instead). With r_fastsky 1 no sky is drawn at all.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
rview_work_folder
cp -r "$ZALN_BUILD"/main/scripts "$ZALN_BUILD"/main/textures "$ZALN_BUILD"/main/env main/

# View directions (pitch yaw roll), the side each sees and that side's
# brightest channels (the box colours of tools/shader_script.cpp).
names=(px nx py ny pz nz)
angles=("0 0 0" "0 180 0" "0 90 0" "0 -90 0" "-90 0 0" "90 0 0")
bright=("R" "B" "G" "RG" "GB" "RB")
args=(+set r_fullscreen 0 +set r_mode 3 +set r_ext_compressed_textures 0 +rv_clock 1000 +rv_color 0 0 0 1 +rv_pic 0 0 640 480)
# The faces of a box 200 units around the camera, of the sky's shader: each
# view has the face it looks at, which fills it.
faces=("200,-200,-200,0,0 200,200,-200,0,0 200,200,200,0,0 200,-200,200,0,0"
       "-200,-200,-200,0,0 -200,200,-200,0,0 -200,200,200,0,0 -200,-200,200,0,0"
       "-200,200,-200,0,0 200,200,-200,0,0 200,200,200,0,0 -200,200,200,0,0"
       "-200,-200,-200,0,0 200,-200,-200,0,0 200,-200,200,0,0 -200,-200,200,0,0"
       "-200,-200,200,0,0 200,-200,200,0,0 200,200,200,0,0 -200,200,200,0,0"
       "-200,-200,-200,0,0 200,-200,-200,0,0 200,200,-200,0,0 -200,200,-200,0,0")
for i in 0 1 2 3 4 5; do
  x=$(( (i % 3) * 213 )); y=$(( (i / 3) * 240 ))
  read -r -a a <<< "${angles[$i]}"
  args+=(+rv_scene $x $y 213 240 80 1000 "${a[@]}")
  read -r -a v <<< "${faces[$i]}"
  args+=(+rv_poly textures/sample/sky "${v[@]}")
done
# A white mark drawn last: the frame is on the screen.
args+=(+rv_color 1 1 1 1 +rv_pic 630 470 10 10)

shoot() {  # shoot FILE.png EXTRA-ARGS...
  rm -f main/kestconfig_mp.cfg
  shoot_window "$1" 635 475 "255 255 255" "$RVIEW" "${args[@]}" "${@:2}"
}

# The brightest channels of a pixel: those within 20 of the largest.
channels() {
  read -r r g b <<< "$1"
  local top=$r c=""
  [ "$g" -gt "$top" ] && top=$g
  [ "$b" -gt "$top" ] && top=$b
  [ $((top - r)) -le 20 ] && c+=R
  [ $((top - g)) -le 20 ] && c+=G
  [ $((top - b)) -le 20 ] && c+=B
  echo "$c"
}

shoot glsl.png
out=$(cat rview.out)
expect_line "Using OpenGL 2.0+ path..."
expect_no_match "ERROR|WARNING"
shoot fixed.png +set r_allowExtensions 0
out=$(cat rview.out)
expect_match "Falling back to OpenGL 1\.1\+ path\.\.\."
for shot in fixed glsl; do
  [ -f $shot.png ] || continue
  cp $shot.png "$shots/rview_sky_$shot.png"
  for i in 0 1 2 3 4 5; do
    px=$(( (i % 3) * 213 + 106 )); py=$(( (i / 3) * 240 + 120 ))
    pixel=$("$XDRIVE" pngpixel $shot.png $px $py)
    [ "$(channels "$pixel")" = "${bright[$i]}" ] ||
      { echo "FAIL: $shot view ${names[$i]} shows $pixel, not its side"; failures=$((failures + 1)); }
  done
  match_expected $shot.png sky_$shot.png "$shot sky differs"
done
match_paths fixed.png glsl.png 0.01 "the two paths differ"

# Fast sky: neither box nor clouds, the background stays black.
shoot fast.png +set r_fastsky 1
if [ -f fast.png ]; then
  for i in 0 4; do
    px=$(( (i % 3) * 213 + 106 )); py=$(( (i / 3) * 240 + 120 ))
    pixel=$("$XDRIVE" pngpixel fast.png $px $py)
    [ "$pixel" = "0 0 0" ] || { echo "FAIL: r_fastsky 1 still draws the sky ($pixel)"; failures=$((failures + 1)); }
  done
fi
finish
