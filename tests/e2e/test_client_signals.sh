#!/usr/bin/env bash
# The operator's SIGTERM and SIGINT end the multiplayer program through the
# orderly quit (its shutdown runs and it exits with 0), on an X server of its
# own; and a frame that does not end (zaln_rview drawing a million frames in
# one pass of its loop) does not keep a signalled program alive past the
# grace period.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
enter_work_folder
start_client_display

for signal in TERM INT; do
  "$ZALN_MP" "${common[@]}" > client_$signal.log 2>&1 &
  pid=$!
  track_pid "$pid"
  wait_for_text client_$signal.log "ui: sample menu ready" 60
  kill -s "$signal" "$pid"
  if ! ended_within 20 "$pid"; then
    echo "FAIL: the client did not end on SIG$signal"; failures=$((failures + 1))
    stop_pid "$pid"
    continue
  fi
  wait_pid "$pid"
  expect_rc 0
  out=$(cat client_$signal.log)
  number=$(kill -l "$signal")
  expect_line "Signal $number received, quitting."
  expect_line "----- CL_Shutdown -----"
done

# A pass of the loop that does not end: the quit waits for it, then the
# grace period ends the program.
mkdir -p rv/main
cp "$ZALN_BUILD"/main/default.cfg "$ZALN_BUILD"/main/language.cfg rv/main/
"$ZALN_BUILD/zaln_rview" +set fs_basepath "$work/rv" +set fs_homepath "$work/rv" +set r_mode 3 +set r_fullscreen 0 \
  +rv_pic 0 0 64 64 +echo drawing +rv_frames 1000000 > rview.log 2>&1 &
pid=$!
track_pid "$pid"
# The echo runs in the same pass of the command buffer as the frames, so
# once it shows the pass that does not end has begun.
wait_for_text rview.log "drawing" 60
kill -s TERM "$pid"
if ! ended_within 20 "$pid"; then
  echo "FAIL: zaln_rview did not end within 20 s of SIGTERM"; failures=$((failures + 1))
  stop_pid "$pid"
else
  wait_pid "$pid"
  expect_rc 143
fi
out=$(cat rview.log)
expect_line "Quit signal not acted on in time: the frame did not end; exiting."
finish
