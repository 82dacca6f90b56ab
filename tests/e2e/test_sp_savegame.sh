#!/usr/bin/env bash
# Savegames in the single-player program as a player uses them, typed into
# its console under an X server of its own: "savegame s1" on the sample map
# started with "+spmap sample", a walk on, then "loadgame s1" restarts the
# map in place (savegame_loading 2) and the sample game's "where" prints the
# saved place again; after "killserver" the same "loadgame s1" starts the
# saved map (savegame_loading 1) with the saved place. Missing, empty and
# 10-byte savegames change nothing and say so, and "loadgame quick.SVG"
# looks for save/quick.SVG.svg. The game left by "killserver" leaves
# sv_cheats at its idle "1"; the savegame still starts without cheats.
# The mouse is off: the window driver moves the pointer into the window
# before each key it sends, and while the game holds the mouse (console
# closed, or a toggle the game's frame has not seen yet) that move would
# turn the player by a different amount on each run, so "where" would
# report a facing the savegame never had.
# Usage: test_sp_savegame.sh BUILD_DIR SOURCE_DIR [PROGRAM]
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
sp_display_folder "${3:-}"
mkdir -p home/main/save
: > home/main/save/empty.svg
head -c 10 /dev/zero > home/main/save/ten.svg

start_sp game.log +set in_mouse 0 +spmap sample
wait_for_match game.log '^cgame: snapshot [0-9]+ time [0-9]+ player 0 at ' 60
"$XDRIVE" key "$TITLE" grave

# console LINE: types a command line into the open console and runs it (a
# line without a leading slash would be said to the other players).
console() {
  "$XDRIVE" type "$TITLE" "/$1"
  "$XDRIVE" key "$TITLE" Return
}
# where: runs the sample game's "where" and prints the place of player 0
# that it reports after a marker line of its own echoed before it (it runs
# in a subshell: the marker is new each time), for at most 30 s.
where() {
  local mark try place
  mark="where-$(date +%s%N)"
  console "echo $mark"
  console where
  for try in $(seq 1 600); do
    place=$(sed -n "/^$mark *\$/,\$p" game.log | grep -m 1 -E '^player 0 at ' || true)
    if [ -n "$place" ]; then echo "$place"; return 0; fi
    sleep 0.05
  done
}
count() { grep -c -F -- "$1" game.log || true; }

console "savegame s1"
wait_for_text game.log "Saved save/s1.svg: 1 players" 20
saved=$(where)
[ -n "$saved" ] || { echo "FAIL: where printed no place"; exit 1; }

# Walk on until the place differs.
console "+forward"
moved=
for try in $(seq 1 50); do
  now=$(where)
  if [ -n "$now" ] && [ "$now" != "$saved" ]; then moved=$now; break; fi
  sleep 0.1
done
console "-forward"
[ -n "$moved" ] || { echo "FAIL: the player did not move from '$saved'"; exit 1; }

# The running map's savegame: a restart in place, not a map start.
starts=$(count "------ Server Initialization ------")
console "loadgame s1"
wait_for_text game.log "mogame: savegame restored (1 players" 20
out=$(cat game.log)
expect_match '^mogame: savegame restored \(1 players, [0-9]+ entities\) with savegame_loading 2$'
[ "$(count "------ Server Initialization ------")" = "$starts" ] ||
  { echo "FAIL: loadgame of the running map started the map anew"; failures=$((failures + 1)); }
back=$(where)
[ "$back" = "$saved" ] || { echo "FAIL: after loadgame '$back', saved '$saved'"; failures=$((failures + 1)); }

# Without a server, the savegame starts its map. The map start closes the
# console: it is opened again once the player is back in the game.
entered=$(count "entered the game")
console "killserver"
wait_for_text game.log "----- Server Shutdown -----" 20
console "sv_cheats"
wait_for_match game.log '^"sv_cheats" is:"1' 20
console "loadgame s1"
wait_for_match game.log 'with savegame_loading 1$' 30
wait_for_count game.log 'entered the game' $((entered + 1)) 30
"$XDRIVE" key "$TITLE" grave
started=$(where)
[ "$started" = "$saved" ] || { echo "FAIL: the saved map started at '$started', saved '$saved'"; failures=$((failures + 1)); }
console "sv_cheats"
wait_for_match game.log '^"sv_cheats" is:"0' 20

# Unusable savegames change nothing and say so; the extension test is
# case-sensitive.
starts=$(count "------ Server Initialization ------")
restored=$(count "mogame: savegame restored")
console "loadgame nosuch"
wait_for_text game.log "Can't find savegame save/nosuch.svg" 20
console "loadgame empty"
wait_for_text game.log "Savegame save/empty.svg is too short" 20
console "loadgame ten"
wait_for_text game.log "Savegame save/ten.svg is too short" 20
console "loadgame quick.SVG"
wait_for_text game.log "Can't find savegame save/quick.SVG.svg" 20
still=$(where)
[ "$still" = "$saved" ] || { echo "FAIL: a refused savegame moved the player to '$still'"; failures=$((failures + 1)); }
[ "$(count "------ Server Initialization ------")" = "$starts" ] && [ "$(count "mogame: savegame restored")" = "$restored" ] ||
  { echo "FAIL: a refused savegame started or restored a map"; failures=$((failures + 1)); }
out=$(cat game.log)
expect_no_match '^ERROR:|Server crashed'
stop_pid "$game_pid"
finish
