#!/usr/bin/env bash
# Without an audio device the sound system stays off and the game runs on,
# silent: sounds and music are asked for and nothing fails.
set -euo pipefail
source "$(dirname "$0")/e2e_lib.sh" "$@"

run_client 60 none.raw +set sg_quitms 500 "+play sound/sample/click" +sg_menu +s_info
expect_rc 0
expect_line "...initialize SDL audio subsystem"
expect_line "^1...failed"
expect_line "sound system not started"
expect_line "--- Common Initialization Complete ---"
[ ! -e "$work/none.raw" ] || { echo "FAIL: a capture was written"; failures=$((failures + 1)); }
finish
