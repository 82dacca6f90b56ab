#!/usr/bin/env bash
# The program starts, prints its version and the end of initialisation, runs
# its command-line pieces in order and quits with code 0.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p main
cp "$ZALN_BUILD"/main/*.cfg main/

run_mp 60 +set dedicated 1 +set net_noudp 1 "+echo hello" +quit
expect_rc 0
expect_match '^ZALN-MP 0\.99b \(1\.41b\) Linux Jan  1 2021$'
expect_line "--- Common Initialization Complete ---"
expect_match "^hello ?$"

# Pieces run in command-line order, after initialisation.
run_mp 60 +set dedicated 1 +set net_noudp 1 "+echo first" "+echo second" +quit
expect_rc 0
order=$(printf "%s\n" "$out" | grep -xE "first ?|second ?" | tr -d " " | tr "\n" " ")
[ "$order" = "first second " ] || { echo "FAIL: order '$order'"; failures=$((failures + 1)); }

# At most 32 start-up lines: the last one keeps the rest of the text, '+'
# signs included (';' still separates commands inside it); a warning says
# how many pieces run as its text rather than as commands of their own.
args=(+set dedicated 1 +set net_noudp 1)
for i in $(seq 3 39); do args+=("+echo a$i"); done
args+=("+echo a40;quit")
run_mp 60 "${args[@]}"
expect_rc 0
expect_match "^a30 ?$"
expect_match "^a31 \+echo a32 \+echo a33 \+echo a34 \+echo a35 \+echo a36 \+echo a37 \+echo a38 \+echo a39 \+echo a40 ?$"
expect_no_match '^a32 ?$'
expect_line "WARNING: the command line has more than 32 pieces: the last 9 pieces run as text of the 32nd"
expect_no_match 'dropped'
# Exactly 32 pieces, the last "quit": no warning.
run_mp 60 "${args[@]:0:34}" +quit
expect_rc 0
expect_match "^a30 ?$"
expect_no_match 'WARNING: the command line'
# One piece more: it is text of the 32nd (here the arguments of its "quit").
run_mp 60 "${args[@]:0:34}" "+echo b;quit" "+echo c"
expect_rc 0
expect_match "^b ?$"
expect_no_match "^c ?$"
expect_line "WARNING: the command line has more than 32 pieces: the last piece runs as text of the 32nd"

# A drop error returns to the frame and the program keeps running.
run_mp 60 +set dedicated 1 +set net_noudp 1 +set developer 1 "+error drop" "+echo still running" +quit
expect_rc 0
expect_line "ERROR: Testing drop error"
expect_match "^still running ?$"

finish
