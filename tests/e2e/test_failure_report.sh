#!/usr/bin/env bash
# A script's failure report shows the output of the program that failed: a
# check that fails on one program's log is reported with that log, though
# the script reads another's afterwards; a failure the script counts itself
# (fail_in) with the log it names; one counted with no log with the end of
# every log in the script's folder. A program that does not end after
# SIGTERM fails its script once the bound has passed, however the script
# waited on it (stopping it, waiting for it to end by itself, running it
# under a time limit, or leaving it to the exit trap): the report names the
# program, shows its threads' stacks and the end of its log, and the
# program is gone afterwards.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# report BODY: runs a script of lib.sh's checks on two programs' logs
# (client.log says "bad message 7", server.log is quiet) and sets $report
# to what it printed and $rc to its exit code.
report() {
  printf 'client: bad message 7\n' > client.log
  printf 'server: all quiet\n' > server.log
  {
    printf 'set -euo pipefail\nsource %q %q %q\n' "$ZALN_SOURCE/tests/e2e/lib.sh" "$ZALN_BUILD" "$ZALN_SOURCE"
    printf '%s\nfinish\n' "$1"
  } > checks.sh
  set +e
  report=$(bash checks.sh 2>&1)
  rc=$?
  set -e
}
# shows TEXT WHAT: the report holds TEXT.
shows() {
  if ! grep -qF -- "$1" <<< "$report"; then
    echo "FAIL: the report of $2 does not show '$1'"; printf '%s\n' "$report"; failures=$((failures + 1))
  fi
}

report 'out=$(cat client.log); expect_no_match "bad message"; out=$(cat server.log); expect_no_match "AddressSanitizer"'
[ "$rc" -eq 1 ] || { echo "FAIL: a failed check ended its script with $rc"; failures=$((failures + 1)); }
shows "client: bad message 7" "a check on the client's log"

report 'fail_in client.log "the client had no snapshots"; out=$(cat server.log)'
[ "$rc" -eq 1 ] || { echo "FAIL: fail_in ended its script with $rc"; failures=$((failures + 1)); }
shows "FAIL: the client had no snapshots" "fail_in"
shows "client: bad message 7" "fail_in"

report 'echo "FAIL: counted by the script"; failures=$((failures + 1)); out=$(cat server.log)'
[ "$rc" -eq 1 ] || { echo "FAIL: a counted failure ended its script with $rc"; failures=$((failures + 1)); }
shows "---- end of client.log ----" "a failure the script counted"
shows "client: bad message 7" "a failure the script counted"

# The hung program is a real server held by SIGSTOP (its SIGTERM stays
# pending). It runs without timeout(1) here, which would wake it with
# SIGCONT after passing the SIGTERM on. The bound is cut to 5 s.
serve='ZALN_STOP_SECONDS=5
enter_work_folder
start_server server.log "$ZALN_DED" +set net_noudp 1 +set fs_basepath "$work/base" +set fs_homepath "$work/home" \
  "+map sample"
held=$server_pid
echo "held $held"
kill -STOP "$held"'
# Each case: what the script does with the held program | the failure line
# it must print (extended regex, HELD the program's process number).
hang_cases=(
  "stop_pid \"\$server_pid\"|^FAIL: zaln_ded_x86 \(pid HELD\) did not end within 5 s of SIGTERM$"
  "wait_pid \"\$server_pid\" 3|^FAIL: zaln_ded_x86 \(pid HELD\) did not end by itself within 3 s$"
  ":|^FAIL: zaln_ded_x86 \(pid HELD\) did not end within 5 s of SIGTERM \(at the end of the script\)$"
)
for hang_case in "${hang_cases[@]}"; do
  IFS='|' read -r action wanted <<< "$hang_case"
  started=$SECONDS
  report "$serve
$action"
  took=$((SECONDS - started))
  held=$(sed -n 's/^held //p' <<< "$report")
  what="a program held after SIGTERM ($action)"
  [ "$rc" -eq 1 ] || { echo "FAIL: $what ended its script with $rc"; failures=$((failures + 1)); }
  grep -qE -- "${wanted//HELD/$held}" <<< "$report" ||
    { echo "FAIL: the report of $what does not name it"; printf '%s\n' "$report"; failures=$((failures + 1)); }
  grep -qE '^Thread 1 \(' <<< "$report" && grep -qE '^#[0-9]+ +(0x[0-9a-f]+ in )?[A-Za-z_]' <<< "$report" ||
    { echo "FAIL: the report of $what shows no stack"; printf '%s\n' "$report"; failures=$((failures + 1)); }
  grep -qE -- '/server\.log ----$' <<< "$report" && grep -qxF -- '-----------------------------------' <<< "$report" ||
    { echo "FAIL: the report of $what does not show the end of its log"; printf '%s\n' "$report"; failures=$((failures + 1)); }
  if [ -n "$held" ] && kill -0 "$held" 2> /dev/null; then
    echo "FAIL: $what still runs after its report"; failures=$((failures + 1)); kill -KILL "$held"
  fi
  # The bound, then gdb (at most 120 s), the start of the server and room
  # for a crowded machine.
  (( took >= 3 && took <= 5 + 120 + 60 + 60 )) || { echo "FAIL: $what failed after $took s"; failures=$((failures + 1)); }
  echo "$what: failed after $took s"
done

# A program that ignores SIGTERM, run under run_for's time limit: the
# report names it, not the timeout(1) it runs under, and shows its output
# so far as its log. It ignores the signal from its start (env(1) sets that
# before it runs the shell, which cannot undo it), and the limit leaves a
# crowded machine ample time to start it.
started=$SECONDS
report 'ZALN_STOP_SECONDS=5
run_for 10 env --ignore-signal=TERM bash -c "echo ignoring the signal; while :; do sleep 0.1; done"'
took=$((SECONDS - started))
[ "$rc" -eq 1 ] || { echo "FAIL: a time-limited run ignoring SIGTERM ended its script with $rc"; failures=$((failures + 1)); }
shows "did not end within 5 s of SIGTERM (sent at its time limit of 10 s)" "a time-limited run ignoring SIGTERM"
grep -qE '^FAIL: bash \(pid [0-9]+\)' <<< "$report" ||
  { echo "FAIL: the report of a time-limited run does not name its program first"; printf '%s\n' "$report"; failures=$((failures + 1)); }
shows "ignoring the signal" "a time-limited run ignoring SIGTERM"
(( took >= 15 && took <= 10 + 5 + 120 + 60 )) ||
  { echo "FAIL: a time-limited run ignoring SIGTERM failed after $took s"; failures=$((failures + 1)); }

# A server that ends on SIGTERM passes.
report "${serve%$'\n'*}
stop_pid \"\$server_pid\""
[ "$rc" -eq 0 ] || { echo "FAIL: a server stopped as it should ended its script with $rc"; printf '%s\n' "$report"; failures=$((failures + 1)); }

report 'out=$(cat server.log); expect_no_match "bad message"'
[ "$rc" -eq 0 ] || { echo "FAIL: a script whose checks pass ended with $rc"; failures=$((failures + 1)); }
out=$report
expect_line "ok"
finish
