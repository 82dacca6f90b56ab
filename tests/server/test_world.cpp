// World sectors and entity links on generated maps: how the sector tree
// splits a map, where entities hang in it, and the queries over linked
// entities (entities in a box, traces, contents). The entities are the
// test's own array, located for the server as a game module would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "server/server_local.h"
#include "tests/shim/shim.h"
#include "tools/bsp_writer.h"

namespace {

using zaln::tools::BspBuilder;
using zaln::tools::bspVec3_t;

constexpr int SOLID = zaln::tools::MAPCONTENTS_SOLID;

// A closed room with 16-unit walls around the interior 0..x, 0..y, 0..256.
BspBuilder Room(float x, float y) {
    BspBuilder b;
    int wall = b.AddShader("textures/test/wall", 0, SOLID);
    b.AddBox({-16, -16, -16}, {x + 16, y + 16, 0}, wall);
    b.AddBox({-16, -16, 256}, {x + 16, y + 16, 272}, wall);
    b.AddBox({-16, -16, 0}, {0, y, 256}, wall);
    b.AddBox({x, -16, 0}, {x + 16, y, 256}, wall);
    b.AddBox({-16, -16, 0}, {x + 16, 0, 256}, wall);
    b.AddBox({-16, y, 0}, {x + 16, y + 16, 256}, wall);
    return b;
}

// The arena most tests use: a room 1024 × 512 with a solid pillar at x
// 900..920, three areas (and clusters) split at x 340 and 680, and one
// inline model, a slab 16 thick, 128 wide and 128 high around its origin.
BspBuilder Arena() {
    BspBuilder b = Room(1024, 512);
    int wall = b.AddShader("textures/test/pillar", 0, SOLID);
    b.AddBox({900, 0, 0}, {920, 512, 256}, wall);
    int slab = b.AddModel();
    b.AddBox({-8, -64, 0}, {8, 64, 128}, wall, slab);
    b.AddZone({-16, -16, -16}, {340, 528, 272}, 0, 0);
    b.AddZone({340, -16, -16}, {680, 528, 272}, 1, 1);
    b.AddZone({680, -16, -16}, {1040, 528, 272}, 2, 2);
    b.SetVisibility(3, {{0, 1}, {0, 1, 2}, {1, 2}});
    return b;
}

class SvWorld : public ::testing::Test {
protected:
    void SetUp() override {
        zaln::test::StartCore("+set dedicated 1");
        CM_ForgetMap();
        Hunk_Clear();
        std::memset(&sv, 0, sizeof(sv));
        entities_.assign(MAX_GENTITIES, gameEntity_t{});
        for (int i = 0; i < MAX_GENTITIES; i++) {
            entities_[i].s.number = i;
            entities_[i].r.ownerNum = ENTITYNUM_NONE;
        }
        sv.gentities = reinterpret_cast<byte *>(entities_.data());
        sv.gentitySize = sizeof(gameEntity_t);
        sv.numEntities = MAX_GENTITIES;
        sv.state = SVSTATE_GAME;
        Cvar_ForceSet("developer", "0");
        zaln::test::TakeOutput();
    }
    void TearDown() override {
        std::memset(&sv, 0, sizeof(sv));
        CM_ForgetMap();
    }

    static void Load(const BspBuilder &b) {
        std::vector<uint8_t> bytes = zaln::tools::BSP_Write(b.Build());
        int checksum = 0;
        CM_LoadMapFromBuffer("maps/world.bsp", bytes.data(), static_cast<int>(bytes.size()), 0, &checksum);
        SV_ClearWorld();
    }

    // A box entity linked at origin with a half-size on every axis.
    gameEntity_t *Box(int n, bspVec3_t origin, float half, int contents = CONTENTS_BODY, int svFlags = 0) {
        gameEntity_t *e = &entities_[n];
        Vec3_Set(e->r.currentOrigin, origin.x, origin.y, origin.z);
        Vec3_Copy(e->r.currentOrigin, e->s.origin);
        Vec3_Set(e->r.mins, -half, -half, -half);
        Vec3_Set(e->r.maxs, half, half, half);
        e->r.contents = contents;
        e->r.svFlags = svFlags;
        SV_LinkEntity(e);
        return e;
    }

