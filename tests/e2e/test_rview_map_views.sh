#!/usr/bin/env bash
# zaln_rview draws the sample map's sky, sun, mirror and portal on Mesa's
# software OpenGL under an X server of its own, with the portal entities the
# client game places for them (tools/sample_map_writer.cpp):
#  0 the sky over room C seen through its ceiling, under the cloud layer,
#    with the sun;
#  1, 2 the same with a far clip that leaves the sun's flare room (the rooms
#    alone end the view before it), without and with r_drawSun 2;
#  3 room A's mirror showing the reflected room;
#  4 room C's portal showing the room from its camera in the far corner.
# Each shot on each GL path agrees with its expected image
# (ZALN_WRITE_EXPECTED=1 writes them instead) and the paths agree. Then
# r_fastsky 1 draws neither sky nor sun, and r_noportals 1 leaves the mirror
# and the portal without their views.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
rview_work_folder
mkdir -p main/maps
cp -r "$ZALN_BUILD"/main/scripts "$ZALN_BUILD"/main/textures "$ZALN_BUILD"/main/gfx "$ZALN_BUILD"/main/env main/
cp "$ZALN_BUILD"/main/maps/sample.bsp main/maps/
names=(sky sun flare mirror portal)

# The map's misc_portal_surface and misc_portal_camera entities as the
# sample client game turns them into portal entities; the window painted
# black first, so that what a view leaves undrawn is black.
args=(+set r_fullscreen 0 +set r_mode 3 +set r_uifullscreen 0 +set r_ext_compressed_textures 0
  +set r_ext_texture_filter_anisotropic 0 +rv_clock 1000 +rv_color 0 0 0 1 +rv_pic 0 0 640 480
  +rv_map maps/sample.bsp +rv_view 1100 600 30 -45 34 0
  +rv_entity portal - 511 96 112
  +rv_entity portal - 1025 800 96 end=1500,1000,200 angles=25,-135,0
  +rv_frames 2 +screenshot
  +set r_zfar 1200 +rv_frames 2 +screenshot +set r_drawSun 2 +rv_frames 2 +screenshot
  # Command-line settings also take effect at start-up, each at its last
  # value: these put back what the first shot needs.
  +set r_zfar 0 +set r_drawSun 1
  +rv_view 422 32 100 0 36 0 +rv_frames 2 +screenshot
  +rv_view 1090 800 96 0 180 0 +rv_frames 2 +screenshot +quit)

# shoot PREFIX EXTRA-ARGS...: the five shots as PREFIX_<name>.png.
shoot() {
  rm -rf main/screenshots main/kestconfig_mp.cfg
  printf '%q ' "$RVIEW" "${@:2}" "${args[@]}" > views.sh
  echo ' > rview.out 2>&1' >> views.sh
  in_xvfb 300 views.sh || { echo "FAIL: zaln_rview did not finish ($1)"; failures=$((failures + 1)); }
  out=$(cat rview.out)
  rview_shots "$1" rview_map "${names[@]}"
}

pixel() { "$XDRIVE" pngpixel "$1" "$2" "$3"; }
# The largest difference between two pixels' channels.
difference() {
  local a b i d largest=0
  read -r -a a <<< "$1"
  read -r -a b <<< "$2"
  for i in 0 1 2; do
    d=$((a[i] - b[i]))
    [ $d -lt 0 ] && d=$((-d))
    [ $d -gt $largest ] && largest=$d
  done
  echo $largest
}
# Sum of a pixel's channels.
brightness() { local r g b; read -r r g b <<< "$(pixel "$@")"; echo $((r + g + b)); }

shoot glsl
expect_line "Using OpenGL 2.0+ path..."
expect_no_match "ERROR|WARNING"
shoot fixed +set r_allowExtensions 0
expect_match "Falling back to OpenGL 1\.1\+ path\.\.\."
expect_no_match "ERROR|WARNING"

for name in "${names[@]}"; do
  for path in fixed glsl; do
    [ -f ${path}_$name.png ] || continue
    match_expected ${path}_$name.png map_${name}_$path.png "the $name on the $path path differs"
  done
  match_paths fixed_$name.png glsl_$name.png 0.02 "the paths differ in the $name view"
done

# Places in the shots: the sun's middle, the sky beside it, the flare's
# middle (inside the sun), the sun's rim outside the flare, the mirror's and
# the portal's middles.
sun="320 150" sky="100 40" flare="320 160" rim="250 150" mirror="320 240" portal="320 240"
for path in fixed glsl; do
  [ -f ${path}_sky.png ] || continue
  # The sky's colour: the up side (cyan) under the clouds, not the clear colour.
  read -r r g b <<< "$(pixel ${path}_sky.png $sky)"
  [ "$g" -gt $((r + 30)) ] && [ "$b" -gt $((r + 30)) ] ||
    { echo "FAIL: $path: no sky through room C's ceiling ($r $g $b)"; failures=$((failures + 1)); }
  [ "$(brightness ${path}_sky.png $sun)" -gt "$(( $(brightness ${path}_sky.png $sky) + 100 ))" ] ||
    { echo "FAIL: $path: no sun"; failures=$((failures + 1)); }
  # The sky box grows with the far clip; the sky looks the same (no fog
  # volume's pass over it, though room C's fog bank touches its ceiling).
  near=$(pixel ${path}_sky.png $sky) far=$(pixel ${path}_sun.png $sky)
  [ "$(difference "$near" "$far")" -le 8 ] ||
    { echo "FAIL: $path: the sky changes with the far clip ($near, $far)"; failures=$((failures + 1)); }
  # r_drawSun 2 brightens the sun's middle and leaves its rim as it was.
  [ "$(brightness ${path}_flare.png $flare)" -gt "$(( $(brightness ${path}_sun.png $flare) + 30 ))" ] ||
    { echo "FAIL: $path: r_drawSun 2 adds no flare"; failures=$((failures + 1)); }
  [ "$(pixel ${path}_flare.png $rim)" = "$(pixel ${path}_sun.png $rim)" ] ||
    { echo "FAIL: $path: the flare covers the whole sun"; failures=$((failures + 1)); }
  [ "$(brightness ${path}_mirror.png $mirror)" -gt 48 ] ||
    { echo "FAIL: $path: the mirror shows nothing"; failures=$((failures + 1)); }
done

# Fast sky: the view is cleared to the map fog's colour; no sky box, no
# clouds and no sun (and no portal view either).
shoot fast +set r_fastsky 1
clear=$(pixel fast_sky.png $sky)
[ "$clear" = "$(pixel fast_sky.png $sun)" ] || { echo "FAIL: r_fastsky 1 still draws the sun"; failures=$((failures + 1)); }
[ -f glsl_sky.png ] && [ "$clear" = "$(pixel glsl_sky.png $sky)" ] &&
  { echo "FAIL: r_fastsky 1 still draws the sky ($clear)"; failures=$((failures + 1)); }

# Without portals the mirror keeps the black the window was painted
# (which the map's faint fog tints by a few levels), and the portal shows
# its own picture instead of the camera's view.
shoot none +set r_noportals 1
[ "$(brightness none_mirror.png $mirror)" -lt 24 ] ||
  { echo "FAIL: r_noportals 1 still shows a view in the mirror"; failures=$((failures + 1)); }
[ -f glsl_portal.png ] && [ "$(pixel none_portal.png $portal)" = "$(pixel glsl_portal.png $portal)" ] &&
  { echo "FAIL: r_noportals 1 still shows the portal's view"; failures=$((failures + 1)); }
finish
