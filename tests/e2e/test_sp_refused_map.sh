#!/usr/bin/env bash
# test_client_refused_map.sh with the single-player program.
# Usage: test_sp_refused_map.sh BUILD_DIR SOURCE_DIR [PROGRAM]
set -euo pipefail
exec bash "$(dirname "$0")/test_client_refused_map.sh" "$1" "$2" "${3:-$1/zaln_sp_x86}"