    gameEntity_t *Slab(int n, bspVec3_t origin, float yaw) {
        gameEntity_t *e = &entities_[n];
        e->s.modelindex = 1;
        e->r.bmodel = 1;
        e->r.contents = CONTENTS_SOLID;
        CM_ModelExtents(CM_InlineModel(1), e->r.mins, e->r.maxs);
        Vec3_Set(e->r.currentOrigin, origin.x, origin.y, origin.z);
        Vec3_Set(e->r.currentAngles, 0, yaw, 0);
        Vec3_Copy(e->r.currentOrigin, e->s.origin);
        Vec3_Copy(e->r.currentAngles, e->s.angles);
        SV_LinkEntity(e);
        return e;
    }

    static std::set<int> ClusterSet(int n) {
        const serverEntity_t &se = sv.svEntities[n];
        return std::set<int>(se.clusterNums, se.clusterNums + se.numClusters);
    }

    static int SectorOf(int n) {
        const worldSector_t *ws = sv.svEntities[n].worldSector;
        return ws ? static_cast<int>(ws - SV_WorldSectors(nullptr)) : -1;
    }

    static traceResult_t Trace(bspVec3_t from, bspVec3_t to, float half = 0, int pass = ENTITYNUM_NONE,
                               int mask = CONTENTS_SOLID | CONTENTS_BODY, int capsule = 0) {
        vec3_t start = {from.x, from.y, from.z}, end = {to.x, to.y, to.z};
        vec3_t mins = {-half, -half, -half}, maxs = {half, half, half};
        traceResult_t tr;
        SV_Trace(&tr, start, half ? mins : nullptr, half ? maxs : nullptr, end, pass, mask, capsule);
        return tr;
    }

    std::vector<gameEntity_t> entities_;
};

TEST_F(SvWorld, TreeSplitsTheLongerSideDepthFirst) {
    struct node_t {
        int index, axis;
        float dist;
    };
    struct mapCase_t {
        float x, y;
        std::vector<node_t> nodes;
    };
    // The world model's bounds are the walls' outer faces: interior ± 16.
    const mapCase_t cases[] = {
        // The world model's bounds are widened by one unit: 1058 × 546. The
        // root splits x; its halves are 529 × 546, split in y.
        {1024, 512, {{0, 0, 512}, {1, 1, 256}, {2, 0, 776.5f}, {3, 1, 392.5f}, {4, -1, 0}, {9, 0, 776.5f},
                     {13, 1, 119.5f}, {16, 1, 256}, {17, 0, 247.5f}, {21, 1, 392.5f}, {30, -1, 0}}},
        // Equal sides split across y.
        {1000, 1000, {{0, 1, 500}, {1, 0, 500}, {16, 0, 500}}},
        // Long in y.
        {200, 3000, {{0, 1, 1500}, {1, 1, 2258.5f}, {2, 1, 2637.75f}, {3, 1, 2827.375f}, {4, -1, 0}}},
    };
    for (const mapCase_t &c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + " x " + std::to_string(c.y));
        Load(Room(c.x, c.y));
        int inUse = 0;
        const worldSector_t *nodes = SV_WorldSectors(&inUse);
        EXPECT_EQ(inUse, 31);
        for (const node_t &n : c.nodes) {
            EXPECT_EQ(nodes[n.index].axis, n.axis) << "node " << n.index;
            if (n.axis != -1) {
                EXPECT_FLOAT_EQ(nodes[n.index].dist, n.dist) << "node " << n.index;
            }
        }
        for (int i = 31; i < SV_SECTOR_NODES; i++) EXPECT_EQ(nodes[i].axis, 0) << "unused node " << i;
    }
}

