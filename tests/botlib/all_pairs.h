// Routing set-up's all-pairs step as its definition reads, for tests that
// check the set-up against it: every routing area as goal, every other as
// start, in area order, nothing dropped for the budget, the single-player
// program's frame count cleared after each query.
#pragma once

#include "botlib/bl_aas_local.h"

namespace zaln::test {

inline void AskEveryPair() {
    aasWorld->frameRoutingUpdates = 0;
    aasRouting.keepAllCaches = 1;
    const int numAreas = aasWorld->count[AASLUMP_AREAS];
    for (int j = 1; j < numAreas; j++) {
        if (!(AAS_SETTINGS(aasWorld)[j].areaflags & AREA_ROUTECACHED)) continue;
        for (int l = 1; l < numAreas; l++) {
            if (l == j || !(AAS_SETTINGS(aasWorld)[l].areaflags & AREA_ROUTECACHED)) continue;
            int time, reach;
            AAS_AreaTravelTimeToGoalArea(l, nullptr, j, AAS_DEFAULT_TRAVELFLAGS, &time, &reach);
            if constexpr (kIsSinglePlayer) aasWorld->frameRoutingUpdates = 0;
        }
    }
    aasRouting.keepAllCaches = 0;
}

// Drops every routing cache of the current world.
inline void DropEveryCache() {
    for (int c = 1; c < aasWorld->count[AASLUMP_CLUSTERS]; c++) AAS_DropClusterCaches(c);
    AAS_DropPortalCaches();
}

}  // namespace zaln::test
