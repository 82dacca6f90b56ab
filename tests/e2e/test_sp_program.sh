#!/usr/bin/env bash
# The single-player program as a player starts it, under an X server of its
# own: its version and its hunk (72 megabytes by default, at least 54), no
# zone; the intro film letterboxed on the game window at every start while
# com_introplayed is 0; the sample map on the single-player builds of the
# modules (no multiplayer file opened) with no UDP socket; and a changed
# archived variable written to "kestconfig.cfg".
# Usage: test_sp_program.sh BUILD_DIR SOURCE_DIR [PROGRAM]
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
ZALN_SP=${3:-$ZALN_BUILD/zaln_sp_x86}
# The single-player builds of the modules, the configuration, the intro.
sp_work_folder
mkdir -p base/main/video
# The intro is the sample's picture, 30 s long in place of the sample's 3:
# the film plays by the wall clock, and a crowded machine's program may
# draw its first picture late, and the shots that look for it come seconds
# apart.
"$ZALN_BUILD/zaln_roq" film base/main/video/kestintro.RoQ 30 > /dev/null
start_xvfb "$work"
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw"
XDRIVE=$ZALN_BUILD/zaln_xdrive
TITLE="Grallow (single-player)"
common=(+set fs_basepath "$work/base" +set fs_homepath "$work/home" +set r_mode 3 +set r_fullscreen 0)

# No zone in the program: none of the tagged, small-zone or free-by-tag
# code is linked into it, nor the raw command line.
out=$(nm -C --defined-only "$ZALN_SP" | awk '{ print $3 }')
expect_no_match '^(Z_TagMalloc|Z_SmallAlloc|Z_FreeAllWithTag|Z_InitSmallZone|Z_InitMainZone|Z_WriteAllZoneStats|Cmd_RawLine|Cmd_RawLineAfter)\('
expect_match '^Z_Malloc\('
# Nor the capsule-against-capsule collision: the capsule model is a box here.
expect_no_match '^(CM_PositionTestCapsules|CM_SweepCapsuleAgainstCapsule)\('
# Nor the filtered search: every search looks at paks and folders alike.
expect_no_match '^FS_OpenReadWithFilter\('

# The memory report: 40 is below the minimum, the hunk has 54 megabytes,
# and there is no zone.
run_for 60 "$ZALN_SP" "${common[@]}" +set com_hunkMegs 40 +meminfo +quit
expect_rc 0
expect_match '^ZALN-SP 0\.99b \(1\.41\) Linux Jan  1 2021$'
expect_line "Minimum com_hunkMegs is 54, allocating 54 megs."
expect_line "56623104 bytes total hunk"
expect_line "       0 bytes total zone"
expect_match '^ +[0-9]+ total hunk in use$'
expect_match '^ +[0-9]+ unused highwater$'
expect_no_match 'zone blocks|small Zone|_mp_'
# The default is 72 megabytes (a home folder of its own: the run before
# saved its com_hunkMegs).
run_for 60 "$ZALN_SP" "${common[@]}" +set fs_homepath "$work/home72" +meminfo +quit
expect_rc 0
expect_line "75497472 bytes total hunk"
expect_no_match '^Minimum com_hunkMegs'

# The intro: its brick-red picture (176 48 32, within the codec's loss)
# letterboxed between black bars. The program never sets com_introplayed
# itself.
timeout 200 "$ZALN_SP" "${common[@]}" > intro.log 2>&1 &
intro_pid=$!
track_pid "$intro_pid"
"$XDRIVE" wait "$TITLE" 40 > /dev/null
if ! poll_until 150 letterboxed_film_shown "$TITLE" intro.png; then
  echo "FAIL: the intro's picture is not on the screen"; failures=$((failures + 1))
fi
stop_pid "$intro_pid"
if grep -qs 'com_introplayed' home/main/kestconfig.cfg && ! grep -qs 'seta com_introplayed "0"' home/main/kestconfig.cfg; then
  echo "FAIL: the program set com_introplayed"; failures=$((failures + 1))
fi

# The sample map on the single-player modules, with a changed archived
# variable. Every file the program opens is traced.
rm -rf home
strace -f -qq -e trace=openat -o trace.log "$ZALN_SP" "${common[@]}" +set com_introplayed 1 +set com_maxfps 60 \
  +map sample > map.log 2>&1 &
map_pid=$!
track_pid "$map_pid"
wait_for_match map.log '^-{35}$' 60
# The client game runs the map once the server's are up.
wait_for_text trace.log cgamex64.so 60
poll_until 30 test -f home/main/kestconfig.cfg || true
program_pid=$(pgrep -P "$map_pid" -x zaln_sp_x86 || true)
# No UDP socket: none of the program's descriptors is one of the system's
# UDP sockets.
if [ -n "$program_pid" ]; then
  udp_inodes=$(awk 'NR > 1 { print $10 }' /proc/net/udp /proc/net/udp6 2> /dev/null | sort -u)
  for fd in /proc/"$program_pid"/fd/*; do
    link=$(readlink "$fd" 2> /dev/null || true)
    case "$link" in socket:\[*\])
      inode=${link#socket:[}; inode=${inode%]}
      if grep -qxF "$inode" <<< "$udp_inodes"; then echo "FAIL: a UDP socket is open"; failures=$((failures + 1)); fi ;;
    esac
  done
else
  echo "FAIL: the program's process is not found"; failures=$((failures + 1))
fi
# The program stops; the tracer follows it out.
[ -n "$program_pid" ] && kill "$program_pid" 2> /dev/null
wait_for_exit "$map_pid" 20
out=$(cat map.log)
for module in mogamex64.so cgamex64.so uix64.so; do
  grep -qE "openat\(.*/$module\"" trace.log || { echo "FAIL: $module not opened"; failures=$((failures + 1)); }
done
grep -q '_mp_' trace.log && { echo "FAIL: a multiplayer file was looked for"; failures=$((failures + 1)); }
expect_no_match 'Opening IP socket|SDL_net initialized'
if ! [ -f home/main/kestconfig.cfg ]; then
  echo "FAIL: no kestconfig.cfg"; failures=$((failures + 1))
else
  [ "$(head -n 1 home/main/kestconfig.cfg)" = "// generated by ZALN, do not modify" ] ||
    { echo "FAIL: first line of kestconfig.cfg"; failures=$((failures + 1)); }
  grep -qxF 'seta com_maxfps "60"' home/main/kestconfig.cfg ||
    { echo "FAIL: com_maxfps not written"; failures=$((failures + 1)); }
fi
[ -e home/main/kestconfig_mp.cfg ] && { echo "FAIL: kestconfig_mp.cfg written"; failures=$((failures + 1)); }

finish