TEST_F(SvWorld, EntitiesHangInTheDeepestSectorHoldingTheirBox) {
    Load(Arena());
    struct place_t {
        bspVec3_t origin;
        int sector;
    };
    const place_t places[] = {
        {{512, 100, 50}, 0},   // straddles the root's split
        {{640, 146, 50}, 14},  // down four levels to a leaf
        {{640, 120, 50}, 13},  // straddles node 13's split at y 119.5
        {{100, 420, 50}, 22},
        {{100, 392, 50}, 21},
    };
    int n = 100;
    for (const place_t &p : places) {
        SCOPED_TRACE(n);
        gameEntity_t *e = Box(n, p.origin, 16);
        EXPECT_EQ(SectorOf(n), p.sector);
        EXPECT_EQ(e->r.linked, 1);
        EXPECT_EQ(e->r.linkCount, 1);
        // The absolute box is widened by one unit.
        EXPECT_FLOAT_EQ(e->r.absmin[0], p.origin.x - 17);
        EXPECT_FLOAT_EQ(e->r.absmax[2], p.origin.z + 17);
        n++;
    }

    // Relinking moves it, counts the link, and leaves one entry in one list.
    gameEntity_t *e = &entities_[100];
    Vec3_Set(e->r.currentOrigin, 100, 420, 50);
    SV_LinkEntity(e);
    EXPECT_EQ(SectorOf(100), 22);
    EXPECT_EQ(e->r.linkCount, 2);
    std::string out = zaln::test::Execute("sectorlist");
    EXPECT_NE(out.find("sector 0: 0 entities\n"), std::string::npos);
    EXPECT_NE(out.find("sector 22: 2 entities\n"), std::string::npos);
    EXPECT_NE(out.find("sector 14: 1 entities\n"), std::string::npos);
}

TEST_F(SvWorld, SectorListPrintsEveryNodeAndTheUnusedOnesAreEmpty) {
    Load(Arena());
    for (int i = 0; i < 40; i++) Box(100 + i, {20.0f + 25 * i, 256, 50}, 4);
    std::string out = zaln::test::Execute("sectorlist");
    int lines = 0, total = 0;
    for (size_t at = 0; (at = out.find("sector ", at)) != std::string::npos; at++) {
        int node = -1, count = -1;
        ASSERT_EQ(sscanf(out.c_str() + at, "sector %d: %d entities\n", &node, &count), 2);
        EXPECT_EQ(node, lines);
        if (node >= 31) {
            EXPECT_EQ(count, 0);
        }
        total += count;
        lines++;
    }
    EXPECT_EQ(lines, 64);
    EXPECT_EQ(total, 40);
}

TEST_F(SvWorld, LinkEncodesTheSizeIntoSolid) {
    Load(Arena());
    struct solid_t {
        bspVec3_t mins, maxs;
        int contents;
        int solid;
    };
    const solid_t cases[] = {
        {{-15, -15, -24}, {15, 15, 32}, CONTENTS_BODY, 64 * 65536 + 24 * 256 + 15},
        {{-15, -15, -24}, {15, 15, 32}, CONTENTS_SOLID, 64 * 65536 + 24 * 256 + 15},
        {{-15, -15, -24}, {15, 15, 32}, CONTENTS_TRIGGER, 0},
        // Each part kept within 1..255.
        {{-300, -300, 0}, {300, 300, -40}, CONTENTS_BODY, 1 * 65536 + 1 * 256 + 255},
        {{-1, -1, -999}, {0.5f, 1, 999}, CONTENTS_BODY, 255 * 65536 + 255 * 256 + 1},
    };
    for (const solid_t &c : cases) {
        gameEntity_t *e = &entities_[200];
        Vec3_Set(e->r.currentOrigin, 300, 300, 100);
        Vec3_Set(e->r.mins, c.mins.x, c.mins.y, c.mins.z);
        Vec3_Set(e->r.maxs, c.maxs.x, c.maxs.y, c.maxs.z);
        e->r.contents = c.contents;
        SV_LinkEntity(e);
        EXPECT_EQ(e->s.solid, c.solid) << c.contents;
    }
    EXPECT_EQ(Slab(201, {300, 300, 0}, 0)->s.solid, 0xFFFFFF);
}

TEST_F(SvWorld, TurnedBrushModelIsIndexedWithACubeOfItsRadius) {
    Load(Arena());
    // The model's bounds are its brush's, widened by one unit.
    const float radius = std::sqrt(9.0f * 9 + 65 * 65 + 129 * 129);
    for (float yaw : {0.0f, 1.0f, 90.0f, 200.0f}) {
        gameEntity_t *e = Slab(300, {200, 256, 0}, yaw);
        if (yaw == 0) {
            EXPECT_FLOAT_EQ(e->r.absmin[0], 200 - 9 - 1);
            EXPECT_FLOAT_EQ(e->r.absmax[1], 256 + 65 + 1);
            EXPECT_FLOAT_EQ(e->r.absmax[2], 129 + 1);
        } else {
            SCOPED_TRACE(yaw);
            EXPECT_NEAR(e->r.absmin[0], 200 - radius - 1, 1e-3);
            EXPECT_NEAR(e->r.absmax[1], 256 + radius + 1, 1e-3);
            EXPECT_NEAR(e->r.absmin[2], 0 - radius - 1, 1e-3);
        }
    }
}

