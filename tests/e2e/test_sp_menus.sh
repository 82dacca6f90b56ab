#!/usr/bin/env bash
# The single-player program's further menus, under an X server of its own,
# with real keys on its window: on the sample map the key bound to
# "notebook" opens the notebook page and, pressed again, closes it (it
# reaches the user interface as Escape), as Escape does; the client game's
# "openmenu pregame" opens the pre-game page, which Escape and letters do
# not reach and the first mouse button leaves; any other name opens the
# popup, which any key leaves; the hint books, the team, player, message and
# limbo menus and the briefing each show their page until Escape. Every page
# is seen on the screen and gone once left; the user interface tells each
# key that reaches a page. The front menu has no network entries: its
# second item quits.
# Usage: test_sp_menus.sh BUILD_DIR SOURCE_DIR [PROGRAM]
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
sp_display_folder "${3:-}"
cat > base/main/menukeys.cfg <<'CFG'
bind n notebook
bind F2 "openmenu pregame"
bind F3 "openmenu nosuchmenu"
bind F4 "openmenu hbook1"
bind F5 "openmenu hbook2"
bind F6 "openmenu hbook3"
bind F7 "openmenu UIMENU_KM_PICKTEAM"
bind F8 "openmenu UIMENU_KM_PICKPLAYER"
bind F9 "openmenu UIMENU_KM_QUICKMESSAGE"
bind F10 "openmenu UIMENU_KM_LIMBO"
bind F11 "openmenu briefing"
set activeAction "echo menus: in the game;"
CFG

# A page is on the screen: the green of its panel beside its title, and the
# title's white letters.
page_shown() {
  local r g b
  "$XDRIVE" shot "$TITLE" page.png > /dev/null 2>&1 || return 1
  read -r r g b <<< "$("$XDRIVE" pngpixel page.png 130 160 || echo 0 0 0)"
  (( r < 50 && g > 80 && b < 70 )) || return 1
  (( $("$XDRIVE" pngcount page.png 120 180 520 222 200) > 100 ))
}
# expect_page WHAT / expect_no_page WHAT: until the page is shown, or gone.
shots=$ZALN_BUILD/tests/artifacts
mkdir -p "$shots"
expect_page() {
  if poll_until 60 page_shown; then cp page.png "$shots/sp_menu_${1// /_}.png"; return 0; fi
  echo "FAIL: the $1 page is not on the screen"; failures=$((failures + 1))
}
page_gone() { ! page_shown; }
expect_no_page() {
  poll_until 60 page_gone || { echo "FAIL: the $1 page stayed on the screen"; failures=$((failures + 1)); }
}
# count LINE [FILE]: how many lines of FILE (game.log unless told) are LINE.
count() { grep -c -x -F -- "$1" "${2:-game.log}" || true; }
# wait_count LINE N: until game.log holds the line N times (60 s at most).
wait_count() { wait_in_file -xF game.log "$1" "$2" 60; }
# keys_on MENU: the keys the user interface told reached the page MENU.
keys_on() { grep -E "^ui: menu $1 key [0-9]+$" game.log | awk '{ print $5 }' | tr '\n' ' '; }

start_sp game.log +exec menukeys.cfg +map sample
wait_for_match game.log '^cgame: snapshot [0-9]+ time [0-9]+ player 0 at ' 60
# The client game reads its first snapshots while the game still loads, and
# the notebook opens only in a game under way: the first key waits for the
# line the client runs as it enters the game (activeAction).
wait_for_text game.log "menus: in the game" 60
if page_shown; then echo "FAIL: the game's view looks like a page"; failures=$((failures + 1)); fi

# The notebook: its key opens it and closes it again, as Escape would.
"$XDRIVE" key "$TITLE" n
wait_for_text game.log "ui: menu 9 NOTEBOOK" 60
expect_page notebook
"$XDRIVE" key "$TITLE" n
wait_for_text game.log "ui: menu 9 closed" 60
expect_no_page notebook
"$XDRIVE" key "$TITLE" n
wait_count "ui: menu 9 NOTEBOOK" 2
expect_page notebook
"$XDRIVE" key "$TITLE" Escape
wait_count "ui: menu 9 closed" 2
expect_no_page notebook
[ "$(keys_on 9)" = "27 27 " ] || { echo "FAIL: the notebook got the keys $(keys_on 9)"; failures=$((failures + 1)); }

