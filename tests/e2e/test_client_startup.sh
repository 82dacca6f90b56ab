#!/usr/bin/env bash
# The multiplayer program as a player starts it, on an X server of its own
# (Xvfb, Mesa's software OpenGL) and SDL's disk audio driver: the client
# comes up in order (its variables and commands, the renderer's table, the
# renderer with its window, the sound system, the user interface), the
# sample menu is on the screen, each restart command restarts what it names
# and the program goes on; closing the game window quits.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
enter_work_folder
start_client_display

# lines_in_order LINE...: each line is in $out, each after the one before.
lines_in_order() {
  local from=0 line at
  for line in "$@"; do
    at=$(grep -nxF -- "$line" <<< "$out" | cut -d: -f1 | awk -v f="$from" '$1 > f { print; exit }')
    if [ -z "$at" ]; then
      echo "FAIL: '$line' missing after line $from"; failures=$((failures + 1)); return
    fi
    from=$at
  done
}

# pixel FILE X Y: the colour at (X, Y) of a TGA screenshot as "r g b".
pixel() {
  tgatoppm "$1" | pamcut -left "$2" -top "$3" -width 1 -height 1 | pnmtoplainpnm | tail -n 1 | xargs
}

run_mp 90 "${common[@]}" "+wait 20" +screenshot +vid_restart "+wait 5" +snd_restart "+wait 5" +ui_restart \
  "+wait 20" +screenshot +quit
expect_rc 0
lines_in_order "----- Client Initialization -----" "----- Initializing Renderer ----" \
  "-------------------------------" "----- Client Initialization Complete -----" "----- R_Init -----" \
  "------- sound initialization -------" "ui: sample menu ready" \
  "Wrote screenshots/shot0000.tga" \
  "ui: shut down" "RE_Shutdown( 1 )" "----- R_Init -----" "ui: sample menu ready" \
  "------- sound initialization -------" "ui: shut down" "RE_Shutdown( 1 )" "----- R_Init -----" \
  "ui: sample menu ready" \
  "ui: shut down" "ui: sample menu ready" \
  "Wrote screenshots/shot0001.tga" \
  "----- CL_Shutdown -----" "ui: shut down"
[ "$(grep -cxF "ui: sample menu ready" <<< "$out")" -eq 4 ] ||
  { echo "FAIL: the user interface did not start four times"; failures=$((failures + 1)); }
expect_no_match 'ERROR|recursive'
# The menu is the one its script in the sample game folder describes.
expect_no_match 'built-in menu|^file ui/'

# The menu before and after the restarts: its background, the selected
# first item and the plain second one, on the 640 x 480 window.
for shot in shot0000 shot0001; do
  file=home/main/screenshots/$shot.tga
  if ! [ -s "$file" ]; then
    echo "FAIL: no $file"; failures=$((failures + 1)); continue
  fi
  for probe in "20 20 13 20 51" "300 203 217 140 25" "300 253 51 64 115"; do
    read -r x y r g b <<< "$probe"
    got=$(pixel "$file" "$x" "$y")
    read -r gr gg gb <<< "$got"
    if [ $(( (gr - r) * (gr - r) + (gg - g) * (gg - g) + (gb - b) * (gb - b) )) -gt 48 ]; then
      echo "FAIL: $shot at $x,$y is $got, expected about $r $g $b"; failures=$((failures + 1))
    fi
  done
done

# Closing the game window quits through the orderly shutdown.
TITLE="Grallow (multi-player)"
timeout 60 "$ZALN_MP" "${common[@]}" > close.out 2>&1 &
pid=$!
track_pid "$pid"
# Once start-up is over (the home folder has the recommended settings
# already: no video restart opens the window anew).
wait_for_text close.out "ui: sample menu ready" 60
"$ZALN_BUILD/zaln_xdrive" wait "$TITLE" 40 > /dev/null && "$ZALN_BUILD/zaln_xdrive" close "$TITLE"
wait_pid "$pid"
out=$(cat close.out)
expect_rc 0
lines_in_order "ui: sample menu ready" "----- CL_Shutdown -----" "ui: shut down"
finish
