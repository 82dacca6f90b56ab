#!/usr/bin/env bash
# zaln_rview draws a generated map of a game's size (8 x 8 rooms of the
# sample shaders, thousands of surfaces, no visibility data) with the
# renderer's default settings, on each GL path under an X server of its
# own: three big views end their frames in bounded time and agree between
# the paths.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
rview_work_folder
mkdir -p main/maps
cp -r "$ZALN_BUILD"/main/scripts "$ZALN_BUILD"/main/textures "$ZALN_BUILD"/main/gfx main/
"$ZALN_BUILD"/tools/zaln_make_sample_map --large 8 main/maps/large.bsp
views=(+rv_view 40 40 200 15 45 0 +rv_frames 2 +screenshot
       +rv_view 256 24 80 0 90 0 +rv_frames 2 +screenshot
       +rv_view 2368 2368 128 5 180 0 +rv_frames 2 +screenshot)

# shoot PATH EXTRA-ARGS...: the three views as PATH_0.png .. PATH_2.png.
shoot() {
  rm -rf main/screenshots main/kestconfig_mp.cfg
  printf '%q ' "$RVIEW" +set r_fullscreen 0 +set r_mode 3 +set r_ext_compressed_textures 0 "${@:2}" \
    +rv_map maps/large.bsp "${views[@]}" +quit > large.sh
  echo ' > rview.out 2>&1' >> large.sh
  in_xvfb 300 large.sh || { echo "FAIL: zaln_rview did not finish ($1)"; failures=$((failures + 1)); }
  out=$(cat rview.out)
  expect_match '^\.\.\.loaded [0-9]{4,} faces, 128 meshes'
  expect_line "Wrote screenshots/shot0002.tga"
  expect_no_match "ERROR"
  rview_shots "$1" rview_large 0 1 2
}

shoot glsl
expect_line "Using OpenGL 2.0+ path..."
shoot fixed +set r_allowExtensions 0
expect_match "Falling back to OpenGL 1\.1\+ path\.\.\."
for i in 0 1 2; do match_paths fixed_$i.png glsl_$i.png 0.02 "the paths differ in view $i"; done
finish
