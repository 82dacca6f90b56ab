#!/usr/bin/env bash
# A player's keys on the real programs: the multiplayer client, on an X
# server of its own, gets "bind x +attack" typed into its console, then
# "connect" to a dedicated server over 127.0.0.1. A real key press (XTEST)
# holds the attack button in the user commands for as long as the key was
# down, which the sample server game prints with the commands' times;
# pointer motion turns the view by sensitivity x m_yaw degrees a count. In
# the console TAB completes a command and a variable name, "bindlist" lists
# the binding, and the configuration written back when the window closes
# holds "unbindall" and the bind line and gives the same bindings to the
# next start.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
enter_work_folder
QUERY=$ZALN_BUILD/zaln_query
XDRIVE=$ZALN_BUILD/zaln_xdrive
TITLE="Grallow (multi-player)"
start_xvfb "$work"
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw"

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

port=$("$QUERY" --free-port)
client_port=$("$QUERY" --free-port)
start_server server.log timeout 110 "$ZALN_DED" +set net_port "$port" +set fs_basepath "$work/base" \
  +set fs_homepath "$work/server" "+map sample"
port=$server_port

timeout 100 "$ZALN_MP" +set net_port "$client_port" +set fs_basepath "$work/base" +set fs_homepath "$work/client" \
  +set com_maxfps 100 +set r_mode 3 +set r_fullscreen 0 > client.log 2>&1 &
client_pid=$!
track_pid "$client_pid"
wait_for_menu client.log

# In the console: the binding, then TAB completes "bindl" to the command
# and "sensitiv" to the variable, which then prints its value; "connect"
# closes the console. (The console key opens the console as it is handled,
# so the keys after it go there.)
"$XDRIVE" key "$TITLE" grave
"$XDRIVE" type "$TITLE" "bind x +attack"
"$XDRIVE" key "$TITLE" Return
"$XDRIVE" type "$TITLE" bindl
"$XDRIVE" key "$TITLE" Tab
"$XDRIVE" key "$TITLE" Return
"$XDRIVE" type "$TITLE" sensitiv
"$XDRIVE" key "$TITLE" Tab
"$XDRIVE" key "$TITLE" Return
"$XDRIVE" type "$TITLE" "connect 127.0.0.1:$port"
"$XDRIVE" key "$TITLE" Return
wait_for_match client.log "entered the game$" 60
# In the game: its client game reads snapshots, and commands go out.
wait_for_match client.log '^cgame: snapshot ' 60

# The sample game's button lines: "buttons serverTime pitch yaw" and the
# time of the command before.
buttons_lines() {
  grep -E "^mogame: client 0 buttons " server.log | awk '{ print $5, $7, $9, $10, $12 }' || true
}

# Hold x for about a second (the time it is held is what is measured).
start=$(now_ms)
"$XDRIVE" keydown "$TITLE" x
sleep 1
"$XDRIVE" keyup "$TITLE" x
held=$(( $(now_ms) - start ))
wait_for_match server.log "^mogame: client 0 buttons 0 " 60
read -r pressed press_time _ _ before_press <<< "$(buttons_lines | sed -n 1p)"
read -r released release_time _ _ before_release <<< "$(buttons_lines | sed -n 2p)"
if (( (pressed & 1) == 0 || released != 0 )); then
  echo "FAIL: buttons $pressed then $released, expected the attack bit then none"; failures=$((failures + 1))
fi
# Each change came between the command before it and its own: the commands
# allow a hold from (release after - press) to (release - press after) ms.
# That lies within the time between the two XTEST calls and is not much
# shorter than the sleep between them; a client held up by a busy machine
# widens it by as long as it was held up, a button dropped or stuck does
# not.
shortest=$(( before_release - press_time ))
longest=$(( release_time - before_press ))
if (( longest < 800 || shortest > held + 100 )); then
  echo "FAIL: attack held for $shortest to $longest ms of server time, the key for about $held ms"
  failures=$((failures + 1))
fi
echo "attack held for $shortest to $longest ms of server time, the key for about $held ms"

# 100 counts to the right turn the view right by 100 x 5 x 0.022 = 11
# degrees: 2002 angle units down. The yaw is read from the commands of
# two more presses of x, one before the motion and one after: the motion
# goes once the server has had the first press and its release, so no
# command of the first press can hold it. Each press is held 0.3 s.
"$XDRIVE" keydown "$TITLE" x
sleep 0.3
"$XDRIVE" keyup "$TITLE" x
wait_for_count server.log '^mogame: client 0 buttons ' 4 60
"$XDRIVE" move "$TITLE" 100 0
"$XDRIVE" keydown "$TITLE" x
sleep 0.3
"$XDRIVE" keyup "$TITLE" x
wait_for_count server.log '^mogame: client 0 buttons ' 6 60
read -r _ _ _ before_yaw _ <<< "$(buttons_lines | sed -n 3p)"
read -r _ _ _ after_yaw _ <<< "$(buttons_lines | sed -n 5p)"
turned=$(( ((before_yaw - after_yaw + 32768) & 65535) - 32768 ))
if (( turned < 1990 || turned > 2015 )); then
  echo "FAIL: the view turned by $turned angle units, expected about 2002"; failures=$((failures + 1))
fi

# Closing the window quits in order, writing the configuration back.
"$XDRIVE" close "$TITLE"
wait_pid "$client_pid"
out=$(cat client.log)
expect_rc 0
expect_line 'x "+attack"'
expect_line '"sensitivity" is:"5^7" default:"5^7"'

config=client/main/kestconfig_mp.cfg
if ! grep -qxF unbindall "$config" || ! grep -qxF 'bind x "+attack"' "$config"; then
  echo "FAIL: $config lacks unbindall or the bind line"; failures=$((failures + 1)); cat "$config" || true
fi

# The next start reads the same bindings back.
first=$(grep -E '^[^ ]+ "[^"]*"$' client.log | sort)
run_mp 60 +set fs_basepath "$work/base" +set fs_homepath "$work/client" +set net_noudp 1 +set r_mode 3 \
  +set r_fullscreen 0 +bindlist +quit
expect_rc 0
second=$(grep -E '^[^ ]+ "[^"]*"$' <<< "$out" | sort)
if [ "$first" != "$second" ]; then
  echo "FAIL: bindings read back differ"; diff <(echo "$first") <(echo "$second") || true
  failures=$((failures + 1))
fi
finish