TEST_F(SvWorld, UnlinkRemovesFromTheSectorAndOnlyClearsTheFlagOtherwise) {
    Load(Arena());
    gameEntity_t *e = Box(400, {640, 146, 50}, 16);
    gameEntity_t *other = Box(401, {640, 146, 80}, 16);
    SV_UnlinkEntity(e);
    EXPECT_EQ(e->r.linked, 0);
    EXPECT_EQ(SectorOf(400), -1);
    EXPECT_EQ(SectorOf(401), 14);
    vec3_t mins = {0, 0, 0}, maxs = {1024, 512, 256};
    int list[8];
    ASSERT_EQ(SV_AreaEntities(mins, maxs, list, 8), 1);
    EXPECT_EQ(list[0], 401);

    // Never linked: only the flag changes, no warning.
    gameEntity_t *stray = &entities_[402];
    stray->r.linked = 1;
    zaln::test::TakeOutput();
    SV_UnlinkEntity(stray);
    EXPECT_EQ(stray->r.linked, 0);
    EXPECT_EQ(zaln::test::TakeOutput(), "");
    (void)other;
}

TEST_F(SvWorld, LinkRecordsAreasAndClustersAndWarnsOfThreeAreasOnlyWhileLoading) {
    Load(Arena());
    Cvar_ForceSet("developer", "1");
    gameEntity_t *one = Box(500, {100, 256, 50}, 16);
    EXPECT_EQ(sv.svEntities[500].areanum, 0);
    EXPECT_EQ(sv.svEntities[500].areanum2, -1);
    EXPECT_EQ(ClusterSet(500), std::set<int>{0});

    Box(501, {340, 256, 50}, 16);  // on the line between areas 0 and 1
    EXPECT_EQ(sv.svEntities[501].areanum + sv.svEntities[501].areanum2, 1);
    EXPECT_EQ(ClusterSet(501), (std::set<int>{0, 1}));

    zaln::test::TakeOutput();
    gameEntity_t *wide = &entities_[502];
    Vec3_Set(wide->r.currentOrigin, 510, 256, 50);
    Vec3_Set(wide->r.mins, -200, -16, -16);
    Vec3_Set(wide->r.maxs, 200, 16, 16);
    wide->r.contents = CONTENTS_BODY;
    SV_LinkEntity(wide);
    EXPECT_EQ(zaln::test::TakeOutput(), "");  // the map is running

    sv.state = SVSTATE_LOADING;
    SV_LinkEntity(wide);
    EXPECT_NE(zaln::test::TakeOutput().find("Object 502 touching 3 areas at 309.000000 239.000000 33.000000\n"),
              std::string::npos);
    // It keeps the first area and the last other one: two different areas.
    const serverEntity_t &se = sv.svEntities[502];
    EXPECT_NE(se.areanum, -1);
    EXPECT_NE(se.areanum2, -1);
    EXPECT_NE(se.areanum, se.areanum2);
    EXPECT_EQ(ClusterSet(502), (std::set<int>{0, 1, 2}));
    (void)one;
}

TEST_F(SvWorld, AreaEntitiesFindsTouchingBoxesAndStopsAtTheCapacity) {
    Load(Arena());
    Box(600, {100, 100, 50}, 16);   // node 16's side
    Box(601, {512, 100, 50}, 16);   // root
    Box(602, {800, 400, 50}, 16);   // far side
    struct query_t {
        bspVec3_t mins, maxs;
        std::vector<int> found;
    };
    const query_t queries[] = {
        {{0, 0, 0}, {1024, 512, 256}, {600, 601, 602}},
        {{110, 110, 60}, {130, 130, 80}, {600}},       // overlaps 600's widened box
        {{118, 118, 68}, {130, 130, 80}, {}},          // just outside it
        {{117, 117, 67}, {117, 117, 67}, {600}},       // a point on its widened corner
        {{400, 0, 0}, {600, 512, 256}, {601}},
        {{700, 300, 0}, {1024, 512, 256}, {602}},
    };
    for (const query_t &q : queries) {
        vec3_t mins = {q.mins.x, q.mins.y, q.mins.z}, maxs = {q.maxs.x, q.maxs.y, q.maxs.z};
        int list[8];
        int count = SV_AreaEntities(mins, maxs, list, 8);
        std::vector<int> got(list, list + count);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, q.found) << q.mins.x << " " << q.mins.y;
    }
    vec3_t all[2] = {{0, 0, 0}, {1024, 512, 256}};
    int list[2];
    zaln::test::TakeOutput();
    EXPECT_EQ(SV_AreaEntities(all[0], all[1], list, 2), 2);
    EXPECT_NE(zaln::test::TakeOutput().find("SV_AreaEntities: MAXCOUNT\n"), std::string::npos);
}

