#!/usr/bin/env bash
# A time demo of the largest generated map on both GL paths, as a player
# meets them: the multiplayer program records a walk through a row of rooms
# of `zaln_make_sample_map --large ROOMS` (a listen server in the same
# program), then plays the demo back as a time demo on the fixed-function
# path (extensions off) and on the GLSL path (the default settings), in
# turns, round after round, so that a load on the machine weighs on both
# alike. Prints each run's frame rate and, per window size, the GLSL frame
# time over the fixed path's from the totals of all rounds, with the load
# average. Not a test: it passes or fails nothing.
#
# Usage: bash tests/bench/timedemo_gl_paths.sh BUILD_DIR SOURCE_DIR [ROUNDS]
# The map takes minutes to write; ZALN_LARGE_MAP_DIR may name a folder with
# one written before as largeROOMS.bsp (for instance large51.bsp).
set -euo pipefail
source "$(dirname "$0")/../e2e/lib.sh" "$1" "$2"
rounds=${3:-3}
# The largest map the renderer loads: its lightmaps and the sample images
# stay under the image table's 2048.
rooms=51
modes=(3 6)
export SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=x11

enter_work_folder
# The programs keep their compiled shaders as on a player's machine, in a
# cache of the work folder's own that the recording run fills.
unset MESA_SHADER_CACHE_DISABLE
export MESA_SHADER_CACHE_DIR=$work/shadercache
cp -r "$ZALN_BUILD"/main/scripts "$ZALN_BUILD"/main/textures "$ZALN_BUILD"/main/gfx base/main/
given=${ZALN_LARGE_MAP_DIR:-}/large$rooms.bsp
if [ -n "${ZALN_LARGE_MAP_DIR:-}" ] && [ -f "$given" ]; then
  cp "$given" base/main/maps/large.bsp
else
  "$ZALN_BUILD"/tools/zaln_make_sample_map --large "$rooms" base/main/maps/large.bsp
fi

common=(+set fs_basepath "$work/base" +set fs_homepath "$work/home" +set com_hunkMegs 768 +set r_fullscreen 0
        +set r_swapInterval 0 +set net_noudp 1)

# The walk: from the spawn spot in the corner room sideways into the line of
# the doorways, through a row of rooms, then a turn and a look across the
# map. Waits are frames of the recording run.
cat > base/main/walk.cfg <<'EOF'
record large
+moveleft
wait 40
-moveleft
+forward
wait 600
-forward
+left
wait 40
-left
+forward
wait 150
-forward
+right
wait 120
-right
wait 10
stoprecord
wait 5
quit
EOF
printf '%q ' "$ZALN_MP" "${common[@]}" +set r_mode 3 +set com_maxfps 60 "+map large" "+wait 100" "+exec walk.cfg" \
  > record.sh
echo ' > record.log 2>&1' >> record.sh
in_xvfb 600 record.sh || { echo "the recording run failed:"; tail -n 20 record.log; exit 1; }
[ -s home/main/demos/large.dm_60 ] || { echo "no demo was recorded:"; tail -n 20 record.log; exit 1; }

# timedemo PATH MODE: one time demo; prints the milliseconds per frame.
timedemo() {
  local extra=()
  if [ "$1" = fixed ]; then extra=(+set r_allowExtensions 0); fi
  printf '%q ' "$ZALN_MP" "${common[@]}" +set r_mode "$2" "${extra[@]}" +set timedemo 1 +set nextdemo quit \
    "+demo large" > play.sh
  echo ' > play.log 2>&1' >> play.sh
  in_xvfb 900 play.sh || { echo "the $1 time demo failed:" >&2; tail -n 20 play.log >&2; exit 1; }
  local line
  line=$(grep -E '^[0-9]+ frames, [0-9.]+ seconds: [0-9.]+ fps$' play.log | tail -n 1)
  [ -n "$line" ] || { echo "the $1 time demo printed no frame rate:" >&2; tail -n 20 play.log >&2; exit 1; }
  echo "    $1: $line" >&2
  awk '{ printf "%.4f\n", 1000 * $3 / $1 }' <<< "$line"
}

echo "time demo of $rooms x $rooms rooms, $rounds rounds, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for mode in "${modes[@]}"; do
  fixed=0 glsl=0
  echo "  r_mode $mode:"
  for round in $(seq 1 "$rounds"); do
    if [ $((round % 2)) -eq 1 ]; then order=(fixed glsl); else order=(glsl fixed); fi
    for path in "${order[@]}"; do
      ms=$(timedemo "$path" "$mode")
      if [ "$path" = fixed ]; then fixed=$(awk -v a="$fixed" -v b="$ms" 'BEGIN { print a + b }')
      else glsl=$(awk -v a="$glsl" -v b="$ms" 'BEGIN { print a + b }'); fi
    done
  done
  awk -v f="$fixed" -v g="$glsl" -v n="$rounds" 'BEGIN {
    printf "  r_mode %s: fixed %.2f ms, glsl %.2f ms a frame: glsl/fixed %.3f\n", "'"$mode"'", f / n, g / n, g / f }'
done
echo "load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
