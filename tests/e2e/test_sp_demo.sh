#!/usr/bin/env bash
# Demos of the single-player program, under an X server of its own: on the
# sample map started with "devmap", "record" refuses before the level is
# entered and while g_synchronousClients is 0; with it set to 1 the game is
# recorded to demos/d1.dm_49, and "demo d1", given while the local server
# still runs, plays the file through the sample client game, which sees the
# snapshots it saw while recording. A fresh start of the program plays the
# same file the same way, and the file moved across the wrap of its message
# numbers, through zero and below it.
# Usage: test_sp_demo.sh BUILD_DIR SOURCE_DIR [PROGRAM]
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
ZALN_SP=${3:-$ZALN_BUILD/zaln_sp_x86}
sp_work_folder
start_client_display
common+=(+set com_introplayed 1 +set com_maxfps 50)

# Frames, not seconds, pace the commands: the first "record" runs before the
# map's first frame, the next ones once the client is in the game (100
# passes of the command buffer, two a frame: dozens of server frames). The
# variable is set with "seta" in its turn: a "set" piece of the command line
# would be applied at start-up, before every command. Each frame is 20 ms
# of the game ("fixedtime"), so the recording holds the same 75 frames of
# the game however long the machine takes to draw them: a busy machine's
# slower frames would each move the game on further, and every playback of
# the recording on a fixed frame time below would take longer with them.
# The run is bounded in frames (run_frames): it needs some four hundred.
run_frames 2000 "$ZALN_SP" "${common[@]}" +set fixedtime 20 "+devmap sample" "+record d1" "+wait 100" "+record d1" \
  "+seta g_synchronousClients 1" "+record d1" "+wait 150" "+stoprecord" "+wait 5" "+demo d1" "+wait 250" +quit
printf '%s\n' "$out" > record.log
expect_rc 0
expect_line "You must be in a level to record."
expect_line "The server must have 'g_synchronousClients 1' set for demos"
expect_line "recording to demos/d1.dm_49."
expect_line "Stopped demo."
expect_no_match 'AddressSanitizer|runtime error|^ERROR: '
[ -s home/main/demos/d1.dm_49 ] || { echo "FAIL: no demos/d1.dm_49"; failures=$((failures + 1)); }
# The refusals came in their order, before the recording.
order=$(grep -nxE "You must be in a level to record\.|The server must have 'g_synchronousClients 1' set for demos|recording to demos/d1\.dm_49\." record.log | cut -d: -f2- | tr '\n' '|')
[ "$order" = "You must be in a level to record.|The server must have 'g_synchronousClients 1' set for demos|recording to demos/d1.dm_49.|" ] ||
  { echo "FAIL: the record commands answered '$order'"; failures=$((failures + 1)); }

# The client game's snapshot lines from the start of the recording until
# the game shuts down for the playback, and those of the playback.
awk '/^recording to /{on=1} /^cgame: shutdown$/{on=0} on && /^cgame: snapshot /' record.log > live.txt
awk '/^Stopped demo\.$/{on=1} on && /^cgame: init client /{p=1} on && p && /^cgame: snapshot /' record.log > played1.txt

# A fresh program plays the file.
run_frames 1000 "$ZALN_SP" "${common[@]}" "+demo d1" "+wait 250" +quit
printf '%s\n' "$out" > play.log
expect_rc 0
expect_no_match 'AddressSanitizer|runtime error|^ERROR: |couldn.t open'
awk '/^cgame: snapshot /' play.log > played2.txt

# Each playback is a run of the snapshots seen live, from the first whole
# one the recording kept.
for f in played1.txt played2.txt; do
  count=$(wc -l < "$f")
  first=$(head -n 1 "$f")
  at=$(grep -nxF -- "$first" live.txt | head -n 1 | cut -d: -f1)
  echo "$f: $count snapshots from line ${at:-none} of the $(wc -l < live.txt) seen live"
  if [ -z "$at" ] || [ "$count" -lt 10 ] || ! diff <(tail -n +"$at" live.txt | head -n "$count") "$f" > /dev/null; then
    echo "FAIL: $f ($count snapshots) is not what the game showed while recording"; failures=$((failures + 1))
    diff <(tail -n +"${at:-1}" live.txt | head -n "$count") "$f" | head -n 20 || true
  fi
done
if [ "$failures" -ne 0 ]; then
  echo "---- the recording run ----"; grep -v '^cgame: snapshot' record.log | tail -n 60
fi

# The recording moved across the wrap of its message numbers, through zero
# and below it (play_moved_recordings); the player stands at the sample
# map's spawn point with the map's 2 entities in view.
play_moved_recordings "$ZALN_SP" home/main/demos d1 dm_49 live.txt ' player [0-9]+ at 128 128 24 entities 2: ' \
  "${common[@]}"
finish
