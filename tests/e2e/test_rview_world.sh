#!/usr/bin/env bash
# zaln_rview draws the sample map on Mesa's software OpenGL under an X
# server of its own: the loader's counts and stitching, the cluster and
# area of each camera, and screenshots from the three cameras of
# tests/renderer/world.args on each GL path, which agree between the paths
# and with the expected images. A fourth view from the first camera with
# the corridor's area bit set in the scene's mask does not draw the
# corridor. Last, the lightmaps' intensity view reports its brightest value.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
rview_work_folder
mkdir -p main/maps
cp -r "$ZALN_BUILD"/main/scripts "$ZALN_BUILD"/main/textures "$ZALN_BUILD"/main/gfx main/
cp "$ZALN_BUILD"/main/maps/sample.bsp main/maps/
mapfile -t views < "$ZALN_SOURCE/tests/renderer/world.args"
# The first camera again, with the corridor (area 1) hidden.
hidden=(+rv_view 40 40 120 15 40 0 hide=1 +rv_frames 2 +screenshot)

# shoot PATH EXTRA-ARGS...: the four views as PATH_0.png .. PATH_3.png.
shoot() {
  rm -rf main/screenshots main/kestconfig_mp.cfg
  printf '%q ' "$RVIEW" "${@:2}" "${views[@]}" "${hidden[@]}" +quit > world.sh
  echo ' > rview.out 2>&1' >> world.sh
  in_xvfb 300 world.sh || { echo "FAIL: zaln_rview did not finish ($1)"; failures=$((failures + 1)); }
  out=$(cat rview.out)
  rview_shots "$1" rview_world 0 1 2 3
}

shoot glsl
expect_line "Using OpenGL 2.0+ path..."
expect_match '^\.\.\.loaded [0-9]+ faces, [1-9][0-9]* meshes, [1-9][0-9]* trisurfs, [1-9][0-9]* flares$'
expect_match '^stitched [0-9]+ LoD cracks$'
for cluster in 0 1 2; do expect_line "cluster:$cluster  area:$cluster"; done
expect_line "Wrote screenshots/shot0003.tga"
expect_no_match "ERROR"
# The loader's screen updates between lumps are known to the viewer.
expect_no_match "Unknown command"
shoot fixed +set r_allowExtensions 0
expect_match "Falling back to OpenGL 1\.1\+ path\.\.\."
expect_line "Wrote screenshots/shot0003.tga"

for i in 0 1 2; do
  for path in fixed glsl; do
    [ -f ${path}_$i.png ] || continue
    match_expected ${path}_$i.png world_${i}_$path.png "view $i on the $path path differs"
  done
  match_paths fixed_$i.png glsl_$i.png 0.01 "the paths differ in view $i"
done

# Through the doorway the corridor's wall is drawn; with its area hidden
# only the clear colour of the view is left there: with r_fastsky 1 the
# colour of the map's fog (the sky shader's, 0.5 0.55 0.6).
clear="128 140 153"
for path in fixed glsl; do
  [ -f ${path}_3.png ] || continue
  wall=$("$XDRIVE" pngpixel ${path}_0.png 400 180)
  gone=$("$XDRIVE" pngpixel ${path}_3.png 400 180)
  [ "$wall" != "$clear" ] || { echo "FAIL: no corridor in view 0 ($path)"; failures=$((failures + 1)); }
  [ "$gone" = "$clear" ] || { echo "FAIL: the hidden corridor is drawn ($path: $gone)"; failures=$((failures + 1)); }
done

rm -f main/kestconfig_mp.cfg
printf '%q ' "$RVIEW" +set r_fullscreen 0 +set r_mode 3 +set r_lightmap 2 +rv_map maps/sample.bsp +quit > lightmap.sh
echo ' > rview.out 2>&1' >> lightmap.sh
in_xvfb 300 lightmap.sh || { echo "FAIL: zaln_rview did not finish (r_lightmap 2)"; failures=$((failures + 1)); }
out=$(cat rview.out)
expect_match '^Brightest lightmap value: [1-9][0-9]*$'
finish
