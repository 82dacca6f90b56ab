# Helpers of the sound end-to-end tests.
# Usage: source e2e_lib.sh BUILD_DIR SOURCE_DIR CAPTURE_CHECK
source "$2/tests/e2e/lib.sh" "$1" "$2"
ZALN_SOUND_CLIENT=$ZALN_BUILD/zaln_sound_client
ZALN_CAPTURE_CHECK=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# A game folder of the test's own: the sample scripts and sounds.
mkdir -p main
cp "$ZALN_BUILD"/main/*.cfg main/
cp -r "$ZALN_BUILD"/main/sound "$ZALN_BUILD"/main/music main/

# run_client SECONDS CAPTURE ARGS...: runs the stand-in client with its
# capture going to CAPTURE; sets $out and $rc. The mix may run up to 0.6 s
# ahead of the device (most of its ring): with 50 ms frames it paints 0.5 s
# ahead, so a test machine busy with other tests can stall the program
# that long without a gap in the capture.
run_client() {
  local seconds=$1 capture=$2; shift 2
  set +e
  out=$(SDL_DISKAUDIOFILE="$work/$capture" timeout "$seconds" "$ZALN_SOUND_CLIENT" +set fs_basepath "$work" +set s_mixahead 0.6 "$@" 2>&1)
  rc=$?
  set -e
}

# exact_capture MODE CAPTURE [CHECK ARGS...] -- CLIENT ARGS...: runs the
# stand-in client (with developer messages) and checks its capture sample by
# sample (capture_check MODE). The frames the program reports as not mixed in
# time (it was held up longer than it painted ahead, or the device reached
# frames while they were painted) go to CAPTURE.late, which the check leaves
# out; a run held up longer than the device's ring is all late. The frames
# are named on the program's time line, which starts in the capture after
# whatever silence SDL played of its own before the program started the
# device (the check finds it). A run in which those were most of the frames
# (a starved machine) is made again, at most three times; any wrong sample
# fails at once.
exact_capture() {
  local mode=$1 capture=$2; shift 2
  local check=() attempt result status=0
  while [ "$1" != "--" ]; do check+=("$1"); shift; done
  shift
  for attempt in 1 2 3; do
    run_client 60 "$capture" +set developer 1 "$@"
    expect_rc 0
    sed -n 's/.*S_MixAhead: frames \(-\?[0-9]*\) to \(-\?[0-9]*\) were not mixed in time.*/\1 \2/p' <<< "$out" \
      > "$work/$capture.late"
    if grep -q "may have wrapped unseen" <<< "$out"; then echo "0 2147483647" >> "$work/$capture.late"; fi
    set +e
    result=$("$ZALN_CAPTURE_CHECK" "$mode" "$work/$capture" "${check[@]}")
    status=$?
    set -e
    echo "$result"
    [ "$status" -eq 3 ] || break
    echo "run $attempt of $capture was starved; again"
  done
  if [ "$status" -ne 0 ]; then
    echo "FAIL: capture_check $mode $capture ${check[*]}"; failures=$((failures + 1))
  fi
}

# check_capture ARGS...: runs the capture analysis; a failure counts.
check_capture() {
  local result
  if ! result=$("$ZALN_CAPTURE_CHECK" "$@"); then
    echo "FAIL: capture_check $*: $result"; failures=$((failures + 1))
  else
    echo "$result"
  fi
}
