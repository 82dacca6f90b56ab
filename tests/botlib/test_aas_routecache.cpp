// The route cache file: written by the first load, read by the next with the
// same answers, and rejected (then rebuilt and rewritten) when it does not
// fit the world or comes from an older writer whose routes to doorways
// differ.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/botlib/all_pairs.h"
#include "tests/botlib/door_rooms.h"
#include "tests/botlib/route_fixture.h"
#include "tests/shim/shim.h"
#include "tools/route_cache_writer.h"

namespace zaln::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char *kCacheFile = "maps/test_b0.rcd";
constexpr const char *kBuilt = "AAS_CreateAllRoutingCache\n";
constexpr const char *kWritten = "\nroute cache written to maps/test_b0.rcd\n";

TEST(BotCrc16, CheckValue) {
    const char *check = "123456789";
    EXPECT_EQ(BotCrc16(reinterpret_cast<const unsigned char *>(check), 9), 0x29B1);
    EXPECT_EQ(BotCrc16(nullptr, 0), 0xFFFF);
}

class AasRouteCache : public RouteTest {
protected:
    // Every route of the world a frame apart: (time, reachability) pairs.
    std::vector<std::pair<int, int>> AllRoutes() {
        std::vector<std::pair<int, int>> out;
        const int numAreas = aasWorld->count[AASLUMP_AREAS];
        for (int goal = 1; goal < numAreas; goal++) {
            for (int start = 1; start < numAreas; start++) {
                Frame();
                int time = 0, reach = 0;
                AAS_AreaTravelTimeToGoalArea(start, AAS_AREAS(aasWorld)[start].center, goal, AAS_DEFAULT_TRAVELFLAGS,
                                             &time, &reach);
                out.emplace_back(time, reach);
            }
        }
        return out;
    }

    void Reload(const tools::aasWorldLumps_t &w) {
        Restart();
        LoadAndStart(w);
    }

    int32_t HeaderWord(int index) {
        int32_t v;
        std::memcpy(&v, imports.files[kCacheFile].data() + 4 * index, 4);
        return v;
    }
    void SetWord(std::string &bytes, size_t offset, int32_t v) { std::memcpy(&bytes[offset], &v, 4); }
    int32_t Word(const std::string &bytes, size_t offset) {
        int32_t v;
        std::memcpy(&v, bytes.data() + offset, 4);
        return v;
    }
    // Offsets of the cache records, the first row length and the waypoints.
    struct layout_t {
        std::vector<size_t> records;
        size_t firstRow;
        size_t waypoints;
    };
    layout_t Layout(const std::string &bytes) {
        layout_t l;
        size_t at = 36;
        const int records = Word(bytes, 28) + Word(bytes, 32);
        for (int k = 0; k < records; k++) {
            l.records.push_back(at);
            at += static_cast<size_t>(Word(bytes, at));
        }
        l.firstRow = at;
        for (int a = 0; a < Word(bytes, 8); a++) at += 4 + static_cast<size_t>(Word(bytes, at));
        l.waypoints = at;
        return l;
    }

    const tools::aasWorldLumps_t sample = tools::SampleMap_DescribeAreas().Build();
};

