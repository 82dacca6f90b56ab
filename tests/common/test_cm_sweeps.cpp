// Seeded random sweeps through the generated maps: boxes, points and
// capsules of the sizes players and items have, from starts in the open to
// ends anywhere, some of them grazing the surface they start on. Wherever a
// sweep stops, the same shape must test open there (a player or an entity
// left in solid is stuck), a repeat of the sweep must stop at the same
// fraction, and a sweep on from where it stopped must not start in solid.
//
// The maps' curved surfaces face the rooms and have solid behind them, as a
// map's do: a facet stops what meets its front only and lets a box through
// from behind, so a box that started behind one could stop across it.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/cm_local.h"
#include "tests/common/cm_fixture.h"
#include "tools/large_map_writer.h"
#include "tools/rooms_world_writer.h"
#include "tools/sample_map_writer.h"

using namespace cmtest;
using namespace zaln::tools;

namespace {

constexpr int MASK_PLAYER = MAPCONTENTS_SOLID | MAPCONTENTS_PLAYERCLIP | MAPCONTENTS_BODY;
constexpr int MASK_SHOT = MAPCONTENTS_SOLID | MAPCONTENTS_BODY;

struct sweepShape_t {
    const char *name;
    vec3_t mins, maxs;
    int capsule;
    int mask;
};

// A standing and a crouching player (as a box and as a capsule), an item,
// a projectile and a point.
const sweepShape_t kShapes[] = {
    {"player box", {-15, -15, -24}, {15, 15, 32}, 0, MASK_PLAYER},
    {"crouched box", {-15, -15, -24}, {15, 15, 16}, 0, MASK_PLAYER},
    {"player capsule", {-15, -15, -24}, {15, 15, 32}, 1, MASK_PLAYER},
    {"crouched capsule", {-15, -15, -24}, {15, 15, 16}, 1, MASK_PLAYER},
    {"item box", {-15, -15, -15}, {15, 15, 15}, 0, MASK_SHOT},
    {"projectile box", {-4, -4, -4}, {4, 4, 4}, 0, MASK_SHOT},
    {"point", {0, 0, 0}, {0, 0, 0}, 0, MASK_SHOT},
};

// The engine's own generator, with 32 bits of resolution.
class SweepRandom {
public:
    explicit SweepRandom(int seed) : seed_(seed) {}
    float Unit() {
        const float hi = Math_RandomFromSeed(&seed_);
        const float lo = Math_RandomFromSeed(&seed_);
        return hi + lo / 65536.0f;
    }
    float Between(float lo, float hi) { return lo + (hi - lo) * Unit(); }
    int Below(int n) {
        int v = static_cast<int>(Unit() * static_cast<float>(n));
        return v < n ? v : n - 1;
    }

private:
    int seed_;
};

struct sweepTally_t {
    long sweeps = 0;
    long touchedPatch = 0;  // examined a patch
    long stoppedByPatch = 0;
    long grazing = 0;
    long endInSolid = 0;
    long repeatDiffers = 0;
    long onwardStartsSolid = 0;
    std::vector<std::string> examples;
};

class CmSweeps : public CmTest {
protected:
    static traceResult_t Sweep(const sweepShape_t &shape, const vec3_t start, const vec3_t end) {
        traceResult_t tr;
        CM_SweepBox(&tr, start, end, shape.mins, shape.maxs, 0, shape.mask, shape.capsule);
        return tr;
    }
    static bool Open(const sweepShape_t &shape, const vec3_t at) { return !Sweep(shape, at, at).startSolid; }

    static void Note(sweepTally_t &tally, const char *what, const sweepShape_t &shape, const vec3_t start,
                     const vec3_t end, const traceResult_t &tr) {
        if (tally.examples.size() >= 12) return;
        char text[512];
        std::snprintf(text, sizeof(text),
                      "%s: %s from %.9g %.9g %.9g to %.9g %.9g %.9g stops at fraction %.9g at %.9g %.9g %.9g "
                      "(plane %g %g %g %g)",
                      what, shape.name, start[0], start[1], start[2], end[0], end[1], end[2], tr.fraction,
                      tr.endPos[0], tr.endPos[1], tr.endPos[2], tr.plane.normal[0], tr.plane.normal[1],
                      tr.plane.normal[2], tr.plane.dist);
        tally.examples.push_back(text);
    }

