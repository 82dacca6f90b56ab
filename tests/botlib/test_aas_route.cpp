// Routing: route times and first reachabilities against a search of the
// test's own, caches dropped by switching areas and by the budget,
// visibility rows, and the hide and attack searches.
#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <queue>
#include <set>
#include <string>
#include <vector>

#include "tests/botlib/all_pairs.h"
#include "tests/botlib/door_rooms.h"
#include "tests/botlib/plain_routes.h"
#include "tests/botlib/route_fixture.h"

namespace zaln::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// ---------------------------------------------------------------------------
// The reference: a Dijkstra search from the goal backwards inside a cluster,
// where an area's time is its best reachability's time plus the time inside
// the next area from that reachability's end to where the next one starts,
// and portal times combined over the clusters they join, from a goal that is
// a portal out into its front cluster and then into its back one.

class Reference {
public:
    explicit Reference(std::set<int> disabled = {}) : disabled_(std::move(disabled)) {}

    static int InArea(int area, const float *a, const float *b) {
        const aasAreaSettings_t &s = AAS_SETTINGS(aasWorld)[area];
        float d = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
        d *= static_cast<float>(s.groundsteepness * 19 + 1.0);
        d *= (s.presencetype & PRES_NORMAL) ? ((s.areaflags & AREA_LIQUID) ? 1.0f : 0.33f) : 1.3f;
        const int t = static_cast<int>(d);
        return t > 0 ? t : 1;
    }

    struct Route {
        int time = 0;
        int reach = 0;
    };

    Route Query(int start, const float *origin, int goal) {
        if (start == goal) return {1, 0};
        int c = Cl(start), gc = Cl(goal);
        if (c < 0 && gc > 0 && Touches(-c, gc)) c = gc;
        else if (c > 0 && gc < 0 && Touches(-gc, c)) gc = c;
        if (c > 0 && c == gc) {
            const Labels l = ClusterLabels(c, goal);
            if (l.time[static_cast<size_t>(start)]) {
                const int r = l.reach[static_cast<size_t>(start)];
                return {l.time[static_cast<size_t>(start)] + InArea(start, origin, Reach(r).start), r};
            }
        }
        c = Cl(start);
        gc = Cl(goal);
        const int numPortals = aasWorld->count[AASLUMP_PORTALS];
        std::vector<int> pt(static_cast<size_t>(numPortals), 0), preach(static_cast<size_t>(numPortals), 0);
        struct entry_t {
            int cluster, area, time;
        };
        std::vector<entry_t> queue = {{gc < 0 ? Portal(-gc).frontcluster : gc, goal, 1}};
        std::vector<entry_t> farSide;
        if (gc < 0) {
            pt[static_cast<size_t>(-gc)] = 1;
            farSide.push_back({Portal(-gc).backcluster, goal, 1});
        }
        while (!queue.empty() || !farSide.empty()) {
            if (queue.empty()) queue.swap(farSide);
            const entry_t e = queue.front();
            queue.erase(queue.begin());
            if (e.cluster <= 0) continue;
            const Labels l = ClusterLabels(e.cluster, e.area);
            for (int p : PortalsOf(e.cluster)) {
                const int area = Portal(p).areanum;
                if (area == e.area || !l.time[static_cast<size_t>(area)]) continue;
                const int t = l.time[static_cast<size_t>(area)] + e.time;
                if (!pt[static_cast<size_t>(p)] || pt[static_cast<size_t>(p)] > t) {
                    pt[static_cast<size_t>(p)] = t;
                    preach[static_cast<size_t>(p)] = l.reach[static_cast<size_t>(area)];
                    const int other = Portal(p).frontcluster == e.cluster ? Portal(p).backcluster : Portal(p).frontcluster;
                    queue.push_back({other, area, t + PortalMax(p)});
                }
            }
        }
        if (c < 0) return {pt[static_cast<size_t>(-c)], preach[static_cast<size_t>(-c)]};
        Route best;
        bool found = false;
        for (int p : PortalsOf(c)) {
            const int area = Portal(p).areanum;
            if (!pt[static_cast<size_t>(p)] || disabled_.count(area)) continue;
            const Labels l = ClusterLabels(c, area);
            if (!l.time[static_cast<size_t>(start)]) continue;
            const int r = l.reach[static_cast<size_t>(start)];
            const int t = PortalMax(p) + pt[static_cast<size_t>(p)] + l.time[static_cast<size_t>(start)] +
                          InArea(start, origin, Reach(r).start);
            if (!found || t < best.time) best = {t, r};
            found = true;
        }
        return best;
    }

private:
    struct Labels {
        std::vector<int> time, reach;
    };

    static const botReachability_t &Reach(int r) { return AAS_REACH(aasWorld)[r]; }
    static const aasPortal_t &Portal(int p) { return AAS_Lump<aasPortal_t>(aasWorld, AASLUMP_PORTALS)[p]; }
    static int Cl(int area) { return AAS_SETTINGS(aasWorld)[area].cluster; }
    static bool Touches(int portal, int cluster) {
        return Portal(portal).frontcluster == cluster || Portal(portal).backcluster == cluster;
    }
    static std::vector<int> PortalsOf(int cluster) {
        std::vector<int> out;
        for (int p = 1; p < aasWorld->count[AASLUMP_PORTALS]; p++) {
            if (Touches(p, cluster)) out.push_back(p);
        }
        return out;
    }
    static int PortalMax(int p) {
        const int area = Portal(p).areanum;
        const aasAreaSettings_t &s = AAS_SETTINGS(aasWorld)[area];
        int best = 0;
        for (int r = 0; r < aasWorld->count[AASLUMP_REACHABILITY]; r++) {
            if (Reach(r).areanum != area) continue;
            for (int l = 0; l < s.numreachableareas; l++) {
                best = std::max(best, InArea(area, Reach(r).end, Reach(s.firstreachablearea + l).start));
            }
        }
        return best;
    }
    static int SourceOf(int r) {
        for (int a = 1; a < aasWorld->count[AASLUMP_AREAS]; a++) {
            const aasAreaSettings_t &s = AAS_SETTINGS(aasWorld)[a];
            if (r >= s.firstreachablearea && r < s.firstreachablearea + s.numreachableareas) return a;
        }
        return 0;
    }

