// Traces and contents against known geometry: fractions, planes, surface
// flags and contents; start-solid and all-solid; grazing and corners; the
// content mask; inline models moved and turned; capsules; the statistics.
#include <cmath>
#include <thread>
#include <vector>

#include "common/cm_local.h"
#include "tests/common/cm_fixture.h"

using namespace cmtest;

namespace {

class CmTrace : public CmTest {
protected:
    void SetUp() override {
        CmTest::SetUp();
        Load(TestWorld().Build());
    }
};

// The fraction at which a sweep entering a plane at distances d1 (start) and
// d2 (end) stops: 0.125 short of it.
float EnterFraction(float d1, float d2) { return (d1 - 0.125f) / (d1 - d2); }

TEST_F(CmTrace, SweepsAgainstAxialFacesStopShortByTheClipDistance) {
    struct {
        const char *what;
        bspVec3_t start, end;
        float half;
        float fraction;
        float normal[3];
        float dist;
    } cases[] = {
        // Point from -x into the cube's -x face (plane normal -x, distance 0).
        {"point -x", {-64, 32, 32}, {32, 32, 32}, 0, EnterFraction(64, -32), {-1, 0, 0}, 0},
        // The same with a box of half size 8: the face is 8 nearer.
        {"box -x", {-64, 32, 32}, {32, 32, 32}, 8, EnterFraction(56, -40), {-1, 0, 0}, 0},
        // Down onto the top face.
        {"box +z", {32, 32, 100}, {32, 32, 0}, 4, EnterFraction(32, -68), {0, 0, 1}, 64},
        // Up into the bottom face.
        {"point -z", {10, 20, -50}, {10, 20, 10}, 0, EnterFraction(50, -10), {0, 0, -1}, 0},
        // Grazing: a point sliding along the top face at exactly z = 64 is
        // still inside the closed brush and hits its -x side.
        {"graze on face", {-32, 32, 64}, {96, 32, 64}, 0, EnterFraction(32, -96), {-1, 0, 0}, 0},
        // Towards the edge x = 0, z = 64: the later-entered plane leads.
        {"edge", {-20, 32, 90}, {20, 32, 50}, 0, EnterFraction(26, -14), {0, 0, 1}, 64},
    };
    for (const auto &c : cases) {
        traceResult_t tr = Trace(c.start, c.end, c.half);
        EXPECT_FLOAT_EQ(tr.fraction, c.fraction) << c.what;
        EXPECT_EQ(tr.startSolid, 0) << c.what;
        EXPECT_EQ(tr.allSolid, 0) << c.what;
        for (int i = 0; i < 3; i++) EXPECT_EQ(tr.plane.normal[i], c.normal[i]) << c.what;
        EXPECT_EQ(tr.plane.dist, c.dist) << c.what;
        EXPECT_EQ(tr.contents, CONTENTS_SOLID) << c.what;
        EXPECT_EQ(tr.surfaceFlags, SURF_TEST) << c.what;
        vec3_t expectEnd = {c.start.x + tr.fraction * (c.end.x - c.start.x),
                            c.start.y + tr.fraction * (c.end.y - c.start.y),
                            c.start.z + tr.fraction * (c.end.z - c.start.z)};
        for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(tr.endPos[i], expectEnd[i]) << c.what;
    }
}

TEST_F(CmTrace, MissesGrazesJustOutsideAndEndsTouching) {
    struct {
        const char *what;
        bspVec3_t start, end;
        float half;
    } cases[] = {
        // Parallel to the top face 1/16 above it: d2 >= d1 on that side.
        {"parallel above", {-32, 32, 64.0625f}, {96, 32, 64.0625f}, 0},
        // A box parallel to the -y face, its side 0.125 away.
        {"box beside", {-32, -8.125f, 32}, {96, -8.125f, 32}, 8},
        // Stopping 0.125 short: the end touches nothing.
        {"short of face", {-64, 32, 32}, {-0.125f, 32, 32}, 0},
        // Passing the corner diagonally outside.
        {"past corner", {50, 80, 32}, {80, 50, 32}, 0},
        // Moving away from the face.
        {"away", {-1, 32, 32}, {-60, 32, 32}, 0},
    };
    for (const auto &c : cases) {
        traceResult_t tr = Trace(c.start, c.end, c.half);
        EXPECT_EQ(tr.fraction, 1.0f) << c.what;
        EXPECT_EQ(tr.startSolid, 0) << c.what;
        EXPECT_EQ(tr.endPos[0], c.end.x) << c.what;
        EXPECT_EQ(tr.contents, 0) << c.what;
    }
    // Following a stopped trace from its end position does not start solid.
    traceResult_t first = Trace({-64, 32, 32}, {32, 32, 32}, 8);
    ASSERT_LT(first.fraction, 1.0f);
    traceResult_t next = Trace({first.endPos[0], first.endPos[1], first.endPos[2]}, {first.endPos[0], 32, 90}, 8);
    EXPECT_EQ(next.startSolid, 0);
    EXPECT_EQ(next.fraction, 1.0f);
}

TEST_F(CmTrace, StartingInside) {
    // Start and end inside: all solid, fraction 0, contents untouched.
    traceResult_t tr = Trace({30, 30, 30}, {34, 34, 34});
    EXPECT_EQ(tr.startSolid, 1);
    EXPECT_EQ(tr.allSolid, 1);
    EXPECT_EQ(tr.fraction, 0.0f);
    EXPECT_EQ(tr.contents, 0);

    // Start inside and leave: start solid only, the move completes.
    tr = Trace({32, 32, 32}, {32, 32, 200}, 4);
    EXPECT_EQ(tr.startSolid, 1);
    EXPECT_EQ(tr.allSolid, 0);
    EXPECT_EQ(tr.fraction, 1.0f);

    // Position tests (start = end) inside, touching and outside.
    struct {
        bspVec3_t at;
        float half;
        int solid;
    } cases[] = {
        {{32, 32, 32}, 0, 1},   {{32, 32, 32}, 8, 1},   {{-4, 32, 32}, 4, 1},  // box face on the brush face
        {{-4.5f, 32, 32}, 4, 0}, {{0, 0, 0}, 0, 1},      {{-0.01f, 32, 32}, 0, 0},
        {{100, 32, 32}, 8, 0},   {{64, 64, 64}, 0, 1},   {{67, 67, 67}, 2, 0},
    };
    for (const auto &c : cases) {
        tr = Trace(c.at, c.at, c.half);
        EXPECT_EQ(tr.startSolid, c.solid) << c.at.x << " " << c.half;
        EXPECT_EQ(tr.allSolid, c.solid);
        EXPECT_EQ(tr.fraction, c.solid ? 0.0f : 1.0f);
        EXPECT_EQ(tr.contents, c.solid ? CONTENTS_SOLID : 0);
    }
}

TEST_F(CmTrace, ContentMaskSelectsBrushes) {
    // The water box is passed through with a solid mask and hit with a water mask.
    traceResult_t tr = Trace({100, 32, 32}, {220, 32, 32}, 0, CONTENTS_SOLID);
    EXPECT_EQ(tr.fraction, 1.0f);
    tr = Trace({100, 32, 32}, {220, 32, 32}, 0, CONTENTS_WATER);
    EXPECT_FLOAT_EQ(tr.fraction, EnterFraction(28, -92));
    EXPECT_EQ(tr.contents, CONTENTS_WATER);
    tr = Trace({160, 32, 32}, {160, 32, 32}, 0, CONTENTS_WATER | CONTENTS_SOLID);
    EXPECT_EQ(tr.allSolid, 1);
    EXPECT_EQ(tr.contents, CONTENTS_WATER);

    vec3_t p = {160, 32, 32}, q = {32, 32, 64}, r = {64.01f, 32, 32}, s = {160, 32, 64};
    EXPECT_EQ(CM_ContentsAtPoint(p, 0), CONTENTS_WATER);
    EXPECT_EQ(CM_ContentsAtPoint(q, 0), CONTENTS_SOLID);  // on a side counts as inside
    EXPECT_EQ(CM_ContentsAtPoint(r, 0), 0);
    EXPECT_EQ(CM_ContentsAtPoint(s, 0), CONTENTS_WATER);
}

TEST_F(CmTrace, SlopedSideLeadsWithItsPlaneAndSurfaceFlags) {
    const float s = 0.70710678f;
    // Down onto the slope z = x - 256 at x = 288 (slope height 32).
    traceResult_t tr = Trace({288, 32, 100}, {288, 32, -10});
    float dist = -256 * s;
    float d1 = (-288 * s + 100 * s) - dist, d2 = (-288 * s - 10 * s) - dist;
    EXPECT_NEAR(tr.fraction, EnterFraction(d1, d2), 1e-6);
    EXPECT_NEAR(tr.endPos[2], 32 + 0.125f / s, 1e-3);
    EXPECT_NEAR(tr.plane.normal[0], -s, 1e-6);
    EXPECT_NEAR(tr.plane.normal[2], s, 1e-6);
    EXPECT_EQ(tr.plane.type, PLANE_NON_AXIAL);
    EXPECT_EQ(tr.plane.signbits, 1);
    EXPECT_EQ(tr.surfaceFlags, SURF_SLOPE);
    EXPECT_EQ(tr.contents, CONTENTS_SOLID);

    // A box slides down onto the slope: its lowest leading corner touches first.
    tr = Trace({288, 32, 100}, {288, 32, -10}, 8);
    EXPECT_NEAR(tr.endPos[2], 32 + 16 + 0.125f / s, 1e-3);

    // A point above the slope but inside the wedge's bounds is outside it.
    vec3_t above = {260, 32, 40}, below = {300, 32, 10};
    EXPECT_EQ(CM_ContentsAtPoint(above, 0), 0);
    EXPECT_EQ(CM_ContentsAtPoint(below, 0), CONTENTS_SOLID);
    tr = Trace({260, 32, 40}, {260, 32, 40}, 1);
    EXPECT_EQ(tr.startSolid, 0);
    tr = Trace({300, 32, 10}, {300, 32, 10}, 1);
    EXPECT_EQ(tr.startSolid, 1);
}

TEST_F(CmTrace, InlineModelsMovedAndTurned) {
    vec3_t start = {0, 0, 0}, end = {200, 0, 0}, origin = {100, 0, 0}, zero = {0, 0, 0};
    traceResult_t tr;
    // Moved only: its -x face at x = 84.
    CM_SweepBoxTransformed(&tr, start, end, nullptr, nullptr, 1, CONTENTS_SOLID, origin, zero, 0);
    EXPECT_FLOAT_EQ(tr.fraction, EnterFraction(84, -116));
    EXPECT_FLOAT_EQ(tr.endPos[0], 200 * EnterFraction(84, -116));
    EXPECT_EQ(tr.plane.normal[0], -1.0f);

    // Turned by 30 degrees of yaw: the ray meets the face whose normal is
    // (-cos 30, -sin 30, 0), 16 / cos 30 before the centre.
    vec3_t yaw30 = {0, 30, 0};
    CM_SweepBoxTransformed(&tr, start, end, nullptr, nullptr, 1, CONTENTS_SOLID, origin, yaw30, 0);
    const float c30 = std::cos(30 * 3.14159265f / 180), s30 = 0.5f;
    EXPECT_NEAR(tr.endPos[0], 100 - 16 / c30 - 0.125f / c30, 1e-3);
    EXPECT_NEAR(tr.plane.normal[0], -c30, 1e-5);
    EXPECT_NEAR(tr.plane.normal[1], -s30, 1e-5);
    EXPECT_NEAR(tr.plane.normal[2], 0, 1e-5);

    // Turned by 90 degrees of pitch it is the same cube.
    vec3_t pitch90 = {90, 0, 0};
    CM_SweepBoxTransformed(&tr, start, end, nullptr, nullptr, 1, CONTENTS_SOLID, origin, pitch90, 0);
    EXPECT_NEAR(tr.endPos[0], 84 - 0.125f, 1e-3);
    EXPECT_NEAR(tr.plane.normal[0], -1, 1e-5);

    // Contents at a point: yaw 45 brings a corner out to 16 * sqrt 2.
    vec3_t p = {120, 0, 0}, yaw45 = {0, 45, 0};
    EXPECT_EQ(CM_ContentsAtPointTransformed(p, 1, origin, zero), 0);
    EXPECT_EQ(CM_ContentsAtPointTransformed(p, 1, origin, yaw45), CONTENTS_SOLID);
    // The world's own trace does not see the model.
    traceResult_t world = Trace({80, 200, 0}, {120, 200, 0});
    EXPECT_EQ(world.fraction, 1.0f);
}

TEST_F(CmTrace, TemporaryBoxIgnoresAnglesAndTakesItsContents) {
    vec3_t mins = {-10, -10, -10}, maxs = {10, 10, 10};
    clipModelHandle_t h = CM_MakeBoxModel(mins, maxs, 0);
    ASSERT_EQ(h, BOX_CLIP_HANDLE);
    vec3_t start = {0, 0, 0}, end = {100, 0, 0}, origin = {50, 0, 0}, yaw45 = {0, 45, 0};
    traceResult_t tr;
    CM_SweepBoxTransformed(&tr, start, end, nullptr, nullptr, h, CM_BOX_CONTENTS, origin, yaw45, 0);
    EXPECT_FLOAT_EQ(tr.fraction, EnterFraction(40, -60));
    EXPECT_EQ(tr.contents, CM_BOX_CONTENTS);
    EXPECT_EQ(tr.plane.normal[0], -1.0f);
    EXPECT_EQ(tr.plane.type, PLANE_NON_AXIAL + 0);

    CM_SetBoxContents(CONTENTS_WATER);
    CM_SweepBoxTransformed(&tr, start, end, nullptr, nullptr, h, CM_BOX_CONTENTS, origin, yaw45, 0);
    EXPECT_EQ(tr.fraction, 1.0f);
    CM_SweepBoxTransformed(&tr, start, end, nullptr, nullptr, h, CONTENTS_WATER, origin, yaw45, 0);
    EXPECT_EQ(tr.contents, CONTENTS_WATER);
    CM_SetBoxContents(CM_BOX_CONTENTS);
}

// The capsule model: centre (0, 0, 4), radius 16, sphere centres z 16 and -8.
class CmCapsule : public CmTrace {
protected:
    void SetUp() override {
        CmTrace::SetUp();
        vec3_t mins = {-16, -16, -24}, maxs = {16, 16, 32};
        ASSERT_EQ(CM_MakeBoxModel(mins, maxs, 1), CAPSULE_CLIP_HANDLE);
    }
    // A capsule trace of radius 15 and half height 28 (sphere offset 13).
    traceResult_t CapsuleTrace(bspVec3_t start, bspVec3_t end) {
        vec3_t s = {start.x, start.y, start.z}, e = {end.x, end.y, end.z};
        vec3_t mins = {-15, -15, -24}, maxs = {15, 15, 32};
        traceResult_t tr;
        CM_SweepBox(&tr, s, e, mins, maxs, CAPSULE_CLIP_HANDLE, CM_BOX_CONTENTS, 1);
        return tr;
    }
};

TEST_F(CmCapsule, CapsuleFallingOntoTheCapsuleHitsTheUpperSphere) {
    // The lower sphere (centre z - 9) meets the model's upper sphere (z 16)
    // at distance 31 + 1: when the trace centre is at 57.
    traceResult_t tr = CapsuleTrace({0, 0, 200}, {0, 0, 0});
    EXPECT_NEAR(tr.fraction, 143.0f / 200.0f, 1e-5);
    EXPECT_NEAR(tr.endPos[2], 57, 1e-3);
    EXPECT_NEAR(tr.plane.normal[2], 1, 1e-5);
    EXPECT_EQ(tr.contents, CM_BOX_CONTENTS);
    EXPECT_EQ(tr.surfaceFlags, 0);
    EXPECT_EQ(tr.plane.type, 0);  // untouched by sphere hits
    EXPECT_EQ(tr.startSolid, 0);

    // Sideways at mid height: the cylinder of radius 31 (+1) stops it.
    tr = CapsuleTrace({-100, 0, 4}, {0, 0, 4});
    EXPECT_NEAR(tr.endPos[0], -32, 1e-3);
    EXPECT_NEAR(tr.plane.normal[0], -1, 1e-5);
    EXPECT_EQ(tr.plane.normal[2], 0.0f);
}

TEST_F(CmCapsule, PositionTestsAreStrict) {
    // Resting on it at exactly the sum of the radii is not solid.
    traceResult_t tr = CapsuleTrace({0, 0, 56}, {0, 0, 56});
    EXPECT_EQ(tr.startSolid, 0);
    tr = CapsuleTrace({0, 0, 55.9f}, {0, 0, 55.9f});
    EXPECT_EQ(tr.startSolid, 1);
    EXPECT_EQ(tr.allSolid, 1);
    EXPECT_EQ(tr.fraction, 0.0f);
    // Beside it within the cylinder's reach.
    tr = CapsuleTrace({30, 0, 0}, {30, 0, 0});
    EXPECT_EQ(tr.startSolid, 1);
    tr = CapsuleTrace({31, 0, 0}, {31, 0, 0});
    EXPECT_EQ(tr.startSolid, 0);
}

TEST_F(CmCapsule, BoxTraceExchangesRolesWithTheCapsule) {
    // A box of half size 8 against the capsule: it stops 8 + 16 before the
    // centre line and reports the temporary box's -x plane.
    traceResult_t tr = Trace({-100, 0, 4}, {0, 0, 4}, 8, CM_BOX_CONTENTS, CAPSULE_CLIP_HANDLE);
    EXPECT_FLOAT_EQ(tr.fraction, EnterFraction(76, -24));
    EXPECT_NEAR(tr.endPos[0], -24.125f, 1e-4);
    EXPECT_EQ(tr.plane.normal[0], -1.0f);
    EXPECT_EQ(tr.plane.type, PLANE_NON_AXIAL + 0);
    EXPECT_EQ(tr.contents, CM_BOX_CONTENTS);
}

// A player capsule (radius 15, half height 28) against the world's brushes:
// its position test takes its own bounds for the six axial sides, so it is
// open where a sweep leaves it resting beside a wall, and solid where it
// overlaps one.
TEST_F(CmTrace, CapsuleRestsBesideWallsAndOnFloors) {
    vec3_t mins = {-15, -15, -24}, maxs = {15, 15, 32};
    auto capsule = [&](bspVec3_t start, bspVec3_t end) {
        vec3_t s = {start.x, start.y, start.z}, e = {end.x, end.y, end.z};
        traceResult_t tr;
        CM_SweepBox(&tr, s, e, mins, maxs, 0, CONTENTS_SOLID, 1);
        return tr;
    };
    struct {
        const char *what;
        bspVec3_t at;
        int solid;
    } cases[] = {
        // 0.125 off the cube's -x face, beside its middle: the box around
        // the capsule is open, and so is the capsule.
        {"beside -x face", {-15.125f, 32, 32}, 0},
        {"into -x face", {-14.9f, 32, 32}, 1},
        {"beside +y face", {32, 79.125f, 32}, 0},
        // On top: the capsule's bottom is 28 below its centre (the box's
        // mins are -24, so the centre is 4 above the box's).
        {"on top", {32, 32, 64 + 24 + 0.125f}, 0},
        {"sunk into top", {32, 32, 64 + 23.9f}, 1},
        // Over the wedge's slope z <= x - 256, the lower sphere's centre
        // (z 30: the trace's centre is 4 above its origin, 39, and the
        // sphere 13 below that) 18.4 units off
        // it, then 11.3: its seventh side decides.
        {"above the slope", {260, 32, 39}, 0},
        {"in the slope", {270, 32, 39}, 1},
    };
    for (const auto &c : cases) {
        traceResult_t tr = capsule(c.at, c.at);
        EXPECT_EQ(tr.startSolid, c.solid) << c.what;
        EXPECT_EQ(tr.allSolid, c.solid) << c.what;
    }
    // Wherever a sweep into a face stops, the capsule tests open.
    const struct {
        bspVec3_t start, end;
    } sweeps[] = {{{-100, 32, 32}, {32, 32, 32}}, {{32, 200, 20}, {32, 32, 20}}, {{32, 32, 200}, {32, 32, 0}},
                  {{-60, 10, 120}, {20, 50, 40}}};
    for (const auto &m : sweeps) {
        traceResult_t tr = capsule(m.start, m.end);
        ASSERT_LT(tr.fraction, 1.0f);
        bspVec3_t end = {tr.endPos[0], tr.endPos[1], tr.endPos[2]};
        EXPECT_EQ(capsule(end, end).startSolid, 0) << end.x << " " << end.y << " " << end.z;
    }
}

TEST(CmSegment, PointSegmentDistance) {
    // The foot of the point inside the segment, and beyond either end.
    vec3_t a = {0, 0, 0}, b = {10, 0, 0}, dir = {1, 0, 0};
    vec3_t mid = {5, 3, 0}, before = {-4, 3, 0}, after = {13, 4, 0};
    EXPECT_FLOAT_EQ(CM_PointSegmentDistanceSq(mid, a, b, dir), 9);
    EXPECT_FLOAT_EQ(CM_PointSegmentDistanceSq(before, a, b, dir), 25);
    EXPECT_FLOAT_EQ(CM_PointSegmentDistanceSq(after, a, b, dir), 25);
}

TEST_F(CmTrace, EmptyWorldAndNoCurvesVariable) {
    CM_ForgetMap();
    traceResult_t tr = Trace({-64, 32, 32}, {32, 32, 32}, 4);
    EXPECT_EQ(tr.fraction, 1.0f);
    EXPECT_EQ(tr.endPos[0], 0.0f);  // untouched result
    vec3_t p = {32, 32, 32};
    EXPECT_EQ(CM_ContentsAtPoint(p, 0), 0);
}

TEST_F(CmTrace, ShowTraceLineCountsTheWork) {
    zaln::test::Execute("set sv_cheats 1");
    zaln::test::Execute("set com_showtrace 1");
    zaln::test::RunFrames(1, 100);
    zaln::test::TakeOutput();
    // Two sweeps through the world and one position test; one point lookup.
    Trace({-64, 32, 32}, {32, 32, 32});  // the cube: one brush test
    Trace({100, 32, 32}, {220, 32, 32}, 0, CONTENTS_WATER);  // the water: one
    Trace({32, 32, 32}, {32, 32, 32});  // position tests count no brush tests
    vec3_t p = {160, 32, 32};
    CM_ContentsAtPoint(p, 0);
    EXPECT_EQ(cm_traces, 3);
    EXPECT_EQ(cm_brushTraces, 2);
    EXPECT_EQ(cm_pointContents, 1);
    zaln::test::RunFrames(1, 100);
    std::string out = zaln::test::TakeOutput();
    EXPECT_NE(out.find("   3 traces  (2b 0p)    1 points\n"), std::string::npos) << out;
    // The frame zeroed them.
    EXPECT_EQ(cm_traces, 0);
    zaln::test::Execute("set com_showtrace 0");
    zaln::test::Execute("set sv_cheats 0");
}

}  // namespace