TEST_F(AasRouteCache, TheSecondLoadReadsWhatTheFirstWrote) {
    LoadAndStart(sample);
    const std::string first = imports.AllPrinted();
    EXPECT_THAT(first, HasSubstr("AAS_CreateVisibility: compressed vis size = "));
    EXPECT_THAT(first, HasSubstr(kBuilt));
    EXPECT_THAT(first, HasSubstr(kWritten));
    ASSERT_TRUE(imports.files.count(kCacheFile));
    EXPECT_EQ(HeaderWord(0), 0x4352454D);
    EXPECT_EQ(HeaderWord(1), kIsSinglePlayer ? 15 : 12);
    EXPECT_EQ(HeaderWord(2), 11);
    EXPECT_EQ(HeaderWord(3), 5);
    EXPECT_EQ(HeaderWord(4), BotCrc16(static_cast<const unsigned char *>(aasWorld->lump[AASLUMP_AREAS]), 11 * 48));
    EXPECT_EQ(HeaderWord(5), BotCrc16(static_cast<const unsigned char *>(aasWorld->lump[AASLUMP_CLUSTERS]), 5 * 16));
    EXPECT_EQ(HeaderWord(6), BotCrc16(static_cast<const unsigned char *>(aasWorld->lump[AASLUMP_REACHABILITY]),
                                      aasWorld->count[AASLUMP_REACHABILITY] * 44));
    EXPECT_GT(HeaderWord(7), 0);
    EXPECT_GT(HeaderWord(8), 0);
    // The room-A-to-room-C route: through the corridor, first into the
    // south or north box around the pillar.
    const float inA[3] = {112, 256, 24};
    int time = 0, reach = 0;
    ASSERT_TRUE(AAS_AreaTravelTimeToGoalArea(1, inA, 10, AAS_DEFAULT_TRAVELFLAGS, &time, &reach));
    const std::vector<std::pair<int, int>> answers = AllRoutes();
    const std::string written = imports.files[kCacheFile];
    const float(*waypoints)[3] = aasWorld->areawaypoints;
    std::vector<float> firstWaypoints(&waypoints[0][0], &waypoints[0][0] + 33);

    Reload(sample);
    const std::string second = imports.AllPrinted();
    EXPECT_THAT(second, Not(HasSubstr("AAS_CreateVisibility")));
    EXPECT_THAT(second, Not(HasSubstr(kBuilt)));
    EXPECT_THAT(second, Not(HasSubstr("route cache written")));
    EXPECT_TRUE(imports.files[kCacheFile] == written);
    EXPECT_EQ(std::vector<float>(&aasWorld->areawaypoints[0][0], &aasWorld->areawaypoints[0][0] + 33),
              firstWaypoints);
    int time2 = 0, reach2 = 0;
    ASSERT_TRUE(AAS_AreaTravelTimeToGoalArea(1, inA, 10, AAS_DEFAULT_TRAVELFLAGS, &time2, &reach2));
    EXPECT_EQ(time2, time);
    EXPECT_EQ(reach2, reach);
    EXPECT_EQ(AllRoutes(), answers);
    EXPECT_EQ(AAS_AreaVisibleFrom(1, 2), 0);
    EXPECT_EQ(AAS_AreaVisibleFrom(1, 3), 1);
}

// Rooms of n x n boxes of 64 units in a row, a cluster each, joined by
// doorway boxes that are their portals. With no-entry areas, the last box
// of every room after the first is one, of contents 0x100, 0x400 and both
// in turn: routes lead out of them but never through them, and a query
// that starts or ends in one asks for caches of its own.
tools::aasWorldLumps_t RoomsInARow(int rooms, int n, bool noEntry = false) {
    tools::AasBuilder b;
    std::vector<int> room, doors, clusters;
    int lastDoor = 0;
    for (int r = 0; r < rooms; r++) {
        const float x0 = static_cast<float>(r) * (64.0f * static_cast<float>(n) + 16);
        room.clear();
        for (int y = 0; y < n; y++) {
            for (int x = 0; x < n; x++) {
                tools::aasBoxDesc_t box = Box(x0 + 64.0f * x, 64.0f * y, 0, x0 + 64.0f * (x + 1), 64.0f * (y + 1), 128);
                if (noEntry && r > 0 && x == n - 1 && y == n - 1) {
                    constexpr int kContents[3] = {AREACONTENTS_NOENTRY, AREACONTENTS_NOENTRY2,
                                                  AREACONTENTS_NOENTRY | AREACONTENTS_NOENTRY2};
                    box.contents = kContents[(r - 1) % 3];
                }
                room.push_back(b.AddBox(box));
            }
        }
        auto cell = [&](int x, int y) { return room[static_cast<size_t>(y * n + x)]; };
        for (int y = 0; y < n; y++) {
            for (int x = 0; x < n; x++) {
                if (x + 1 < n) Walk(b, cell(x, y), cell(x + 1, y), x0 + 64.0f * (x + 1), 64.0f * y + 32);
                if (y + 1 < n) Walk(b, cell(x, y), cell(x, y + 1), x0 + 64.0f * x + 32, 64.0f * (y + 1));
            }
        }
        if (lastDoor) Walk(b, lastDoor, cell(0, n / 2), x0, 64.0f * (n / 2) + 32);
        clusters.push_back(b.AddCluster(room));
        if (r + 1 < rooms) {
            const float dx = x0 + 64.0f * n;
            lastDoor = b.AddBox(Box(dx, 64.0f * (n / 2), 0, dx + 16, 64.0f * (n / 2 + 1), 128));
            Walk(b, cell(n - 1, n / 2), lastDoor, dx, 64.0f * (n / 2) + 32);
            doors.push_back(lastDoor);
        }
    }
    for (size_t r = 0; r + 1 < clusters.size(); r++) b.AddPortal(doors[r], clusters[r], clusters[r + 1]);
    return b.Build();
}