    Labels ClusterLabels(int cluster, int goal) const {
        const size_t n = static_cast<size_t>(aasWorld->count[AASLUMP_AREAS]);
        Labels l{std::vector<int>(n, 0), std::vector<int>(n, 0)};
        std::vector<const float *> exitStart(n, nullptr);
        std::vector<char> done(n, 0);
        auto inCluster = [&](int a) { return Cl(a) == cluster || (Cl(a) < 0 && Touches(-Cl(a), cluster)); };
        using item = std::pair<int, int>;
        std::priority_queue<item, std::vector<item>, std::greater<>> open;
        l.time[static_cast<size_t>(goal)] = 1;
        const aasAreaSettings_t &gs = AAS_SETTINGS(aasWorld)[goal];
        if (gs.numreachableareas) exitStart[static_cast<size_t>(goal)] = Reach(gs.firstreachablearea).start;
        open.push({1, goal});
        while (!open.empty()) {
            const int x = open.top().second;
            open.pop();
            if (done[static_cast<size_t>(x)]) continue;
            done[static_cast<size_t>(x)] = 1;
            if (disabled_.count(x)) continue;
            for (int r = 0; r < aasWorld->count[AASLUMP_REACHABILITY]; r++) {
                if (Reach(r).areanum != x) continue;
                const int y = SourceOf(r);
                if (!inCluster(y) || done[static_cast<size_t>(y)]) continue;
                const float *exit = exitStart[static_cast<size_t>(x)];
                const int t = l.time[static_cast<size_t>(x)] + (exit ? InArea(x, Reach(r).end, exit) : 0) +
                              Reach(r).traveltime;
                if (!l.time[static_cast<size_t>(y)] || t < l.time[static_cast<size_t>(y)]) {
                    l.time[static_cast<size_t>(y)] = t;
                    l.reach[static_cast<size_t>(y)] = r;
                    exitStart[static_cast<size_t>(y)] = Reach(r).start;
                    open.push({t, y});
                }
            }
        }
        return l;
    }

    std::set<int> disabled_;
};

tools::aasWorldLumps_t Corridor() {
    tools::AasBuilder b;
    const float widths[] = {100, 150, 80, 200, 120, 90};
    float x = 0;
    std::vector<int> all;
    for (float w : widths) {
        all.push_back(b.AddBox(Box(x, 0, 0, x + w, 128, 128)));
        x += w;
    }
    x = 0;
    for (size_t k = 0; k + 1 < all.size(); k++) {
        x += widths[k];
        Walk(b, all[k], all[k + 1], x, 64, static_cast<int>(k) + 1);
    }
    b.AddCluster(all);
    return b.Build();
}

tools::aasWorldLumps_t TwoRoomsAndADoor() {
    tools::AasBuilder b;
    const int a1 = b.AddBox(Box(0, 0, 0, 200, 300, 128));
    const int a2 = b.AddBox(Box(200, 0, 0, 400, 300, 128));
    const int door = b.AddBox(Box(400, 100, 0, 416, 200, 128));
    const int b1 = b.AddBox(Box(416, 0, 0, 700, 300, 128));
    const int b2 = b.AddBox(Box(700, 0, 0, 900, 300, 128));
    Walk(b, a1, a2, 200, 40);
    Walk(b, a2, door, 400, 150);
    Walk(b, door, b1, 416, 150);
    Walk(b, b1, b2, 700, 260);
    const int left = b.AddCluster({a1, a2});
    const int right = b.AddCluster({b1, b2});
    b.AddPortal(door, left, right);
    return b.Build();
}

// Four boxes around a pillar; the way through the south box is the short
// one.
tools::aasWorldLumps_t Detour() {
    tools::AasBuilder b;
    const int west = b.AddBox(Box(0, 0, 0, 100, 400, 128));
    const int south = b.AddBox(Box(100, 0, 0, 300, 60, 128));
    const int north = b.AddBox(Box(100, 260, 0, 300, 400, 128));
    const int east = b.AddBox(Box(300, 0, 0, 400, 400, 128));
    Walk(b, west, south, 100, 30);
    Walk(b, west, north, 100, 330);
    Walk(b, south, east, 300, 30);
    Walk(b, north, east, 300, 330);
    b.AddCluster({west, south, north, east});
    return b.Build();
}

constexpr int kWalkFlags = 0x2 | TRAVELFLAG_AIR;

class AasRoute : public RouteTest {
protected:
    // Every start and goal pair against the reference, a frame apart so the
    // per-frame limit never refuses a cache.
    void ExpectAllRoutes(Reference ref, const char *what) {
        const int numAreas = aasWorld->count[AASLUMP_AREAS];
        for (int goal = 1; goal < numAreas; goal++) {
            for (int start = 1; start < numAreas; start++) {
                Frame();
                const float *origin = AAS_AREAS(aasWorld)[start].center;
                int time = -1, reach = -1;
                const int found = AAS_AreaTravelTimeToGoalArea(start, origin, goal, kWalkFlags, &time, &reach);
                const Reference::Route want = ref.Query(start, origin, goal);
                EXPECT_EQ(found, want.time ? 1 : 0) << what << " " << start << " -> " << goal;
                EXPECT_EQ(time, want.time) << what << " " << start << " -> " << goal;
                EXPECT_EQ(reach, want.reach) << what << " " << start << " -> " << goal;
                EXPECT_EQ(exports->AAS_TravelTimeExport(start, origin, goal, kWalkFlags), want.time);
            }
        }
    }

