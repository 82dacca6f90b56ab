#!/usr/bin/env bash
# The sample game spawns the sample map's entities and links them into the
# world sectors: "sectorlist" shows each in the node of the tree that holds
# its whole box. The world's bounds (widened by one unit) are x -17..1553,
# y -17..1057, so the root splits x at 768 and the halves y at 520:
#   node 1  the door between rooms B and C, across y 520
#   node 3  the trigger in room C, across node 3's y 788.5
#   node 13 the door between the corridor and room B, across y 251.5
#   node 25 the door between room A and the corridor, across y 251.5
#   node 30 the health pickup in room A, a leaf
# Spawn spots and lights are never linked.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
sample_game_folder base

run_mp 60 +set dedicated 1 +set net_noudp 1 +set fs_basepath "$work/base" "+map sample" +sectorlist +quit
expect_rc 0
expect_match "^mogame: 8 entities spawned in [0-9]* ms"
for node in 1 3 13 25 30; do expect_line "sector $node: 1 entities"; done
lines=$(printf '%s\n' "$out" | grep -c '^sector [0-9]*: [0-9]* entities$' || true)
empty=$(printf '%s\n' "$out" | grep -c '^sector [0-9]*: 0 entities$' || true)
if [ "$lines" -ne 64 ] || [ "$empty" -ne 59 ]; then
  echo "FAIL: $lines sector lines, $empty empty (expected 64 and 59)"; failures=$((failures + 1))
fi

finish