TEST_F(SvWorld, TracesStopAtLinkedBoxesAndSkipWhatTheyMayPass) {
    Load(Arena());
    gameEntity_t *target = Box(700, {600, 300, 50}, 16);
    gameEntity_t *shooter = Box(701, {450, 300, 50}, 16);

    traceResult_t tr = Trace({500, 300, 50}, {700, 300, 50});
    EXPECT_NEAR(tr.fraction, 83.875f / 200, 1e-3);
    EXPECT_EQ(tr.entityNum, 700);
    EXPECT_FLOAT_EQ(tr.plane.normal[0], -1);

    // A box the size of the mover stops sooner.
    tr = Trace({500, 300, 50}, {700, 300, 50}, 8);
    EXPECT_NEAR(tr.fraction, 75.875f / 200, 1e-3);
    EXPECT_EQ(tr.entityNum, 700);

    struct pass_t {
        const char *what;
        int pass;
        int mask;
        int targetOwner;
        int shooterOwner;
    };
    const pass_t passes[] = {
        {"the pass entity itself", 700, CONTENTS_SOLID | CONTENTS_BODY, ENTITYNUM_NONE, ENTITYNUM_NONE},
        {"owned by the pass entity", 701, CONTENTS_SOLID | CONTENTS_BODY, 701, ENTITYNUM_NONE},
        {"owned by the pass entity's owner", 701, CONTENTS_SOLID | CONTENTS_BODY, 5, 5},
        {"contents outside the mask", ENTITYNUM_NONE, CONTENTS_SOLID, ENTITYNUM_NONE, ENTITYNUM_NONE},
    };
    for (const pass_t &p : passes) {
        SCOPED_TRACE(p.what);
        target->r.ownerNum = p.targetOwner;
        shooter->r.ownerNum = p.shooterOwner;
        tr = Trace({500, 300, 50}, {700, 300, 50}, 0, p.pass, p.mask);
        EXPECT_FLOAT_EQ(tr.fraction, 1);
        EXPECT_EQ(tr.entityNum, ENTITYNUM_NONE);
    }
    target->r.ownerNum = ENTITYNUM_NONE;
    shooter->r.ownerNum = ENTITYNUM_NONE;

    // A pass entity number outside the entities (the bot library passes -1)
    // skips nothing and reads no entity record.
    target->r.ownerNum = -1;
    tr = Trace({500, 300, 50}, {700, 300, 50}, 0, -1);
    EXPECT_NEAR(tr.fraction, 83.875f / 200, 1e-3);
    EXPECT_EQ(tr.entityNum, 700);
    target->r.ownerNum = ENTITYNUM_NONE;

    // The world comes first; the pillar at x 900 is nearer than nothing,
    // and than a box behind it.
    Box(703, {960, 300, 50}, 16);
    tr = Trace({700, 300, 50}, {1000, 300, 50});
    EXPECT_NEAR(tr.fraction, 200.0f / 300, 1e-3);
    EXPECT_EQ(tr.entityNum, ENTITYNUM_WORLD);
    SV_UnlinkEntity(&entities_[703]);

    // Inside a wall: fraction 0 and the world, whatever entity stands there.
    Box(702, {910, 300, 50}, 16);
    tr = Trace({905, 300, 50}, {915, 300, 50});
    EXPECT_EQ(tr.fraction, 0);
    EXPECT_EQ(tr.allSolid, 1);
    EXPECT_EQ(tr.entityNum, ENTITYNUM_WORLD);

    // Starting inside an entity and leaving it marks the start; staying in
    // it is all-solid and names it.
    tr = Trace({600, 300, 50}, {650, 300, 50});
    EXPECT_EQ(tr.startSolid, 1);
    EXPECT_EQ(tr.allSolid, 0);
    tr = Trace({600, 300, 50}, {610, 300, 50});
    EXPECT_EQ(tr.allSolid, 1);
    EXPECT_EQ(tr.fraction, 0);
    EXPECT_EQ(tr.entityNum, 700);
}