    // One sweep and its checks.
    static void Check(sweepTally_t &tally, const sweepShape_t &shape, const vec3_t start, const vec3_t end) {
        tally.sweeps++;
        const int64_t patchTests = cm_patchTraces;
        const traceResult_t tr = Sweep(shape, start, end);
        if (cm_patchTraces != patchTests) {
            tally.touchedPatch++;
            Cvar_Set2("cm_noCurves", "1", 1);
            const traceResult_t flat = Sweep(shape, start, end);
            Cvar_Set2("cm_noCurves", "0", 1);
            if (flat.fraction != tr.fraction) tally.stoppedByPatch++;
        }
        if (!Open(shape, tr.endPos)) {
            tally.endInSolid++;
            Note(tally, "ends in solid", shape, start, end, tr);
        }
        const traceResult_t again = Sweep(shape, start, end);
        if (again.fraction != tr.fraction) {
            tally.repeatDiffers++;
            Note(tally, "repeat differs", shape, start, end, tr);
        }
        if (tr.fraction < 1) {
            const traceResult_t onward = Sweep(shape, tr.endPos, end);
            if (onward.startSolid) {
                tally.onwardStartsSolid++;
                Note(tally, "onward starts solid", shape, start, end, tr);
            }
        }
    }

    // Random sweeps of every shape through the loaded map, sweepsPerShape of
    // each: starts in the open inside the map's bounds, ends anywhere in
    // them (every third at the curved surfaces: inside the bounds of one of
    // them), and every fourth a graze along the surface a first sweep hit.
    static sweepTally_t Run(int seed, int sweepsPerShape) {
        vec3_t lo, hi;
        CM_ModelExtents(0, lo, hi);
        std::vector<const patchCollision_t *> patches;
        for (int i = 0; i < cmMap.numSurfaces; i++) {
            if (cmMap.surfaces[i]) patches.push_back(cmMap.surfaces[i]->pc);
        }
        SweepRandom random(seed);
        sweepTally_t tally;
        for (const sweepShape_t &shape : kShapes) {
            for (int n = 0; n < sweepsPerShape;) {
                vec3_t start, end;
                for (int i = 0; i < 3; i++) start[i] = random.Between(lo[i], hi[i]);
                if (!Open(shape, start)) continue;
                if (n % 3 == 1 && !patches.empty()) {
                    const patchCollision_t *pc = patches[static_cast<size_t>(random.Below(static_cast<int>(patches.size())))];
                    for (int i = 0; i < 3; i++) end[i] = random.Between(pc->bounds[0][i], pc->bounds[1][i]);
                } else {
                    for (int i = 0; i < 3; i++) end[i] = random.Between(lo[i], hi[i]);
                }
                Check(tally, shape, start, end);
                n++;
                if (n % 4 || n >= sweepsPerShape) continue;

                // A graze: from where the sweep stopped, along the plane it
                // hit, slightly into it or slightly away.
                const traceResult_t hit = Sweep(shape, start, end);
                if (hit.fraction >= 1 || !Open(shape, hit.endPos)) continue;
                vec3_t dir, from, to;
                for (int i = 0; i < 3; i++) dir[i] = random.Between(-1, 1);
                Vec3_MA(dir, -Vec3_Dot(dir, hit.plane.normal), hit.plane.normal, dir);
                if (Vec3_Normalize(dir) < 0.01f) continue;
                Vec3_MA(dir, random.Between(-0.02f, 0.02f), hit.plane.normal, dir);
                Vec3_Copy(hit.endPos, from);
                Vec3_MA(from, random.Between(16, 512), dir, to);
                tally.grazing++;
                Check(tally, shape, from, to);
                n++;
            }
        }
        return tally;
    }

