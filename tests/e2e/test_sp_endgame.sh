#!/usr/bin/env bash
# The single-player game is won by walking into the sample map's trigger in
# room C: the player, started in room A, is steered there with real key
# presses and pointer motion (XTEST) on the program's window, under an X
# server of its own. The server game ends on the trigger's frame, the
# server shuts down with the program still running, and the client leaves
# the map; on its next frame the user interface shows its end-of-game page,
# which Enter leaves for the main menu. The script steers by what the games
# print: the client game's snapshot lines give the player's position, the
# server game's button line the view's yaw when the walk starts, so a busy
# machine only makes it slower.
# Usage: test_sp_endgame.sh BUILD_DIR SOURCE_DIR [PROGRAM]
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
sp_display_folder "${3:-}"

# The program's own bound leaves room for the walk's (below) and the pages.
SP_TIME_LIMIT=600 start_sp game.log +map sample
wait_for_match game.log '^cgame: snapshot [0-9]+ time [0-9]+ player 0 at 128 128 24 ' 60

# The player's last reported position, "X Y", and the yaw (degrees) of the
# last command whose buttons changed.
position() {
  grep -E '^cgame: snapshot [0-9]+ time [0-9]+ player 0 at -?[0-9]+ -?[0-9]+ -?[0-9]+ ' game.log | tail -n 1 |
    awk '{ print $9, $10 }'
}
snapshot_lines() { count_lines game.log '^cgame: snapshot '; }
buttons_pattern='^mogame: client 0 buttons [0-9]+ time [0-9]+ view -?[0-9]+ -?[0-9]+ '
buttons_lines() { count_lines game.log "$buttons_pattern"; }
last_yaw() {
  grep -E '^mogame: client 0 buttons [0-9]+ time [0-9]+ view -?[0-9]+ -?[0-9]+ ' game.log | tail -n 1 |
    awk '{ printf "%.2f\n", $10 * 360 / 65536 }'
}

# Hold the forward key until the server game sees it (a key pressed before
# the client is in the game is lost).
lines=$(buttons_lines)
held=0
for try in $(seq 1 20); do
  "$XDRIVE" keydown "$TITLE" Up
  if poll_until 2 lines_reach game.log "$buttons_pattern" $((lines + 1)); then held=1; break; fi
  "$XDRIVE" keyup "$TITLE" Up
  sleep 0.5
  lines=$(buttons_lines)
done
if (( ! held )); then
  echo "FAIL: the forward key never reached the server game"; tail -n 20 game.log; exit 1
fi
yaw=$(last_yaw)

