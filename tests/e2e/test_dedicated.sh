#!/usr/bin/env bash
# The dedicated server as an operator runs it on a machine with no display at
# all: it runs the sample map with its log on standard output, keeps
# `dedicated` read only at 2, has no client (no bind commands, no unknown
# command messages, no bind lines in its configuration), reads map files
# from its pak0 and publishes the data archives pak0 stands for, answers
# getinfo and getstatus on 127.0.0.1, tells a master server it runs only
# while `dedicated` is 2, quits by remote console, and SIGTERM or SIGINT end
# it through the orderly quit: exit code 0, the server game shut
# down and the log file closed with the last lines in it.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
enter_work_folder
# No display of any kind: SDL finds no video driver and the console window
# cannot open.
unset DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER

run_ded() {
  local seconds=$1; shift
  run_for "$seconds" "$ZALN_DED" +set net_noudp 1 +set fs_basepath "$work/base" "$@"
}

run_ded 60 +set fs_homepath "$work/home" "+map sample" +dedicated "+seta dedicated 0" "+toggle dedicated" \
  +viewlog +cl_shownet "+bind a quit" +bindlist +nosuchcommand "+writeconfig out" "+echo still running" +quit
expect_rc 0
expect_line "mogame: started at server time 0"
expect_line '"dedicated" is:"2^7" default:"2^7"'
expect_line '"viewlog" is:"1^7" default:"0^7"'
[ "$(grep -cxF "dedicated is read only." <<< "$out")" -eq 2 ] ||
  { echo "FAIL: set and toggle of dedicated not both refused"; failures=$((failures + 1)); }
expect_match '^still running ?$'
expect_no_match 'cl_shownet|bind|nosuchcommand|Unknown command'
expect_no_match 'AddressSanitizer|runtime error'
config=home/main/out.cfg
if ! grep -qx 'seta com_hunkMegs "56"' "$config" || grep -qE '^(bind|unbindall)' "$config" ||
   grep -q cl_language "$config"; then
  echo "FAIL: written configuration"; cat "$config"; failures=$((failures + 1))
fi

# The hunk's minimum is a dedicated server's: 1 megabyte, said only when
# com_hunkMegs is below it (the message has no line end of its own).
expect_no_match 'Minimum com_hunkMegs'
run_ded 60 +set fs_homepath "$work/homehunk" +set com_hunkMegs 0 +quit
expect_rc 0
expect_match '^Minimum com_hunkMegs for a dedicated server is 1, allocating 1 megs\.Hunk_Clear: reset the hunk ok$'

# Started with dedicated set to 0 on the command line (a setting applied
# before the variable is registered): the empty client registers its two
# variables, and the console window stays hidden, so viewlog stays 0.
run_ded 60 +set fs_homepath "$work/home0" +set dedicated 0 +dedicated +cl_shownet +viewlog "+writeconfig out" +quit
expect_rc 0
expect_line '"dedicated" is:"0^7" default:"2^7"'
expect_line '"cl_shownet" is:"0^7" default:"0^7"'
expect_line '"viewlog" is:"0^7" default:"0^7"'
grep -qx 'seta cl_language "0"' home0/main/out.cfg ||
  { echo "FAIL: cl_language not saved"; failures=$((failures + 1)); }

# A pure server whose map lies in its pak0: the dedicated server reads it
# (the multiplayer engine does not), publishes the data archives its pak0
# stands for, and asks clients for none of them.
mkdir -p paks/main
printf '// e2e\n' > paks/main/default.cfg
cp "$ZALN_BUILD/main/mogame_mp_x64.so" paks/main/
"$ZALN_BUILD/zaln_pk3" paks/main/pak0.pk3 maps/sample.bsp="$ZALN_BUILD/main/maps/sample.bsp"
run_ded 60 +set fs_basepath "$work/paks" +set fs_homepath "$work/paks" +set sv_pure 1 "+map sample" +sv_pakNames \
  +sv_paks +sv_referencedPakNames +quit
expect_rc 0
expect_line "mogame: started at server time 0"
expect_line '"sv_pakNames" is:"mp_pak4 mp_pak3 mp_pak2 mp_pak1 mp_pak0 pak0^7" default:"^7"'
expect_match '^"sv_paks" is:"(-?[0-9]+ ){6}\^7"'
expect_line '"sv_referencedPakNames" is:"^7" default:"^7"'
run_for 60 "$ZALN_MP" +set dedicated 1 +set net_noudp 1 +set fs_basepath "$work/paks" +set fs_homepath "$work/paks" \
  "+map sample" +quit
expect_line "Can't find map maps/sample.bsp"

