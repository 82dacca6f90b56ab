#!/usr/bin/env bash
# Sets up everything, builds the engine and runs it on the built-in sample
# game. Extra arguments go to the program.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZALN_BUILD:-$here/build}
bash "$here/scripts/install-deps.sh"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZALN_TESTS=OFF
cmake --build "$build" -j "$(nproc)"
cd "$build"
if [ $# -eq 0 ]; then set -- +set dedicated 1 +map sample; fi
exec ./zaln_mp_x86 "$@"
