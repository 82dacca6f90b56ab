#!/usr/bin/env bash
# Demos end to end: the multiplayer program joins the sample server over
# UDP on 127.0.0.1, records a stretch of the game, stops, disconnects and
# plays the demo back; the sample client game sees the same snapshots in
# the same order. Then the demo plays as a time demo, which prints its frame
# statistics. The recording then plays with its message numbers moved across
# their wrap, through zero and below it. Last, the console, dropped down over
# the main menu, shows the line printed last (a screenshot under the test's
# own Xvfb).
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
enter_work_folder
# The console's background, logo and characters.
mkdir -p base/main/gfx/2d
cp "$ZALN_BUILD/main/scripts/sample.shader" base/main/scripts/
cp "$ZALN_BUILD/main/gfx/2d/rings.tga" "$ZALN_BUILD/main/gfx/2d/hudchars.tga" base/main/gfx/2d/
QUERY=$ZALN_BUILD/zaln_query
start_xvfb "$work"

port=$("$QUERY" --free-port)
client_port=$("$QUERY" --free-port)
start_server server.log timeout 560 "$ZALN_DED" +set net_port "$port" +set fs_basepath "$work/base" \
  +set fs_homepath "$work/server" "+map sample"
port=$server_port

common=(+set fs_basepath "$work/base" +set fs_homepath "$work/client" +set com_maxfps 100 +set r_mode 3
        +set r_fullscreen 0)
# The client records once the player is in the game and stops once twenty
# snapshots are in the recording, as its output shows: the script gives it
# the commands then (cues). Frames of the client would not measure the
# recording: the server's snapshots come with the machine's time, a busy
# one's slower frames would each bring more of them, and each playback on a
# fixed frame time would take longer with them.
# Each playback goes on from the end of the one before ("nextdemo"), not
# after a count of frames: a time demo reads one snapshot a frame. The
# program quits at the end of the time demo.
# The playbacks run on a fixed frame time ("fixedtime 10", a frame at 100
# frames a second). The plain playback's clock follows the frames: one that
# comes late (on a busy machine the playback's first scene takes about a
# second to draw) would read the next second of the demo at once, and where
# that reaches the end the playback stops before the client game has seen
# those snapshots.
SDL_VIDEODRIVER=x11 start_frames client.out "$ZALN_MP" "${common[@]}" +set net_port "$client_port" "${cue_args[@]}" \
  "+connect 127.0.0.1:$port" "+vstr cue_poll"
# The join is a wait on the server, which the client's frames do not
# measure. The client game reads snapshots before the player enters the
# game; the recording starts once the player stands at the sample map's
# spawn point. Twenty snapshots come in a second, a hundred frames at most
# (a busy machine draws fewer in that time): 3000 frames bound that wait.
frames_line client.out '^cgame: snapshot .* at 128 128 24 entities ' 1 0 "the player stood in the game"
give_cue client 1 "record e2e"
recorded() { awk '/^recording to /{on=1} on && /^cgame: snapshot /{n++} END{exit !(n >= 20)}' client.out; }
frames_until client.out 3000 "twenty snapshots were recorded" recorded
last_cue client 2 "stoprecord; wait 5; disconnect; wait 20; fixedtime 10
set e2e_timedemo \"set timedemo 1; set nextdemo quit; demo e2e\"; set nextdemo \"vstr e2e_timedemo\"; demo e2e"
# The playbacks take some two hundred frames.
end_frames client.out 2000
stop_pid "$server_pid"
printf '%s\n' "$out" > client.log

expect_rc 0
expect_line "recording to demos/e2e.dm_60."
expect_line "Stopped demo."
expect_match '^[0-9]+ frames, [0-9]+\.[0-9] seconds: [0-9]+\.[0-9] fps$'
expect_no_match 'AddressSanitizer|runtime error'
# "disconnect" reports itself as an error; nothing else may.
[ -z "$(grep '^ERROR: ' <<< "$out" | grep -vxF 'ERROR: Disconnected from server')" ] ||
  { echo "FAIL: an error"; failures=$((failures + 1)); }