    static void Report(const char *map, const sweepTally_t &tally) {
        std::printf("%s: %ld sweeps (%ld grazing), %ld examined a patch, %ld stopped by one\n", map, tally.sweeps,
                    tally.grazing, tally.touchedPatch, tally.stoppedByPatch);
        std::string examples;
        for (const std::string &e : tally.examples) examples += e + "\n";
        EXPECT_EQ(tally.endInSolid, 0) << examples;
        EXPECT_EQ(tally.repeatDiffers, 0) << examples;
        EXPECT_EQ(tally.onwardStartsSolid, 0) << examples;
        // The maps' curves are in the way of a share of the sweeps.
        EXPECT_GT(tally.stoppedByPatch, tally.sweeps / 1000);
    }
};

// 7 shapes x 7,200 sweeps on each map: 100,800 in all.
constexpr int kSweepsPerShape = 7200;

TEST_F(CmSweeps, SampleMapEndsInTheOpen) {
    Load(SampleMap_Build(), "maps/sample.bsp");
    Report("sample map", Run(1, kSweepsPerShape));
}

// Two sweeps of the kind that used to end in solid: a player box towards
// room C's bulge meets its front and stops before it, and a player capsule
// stops beside the outer face of room A's north wall (y 528).
TEST_F(CmSweeps, SampleMapBulgeAndWallStopWhatMeetsThem) {
    Load(SampleMap_Build(), "maps/sample.bsp");
    struct {
        const char *what;
        const sweepShape_t &shape;
        vec3_t start, end;
        vec3_t normal;  // of the plane it stops at
    } cases[] = {
        {"box at the bulge", kShapes[0], {1444.9f, 739.6f, 74.5f}, {1852.4f, 806.2f, 247.8f}, {-1, -1, 0}},
        {"capsule at the wall", kShapes[2], {435.1f, 705.7f, 247}, {323.0f, 499.3f, 23.1f}, {0, 1, 0}},
    };
    for (const auto &c : cases) {
        const traceResult_t tr = Sweep(c.shape, c.start, c.end);
        ASSERT_LT(tr.fraction, 1.0f) << c.what;
        EXPECT_GT(Vec3_Dot(tr.plane.normal, c.normal), 0.5f) << c.what;
        EXPECT_TRUE(Open(c.shape, tr.endPos)) << c.what << " at " << tr.endPos[0] << " " << tr.endPos[1] << " "
                                              << tr.endPos[2];
    }
}

TEST_F(CmSweeps, LargeMapEndsInTheOpen) {
    BspBuilder large = LargeMap_Describe(3);
    large.SetLighting(false);  // no lightmaps: the collision data is the same
    Load(large.Build(), "maps/large.bsp");
    Report("large map", Run(2, kSweepsPerShape));
}

// A map whose compiler cut it only coarsely has leafs of many brushes,
// which sweeps search through the leafs' indexes: every sweep, of every
// shape, from anywhere to anywhere and grazing what it hit, must give the
// very result (bit for bit) of the walk over every brush of every leaf it
// crosses.
class CmLeafIndex : public CmSweeps {
protected:
    static bool Same(const traceResult_t &a, const traceResult_t &b) {
        auto bits = [](const float *v, int n) { return std::vector<uint32_t>(reinterpret_cast<const uint32_t *>(v),
                                                                              reinterpret_cast<const uint32_t *>(v) + n); };
        return a.allSolid == b.allSolid && a.startSolid == b.startSolid && bits(&a.fraction, 1) == bits(&b.fraction, 1) &&
               bits(a.endPos, 3) == bits(b.endPos, 3) && bits(a.plane.normal, 3) == bits(b.plane.normal, 3) &&
               bits(&a.plane.dist, 1) == bits(&b.plane.dist, 1) && a.plane.type == b.plane.type &&
               a.plane.signbits == b.plane.signbits && a.surfaceFlags == b.surfaceFlags && a.contents == b.contents;
    }