    int CachesOfCluster(int cluster) {
        int n = 0;
        for (int k = 0; k < AAS_Lump<aasCluster_t>(aasWorld, AASLUMP_CLUSTERS)[cluster].numareas; k++) {
            for (aasRoutingCache_t *c = *AAS_AreaCacheList(cluster, k); c; c = c->next) n++;
        }
        return n;
    }
    int PortalCaches() {
        int n = 0;
        for (int a = 0; a < aasWorld->count[AASLUMP_AREAS]; a++) {
            for (aasRoutingCache_t *c = aasWorld->portalcache[a]; c; c = c->next) n++;
        }
        return n;
    }
};

TEST_F(AasRoute, RoutesMatchTheReference) {
    const struct {
        const char *what;
        tools::aasWorldLumps_t world;
    } worlds[] = {
        {"corridor", Corridor()},
        {"two rooms", TwoRoomsAndADoor()},
        {"detour", Detour()},
        {"doorways facing either way", DoorRooms(5, 1, 1, true)},
        {"doorways around loops and dead ends", DoorRooms(3, 3, 1, true)},
    };
    for (const auto &w : worlds) {
        LoadAndStart(w.world);
        ExpectAllRoutes(Reference(), w.what);
        Restart();
    }
}

// A route asked as a bot asks it: a frame makes new area caches only up to
// its limit of updates, so a route across clusters is asked again in the
// next frames until it is found or a frame makes no cache.
int RouteOverFrames(int start, const float *origin, int goal, int *reach) {
    for (;;) {
        aasWorld->frameRoutingUpdates = 0;
        const int made = aasRouting.areaCacheUpdates + aasRouting.portalCacheUpdates;
        int time = 0;
        const int found = AAS_AreaTravelTimeToGoalArea(start, origin, goal, AAS_DEFAULT_TRAVELFLAGS, &time, reach);
        if ((found && time) || aasRouting.areaCacheUpdates + aasRouting.portalCacheUpdates == made) {
            return found ? time : 0;
        }
    }
}

// Following a route's first reachabilities from the start's centre: the
// areas it passes through up to the goal, or an empty list when a step finds
// no route or the walk goes on longer than there are areas.
std::vector<int> FollowRoute(int start, int goal) {
    std::vector<int> passed;
    int area = start;
    float at[3];
    std::memcpy(at, AAS_AREAS(aasWorld)[start].center, sizeof(at));
    while (area != goal) {
        int reach = 0;
        if (passed.size() >= static_cast<size_t>(aasWorld->count[AASLUMP_AREAS])) return {};
        if (!RouteOverFrames(area, at, goal, &reach)) return {};
        const botReachability_t &r = AAS_REACH(aasWorld)[reach];
        area = r.areanum;
        std::memcpy(at, r.end, sizeof(at));
        passed.push_back(area);
    }
    return passed;
}

// Rooms of one box in a row, each a cluster (areas 1, 3, 5, 7, 9), with a
// doorway box between each two (areas 2, 4, 6, 8) whose portals face either
// way: door 2 has room 1 in front, door 4 room 5, door 6 room 5 and door 8
// room 9. Routes to a doorway from beyond the room behind it, and from
// beyond the one in front, go through the rooms between.
TEST_F(AasRoute, ADoorwayIsReachedFromBeyondEitherOfItsSides) {
    LoadAndStart(DoorRooms(5, 1, 1, true));
    for (int door : {2, 4, 6, 8}) ASSERT_LT(AAS_SETTINGS(aasWorld)[door].cluster, 0) << door;
    ASSERT_EQ(AAS_Lump<aasPortal_t>(aasWorld, AASLUMP_PORTALS)[2].frontcluster, AAS_SETTINGS(aasWorld)[5].cluster);
    ASSERT_EQ(AAS_Lump<aasPortal_t>(aasWorld, AASLUMP_PORTALS)[2].backcluster, AAS_SETTINGS(aasWorld)[3].cluster);
    const struct {
        int start, goal;
        std::vector<int> passed;
    } cases[] = {
        {1, 4, {2, 3, 4}},        // beyond the room behind door 4
        {2, 4, {3, 4}},           // from the door before it
        {9, 6, {8, 7, 6}},        // beyond the room behind door 6
        {8, 6, {7, 6}},
        {9, 2, {8, 7, 6, 5, 4, 3, 2}},  // beyond the room behind door 2
        {5, 2, {4, 3, 2}},
        {1, 8, {2, 3, 4, 5, 6, 7, 8}},  // beyond the room behind door 8
        {4, 8, {5, 6, 7, 8}},
        {1, 6, {2, 3, 4, 5, 6}},  // beyond the room in front of door 6
        {9, 4, {8, 7, 6, 5, 4}},  // beyond the room in front of door 4
    };
    PlainRoutes plain;
    for (const auto &c : cases) {
        Frame();
        const bool doorway = AAS_SETTINGS(aasWorld)[c.start].cluster < 0;
        const float *origin = AAS_AREAS(aasWorld)[c.start].center;
        int time = 0, reach = 0;
        ASSERT_TRUE(AAS_AreaTravelTimeToGoalArea(c.start, origin, c.goal, AAS_DEFAULT_TRAVELFLAGS, &time, &reach))
            << c.start << " -> " << c.goal;
        EXPECT_GE(time, plain.Time(c.start, doorway ? nullptr : origin, c.goal, AAS_DEFAULT_TRAVELFLAGS))
            << c.start << " -> " << c.goal;
        EXPECT_EQ(AAS_REACH(aasWorld)[reach].areanum, c.passed.front()) << c.start << " -> " << c.goal;
        EXPECT_EQ(exports->AAS_TravelTimeExport(c.start, origin, c.goal, AAS_DEFAULT_TRAVELFLAGS), time);
        EXPECT_EQ(FollowRoute(c.start, c.goal), c.passed) << c.start << " -> " << c.goal;
    }
}