// With a budget far below what its caches take, the first load keeps every
// cache the set-up makes until the file is written: the file is the one a
// budget too big to matter gives. Then the budget holds again for the
// caches made later, and the next load reads the file.
TEST_F(AasRouteCache, AFirstLoadOverTheBudgetWritesEveryCache) {
    const tools::aasWorldLumps_t rooms = RoomsInARow(4, 8);
    exports->BotLibSetVariable("max_routingcache", "65536");
    LoadAndStart(rooms);
    const std::string unbounded = imports.files[kCacheFile];
    const int portalCaches = HeaderWord(7), areaCaches = HeaderWord(8);
    int routingAreas = 0;
    for (int a = 1; a < aasWorld->count[AASLUMP_AREAS]; a++) routingAreas += (AAS_SETTINGS(aasWorld)[a].numreachableareas > 0);
    EXPECT_EQ(routingAreas, 4 * 64 + 3);
    if constexpr (kIsSinglePlayer) {
        // Every goal's cache in its cluster (a doorway's in both), every
        // goal's portal cache.
        EXPECT_EQ(areaCaches, routingAreas + 3);
        EXPECT_EQ(portalCaches, routingAreas);
    }

    Restart();
    imports.files.erase(kCacheFile);
    exports->BotLibSetVariable("max_routingcache", "1");
    LoadAndStart(rooms);
    EXPECT_THAT(imports.AllPrinted(), HasSubstr(kWritten));
    EXPECT_EQ(HeaderWord(7), portalCaches);
    EXPECT_EQ(HeaderWord(8), areaCaches);
    EXPECT_TRUE(imports.files[kCacheFile] == unbounded);
    // Once the file is written its caches count as the ones a later load
    // reads do: not against the budget, which holds for those made later.
    EXPECT_EQ(aasRouting.totalCacheSize, 0);
    Frame();
    int time = 0, reach = 0;
    const int flags = AAS_DEFAULT_TRAVELFLAGS | 0x40000;  // flags of no cache the set-up made
    EXPECT_TRUE(AAS_AreaTravelTimeToGoalArea(1, nullptr, 200, flags, &time, &reach));
    EXPECT_GT(aasRouting.totalCacheSize, 1024);
    // Over the budget, the next query first drops old caches down to it.
    Frame();
    int other = 0;
    EXPECT_TRUE(AAS_AreaTravelTimeToGoalArea(1, nullptr, 150, flags, &other, &reach));
    EXPECT_LE(aasRouting.totalCacheSize, 1024 + 2 * (72 + 3 * 66) + (72 + 3 * 4));

    Restart();
    exports->BotLibSetVariable("max_routingcache", "1");
    LoadAndStart(rooms);
    EXPECT_THAT(imports.AllPrinted(), Not(HasSubstr(kBuilt)));
    EXPECT_TRUE(imports.files[kCacheFile] == unbounded);
    int time2 = 0, reach2 = 0;
    EXPECT_TRUE(AAS_AreaTravelTimeToGoalArea(1, nullptr, 200, flags, &time2, &reach2));
    EXPECT_EQ(time2, time);
    EXPECT_EQ(reach2, reach);
}

// Two clusters whose areas come one cluster after the other: in the first,
// area 3 reaches area 2 only through the second cluster (portals 4 and 6),
// while area 1 walks straight to it.
tools::aasWorldLumps_t ADetourThroughAnotherCluster() {
    tools::AasBuilder b;
    for (int k = 0; k < 7; k++) b.AddBox(Box(64.0f * k, 0, 0, 64.0f * (k + 1), 64, 128));
    // 1 - 2 - ... ; 3 - 4(portal) - 5 - 6(portal) - 2, one way back into 2
    Walk(b, 1, 2, 64, 32);
    Walk(b, 3, 4, 192, 32);
    Walk(b, 4, 5, 256, 32);
    Walk(b, 5, 6, 320, 32);
    const float at[3] = {128, 32, 24};
    b.AddReachability(6, 2, 2, at, at, 1);
    Walk(b, 5, 7, 384, 32);
    const int first = b.AddCluster({1, 2, 3}), second = b.AddCluster({5, 7});
    b.AddPortal(4, first, second);
    b.AddPortal(6, second, first);
    return b.Build();
}

