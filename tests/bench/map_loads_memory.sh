#!/usr/bin/env bash
# Memory of one client process that loads map after map, on both GL paths:
# the multiplayer program starts a listen server on the first of four
# generated maps of a game's size (squares of rooms of `zaln_make_sample_map
# --large N`, each of another size) and goes on to the next, and the next,
# round after round, as a player who changes maps all evening. After each
# load, once the client has drawn the level for a while, the program is
# held still (SIGSTOP) and its resident size and the resident part of its
# C-library heap ([heap] in /proc/PID/smaps, which counts the free memory
# the library keeps as well as what is in use) are read. Prints both
# against the number of loads for the GLSL path (the default settings) and
# for the fixed-function path (extensions off), then per path the growth a
# load in the two halves of the run after the first round, and the fixed
# path's resident size over the GLSL path's. A process that holds nothing
# per load levels off: its growth in the second half falls to a few
# kilobytes a load. Not a test: it passes or fails nothing.
#
# Usage: bash tests/bench/map_loads_memory.sh BUILD_DIR SOURCE_DIR [ROUNDS] [PATHS]
# ROUNDS: rounds of the four maps (20 unless told); PATHS: "glsl fixed"
# unless told (one of them alone to look at one path). ZALN_BENCH_ROOMS
# may give other sizes of the four maps ("8 10 12 14" unless told).
# ZALN_BENCH_VISUAL "single" or "double" makes the window on a visual of
# the X server without or with a double buffer (gl_visual in
# tests/e2e/lib.sh; the two differ in that alone), or on the visual of the
# id given; unless told, SDL picks the visual.
set -euo pipefail
source "$(dirname "$0")/../e2e/lib.sh" "$1" "$2"
rounds=${3:-20}
read -r -a paths <<< "${4:-glsl fixed}"
read -r -a sizes <<< "${ZALN_BENCH_ROOMS:-8 10 12 14}"
loads=$((rounds * ${#sizes[@]}))
export SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=x11

enter_work_folder
start_xvfb "$work"
visual=${ZALN_BENCH_VISUAL:-}
case $visual in
  single|double) visual=$(gl_visual "$visual") ;;
esac
if [ -n "${ZALN_BENCH_VISUAL:-}" ]; then
  [ -n "$visual" ] || { echo "the X server has no $ZALN_BENCH_VISUAL-buffered visual" >&2; exit 1; }
  export SDL_VIDEO_X11_VISUALID=$visual
fi
cp -r "$ZALN_BUILD"/main/scripts "$ZALN_BUILD"/main/textures "$ZALN_BUILD"/main/gfx base/main/
for i in "${!sizes[@]}"; do
  "$ZALN_BUILD"/tools/zaln_make_sample_map --large "${sizes[$i]}" base/main/maps/m$((i + 1)).bsp
done

# The cycle of loads. Each map is played for a while (frames of the level
# drawn in a 640 x 480 window) before the mark, and a while after it, during
# which the bench reads the process; the mark is checked against the
# client's own report of its level start, so a wait too short shows.
{
  for i in "${!sizes[@]}"; do
    next=$(( (i + 1) % ${#sizes[@]} + 1 ))
    echo "set load$((i + 1)) \"map m$((i + 1)); wait 100; echo bench: loaded m$((i + 1)); wait 100; vstr load$next\""
  done
  echo "vstr load1"
} > base/main/cycle.cfg
common=(+set fs_basepath "$work/base" +set r_fullscreen 0 +set r_mode 3 +set r_swapInterval 0
        +set net_noudp 1)

# kb_of PID: "RSS HEAP" in kilobytes, read while the process is stopped.
kb_of() {
  kill -STOP "$1"
  local rss heap
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$1/status")
  heap=$(awk '/\[heap\]$/ { inheap = 1; next } inheap && /^Rss:/ { print $2; exit }' "/proc/$1/smaps")
  kill -CONT "$1"
  echo "$rss ${heap:-0}"
}

# measure PATH: runs the cycle on PATH for $loads loads; fills
# rss_PATH[load] and heap_PATH[load] (kilobytes).
measure() {
  local extra=() log=$1.log pid seen=0 marks started waited
  # Each path has a home folder of its own: the archived settings of one
  # run (r_allowExtensions among them) must not reach the other.
  if [ "$1" = fixed ]; then extra=(+set r_allowExtensions 0); fi
  extra+=(+set fs_homepath "$work/home-$1")
  : > "$log"
  "$ZALN_MP" "${common[@]}" "${extra[@]}" +exec cycle.cfg >> "$log" 2>&1 &
  pid=$!
  track_pid "$pid"
  waited=0
  while [ "$seen" -lt "$loads" ]; do
    kill -0 "$pid" 2> /dev/null || { echo "the $1 run ended after $seen loads:" >&2; tail -n 20 "$log" >&2; exit 1; }
    [ -f "$log" ] || { echo "the $1 run's log is gone (was the work folder $work removed?)" >&2; exit 1; }
    marks=$(grep -c '^bench: loaded ' "$log" || true)
    if [ "$marks" -gt "$seen" ]; then
      seen=$((seen + 1))
      started=$(grep -c '^CL_InitCGame: ' "$log" || true)
      if [ "$started" -lt "$seen" ]; then
        echo "the $1 run marked load $seen before the client started its level; the waits are too short" >&2
        exit 1
      fi
      read -r "rss_$1[$seen]" "heap_$1[$seen]" <<< "$(kb_of "$pid")"
      waited=0
    else
      # A load takes seconds; one that has not come in ten minutes is lost.
      waited=$((waited + 1))
      if [ "$waited" -gt 12000 ]; then echo "the $1 run stalled after $seen loads:" >&2; tail -n 20 "$log" >&2; exit 1; fi
      sleep 0.05
    fi
  done
  stop_pid "$pid"
}

declare -a rss_glsl heap_glsl rss_fixed heap_fixed
echo "map loads of ${#sizes[@]} maps (${sizes[*]} rooms a side) in turn, $rounds rounds, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for path in "${paths[@]}"; do measure "$path"; done
chosen=${visual:-"chosen by SDL"}
for path in "${paths[@]}"; do
  echo "$path: window on the visual $chosen: $(grep -m 1 'GL double buffering: ' "$path.log" | sed 's/^ *//')"
done
grep -q 'Using OpenGL 2.0+ path' glsl.log 2> /dev/null || [[ " ${paths[*]} " != *" glsl "* ]] ||
  { echo "the GLSL run did not take the GLSL path" >&2; exit 1; }
grep -q 'Ignoring OpenGL extensions' fixed.log 2> /dev/null || [[ " ${paths[*]} " != *" fixed "* ]] ||
  { echo "the fixed run did not take the fixed-function path" >&2; exit 1; }

header="load map"
for path in "${paths[@]}"; do header+=" | $path RSS MB heap MB"; done
echo "$header"
for load in $(seq 1 "$loads"); do
  line=$(printf '%4d  m%d' "$load" $(( (load - 1) % ${#sizes[@]} + 1 )))
  for path in "${paths[@]}"; do
    unset -n rss heap
    declare -n rss=rss_$path heap=heap_$path
    line+=$(awk -v r="${rss[$load]}" -v h="${heap[$load]}" 'BEGIN { printf " | %8.1f %8.1f", r / 1024, h / 1024 }')
  done
  echo "$line"
done

# Growth a load in two halves after the first round (once every map has
# been visited): a process that holds nothing per load levels off, its
# second half near 0 KB a load whatever the first half took while the
# C library's heap settled.
first=${#sizes[@]}
half=$(( (first + loads) / 2 ))
for path in "${paths[@]}"; do
  unset -n rss heap
  declare -n rss=rss_$path heap=heap_$path
  awk -v p="$path" -v a="$first" -v b="$half" -v c="$loads" \
    -v ra="${rss[$first]}" -v rb="${rss[$half]}" -v rc="${rss[$loads]}" \
    -v ha="${heap[$first]}" -v hb="${heap[$half]}" -v hc="${heap[$loads]}" 'BEGIN {
      printf "%s: RSS %.1f, %.1f, %.1f MB at loads %d, %d, %d: %+.1f then %+.1f KB a load (heap %+.1f then %+.1f)\n",
        p, ra / 1024, rb / 1024, rc / 1024, a, b, c, (rb - ra) / (b - a), (rc - rb) / (c - b),
        (hb - ha) / (b - a), (hc - hb) / (c - b) }'
done
if [ "${#paths[@]}" -eq 2 ]; then
  awk -v f="${rss_fixed[$loads]}" -v g="${rss_glsl[$loads]}" -v fb="${rss_fixed[$half]}" -v gb="${rss_glsl[$half]}" \
    -v n=$((loads - half)) 'BEGIN {
      printf "fixed/glsl RSS at the last load: %.3f; growth in the second half: fixed %+.1f, glsl %+.1f KB a load\n",
        f / g, (f - fb) / n, (g - gb) / n }'
fi
echo "load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
