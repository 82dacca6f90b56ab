#!/usr/bin/env bash
# zaln_rview draws a scene without a world on Mesa's software OpenGL under
# an X server of its own: the sample box between its two frames with its
# skin, the head on the torso's tag, a sprite, a rail, a beam, lightning and
# a polygon. The window is shot on each GL path; the two shots agree, and
# each agrees with the expected image. Then the box is loaded compressed
# and exported, and the model and skin lists are printed.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
rview_work_folder
mkdir -p main/scripts
cp -r "$ZALN_BUILD"/main/models main/
cp "$ZALN_SOURCE"/tests/renderer/white.shader main/scripts/
mapfile -t scene < "$ZALN_SOURCE/tests/renderer/scene.args"

shoot() {  # shoot FILE.png EXTRA-ARGS...
  rm -f main/kestconfig_mp.cfg
  # The white polygon at its place: the scene is on the screen.
  shoot_window "$1" 253 293 "255 255 255" "$RVIEW" "${scene[@]}" "${@:2}"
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
  cp $shot.png "$shots/rview_scene_$shot.png"
  match_expected $shot.png scene_$shot.png "$shot scene differs"
done
match_paths fixed.png glsl.png 0.01 "the two paths differ"

# The box compressed on load and written out in its compressed form.
printf '%q ' "$RVIEW" +set r_fullscreen 0 +set r_mode 3 +set r_compressModels 1 +set r_exportCompressedModels 1 \
  +rv_scene 0 0 640 480 90 +rv_entity model models/sample/box.md3 100 0 0 skin=models/sample/box.skin \
  +rv_frames 1 +modellist +skinlist +quit > lists.sh
echo ' > rview.out 2>&1' >> lists.sh
in_xvfb 300 lists.sh || true
out=$(cat rview.out)
expect_match "^Compressed models/sample/box\.md3\. Old = [0-9]+, New = [0-9]+$"
expect_match "^ +[0-9]+ : \(1\) models/sample/box\.md3$"
expect_match "^ +[0-9]+ : Total models$"
expect_line "  1:models/sample/box.skin"
expect_line "       box = models/sample/box"
expect_line "       box_b = models/sample/box_b"
[ -s main/models/sample/box.mdc ] || [ -n "$(find . -path '*/main/models/sample/box.mdc' -size +0)" ] ||
  { echo "FAIL: box.mdc not written"; failures=$((failures + 1)); }
finish
