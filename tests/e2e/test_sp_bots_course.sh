#!/usr/bin/env bash
# Kept bots on the course, whose only spawn spot all players share: six bots
# and the player start apart around it after every map change and the load
# of a savegame, as test_sp_bots_stay.sh checks on the sample map. The
# course has nothing the bots walk to: they stand where they start.
# Usage: test_sp_bots_course.sh BUILD_DIR SOURCE_DIR [PROGRAM]
BOTS_MAP=course BOTS_COUNT=6 BOTS_WALK=0 exec bash "$(dirname "$0")/test_sp_bots_stay.sh" "$@"