// Every pair of areas against the plain search over the same
// reachabilities, blind to clusters: a route wherever it finds one and none
// where it finds none, never shorter than its route, and one whose first
// reachabilities, followed, lead to the goal.
TEST_F(AasRoute, EveryRouteAgreesWithAPlainSearch) {
    const struct {
        const char *what;
        tools::aasWorldLumps_t world;
    } worlds[] = {
        {"doorways all facing east", DoorRooms(4, 1, 3, false)},
        {"doorways facing either way", DoorRooms(5, 1, 2, true)},
        {"doorways around loops and dead ends", DoorRooms(3, 3, 3, true)},
        {"sample map", tools::SampleMap_DescribeAreas().Build()},
    };
    for (const auto &w : worlds) {
        SCOPED_TRACE(w.what);
        Restart();
        LoadAndStart(w.world);
        PlainRoutes plain;
        const int numAreas = aasWorld->count[AASLUMP_AREAS];
        std::vector<std::string> wrong;
        int routes = 0;
        for (int goal = 1; goal < numAreas; goal++) {
            for (int start = 1; start < numAreas; start++) {
                if (start == goal) continue;
                const bool doorway = AAS_SETTINGS(aasWorld)[start].cluster < 0;
                const float *origin = AAS_AREAS(aasWorld)[start].center;
                int reach = 0;
                const int time = RouteOverFrames(start, origin, goal, &reach);
                const int64_t want = plain.Time(start, doorway ? nullptr : origin, goal, AAS_DEFAULT_TRAVELFLAGS);
                const std::string pair = std::to_string(start) + " -> " + std::to_string(goal);
                if ((time != 0) != (want != 0)) {
                    wrong.push_back(pair + ": time " + std::to_string(time) + ", plain search " + std::to_string(want));
                } else if (time && time < want) {
                    wrong.push_back(pair + ": time " + std::to_string(time) + " below the plain search's " +
                                    std::to_string(want));
                } else if (time && FollowRoute(start, goal).empty()) {
                    wrong.push_back(pair + ": its reachabilities do not lead to the goal");
                }
                routes += time != 0;
            }
        }
        EXPECT_GT(routes, 0);
        EXPECT_TRUE(wrong.empty()) << wrong.size() << " pairs, the first: " << wrong.front();
    }
}

// Travel times are 16 bits: a route whose sum passes that (only a damaged
// file has one) is no route, rather than a wrapped, shorter time.
TEST_F(AasRoute, ARouteLongerThanSixteenBitsIsNoRoute) {
    tools::AasBuilder b;
    const int a = b.AddBox(Box(0, 0, 0, 100, 128, 128));
    const int m = b.AddBox(Box(100, 0, 0, 200, 128, 128));
    const int g = b.AddBox(Box(200, 0, 0, 300, 128, 128));
    Walk(b, a, m, 100, 64, 40000);
    Walk(b, m, g, 200, 64, 40000);
    b.AddCluster({a, m, g});
    LoadAndStart(b.Build());
    int time = -1, reach = -1;
    ASSERT_TRUE(AAS_AreaTravelTimeToGoalArea(m, nullptr, g, kWalkFlags, &time, &reach));
    EXPECT_GT(time, 40000);
    EXPECT_EQ(AAS_REACH(aasWorld)[reach].areanum, g);
    Frame();
    EXPECT_FALSE(AAS_AreaTravelTimeToGoalArea(a, nullptr, g, kWalkFlags, &time, &reach));
}

TEST_F(AasRoute, SwitchingAnAreaOffTakesTheDetourAndDropsCaches) {
    LoadAndStart(Detour());
    const float *origin = AAS_AREAS(aasWorld)[1].center;
    int time, reach;
    ASSERT_TRUE(AAS_AreaTravelTimeToGoalArea(1, origin, 4, kWalkFlags, &time, &reach));
    EXPECT_EQ(AAS_REACH(aasWorld)[reach].areanum, 2);  // through the south box
    ASSERT_GT(CachesOfCluster(1), 0);

    EXPECT_EQ(AAS_EnableRoutingArea(2, 0), 1);
    EXPECT_EQ(CachesOfCluster(1), 0);
    EXPECT_EQ(AAS_EnableRoutingArea(2, 0), 0);  // already off: nothing changes
    EXPECT_EQ(AAS_EnableRoutingArea(2, -1), 0);  // only asks
    ExpectAllRoutes(Reference({2}), "south off");
    Frame();
    ASSERT_TRUE(AAS_AreaTravelTimeToGoalArea(1, origin, 4, kWalkFlags, &time, &reach));
    EXPECT_EQ(AAS_REACH(aasWorld)[reach].areanum, 3);  // through the north box

    EXPECT_EQ(AAS_EnableRoutingArea(2, 1), 0);
    EXPECT_EQ(AAS_EnableRoutingArea(2, -1), 1);
    ExpectAllRoutes(Reference(), "south on");

    // Out of range: 0, with a message only under bot_developer.
    EXPECT_EQ(AAS_EnableRoutingArea(0, 0), 0);
    EXPECT_EQ(AAS_EnableRoutingArea(5, 0), 0);
    EXPECT_EQ(imports.Printed(BPT_ERROR), "");
    blGlobals.developer = 1;
    EXPECT_EQ(AAS_EnableRoutingArea(5, 0), 0);
    EXPECT_FALSE(AAS_AreaTravelTimeToGoalArea(1, origin, 9, kWalkFlags, &time, &reach));
    EXPECT_FALSE(AAS_AreaTravelTimeToGoalArea(-1, origin, 2, kWalkFlags, &time, &reach));
    blGlobals.developer = 0;
    EXPECT_EQ(imports.Printed(BPT_ERROR), "AAS_EnableRoutingArea: areanum 5 out of range\n"
                                          "AAS_AreaTravelTimeToGoalArea: goalareanum 9 out of range\n"
                                          "AAS_AreaTravelTimeToGoalArea: areanum -1 out of range\n");
}

