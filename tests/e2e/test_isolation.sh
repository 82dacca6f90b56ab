#!/usr/bin/env bash
# Test binaries keep their fixtures in a folder of their own: started from an
# empty folder, a test that builds its own game folders (the delta tests,
# a death test whose child starts the binary afresh) leaves
# that folder empty and removes its own.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/start" "$work/tmp"
cd "$work/start"
for run in "test_common_delta --gtest_filter=DeltaTest.OnlyTheLastFieldChanged" \
           "test_common_events --gtest_filter=JournalDeathTest.*"; do
  set +e
  # shellcheck disable=SC2086
  out=$(TMPDIR=$work/tmp "$ZALN_BUILD"/tests/$run 2>&1)
  rc=$?
  set -e
  expect_rc 0
  left=$(ls -A "$work/start" "$work/tmp" | grep -v ':$' | grep -v '^$' || true)
  [ -z "$left" ] || { echo "FAIL: $run left: $left"; failures=$((failures + 1)); }
done
finish
