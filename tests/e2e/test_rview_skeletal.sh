#!/usr/bin/env bash
# zaln_rview draws the sample skeletal model twice on Mesa's software OpenGL
# under an X server of its own, the second with its torso turned 45 degrees
# against its legs, shot by "screenshot" on each GL path: the two shots
# agree and each agrees with the expected image. r_bonesDebug 1 draws the
# bone axes over the models; r_bonesDebug 3 prints each surface's level of
# detail: all of it near, fewer vertexes farther, never fewer than the
# surface's minimum.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
rview_work_folder
mkdir -p main/scripts
cp -r "$ZALN_BUILD"/main/models main/
cp "$ZALN_SOURCE"/tests/renderer/white.shader main/scripts/
mapfile -t scene < "$ZALN_SOURCE/tests/renderer/skeletal.args"

# shoot NAME EXTRA-ARGS...: NAME.png from the screenshot of the third frame;
# the program's output in $out.
shoot() {
  local name=$1; shift
  rm -rf main/screenshots main/kestconfig_mp.cfg
  printf '%q ' "$RVIEW" "${scene[@]}" "$@" +rv_frames 3 +screenshot +quit > cmd.sh
  echo ' > rview.out 2>&1' >> cmd.sh
  in_xvfb 300 cmd.sh || true
  out=$(cat rview.out)
  "$IMGCMP" topng main/screenshots/shot0000.tga $name.png ||
    { echo "FAIL: no screenshot ($name)"; failures=$((failures + 1)); }
}
shoot glsl
expect_line "Using OpenGL 2.0+ path..."
expect_no_match "ERROR|WARNING"
shoot fixed +set r_allowExtensions 0
expect_match "Falling back to OpenGL 1\.1\+ path\.\.\."
for shot in fixed glsl; do
  [ -f $shot.png ] || continue
  cp $shot.png "$shots/rview_skeletal_$shot.png"
  match_expected $shot.png skeletal_$shot.png "$shot skeletal models differ"
done
match_paths fixed.png glsl.png 0.01 "the two paths differ"

# The bone axes: lines over the models, the rest of the frame unchanged.
shoot bones +set r_bonesDebug 1
if [ -f bones.png ] && [ -f glsl.png ]; then
  "$IMGCMP" bones.png glsl.png 8 0 && { echo "FAIL: r_bonesDebug 1 draws no axes"; failures=$((failures + 1)); }
  "$IMGCMP" bones.png glsl.png 8 0.05 ||
    { echo "FAIL: r_bonesDebug 1 changes more than the axes"; failures=$((failures + 1)); }
fi

# Three skeletons ever farther away: every vertex, fewer, the minimum.
printf '%q ' "$RVIEW" +set r_fullscreen 0 +set r_mode 3 +set r_bonesDebug 3 +rv_scene 0 0 640 480 60 \
  +rv_entity model models/sample/skeleton.mds 100 0 -30 +rv_entity model models/sample/skeleton.mds 700 0 -30 \
  +rv_entity model models/sample/skeleton.mds 5000 0 -30 +rv_frames 1 +quit > lod.sh
echo ' > rview.out 2>&1' >> lod.sh
in_xvfb 300 lod.sh || true
out=$(cat rview.out)
expect_match "^Lod 1\.00  verts   72/  72  tris   36/  36  \(100\.00%\)$"
expect_match "^Lod 0\.[0-9]+  verts   (2[5-9]|[3-6][0-9]|7[01])/  72  tris "
expect_match "^Lod 0\.[0-9]+  verts   24/  72  tris   12/  36"
finish