TEST_F(AasRoute, DisablingAPortalDropsBothClustersAndEveryPortalCache) {
    LoadAndStart(TwoRoomsAndADoor());
    int time, reach;
    ASSERT_TRUE(AAS_AreaTravelTimeToGoalArea(1, nullptr, 5, kWalkFlags, &time, &reach));
    ASSERT_GT(CachesOfCluster(1), 0);
    ASSERT_GT(CachesOfCluster(2), 0);
    ASSERT_GT(PortalCaches(), 0);
    EXPECT_EQ(AAS_EnableRoutingArea(3, 0), 1);
    EXPECT_EQ(CachesOfCluster(1), 0);
    EXPECT_EQ(CachesOfCluster(2), 0);
    EXPECT_EQ(PortalCaches(), 0);
    Frame();
    EXPECT_FALSE(AAS_AreaTravelTimeToGoalArea(1, nullptr, 5, kWalkFlags, &time, &reach));
}

TEST_F(AasRoute, SameAreaAndQueriesBeforeRouting) {
    int time = -1, reach = -1;
    EXPECT_FALSE(AAS_AreaTravelTimeToGoalArea(1, nullptr, 2, kWalkFlags, &time, &reach));
    EXPECT_EQ(exports->AAS_TravelTimeExport(1, nullptr, 2, kWalkFlags), 0);
    LoadAndStart(Corridor());
    const int updates = aasRouting.areaCacheUpdates;
    EXPECT_TRUE(AAS_AreaTravelTimeToGoalArea(3, nullptr, 3, kWalkFlags, &time, &reach));
    EXPECT_EQ(time, 1);
    EXPECT_EQ(reach, 0);
    EXPECT_EQ(aasRouting.areaCacheUpdates, updates);
    // A travel type the flags leave out is not taken.
    Frame();
    EXPECT_FALSE(AAS_AreaTravelTimeToGoalArea(1, nullptr, 6, TRAVELFLAG_AIR, &time, &reach));
}

TEST_F(AasRoute, TheFrameLimitRefusesNewCachesUntilTheNextFrame) {
    LoadAndStart(Corridor());
    aasWorld->frameRoutingUpdates = AAS_MAX_FRAME_ROUTING_UPDATES + 1;
    int time, reach;
    // A goal the set-up did not cache, with flags of its own.
    const int flags = kWalkFlags | 0x4;
    EXPECT_FALSE(AAS_AreaTravelTimeToGoalArea(1, nullptr, 6, flags, &time, &reach));
    Frame();
    EXPECT_TRUE(AAS_AreaTravelTimeToGoalArea(1, nullptr, 6, flags, &time, &reach));
}

TEST_F(AasRoute, ABudgetOfZeroDropsTheOldestCachesBeforeEveryQuery) {
    exports->BotLibSetVariable("max_routingcache", "0");
    LoadAndStart(TwoRoomsAndADoor());
    // The set-up's caches, which the route cache file holds and the budget
    // does not count, are gone first: only the queries' caches are left.
    DropEveryCache();
    aasRouting.totalCacheSize = 0;
    int time, reach;
    ASSERT_TRUE(AAS_AreaTravelTimeToGoalArea(1, nullptr, 5, kWalkFlags, &time, &reach));
    const int64_t afterFirst = aasRouting.totalCacheSize;
    EXPECT_GT(afterFirst, 0);
    // The next query starts from nothing: only portal-area caches, which the
    // oldest-first rule keeps for the portal caches, survive it.
    Frame();
    ASSERT_TRUE(AAS_AreaTravelTimeToGoalArea(5, nullptr, 1, kWalkFlags, &time, &reach));
    EXPECT_EQ(PortalCaches(), 1);
    EXPECT_EQ(aasWorld->portalcache[5], nullptr);
    EXPECT_NE(aasWorld->portalcache[1], nullptr);
    // With the default budget, caches stay.
    Restart();
    LoadAndStart(TwoRoomsAndADoor());
    ASSERT_TRUE(AAS_AreaTravelTimeToGoalArea(1, nullptr, 5, kWalkFlags, &time, &reach));
    Frame();
    ASSERT_TRUE(AAS_AreaTravelTimeToGoalArea(5, nullptr, 1, kWalkFlags, &time, &reach));
    EXPECT_NE(aasWorld->portalcache[5], nullptr);
    EXPECT_NE(aasWorld->portalcache[1], nullptr);
}

