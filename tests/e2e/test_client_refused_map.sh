#!/usr/bin/env bash
# Maps that the renderer refuses, which any server can hand its players: the
# sample map with its triangle soups' draw indexes past their vertexes (the
# patches before them are built when the loader meets them), and with its
# fog naming brush 99999. The collision model does not read either fault,
# so the game starts and the client's world load ends it. The client, on an
# X server of its own, loads each in turn, once with the sample game alone
# and once with a further 4 MB shader script in a pak (the renderer, started
# again after the error, puts its text where the refused world was): each
# drop leaves the client at its menu with the renderer's reason in
# com_errorMessage and the error banner, nothing of the hunk's temporary
# blocks is reported, and the sample map then loads and draws its world.
# Usage: test_client_refused_map.sh BUILD_DIR SOURCE_DIR [PROGRAM]
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
PROGRAM=${3:-$ZALN_MP}
XDRIVE=$ZALN_BUILD/zaln_xdrive
enter_work_folder
case "$(basename "$PROGRAM")" in
  zaln_sp_*)
    sp_game_folder
    cp "$ZALN_BUILD"/main/default.cfg "$ZALN_BUILD"/main/language.cfg base/main/
    TITLE="Grallow (single-player)"
    settings=(+set com_introplayed 1)
    ;;
  *)
    TITLE="Grallow (multi-player)"
    # The local server of "devmap" takes a port: one of the test's own.
    settings=(+set net_port "$("$ZALN_BUILD/zaln_query" --free-port)")
    ;;
esac
for folder in scripts textures gfx models env; do
  [ -d "$ZALN_BUILD/main/$folder" ] && cp -r "$ZALN_BUILD/main/$folder" base/main/
done

"$ZALN_BUILD/tools/zaln_make_sample_map" --damaged indexes refused_indexes.bsp
"$ZALN_BUILD/tools/zaln_make_sample_map" --damaged fog refused_fog.bsp
# The maps come in a pak, as a server hands them out; the sample map too,
# which a client of a pure server reads from its paks alone.
"$ZALN_BUILD/zaln_pk3" base/main/maps.pk3 maps/refused_indexes.bsp=refused_indexes.bsp \
  maps/refused_fog.bsp=refused_fog.bsp maps/sample.bsp=base/main/maps/sample.bsp
# 70000 small shaders: about 4.3 MB of script text.
awk 'BEGIN { for (i = 0; i < 70000; i++)
  printf "textures/filler/f%06d\n{\n\t{\n\t\tmap $whiteimage\n\t}\n}\n", i }' > big.shader
"$ZALN_BUILD/zaln_pk3" big.pk3 scripts/zz_filler.shader=big.shader

start_xvfb "$work"
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw"

# window_gone: the program's window went away: the test fails there with
# the end of the program's output ($log).
window_gone() {
  echo "FAIL: the window '$TITLE' is gone ($log)"
  tail -n 40 "$log"
  exit 1
}

# console LINE...: opens the console (closed by every map load and every
# drop) and types each line into it.
console() {
  "$XDRIVE" key "$TITLE" grave || window_gone
  local line
  for line in "$@"; do
    "$XDRIVE" type "$TITLE" "$line" || window_gone
    "$XDRIVE" key "$TITLE" Return || window_gone
  done
}

# expect_refused LOG REASON MENUS: the error banner with the reason, then
# the menu brought up again (for the MENUS-th time) once the game has
# ended, with the reason in com_errorMessage, which the menu shows.
expect_refused() {
  wait_for "$1" "ERROR: $2"
  wait_for_count "$1" '^ui: sample menu ready$' "$3" 60
  console com_errorMessage
  wait_for_text "$1" "\"com_errorMessage\" is:\"$2^7\"" 60
  "$XDRIVE" key "$TITLE" grave || window_gone
}

# run LABEL: one client through both refused maps and then the sample map;
# its output in LABEL.log ($log).
run() {
  log=$1.log
  rm -rf home
  timeout 300 "$PROGRAM" +set fs_basepath "$work/base" +set fs_homepath "$work/home" +set r_mode 3 \
    +set r_fullscreen 0 +set com_recommendedSet 1 "${settings[@]}" > "$log" 2>&1 &
  local pid=$!
  track_pid "$pid"
  "$XDRIVE" wait "$TITLE" 60 > /dev/null || { echo "FAIL: no window '$TITLE' ($1)"; tail -n 20 "$log"; exit 1; }
  "$XDRIVE" focus "$TITLE"
  wait_for_count "$log" '^ui: sample menu ready$' 1 60
  console "devmap refused_indexes"
  expect_refused "$log" "Bad index in triangle surface" 2
  console "devmap refused_fog"
  expect_refused "$log" "fog brushNumber out of range" 3
  # The next map: the world loads and is drawn, frame after frame.
  console "r_speeds 1" "devmap sample"
  wait_for_match "$log" '^cgame: snapshot ' 60
  wait_until 60 "the sample map's world drawn ($1)" lines_reach "$log" ' shaders/surfs [1-9][0-9]* leafs ' 10
  stop_pid "$pid"
  out=$(cat "$log")
  expect_match '^\.\.\.loaded [0-9]+ faces, '
  expect_no_match 'Hunk_FreeTempMemory'
  expect_no_match 'AddressSanitizer|runtime error:'
  if [ "$failures" -ne 0 ]; then echo "($1)"; finish; fi
}

run plain
cp big.pk3 base/main/
run big_script
finish
