#!/usr/bin/env bash
# The dedicated program loads the sample server game from the search path:
# the build's sample game folder is <build>/main, so with the build as the
# base path the loader's "main" candidate finds mogame_mp_x64.so. The
# module's own print comes back through the engine's console, and a missing
# module or a file that is no library is a clear error that says why, not a
# crash.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p base/main empty/main
printf '// e2e\n' > base/main/default.cfg
printf '// e2e\n' > empty/main/default.cfg
cp "$ZALN_BUILD/main/mogame_mp_x64.so" base/main/
mkdir -p base/main/maps empty/main/maps
cp "$ZALN_BUILD/main/maps/sample.bsp" base/main/maps/
cp "$ZALN_BUILD/main/maps/sample.bsp" empty/main/maps/

# A map that is not there changes nothing.
run_mp 60 +set dedicated 1 +set net_noudp 1 +set fs_basepath "$work/base" "+map nosuch" +vminfo +quit
expect_rc 0
expect_line "Can't find map maps/nosuch.bsp"
expect_no_match 'mogame'

run_mp 60 +set dedicated 1 +set net_noudp 1 +set fs_basepath "$work/base" "+map sample" +vminfo +quit
expect_rc 0
expect_line "------- mogame initialisation -------"
expect_line "mogame: started at server time 0"
expect_line "Registered virtual machines:"
expect_line "mogame : native"

# A game folder of its own is searched: with the module only there, it loads.
mkdir -p base/mymod
mv base/main/mogame_mp_x64.so base/mymod/
run_mp 60 +set dedicated 1 +set net_noudp 1 +set fs_basepath "$work/base" +set fs_game mymod "+map sample" +vminfo +killserver +quit
expect_rc 0
expect_line "mogame: started at server time 0"
expect_line "mogame: shutdown after 4 frames"

# A game whose start fails, by its error call or by a call number the engine
# does not know: the error is printed, the program survives (no module is
# unloaded under its own frames), the next commands run, a second start
# fails the same way, and quit exits with 0.
for variant in error:"the test game refuses to start" unknown:"Bad game system trap: 9999"; do
  cp "$ZALN_BUILD/tests/modules/testmod_failstart_${variant%%:*}.so" base/main/mogame_mp_x64.so
  run_mp 60 +set dedicated 1 +set net_noudp 1 +set fs_basepath "$work/base" "+map sample" "+echo after the error" \
    "+map sample" +vminfo +quit
  expect_rc 0
  expect_line "ERROR: ${variant#*:}"
  [ "$(printf '%s\n' "$out" | grep -cxF "ERROR: ${variant#*:}")" -eq 2 ] ||
    { echo "FAIL: ${variant%%:*}: the second start did not fail alike"; failures=$((failures + 1)); }
  expect_match '^after the error ?$'
  expect_line "Registered virtual machines:"
  expect_no_match 'AddressSanitizer|runtime error'
done

# A server-game file that is no library: the failure comes with the dynamic
# loader's own reason, which names the file.
printf 'not a library\n' > base/main/mogame_mp_x64.so
run_mp 60 +set dedicated 1 +set net_noudp 1 +set fs_basepath "$work/base" "+map sample" +quit
expect_rc 1
expect_match "^Couldn't load module mogame: .*$work/base/main/mogame_mp_x64.so: .+"
expect_match 'VM_Create on game failed'
rm -f base/main/mogame_mp_x64.so

# Nothing to load: a server cannot run a map without its game, so this is
# the fatal error that names it, and nothing after it runs.
run_mp 60 +set dedicated 1 +set net_noudp 1 +set fs_basepath "$work/empty" "+map sample" "+echo after" +quit
expect_rc 1
expect_match "^Couldn't load module mogame: mogame_mp_x64.so is in none of $work/empty/main/mogame_mp_x64.so nor on the system's library path$"
expect_match 'VM_Create on game failed'
expect_no_match '^after ?$'
expect_no_match 'mogame: started'

finish
