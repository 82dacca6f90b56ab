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

# check_capture ARGS...: runs the capture analysis; a failure counts.
check_capture() {
  local result
  if ! result=$("$ZALN_CAPTURE_CHECK" "$@"); then
    echo "FAIL: capture_check $*: $result"; failures=$((failures + 1))
  else
    echo "$result"
  fi
}
