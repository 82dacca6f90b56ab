# Helpers for the end-to-end tests: run the real program, bounded in time,
# and check what it printed.
# Usage: source lib.sh BUILD_DIR SOURCE_DIR
ZALN_BUILD=$1
ZALN_SOURCE=$2
ZALN_MP=$ZALN_BUILD/zaln_mp_x86
ZALN_DED=$ZALN_BUILD/zaln_ded_x86
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-dummy}
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-disk}
export TZ=UTC
# Mesa keeps compiled shaders in a cache below the home folder, which tests
# must not write to, and which parallel runs would share: each test's X
# server comes with a cache in the test's own folder (start_xvfb). A shared
# cache, or none at all, makes the sanitizer build's GL programs crash now
# and then in LeakSanitizer's exit scan.
export MESA_SHADER_CACHE_DISABLE=true
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$ZALN_SOURCE/tests/lsan_thirdparty.supp:print_suppressions=0}
failures=0
xvfb_pid=

# Every program a script runs under a limit runs under coreutils' timeout
# in its foreground mode: tests/e2e/bin/timeout, first on the path, so that
# it is the one run however timeout is named (as a command, or as a word of
# a command handed to start_server, env or setpriv). In its other mode
# timeout follows each signal it passes on (the scripts' SIGTERM) with a
# SIGCONT, in case the program was stopped; a sanitizer build's program
# that has reached its leak check by then has a tracer stopping its
# threads, and the SIGCONT discards the stop that tracer waits for, so the
# program never ends (seen as "did not end within 60 s of SIGTERM" with the
# tracer in SuspendThread). In the foreground mode only the signal itself
# is sent.
if [ -z "${ZALN_REAL_TIMEOUT:-}" ]; then
  ZALN_REAL_TIMEOUT=$(command -v timeout)
  export ZALN_REAL_TIMEOUT
  export PATH="$ZALN_SOURCE/tests/e2e/bin:$PATH"
fi

# start_xvfb FOLDER: starts an X server of this test's own and exports its
# DISPLAY. The server picks a free display number itself and reports it once
# it accepts clients, so parallel tests never share a display or guess one.
start_xvfb() {
  local report=$1/xvfb.display
  unset MESA_SHADER_CACHE_DISABLE
  export MESA_SHADER_CACHE_DIR=$1/mesa-shader-cache
  : > "$report"
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3> "$report" 2> "$1/xvfb.log" &
  xvfb_pid=$!
  local try
  # A minute at most: a crowded machine starts it slowly.
  for try in $(seq 1 600); do
    [ -s "$report" ] && break
    kill -0 "$xvfb_pid" 2> /dev/null || break
    sleep 0.1
  done
  if ! [ -s "$report" ]; then
    echo "FAIL: Xvfb did not start"; cat "$1/xvfb.log"; exit 1
  fi
  export DISPLAY=:$(head -n 1 "$report")
}

# stop_xvfb: stops the server start_xvfb started, if any; false when it did
# not end (ended_after_term).
stop_xvfb() {
  [ -n "$xvfb_pid" ] || return 0
  local pid=$xvfb_pid
  xvfb_pid=
  kill "$pid" 2> /dev/null || true
  ended_after_term "$pid" 0
}

# run_mp SECONDS ARGS...: runs the program with a time limit; sets $out and $rc.
run_mp() {
  local seconds=$1; shift
  run_for "$seconds" "$ZALN_MP" "$@"
}

expect_rc() {
  if [ "$rc" -ne "$1" ]; then
    echo "FAIL: exit code $rc, expected $1"; failed_check
  fi
}

# What failed checks looked at, to print at the end: the checks below read
# $out, which a script sets to one program's output after another (a
# client's log, then the server's), so the output a check failed on is
# kept when it fails, not whatever $out holds when the script ends.
failed_outputs=()
failures_shown=0

# failed_check: counts a failure of a check on $out and keeps $out for the
# report of finish.
failed_check() {
  failures=$((failures + 1))
  failures_shown=$((failures_shown + 1))
  local kept
  for kept in "${failed_outputs[@]}"; do [ "$kept" = "$out" ] && return 0; done
  failed_outputs+=("$out")
}

# fail_in LOG MESSAGE: counts the failure MESSAGE of the program writing
# LOG; finish prints that log.
fail_in() {
  echo "FAIL: $2"
  local out
  out=$(cat "$1" 2> /dev/null || echo "(no $1)")
  failed_check
}

# The checks read $out from a here-string, not a pipe: grep -q stops at the
# first match, and under pipefail the writer's broken pipe would count as a
# failed check.