// The open level's shape of one large cluster behind one portal, a room
// behind it and a walled-off ledge, with no-entry areas of both kinds and
// of both in the field.
tools::aasWorldLumps_t OneClusterBehindOnePortal() {
    tools::openLevelDesc_t desc{12, 8, 1, 6, 4};
    desc.roomCells = 3;
    desc.ledge = true;
    desc.airInClusters = false;
    desc.noEntryEvery = 7;
    return tools::OpenLevel_Areas(desc);
}

// The caches the set-up makes, and so the file it writes, are those of
// asking a route for every pair of routing areas, on worlds whose clusters
// and portals come in area order one after another, where a start in the
// goal's own cluster has its route only through another one, and where
// queries from and to no-entry areas of both kinds ask for caches of their
// own.
TEST_F(AasRouteCache, TheSetUpMakesTheCachesOfAskingEveryPair) {
    const struct {
        const char *name;
        tools::aasWorldLumps_t world;
        bool noEntry;
    } worlds[] = {
        {"sample map", sample, false},
        {"rooms in a row", RoomsInARow(4, 3), false},
        {"rooms in a row with no-entry areas", RoomsInARow(5, 3, true), true},
        {"detour", ADetourThroughAnotherCluster(), false},
        {"one cluster behind one portal", OneClusterBehindOnePortal(), true},
        {"doorways facing either way", DoorRooms(5, 1, 2, true), false},
        {"doorways around loops and dead ends", DoorRooms(3, 3, 2, true), false},
    };
    // The set-up's caches towards each goal in its own cluster are made on
    // the calling thread alone, and on several.
    for (const int threads : {1, 4}) {
        aasRowThreads = threads;
        for (const auto &w : worlds) {
            SCOPED_TRACE(std::string(w.name) + ", threads " + std::to_string(threads));
            Restart();
            imports.files.erase(kCacheFile);
            LoadAndStart(w.world);
            const std::string written = imports.files[kCacheFile];
            DropEveryCache();
            AskEveryPair();
            AAS_SaveRouteCache();
            EXPECT_TRUE(imports.files[kCacheFile] == written) << imports.files[kCacheFile].size() << " against "
                                                               << written.size();
            EXPECT_GT(HeaderWord(8), 0);
            // Caches for routes from or to no-entry areas of each kind.
            int flagged[2] = {0, 0};
            for (size_t at : Layout(written).records) {
                const int32_t flags = Word(written, at + 32);
                flagged[0] += (flags & 0x800000) != 0;
                flagged[1] += (flags & 0x2000000) != 0;
            }
            EXPECT_EQ(flagged[0] > 0, w.noEntry);
            EXPECT_EQ(flagged[1] > 0, w.noEntry);
        }
    }
    aasRowThreads = 0;
}

// The portal caches towards the world's doorways, and how many more asking
// every route to a doorway from every area with reachabilities makes.
struct doorwayCaches_t {
    int held = 0, made = 0;
};
doorwayCaches_t AskEveryRouteToADoorway() {
    doorwayCaches_t c;
    const int numAreas = aasWorld->count[AASLUMP_AREAS];
    for (int d = 1; d < numAreas; d++) {
        if (AAS_SETTINGS(aasWorld)[d].cluster >= 0) continue;
        for (const aasRoutingCache_t *p = aasWorld->portalcache[d]; p; p = p->next) c.held++;
    }
    const int before = aasRouting.portalCacheUpdates;
    for (int d = 1; d < numAreas; d++) {
        if (AAS_SETTINGS(aasWorld)[d].cluster >= 0) continue;
        for (int start = 1; start < numAreas; start++) {
            int time = 0, reach = 0;
            if (start != d && AAS_SETTINGS(aasWorld)[start].numreachableareas) {
                AAS_AreaTravelTimeToGoalArea(start, aasWorld->areawaypoints[start], d, AAS_DEFAULT_TRAVELFLAGS, &time,
                                             &reach);
            }
        }
    }
    c.made = aasRouting.portalCacheUpdates - before;
    return c;
}

