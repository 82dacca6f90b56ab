// The two worlds of a map: loading, the current world, the frame step that
// completes a world, writing it back and the optimiser.
#include <set>
#include <string>

#include "tests/botlib/aas_fixture.h"

namespace zaln::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using AasWorld = AasTest;

tools::aasWorldLumps_t LadderWorld() {
    tools::AasBuilder b;
    tools::aasBoxDesc_t floor = Box(0, 0, 0, 128, 128, 64);
    floor.ladderSides = tools::AASSIDE_MINUS_X;
    b.AddBox(floor);
    b.AddBox(Box(128, 0, 0, 256, 128, 64));
    tools::aasBoxDesc_t shaft = Box(256, 0, 0, 320, 64, 512);
    shaft.ladderSides = tools::AASSIDE_MINUS_Y | tools::AASSIDE_PLUS_Y;
    shaft.areaflags = AREA_LADDER;
    b.AddBox(shaft);
    // A world that holds reachabilities is complete at its first frame.
    const float at[3] = {128, 64, 24};
    b.AddReachability(1, 2, BTT_WALK, at, at, 1);
    b.SetOneCluster(true);
    return b.Build();
}

TEST_F(AasWorld, BothFilesLoadAndWorldOneIsCurrentAfterwards) {
    EXPECT_EQ(Load(tools::SampleMap_DescribeAreas().Build(), true), BLR_OK);
    EXPECT_THAT(imports.Printed(BPT_MESSAGE), HasSubstr("loaded maps/test_b0.aas\n"));
    EXPECT_THAT(imports.Printed(BPT_MESSAGE), HasSubstr("loaded maps/test_b1.aas\n"));
    EXPECT_STREQ(aasWorlds[0].mapname, "test_b0");
    EXPECT_STREQ(aasWorlds[1].filename, "maps/test_b1.aas");
}

// Which of a map's two world files are there, and what the load says of
// it: every real map has only the first (normal: nothing is said of the
// second); a map without navigation has none (the game runs it without
// bots), told once as a warning; a file that is there but does not read is
// the reader's failure, reported as such, while the world beside it loads.
// A map name too long for its worlds' paths ("maps/NAME_b0.aas" in 63
// characters) loads neither and is told once, not once per world. The last
// world is current afterwards in every case.
TEST_F(AasWorld, WhatTheLoadSaysOfWorldFilesMissingOrBad) {
    const std::string good = Bytes(tools::SampleMap_DescribeAreas().Build());
    struct filesCase_t {
        const char *what;
        std::string map;
        const std::string *first, *second;  // null: not there
        int result;
        bool loaded[2];
        std::string warning, error, fatal;
    };
    const std::string bad = "EAAS";
    const std::string longest(51, 'm'), tooLong(52, 'm');
    const filesCase_t cases[] = {
        {"only the first", "test", &good, nullptr, BLR_OK, {true, false}, "", "", ""},
        {"neither", "test", nullptr, nullptr, BLR_CANNOT_OPEN_AAS, {false, false},
         "no area file for map test: maps/test_b0.aas not found\n", "", ""},
        {"a first that does not read", "test", &bad, &good, BLR_OK, {false, true}, "", "",
         "maps/test_b0.aas is not an AAS file\n"},
        {"the longest name", longest, &good, &good, BLR_OK, {true, true}, "", "", ""},
        {"a name one longer", tooLong, &good, &good, BLR_CANNOT_OPEN_AAS, {false, false}, "",
         "map name " + tooLong + " is too long\n", ""},
    };
    for (const filesCase_t &c : cases) {
        const std::string *files[2] = {c.first, c.second};
        imports.files.clear();
        for (int i = 0; i < 2; i++) {
            const std::string path = "maps/" + c.map + "_b" + std::to_string(i) + ".aas";
            if (files[i]) imports.files[path] = *files[i];
        }
        // The library's shutdown after each case forgets its variables.
        exports->BotLibSetVariable("sv_mapChecksum", std::to_string(kTestChecksum).c_str());
        ASSERT_EQ(exports->BotLibInit(), BLR_OK) << c.what;
        imports.prints.clear();
        EXPECT_EQ(exports->BotLoadMap(c.map.c_str()), c.result) << c.what;
        EXPECT_EQ(aasWorld, &aasWorlds[1]) << c.what;
        for (int i = 0; i < 2; i++) {
            const std::string path = "maps/" + c.map + "_b" + std::to_string(i) + ".aas";
            EXPECT_EQ(aasWorlds[i].loaded != 0, c.loaded[i]) << c.what << " " << i;
            if (c.loaded[i]) {
                EXPECT_THAT(imports.Printed(BPT_MESSAGE), HasSubstr("loaded " + path + "\n")) << c.what;
            }
            if (!files[i]) {
                EXPECT_THAT(imports.AllPrinted(), Not(HasSubstr("trying to load " + path))) << c.what;
            }
        }
        EXPECT_EQ(imports.Printed(BPT_WARNING), c.warning) << c.what;
        EXPECT_EQ(imports.Printed(BPT_ERROR), c.error) << c.what;
        EXPECT_EQ(imports.Printed(BPT_FATAL), c.fatal) << c.what;
        exports->BotLibShutdown();
    }
}