# botlib_host_folder MAP...: makes a working folder (removed at exit) with
# the maps' files and the build's bot scripts, enters it, and sets core to
# the core arguments that use it; run_host HOST ARGS... runs a bot-library
# host there (at most 120 s), with $out and $rc as run sets them.
botlib_host_folder() {
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  cd "$work"
  mkdir -p main/maps main/bots home
  printf '// e2e\n' > main/default.cfg
  local map
  for map in "$@"; do
    cp "$ZALN_BUILD/main/maps/$map.bsp" "$ZALN_BUILD/main/maps/${map}_b0.aas" "$ZALN_BUILD/main/maps/${map}_b1.aas" main/maps/
  done
  cp "$ZALN_BUILD"/main/bots/* main/bots/
  core=(+set fs_basepath "$work" +set fs_homepath "$work/home")
}
run_host() { run_for 120 "$HOST" "$@" "${core[@]}"; }

# expect_line TEXT: some line of $out equals TEXT exactly.
expect_line() {
  if ! grep -qxF -- "$1" <<< "$out"; then
    echo "FAIL: no line '$1'"; failed_check
  fi
}

# expect_match REGEX: some line of $out matches the extended regex.
expect_match() {
  if ! grep -qE -- "$1" <<< "$out"; then
    echo "FAIL: nothing matches '$1'"; failed_check
  fi
}

expect_no_match() {
  if grep -qE -- "$1" <<< "$out"; then
    echo "FAIL: unexpected match '$1'"; failed_check
  fi
}

# finish: ends the script, failing it when a check failed. The report
# shows the output each failed check read; a failure a script counted
# itself names no program, so then the end of every log in the working
# folder (the programs the script started) is shown too, and $out.
finish() {
  if [ "$failures" -ne 0 ]; then
    local kept log
    for kept in "${failed_outputs[@]}"; do
      echo "---- output a failed check read ----"; printf '%s\n' "$kept"
    done
    if (( failures > failures_shown )); then
      for log in *.log; do
        [ -f "$log" ] || continue
        echo "---- end of $log ----"; tail -n 200 "$log"
      done
      echo "---- program output ----"; printf '%s\n' "$out"
    fi
    exit 1
  fi
  echo "ok"
}

# in_xvfb SECONDS SCRIPT: runs the script with DISPLAY set to an X server of
# its own; Xvfb picks a free display and reports it, so none is guessed.
in_xvfb() {
  local seconds=$1 script=$2 dir display xpid rc
  dir=$(mktemp -d)
  mkfifo "$dir/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
  xpid=$!
  read -r display < "$dir/display"
  DISPLAY=:$display run_bounded "$seconds" bash "$script"
  local script_rc=$rc
  kill "$xpid" 2>/dev/null || true
  ended_after_term "$xpid" 0 || exit 1
  rm -rf "$dir"
  return $script_rc
}

# sample_game_folder DIR: a base folder DIR holding main/default.cfg, the
# build's sample server and client games and the sample map.
sample_game_folder() {
  mkdir -p "$1/main/maps"
  printf '// e2e\n' > "$1/main/default.cfg"
  cp "$ZALN_BUILD/main/mogame_mp_x64.so" "$1/main/"
  cp "$ZALN_BUILD/main/cgame_mp_x64.so" "$1/main/"
  cp "$ZALN_BUILD/main/maps/sample.bsp" "$1/main/maps/"
  # The sample user interface, which a client brings up, its shader and
  # its menu's script.
  mkdir -p "$1/main/scripts"
  cp "$ZALN_BUILD/main/ui_mp_x64.so" "$1/main/"
  cp "$ZALN_BUILD/main/scripts/ui.shader" "$1/main/scripts/"
  mkdir -p "$1/main/ui"
  cp "$ZALN_BUILD/main/ui/main.menu" "$ZALN_BUILD/main/ui/menudef.h" "$1/main/ui/"
}

# film_picture_shown TITLE PNG: shoots the window TITLE into PNG and
# succeeds when the sample films' brick-red picture (176 48 32, within the
# codec's loss) shows at two of three probes down the middle of a 640 x 480
# screen (at most one is on the film's walking white bar).
film_picture_shown() {
  local red=0 y r g b
  "$ZALN_BUILD/zaln_xdrive" shot "$1" "$2" > /dev/null 2>&1 || return 1
  for y in 100 240 380; do
    read -r r g b <<< "$("$ZALN_BUILD/zaln_xdrive" pngpixel "$2" 320 "$y" || echo 0 0 0)"
    if (( (r - 176) * (r - 176) + (g - 48) * (g - 48) + (b - 32) * (b - 32) < 600 )); then red=$((red + 1)); fi
  done
  (( red >= 2 ))
}

# sp_work_folder: enter_work_folder for the single-player program: its
# builds of the modules in place of the multiplayer ones, and its
# configuration scripts.
sp_work_folder() {
  enter_work_folder
  rm -f base/main/*_mp_x64.so
  cp "$ZALN_BUILD"/main/mogamex64.so "$ZALN_BUILD"/main/cgamex64.so "$ZALN_BUILD"/main/uix64.so base/main/
  cp "$ZALN_BUILD"/main/default.cfg "$ZALN_BUILD"/main/language.cfg base/main/
}

# letterboxed_film_shown TITLE PNG: as film_picture_shown, for a film the
# single-player program letterboxes on a 640 x 480 screen: its picture
# fills rows 105 to 374 (two of three probes brick-red) between black bars
# above (rows 0 to 104) and below (375 to 479).
letterboxed_film_shown() {
  local red=0 y r g b
  "$ZALN_BUILD/zaln_xdrive" shot "$1" "$2" > /dev/null 2>&1 || return 1
  for y in 0 60 104 375 420 479; do
    read -r r g b <<< "$("$ZALN_BUILD/zaln_xdrive" pngpixel "$2" 320 "$y" || echo 255 255 255)"
    (( r < 16 && g < 16 && b < 16 )) || return 1
  done
  for y in 150 240 330; do
    read -r r g b <<< "$("$ZALN_BUILD/zaln_xdrive" pngpixel "$2" 320 "$y" || echo 0 0 0)"
    if (( (r - 176) * (r - 176) + (g - 48) * (g - 48) + (b - 32) * (b - 32) < 600 )); then red=$((red + 1)); fi
  done
  (( red >= 2 ))
}

# shoot_window PNG X Y PIXEL COMMAND...: runs the command (a program that
# opens the game window) under an X server of its own and shoots the window
# into PNG once the pixel at X, Y starts with PIXEL (the frame is on the
# screen: a busy machine may take a while to build the program and draw)
# and the picture has settled (two shots in a row are the same); the
# program's output goes to rview.out. Counts a failure without a shot.
shoot_window() {
  local png=$1 x=$2 y=$3 pixel=$4; shift 4
  local title="Grallow (multi-player)" xdrive=$ZALN_BUILD/zaln_xdrive
  rm -f "$png"
  printf 'source %q %q %q\n' "$ZALN_SOURCE/tests/e2e/lib.sh" "$ZALN_BUILD" "$ZALN_SOURCE" > shoot.sh
  printf '%q ' "$@" >> shoot.sh
  cat >> shoot.sh <<INNER
 > rview.out 2>&1 &
pid=\$!
"$xdrive" wait "$title" 120 > /dev/null || { echo "no window"; stop_pid \$pid; exit 1; }
shown=0
for try in \$(seq 1 120); do
  "$xdrive" shot "$title" next.png
  case "\$("$xdrive" pngpixel next.png $x $y)" in
    "$pixel"*) (( shown )) && cmp -s next.png $png && break; shown=1 ;;
    *) shown=0 ;;
  esac
  mv next.png $png
  sleep 0.25
done
rm -f next.png
stop_pid \$pid
INNER
  in_xvfb 300 shoot.sh || fail_in rview.out "no shot of the window ($png)"
}

# rcon_pause: the pause between an answer of a server's remote console
# and the next question to it from this machine. The server lets one
# command from an address through each half second of its own frames'
# time, which runs with the clock; a question asked 0.6 s after an answer
# is read in a frame that starts at least that much after the one that
# answered, however late the frames come.
rcon_pause() { sleep 0.6; }

# status_rows PASSWORD: the client rows ("num score ping name lastmsg
# address qport rate") of the "status" of the server on 127.0.0.1:$port, in
# $rows. The table comes in "print" packets of 240 characters, which the
# query tool prints each followed by "--": joined again, the rows are whole.
# A script asks again only after rcon_pause.
status_rows() {
  rows=$("$ZALN_BUILD/zaln_query" "127.0.0.1:$port" rcon "$1" status 2>&1 | sed -z 's/\n--\nprint\n//g' |
    grep -E '^ +[0-9]+ +-?[0-9]+ ' || true)
}

# Ports. Two runs of the suite can share one machine, so each test owns the
# ports it talks to for its whole run and takes only datagrams from the
# peers it set up.
# - A program opens its socket on net_port or, when that port is taken, on
#   one of the next nine, printing "Opening IP socket: HOST:PORT" for each
#   port it tries, "Hostname: ..." right after the one that opened and
#   then "UDP port PORT: receive buffer of N bytes" with the port it holds
#   (the one the system picked, when net_port is 0). A
#   port from `zaln_query --free-port` is only the first one for it to try
#   (another run's program may take it before this one binds it): the test
#   talks to the port the program reports, never to the one it asked for.
#   Pattern, the last line being the one that makes it safe:
#       port=$("$ZALN_BUILD/zaln_query" --free-port)
#       start_server server.log timeout 60 "$ZALN_DED" +set net_port "$port" ...
#       port=$server_port
#   For a program started otherwise (a client, a server in a loop of the
#   test's own): port=$(opened_port LOG) once it runs.
# - The test's own listeners hold their ports: zaln_query --listen and
#   zaln_relay bind the port asked for or, when it is taken (or 0), one the
#   system picks, and print "listening on port N" or "relaying on port N";
#   listening_port LOG waits for that line and prints N. start_master does
#   this for the stand-in master and sets $master_port.
# - The tools hear only their peers: zaln_query and zaln_peer only the
#   server they ask, zaln_relay toward the server only the server, and the
#   stand-in master only the senders listed with master_hears (start_server
#   lists its server there by itself; a program started otherwise is
#   listed by the test).

# reported_port LOG: the port the program writing LOG reports its socket
# opened on: the one its socket's "UDP port PORT: receive buffer of N
# bytes" names (the port the system picked, for net_port 0), or, until that
# line is out, the last port it tried before "Hostname: ", when no warning
# says that one failed (developer messages may come between); nothing when
# it has reported none (yet), or only port 0 asked for.
reported_port() {
  awk '/^UDP port [0-9]+: receive buffer of / { if (opened == "" && $3 + 0 > 0) opened = $3 + 0; next }
       /^Opening IP socket: / { n = split($0, part, ":"); tried = part[n]; next }
       /^WARNING: (UDP_OpenSocket|Couldn.t allocate IP port)/ { tried = ""; next }
       /^Hostname: / && tried + 0 > 0 && said == "" { said = tried }
       END { if (opened != "") print opened; else if (said != "") print said }' "$1" 2> /dev/null
}

# opened_port LOG [SECONDS]: waits (60 s unless told) until the program
# writing LOG reports the port its socket opened on, and prints it. Fails
# the test when the program found no free port or never reported one.
opened_port() {
  local log=$1 seconds=${2:-60} try found
  for try in $(seq 1 $((seconds * 20))); do
    found=$(reported_port "$log")
    if [ -n "$found" ]; then echo "$found"; return 0; fi
    if grep -qxF "WARNING: Couldn't allocate IP port" "$log" 2> /dev/null; then break; fi
    sleep 0.05
  done
  echo "FAIL: $log reports no socket opened" >&2
  tail -n 20 "$log" >&2 2> /dev/null || true
  exit 1
}

# listening_port LOG [SECONDS]: waits (10 s unless told) until the tool
# writing LOG says it holds its port ("listening on port N", "relaying on
# port N"), and prints the port.
listening_port() {
  wait_for_match "$1" '^(listening|relaying) on port [0-9]+$' "${2:-10}" >&2
  sed -nE 's/^(listening|relaying) on port ([0-9]+)$/\2/p' "$1" | head -n 1
}

# start_master PORT LOG [SECONDS [HOST:PORT...]]: a stand-in master server
# (the query tool's listener, for SECONDS, 60 unless told) on PORT or, when
# another program has it (or PORT is 0), on a port the system picks,
# printing what it hears to LOG. With servers, it answers each
# "getservers" with them. It hears only the senders listed with
# master_hears (start_server lists its server by itself). Sets $master_pid
# and $master_port, the port it holds, and returns once it is bound, so no
# datagram sent after it races the bind.
start_master() {
  local seconds=${3:-60} mode=--listen
  case $2 in
    /*) master_peers=$2.peers ;;
    *) master_peers=$PWD/$2.peers ;;
  esac
  : > "$master_peers"
  [ $# -gt 3 ] && mode=--master
  "$ZALN_BUILD/zaln_query" "$mode" "$1" "$seconds" --peers "$master_peers" "${@:4}" > "$2" 2>&1 &
  master_pid=$!
  track_pid "$master_pid"
  master_port=$(listening_port "$2")
}

# master_hears PORT...: the stand-in master of start_master hears the
# senders on these ports of 127.0.0.1 (or HOST:PORT) from now on, and what
# they sent before.
master_hears() {
  local sender
  for sender in "$@"; do echo "$sender" >> "$master_peers"; done
}

# master_heard_all PORT LOG: until the stand-in master on PORT has printed
# all that was sent to it so far: the datagrams sent to one socket are
# read in the order they came, and one sent now comes after them.
master_heard_all() {
  local mark
  mark="heard-all-$(date +%s%N)"
  echo "mark $mark" >> "$master_peers"
  printf '\xff\xff\xff\xff%s' "$mark" > "/dev/udp/127.0.0.1/$1"
  wait_for_text "$2" "$mark" 30
}

# Processes a test started in the background and has not stopped yet; the
# exit trap of enter_work_folder stops them. A process is taken off the list
# once stopped, so no later process that gets its number is ever hit.
background_pids=()

# track_pid PID: lists a background process for the exit trap.
track_pid() { background_pids+=("$1"); }

# How long a program has to end after SIGTERM before its test fails: long
# enough for the orderly shutdown on a crowded machine (and the sanitizer
# build's exit scan), short of CTest's limit for the whole script, so that a
# program that hangs on its way out is named in the report rather than
# hidden behind the script's time-out.
ZALN_STOP_SECONDS=${ZALN_STOP_SECONDS:-60}

# process_tree PID...: the processes and all their descendants, each parent
# before its children (a program run under timeout(1) or env is the child
# of the process a script knows).
process_tree() {
  local pid
  for pid in "$@"; do
    [ -d "/proc/$pid" ] || continue
    echo "$pid"
    process_tree $(pgrep -P "$pid" || true)
  done
}

# program_name PID: the base name of the program the process runs.
program_name() {
  local name
  # The process may end meanwhile: then it has no name.
  name=$({ tr '\0' '\n' < "/proc/$1/cmdline"; } 2> /dev/null | head -n 1) || true
  [ -n "$name" ] || name=$(cat "/proc/$1/comm" 2> /dev/null) || true
  echo "${name##*/}"
}