// A file written now carries, in every record, the word that says its
// routes to doorways were relaxed out of both sides, so the next load keeps
// the portal caches towards doorways with the rest: asking every route to a
// doorway makes none again, on rooms whose doorways face either way and on
// the sample map.
TEST_F(AasRouteCache, TheNextLoadKeepsTheRoutesToDoorways) {
    const struct {
        const char *name;
        tools::aasWorldLumps_t world;
    } worlds[] = {
        {"rooms in a row", DoorRooms(4, 1, 3, false)},
        {"doorways facing either way", DoorRooms(3, 2, 2, true)},
        {"sample map", sample},
    };
    for (const auto &w : worlds) {
        SCOPED_TRACE(w.name);
        Restart();
        imports.files.erase(kCacheFile);
        LoadAndStart(w.world);
        const std::vector<std::pair<int, int>> answers = AllRoutes();
        const std::string written = imports.files[kCacheFile];
        tools::routeCacheFile_t file;
        ASSERT_TRUE(tools::RouteCache_Read(written, &file));
        int doorwayRecords = 0;
        for (const auto *list : {&file.portalCaches, &file.areaCaches}) {
            for (const tools::routeCacheEntry_t &e : *list) EXPECT_EQ(e.record.routes, RCROUTES_DOORWAY_BOTH_SIDES);
        }
        for (const tools::routeCacheEntry_t &e : file.portalCaches) {
            doorwayRecords += AAS_SETTINGS(aasWorld)[e.record.areanum].cluster < 0;
        }
        EXPECT_GT(doorwayRecords, 0);

        Reload(w.world);
        EXPECT_THAT(imports.AllPrinted(), Not(HasSubstr(kBuilt)));
        const doorwayCaches_t read = AskEveryRouteToADoorway();
        EXPECT_EQ(read.held, doorwayRecords);
        EXPECT_EQ(read.made, 0);
        EXPECT_EQ(AllRoutes(), answers);
        EXPECT_TRUE(imports.files[kCacheFile] == written);
    }
}

// A file of an older writer, whose records leave the routes word 0: its
// portal caches towards a doorway hold times only for the portals a route
// through the doorway's front cluster meets (here, where every doorway has
// its west room in front, none for the portals east of it). It is read as
// though there were no file: the load builds everything, writes the file a
// first load writes and gives that load's routes, from the east rooms too.
// An older file without caches towards doorways differs in nothing else,
// and is read.
TEST_F(AasRouteCache, AnOlderFileIsRebuiltAndAnswersAsAFreshLoad) {
    const tools::aasWorldLumps_t rooms = DoorRooms(4, 1, 3, false);
    LoadAndStart(rooms);
    const std::vector<std::pair<int, int>> answers = AllRoutes();
    const std::string fresh = imports.files[kCacheFile];
    tools::routeCacheFile_t file;
    ASSERT_TRUE(tools::RouteCache_Read(tools::RouteCache_AsOlderWriter(fresh), &file));
    int cleared = 0;
    for (tools::routeCacheEntry_t &e : file.portalCaches) {
        ASSERT_EQ(e.record.routes, 0);
        const int goalcluster = AAS_SETTINGS(aasWorld)[e.record.areanum].cluster;
        if (goalcluster >= 0) continue;
        for (size_t p = static_cast<size_t>(-goalcluster) + 1; p < e.reachabilities.size(); p++) {
            e.traveltimes[p] = 0;
            e.reachabilities[p] = 0;
            cleared++;
        }
    }
    ASSERT_GT(cleared, 0);
    imports.files[kCacheFile] = tools::RouteCache_Bytes(file);
    Reload(rooms);
    EXPECT_THAT(imports.AllPrinted(), HasSubstr(kBuilt));
    EXPECT_THAT(imports.AllPrinted(), HasSubstr(kWritten));
    EXPECT_EQ(imports.Printed(BPT_FATAL), "");
    EXPECT_TRUE(imports.files[kCacheFile] == fresh);
    // From the east room (areas 31 to 39) to the first doorway (area 10).
    Frame();
    EXPECT_GT(AAS_TravelTimeExport(35, nullptr, 10, AAS_DEFAULT_TRAVELFLAGS), 0);
    EXPECT_EQ(AllRoutes(), answers);
    // The next load reads the file written now.
    Reload(rooms);
    EXPECT_THAT(imports.AllPrinted(), Not(HasSubstr(kBuilt)));

    Restart();
    imports.files.erase(kCacheFile);
    tools::AasBuilder b;
    for (int k = 0; k < 3; k++) b.AddBox(Box(64.0f * k, 0, 0, 64.0f * (k + 1), 64, 128));
    Walk(b, 1, 2, 64, 32);
    Walk(b, 2, 3, 128, 32);
    b.SetOneCluster(true);
    const tools::aasWorldLumps_t noDoorways = b.Build();
    LoadAndStart(noDoorways);
    const std::string older = tools::RouteCache_AsOlderWriter(imports.files[kCacheFile]);
    ASSERT_FALSE(older.empty());
    ASSERT_FALSE(older == imports.files[kCacheFile]);
    imports.files[kCacheFile] = older;
    Reload(noDoorways);
    EXPECT_THAT(imports.AllPrinted(), Not(HasSubstr(kBuilt)));
    EXPECT_TRUE(imports.files[kCacheFile] == older);
}