# The pre-game menu: Escape and a letter do not reach it, the first mouse
# button does and leaves it.
"$XDRIVE" key "$TITLE" F2
wait_for_text game.log "ui: menu 7 PRE-GAME" 60
expect_page pre-game
"$XDRIVE" key "$TITLE" Escape
"$XDRIVE" key "$TITLE" k
expect_page pre-game
"$XDRIVE" button "$TITLE" 1 down
"$XDRIVE" button "$TITLE" 1 up
wait_for_text game.log "ui: menu 7 closed" 60
expect_no_page pre-game
[ "$(keys_on 7)" = "178 " ] || { echo "FAIL: the pre-game menu got the keys $(keys_on 7)"; failures=$((failures + 1)); }

# The popup: any key leaves it, reaching it as Escape.
"$XDRIVE" key "$TITLE" F3
wait_for_text game.log "ui: menu 10 POPUP" 60
expect_page popup
"$XDRIVE" key "$TITLE" k
wait_for_text game.log "ui: menu 10 closed" 60
expect_no_page popup
[ "$(keys_on 10)" = "27 " ] || { echo "FAIL: the popup got the keys $(keys_on 10)"; failures=$((failures + 1)); }

# The other menus the client game opens by name: a page each, left by Escape.
pages=("F4 12 HINT BOOK 1" "F5 13 HINT BOOK 2" "F6 14 HINT BOOK 3" "F7 15 PICK TEAM" "F8 16 PICK PLAYER"
       "F9 17 QUICK MESSAGE" "F10 18 LIMBO" "F11 19 BRIEFING")
for entry in "${pages[@]}"; do
  read -r key menu name <<< "$entry"
  "$XDRIVE" key "$TITLE" "$key"
  wait_for_text game.log "ui: menu $menu $name" 60
  expect_page "$name"
  "$XDRIVE" key "$TITLE" Escape
  wait_for_text game.log "ui: menu $menu closed" 60
  expect_no_page "$name"
done
out=$(cat game.log)
expect_no_match '^ERROR:|Server crashed|Bad (cgame|UI) system trap'
stop_pid "$game_pid"

# The front menu without a map: no connection field and no server list, so
# its second item is the last one, QUIT. A first start (a home folder of
# its own) applies the recommended settings with a video restart: the menu
# comes up twice.
start_sp front.log +set fs_homepath "$work/fronthome"
front_pid=$game_pid
wait_for_count front.log '^ui: sample menu ready$' 2 60
front_shown() {
  local r g b
  "$XDRIVE" shot "$TITLE" front.png > /dev/null 2>&1 || return 1
  read -r r g b <<< "$("$XDRIVE" pngpixel front.png 20 20 || echo 0 0 0)"
  (( r < 40 && b > 35 && b > r + 15 ))
}
if poll_until 30 front_shown; then
  # Items 0 and 1 drawn, nothing where a third would be.
  read -r r g b <<< "$("$XDRIVE" pngpixel front.png 130 210)"
  read -r r1 g1 b1 <<< "$("$XDRIVE" pngpixel front.png 130 260)"
  read -r r2 g2 b2 <<< "$("$XDRIVE" pngpixel front.png 130 310)"
  read -r rb gb bb <<< "$("$XDRIVE" pngpixel front.png 20 20)"
  [ "$r1 $g1 $b1" != "$rb $gb $bb" ] || { echo "FAIL: the front menu has no second item"; failures=$((failures + 1)); }
  [ "$r2 $g2 $b2" = "$rb $gb $bb" ] || { echo "FAIL: the front menu has a third item"; failures=$((failures + 1)); }
else
  echo "FAIL: no front menu on the screen"; failures=$((failures + 1))
fi
"$XDRIVE" key "$TITLE" Down
"$XDRIVE" key "$TITLE" Return
wait_for_exit "$front_pid" 30
out=$(cat front.log)
expect_no_match 'ui_servers|Unknown command'
finish
