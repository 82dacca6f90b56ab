#!/usr/bin/env bash
# A script's failure report shows the output of the program that failed: a
# check that fails on one program's log is reported with that log, though
# the script reads another's afterwards; a failure the script counts itself
# (fail_in) with the log it names; one counted with no log with the end of
# every log in the script's folder.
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

report 'out=$(cat server.log); expect_no_match "bad message"'
[ "$rc" -eq 0 ] || { echo "FAIL: a script whose checks pass ended with $rc"; failures=$((failures + 1)); }
out=$report
expect_line "ok"
finish