// The budget drops the cache of the smallest time, of equal times the first
// met walking the lists in order: area caches by cluster and cluster area
// (never one whose goal is a portal), portal caches by goal area, each list
// from its head. Caches of assorted times and travel flags, dropped one
// pair at a time, go in the order such a walk finds them.
TEST_F(AasRoute, TheOldestCachesGoFirstInTheOrderOfTheLists) {
    LoadAndStart(tools::SampleMap_DescribeAreas().Build());
    const int numAreas = aasWorld->count[AASLUMP_AREAS];
    int seed = 3;
    for (int q = 0; q < 60; q++) {
        if (q % 7 == 0) Frame();
        const int start = 1 + static_cast<int>(Math_RandomFromSeed(&seed) * (numAreas - 1)) % (numAreas - 1);
        const int goal = 1 + static_cast<int>(Math_RandomFromSeed(&seed) * (numAreas - 1)) % (numAreas - 1);
        const int flags = q % 3 == 0 ? kWalkFlags | 0x4 : q % 3 == 1 ? kWalkFlags | 0x8 : AAS_DEFAULT_TRAVELFLAGS;
        int time, reach;
        aasWorld->frameRoutingUpdates = 0;
        AAS_AreaTravelTimeToGoalArea(start, nullptr, goal, flags, &time, &reach);
    }
    auto walk = [&](bool portal) {
        std::vector<aasRoutingCache_t *> all;
        if (portal) {
            for (int a = 0; a < numAreas; a++) {
                for (aasRoutingCache_t *c = aasWorld->portalcache[a]; c; c = c->next) all.push_back(c);
            }
            return all;
        }
        for (int cl = 1; cl < aasWorld->count[AASLUMP_CLUSTERS]; cl++) {
            for (int k = 0; k < AAS_Lump<aasCluster_t>(aasWorld, AASLUMP_CLUSTERS)[cl].numareas; k++) {
                for (aasRoutingCache_t *c = *AAS_AreaCacheList(cl, k); c; c = c->next) all.push_back(c);
            }
        }
        return all;
    };
    auto oldest = [&](bool portal) -> aasRoutingCache_t * {
        aasRoutingCache_t *best = nullptr;
        float bestTime = 1e9f;
        for (aasRoutingCache_t *c : walk(portal)) {
            if (!portal && AAS_SETTINGS(aasWorld)[c->areanum].cluster < 0) continue;
            if (c->time < bestTime) {
                best = c;
                bestTime = c->time;
            }
        }
        return best;
    };
    int drops = 0;
    for (;;) {
        const std::vector<aasRoutingCache_t *> areaBefore = walk(false), portalBefore = walk(true);
        aasRoutingCache_t *area = oldest(false), *portal = oldest(true);
        ASSERT_EQ(AAS_DropOldestCache(), area || portal ? 1 : 0);
        if (!area && !portal) break;
        std::vector<aasRoutingCache_t *> areaAfter = areaBefore, portalAfter = portalBefore;
        if (area) areaAfter.erase(std::find(areaAfter.begin(), areaAfter.end(), area));
        if (portal) portalAfter.erase(std::find(portalAfter.begin(), portalAfter.end(), portal));
        ASSERT_EQ(walk(false), areaAfter) << drops;
        ASSERT_EQ(walk(true), portalAfter) << drops;
        drops++;
    }
    EXPECT_GT(drops, 20);
}

TEST_F(AasRoute, BlockingTheDoorwayBetweenRoomsBAndC) {
    LoadAndStart(tools::SampleMap_DescribeAreas().Build(), true);
    const float inA[3] = {112, 256, 24};
    const int roomA = AAS_PointAreaNum(inA), roomC = 10;
    int time, reach;
    ASSERT_TRUE(AAS_AreaTravelTimeToGoalArea(roomA, inA, roomC, AAS_DEFAULT_TRAVELFLAGS, &time, &reach));
    const int open = time;
    const float mins[3] = {1230, 515, 10}, maxs[3] = {1330, 525, 30};
    exports->AAS_BlockAreasInBox(mins, maxs, 1);
    EXPECT_EQ(aasWorld, &aasWorlds[1]);
    for (int world = 0; world < 2; world++) {
        AAS_SetCurrentWorld(world);
        Frame();
        EXPECT_TRUE(AAS_SETTINGS(aasWorld)[9].areaflags & AREA_DISABLED);
        EXPECT_FALSE(AAS_AreaTravelTimeToGoalArea(roomA, inA, roomC, AAS_DEFAULT_TRAVELFLAGS, &time, &reach));
    }
    const float same[3] = {5, 5, 5};
    exports->AAS_BlockAreasInBox(same, same, 0);
    for (int world = 0; world < 2; world++) {
        AAS_SetCurrentWorld(world);
        Frame();
        ASSERT_TRUE(AAS_AreaTravelTimeToGoalArea(roomA, inA, roomC, AAS_DEFAULT_TRAVELFLAGS, &time, &reach));
        EXPECT_EQ(time, open);
    }
}

