#!/usr/bin/env bash
# The single-player renderer in the single-player program on the sample
# map, under an X server of its own: gfxinfo's picmip2 line after the picmip
# line, the sample box listed with its three levels of detail, the sky's
# "fogvars" published in r_mapFogColor (the fog slots untouched: the map is
# not fogged), and, with the client game's fog set (cg_fog), a fogged view
# under an unfogged console.
# Usage: test_sp_renderer.sh BUILD_DIR SOURCE_DIR [PROGRAM]
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
ZALN_SP=${3:-$ZALN_BUILD/zaln_sp_x86}
enter_work_folder
sp_game_folder
cp -r "$ZALN_BUILD"/main/models "$ZALN_BUILD"/main/textures "$ZALN_BUILD"/main/gfx "$ZALN_BUILD"/main/env base/main/
cp "$ZALN_BUILD"/main/scripts/sample.shader base/main/scripts/
start_xvfb "$work"
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw"
XDRIVE=$ZALN_BUILD/zaln_xdrive
TITLE="Grallow (single-player)"
common=(+set fs_basepath "$work/base" +set fs_homepath "$work/home" +set r_mode 3 +set r_fullscreen 0
  +set com_introplayed 1 +set r_uifullscreen 0 +set scr_conspeed 1000)

# run LOG SHOT ARGS...: the program on the sample map; once the map is up
# the console is opened, the commands whose reports are checked are typed
# into it, and the window is shot into SHOT.
run() {
  local log=$1 shot=$2; shift 2
  rm -rf home
  "$ZALN_SP" "${common[@]}" "$@" +devmap sample > "$log" 2>&1 &
  local pid=$!
  track_pid "$pid"
  "$XDRIVE" wait "$TITLE" 40 > /dev/null
  wait_for_match "$log" '^-{35}$' 60
  # The client is in the game once its game sees snapshots: a console
  # opened while it still loads is closed when the game starts, and what
  # was typed into it is lost.
  wait_for_match "$log" '^cgame: snapshot ' 60
  # The console key opens the console as it is handled: the keys after it
  # go there.
  "$XDRIVE" key "$TITLE" grave
  local command
  for command in gfxinfo modellist r_mapFogColor; do
    "$XDRIVE" type "$TITLE" "/$command"
    "$XDRIVE" key "$TITLE" Return
  done
  # The last report, however slowly a loaded machine gets to it: the
  # console (which opens in one frame) is down by then.
  wait_for_match "$log" '^"r_mapFogColor" is:' 60
  "$XDRIVE" shot "$TITLE" "$shot"
  stop_pid "$pid"
}

pixel() { "$XDRIVE" pngpixel "$1" "$2" "$3"; }
is_red() { read -r r g b <<< "$1"; (( r > 200 && g < 40 && b < 40 )); }

shots=$ZALN_BUILD/tests/artifacts
mkdir -p "$shots"
run plain.log plain.png +set r_picmip2 1
out=$(cat plain.log)
expect_line "picmip: 0"
# The line right after picmip's.
if ! grep -A1 -x 'picmip: 0' plain.log | tail -n 1 | grep -qx 'picmip2: 1'; then
  echo "FAIL: no picmip2 line right after the picmip line"; failures=$((failures + 1))
fi
expect_match '^ +[0-9]+ : \(3\) models/sample/box\.md3$'
expect_match '^ +[0-9]+ : \(1\) models/sample/head\.md3$'

run fog.log fog.png +set cg_fog "16 1 0 0"
out=$(cat fog.log)
# The sky's "fogvars ( 0.5 0.55 0.6 ) 0.00005", published and not applied.
expect_match 'r_mapFogColor.*0 5 0\.000050 0\.500000 0\.550000 0\.600000 0'
if [ -f plain.png ] && [ -f fog.png ]; then
  # Without the client game's fog the view is not the fog's colour; with it
  # the view below the console is; the console over it is never fogged.
  view_plain=$(pixel plain.png 320 400) view_fog=$(pixel fog.png 320 400)
  console=$(pixel fog.png 320 60)
  is_red "$view_plain" && { echo "FAIL: the map is fogged without a fog ($view_plain)"; failures=$((failures + 1)); }
  is_red "$view_fog" || { echo "FAIL: the view is not fogged ($view_fog)"; failures=$((failures + 1)); }
  is_red "$console" && { echo "FAIL: the console is fogged ($console)"; failures=$((failures + 1)); }
  cp plain.png "$shots/sp_renderer_plain.png" 2> /dev/null || true
  cp fog.png "$shots/sp_renderer_fog.png" 2> /dev/null || true
else
  echo "FAIL: no shots"; failures=$((failures + 1))
fi
finish
