#!/usr/bin/env bash
# zaln_rview on Mesa's software OpenGL under an X server of its own: the
# renderer's start-up report and its settings, a fatal invalid mode, a frame
# of 2D pictures shot from the window and compared with the image computed
# from its rectangles and with the expected image, and the drop error of a
# raw picture whose size is not a power of two.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p main
cp "$ZALN_BUILD"/main/default.cfg "$ZALN_BUILD"/main/language.cfg main/
# The pictures' shader: the white image under the vertex colours, blended.
mkdir -p main/scripts
cp "$ZALN_SOURCE"/tests/renderer/white.shader main/scripts/
RVIEW=$ZALN_BUILD/zaln_rview
XDRIVE=$ZALN_BUILD/zaln_xdrive
IMGCMP=$ZALN_BUILD/zaln_imgcmp
export SDL_VIDEODRIVER=x11
shots=$ZALN_BUILD/tests/artifacts
mkdir -p "$shots"

# run_rview SECONDS ARGS...: the program under its own X server; sets $out
# to its standard output followed by its standard error (kept apart, so that
# a library's message on standard error cannot split a line of the log).
run_rview() {
  local seconds=$1; shift
  printf '%q ' "$RVIEW" "$@" > cmd.sh
  echo ' > rview.out 2> rview.err' >> cmd.sh
  in_xvfb "$seconds" cmd.sh || true
  out=$(cat rview.out rview.err)
}

# Every renderer setting with its default, in a first run that no saved
# configuration changes (r_uifullscreen is set to 1 by the core's start-up
# before the renderer registers it).
run_rview 300 +cvarlist +quit
while read -r name value; do
  if [ "$name" = r_uifullscreen ]; then value='"1"'; fi
  grep -qiE "^ .{6} $name $(printf '%s' "$value" | sed 's/[.[\*^$]/\\&/g')\$" <<< "$out" ||
    { echo "FAIL: cvarlist lacks $name $value"; failures=$((failures + 1)); }
done < "$ZALN_SOURCE/tests/renderer/expected/renderer_cvars.txt"
[ "$(wc -l < "$ZALN_SOURCE/tests/renderer/expected/renderer_cvars.txt")" -eq 130 ] ||
  { echo "FAIL: the settings list is not 130 long"; failures=$((failures + 1)); }

run_rview 300 +set r_fullscreen 0 +set r_mode 3 +gfxinfo +quit
expect_line "----- R_Init -----"
expect_line "Initializing OpenGL subsystem"
expect_line "  setting mode: 3"
expect_line "  GL double buffering: enabled"
expect_line "Initializing OpenGL extensions"
expect_line "(Legend: [+] found; [-] not found; [*] ignored)"
expect_line "  [^2+^7] GL_ARB_multitexture"
expect_line "----- finished R_Init -----"
expect_match "^GL_RENDERER: llvmpipe"
expect_line "MODE: 3, 640 x 480 windowed hz:N/A"
# gfxinfo once at start-up and once more by the command line.
[ "$(grep -cxF 'MODE: 3, 640 x 480 windowed hz:N/A' <<< "$out")" -eq 2 ] ||
  { echo "FAIL: gfxinfo not printed twice"; failures=$((failures + 1)); }

run_rview 300 +set r_fullscreen 0 +set r_mode 12 +quit
expect_match "Invalid mode: 12\."
expect_no_match "finished R_Init"

# The 2D frame on each GL path, shot from the window by real X requests:
# each equals the image computed from its rectangles and its expected image;
# the two paths differ only where the GLSL path samples the raw picture
# without the half-texel inset, at the edges of its blocks.
mapfile -t frame < <("$ZALN_BUILD/zaln_frame2d" args)
shoot() {  # shoot FILE.png EXTRA-ARGS...
  # From the defaults: a run before saved its latched settings.
  rm -f main/kestconfig_mp.cfg
  # The background's colour in a corner: the frame is on the screen.
  shoot_window "$1" 630 470 "255 0 12" "$RVIEW" "${frame[@]}" "${@:2}"
}
shoot glsl.png
out=$(cat rview.out)
expect_line "Using OpenGL 2.0+ path..."
shoot fixed.png +set r_allowExtensions 0
out=$(cat rview.out)
expect_match "Falling back to OpenGL 1\.1\+ path\.\.\."
"$ZALN_BUILD/zaln_frame2d" expect computed.png
"$ZALN_BUILD/zaln_frame2d" expect computed_glsl.png glsl
for shot in fixed glsl; do
  [ -f $shot.png ] || continue
  cp $shot.png "$shots/rview_frame2d_$shot.png"
  computed=computed.png expected=frame2d.png
  if [ $shot = glsl ]; then computed=computed_glsl.png expected=frame2d_glsl.png; fi
  "$IMGCMP" $shot.png $computed 2 0 || { echo "FAIL: $shot frame differs from its rectangles"; failures=$((failures + 1)); }
  "$IMGCMP" $shot.png "$ZALN_SOURCE/tests/renderer/expected/$expected" 2 0 ||
    { echo "FAIL: $shot frame differs from the expected image"; failures=$((failures + 1)); }