// A trace clips only against the entities its swept box passes, which is
// all that can stop it: over a field of boxes (solid, bodies, triggers),
// turned slabs and capsules, long and short traces, points and boxes, give
// what clipping against every entity in their bounds gives, field by field.
TEST_F(SvWorld, TracesClipOnlyTheEntitiesTheyPassAsIfTheyClippedAll) {
    Load(Arena());
    int seed = 11;
    auto random = [&](float lo, float hi) { return lo + (hi - lo) * Math_RandomFromSeed(&seed); };
    int n = 1;
    for (; n < 200; n++) {
        const int contents = n % 5 == 0 ? CONTENTS_TRIGGER : n % 3 == 0 ? CONTENTS_BODY : CONTENTS_SOLID;
        Box(n, {random(20, 880), random(20, 490), random(10, 240)}, random(2, 24), contents,
            n % 7 == 0 ? SVF_CAPSULE : 0);
    }
    for (; n < 206; n++) Slab(n, {random(100, 800), random(100, 400), random(0, 100)}, random(0, 90));
    const int masks[] = {CONTENTS_SOLID, CONTENTS_SOLID | CONTENTS_BODY, CONTENTS_TRIGGER};
    int hits = 0;
    for (int k = 0; k < 3000; k++) {
        const bspVec3_t from = {random(1, 1023), random(1, 511), random(1, 255)};
        const float reach = k % 2 ? 1200.0f : 120.0f;
        const bspVec3_t to = {from.x + random(-reach, reach), from.y + random(-reach, reach), from.z + random(-60, 60)};
        const float half = k % 3 == 0 ? 0 : random(1, 16);
        const int mask = masks[k % 3], capsule = k % 11 == 0;
        const int pass = k % 13 == 0 ? 1 + k % 200 : ENTITYNUM_NONE;
        const traceResult_t got = Trace(from, to, half, pass, mask, capsule);
        // Clipped against every entity whose box meets the trace's bounds.
        vec3_t start = {from.x, from.y, from.z}, end = {to.x, to.y, to.z};
        vec3_t mins = {-half, -half, -half}, maxs = {half, half, half};
        traceResult_t want;
        CM_SweepBox(&want, start, end, mins, maxs, 0, mask, capsule);
        want.entityNum = want.fraction != 1 ? ENTITYNUM_WORLD : ENTITYNUM_NONE;
        if (want.fraction != 0) {
            vec3_t lo, hi;
            for (int i = 0; i < 3; i++) {
                const float stop = want.fraction == 1 ? end[i] : start[i] + want.fraction * (end[i] - start[i]);
                lo[i] = std::min(start[i], stop) + mins[i] - 1;
                hi[i] = std::max(start[i], stop) + maxs[i] + 1;
            }
            int list[MAX_GENTITIES];
            const int count = SV_AreaEntities(lo, hi, list, MAX_GENTITIES);
            for (int i = 0; i < count && !want.allSolid; i++) {
                const gameEntity_t *e = &entities_[list[i]];
                if (pass != ENTITYNUM_NONE && (list[i] == pass || e->r.ownerNum == pass)) continue;
                if (!(e->r.contents & mask)) continue;
                // A box collides with its entity's contents, as the server
                // has it for the length of one sweep.
                traceResult_t one;
                if (!e->r.bmodel && !(e->r.svFlags & SVF_CAPSULE)) CM_SetBoxContents(e->r.contents);
                SV_TraceEntity(&one, start, mins, maxs, end, list[i], mask, capsule);
                CM_SetBoxContents(CM_BOX_CONTENTS);
                if (one.allSolid) want.allSolid = 1;
                else if (one.startSolid) want.startSolid = 1;
                if (one.fraction < want.fraction) {
                    const int startSolid = want.startSolid;
                    want = one;
                    want.entityNum = list[i];
                    want.startSolid |= startSolid;
                }
            }
        }
        SCOPED_TRACE(k);
        ASSERT_EQ(got.fraction, want.fraction);
        ASSERT_EQ(got.entityNum, want.entityNum);
        ASSERT_EQ(got.startSolid, want.startSolid);
        ASSERT_EQ(got.allSolid, want.allSolid);
        for (int i = 0; i < 3; i++) {
            ASSERT_EQ(got.endPos[i], want.endPos[i]);
            ASSERT_EQ(got.plane.normal[i], want.plane.normal[i]);
        }
        hits += got.entityNum != ENTITYNUM_NONE && got.entityNum != ENTITYNUM_WORLD;
    }
    EXPECT_GT(hits, 300);
}

