#!/usr/bin/env bash
# The single-player program's entity deltas on the sample map: after a few
# seconds of play its movers' snapshots have been read, and "changeVectors"
# tells how many of their change vectors came as a stored vector's index.
# Usage: test_sp_change_vectors.sh BUILD_DIR SOURCE_DIR [PROGRAM]
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
ZALN_SP=${3:-$ZALN_BUILD/zaln_sp_x86}
enter_work_folder
rm -f base/main/*_mp_x64.so
cp "$ZALN_BUILD"/main/mogamex64.so "$ZALN_BUILD"/main/cgamex64.so "$ZALN_BUILD"/main/uix64.so base/main/
cp "$ZALN_BUILD"/main/default.cfg "$ZALN_BUILD"/main/language.cfg base/main/
start_xvfb "$work"
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw"

# The command runs once the map has played for 400 passes of the command
# buffer (two a frame) at 60 frames a second. The run is bounded in frames
# (run_frames), not in seconds, which a busy machine's frames stretch.
echo 'wait 400; changeVectors; quit' > base/main/later.cfg
run_frames 2000 "$ZALN_SP" +set fs_basepath "$work/base" +set fs_homepath "$work/home" +set r_mode 3 \
  +set r_fullscreen 0 +set com_introplayed 1 +set com_maxfps 60 +map sample +exec later.cfg
expect_rc 0
expect_line "FIND_NEW_CHANGE_VECTORS not defined."
share=$(grep -oE '^[0-9]+% of vectors compressed$' <<< "$out" | grep -oE '^[0-9]+' || echo 0)
if (( share <= 0 )); then
  echo "FAIL: no change vector came by index ($share%)"; failures=$((failures + 1))
fi
finish