done
if [ -f fixed.png ] && [ -f glsl.png ]; then
  "$IMGCMP" fixed.png glsl.png 2 0.005 || { echo "FAIL: the two paths differ"; failures=$((failures + 1)); }
fi

# The 2D sample shaders (scrolled, rotated, blended, alpha-tested, pulsing,
# the consoles' backgrounds, text of the sample fonts and the charset) at a
# stopped clock, shot by "screenshot": both GL paths give the expected image
# (textures uncompressed and filtered alike: Mesa's compression is lossy),
# r_primitives 1 to 3 give the same pixels, r_showtris adds the white
# wireframe, and "screenshotJPEG" writes a file that djpeg decodes.
rm -rf main/scripts main/fonts main/gfx main/textures
cp -r "$ZALN_BUILD"/main/scripts "$ZALN_BUILD"/main/fonts "$ZALN_BUILD"/main/gfx "$ZALN_BUILD"/main/textures main/
mapfile -t shaders < "$ZALN_SOURCE/tests/renderer/expected/shaders2d_args.txt"
shoot_shaders() {  # shoot_shaders NAME EXTRA-ARGS...: NAME.png from the screenshot
  local name=$1; shift
  rm -rf main/screenshots main/kestconfig_mp.cfg
  run_rview 300 +set r_fullscreen 0 +set r_mode 3 +set r_ext_compressed_textures 0 \
    +set r_ext_texture_filter_anisotropic 0 "${shaders[@]}" "$@" +rv_frames 3 +screenshot +screenshotJPEG +quit
  "$IMGCMP" topng main/screenshots/shot0000.tga $name.png ||
    { echo "FAIL: no screenshot of the shaders frame ($name)"; failures=$((failures + 1)); }
}
shoot_shaders shaders_glsl
expect_line "Using OpenGL 2.0+ path..."
expect_no_match "WARNING"
djpeg -pnm main/screenshots/shot0000.jpg > shot.pnm && [ "$(head -c 2 shot.pnm)" = P6 ] &&
  grep -q "^640 480$" <(head -c 20 shot.pnm | sed -n 2p) ||
  { echo "FAIL: djpeg does not decode the JPEG screenshot"; failures=$((failures + 1)); }
shoot_shaders shaders_fixed +set r_allowExtensions 0
expect_match "Falling back to OpenGL 1\.1\+ path\.\.\."
for shot in glsl fixed; do
  [ -f shaders_$shot.png ] && cp shaders_$shot.png "$shots/rview_shaders_$shot.png"
  "$IMGCMP" shaders_$shot.png "$ZALN_SOURCE/tests/renderer/expected/shaders2d.png" 2 0 ||
    { echo "FAIL: $shot shaders frame differs from the expected image"; failures=$((failures + 1)); }
done
for primitives in 1 2 3; do
  shoot_shaders shaders_p$primitives +set r_allowExtensions 0 +set r_primitives $primitives
  "$IMGCMP" shaders_p$primitives.png shaders_fixed.png 0 0 ||
    { echo "FAIL: r_primitives $primitives changes the pixels"; failures=$((failures + 1)); }
done
shoot_shaders shaders_tris +set r_showtris 1
# A picture's diagonal is white where it was not, and the frame is otherwise
# the one without the wireframe.
"$IMGCMP" shaders_tris.png shaders_glsl.png 2 0 &&
  { echo "FAIL: r_showtris draws no wireframe"; failures=$((failures + 1)); }
"$IMGCMP" shaders_tris.png shaders_glsl.png 2 0.05 ||
  { echo "FAIL: r_showtris changes more than the wireframe"; failures=$((failures + 1)); }
[ "$("$XDRIVE" pngpixel shaders_tris.png 84 84)" = "255 255 255" ] ||
  { echo "FAIL: no white wireframe on the diagonal ($("$XDRIVE" pngpixel shaders_tris.png 84 84))"; failures=$((failures + 1)); }

run_rview 300 +set r_fullscreen 0 +set r_mode 3 +rv_raw 0 0 200 128 200 128 +rv_frames 1 "+echo still running" +quit
expect_line "ERROR: Draw_StretchRaw: size not a power of 2: 200 by 128"
expect_match "^still running ?$"
finish