TEST_F(AasRoute, TravelFlagsAndTimesInsideAnArea) {
    LoadAndStart(Corridor());
    const struct {
        int type, flag;
    } types[] = {{0, TRAVELFLAG_INVALID}, {1, TRAVELFLAG_INVALID}, {2, 0x2},       {7, 0x80},
                 {18, 0x40000},         {19, 0x1000000},        {20, TRAVELFLAG_INVALID},
                 {31, TRAVELFLAG_INVALID}, {32, TRAVELFLAG_INVALID}, {-1, TRAVELFLAG_INVALID},
                 {INT_MIN, TRAVELFLAG_INVALID}};
    for (const auto &t : types) EXPECT_EQ(AAS_TravelTypeFlag(t.type), t.flag) << t.type;

    aasAreaSettings_t &s = AAS_SETTINGS(aasWorld)[1];
    const struct {
        int contents;
        int flags;
    } contents[] = {{0, TRAVELFLAG_AIR},
                    {AREACONTENTS_WATER | AREACONTENTS_LAVA, TRAVELFLAG_WATER},
                    {AREACONTENTS_SLIME | AREACONTENTS_LAVA, TRAVELFLAG_SLAG},
                    {AREACONTENTS_LAVA, TRAVELFLAG_LAVA},
                    {0x100 | 0x400, TRAVELFLAG_AIR | TRAVELFLAG_NOENTRY | TRAVELFLAG_NOENTRY2}};
    for (const auto &c : contents) {
        s.contents = c.contents;
        EXPECT_EQ(AAS_AreaTravelFlags(1), c.flags) << c.contents;
    }
    s.contents = 0;

    const float a[3] = {0, 0, 0}, b[3] = {100, 0, 0};
    const struct {
        float steepness;
        int presence, areaflags, time;
    } times[] = {
        {0, PRES_NORMAL, 0, 33},
        {0, PRES_CROUCH, 0, 130},
        {0, PRES_NORMAL, AREA_LIQUID, 100},
        {1, PRES_NORMAL, 0, 660},
        {std::numeric_limits<float>::infinity(), PRES_NORMAL, 0, INT_MAX},
        {std::numeric_limits<float>::quiet_NaN(), PRES_NORMAL, 0, INT_MAX},
        {1e30f, PRES_NORMAL, 0, INT_MAX},
        {-1e30f, PRES_NORMAL, 0, 1},
    };
    for (const auto &t : times) {
        s.groundsteepness = t.steepness;
        s.presencetype = t.presence;
        s.areaflags = t.areaflags;
        EXPECT_EQ(AAS_TravelTimeInArea(1, a, b), t.time) << t.steepness << " " << t.presence;
    }
}

TEST_F(AasRoute, ReachabilityQueries) {
    LoadAndStart(Corridor());
    imports.prints.clear();
    const aasAreaSettings_t &s = AAS_SETTINGS(aasWorld)[3];
    ASSERT_EQ(s.numreachableareas, 2);
    EXPECT_EQ(AAS_NextAreaReachability(3, 0), s.firstreachablearea);
    EXPECT_EQ(AAS_NextAreaReachability(3, s.firstreachablearea), s.firstreachablearea + 1);
    EXPECT_EQ(AAS_NextAreaReachability(3, s.firstreachablearea + 1), 0);
    EXPECT_EQ(AAS_NextAreaReachability(3, s.firstreachablearea - 1), 0);
    EXPECT_EQ(AAS_NextAreaReachability(7, 0), 0);
    EXPECT_THAT(imports.Printed(BPT_FATAL), HasSubstr("AAS_NextAreaReachability: reachnum < settings->firstreachableara"));
    EXPECT_EQ(imports.Printed(BPT_ERROR), "AAS_NextAreaReachability: areanum 7 out of range\n");

    EXPECT_EQ(exports->AAS_AreaReachability(3), 2);
    EXPECT_EQ(exports->AAS_AreaReachability(0), 0);
    EXPECT_EQ(exports->AAS_AreaReachability(-1), 0);
    EXPECT_EQ(exports->AAS_AreaReachability(7), 0);
    EXPECT_THAT(imports.Printed(BPT_FATAL), HasSubstr("AAS_AreaReachability: areanum -1 out of range"
                                                      "AAS_AreaReachability: areanum 7 out of range"));
    const float wet[3] = {10, 10, 11.5f}, dry[3] = {10, 10, 12};
    EXPECT_EQ(exports->AAS_PointInLiquid(wet), 1);
    EXPECT_EQ(exports->AAS_PointInLiquid(dry), 0);

    botReachability_t &elevator = AAS_REACH(aasWorld)[3];
    elevator.traveltype = 11;
    elevator.facenum = 5;
    botReachability_t &bob = AAS_REACH(aasWorld)[6];
    bob.traveltype = 19;
    bob.facenum = (7 << 16) | 5;
    EXPECT_EQ(AAS_ReachabilityForModel(0, 5), 3);
    EXPECT_EQ(AAS_ReachabilityForModel(3, 5), 6);
    EXPECT_EQ(AAS_ReachabilityForModel(6, 5), 0);
    EXPECT_EQ(AAS_ReachabilityForModel(1000, 5), 0);

    botReachability_t out;
    AAS_CopyReachability(3, &out);
    EXPECT_EQ(std::memcmp(&out, &elevator, sizeof(out)), 0);
    AAS_CopyReachability(aasWorld->count[AASLUMP_REACHABILITY], &out);
    EXPECT_EQ(out.traveltype, 0);
    EXPECT_EQ(out.areanum, 0);
}

// ---------------------------------------------------------------------------
// Visibility.

TEST(AasVisibility, RowsAreRunsOfAtMost255) {
    std::vector<unsigned char> vis(300, 1), out(700);
    ASSERT_EQ(AAS_CompressVis(vis.data(), 300, out.data()), 4);
    EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.begin() + 4), (std::vector<unsigned char>{1, 255, 1, 45}));
    vis.assign(300, 0);
    vis[0] = 1;
    vis[299] = 1;
    ASSERT_EQ(AAS_CompressVis(vis.data(), 300, out.data()), 8);
    EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.begin() + 8),
              (std::vector<unsigned char>{1, 1, 0, 255, 0, 43, 1, 1}));
    std::vector<unsigned char> back(300, 7);
    DecompressVis(out.data(), 8, 300, back.data());
    EXPECT_EQ(back, vis);
}

