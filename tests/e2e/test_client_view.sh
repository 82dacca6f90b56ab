#!/usr/bin/env bash
# The multiplayer program on an X server of its own (Xvfb, Mesa's software
# OpenGL) with the sample game: "screenshot" of the sample menu, then after
# "map sample" of the sample client game's view, the player's eye on the
# sample map with the sample models on the game's entities (a door and the
# health box), the map's coronas and mirror, and the status line. Each shot
# agrees with its expected image.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
enter_work_folder
cp -r "$ZALN_BUILD"/main/scripts "$ZALN_BUILD"/main/textures "$ZALN_BUILD"/main/gfx "$ZALN_BUILD"/main/models \
  "$work/base/main/"
start_xvfb "$work"
export SDL_VIDEODRIVER=x11 SDL_DISKAUDIOFILE="$work/audio.raw"
IMGCMP=$ZALN_BUILD/zaln_imgcmp
shots=$ZALN_BUILD/tests/artifacts
mkdir -p "$shots"
mapfile -t view < "$ZALN_SOURCE/tests/renderer/client_view.args"

run_mp 300 +set fs_basepath "$work/base" +set fs_homepath "$work/home" "${view[@]}" +quit
expect_rc 0
expect_line "Wrote screenshots/shot0000.tga"
expect_line "Wrote screenshots/shot0001.tga"
expect_match '^cgame: init client 0 map sample with [0-9]+ configuration strings$'
expect_match '^\.\.\.loaded [0-9]+ faces, '
expect_no_match 'ERROR'

# The door's texture flips between two pictures twice a second, so up to a
# twentieth of the view may differ from the expected image.
for probe in "0 menu 0.01" "1 view 0.05"; do
  read -r number name fraction <<< "$probe"
  tga=home/main/screenshots/shot000$number.tga
  [ -s "$tga" ] || { echo "FAIL: no $tga"; failures=$((failures + 1)); continue; }
  "$IMGCMP" topng "$tga" "$name.png"
  cp "$name.png" "$shots/client_$name.png"
  "$IMGCMP" "$name.png" "$ZALN_SOURCE/tests/renderer/expected/client_$name.png" 8 "$fraction" ||
    { echo "FAIL: the $name differs from the expected image"; failures=$((failures + 1)); }
done

# The client game's coronas: the lamp over the corridor's doorway glows in
# the view, and the one on the west wall behind the player only in room A's
# mirror, which the client game's portal entity makes a mirror.
if [ -f view.png ]; then
  XDRIVE=$ZALN_BUILD/zaln_xdrive
  read -r r g b <<< "$("$XDRIVE" pngpixel view.png 209 108)"
  [ "$r" -gt 200 ] && [ "$g" -gt 200 ] && [ "$b" -lt "$g" ] ||
    { echo "FAIL: no corona over the doorway ($r $g $b)"; failures=$((failures + 1)); }
  read -r r g b <<< "$("$XDRIVE" pngpixel view.png 330 194)"
  [ "$b" -gt 200 ] && [ "$r" -lt "$b" ] ||
    { echo "FAIL: the mirror does not show the corona behind the player ($r $g $b)"; failures=$((failures + 1)); }
fi
finish