TEST_F(AasWorld, CurrentWorldRange) {
    AAS_SetCurrentWorld(1);
    for (int bad : {2, -1, 1 << 30}) {
        AAS_SetCurrentWorld(bad);
        EXPECT_EQ(aasWorld, &aasWorlds[1]);
    }
    EXPECT_EQ(imports.Printed(BPT_FATAL), "AAS_SetCurrentWorld: index out of range\n"
                                          "AAS_SetCurrentWorld: index out of range\n"
                                          "AAS_SetCurrentWorld: index out of range\n");
    exports->AAS_SetCurrentWorld(0);
    EXPECT_EQ(aasWorld, &aasWorlds[0]);
}

TEST_F(AasWorld, AFileThatHoldsEverythingIsReadyAfterOneFrame) {
    ASSERT_EQ(Load(tools::SampleMap_DescribeAreas().Build()), BLR_OK);
    EXPECT_FALSE(exports->AAS_IsInitialized());
    imports.prints.clear();
    EXPECT_EQ(exports->BotStartFrame(2.5f), BLR_OK);
    // Without a route cache file, routing builds visibility and caches and
    // writes the file (no trace hits a floor here: 8 bytes per area of row
    // pointers and no rows).
    auto routing = [](const char *world) {
        return std::string("AAS_CreateVisibility: compressed vis size = 88\nAAS_CreateAllRoutingCache\n"
                           "\nroute cache written to maps/test_") + world + ".rcd\nAAS initialized.\n";
    };
    EXPECT_EQ(imports.Printed(BPT_MESSAGE), routing("b0") + routing("b1"));
    EXPECT_TRUE(exports->AAS_IsInitialized());
    EXPECT_EQ(exports->AAS_WorldTime(), 2.5f);
    imports.prints.clear();
    exports->BotStartFrame(2.6f);
    EXPECT_EQ(imports.AllPrinted(), "");  // nothing more to do
}

TEST_F(AasWorld, ForcedWriteKeepsAllFacesOrOnlyLaddersWhenOptimised) {
    const tools::aasWorldLumps_t world = LadderWorld();
    int ladderFaces = 0;
    std::set<int> ladderVertexes;
    for (const aasFace_t &f : world.faces) {
        if (!(f.faceflags & FACE_LADDER)) continue;
        ladderFaces++;
        for (int k = 0; k < f.numedges; k++) {
            const int32_t e = world.edgeIndex[static_cast<size_t>(f.firstedge + k)];
            for (int v : world.edges[static_cast<size_t>(e < 0 ? -e : e)].v) ladderVertexes.insert(v);
        }
    }
    ASSERT_EQ(ladderFaces, 3);

    exports->BotLibSetVariable("forcewrite", "1");
    ASSERT_EQ(Load(world, false), BLR_OK);
    exports->BotStartFrame(1);
    EXPECT_THAT(imports.Printed(BPT_MESSAGE), HasSubstr("maps/test_b0.aas written succesfully\n"));
    EXPECT_EQ(imports.files["maps/test_b0.aas"], Bytes(world));  // nooptimize is 1 by default

    exports->BotLibShutdown();
    imports.prints.clear();
    exports->BotLibSetVariable("sv_mapChecksum", "1234");
    exports->BotLibSetVariable("forcewrite", "1");
    exports->BotLibSetVariable("nooptimize", "0");
    ASSERT_EQ(exports->BotLibInit(), BLR_OK);
    ASSERT_EQ(exports->BotLoadMap("test"), BLR_OK);
    exports->BotStartFrame(1);
    EXPECT_THAT(imports.Printed(BPT_MESSAGE), HasSubstr("AAS data optimized.\n"));

    // The optimised file reloads with the ladder faces only, each vertex
    // copied once, and answers point queries as before.
    exports->BotLibShutdown();
    exports->BotLibSetVariable("sv_mapChecksum", "1234");
    ASSERT_EQ(exports->BotLibInit(), BLR_OK);
    ASSERT_EQ(exports->BotLoadMap("test"), BLR_OK);
    AAS_SetCurrentWorld(0);
    EXPECT_EQ(aasWorld->count[AASLUMP_FACES], 1 + ladderFaces);
    EXPECT_EQ(aasWorld->count[AASLUMP_VERTEXES], static_cast<int>(ladderVertexes.size()));
    for (int f = 1; f < aasWorld->count[AASLUMP_FACES]; f++) {
        EXPECT_TRUE(AAS_FACES(aasWorld)[f].faceflags & FACE_LADDER);
    }
    const float points[][3] = {{64, 64, 32}, {200, 64, 32}, {300, 32, 400}, {400, 400, 10}};
    const int areas[] = {1, 2, 3, 0};
    for (int i = 0; i < 4; i++) EXPECT_EQ(exports->AAS_PointAreaNum(points[i]), areas[i]) << i;
    // Faces still contain the points on them.
    auto onSomeFace = [&](const float *p) {
        bool found = false;
        for (int f = 1; f < aasWorld->count[AASLUMP_FACES]; f++) found |= AAS_FaceContainsPoint(f, p, 0.1f) == 1;
        return found;
    };
    const float onLadder[3] = {0, 64, 32}, offLadders[3] = {0, 200, 32};
    EXPECT_TRUE(onSomeFace(onLadder));
    EXPECT_FALSE(onSomeFace(offLadders));
}

