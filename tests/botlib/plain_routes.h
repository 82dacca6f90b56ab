// A plain Dijkstra search over the current world's reachabilities, blind to
// clusters and portals, for checking routing against: the shortest travel
// from a point in a start area to entering a goal area, where each step
// costs the library's time inside the area it crosses (from where the
// previous reachability ended to where the next one starts) plus the
// reachability's own travel time. The tests it applies are routing's own: a
// reachability of a refused travel type is not taken, an area that is
// disabled or whose area travel flags are refused is not entered, and the
// no-entry flags of the start and goal areas are allowed for the query.
//
// Routing builds on the same steps, only counting more (its time spent in
// the goal area, and the most a portal area can take to cross), so a route
// it finds is never shorter than this search's, and it finds one wherever
// this search does when every area lies in a cluster and has reachabilities.
#pragma once

#include <cstdint>
#include <functional>
#include <queue>
#include <vector>

#include "botlib/bl_aas_local.h"

namespace zaln::test {

class PlainRoutes {
public:
    // Sized for the current world, which must stay the same while the
    // search is used.
    PlainRoutes() : best_(static_cast<size_t>(aasWorld->count[AASLUMP_REACHABILITY]), 0) {}

    // The shortest time from origin in start to entering goal with the given
    // travel flags; 0 when the goal cannot be reached. Without an origin the
    // time starts where the first reachability does, as routing's does for
    // a start in a portal area, origin or not.
    int64_t Time(int start, const float *origin, int goal, int travelflags) {
        const int contents = AAS_SETTINGS(aasWorld)[start].contents | AAS_SETTINGS(aasWorld)[goal].contents;
        if (contents & AREACONTENTS_NOENTRY) travelflags |= TRAVELFLAG_NOENTRY;
        if (contents & AREACONTENTS_NOENTRY2) travelflags |= TRAVELFLAG_NOENTRY2;
        const int bad = ~travelflags;
        std::fill(best_.begin(), best_.end(), 0);
        // (time, reachability): standing at the reachability's end, in the
        // area it leads to.
        using item_t = std::pair<int64_t, int>;
        std::priority_queue<item_t, std::vector<item_t>, std::greater<>> open;
        auto leave = [&](int area, const float *from, int64_t time) {
            const aasAreaSettings_t &s = AAS_SETTINGS(aasWorld)[area];
            for (int k = 0; k < s.numreachableareas; k++) {
                const int r = s.firstreachablearea + k;
                const botReachability_t &reach = AAS_REACH(aasWorld)[r];
                if (AAS_TravelTypeFlag(reach.traveltype) & bad) continue;
                const int to = reach.areanum;
                if (to <= 0 || to >= aasWorld->count[AASLUMP_AREAS]) continue;
                const aasAreaSettings_t &ts = AAS_SETTINGS(aasWorld)[to];
                if ((ts.areaflags & AREA_DISABLED) || (AAS_AreaTravelFlags(to) & bad)) continue;
                const int64_t t = time + (from ? AAS_TravelTimeInArea(area, from, reach.start) : 0) + reach.traveltime;
                int64_t &b = best_[static_cast<size_t>(r)];
                if (!b || t < b) {
                    b = t;
                    open.push({t, r});
                }
            }
        };
        leave(start, origin, 0);
        while (!open.empty()) {
            const auto [time, r] = open.top();
            open.pop();
            if (time != best_[static_cast<size_t>(r)]) continue;
            const botReachability_t &reach = AAS_REACH(aasWorld)[r];
            if (reach.areanum == goal) return time;
            leave(reach.areanum, reach.end, time);
        }
        return 0;
    }

private:
    std::vector<int64_t> best_;
};

}  // namespace zaln::test