TEST_F(AasRouteCache, AChangedWorldIsRebuiltWithoutAMessage) {
    LoadAndStart(sample);
    tools::aasWorldLumps_t changed = sample;
    changed.reachabilities[0].traveltime = 7;
    Reload(changed);
    EXPECT_THAT(imports.AllPrinted(), HasSubstr(kBuilt));
    EXPECT_THAT(imports.AllPrinted(), HasSubstr(kWritten));
    EXPECT_EQ(imports.Printed(BPT_FATAL), "");
    EXPECT_EQ(HeaderWord(6), BotCrc16(static_cast<const unsigned char *>(aasWorld->lump[AASLUMP_REACHABILITY]),
                                      aasWorld->count[AASLUMP_REACHABILITY] * 44));
}

TEST_F(AasRouteCache, IdentAndVersionAreNamed) {
    LoadAndStart(sample);
    const std::string good = imports.files[kCacheFile];
    const struct {
        int word;
        int32_t value;
        const char *message;
    } cases[] = {
        {0, 0x4352454E, "maps/test_b0.rcd is not a route cache dump\n"},
        {1, 11, kIsSinglePlayer ? "route cache dump has wrong version 11, should be 15"
                                : "route cache dump has wrong version 11, should be 12"},
        // A file of the other programs.
        {1, kIsSinglePlayer ? 12 : 15, kIsSinglePlayer ? "route cache dump has wrong version 12, should be 15"
                                                       : "route cache dump has wrong version 15, should be 12"},
    };
    for (const auto &c : cases) {
        std::string bad = good;
        SetWord(bad, 4 * static_cast<size_t>(c.word), c.value);
        imports.files[kCacheFile] = bad;
        TakeOutput();
        Reload(sample);
        // The single-player program names a stale file on the engine's
        // console, the others through the library's print.
        if constexpr (kIsSinglePlayer) {
            EXPECT_THAT(TakeOutput(), HasSubstr(c.message));
            EXPECT_THAT(imports.AllPrinted(), Not(HasSubstr(c.message)));
        } else {
            EXPECT_THAT(imports.Printed(BPT_FATAL), HasSubstr(c.message));
        }
        EXPECT_THAT(imports.AllPrinted(), HasSubstr(kWritten));
        EXPECT_TRUE(imports.files[kCacheFile] == good);
    }
}

