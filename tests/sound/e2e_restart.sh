#!/usr/bin/env bash
# A thousand "snd_restart"s keep every sound handle, and each sound command
# is registered once.
set -euo pipefail
source "$(dirname "$0")/e2e_lib.sh" "$@"

for i in $(seq 1000); do echo "snd_restart"; done > main/restarts.cfg
run_client 170 restart.raw +sg_handles "+exec restarts.cfg" +sg_handles "+cmdlist s_*" "+cmdlist play" "+cmdlist music" "+cmdlist streamingsound" +quit
expect_rc 0
handles=$(printf '%s\n' "$out" | grep '^handles: ' || true)
[ "$(printf '%s\n' "$handles" | wc -l)" = 2 ] || { echo "FAIL: handle lines '$handles'"; failures=$((failures + 1)); }
[ "$(printf '%s\n' "$handles" | sort -u | wc -l)" = 1 ] || { echo "FAIL: handles changed: $handles"; failures=$((failures + 1)); }
expect_no_match "handles: .*\b0\b"
expect_no_match "already defined|out of sfx_t"
for name in s_list s_info s_stop play music streamingsound; do
  n=$(printf '%s\n' "$out" | grep -cx "$name" || true)
  [ "$n" = 1 ] || { echo "FAIL: $name listed $n times"; failures=$((failures + 1)); }
done
n=$(printf '%s\n' "$out" | grep -c "^------- sound initialization -------" || true)
[ "$n" = 1001 ] || { echo "FAIL: $n starts of the sound system"; failures=$((failures + 1)); }
finish
