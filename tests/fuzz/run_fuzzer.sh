#!/usr/bin/env bash
# Runs one libFuzzer target for a bounded time over a fresh working corpus
# seeded from the committed one. Any crash, leak or sanitizer report fails.
# One input may take up to a minute: legal worst cases (a large curved patch
# under the sanitizers on a loaded machine) take seconds, a real hang never ends.
set -euo pipefail
fuzzer=$1 seeds=$2 work=$3 seconds=$4 max_len=$5
rm -rf "$work"
mkdir -p "$work"
if [ -d "$seeds" ]; then cp -r "$seeds"/. "$work"/; fi
exec "$fuzzer" -max_total_time="$seconds" -max_len="$max_len" -timeout=60 -rss_limit_mb=4096 -print_final_stats=1 \
  -artifact_prefix="$work/" "$work"
