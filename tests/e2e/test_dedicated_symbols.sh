#!/usr/bin/env bash
# What the dedicated server's program holds: no OpenGL library among its
# libraries, and none of the client's, renderer's, sound system's, camera
# paths' or input layer's functions in its symbol table. The functions of
# those subsystems are the global functions their objects in the multiplayer
# build define (platform/in_*.cpp for the input layer); the dedicated
# server's own stand-ins, which the shared code calls by the same names, are
# the only names they may share. The multiplayer program, which links all of
# that code, must show it: the check finds what it looks for.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
lists=$ZALN_BUILD/tests/dedicated_symbols

out=$(ldd "$ZALN_DED")
expect_no_match '(^|[/[:space:]])lib(GL|GLX|EGL|OpenGL)[._]'
expect_match 'libSDL2-2\.0\.so'

# global_functions FILE...: the global (strong) text symbols the files define.
global_functions() { nm -P --defined-only "$@" 2>/dev/null | awk '$2 == "T" { print $1 }' | sort -u; }

mapfile -t excluded < <(grep -v '^$' "$lists/excluded.txt" | grep -vE '/platform/[^/]*\.o$' || true)
mapfile -t input < <(grep -E '/platform/in_[^/]*\.o$' "$lists/excluded.txt" || true)
mapfile -t standins < <(grep -v '^$' "$lists/standins.txt")
if [ "${#input[@]}" -eq 0 ] || [ "${#excluded[@]}" -eq 0 ] || [ "${#standins[@]}" -eq 0 ]; then
  echo "FAIL: object lists empty"; exit 1
fi
global_functions "${excluded[@]}" "${input[@]}" > "$work/foreign"
global_functions "${standins[@]}" > "$work/standins"
comm -23 "$work/foreign" "$work/standins" > "$work/forbidden"
[ -s "$work/forbidden" ] || { echo "FAIL: no functions to look for"; exit 1; }

# found PROGRAM: the forbidden functions PROGRAM's symbol table holds as
# its own (strong) functions. A weak fallback the shared code keeps for a
# client service (the core's untranslated message text, say) is no client
# code, and stays weak where nothing replaces it.
found() { global_functions "$1" | comm -12 - "$work/forbidden"; }

out=$(found "$ZALN_DED")
if [ -n "$out" ]; then
  echo "FAIL: the dedicated server holds $(wc -l <<< "$out") foreign functions:"; c++filt <<< "$out" | head -20
  failures=$((failures + 1))
fi
# No generated OpenGL loader either.
out=$(nm -P --defined-only "$ZALN_DED" | awk '{ print $1 }')
expect_no_match '^glad_|^gladLoad'

out=$(found "$ZALN_BUILD/zaln_mp_x86")
for name in IN_TranslateSdlKey Key_NumberToName RE_GetInterface S_RegisterSfx; do
  grep -q "$name" <<< "$out" || { echo "FAIL: the check misses $name in the multiplayer program"; failures=$((failures + 1)); }
done
out=
finish