    // Random sweeps through the loaded map, each run with the indexes and
    // again walking every brush; returns how many differ.
    static int Compare(int seed, int sweepsPerShape, long *hits) {
        vec3_t lo, hi;
        CM_ModelExtents(0, lo, hi);
        SweepRandom random(seed);
        int differ = 0;
        auto both = [&](const sweepShape_t &shape, const vec3_t start, const vec3_t end) {
            cm_walkEveryLeafBrush = true;
            const traceResult_t walked = Sweep(shape, start, end);
            cm_walkEveryLeafBrush = false;
            const traceResult_t indexed = Sweep(shape, start, end);
            if (!Same(walked, indexed)) {
                differ++;
                ADD_FAILURE() << shape.name << " from " << start[0] << " " << start[1] << " " << start[2] << " to "
                              << end[0] << " " << end[1] << " " << end[2] << ": fraction " << indexed.fraction
                              << " against " << walked.fraction;
            }
            *hits += walked.fraction < 1;
            return walked;
        };
        for (const sweepShape_t &shape : kShapes) {
            for (int n = 0; n < sweepsPerShape; n++) {
                vec3_t start, end;
                for (int i = 0; i < 3; i++) start[i] = random.Between(lo[i], hi[i]);
                for (int i = 0; i < 3; i++) {
                    // Half of them short, as most of a game's are.
                    end[i] = n % 2 ? random.Between(lo[i], hi[i]) : start[i] + random.Between(-96, 96);
                }
                const traceResult_t hit = both(shape, start, end);
                if (hit.fraction >= 1) continue;
                // On from where it stopped, along the plane it hit, slightly
                // into it or away from it.
                vec3_t dir, to;
                for (int i = 0; i < 3; i++) dir[i] = random.Between(-1, 1);
                Vec3_MA(dir, -Vec3_Dot(dir, hit.plane.normal), hit.plane.normal, dir);
                if (Vec3_Normalize(dir) < 0.01f) continue;
                Vec3_MA(dir, random.Between(-0.02f, 0.02f), hit.plane.normal, dir);
                Vec3_MA(hit.endPos, random.Between(16, 512), dir, to);
                both(shape, hit.endPos, to);
            }
        }
        return differ;
    }

    static int IndexedLeafs() {
        int n = 0;
        for (int l = 0; l < cmMap.numLeafs; l++) n += cmMap.leafs[l].index != nullptr;
        return n;
    }
};

TEST_F(CmLeafIndex, SweepsThroughAShallowTreeAreThoseOfTheWalk) {
    const struct {
        const char *name;
        bspLumps_t map;
    } maps[] = {
        // Curved surfaces, slopes and brushes of every kind, under a tree
        // of three levels.
        {"large map", [] {
             BspBuilder large = LargeMap_Describe(3);
             large.SetLighting(false);
             large.SetTreeDepth(3);
             return large.Build();
         }()},
        // An open level of ground tiles with bevelled edges under 16 leafs.
        {"open level", [] {
             openLevelDesc_t desc{30, 16, 1, 6, 4};
             desc.roomCells = 3;
             desc.ledge = true;
             desc.treeDepth = 4;
             desc.groundTiles = true;
             return OpenLevel_Map(desc);
         }()},
    };
    for (const auto &m : maps) {
        SCOPED_TRACE(m.name);
        CM_ForgetMap();
        Hunk_Clear();
        Load(m.map);
        ASSERT_GE(IndexedLeafs(), 4) << cmMap.numLeafs;
        long hits = 0;
        EXPECT_EQ(Compare(3, 3000, &hits), 0);
        EXPECT_GT(hits, 3000);
    }
    cm_walkEveryLeafBrush = false;
}

// A damaged map whose leafs all list the whole run of leaf brushes: the
// indexes take no more entries than the list holds (one leaf here), so the
// map loads in time and memory as before, and every sweep is still the
// walk's.
TEST_F(CmLeafIndex, LeafsSharingOneRunIndexNoMoreThanTheList) {
    openLevelDesc_t desc{30, 16, 1, 6, 4};
    desc.treeDepth = 4;
    desc.groundTiles = true;
    bspLumps_t map = OpenLevel_Map(desc);
    for (mapLeaf_t &leaf : map.leafs) {
        leaf.firstLeafBrush = 0;
        leaf.numLeafBrushes = static_cast<int32_t>(map.leafBrushes.size());
    }
    Load(map);
    EXPECT_EQ(IndexedLeafs(), 1);
    long hits = 0;
    EXPECT_EQ(Compare(4, 1000, &hits), 0);
    EXPECT_GT(hits, 1000);
    cm_walkEveryLeafBrush = false;
}

}  // namespace
