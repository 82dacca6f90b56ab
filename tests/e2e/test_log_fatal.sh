#!/usr/bin/env bash
# The console log after a fatal error: what the program wrote before the
# error stays, and the shutdown's lines after the log was closed do not
# open it again (which would empty it). Each fatal path: the "error"
# command, a missing default.cfg, a full variable table, and the fifth drop
# error of a quick run. A quit keeps the log whole too.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
enter_work_folder
mkdir -p nodefault/main full/main
# (short lines: the whole script must fit the command buffer)
for i in $(seq 1 1100); do echo "set f$i 1"; done > full/main/default.cfg

# check_log CASE BASE EXPECTED-RC ARGS...: runs the program with the log on
# over the base folder BASE; the log must start with its one opening line
# and hold the start-up's search path and the line "before" when the case
# printed it.
check_log() {
  local name=$1 base=$2 want_rc=$3; shift 3
  local home=$work/home-$name log
  log=$home/main/zalnconsole.log
  run_mp 60 +set dedicated 1 +set net_noudp 1 +set developer 1 +set logfile 1 +set fs_basepath "$work/$base" \
    +set fs_homepath "$home" "$@"
  expect_rc "$want_rc"
  if [ ! -f "$log" ]; then
    echo "FAIL: $name: no log"; failures=$((failures + 1)); return
  fi
  local text
  text=$(cat "$log")
  head -n 1 <<< "$text" | grep -q '^logfile opened on ' ||
    { echo "FAIL: $name: the log's first line"; failures=$((failures + 1)); }
  [ "$(grep -c '^logfile opened on ' <<< "$text")" -eq 1 ] ||
    { echo "FAIL: $name: the log was opened more than once"; failures=$((failures + 1)); }
  grep -qxF "Current search path:" <<< "$text" ||
    { echo "FAIL: $name: the log lost the start-up"; echo "$text"; failures=$((failures + 1)); }
  if grep -qE '^before ?$' <<< "$out"; then
    grep -qE '^before ?$' <<< "$text" ||
      { echo "FAIL: $name: the log lost what came before the error"; echo "$text"; failures=$((failures + 1)); }
  fi
  logged=$text
}

# expect_logged_fatal MESSAGE-PATTERN: the fatal error's own message is the
# log's last line.
expect_logged_fatal() {
  tail -n 1 <<< "$logged" | grep -qE "^FATAL ERROR: $1" ||
    { echo "FAIL: the log does not end with the fatal error $1"; echo "$logged"; failures=$((failures + 1)); }
}

check_log error base 1 "+echo before" +error +quit
expect_line "Testing fatal error"
expect_logged_fatal "Testing fatal error$"

check_log nodefault nodefault 1 +quit
expect_match "Couldn't load default.cfg"
expect_logged_fatal "Couldn't load default.cfg"

check_log fullvars full 1 +quit
expect_line "MAX_CVARS"
grep -qxF "execing default.cfg" <<< "$logged" || { echo "FAIL: fullvars: no script in the log"; failures=$((failures + 1)); }

# Drop errors one after another within 100 ms: the fifth is fatal. The four
# before it are in the log. The drops come a frame apart, and how long a
# frame with a drop takes is the machine's business: the program's clock
# runs 50 times slower here (zaln_slowclock.so), so on any machine, however
# busy, the five are a quick run on the clock the program goes by.
LD_PRELOAD=$ZALN_BUILD/zaln_slowclock.so ZALN_CLOCK_SLOWDOWN=50 check_log drops base 1 "+echo before" "+error drop" "+error drop" "+error drop" "+error drop" "+error drop" \
  "+echo after the drops" +quit
expect_line "Testing drop error"
expect_no_match '^after the drops'
[ "$(grep -c '^ERROR: Testing drop error$' <<< "$logged")" -eq 4 ] ||
  { echo "FAIL: drops: the log does not hold the four drop errors"; echo "$logged"; failures=$((failures + 1)); }

check_log quit base 0 "+echo before" +quit
grep -qxF -- "----- Server Shutdown -----" <<< "$logged" || grep -qxF -- "----- CL_Shutdown -----" <<< "$logged" ||
  { echo "FAIL: quit: the shutdown is not in the log"; failures=$((failures + 1)); }
finish
