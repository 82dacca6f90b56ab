#!/usr/bin/env bash
# Regenerates the expected images of the renderer's pixel tests from this
# renderer's own output: draws each test frame with zaln_rview under an X
# server of its own, on the fixed-function path (frame2d.png and
# scene_fixed.png, extensions off) and on the GLSL path (frame2d_glsl.png,
# scene_glsl.png), and shoots the window; the skeletal models are shot by
# "screenshot" on each path (skeletal_fixed.png, skeletal_glsl.png). Look at every image that changes
# before committing it. The 2D sample shaders (shaders2d.png), the views
# of the sample map (world_N_PATH.png) and the multiplayer program's menu and
# view (client_*.png) are shot by the renderer's own screenshot command.
#
#   bash tests/renderer/make_expected.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
source "$here/tests/e2e/lib.sh" "$build" "$here"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p main
cp "$build"/main/default.cfg "$build"/main/language.cfg main/
# The sample script holds the pictures' shader "white".
cp -r "$build"/main/scripts "$build"/main/fonts "$build"/main/gfx "$build"/main/textures main/
mapfile -t frame < <("$build/zaln_frame2d" args)
for variant in frame2d frame2d_glsl; do
  extra=()
  if [ $variant = frame2d ]; then extra=(+set r_allowExtensions 0); fi
  # Each run from the defaults: the last one saved its latched settings.
  rm -f main/kestconfig_mp.cfg
  {
    printf 'SDL_VIDEODRIVER=x11 '
    printf '%q ' "$build/zaln_rview" "${frame[@]}" "${extra[@]}"
    echo ' > rview.out 2>&1 &'
    echo 'pid=$!'
    printf '%q wait %q 30 > /dev/null\n' "$build/zaln_xdrive" "Grallow (multi-player)"
    echo 'sleep 1'
    printf '%q shot %q %q\n' "$build/zaln_xdrive" "Grallow (multi-player)" "$here/tests/renderer/expected/$variant.png"
    echo 'kill $pid'
  } > frame.sh
  in_xvfb 60 frame.sh
  echo "wrote tests/renderer/expected/$variant.png"
done

# The 2D sample shaders at a stopped clock, by "screenshot" on the
# fixed-function path (the GLSL path must give the same image).
mapfile -t shaders < "$here/tests/renderer/expected/shaders2d_args.txt"
rm -rf main/kestconfig_mp.cfg main/screenshots
{
  printf 'SDL_VIDEODRIVER=x11 '
  printf '%q ' "$build/zaln_rview" +set r_fullscreen 0 +set r_mode 3 +set r_ext_compressed_textures 0 \
    +set r_ext_texture_filter_anisotropic 0 +set r_allowExtensions 0 "${shaders[@]}" +rv_frames 3 +screenshot +quit
  echo ' > rview.out 2>&1'
} > shaders.sh
in_xvfb 60 shaders.sh
"$build/zaln_imgcmp" topng main/screenshots/shot0000.tga "$here/tests/renderer/expected/shaders2d.png"
echo "wrote tests/renderer/expected/shaders2d.png"

# The scene of tests/renderer/scene.args on each path (scene_fixed.png,
# scene_glsl.png), with the sample models.
# With the same shaders as its end-to-end test: only the pictures' white.
rm -rf main/scripts main/kestconfig_mp.cfg
mkdir -p main/scripts
cp "$here"/tests/renderer/white.shader main/scripts/
cp -r "$build"/main/models main/
export SDL_VIDEODRIVER=x11
expected=$here/tests/renderer/expected
mapfile -t scene < "$here/tests/renderer/scene.args"
rm -f main/kestconfig_mp.cfg
shoot_window "$expected/scene_fixed.png" 253 293 "255 255 255" "$build/zaln_rview" "${scene[@]}" +set r_allowExtensions 0
rm -f main/kestconfig_mp.cfg
shoot_window "$expected/scene_glsl.png" 253 293 "255 255 255" "$build/zaln_rview" "${scene[@]}"
echo "wrote tests/renderer/expected/scene_fixed.png and scene_glsl.png"

# The sample skeleton twice, the second with its torso turned 45 degrees
# (tests/renderer/skeletal.args), shot by "screenshot" on each path
# (skeletal_fixed.png, skeletal_glsl.png).
mapfile -t skeletal < "$here/tests/renderer/skeletal.args"
for variant in fixed glsl; do
  extra=()
  if [ $variant = fixed ]; then extra=(+set r_allowExtensions 0); fi
  rm -rf main/screenshots main/kestconfig_mp.cfg
  printf '%q ' "$build/zaln_rview" "${skeletal[@]}" "${extra[@]}" +rv_frames 3 +screenshot +quit > skeletal.sh
  echo ' > rview.out 2>&1' >> skeletal.sh
  in_xvfb 60 skeletal.sh
  "$build/zaln_imgcmp" topng main/screenshots/shot0000.tga "$expected/skeletal_$variant.png"
done
echo "wrote tests/renderer/expected/skeletal_fixed.png and skeletal_glsl.png"

# The sample map from the three cameras of tests/renderer/world.args on each
# path (world_N_fixed.png, world_N_glsl.png), by "screenshot".
rm -rf main/scripts main/models
cp -r "$build"/main/scripts main/
mkdir -p main/maps
cp "$build"/main/maps/sample.bsp main/maps/
mapfile -t world < "$here/tests/renderer/world.args"
for path in fixed glsl; do
  extra=()
  if [ $path = fixed ]; then extra=(+set r_allowExtensions 0); fi
  rm -rf main/kestconfig_mp.cfg main/screenshots
  printf '%q ' "$build/zaln_rview" "${extra[@]}" "${world[@]}" +quit > world.sh
  echo ' > rview.out 2>&1' >> world.sh
  in_xvfb 120 world.sh
  for i in 0 1 2; do
    "$build/zaln_imgcmp" topng main/screenshots/shot000$i.tga "$expected/world_${i}_$path.png"
  done
done
echo "wrote tests/renderer/expected/world_N_fixed.png and world_N_glsl.png"

# The multiplayer program with the sample game (tests/renderer/client_view.args):
# its menu (client_menu.png), then its view of the sample map
# (client_view.png).
mkdir -p game
sample_game_folder "$work/game"
cp -r "$build"/main/scripts "$build"/main/textures "$build"/main/gfx "$build"/main/models game/main/
mapfile -t view < "$here/tests/renderer/client_view.args"
printf '%q ' "$build/zaln_mp_x86" +set fs_basepath "$work/game" +set fs_homepath "$work/mphome" "${view[@]}" +quit \
  > view.sh
echo ' > mp.out 2>&1' >> view.sh
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" in_xvfb 120 view.sh
"$build/zaln_imgcmp" topng mphome/main/screenshots/shot0000.tga "$expected/client_menu.png"
"$build/zaln_imgcmp" topng mphome/main/screenshots/shot0001.tga "$expected/client_view.png"
echo "wrote tests/renderer/expected/client_menu.png and client_view.png"
[ "$failures" -eq 0 ]
