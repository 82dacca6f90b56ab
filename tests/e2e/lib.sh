# Helpers for the end-to-end tests: run the real program, bounded in time,
# and check what it printed.
# Usage: source lib.sh BUILD_DIR SOURCE_DIR
ZALN_BUILD=$1
ZALN_SOURCE=$2
ZALN_MP=$ZALN_BUILD/zaln_mp_x86
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-dummy}
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-disk}
export TZ=UTC
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$ZALN_SOURCE/tests/lsan_thirdparty.supp:print_suppressions=0}
failures=0

# run_mp SECONDS ARGS...: runs the program with a time limit; sets $out and $rc.
run_mp() {
  local seconds=$1; shift
  set +e
  out=$(timeout "$seconds" "$ZALN_MP" "$@" 2>&1)
  rc=$?
  set -e
}

expect_rc() {
  if [ "$rc" -ne "$1" ]; then
    echo "FAIL: exit code $rc, expected $1"; failures=$((failures + 1))
  fi
}

# expect_line TEXT: some line of $out equals TEXT exactly.
expect_line() {
  if ! printf '%s\n' "$out" | grep -qxF -- "$1"; then
    echo "FAIL: no line '$1'"; failures=$((failures + 1))
  fi
}

# expect_match REGEX: some line of $out matches the extended regex.
expect_match() {
  if ! printf '%s\n' "$out" | grep -qE -- "$1"; then
    echo "FAIL: nothing matches '$1'"; failures=$((failures + 1))
  fi
}

expect_no_match() {
  if printf '%s\n' "$out" | grep -qE -- "$1"; then
    echo "FAIL: unexpected match '$1'"; failures=$((failures + 1))
  fi
}

finish() {
  if [ "$failures" -ne 0 ]; then
    echo "---- program output ----"; printf '%s\n' "$out"
    exit 1
  fi
  echo "ok"
}