[ -s client/main/demos/e2e.dm_60 ] || { echo "FAIL: no demo file"; failures=$((failures + 1)); }

# The snapshots the client game saw from the start of the recording to the
# end of the game (the message that arrives in the frame of "stoprecord" is
# in the demo, but the game shows it after the command, so the game goes on
# a few frames before it disconnects), and in each playback.
awk '/^recording to /{on=1} /^cgame: shutdown$/{on=0} on && /^cgame: snapshot /' client.log > live.txt
# Each playback starts the client game afresh.
awk '/^Stopped demo\.$/{on=1} on && /^cgame: init client /{p++} on && p && /^cgame: snapshot /{print > ("played" p ".txt")}' client.log
played=$(ls played*.txt 2>/dev/null | wc -l)
[ "$played" -ge 2 ] || { echo "FAIL: the demo did not play twice ($played)"; failures=$((failures + 1)); }
for f in played*.txt; do
  [ -s "$f" ] || continue
  count=$(wc -l < "$f")
  first=$(head -n 1 "$f")
  at=$(grep -nxF -- "$first" live.txt | head -n 1 | cut -d: -f1)
  if [ -z "$at" ] || [ "$count" -lt 10 ] || ! diff <(tail -n +"$at" live.txt | head -n "$count") "$f" > /dev/null; then
    echo "FAIL: $f ($count snapshots) is not what the game showed while recording"; failures=$((failures + 1))
    diff <(tail -n +"${at:-1}" live.txt | head -n "$count") "$f" | head -n 20 || true
  fi
done
[ "$failures" -eq 0 ] || { echo "---- the recording and playback run ----"; grep -v '^cgame: snapshot' client.log; }

# The recording moved across the wrap of its message numbers, through zero
# and below it (play_moved_recordings); the player stands at the sample
# map's spawn point with the map's 2 entities in view.
SDL_VIDEODRIVER=x11 play_moved_recordings "$ZALN_MP" client/main/demos e2e dm_60 live.txt ' player [0-9]+ at 128 128 24 entities 2: ' \
  "${common[@]}" +set net_noudp 1

# The console over the main menu: it slides half way down and shows the
# newest printed line, in black, at the bottom of its text (48 pixels above
# its lower edge on the 640 x 480 window); the menu stays below it.
SDL_VIDEODRIVER=x11 run_mp 100 "${common[@]}" +set net_noudp 1 +toggleconsole "+wait 60" \
  "+echo ^0HHHHHHHHHHHHHHHHHHHH" "+wait 5" +screenshot +quit
expect_rc 0
shot=client/main/screenshots/shot0000.tga
# dark_pixels LEFT TOP WIDTH HEIGHT: pixels of the shot whose channels sum
# to less than 150 (the console's background and its white text never do).
dark_pixels() {
  tgatoppm "$shot" | pamcut -left "$1" -top "$2" -width "$3" -height "$4" | pnmtoplainpnm | tail -n +4 |
    tr -s ' \n' '\n\n' | grep -v '^$' | paste - - - | awk '$1 + $2 + $3 < 150 { n++ } END { print n + 0 }'
}
if ! [ -s "$shot" ]; then
  echo "FAIL: no console shot"; failures=$((failures + 1))
else
  line=$(dark_pixels 8 192 160 16)
  above=$(dark_pixels 8 176 160 16)
  beside=$(dark_pixels 300 192 160 16)
  if [ "$line" -lt 200 ] || [ "$above" -gt 20 ] || [ "$beside" -gt 20 ]; then
    echo "FAIL: the console's newest line is not where it belongs ($line dark pixels, $above above, $beside beside)"
    failures=$((failures + 1))
  fi
  # Below the console the menu's background is untouched.
  read -r r g b <<< "$(tgatoppm "$shot" | pamcut -left 20 -top 420 -width 1 -height 1 | pnmtoplainpnm | tail -n 1)"
  if [ $(( (r - 13) * (r - 13) + (g - 20) * (g - 20) + (b - 51) * (b - 51) )) -gt 48 ]; then
    echo "FAIL: the menu below the console is $r $g $b"; failures=$((failures + 1))
  fi
fi
finish