# On the network (127.0.0.1 only): the server answers server browsers'
# questions, announces itself to a master server since `dedicated` is 2,
# and quits by remote console. Started with `dedicated` 1 it tells no
# master.
QUERY=$ZALN_BUILD/zaln_query
port=$("$QUERY" --free-port)
master=$("$QUERY" --free-port)
start_master "$master" master.log
master=$master_port
for announced in 2 1; do
  setting=()
  [ "$announced" = 1 ] && setting=(+set dedicated 1)
  # Emptied here, not by the program's start: the waits below would
  # otherwise read the last round's lines before it starts.
  : > net.out
  timeout 60 "$ZALN_DED" "${setting[@]}" +set fs_basepath "$work/base" +set fs_homepath "$work/net$announced" \
    +set net_port "$port" +set rconPassword "e2e secret" +set sv_master1 "127.0.0.1:$master" "+map sample" \
    > net.out 2>&1 &
  pid=$!
  track_pid "$pid"
  wait_for_match net.out '^mogame: 8 entities spawned' 60
  port=$(opened_port net.out)
  master_hears "$port"
  # Asked again when a loaded machine keeps the answer past the tool's wait.
  for try in 1 2 3; do
    out=$("$QUERY" "127.0.0.1:$port" getinfo e2e 2>&1 || true)
    grep -qxF infoResponse <<< "$out" && break
  done
  expect_line "infoResponse"
  expect_match '\\challenge\\e2e\\.*\\mapname\\sample\\'
  out=$("$QUERY" "127.0.0.1:$port" getstatus 7 2>&1 || true)
  expect_line "statusResponse"
  expect_match '\\mapname\\sample\\'
  out=$("$QUERY" "127.0.0.1:$port" rcon "e2e secret" quit 2>&1 || true)
  expect_line "----- Server Shutdown -----"
  wait_pid "$pid"
  expect_rc 0
  out=$(cat net.out)
  if [ "$announced" = 2 ]; then
    expect_line "Sending heartbeat to 127.0.0.1:$master"
  else
    expect_no_match 'Sending heartbeat'
  fi
  expect_match '^Rcon from 127\.0\.0\.1:[0-9]+:$'
  expect_no_match 'secret|AddressSanitizer|runtime error'
done
master_heard_all "$master" master.log
stop_pid "$master_pid"
# One heartbeat and one shutdown report, both from the announced run.
out=$(cat master.log)
[ "$(grep -c '^heartbeat Morvane-1$' <<< "$out")" -eq 1 ] ||
  { echo "FAIL: heartbeats heard: $(grep -c '^heartbeat' <<< "$out")"; failures=$((failures + 1)); }
expect_line "heartbeat KestFlatline-1"

# A client connected when the server is told to quit hears why and that it
# is disconnected, whether the quit comes by remote console or by SIGTERM.
PEER=$ZALN_BUILD/zaln_peer
for how in rcon TERM; do
  : > peer_server.out
  : > peer.out
  timeout 60 "$ZALN_DED" +set fs_basepath "$work/base" +set fs_homepath "$work/peer_$how" +set net_port "$port" \
    +set rconPassword "e2e secret" "+map sample" > peer_server.out 2>&1 &
  pid=$!
  track_pid "$pid"
  wait_for_match peer_server.out '^mogame: 8 entities spawned' 60
  port=$(opened_port peer_server.out)
  timeout 60 "$PEER" "127.0.0.1:$port" --name listener connect move 30000 > peer.out 2>&1 &
  peer_pid=$!
  track_pid "$peer_pid"
  wait_for_text peer.out 'entered the game' 30
  if [ "$how" = rcon ]; then
    "$QUERY" "127.0.0.1:$port" rcon "e2e secret" quit > /dev/null 2>&1 || true
  else
    kill -TERM "$pid"
  fi
  wait_pid "$pid"
  expect_rc 0
  poll_until 10 grep -q ': disconnect$' peer.out || true
  stop_pid "$peer_pid"
  out=$(cat peer.out)
  expect_match '^gamestate clientNum 0 '
  expect_match '^serverCommand [0-9]+: print "Server quit\\n"$'
  expect_match '^serverCommand [0-9]+: disconnect$'
done

# A signal while a map runs: the orderly quit. The log file is buffered
# (logfile 1), so its last lines are there only if it was closed.
for signal in TERM INT; do
  home=home_$signal
  : > run.out
  timeout 60 "$ZALN_DED" +set net_noudp 1 +set fs_basepath "$work/base" +set fs_homepath "$work/$home" \
    +set logfile 1 "+map sample" > run.out 2>&1 &
  pid=$!
  track_pid "$pid"
  # Until the map runs.
  wait_for_match run.out '^-{35}$' 60
  kill -"$signal" "$pid"
  wait_pid "$pid"
  out=$(cat run.out)
  expect_rc 0
  number=$(kill -l "$signal")
  expect_line "Signal $number received, quitting."
  expect_match '^mogame: shutdown after [0-9]+ frames$'
  log=$home/main/zalnconsole.log
  if ! [ -f "$log" ] || [ "$(tail -n 1 "$log")" != "$(tail -n 1 <<< "$out")" ]; then
    echo "FAIL: SIG$signal: log file not closed with the last line"; failures=$((failures + 1))
  fi
  grep -q '^mogame: shutdown after' "$log" 2>/dev/null ||
    { echo "FAIL: SIG$signal: no shutdown in the log"; failures=$((failures + 1)); }
done
finish
