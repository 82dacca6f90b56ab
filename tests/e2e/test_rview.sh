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
cat > main/scripts/white.shader <<'SHADER'
white
{
	{
		map *white
		blendfunc GL_SRC_ALPHA GL_ONE_MINUS_SRC_ALPHA
		rgbgen vertex
	}
}
SHADER
RVIEW=$ZALN_BUILD/zaln_rview
XDRIVE=$ZALN_BUILD/zaln_xdrive
IMGCMP=$ZALN_BUILD/zaln_imgcmp
TITLE="Grallow (multi-player)"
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
run_rview 60 +cvarlist +quit
while read -r name value; do
  if [ "$name" = r_uifullscreen ]; then value='"1"'; fi
  grep -qiE "^ .{6} $name $(printf '%s' "$value" | sed 's/[.[\*^$]/\\&/g')\$" <<< "$out" ||
    { echo "FAIL: cvarlist lacks $name $value"; failures=$((failures + 1)); }
done < "$ZALN_SOURCE/tests/renderer/expected/renderer_cvars.txt"
[ "$(wc -l < "$ZALN_SOURCE/tests/renderer/expected/renderer_cvars.txt")" -eq 130 ] ||
  { echo "FAIL: the settings list is not 130 long"; failures=$((failures + 1)); }

run_rview 60 +set r_fullscreen 0 +set r_mode 3 +gfxinfo +quit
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

run_rview 60 +set r_fullscreen 0 +set r_mode 12 +quit
expect_match "Invalid mode: 12\."
expect_no_match "finished R_Init"

# The 2D frame on each GL path, shot from the window by real X requests:
# each equals the image computed from its rectangles and its expected image;
# the two paths differ only where the GLSL path samples the raw picture
# without the half-texel inset, at the edges of its blocks.
mapfile -t frame < <("$ZALN_BUILD/zaln_frame2d" args)
shoot() {  # shoot FILE.png EXTRA-ARGS...
  local png=$1; shift
  # From the defaults: a run before saved its latched settings.
  rm -f main/kestconfig_mp.cfg
  printf '%q ' "$RVIEW" "${frame[@]}" "$@" > frame.sh
  cat >> frame.sh <<INNER
 > rview.out 2>&1 &
pid=\$!
"$XDRIVE" wait "$TITLE" 30 > /dev/null || { echo "no window"; kill \$pid; exit 1; }
# Until the frame is on the screen (a busy machine may take a while to
# build the program and draw): the background's colour in a corner.
for try in \$(seq 1 60); do
  sleep 0.5
  "$XDRIVE" shot "$TITLE" $png
  case "\$("$XDRIVE" pngpixel $png 630 470)" in "255 0 12"*) break ;; esac
done
sleep 0.5
"$XDRIVE" shot "$TITLE" $png
kill \$pid
INNER
  in_xvfb 60 frame.sh || { echo "FAIL: no shot of the frame ($png)"; failures=$((failures + 1)); }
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

run_rview 60 +set r_fullscreen 0 +set r_mode 3 +rv_raw 0 0 200 128 200 128 +rv_frames 1 "+echo still running" +quit
expect_line "ERROR: Draw_StretchRaw: size not a power of 2: 200 by 128"
expect_match "^still running ?$"
finish