TEST_F(AasRoute, DecompressingStopsAtTheEndAndSkipsEmptyRuns) {
    const unsigned char row[] = {1, 0, 1, 3, 0, 2, 1, 200};
    unsigned char out[8];
    DecompressVis(row, sizeof(row), 8, out);
    EXPECT_EQ(std::vector<unsigned char>(out, out + 8), (std::vector<unsigned char>{1, 1, 1, 0, 0, 1, 1, 1}));
    EXPECT_EQ(imports.Printed(BPT_FATAL), "DecompressVis: 0 repeat");
}

TEST_F(AasRoute, VisibilityFromWaypointsOnTheFloor) {
    LoadAndStart(tools::SampleMap_DescribeAreas().Build());
    // Waypoints 24 above the floor below each area's centre.
    EXPECT_EQ(aasWorld->areawaypoints[1][0], 112);
    EXPECT_EQ(aasWorld->areawaypoints[1][2], 24);
    // West and east of room A see each other only around the pillar.
    EXPECT_EQ(AAS_AreaVisibleFrom(1, 1), 1);
    EXPECT_EQ(AAS_AreaVisibleFrom(1, 3), 1);
    EXPECT_EQ(AAS_AreaVisibleFrom(1, 2), 0);
    EXPECT_EQ(AAS_AreaVisibleFrom(2, 5), 1);
    EXPECT_EQ(AAS_AreaVisibleFrom(1, 10), 0);
    EXPECT_EQ(AAS_AreaVisibleFrom(0, 1), 0);
    int total = 8 * 11;
    for (int a = 1; a < 11; a++) total += aasWorld->areavisibilitySize[a];
    EXPECT_THAT(imports.AllPrinted(),
                HasSubstr("AAS_CreateVisibility: compressed vis size = " + std::to_string(total) + "\n"));
}

// ---------------------------------------------------------------------------
// Searches.

class AasSearch : public AasRoute {
protected:
    void SetUp() override {
        AasRoute::SetUp();
        LoadAndStart(tools::SampleMap_DescribeAreas().Build());
    }
    void Place(int entnum, float x, float y) {
        botEntityUpdate_t s{};
        s.type = 1;
        s.solid = 2;
        s.origin[0] = x, s.origin[1] = y, s.origin[2] = 24;
        s.mins[0] = s.mins[1] = -15, s.mins[2] = -24;
        s.maxs[0] = s.maxs[1] = 15, s.maxs[2] = 32;
        ASSERT_EQ(exports->BotUpdateEntity(entnum, &s), BLR_OK);
    }
};

TEST_F(AasSearch, HidingBehindThePillarOncePerFrame) {
    // The searcher in the south of room A, seen by the enemy in the west.
    const float origin[3] = {256, 112, 24}, enemy[3] = {112, 256, 24};
    float hide[3] = {0, 0, 0};
    ASSERT_EQ(exports->AAS_HidePositionExport(origin, 1, 3, enemy, 2, 1, hide), 1);
    const int area = AAS_PointAreaNum(hide);
    EXPECT_EQ(area, 2);  // east, behind the pillar
    for (int k = 0; k < 3; k++) EXPECT_EQ(hide[k], aasWorld->areawaypoints[2][k]);
    // The start was asked first, then the area, which the game said it
    // could not see.
    ASSERT_EQ(visibleAsked.size(), 2u);
    EXPECT_EQ(visibleAsked[0], 3);
    EXPECT_EQ(visibleAsked[1], 2);
    EXPECT_FALSE(LineOfSight(enemy, hide));

    EXPECT_EQ(exports->AAS_HidePositionExport(origin, 1, 3, enemy, 2, 1, hide), 0);
    EXPECT_EQ(visibleAsked.size(), 2u);
    Frame();
    EXPECT_EQ(exports->AAS_HidePositionExport(origin, 1, 3, enemy, 2, 1, hide), 1);
}

TEST_F(AasSearch, AnAreaTheEnemyCanSeeIsNoHidingPlace) {
    // The enemy at the doorway sees the whole east of the room; the
    // searcher in the east is seen, and no area the flood reaches is
    // hidden except the west, which the game confirms.
    const float origin[3] = {400, 256, 24}, enemy[3] = {520, 256, 24};
    const int area = AAS_FindHidePosition(1, origin, 2, 2, enemy, 5, AAS_DEFAULT_TRAVELFLAGS);
    EXPECT_EQ(area, 1);
    EXPECT_EQ(visibleAsked.back(), 1);
}

TEST_F(AasSearch, AttackSpotsTheGameAgreesWith) {
    Place(1, 256, 112);  // the searcher, south
    Place(2, 112, 256);  // the enemy, west
    attackYes[4] = 1;    // the game says the north box is a good spot
    float spot[3] = {0, 0, 0};
    EXPECT_EQ(exports->AAS_FindAttackSpot(1, 1, 2, 1000, AAS_DEFAULT_TRAVELFLAGS, spot), 4);
    for (int k = 0; k < 3; k++) EXPECT_EQ(spot[k], aasWorld->areawaypoints[4][k]);
    // Only areas the enemy's area sees are put to the game.
    for (int asked : attackAsked) EXPECT_TRUE(AAS_AreaVisibleFrom(1, asked)) << asked;
    const size_t asked = attackAsked.size();
    EXPECT_EQ(exports->AAS_FindAttackSpot(1, 1, 2, 1000, AAS_DEFAULT_TRAVELFLAGS, spot), 0);
    EXPECT_EQ(attackAsked.size(), asked);

    // Out of range everywhere: nothing.
    Frame();
    Place(1, 256, 112);
    Place(2, 112, 256);
    EXPECT_EQ(exports->AAS_FindAttackSpot(1, 1, 2, 1, AAS_DEFAULT_TRAVELFLAGS, spot), 0);
}

}  // namespace
}  // namespace zaln::test