TEST_F(AasRouteCache, RecordsThatDoNotFitTheWorldAreRebuilt) {
    LoadAndStart(sample);
    const std::string good = imports.files[kCacheFile];
    const layout_t l = Layout(good);
    ASSERT_EQ(l.records.size(), static_cast<size_t>(Word(good, 28) + Word(good, 32)));
    const size_t portal = l.records.front(), area = l.records.back();
    const struct {
        const char *what;
        std::function<void(std::string &)> change;
    } cases[] = {
        {"record shorter than its fields", [&](std::string &b) { SetWord(b, portal, 51); }},
        {"record length not 52 + 3n", [&](std::string &b) { SetWord(b, portal, Word(b, portal) + 1); }},
        {"portal cache of another portal count", [&](std::string &b) { SetWord(b, portal, Word(b, portal) + 3); }},
        {"area cache of another area count", [&](std::string &b) { SetWord(b, area, Word(b, area) - 3); }},
        {"huge record", [&](std::string &b) { SetWord(b, area, 52 + 3 * 1000000); }},
        {"cluster out of range", [&](std::string &b) { SetWord(b, area + 8, 5); }},
        {"no cluster", [&](std::string &b) { SetWord(b, area + 8, 0); }},
        {"portal cache cluster", [&](std::string &b) { SetWord(b, portal + 8, -1); }},
        {"goal out of range", [&](std::string &b) { SetWord(b, area + 12, 11); }},
        {"goal zero", [&](std::string &b) { SetWord(b, portal + 12, 0); }},
        {"goal of another cluster", [&](std::string &b) { SetWord(b, area + 12, Word(b, area + 8) == 1 ? 10 : 1); }},
        {"reachability past the area's own",
         [&](std::string &b) {
             const size_t n = static_cast<size_t>(Word(b, area) - 52) / 3;
             for (size_t k = 0; k < n; k++) b[area + 48 + 2 * (n + 2) + k] = static_cast<char>(200);
         }},
        {"negative count", [&](std::string &b) { SetWord(b, 28, -1); }},
        {"more records than the file holds", [&](std::string &b) { SetWord(b, 32, Word(b, 32) + 1000); }},
        {"odd row", [&](std::string &b) { SetWord(b, l.firstRow, 1); }},
        {"row longer than two bytes an area", [&](std::string &b) { SetWord(b, l.firstRow, 24); }},
        {"negative row", [&](std::string &b) { SetWord(b, l.firstRow, -2); }},
        {"cut in the waypoints", [&](std::string &b) { b.resize(l.waypoints + 20); }},
    };
    for (const auto &c : cases) {
        std::string bad = good;
        c.change(bad);
        imports.files[kCacheFile] = bad;
        Reload(sample);
        EXPECT_THAT(imports.AllPrinted(), HasSubstr(kBuilt)) << c.what;
        EXPECT_THAT(imports.AllPrinted(), HasSubstr(kWritten)) << c.what;
        EXPECT_EQ(imports.Printed(BPT_FATAL), "") << c.what;
        EXPECT_TRUE(imports.files[kCacheFile] == good) << c.what;
    }
}

TEST_F(AasRouteCache, TrailingBytesAndAnEmptyFile) {
    LoadAndStart(sample);
    const std::string good = imports.files[kCacheFile];
    const layout_t l = Layout(good);
    // A second copy of the waypoints after the first is not read.
    imports.files[kCacheFile] = good + good.substr(l.waypoints);
    Reload(sample);
    EXPECT_THAT(imports.AllPrinted(), Not(HasSubstr(kBuilt)));

    // No caches and no rows: read, and routes are made as they are asked.
    std::string empty = good.substr(0, 36) + std::string(4 * 11, '\0') + good.substr(l.waypoints);
    SetWord(empty, 28, 0);
    SetWord(empty, 32, 0);
    imports.files[kCacheFile] = empty;
    Reload(sample);
    EXPECT_THAT(imports.AllPrinted(), Not(HasSubstr(kBuilt)));
    EXPECT_EQ(aasWorld->portalcache[10], nullptr);
    EXPECT_EQ(AAS_AreaVisibleFrom(1, 3), 0);
    Frame();
    EXPECT_GT(AAS_TravelTimeExport(1, nullptr, 10, AAS_DEFAULT_TRAVELFLAGS), 0);
}

TEST_F(AasRouteCache, AShortWriteIsReportedNotAnnounced) {
    imports.shortWrites = true;
    LoadAndStart(sample);
    EXPECT_EQ(imports.Printed(BPT_ERROR), "couldn't write maps/test_b0.rcd\n");
    EXPECT_THAT(imports.AllPrinted(), Not(HasSubstr("route cache written")));
    // The broken file is rejected at the next load.
    imports.shortWrites = false;
    Reload(sample);
    EXPECT_THAT(imports.AllPrinted(), HasSubstr(kWritten));
}

}  // namespace
}  // namespace zaln::test