# Waypoints from room A through the corridor (y 192 to 320) and room B to
# room C's trigger (x 1216 to 1344, y 768 to 896), each with the distance
# at which the next one is taken. The pointer turns the view by
# sensitivity 5 x m_yaw 0.022 = 0.11 degrees a count, to the right for
# positive counts; the yaw is reckoned from the counts sent. A waypoint is
# also taken once the player is past it (beyond the line through it across
# the way from the one before): a busy machine may show the player only
# every few steps, none of them near it.
waypoints=("470 270 40" "1090 270 30" "1280 470 30" "1280 840 0")
from_x=128 from_y=128
index=0
# The walk takes some 20 s; the bound only ends a player that is stuck (a
# crowded core's sanitizer build shows it every few seconds).
walk_start=$(date +%s)
deadline=$(( walk_start + 300 ))
ended=0
while (( $(date +%s) < deadline )); do
  if grep -qE '^----- Server Shutdown -----$' game.log; then ended=1; break; fi
  read -r x y <<< "$(position)"
  read -r wx wy radius <<< "${waypoints[$index]}"
  read -r distance turn passed <<< "$(awk -v x="$x" -v y="$y" -v wx="$wx" -v wy="$wy" -v yaw="$yaw" \
    -v fx="$from_x" -v fy="$from_y" 'BEGIN {
    d = sqrt((wx - x) ^ 2 + (wy - y) ^ 2)
    t = atan2(wy - y, wx - x) * 180 / 3.14159265 - yaw
    while (t > 180) t -= 360
    while (t < -180) t += 360
    printf "%d %.2f %d\n", d, t, ((x - wx) * (wx - fx) + (y - wy) * (wy - fy) > 0) }')"
  if (( (distance < radius || passed) && index + 1 < ${#waypoints[@]} )); then
    from_x=$wx from_y=$wy
    index=$((index + 1))
    continue
  fi
  counts=$(awk -v t="$turn" 'BEGIN { c = -t / 0.11; if (c > 200) c = 200; if (c < -200) c = -200;
    if (c > -20 && c < 20) c = 0; printf "%d\n", c }')
  if (( counts != 0 )); then
    "$XDRIVE" move "$TITLE" "$counts" 0
    yaw=$(awk -v yaw="$yaw" -v c="$counts" 'BEGIN { printf "%.2f\n", yaw - c * 0.11 }')
    # The next turn waits for two more snapshots, so the program has read
    # this one: turns sent one after another to a program a busy machine
    # holds up would add up and take the pointer to the screen's edge,
    # which stops it, and the counts beyond would be lost.
    poll_until 10 lines_reach game.log '^cgame: snapshot ' $(( $(snapshot_lines) + 2 )) || true
  fi
  sleep 0.05
done
"$XDRIVE" keyup "$TITLE" Up 2> /dev/null || true
if (( ! ended )); then
  echo "FAIL: the player did not reach the trigger in $(( $(date +%s) - walk_start )) s (last at $(position), waypoint $index)"
  failures=$((failures + 1))
fi

# The game ends there: the trigger fires and the server game shuts down
# on that frame (its log, home/main/mogame.log, ends with the trigger's line
# and the shutdown); the server shuts down while the program runs on, and
# the client drops its connection: its game shuts down and no snapshot
# follows. The reason "endgame" goes out only to remote clients, so the
# console shows the shutdown without it.
wait_for_text game.log "cgame: shutdown" 30
out=$(cat game.log)
expect_line "----- Server Shutdown -----"
expect_no_match '^ERROR:|Server crashed'
after=$(sed -n '/^----- Server Shutdown -----$/,$p' game.log)
if grep -q '^cgame: snapshot' <<< "$after"; then
  echo "FAIL: snapshots after the server shut down"; failures=$((failures + 1))
fi
out=$(cat home/main/mogame.log 2> /dev/null || true)
if ! tail -n 2 <<< "$out" | head -n 1 | grep -qE '^ *[0-9:]* *Trigger [0-9]+: 0$' ||
   ! tail -n 1 <<< "$out" | grep -qE 'ShutdownGame after [0-9]+ frames$'; then
  echo "FAIL: the server game did not end at the trigger"; failures=$((failures + 1))
fi

# On the next client frame the user interface opens its end-of-game page:
# dark red, with the title in white letters. It stays (no front menu takes
# its place) until a key leads back to the main menu.
wait_for_text game.log "ui: end of game" 20
kill -0 "$game_pid" 2> /dev/null || { echo "FAIL: the program ended with the game"; failures=$((failures + 1)); }
page_colour() {
  "$XDRIVE" shot "$TITLE" "$1" && "$XDRIVE" pngpixel "$1" 20 20
}
end_page_shown() { read -r r g b <<< "$(page_colour end.png || echo 0 0 0)"; (( r > 60 && g < 40 && b < 40 )); }
if ! poll_until 30 end_page_shown; then
  echo "FAIL: no end-of-game page on the screen (pixel $(page_colour end.png || true))"; failures=$((failures + 1))
else
  lit=$("$XDRIVE" pngcount end.png 100 180 540 236 200)
  (( lit > 100 )) || { echo "FAIL: the end-of-game page has no title ($lit lit pixels)"; failures=$((failures + 1)); }
  # Frames go on under the console: a command typed into it has run in
  # one, and closing it again takes more; the page is still there after.
  mark="frames$(date +%s%N)"
  "$XDRIVE" key "$TITLE" grave
  "$XDRIVE" type "$TITLE" "/echo $mark"
  "$XDRIVE" key "$TITLE" Return
  wait_for_match game.log "^$mark ?\$" 30
  "$XDRIVE" key "$TITLE" grave
  poll_until 30 end_page_shown || { echo "FAIL: the end-of-game page did not stay"; failures=$((failures + 1)); }
  out=$(sed -n '/^----- Server Shutdown -----$/,$p' game.log)
  expect_line "ui: end of game"
  "$XDRIVE" key "$TITLE" Return
  front_shown() { read -r r g b <<< "$(page_colour front.png || echo 0 0 0)"; (( r < 40 && b > 35 && b > r + 15 )); }
  poll_until 30 front_shown || { echo "FAIL: Enter on the end-of-game page did not lead to the main menu"; failures=$((failures + 1)); }
fi
stop_pid "$game_pid"
finish
