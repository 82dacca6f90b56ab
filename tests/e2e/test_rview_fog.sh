#!/usr/bin/env bash
# zaln_rview draws the sample map under the global fog on Mesa's software
# OpenGL under an X server of its own, from room A towards its east wall:
# a distance fog ending at 600 units (set with RE_ConfigureFog and switched
# to at once) and a density fog, with the full-screen ui (which keeps fog
# off) off. Each is shot on both GL paths, which must agree: fixed-function
# GL fog and the program's fog uniforms give the same picture. With
# r_kestfog 0 the picture is another. r_speeds 5 reports the fog's far clip.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
rview_work_folder
mkdir -p main/maps
cp -r "$ZALN_BUILD"/main/scripts "$ZALN_BUILD"/main/textures main/
cp "$ZALN_BUILD"/main/maps/sample.bsp main/maps/

# One texture unit on both paths: a lightmapped wall is then two passes
# each way, and each pass is fogged the same. The fog distance is the eye
# depth on both (without extensions the fixed-function path has no other).
base=(+set r_fullscreen 0 +set r_mode 3 +set r_uifullscreen 0 +set r_ext_multitexture 0
  +set r_nv_fogdist_mode GL_EYE_PLANE_ABSOLUTE_NV +set r_ext_compressed_textures 0 +rv_clock 1000 +rv_map maps/sample.bsp)
view=(+rv_view 128 128 64 0 0 0 +rv_color 1 1 1 1 +rv_pic 630 470 10 10)
distance=(+rv_fog 4 0 600 0.5 0.5 0.5 2 +rv_fog 10 4 0 0 0 0 0)
density=(+rv_fog 4 0 5 0.5 0.5 0.5 0.002 +rv_fog 10 4 0 0 0 0 0)

shoot() {  # shoot FILE.png ARGS...
  rm -f main/kestconfig_mp.cfg
  shoot_window "$1" 635 475 "255 255 255" "$RVIEW" "${base[@]}" "${@:2}" "${view[@]}"
}

for fog in distance density; do
  eval "args=(\"\${$fog[@]}\")"
  shoot ${fog}_glsl.png "${args[@]}" +set r_speeds 5
  out=$(cat rview.out)
  expect_line "Using OpenGL 2.0+ path..."
  if [ $fog = distance ]; then
    expect_match "^farclip fog - den: 1\.0  calc zFar: [0-9.]+  fog zfar: 600\.0$"
  else
    expect_match "^density fog - den: 0\.0020  calc zFar: [0-9.]+  fog zFar: 5\.0$"
  fi
  shoot ${fog}_fixed.png "${args[@]}" +set r_allowExtensions 0
  out=$(cat rview.out)
  expect_match "Falling back to OpenGL 1\.1\+ path\.\.\."
  for shot in ${fog}_fixed ${fog}_glsl; do [ -f $shot.png ] && cp $shot.png "$shots/rview_fog_$shot.png"; done
  # Mesa's fixed-function fog takes its distance per vertex, the program
  # per pixel: across the floor's large faces the two differ by up to 36.
  if [ -f ${fog}_fixed.png ] && [ -f ${fog}_glsl.png ]; then
    "$IMGCMP" ${fog}_fixed.png ${fog}_glsl.png 40 0.01 ||
      { echo "FAIL: the two paths fog the $fog fog differently"; failures=$((failures + 1)); }
  fi
done

# Without global fog the picture is another: GL fog was on above.
shoot nofog.png "${distance[@]}" +set r_kestfog 0
for fog in distance density; do
  if [ -f nofog.png ] && [ -f ${fog}_glsl.png ] && "$IMGCMP" nofog.png ${fog}_glsl.png 8 0.5 > /dev/null; then
    echo "FAIL: the $fog fog changes nothing"; failures=$((failures + 1))
  fi
done
finish
