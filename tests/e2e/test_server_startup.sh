#!/usr/bin/env bash
# The real program as an operator runs it: a map starts with the server's
# start-up lines, the info commands print their tables, killserver takes the
# server down and map brings it back; a missing or corrupt map is reported
# and the program goes on; map_restart with a delay restarts the map when
# the delay has passed.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
sample_game_folder base
# A map cut short: its lumps point past the end of the file.
head -c 2000 "$ZALN_BUILD/main/maps/sample.bsp" > base/main/maps/broken.bsp

# in_order TEXT...: each TEXT is a whole line of $out, in this order.
in_order() {
  local missing
  missing=$(awk -v want="$(printf '%s\n' "$@")" '
    BEGIN { n = split(want, lines, "\n"); i = 1 }
    i <= n && $0 == lines[i] { i++ }
    END { if (i <= n) print lines[i] }' <<< "$out")
  if [ -n "$missing" ]; then
    echo "FAIL: missing in order: $missing"; failures=$((failures + 1))
  fi
}

run_mp 60 +set dedicated 1 +set net_noudp 1 +set fs_basepath "$work/base" "+map sample" +status +serverinfo \
  +systeminfo +killserver "+map sample" +quit
expect_rc 0
in_order "------ Server Initialization ------" "Server: sample" "Hunk_Clear: reset the hunk ok" \
  "------- mogame initialisation -------" "mogame: started at server time 0" \
  "WARNING: sv_pure set but no PK3 files loaded" "-----------------------------------" \
  "map: sample" \
  "num score ping name            lastmsg address               qport rate" \
  "--- ----- ---- --------------- ------- --------------------- ----- -----" \
  "Server info settings:" "System info settings:" \
  "----- Server Shutdown -----" "mogame: shutdown after 4 frames" "---------------------------" \
  "------ Server Initialization ------" "Server: sample" "-----------------------------------"
expect_match '^mapname +sample$'
expect_match '^sv_hostname +KestHost$'
expect_match '^protocol +60$'
expect_match '^sv_serverid +[0-9]+$'
expect_match '^sv_cheats +0$'

# A map that is not there, then a corrupt one: each is reported, the
# program goes on and the next map starts.
run_mp 60 +set dedicated 1 +set net_noudp 1 +set fs_basepath "$work/base" "+map nosuchmap" "+map broken" \
  "+echo after the errors" "+map sample" +status +quit
expect_rc 0
in_order "Can't find map maps/nosuchmap.bsp" "Server: broken" \
  "ERROR: CM_LoadMap: maps/broken.bsp has lump 1 outside the file" "----- Server Shutdown -----" \
  "Server: sample" "mogame: started at server time 0" "map: sample"
expect_match '^after the errors ?$'
expect_no_match 'AddressSanitizer|runtime error'

# "sv_running" set on the command line does not make a server run without
# a map: the frames go on without one, and a map then starts as ever.
run_mp 60 +set dedicated 1 +set net_noudp 1 +set fs_basepath "$work/base" +set sv_running 1 "+wait 5" \
  "+echo no server" +sv_running "+map sample" "+wait 5" +sv_running +quit
expect_rc 0
expect_match '^no server ?$'
in_order "sv_running is read only." '"sv_running" is:"0^7" default:"0^7"' "Server: sample" "mogame: started at server time 0" \
  '"sv_running" is:"1^7" default:"0^7"'
expect_no_match 'AddressSanitizer|runtime error'

# A delayed restart: nothing restarts at once, the map restarts after 5 s
# of server time (the command waits a frame: a restart in the frame of the
# spawn is ignored). The program runs until the time limit stops it.
run_mp 15 +set dedicated 1 +set net_noudp 1 +set fs_basepath "$work/base" "+map sample" +wait "+map_restart 5"
expect_rc 124
# The command runs a frame or more after the spawn (at server time 400 or
# later, more under load); the restart comes 5000 ms of server time after
# it, and the game ran one 50 ms frame per step until then (after its four
# settle frames of 100 ms).
frames=$(sed -n 's/^mogame: shutdown for restart after \([0-9]*\) frames$/\1/p' <<< "$out")
restarted=$(sed -n 's/^mogame: restarted at server time \([0-9]*\)$/\1/p' <<< "$out")
if [ -z "$frames" ] || [ -z "$restarted" ]; then
  echo "FAIL: no delayed restart"; failures=$((failures + 1))
elif [ "$restarted" -lt 5400 ] || [ "$restarted" -ne $(( (frames - 4) * 50 + 400 )) ]; then
  echo "FAIL: restarted at $restarted after $frames frames"; failures=$((failures + 1))
fi
finish