# stacks_of PID: every thread's stack of the running process, as gdb reads
# it (bounded: gdb itself may be slow on a crowded machine).
stacks_of() {
  if ! command -v gdb > /dev/null; then
    echo "(gdb is not installed: no stacks; the threads' kernel waits follow)"
    grep -H . "/proc/$1"/task/*/wchan 2> /dev/null || true
    return 0
  fi
  DEBUGINFOD_URLS= timeout -k 10 120 gdb -p "$1" -batch -nx -iex "set debuginfod enabled off" \
    -ex "thread apply all bt" < /dev/null 2>&1 | grep -vE '^(\[(New LWP|Thread debugging|Inferior)|Using host libthread_db)' || true
}

# report_stuck PID WHAT: the failure report of a process that did not end:
# "FAIL: NAME (pid N) WHAT" for it and its descendants still there (the
# programs, not the wrappers they run under), then each one's threads'
# stacks and the end of the file its output goes to.
report_stuck() {
  local pids=() names=() logs=() pid name log kept seen
  mapfile -t pids < <(process_tree "$1")
  for pid in "${pids[@]}"; do
    name=$(program_name "$pid")
    # The wrappers that only pass signals on are not what hung.
    case $name in timeout|env) ;; *) names+=("$name (pid $pid)") ;; esac
  done
  (( ${#names[@]} )) || names=("$(program_name "$1") (pid $1)")
  echo "FAIL: ${names[*]} $2"
  for pid in "${pids[@]}"; do
    name=$(program_name "$pid")
    echo "---- $name (pid $pid): $(grep -E '^State:' "/proc/$pid/status" 2> /dev/null | cut -f2) ----"
    case $name in timeout|env) continue ;; esac
    stacks_of "$pid"
    # A fifo or a pipe has no end to show, and reading one would block.
    log=$(readlink "/proc/$pid/fd/1" 2> /dev/null) || continue
    [ -f "$log" ] || continue
    seen=0
    for kept in "${logs[@]}"; do [ "$kept" = "$log" ] && seen=1; done
    (( seen )) || logs+=("$log")
  done
  for log in "${logs[@]}"; do
    echo "---- end of $log ----"; tail -n 40 "$log"
  done
}

# ended PID: true once the process has ended.
ended() { ! kill -0 "$1" 2> /dev/null; }
# ended_within SECONDS PID: true once the process has ended (by now, or
# within SECONDS), false when it still runs after them.
ended_within() { poll_until "$1" ended "$2"; }

# kill_tree PID: kills the process and its descendants at once and waits
# for it.
kill_tree() {
  local pids=()
  mapfile -t pids < <(process_tree "$1")
  (( ${#pids[@]} )) && kill -KILL "${pids[@]}" 2> /dev/null
  wait "$1" 2> /dev/null || true
}

# ended_after_term PID SECONDS [WHAT]: true when the process, sent SIGTERM
# SECONDS ago, ends at most ZALN_STOP_SECONDS after it, with $rc its exit
# code. Otherwise false, once the failure is reported (report_stuck; WHAT
# says why the signal was sent) and the process and its descendants are
# killed.
ended_after_term() {
  local left=$((ZALN_STOP_SECONDS - $2))
  if ! ended_within $((left > 0 ? left : 0)) "$1"; then
    report_stuck "$1" "did not end within $ZALN_STOP_SECONDS s of SIGTERM${3:+ ($3)}"
    kill_tree "$1"
    return 1
  fi
  exit_code_of "$1"
}

# end_process PID [WHAT]: sends the process SIGTERM and waits for it (at
# most ZALN_STOP_SECONDS), setting $rc; a process still there then fails
# the test there (ended_after_term).
end_process() {
  kill "$1" 2> /dev/null || true
  ended_after_term "$1" 0 "${2:-}" || { forget_pid "$1"; exit 1; }
}

# forget_pid PID: takes the process off the list of the exit trap.
forget_pid() {
  local kept=() pid
  for pid in "${background_pids[@]}"; do [ "$pid" = "$1" ] || kept+=("$pid"); done
  background_pids=("${kept[@]}")
}

# wait_pid PID [SECONDS]: waits for the process to end by itself (300 s
# unless told: a program under a shorter time limit is ended by it), sets
# $rc to its exit code and takes it off the list. On time-out the test
# fails there, naming the program with its stacks and log, and stops it.
wait_pid() {
  local seconds=${2:-300}
  if ! ended_within "$seconds" "$1"; then
    report_stuck "$1" "did not end by itself within $seconds s"
    end_process "$1" "sent after it did not end by itself"
    forget_pid "$1"
    exit 1
  fi
  exit_code_of "$1"
  forget_pid "$1"
}

# wait_for_exit PID [SECONDS]: as wait_pid, 10 s unless told, so a lost
# datagram shows where it was lost rather than as the whole test's time-out.
wait_for_exit() { wait_pid "$1" "${2:-10}"; }

# stop_pid PID: stops the process (end_process), waits for it and takes it
# off the list.
stop_pid() {
  end_process "$1"
  forget_pid "$1"
}

# stop_all: stops every process still listed (the exit trap): all are sent
# SIGTERM at once, then each is waited for as ended_after_term does; false
# when one did not end.
stop_all() {
  local pid stuck=0 start=$SECONDS
  for pid in "${background_pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  for pid in "${background_pids[@]}"; do
    ended_after_term "$pid" $((SECONDS - start)) "at the end of the script" || stuck=1
  done
  background_pids=()
  return $stuck
}

# run_bounded SECONDS COMMAND...: runs the command as timeout(1) does
# (SIGTERM after SECONDS), with the caller's input and output, and sets $rc
# to its exit code; a program still there ZALN_STOP_SECONDS after that
# SIGTERM fails the test there (ended_after_term).
run_bounded() {
  local seconds=$1; shift
  timeout "$seconds" "$@" <&0 &
  ended_by_limit $! "$seconds"
}

# run_for SECONDS COMMAND...: run_bounded with the command's output (both
# streams) in $out. The output goes through a file, not a pipe, so that the
# wait stays in this shell: a program that hangs fails the test here.
run_for() {
  local seconds=$1 output; shift
  output=$(mktemp)
  timeout "$seconds" "$@" > "$output" 2>&1 <&0 &
  ended_by_limit $! "$seconds"
  out=$(cat "$output")
  rm -f "$output"
}

# Frames. A run of the engine's programs whose work is a number of its own
# frames (commands that "wait", playbacks on a fixed frame time, a time
# demo) is bounded in frames, not in the machine's time, which a crowded
# machine stretches many times over: with com_speeds 1 the program prints a
# line for each frame ("frame:N all:..."), and the test waits for it for as
# long as it gets on: until it has run FRAMES frames without getting where
# it should, or has reported no frame for ZALN_STALL_SECONDS (it hangs: a
# frame that loads a map or the client game takes seconds on a crowded
# machine, never minutes), or the script's own time is nearly up
# (ZALN_SCRIPT_SECONDS, short of CTest's limit for it, so that the program
# is named in the report).
ZALN_STALL_SECONDS=${ZALN_STALL_SECONDS:-120}
ZALN_SCRIPT_SECONDS=${ZALN_SCRIPT_SECONDS:-840}

# last_frame LOG: the number of the last frame the program writing LOG
# reported (-1 before the first). Frames come many a second, so the end of
# the log holds the last one.
last_frame() {
  local found
  found=$(tail -c 65536 "$1" 2> /dev/null | grep -aoE '^frame:[0-9]+ all:' | tail -n 1 | tr -dc 0-9) || true
  echo "${found:--1}"
}

# start_frames LOG COMMAND...: starts the program (COMMAND's first word)
# with com_speeds 1 in the background, its output in LOG, and sets
# $frames_pid; it is listed for the exit trap.
start_frames() {
  local log=$1 program=$2; shift 2
  : > "$log"
  timeout "$((ZALN_SCRIPT_SECONDS + 30))" "$program" +set com_speeds 1 "$@" > "$log" 2>&1 <&0 &
  frames_pid=$!
  track_pid "$frames_pid"
}

# frames_wait PID LOG FRAMES COMMAND...: until COMMAND succeeds (tried four
# times a second) while the program of start_frames runs within the bounds
# above. Returns 0 once COMMAND succeeded, 1 when the program ended first,
# 2 when it went past a bound, which $frames_why then tells.
frames_wait() {
  local pid=$1 log=$2 frames=$3 last=-1 seen=$SECONDS now
  shift 3
  while :; do
    "$@" && return 0
    if ended "$pid"; then
      "$@" && return 0
      return 1
    fi
    now=$(last_frame "$log")
    if (( now > last )); then last=$now; seen=$SECONDS; fi
    if (( last >= frames )); then
      frames_why="ran $frames frames"; return 2
    elif (( SECONDS - seen >= ZALN_STALL_SECONDS )); then
      frames_why="reported no frame for $ZALN_STALL_SECONDS s, after frame $last"; return 2
    elif (( SECONDS >= ZALN_SCRIPT_SECONDS - ZALN_STOP_SECONDS )); then
      frames_why="was still at frame $last when the script's $ZALN_SCRIPT_SECONDS s were nearly up"; return 2
    fi
    sleep 0.25
  done
}

# frames_output LOG: the output in LOG without the frame lines and the polls
# of cues.
frames_output() {
  awk '/^(couldn.t exec|execing) cue[0-9]+$/ { next }
       { if (match($0, /frame:[0-9]+ all: *-?[0-9]+ sv: *-?[0-9]+ ev: *-?[0-9]+ cl: *-?[0-9]+ gm: *-?[0-9]+ rf: *-?[0-9]+ bk: *-?[0-9]+$/)) {
           held = held substr($0, 1, RSTART - 1); next }
         print held $0; held = "" }
       END { if (held != "") print held }' "$1"
}

# frames_until LOG FRAMES WHAT COMMAND...: until COMMAND succeeds while the
# program of start_frames, writing LOG, gets on within FRAMES of its frames
# (frames_wait; 0 sets no bound in frames, for a wait on another program,
# which the program's frames do not measure). Otherwise the test fails
# there, saying it did not get to WHAT and showing the end of the log.
frames_until() {
  local log=$1 frames=$2 what=$3 got=0
  shift 3
  (( frames > 0 )) || frames=2147483647
  frames_wait "$frames_pid" "$log" "$frames" "$@" || got=$?
  (( got == 0 )) && return 0
  if (( got == 1 )); then
    echo "FAIL: the program ended before $what"
  else
    echo "FAIL: the program $frames_why before $what"
  fi
  frames_output "$log" | tail -n 40
  (( got == 1 )) || stop_pid "$frames_pid"
  exit 1
}

# frames_line LOG REGEX N FRAMES WHAT: frames_until N lines of LOG match the
# extended REGEX.
frames_line() { frames_until "$1" "$4" "$5" lines_reach "$1" "$2" "$3"; }

# Cues: a running client takes commands from the script through files of
# its home's game folder. With "+vstr cue_poll" last on its command line and
# the setting of $cue_args before it, it runs cue1.cfg there once a frame
# (a file not there yet is only reported); give_cue HOME N COMMANDS writes
# cueN.cfg, whose commands then run once, after which cue N+1 is polled;
# last_cue HOME N COMMANDS writes the last one, which ends the polling. The
# poll goes before anything else queued (it is put back at the front of the
# command buffer each frame), so the commands the program queues itself run
# only once the last cue has run. The polls' lines are left out of the
# output of frames_output.
cue_args=('+set cue_poll "wait 2; exec cue1; vstr cue_poll"')
write_cue() {
  mkdir -p "$1/main"
  printf '%s\n%s\n' "$4" "$3" > "$1/main/cue$2.part"
  mv "$1/main/cue$2.part" "$1/main/cue$2.cfg"
}
give_cue() { write_cue "$1" "$2" "$3" "set cue_poll \"wait 2; exec cue$(($2 + 1)); vstr cue_poll\""; }
last_cue() { write_cue "$1" "$2" "$3" 'set cue_poll ""'; }

# end_frames LOG FRAMES: until the program of start_frames ends by itself,
# within FRAMES of its frames (frames_wait); then $rc is its exit code and
# $out its output without the frame lines. A program past a bound is ended
# (SIGTERM, as at a time limit: $rc is then 124).
end_frames() {
  local log=$1 frames=$2 got=0
  frames_wait "$frames_pid" "$log" "$frames" false || got=$?
  if (( got == 2 )); then
    echo "LIMIT: the program $frames_why without ending"
    stop_pid "$frames_pid"
    rc=124
  else
    exit_code_of "$frames_pid"
    forget_pid "$frames_pid"
  fi
  out=$(frames_output "$log")
}

# progress_until LIMIT MEASURE... -- COMMAND...: until COMMAND succeeds,
# for as long as what it waits on gets on: MEASURE prints a number that
# grows as the programs waited on do their work (a count of lines in their
# logs, say); the wait fails (returns 1, with $progress_why saying why)
# once that number has grown by LIMIT, or has not grown for
# ZALN_STALL_SECONDS, or the script's own time is nearly up
# (ZALN_SCRIPT_SECONDS).
progress_until() {
  local limit=$1 measure=() start now last seen=$SECONDS
  shift
  while [ "$1" != -- ]; do measure+=("$1"); shift; done
  shift
  start=$("${measure[@]}")
  last=$start
  while ! "$@"; do
    now=$("${measure[@]}")
    if (( now > last )); then last=$now; seen=$SECONDS; fi
    if (( last - start >= limit )); then
      progress_why="it went on by $limit"; return 1
    elif (( SECONDS - seen >= ZALN_STALL_SECONDS )); then
      progress_why="it did not get on for $ZALN_STALL_SECONDS s"; return 1
    elif (( SECONDS >= ZALN_SCRIPT_SECONDS - ZALN_STOP_SECONDS )); then
      progress_why="the script's $ZALN_SCRIPT_SECONDS s were nearly up"; return 1
    fi
    sleep 0.5
  done
}

# run_frames FRAMES COMMAND...: run_for for a run bounded in frames (above):
# the program runs until it ends by itself, at most FRAMES of its frames;
# sets $out (without the frame lines) and $rc.
run_frames() {
  local frames=$1 log
  shift
  log=$(mktemp)
  start_frames "$log" "$@"
  end_frames "$log" "$frames"
  rm -f "$log"
}

# ended_by_limit PID SECONDS: waits for the process (timeout(1) of
# run_bounded) to end, by itself or from the SIGTERM at its limit of
# SECONDS, and sets $rc to its exit code.
ended_by_limit() {
  if ! ended_within "$2" "$1"; then
    ended_after_term "$1" 0 "sent at its time limit of $2 s" || exit 1
    return 0
  fi
  exit_code_of "$1"
}

# exit_code_of PID: sets $rc to the exit code of the ended process, whether
# or not the script stops at a failed command.
exit_code_of() {
  rc=0
  wait "$1" 2> /dev/null || rc=$?
}

# enter_work_folder: makes a fresh folder $work holding the sample game
# folder base/ and enters it; at exit the processes still listed and the X
# server of start_xvfb are stopped and the folder removed.
enter_work_folder() {
  work=$(mktemp -d)
  trap 'stuck=0; stop_all || stuck=1; stop_xvfb || stuck=1; rm -rf "$work"; (( ! stuck )) || exit 1' EXIT
  cd "$work"
  sample_game_folder base
}

# sp_game_folder: the work folder's game folder with the single-player
# builds of the sample modules in place of the multiplayer ones.
sp_game_folder() {
  rm -f base/main/*_mp_x64.so
  cp "$ZALN_BUILD"/main/mogamex64.so "$ZALN_BUILD"/main/cgamex64.so "$ZALN_BUILD"/main/uix64.so base/main/
}

# start_client_display: an X server of the test's own (start_xvfb), SDL's X11
# video and its disk audio into $work/audio.raw, and in $common the settings
# of a client on the work folder's game folders, without UDP, in a 640 x 480
# window.
start_client_display() {
  start_xvfb "$work"
  export SDL_VIDEODRIVER=x11 SDL_DISKAUDIOFILE="$work/audio.raw"
  common=(+set fs_basepath "$work/base" +set fs_homepath "$work/home" +set net_noudp 1 +set r_mode 3
          +set r_fullscreen 0)
}

# rview_work_folder: a fresh folder for zaln_rview, removed at exit, with the
# build's configuration files in main/ and the tools' paths; the shots that
# are kept go to $shots. Each test copies the data its scenes draw.
rview_work_folder() {
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  cd "$work"
  mkdir -p main
  cp "$ZALN_BUILD"/main/default.cfg "$ZALN_BUILD"/main/language.cfg main/
  RVIEW=$ZALN_BUILD/zaln_rview
  IMGCMP=$ZALN_BUILD/zaln_imgcmp
  XDRIVE=$ZALN_BUILD/zaln_xdrive
  export SDL_VIDEODRIVER=x11
  shots=$ZALN_BUILD/tests/artifacts
  mkdir -p "$shots"
}

# wait_for_text FILE TEXT [SECONDS] and wait_for_match FILE REGEX [SECONDS]:
# until a line of FILE holds TEXT or matches the extended REGEX (10 s unless
# told). On time-out the test fails there, showing the end of FILE: what
# follows needs what was waited for.
wait_for_text() { wait_in_file -F "$1" "$2" 1 "${3:-10}"; }
wait_for_match() { wait_in_file -E "$1" "$2" 1 "${3:-10}"; }
# wait_for_count FILE REGEX N [SECONDS]: as wait_for_match, until N lines
# of FILE match.
wait_for_count() { wait_in_file -E "$@"; }
wait_in_file() {
  local mode=$1 file=$2 pattern=$3 wanted=$4 seconds=${5:-10} try found
  for try in $(seq 1 $((seconds * 20))); do
    found=$(grep -c "$mode" -- "$pattern" "$file" 2> /dev/null) || true
    (( ${found:-0} >= wanted )) && return 0
    sleep 0.05
  done
  if [ "$wanted" -eq 1 ]; then
    echo "FAIL: nothing in $file matches '$pattern'"
  else
    echo "FAIL: fewer than $wanted lines of $file match '$pattern'"
  fi
  tail -n 20 "$file" 2> /dev/null || true
  exit 1
}

# count_lines FILE REGEX: how many lines of FILE match the extended REGEX.
count_lines() {
  local found
  found=$(grep -cE -- "$2" "$1" 2> /dev/null) || true
  echo "${found:-0}"
}

# lines_reach FILE REGEX N: whether N lines of FILE match (for poll_until).
lines_reach() { (( $(count_lines "$1" "$2") >= $3 )); }

# poll_until SECONDS COMMAND...: runs COMMAND until it succeeds, for at most
# SECONDS; fails (returns 1) when it never did. wait_until SECONDS WHAT
# COMMAND... is the same wait that the test cannot go on without: on
# time-out it fails there, saying what it waited for.
poll_until() {
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do
    (( SECONDS < deadline )) || return 1
    sleep 0.05
  done
}
wait_until() {
  local seconds=$1 what=$2; shift 2
  poll_until "$seconds" "$@" || { echo "FAIL: $what (waited $seconds s)"; exit 1; }
}

# start_server LOG COMMAND...: runs the server command (a program under a
# time limit) in the background with its output in LOG, sets $server_pid
# and returns once its map runs. $server_port is then the port its socket
# opened on, as it reports it (empty when it opens none, with net_noudp);
# the test talks to that port, whatever net_port it was given (see
# "Ports" above). A stand-in master of start_master hears the server.
start_server() {
  local log=$1; shift
  "$@" > "$log" 2>&1 &
  server_pid=$!
  track_pid "$server_pid"
  wait_for_match "$log" '^-{35}$' 60
  # The socket opens before the command line's map starts.
  server_port=$(reported_port "$log")
  if [ -z "$server_port" ] && grep -q '^Opening IP socket: ' "$log"; then
    echo "FAIL: the server found no free port"; tail -n 20 "$log"; exit 1
  fi
  if [ -n "$server_port" ] && [ -n "${master_peers:-}" ]; then master_hears "$server_port"; fi
}

# end_server LOG: the server start_server started with LOG is still
# running at the end of the test, ends on SIGTERM, and its log holds no
# sanitizer report; $out is that log afterwards.
end_server() {
  kill -0 "$server_pid" 2> /dev/null || fail_in "$1" "the server ended before the test did"
  stop_pid "$server_pid"
  out=$(cat "$1")
  expect_no_match 'AddressSanitizer|runtime error'
}

# wait_for LOG TEXT: until a line of LOG is TEXT, for at most 60 s.
wait_for() { wait_in_file -xF "$1" "$2" 1 60; }

# wait_for_menu LOG: until the multiplayer program's menu is ready, as LOG
# (its output) tells, and its window is up and focused. The first start
# applies the recommended settings with a video restart, which opens the
# window anew: the menu comes up twice, the second time in the window that
# stays.
wait_for_menu() {
  wait_for_count "$1" '^ui: sample menu ready$' 2 60
  "$ZALN_BUILD/zaln_xdrive" wait "Grallow (multi-player)" 40 > /dev/null
  "$ZALN_BUILD/zaln_xdrive" focus "Grallow (multi-player)"
}

# match_expected PNG NAME WHAT: the shot against the expected image
# tests/renderer/expected/NAME, within 8 levels on 1% of its pixels
# (ZALN_WRITE_EXPECTED=1 writes the expected image instead); a difference
# counts a failure, "WHAT from the expected image".
match_expected() {
  local expected=$ZALN_SOURCE/tests/renderer/expected/$2
  if [ "${ZALN_WRITE_EXPECTED:-0}" = 1 ]; then
    cp "$1" "$expected"
  else
    "$IMGCMP" "$1" "$expected" 8 0.01 || { echo "FAIL: $3 from the expected image"; failures=$((failures + 1)); }
  fi
}

# match_paths FIXED GLSL FRACTION WHAT: one view's shots on the two GL
# paths agree within 8 levels on FRACTION of their pixels, when both were
# taken; a difference counts the failure WHAT.
match_paths() {
  if [ -f "$1" ] && [ -f "$2" ]; then
    "$IMGCMP" "$1" "$2" 8 "$3" || { echo "FAIL: $4"; failures=$((failures + 1)); }
  fi
}

# rview_shots PREFIX ARTIFACT NAME...: the run's screenshots in order as
# PREFIX_NAME.png, each copied to the artifacts as ARTIFACT_PREFIX_NAME.png;
# a missing one counts a failure.
rview_shots() {
  local prefix=$1 artifact=$2 i=0 name
  shift 2
  for name in "$@"; do
    if [ -f main/screenshots/shot000$i.tga ]; then
      "$IMGCMP" topng main/screenshots/shot000$i.tga "${prefix}_$name.png"
      cp "${prefix}_$name.png" "$shots/${artifact}_${prefix}_$name.png"
    else
      echo "FAIL: no screenshot $i ($prefix)"; failures=$((failures + 1))
    fi
    i=$((i + 1))
  done
}

# sp_display_folder [PROGRAM]: the single-player work folder (sp_work_folder)
# with an X server of its own, SDL's X11 video and its disk audio into
# $work/audio.raw; $ZALN_SP is the program (the build's unless given),
# $XDRIVE the window driver and $TITLE the program's window title.
sp_display_folder() {
  ZALN_SP=${1:-$ZALN_BUILD/zaln_sp_x86}
  sp_work_folder
  start_xvfb "$work"
  export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw"
  XDRIVE=$ZALN_BUILD/zaln_xdrive
  TITLE="Grallow (single-player)"
}

# start_sp LOG ARGS...: the program of sp_display_folder on the work
# folder's game folders, in a 640 x 480 window and without its intro film,
# with ARGS after those settings, for at most 300 s (SP_TIME_LIMIT seconds
# when set), in the background with its output in LOG; sets $game_pid and
# returns once its window is up and has the keyboard and the pointer.
start_sp() {
  local log=$1; shift
  timeout "${SP_TIME_LIMIT:-300}" "$ZALN_SP" +set fs_basepath "$work/base" +set fs_homepath "$work/home" +set r_mode 3 \
    +set r_fullscreen 0 +set com_introplayed 1 "$@" > "$log" 2>&1 &
  game_pid=$!
  track_pid "$game_pid"
  "$XDRIVE" wait "$TITLE" 60 > /dev/null || { echo "FAIL: no window '$TITLE'"; tail -n 20 "$log"; exit 1; }
  "$XDRIVE" focus "$TITLE"
}

# wait_for_conwin_input TITLE PNG: until the console window TITLE draws its
# text cursor at the start of its empty command line, which it does once
# that line has the keyboard focus (keys typed before then are lost), for
# at most 60 s; the last shot of the window is PNG.
conwin_takes_input() {
  "$ZALN_BUILD/zaln_xdrive" shot "$1" "$2" > /dev/null 2>&1 &&
    [ "$("$ZALN_BUILD/zaln_xdrive" pngpixel "$2" 5 405)" = "255 255 255" ]
}
wait_for_conwin_input() {
  wait_until 60 "the console window '$1' shows no text cursor on its command line" conwin_takes_input "$1" "$2"
}

# play_moved_recordings PROGRAM DEMOS NAME EXT LIVE WORLD ARGS...: the
# recording DEMOS/NAME.EXT moved across the wrap of the message numbers (a
# file can hold any): every record's number moved by one amount (zaln_demo)
# so that the 6th or the 10th record is the largest number, so that the 10th
# is -1 (the numbers run through zero), or so that the first is the smallest
# (all negative). PROGRAM (with ARGS) plays the recording and then each
# moved one at 10 and at 60 frames a second and as a time demo, one run
# each. The recording's own playback must be a stretch of the client game's
# snapshot lines in the file LIVE (what the game showed while recording),
# of 10 snapshots or more, each matching the extended regex WORLD; each
# moved playback must show the same snapshots, at their times, with their
# players and entities, under the moved numbers; a time demo prints its
# statistics after every playback. The frames are paced by com_maxfps and
# each moves the clock by a frame's length ("fixedtime"), as on a machine
# that keeps up: a late frame on a busy one would read a later stretch of
# the demo at once, and where that reaches its end the playback stops before
# the client game has seen those snapshots, which would differ from run to
# run. Each run is bounded in frames, not in seconds (run_frames). Prints
# the figures of each playback; counts failures.
play_moved_recordings() {
  local program=$1 demos=$2 recording=$3 ext=$4 live=$5 world=$6
  shift 6
  local moves=("wrap6 6 2147483647" "wrap10 10 2147483647" "zero10 10 -1" "negative 1 -2147483648")
  local names=("$recording") chain=() move name record number i next way fps frame timedemo label stats
  local plain count first at shown stats
  declare -A moved_by
  for move in "${moves[@]}"; do
    read -r name record number <<< "$move"
    moved_by[$name]=$("$ZALN_BUILD/zaln_demo" move "$demos/$recording.$ext" "$demos/$name.$ext" "$record" "$number")
    names+=("$name")
  done
  # Each playback names the next in "nextdemo"; the last quits.
  for i in "${!names[@]}"; do
    next=quit
    [ "$i" -lt $((${#names[@]} - 1)) ] && next="vstr moved$((i + 1))"
    chain+=("+set moved$i \"set nextdemo $next; demo ${names[$i]}\"")
  done
  # The game time the live snapshots span, in milliseconds.
  local span
  span=$(awk '$1 == "cgame:" && $2 == "snapshot" && $4 == "time" { if (first == "") first = $5; last = $5 }
              END { print last - first + 0 }' "$live")
  for way in "10 100 0" "60 16 0" "60 16 1"; do
    read -r fps frame timedemo <<< "$way"
    label="com_maxfps $fps"; [ "$timedemo" = 1 ] && label="timedemo 1"
    # The run is bounded in frames (run_frames): each playback takes the
    # recording's time over the frame's length (a time demo fewer), and a
    # few frames to start; thrice that for them all is the bound.
    run_frames $(( ${#names[@]} * (span / frame + 100) * 3 )) "$program" "$@" +set com_maxfps "$fps" \
      +set fixedtime "$frame" +set timedemo "$timedemo" "${chain[@]}" "+vstr moved0"
    printf '%s\n' "$out" > "moved-$fps-$timedemo.log"
    expect_rc 0
    expect_no_match 'AddressSanitizer|runtime error|^ERROR: '
    rm -f moved*.txt
    awk '/^cgame: init client /{p++} p && /^cgame: snapshot /{print > ("moved" p ".txt")}' "moved-$fps-$timedemo.log"
    # The time demo's statistics, one line after each playback.
    mapfile -t stats < <(grep -E '^[0-9]+ frames, [0-9]+\.[0-9] seconds: [0-9]+\.[0-9] fps$' "moved-$fps-$timedemo.log")
    if [ "$timedemo" = 1 ] && [ "${#stats[@]}" -ne "${#names[@]}" ]; then
      echo "FAIL: $label: ${#stats[@]} of ${#names[@]} playbacks printed the time demo's statistics"
      failures=$((failures + 1))
    fi
    plain=moved1.txt
    count=$(wc -l < "$plain" 2>/dev/null || echo 0)
    first=$(head -n 1 "$plain" 2>/dev/null || true)
    at=$(grep -nxF -- "$first" "$live" | head -n 1 | cut -d: -f1)
    if [ -z "$at" ] || [ "$count" -lt 10 ] || ! diff <(tail -n +"$at" "$live" | head -n "$count") "$plain" > /dev/null ||
       grep -qvE -- "$world" "$plain"; then
      echo "FAIL: $label: the recording's playback ($count snapshots) is not what the game showed while recording"
      failures=$((failures + 1))
    fi
    for i in "${!names[@]}"; do
      [ "$i" -eq 0 ] && continue
      name=${names[$i]}
      shown=0; [ -f "moved$((i + 1)).txt" ] && shown=$(wc -l < "moved$((i + 1)).txt")
      if ! diff <(moved_back "${moved_by[$name]}" < "moved$((i + 1)).txt" 2>/dev/null) "$plain" > /dev/null; then
        echo "FAIL: $label: $name showed $shown snapshots, not the $count of the recording with its numbers moved"
        diff <(moved_back "${moved_by[$name]}" < "moved$((i + 1)).txt" 2>/dev/null) "$plain" | head -n 10 || true
        failures=$((failures + 1))
      fi
      echo "$label: $name: $shown of $count snapshots, numbers" \
        "$(head -n 1 "moved$((i + 1)).txt" 2>/dev/null | cut -d' ' -f3) to $(tail -n 1 "moved$((i + 1)).txt" 2>/dev/null | cut -d' ' -f3)" \
        "${stats[$i]:-}"
    done
  done
}

# moved_back SHIFT: the client game's snapshot lines ("cgame: snapshot N
# ...") on stdin with N moved back by SHIFT, modulo 2^32.
moved_back() {
  awk -v s="$1" '{ n = ($3 - s) % 4294967296; if (n < 0) n += 4294967296; if (n >= 2147483648) n -= 4294967296
                   $3 = sprintf("%.0f", n); print }'
}

# gl_visual single|double: the id of a GLX visual of the running X server
# (DISPLAY) without or with a double buffer: TrueColor, 8 bits a colour and
# alpha, a 24-bit depth and 8-bit stencil buffer, no accumulation buffer,
# not marked slow, as the game window asks; nothing when there is none. The
# two kinds differ in the double buffer only, so what a run on each takes
# can be compared. SDL makes its windows on the visual in
# SDL_VIDEO_X11_VISUALID.
gl_visual() {
  local buffered=.
  [ "$1" = double ] && buffered=y
  # The first table is of the visuals (the one after it of frame buffer
  # configurations). awk reads to the end: under pipefail a reader that
  # stopped early would fail the pipe.
  glxinfo 2> /dev/null | awk -v d="$buffered" '
    /^ *visual +x +bf/ && !tables++ { table = 1; next }
    table && /^$/ { table = 0 }
    table && !found && $1 ~ /^0x/ && $3 == "tc" && $8 == d && $10 == 8 && $11 == 8 && $12 == 8 && $13 == 8 &&
      $17 == 24 && $18 == 8 && $19 == 0 && $20 == 0 && $21 == 0 && $22 == 0 && $NF == "None" { print $1; found = 1 }'
}

# The single-player program's console in a script that started it with
# start_sp, its output in game.log, its console open (the grave key):
# console LINE types LINE as a command; count RE counts game.log's lines
# that match; server_time is the server time of the newest snapshot the
# client game saw; play MS waits until the game has run MS more
# milliseconds of it; where [COMMAND] gives the players' lines of the
# sample game's "where" (the bots are clients 1 and up), run on one command
# line right after COMMAND when given, between two marker lines of its own
# (keys are typed at a finger's pace: the line is kept short).
console() {
  "$XDRIVE" type "$TITLE" "/$1"
  "$XDRIVE" key "$TITLE" Return
}
count() { grep -c -E -- "$1" game.log || true; }
server_time() {
  grep -E '^cgame: snapshot [0-9]+ time [0-9]+ ' game.log | tail -n 1 | awk '{print $5}'
}
time_reached() { (( $(server_time) >= $1 )); }
play() {
  local until=$(( $(server_time) + $1 ))
  wait_until $(( $1 / 1000 * 4 + 60 )) "server time $until" time_reached "$until"
}
where() {
  local mark
  mark=w$(( $(count '^w[0-9]+ *$') + 1 ))
  console "echo $mark;${1:+$1;}where;echo $mark-end"
  wait_for_match game.log "^$mark-end *\$" 60 > /dev/null
  sed -n "/^$mark *\$/,/^$mark-end *\$/p" game.log | grep -E '^player [0-9]+ at ' || true
}
