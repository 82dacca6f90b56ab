#!/usr/bin/env bash
# Sets up everything, builds the engine and its tests with AddressSanitizer
# and UndefinedBehaviorSanitizer (clang, with the libFuzzer targets), and runs
# every test: unit, integration, end-to-end and bounded fuzz runs.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZALN_TEST_BUILD:-$here/build-test}
bash "$here/scripts/install-deps.sh"
cmake -S "$here" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DZALN_SANITIZE=ON -DZALN_FUZZ=ON -DZALN_BENCH=ON
cmake --build "$build" -j "$(nproc)"
# These replace only the options they name: the build's executables carry
# intercept_tls_get_addr=0 compiled in (cmake/sanitizer_defaults.cpp: with
# the interceptor, the leak check's exit scan of the OpenGL programs dies
# now and then on a dynamic TLS block it takes for an old C library's). It
# is named here as well, with the other options the tests' runs rely on.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
# Third-party libraries (SDL's video drivers, D-Bus) keep a few blocks until
# exit; the engine's own leaks are still reported.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/tests/lsan_thirdparty.supp:print_suppressions=0:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 900
