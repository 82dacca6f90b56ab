#!/usr/bin/env bash
# A client whose window got no double buffer: on a single-buffered visual
# of its own X server the multiplayer program loads map after map on each
# GL path (the GLSL path, and the fixed-function path with extensions off),
# as it does on the double-buffered visual that differs from it in that
# alone, and holds the same memory: a frame left unflushed in the driver,
# or kept per load, would grow the single-buffered run with every load.
# The single-buffered run says once, naming the visual, that the window
# lacks the double buffer it asked for; the double-buffered run never does.
# The window is given the keyboard, where SDL sets its gamma ramps, which
# an X server's TrueColor visual refuses: each load sets them again, and
# the refusal is said once.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$1" "$2"
# Two rounds of four maps: a frame or a load held would show by the
# second round.
loads=8
title="Grallow (multi-player)"
xdrive=$ZALN_BUILD/zaln_xdrive

enter_work_folder
start_client_display
export SDL_AUDIODRIVER=dummy
cp -r "$ZALN_BUILD"/main/scripts "$ZALN_BUILD"/main/textures "$ZALN_BUILD"/main/gfx base/main/
sizes=(6 8 10 12)
for i in "${!sizes[@]}"; do
  "$ZALN_BUILD"/tools/zaln_make_sample_map --large "${sizes[$i]}" base/main/maps/m$((i + 1)).bsp > /dev/null
done
# Each map is drawn for a while before its mark and after it.
{
  for i in "${!sizes[@]}"; do
    next=$(( (i + 1) % ${#sizes[@]} + 1 ))
    echo "set load$((i + 1)) \"map m$((i + 1)); wait 60; echo test: loaded m$((i + 1)); wait 60; vstr load$next\""
  done
  echo "vstr load1"
} > base/main/cycle.cfg

single=$(gl_visual single)
double=$(gl_visual double)
if [ -z "$single" ] || [ -z "$double" ]; then
  echo "FAIL: the X server has no pair of visuals with and without a double buffer:"
  glxinfo 2>&1 | head -n 40
  exit 1
fi
echo "visuals: $single without a double buffer, $double with one"

declare -A rss second
# marked LOG N PID: N loads are marked in LOG, or the client PID ended.
marked() { (( $(count_lines "$1" '^test: loaded ') >= $2 )) || ended "$3"; }
# run KIND PATH: the cycle of loads on the visual of KIND (single or
# double) on the GL path PATH (glsl or fixed) until $loads loads are
# marked; rss[KIND-PATH] is what the client's resident size (KB) grew by
# from the second load to the last.
run() {
  local kind=$1 path=$2 log=$1-$2.log visual pid seen=0 marks started now
  local extra=(+set fs_homepath "$work/home-$1-$2")
  [ "$path" = fixed ] && extra+=(+set r_allowExtensions 0)
  [ "$kind" = single ] && visual=$single || visual=$double
  : > "$log"
  SDL_VIDEO_X11_VISUALID=$visual "$ZALN_MP" "${common[@]}" +set r_swapInterval 0 "${extra[@]}" \
    +exec cycle.cfg >> "$log" 2>&1 &
  pid=$!
  track_pid "$pid"
  while [ "$seen" -lt "$loads" ]; do
    # A load takes seconds, many times that in a sanitizer build on a
    # crowded machine; one that has not come in four minutes is lost.
    if ! poll_until 240 marked "$log" $((seen + 1)) "$pid"; then
      fail_in "$log" "$kind-$path: load $((seen + 1)) was not marked"
      break
    fi
    if ended "$pid"; then fail_in "$log" "$kind-$path: the client ended after $seen loads"; break; fi
    seen=$((seen + 1))
    started=$(grep -c '^CL_InitCGame: ' "$log" || true)
    if [ "$started" -lt "$seen" ]; then
      fail_in "$log" "$kind-$path: load $seen was marked before the client started its level"
    fi
    # What the loads after the second added: a sanitizer build's
    # allocator and its shadow stand the two visuals' runs at levels tens of
    # megabytes apart from the start, where growth over the loads is the
    # fault.
    now=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status")
    echo "$kind-$path: load $seen: $now KB"
    [ "$seen" -eq 2 ] && second[$kind-$path]=$now
    [ "$seen" -ge 2 ] && rss[$kind-$path]=$((now - second[$kind-$path]))
    # The keyboard goes to the window (again, should a load have made a
    # new one), and with it SDL's gamma ramps.
    "$xdrive" focus "$title" > /dev/null 2>&1 || true
  done
  stop_pid "$pid"
}

for path in glsl fixed; do
  for kind in single double; do run "$kind" "$path"; done
done

for path in glsl fixed; do
  grep -q 'Using OpenGL 2.0+ path' single-glsl.log double-glsl.log 2> /dev/null ||
    fail_in single-glsl.log "the GLSL runs did not take the GLSL path"
  for kind in single double; do
    log=$kind-$path.log
    out=$(cat "$log")
    [ "$path" = fixed ] && expect_line "^3Ignoring OpenGL extensions"
    expect_no_match 'AddressSanitizer|runtime error'
    lacks=$(grep -c 'no double buffer' "$log" || true)
    gamma=$(grep -c '^\^3SDL gamma: ' "$log" || true)
    if [ "$kind" = single ]; then
      expect_line "  GL double buffering: disabled"
      if [ "$lacks" -ne 1 ] || ! grep -qF "^3WARNING: the OpenGL window got no double buffer (visual $single)" "$log"; then
        fail_in "$log" "$kind-$path: the lack of a double buffer was said $lacks times, not once naming visual $single"
      fi
    else
      expect_line "  GL double buffering: enabled"
      if [ "$lacks" -ne 0 ]; then fail_in "$log" "$kind-$path: a double-buffered window was said to lack one"; fi
    fi
    if [ "$gamma" -ne 1 ]; then
      fail_in "$log" "$kind-$path: the refused gamma ramps were said $gamma times over $loads loads, not once"
    fi
  done
  if [ -n "${rss[single-$path]:-}" ] && [ -n "${rss[double-$path]:-}" ]; then
    over=$(( (rss[single-$path] - rss[double-$path]) / 1024 ))
    echo "$path: grew by $((rss[single-$path] / 1024)) MB without a double buffer, by $((rss[double-$path] / 1024)) MB with one, from load 2 to $loads"
    if [ "$over" -ge 64 ]; then
      echo "FAIL: $path: the single-buffered run grew by $over MB more than the double-buffered one"
      failures=$((failures + 1))
    fi
  fi
done
finish