namespace {

// A first navigation build on a big map makes more brush tests than an int
// holds before any frame zeroes the counters.
TEST_F(CmTrace, CountersGoPastTheLargestInt) {
    constexpr int64_t kLargest = 2147483647;
    cm_traces = cm_brushTraces = cm_pointContents = kLargest;
    Trace({-64, 32, 32}, {32, 32, 32});  // the cube: one brush test
    vec3_t p = {160, 32, 32};
    CM_ContentsAtPoint(p, 0);
    EXPECT_EQ(cm_traces, kLargest + 1);
    EXPECT_EQ(cm_brushTraces, kLargest + 1);
    EXPECT_EQ(cm_pointContents, kLargest + 1);
    zaln::test::Execute("set sv_cheats 1");
    zaln::test::Execute("set com_showtrace 1");
    zaln::test::TakeOutput();
    zaln::test::RunFrames(1, 100);
    const std::string out = zaln::test::TakeOutput();
    EXPECT_NE(out.find("2147483648 traces  (2147483648b 0p) 2147483648 points\n"), std::string::npos) << out;
    zaln::test::Execute("set com_showtrace 0");
    zaln::test::Execute("set sv_cheats 0");
}

}  // namespace

namespace {

// What one trace gave, field by field.
bool SameTrace(const traceResult_t &a, const traceResult_t &b) {
    return a.allSolid == b.allSolid && a.startSolid == b.startSolid && a.fraction == b.fraction &&
           a.endPos[0] == b.endPos[0] && a.endPos[1] == b.endPos[1] && a.endPos[2] == b.endPos[2] &&
           a.plane.normal[0] == b.plane.normal[0] && a.plane.normal[1] == b.plane.normal[1] &&
           a.plane.normal[2] == b.plane.normal[2] && a.plane.dist == b.plane.dist && a.plane.type == b.plane.type &&
           a.surfaceFlags == b.surfaceFlags && a.contents == b.contents;
}

// One piece of work as the server's traces do it: a sweep through the world
// (brushes and a patch), a position test, and a sweep against a temporary
// box of the job's own size placed in the world, with the contents at a
// point of that box.
struct threadJob_t {
    traceResult_t world, position, box;
    int boxContents;
};

threadJob_t RunJob(int k) {
    threadJob_t job{};
    const float x = static_cast<float>(k % 13) * 40 - 100, y = static_cast<float>(k % 7) * 12 + 2;
    job.world = Trace({x, y, 120}, {480 - x, 64 - y, static_cast<float>(k % 5) * 20 - 30}, static_cast<float>(k % 3) * 4);
    job.position = Trace({x + 30, y, 30}, {x + 30, y, 30}, 6);
    const float half = 4 + static_cast<float>(k % 11);
    const vec3_t mins = {-half, -half, -half}, maxs = {half, half, half};
    const clipModelHandle_t box = CM_MakeBoxModel(mins, maxs, 0);
    const vec3_t origin = {600, y, 32}, angles = {0, 0, 0};
    const vec3_t from = {560, y + 3, 30}, to = {640, y - 3, 34};
    const vec3_t small = {-2, -2, -2}, smallMax = {2, 2, 2};
    CM_SweepBoxTransformed(&job.box, from, to, small, smallMax, box, CONTENTS_SOLID, origin, angles, 0);
    const vec3_t inside = {600 + half - 1, y, 32};
    job.boxContents = CM_ContentsAtPointTransformed(inside, box, origin, angles);
    return job;
}

// The bot library's visibility traces on threads while the thread that
// loaded the map waits: each thread's traces give what the loading thread's
// give, each thread's temporary box is its own (the loading thread's stays
// as it was made), and the work they counted joins the map's counters when
// they end.
TEST_F(CmTrace, OtherThreadsTraceAsTheLoadingThreadDoes) {
    BspBuilder b = TestWorld();
    const int curve = b.AddShader("textures/test/curve", SURF_PATCH, CONTENTS_SOLID);
    b.AddPatch(curve, 3, 3, Grid(3, 3, [](int i, int j) { return bspVec3_t{340 + i * 64.0f, j * 64.0f, 8}; }));
    Load(b.Build());

    constexpr int kJobs = 64, kThreads = 4, kRounds = 20;
    std::vector<threadJob_t> expected;
    const int64_t traces0 = cm_traces, brushes0 = cm_brushTraces, patches0 = cm_patchTraces, points0 = cm_pointContents;
    for (int k = 0; k < kJobs; k++) expected.push_back(RunJob(k));
    const int64_t traces = cm_traces - traces0, brushes = cm_brushTraces - brushes0,
                  patches = cm_patchTraces - patches0, points = cm_pointContents - points0;
    ASSERT_GT(patches, 0);
    int hits = 0;
    for (const threadJob_t &job : expected) hits += (job.world.fraction < 1) + (job.box.fraction < 1) + job.position.startSolid;
    ASSERT_GT(hits, kJobs / 2);

    const vec3_t mainMins = {-3, -5, -7}, mainMaxs = {3, 5, 7};
    CM_MakeBoxModel(mainMins, mainMaxs, 0);
    const int64_t tracesBefore = cm_traces, brushesBefore = cm_brushTraces, patchesBefore = cm_patchTraces,
                  pointsBefore = cm_pointContents;
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; round++) {
                for (int n = 0; n < kJobs; n++) {
                    const int k = (n * (t + 1) + round) % kJobs;  // another order on every thread
                    const threadJob_t job = RunJob(k);
                    const threadJob_t &want = expected[static_cast<size_t>(k)];
                    wrong[static_cast<size_t>(t)] += !SameTrace(job.world, want.world) ||
                                                     !SameTrace(job.position, want.position) ||
                                                     !SameTrace(job.box, want.box) || job.boxContents != want.boxContents;
                }
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    for (int t = 0; t < kThreads; t++) EXPECT_EQ(wrong[static_cast<size_t>(t)], 0) << "thread " << t;

    const int64_t runs = kThreads * kRounds;
    EXPECT_EQ(cm_traces - tracesBefore, traces * runs);
    EXPECT_EQ(cm_brushTraces - brushesBefore, brushes * runs);
    EXPECT_EQ(cm_patchTraces - patchesBefore, patches * runs);
    EXPECT_EQ(cm_pointContents - pointsBefore, points * runs);
    vec3_t mins, maxs;
    CM_ModelExtents(BOX_CLIP_HANDLE, mins, maxs);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(mins[i], mainMins[i]);
        EXPECT_EQ(maxs[i], mainMaxs[i]);
    }
    // The loading thread's own traces go on as before.
    for (int k = 0; k < kJobs; k++) EXPECT_TRUE(SameTrace(RunJob(k).world, expected[static_cast<size_t>(k)].world)) << k;
}

}  // namespace
