// The single-player collision model: the temporary capsule model traced as
// the box of its bounds, the facet size and position limits, and the facet
// by facet position test against patches.
#include "tests/common/cm_fixture.h"

using namespace cmtest;

namespace {

class SpCollision : public CmTest {};

// A flat square patch at z = 0 of this side, its corner at (x0, y0).
std::vector<bspVec3_t> FlatSquare(float side, float x0 = 0, float y0 = 0) {
    return Grid(3, 3, [=](int i, int j) { return bspVec3_t{x0 + i * side / 2, y0 + j * side / 2, 0}; });
}

traceResult_t SweepModel(bspVec3_t start, bspVec3_t end, float half, clipModelHandle_t model, int capsule) {
    vec3_t s = {start.x, start.y, start.z}, e = {end.x, end.y, end.z};
    vec3_t mins = {-half, -half, -half}, maxs = {half, half, half};
    traceResult_t tr;
    CM_SweepBox(&tr, s, e, mins, maxs, model, CONTENTS_SOLID, capsule);
    return tr;
}

TEST_F(SpCollision, TheCapsuleModelSetsTheBoxPlanesAndTracesAsThatBox) {
    Load(TestWorld().Build());
    const vec3_t mins = {-10, -10, -20}, maxs = {10, 10, 20};
    ASSERT_EQ(CM_MakeBoxModel(mins, maxs, 1), 510);
    CM_SetBoxContents(CONTENTS_SOLID);
    // The box model (511) has the planes of these bounds too.
    traceResult_t box = SweepModel({-100, 0, 0}, {0, 0, 0}, 0, 511, 0);
    EXPECT_NEAR(box.endPos[0], -10.125f, 1e-3);
    EXPECT_EQ(box.plane.normal[0], -1.0f);

    // Boxes and capsules of several sizes against 510 meet it as the box
    // traced against 511 does.
    for (float half : {0.0f, 4.0f, 12.0f}) {
        SCOPED_TRACE(half);
        for (const auto &[from, to] : {std::pair<bspVec3_t, bspVec3_t>{{-100, 0, 0}, {100, 0, 0}},
                                      {{0, 0, 100}, {0, 0, -100}}, {{-60, 40, 30}, {60, -40, -30}}}) {
            traceResult_t a = SweepModel(from, to, half, 510, 1);
            traceResult_t b = SweepModel(from, to, half, 511, 0);
            EXPECT_EQ(a.fraction, b.fraction);
            EXPECT_EQ(a.plane.normal[0], b.plane.normal[0]);
            EXPECT_EQ(a.plane.normal[2], b.plane.normal[2]);
            EXPECT_EQ(a.startSolid, b.startSolid);
        }
        // A position test inside the box.
        EXPECT_EQ(SweepModel({5, 0, 0}, {5, 0, 0}, half, 510, 1).startSolid, 1);
    }
}

TEST_F(SpCollision, FacetsUpTo131072UnitsNearTheOriginAreUsable) {
    // 5000 units: past the multiplayer programs' 4096.
    patchCollision_t *pc = Generate(3, 3, FlatSquare(5000));
    EXPECT_EQ(pc->numFacets, 1);
    // Lying beyond 131072 on an axis: not usable.
    pc = Generate(3, 3, FlatSquare(64, 140000));
    EXPECT_EQ(pc->numFacets, 0);
    pc = Generate(3, 3, FlatSquare(64, 0, -140000));
    EXPECT_EQ(pc->numFacets, 0);
}

TEST_F(SpCollision, PositionTestsAgainstAPatchGoFacetByFacet) {
    Load(PatchMap(3, 3, FlatSquare(128)));
    // A point is never inside.
    EXPECT_EQ(Trace({64, 64, -0.5f}, {64, 64, -0.5f}).startSolid, 0);
    // A box resting above, sunk into it, beside it, below its reach.
    EXPECT_EQ(Trace({64, 64, 8.2f}, {64, 64, 8.2f}, 8).startSolid, 0);
    traceResult_t tr = Trace({64, 64, 7.9f}, {64, 64, 7.9f}, 8);
    EXPECT_EQ(tr.startSolid, 1);
    EXPECT_EQ(tr.allSolid, 1);
    EXPECT_EQ(Trace({150, 64, 0}, {150, 64, 0}, 8).startSolid, 0);
    EXPECT_EQ(Trace({64, 64, -8.5f}, {64, 64, -8.5f}, 8).startSolid, 0);

    // A capsule: its lower sphere decides.
    vec3_t mins = {-8, -8, -24}, maxs = {8, 8, 24};
    for (const auto &[z, inside] : {std::pair<float, int>{23.5f, 1}, {24.5f, 0}}) {
        SCOPED_TRACE(z);
        vec3_t at = {64, 64, z};
        CM_SweepBox(&tr, at, at, mins, maxs, 0, CONTENTS_SOLID, 1);
        EXPECT_EQ(tr.startSolid, inside);
    }
}

}  // namespace
