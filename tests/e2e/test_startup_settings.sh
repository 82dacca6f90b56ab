#!/usr/bin/env bash
# Start-up settings from the command line take effect from the moment they
# are set: the zone's size, the console log, developer printing; a variable
# that code registers survives cvar_restart; journal files that cannot be
# opened turn journaling off for good. A fatal error exits with code 1, a
# quit with 0, and a full variable table reports itself.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p main home
echo "// start-up settings test" > main/default.cfg
common=(+set dedicated 1 +set net_noudp 1 +set fs_homepath "$work/home")

# The zone is sized from the command line's setting; below 16 MB gives 16.
for megs in 24:25165824 8:16777216; do
  run_mp 60 "${common[@]}" +set com_zoneMegs "${megs%%:*}" +meminfo +quit
  expect_rc 0
  expect_match "^ *${megs##*:} bytes total zone$"
done

# The zone's size from the command line against the one the saved
# configuration holds: the command line's stays in effect, nothing is left
# pending, and no change is announced, whatever the saved size: the command
# line's setting is applied again after the scripts.
for saved in 24 16; do
  mkdir -p home/main
  echo "seta com_zoneMegs \"$saved\"" > home/main/kestconfig_mp.cfg
  run_mp 60 "${common[@]}" +set com_zoneMegs 24 +com_zoneMegs +meminfo +quit
  expect_rc 0
  expect_match '^"com_zoneMegs" is:"24'
  expect_no_match '^latched:'
  expect_match '^ *25165824 bytes total zone$'
  expect_no_match '^com_zoneMegs (will be changed|.* takes effect only)'
done
# The zone is sized before the scripts run, so a saved size never applies,
# at this start or any later one: the saved size stays pending, as saved,
# and the notice says so once, with the size the zone keeps and the way to
# get the saved one, rather than promising it for the next start. A size
# set while the program runs is told the same, and the next start keeps to
# its word.
zone_notice() {
  echo "com_zoneMegs \"$1\" takes effect only from the command line: the zone is made before the configuration runs, so it stays at $2 MB; start with +set com_zoneMegs $1 to use it."
}
echo 'seta com_zoneMegs "24"' > home/main/kestconfig_mp.cfg
run_mp 60 "${common[@]}" +com_zoneMegs +meminfo +quit
expect_rc 0
expect_match '^latched: "24"'
expect_match '^ *16777216 bytes total zone$'
expect_no_match 'will be changed upon restarting'
notices=$(grep -cxF -- "$(zone_notice 24 16)" <<< "$out" || true)
[ "$notices" -eq 1 ] || { echo "FAIL: a pending size was told $notices times"; failures=$((failures + 1)); }
rm -f home/main/kestconfig_mp.cfg
# (the configuration is written back at the start of the next frame)
run_mp 60 "${common[@]}" +set com_zoneMegs 20 "+seta com_zoneMegs 40" +wait +quit
expect_rc 0
expect_line "$(zone_notice 40 20)"
expect_no_match 'will be changed upon restarting'
grep -qxF 'seta com_zoneMegs "40"' home/main/kestconfig_mp.cfg ||
  { echo "FAIL: the size set was not saved"; failures=$((failures + 1)); }
run_mp 60 "${common[@]}" +meminfo +quit
expect_rc 0
expect_match '^ *16777216 bytes total zone$'
expect_line "$(zone_notice 40 16)"
rm -f home/main/kestconfig_mp.cfg

# A registered variable set on the command line is reset by cvar_restart,
# not deleted (the first word of the line is not cvar_restart, so the line
# is no safe start).
run_mp 60 "${common[@]}" +set com_zoneMegs 24 "+echo restart;cvar_restart" +com_zoneMegs +quit
expect_rc 0
expect_match '^"com_zoneMegs" is:"16'
expect_no_match 'Unknown command "com_zoneMegs"'

# The console log holds start-up: the search path and the scripts run.
rm -f home/main/zalnconsole.log
run_mp 60 "${common[@]}" +set logfile 1 +quit
expect_rc 0
log=home/main/zalnconsole.log
if [ ! -f "$log" ]; then
  echo "FAIL: no $log"; failures=$((failures + 1))
else
  head -n 1 "$log" | grep -q '^logfile opened on ' || { echo "FAIL: first line of the log"; failures=$((failures + 1)); }
  for line in "Current search path:" "$work/main" "execing default.cfg" "--- Common Initialization Complete ---"; do
    grep -qxF -- "$line" "$log" || { echo "FAIL: the log lacks '$line'"; cat "$log"; failures=$((failures + 1)); }
  done
fi

# Developer printing covers the start-up settings applied after it.
run_mp 60 +set dedicated 1 +set net_noudp 1 +set developer 1 +set fs_homepath "$work/home" +quit
expect_rc 0
first_set=$(grep -n -m 1 "^Cvar_Set2: fs_homepath $work/home" <<< "$out" | cut -d: -f1 || true)
search=$(grep -n -m 1 '^Current search path:' <<< "$out" | cut -d: -f1 || true)
if [ -z "$first_set" ] || [ -z "$search" ] || [ "$first_set" -gt "$search" ]; then
  echo "FAIL: developer printing began after the filesystem's start"; failures=$((failures + 1))
fi

# Replay without journal files: journaling is off and stays off.
run_mp 60 "${common[@]}" +set journal 2 "+echo after replay" +journal +quit
expect_rc 0
expect_line "Couldn't open journal files"
expect_no_match "Error reading from journal file"
expect_match '^after replay ?$'
expect_match '^"journal" is:"0'

# A fatal error exits with 1: no default.cfg below the base path.
mkdir -p empty/main
run_mp 60 "${common[@]}" +set fs_basepath "$work/empty" +quit
expect_rc 1
expect_match "default.cfg"

# A full variable table is a fatal error that names itself.
# (short lines: the whole script must fit the command buffer)
for i in $(seq 1 1100); do echo "set f$i 1"; done > empty/main/default.cfg
run_mp 60 "${common[@]}" +set fs_basepath "$work/empty" +quit
expect_rc 1
expect_line "MAX_CVARS"
expect_no_match "recursive error"

finish