TEST_F(SvWorld, CapsuleEntitiesAndTurnedBrushModelsCollideByTheirShape) {
    Load(Arena());
    gameEntity_t *box = Box(710, {600, 300, 50}, 16);
    gameEntity_t *capsule = Box(711, {600, 100, 50}, 16, CONTENTS_BODY, SVF_CAPSULE);
    EXPECT_EQ(SV_ClipHandleForEntity(box), BOX_CLIP_HANDLE);
    EXPECT_EQ(SV_ClipHandleForEntity(capsule), CAPSULE_CLIP_HANDLE);
    traceResult_t tr = Trace({500, 100, 50}, {700, 100, 50});
    EXPECT_EQ(tr.entityNum, 711);
    EXPECT_NEAR(tr.fraction, 84.0f / 200, 1e-2);
    // A capsule trace against the box entity.
    tr = Trace({500, 300, 50}, {700, 300, 50}, 8, ENTITYNUM_NONE, CONTENTS_BODY, 1);
    EXPECT_EQ(tr.entityNum, 710);
    EXPECT_NEAR(tr.fraction, 76.0f / 200, 1e-2);

    // The slab is thin in x and wide in y: a trace along y beside it passes,
    // until the slab is turned a quarter round across its path.
    gameEntity_t *slab = Slab(712, {200, 256, 0}, 0);
    EXPECT_EQ(SV_ClipHandleForEntity(slab), CM_InlineModel(1));
    tr = Trace({220, 100, 50}, {220, 400, 50});
    EXPECT_FLOAT_EQ(tr.fraction, 1);
    slab = Slab(712, {200, 256, 0}, 90);
    tr = Trace({220, 100, 50}, {220, 400, 50});
    EXPECT_EQ(tr.entityNum, 712);
    EXPECT_NEAR(tr.fraction, 148.0f / 300, 1e-2);
    (void)slab;
}

TEST_F(SvWorld, TraceEntityAndPointContentsSeeOneEntityOrAll) {
    Load(Arena());
    Box(720, {600, 300, 50}, 16);
    Box(721, {600, 300, 150}, 16, CONTENTS_TRIGGER);

    // Against the one entity only: the pillar behind it does not count.
    vec3_t start = {500, 300, 50}, end = {1000, 300, 50};
    traceResult_t tr;
    SV_TraceEntity(&tr, start, nullptr, nullptr, end, 720, CONTENTS_BODY, 0);
    EXPECT_EQ(tr.entityNum, 720);
    EXPECT_NEAR(tr.fraction, 83.875f / 500, 1e-3);
    vec3_t beside = {500, 100, 50}, besideEnd = {1000, 100, 50};
    SV_TraceEntity(&tr, beside, nullptr, nullptr, besideEnd, 720, CONTENTS_BODY, 0);
    EXPECT_FLOAT_EQ(tr.fraction, 1);
    // Contents it does not have: the whole move, ending at the end.
    SV_TraceEntity(&tr, start, nullptr, nullptr, end, 720, CONTENTS_SOLID, 0);
    EXPECT_FLOAT_EQ(tr.fraction, 1);
    EXPECT_FLOAT_EQ(tr.endPos[0], 1000);
    EXPECT_EQ(tr.entityNum, ENTITYNUM_NONE);

    struct point_t {
        bspVec3_t at;
        int pass;
        int contents;
    };
    const point_t points[] = {
        {{600, 300, 50}, ENTITYNUM_NONE, CONTENTS_BODY},
        {{600, 300, 50}, 720, 0},
        // A box entity's clip model is the temporary box, whose own contents
        // are what the point test reports.
        {{600, 300, 150}, ENTITYNUM_NONE, CONTENTS_BODY},
        {{910, 300, 50}, ENTITYNUM_NONE, CONTENTS_SOLID},
        {{300, 300, 50}, ENTITYNUM_NONE, 0},
    };
    for (const point_t &p : points) {
        vec3_t at = {p.at.x, p.at.y, p.at.z};
        EXPECT_EQ(SV_PointContents(at, p.pass), p.contents) << p.at.x << " " << p.at.z << " pass " << p.pass;
    }
}

}  // namespace
