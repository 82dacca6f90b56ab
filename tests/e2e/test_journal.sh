#!/usr/bin/env bash
# A run recorded with "journal 1" (commands typed into the console window
# under Xvfb) and replayed with "journal 2" (no display input at all) prints
# the same console output, frame for frame: com_speeds 1 prints a line per
# frame, and the typed commands' output falls between the same frame lines.
# A journal whose records are cut or whose lengths lie is refused with
# "Error reading from journal file", without a crash, and the program exits
# with the fatal error's code 1.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
enter_work_folder
XDRIVE=$ZALN_BUILD/zaln_xdrive
TITLE="ZALN Multiplayer Console"
: # leak suppressions come from lib.sh
common=(+set dedicated 1 +set fs_basepath "$work/base" +set fs_homepath "$work/home" +set net_noudp 1 +set com_speeds 1)

start_xvfb "$work"
SDL_VIDEODRIVER=x11 timeout 60 "$ZALN_MP" "${common[@]}" +set journal 1 > record.out 2>&1 &
pid=$!
track_pid "$pid"
# Each line is typed once the window's command line has the focus (keys
# typed before are lost) and, after the first, once the window has echoed
# the one before, so a busy machine cannot run two lines together.
for line in "echo first line" "echo second line" "set journaltest done" "quit"; do
  wait_for_conwin_input "$TITLE" window.png
  "$XDRIVE" type "$TITLE" "$line"
  "$XDRIVE" key "$TITLE" Return
  [ "$line" = quit ] || wait_for_text record.out "]$line" 60
done
wait_pid "$pid"
out=$(cat record.out)
expect_rc 0
expect_line "Journaling events"
expect_match '^first line ?$'
[ -s home/main/journal.dat ] || { echo "FAIL: no journal.dat"; failures=$((failures + 1)); }

# The replay needs no display: its events come from the journal.
run_mp 60 "${common[@]}" +set journal 2
replay=$out
expect_rc 0
expect_line "Replaying journaled events"

# Frame lines keep their frame numbers; their timings are the machine's own.
normalise() {
  grep -vxE 'Journaling events|Replaying journaled events' | grep -v '^\]' |
    sed -E 's/^(frame:[0-9]+) .*/\1/'
}
cat record.out | normalise > recorded.txt
printf '%s\n' "$replay" | normalise > replayed.txt
if ! diff -q recorded.txt replayed.txt > /dev/null; then
  echo "FAIL: the replay's output differs from the recording's"
  diff recorded.txt replayed.txt | head -20
  failures=$((failures + 1))
fi
frames=$(grep -c '^frame:' recorded.txt || true)
[ "$frames" -gt 10 ] || { echo "FAIL: only $frames frame lines"; failures=$((failures + 1)); }
grep -qE '^second line ?$' replayed.txt || { echo "FAIL: replay lost a typed command"; failures=$((failures + 1)); }

# Broken journals. Records: time, type, value, value2, length, reserved
# (int32 each, little-endian), then 8 bytes of pointer and the data.
le32() { printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $((($1 >> 8) & 255)) $((($1 >> 16) & 255)) $((($1 >> 24) & 255)))"; }
record() { le32 "$1"; le32 "$2"; le32 0; le32 0; le32 "$3"; le32 0; le32 0; le32 0; }
cp home/main/journal.dat recorded.dat
check_broken() {
  local what=$1
  run_mp 30 "${common[@]}" +set journal 2
  # No display here: the window cannot open, so the fatal error exits at once.
  if ! grep -q "Error reading from journal file" <<< "$out"; then
    echo "FAIL: $what: not refused"; failures=$((failures + 1))
  fi
  if grep -qE 'AddressSanitizer|runtime error|LeakSanitizer' <<< "$out"; then
    echo "FAIL: $what: sanitizer report"; failures=$((failures + 1))
  fi
  [ "$rc" -eq 1 ] || { echo "FAIL: $what: exit code $rc, not the fatal error's 1"; failures=$((failures + 1)); }
}
stop_xvfb
unset DISPLAY
export SDL_VIDEODRIVER=x11
{ head -c 64 recorded.dat; printf 'abcdefghij'; } > home/main/journal.dat
check_broken "cut record"
{ head -c 64 recorded.dat; record 100 5 -8; } > home/main/journal.dat
check_broken "negative length"
{ head -c 64 recorded.dat; record 100 5 2147483647; printf 'echo x\0\0'; } > home/main/journal.dat
check_broken "huge length"
{ head -c 64 recorded.dat; record 100 6 12; printf '123456789012'; } > home/main/journal.dat
check_broken "packet shorter than its address"
{ head -c 64 recorded.dat; record 100 5 6; printf 'echo x'; } > home/main/journal.dat
check_broken "console line without terminator"
{ head -c 64 recorded.dat; record 100 77 0; } > home/main/journal.dat
check_broken "unknown type"
finish