TEST_F(AasWorld, AWorldWrittenOptimisedWithoutLaddersLoadsAgainAndRoutes) {
    // No ladder faces: the optimiser keeps no vertex and only the dummy edge.
    tools::AasBuilder b;
    b.AddBox(Box(0, 0, 0, 128, 128, 64));
    b.AddBox(Box(128, 0, 0, 256, 128, 64));
    const float at[3] = {128, 64, 24};
    b.AddReachability(1, 2, BTT_WALK, at, at, 1);
    b.SetOneCluster(true);
    exports->BotLibSetVariable("forcewrite", "1");
    exports->BotLibSetVariable("nooptimize", "0");
    ASSERT_EQ(Load(b.Build(), false), BLR_OK);
    exports->BotStartFrame(1);
    EXPECT_THAT(imports.Printed(BPT_MESSAGE), HasSubstr("AAS data optimized.\n"));
    EXPECT_THAT(imports.Printed(BPT_MESSAGE), HasSubstr("maps/test_b0.aas written succesfully\n"));

    exports->BotLibShutdown();
    imports.prints.clear();
    exports->BotLibSetVariable("sv_mapChecksum", "1234");
    ASSERT_EQ(exports->BotLibInit(), BLR_OK);
    ASSERT_EQ(exports->BotLoadMap("test"), BLR_OK);
    EXPECT_EQ(imports.Printed(BPT_FATAL), "");
    AAS_SetCurrentWorld(0);
    ASSERT_TRUE(AAS_IsLoaded());
    EXPECT_EQ(aasWorld->count[AASLUMP_VERTEXES], 0);
    EXPECT_EQ(aasWorld->count[AASLUMP_EDGES], 1);
    EXPECT_EQ(aasWorld->count[AASLUMP_FACES], 1);
    exports->BotStartFrame(2);
    AAS_SetCurrentWorld(0);
    ASSERT_TRUE(AAS_IsInitialized());
    const float from[3] = {64, 64, 24};
    EXPECT_GT(exports->AAS_TravelTimeExport(1, from, 2, AAS_DEFAULT_TRAVELFLAGS), 0);
}

TEST_F(AasWorld, AFailedWriteIsReportedAndTheWorldStillStarts) {
    exports->BotLibSetVariable("forcewrite", "1");
    ASSERT_EQ(Load(LadderWorld(), false), BLR_OK);
    imports.shortWrites = true;
    exports->BotStartFrame(1);
    EXPECT_THAT(imports.Printed(BPT_ERROR), HasSubstr("couldn't write maps/test_b0.aas\n"));
    AAS_SetCurrentWorld(0);
    EXPECT_TRUE(AAS_IsInitialized());
}

TEST_F(AasWorld, ShutdownEmptiesBothWorlds) {
    ASSERT_EQ(Load(LadderWorld()), BLR_OK);
    EXPECT_EQ(exports->BotLibShutdown(), BLR_OK);
    EXPECT_THAT(imports.Printed(BPT_MESSAGE), HasSubstr("AAS shutdown.\n"));
    for (const aasWorld_t &w : aasWorlds) {
        EXPECT_FALSE(w.loaded);
        EXPECT_EQ(w.count[AASLUMP_AREAS], 0);
        EXPECT_EQ(w.linkHeap, nullptr);
    }
}

}  // namespace
}  // namespace zaln::test
