#!/usr/bin/env bash
# The device opens at the rate of s_khz and reports itself; an unsupported
# rate falls back to 22050 Hz with two warnings.
set -euo pipefail
source "$(dirname "$0")/e2e_lib.sh" "$@"

run_client 60 c44.raw +set s_khz 44 +s_info +quit
expect_rc 0
expect_line "------- sound initialization -------"
expect_line "Initialize audio"
expect_line "...open audio device"
expect_line "44100 speed"
expect_line "32768 samples"
expect_line "   16 samplebits"
expect_line "    1 stereo"
expect_line "    1 submission_chunk"
expect_no_match "mismatch|failed"

run_client 60 c16.raw +set s_khz 16 +s_info +quit
expect_rc 0
expect_line "^3...unsupported value of sampling rate: s_khz = 16"
expect_line "^3...set default sampling rate to 22050 Hz"
expect_line "22050 speed"
finish
