#!/usr/bin/env bash
# Runs a command with an X server of its own (Xvfb on a display it picks).
#   with_xvfb.sh SOURCE_DIR COMMAND [ARGUMENTS...]
set -euo pipefail
source_dir=$1; shift
source "$source_dir/tests/e2e/lib.sh" "" "$source_dir"
script=$(mktemp)
trap 'rm -f "$script"' EXIT
printf '%q ' "$@" > "$script"
in_xvfb 300 "$script"
