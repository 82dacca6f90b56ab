// Curved-surface patches: building (refinement, wrap, facets, bevels and
// their limits), traces and position tests against flat, curved and
// degenerate patches, patch maps through the loader, and debug drawing.
#include <cmath>
#include <functional>

#include "common/cm_local.h"
#include "tests/common/cm_fixture.h"
#include "tools/sample_map_writer.h"

using namespace cmtest;

namespace {

// The flat floor x, y in 0 .. 128 at z = 0.
std::vector<bspVec3_t> FlatFloor() {
    return Grid(3, 3, [](int i, int j) { return bspVec3_t{i * 64.0f, j * 64.0f, 0}; });
}

// The ramp z = x * x / 256 for x in 0 .. 128 (control heights 0, 0, 64).
std::vector<bspVec3_t> Ramp() {
    return Grid(3, 3, [](int i, int j) { return bspVec3_t{i * 64.0f, j * 64.0f, i == 2 ? 64.0f : 0.0f}; });
}
float RampHeight(float x) { return x * x / 256; }

class CmPatch : public CmTest {};

// ---------------------------------------------------------------------------
// Building

TEST_F(CmPatch, FlatPatchIsOneFacetWithFourBordersAndItsOwnPlane) {
    patchCollision_t *pc = Generate(3, 3, FlatFloor());
    ASSERT_EQ(pc->numFacets, 1);
    const patchFacet_t &f = pc->facets[0];
    const float *surface = pc->planes[f.surfacePlane].plane;
    EXPECT_EQ(surface[2], 1.0f);  // faces up
    EXPECT_EQ(surface[3], 0.0f);
    // An axial square needs no bevels: its edges are axial and its axial
    // bevels are its borders and its own plane.
    EXPECT_EQ(f.numBorders, 5);
    EXPECT_EQ(f.borderPlanes[4], f.surfacePlane);
    EXPECT_EQ(f.borderInward[4], 1);
    EXPECT_EQ(pc->numPlanes, 5);
    // Bounds: the grid widened by one.
    EXPECT_EQ(pc->bounds[0][0], -1.0f);
    EXPECT_EQ(pc->bounds[1][1], 129.0f);
    EXPECT_EQ(pc->bounds[0][2], -1.0f);
    EXPECT_EQ(pc->bounds[1][2], 1.0f);
}

TEST_F(CmPatch, TiltedFlatPatchGetsAxialBevels) {
    // z = x / 2: the borders along x are tilted, so the planes x = 0,
    // x = 128, z = 0 and z = 64 become bevels.
    patchCollision_t *pc = Generate(3, 3, Grid(3, 3, [](int i, int j) {
        return bspVec3_t{i * 64.0f, j * 64.0f, i * 32.0f};
    }));
    ASSERT_EQ(pc->numFacets, 1);
    EXPECT_EQ(pc->facets[0].numBorders, 4 + 4 + 1);
}

TEST_F(CmPatch, CurvedPatchIsRefinedUntilFlatEnough) {
    // The ramp's one span strays 16 from its chord: split once, its halves
    // stray 4 and stay. Two squares, each flat (the ramp is straight along
    // y), so one facet each.
    patchCollision_t *pc = Generate(3, 3, Ramp());
    EXPECT_EQ(pc->numFacets, 2);
    // A steeper arch (peak 128 over 256) is split twice: four squares.
    patchCollision_t *arch = Generate(3, 3, Grid(3, 3, [](int i, int j) {
        return bspVec3_t{i * 128.0f, j * 64.0f, i == 1 ? 256.0f : 0.0f};
    }));
    EXPECT_EQ(arch->numFacets, 4);
    EXPECT_NEAR(arch->bounds[1][2], 128 + 1, 1e-3);  // the apex lies on the curve
    for (int i = 0; i < arch->numFacets; i++) EXPECT_LE(arch->facets[i].numBorders, MAX_FACET_BORDERS);
}

TEST_F(CmPatch, GridSteps) {
    static patchGrid_t grid;
    // Wrap: the first and last columns coincide within 0.1.
    grid.width = 3;
    grid.height = 3;
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) Vec3_Set(grid.points[i][j], i == 1 ? 50.0f : 0.05f * i, 0, j * 10.0f);
    }
    CM_GridDetectWrap(&grid);
    EXPECT_EQ(grid.wrapWidth, 1);
    grid.points[2][1][0] = 0.2f;
    CM_GridDetectWrap(&grid);
    EXPECT_EQ(grid.wrapWidth, 0);

    // Two identical adjacent columns collapse into one.
    grid.width = 4;
    for (int j = 0; j < 3; j++) {
        Vec3_Set(grid.points[0][j], 0, 0, j * 10.0f);
        Vec3_Set(grid.points[1][j], 0.05f, 0, j * 10.0f);
        Vec3_Set(grid.points[2][j], 30, 0, j * 10.0f);
        Vec3_Set(grid.points[3][j], 30, 0, j * 10.0f);
    }
    CM_GridDropDuplicateColumns(&grid);
    EXPECT_EQ(grid.width, 2);
    EXPECT_EQ(grid.points[1][2][0], 30.0f);

    // Swapping exchanges the axes and the wrap flags.
    grid.wrapWidth = 1;
    grid.wrapHeight = 0;
    CM_GridSwapAxes(&grid);
    EXPECT_EQ(grid.width, 3);
    EXPECT_EQ(grid.height, 2);
    EXPECT_EQ(grid.wrapWidth, 0);
    EXPECT_EQ(grid.wrapHeight, 1);
    EXPECT_EQ(grid.points[2][1][2], 20.0f);
    EXPECT_EQ(grid.points[2][1][0], 30.0f);
}

TEST_F(CmPatch, RefinementStaysInsideTheGrid) {
    // A span that never flattens (its middle point a hundred million units
    // off) would be split past 129 columns: the grid stops at its size.
    patchCollision_t *pc = Generate(3, 3, Grid(3, 3, [](int i, int j) {
        return bspVec3_t{i * 64.0f, j * 64.0f, i == 1 ? 1e8f : 0.0f};
    }));
    EXPECT_LE(pc->numFacets, 2 * (MAX_GRID_SIZE - 1));
    // The widest source refines within the grid as well.
    patchCollision_t *wide = Generate(129, 3, Grid(129, 3, [](int i, int j) {
        return bspVec3_t{i * 16.0f, j * 64.0f, (i & 1) ? 400.0f : 0.0f};
    }));
    EXPECT_GT(wide->numFacets, 0);
    for (int i = 0; i < wide->numFacets; i++) EXPECT_LE(wide->facets[i].numBorders, MAX_FACET_BORDERS);
}

TEST_F(CmPatch, DegeneratePatches) {
    // Every point the same: nothing to collide with.
    patchCollision_t *dot = Generate(3, 3, Grid(3, 3, [](int, int) { return bspVec3_t{5, 5, 5}; }));
    EXPECT_EQ(dot->numFacets, 0);
    // All points on one line.
    patchCollision_t *line = Generate(3, 3, Grid(3, 3, [](int i, int j) {
        return bspVec3_t{i * 10.0f + j * 20.0f, 0, 0};
    }));
    EXPECT_EQ(line->numFacets, 0);
    // One row collapsed to a point (a triangle-shaped patch): still solid
    // where it has area.
    patchCollision_t *fan = Generate(3, 3, Grid(3, 3, [](int i, int j) {
        return j == 0 ? bspVec3_t{0, 0, 0} : bspVec3_t{i * 64.0f - 64, j * 64.0f, 0};
    }));
    EXPECT_GT(fan->numFacets, 0);
}

TEST_F(CmPatch, BadSizes) {
    std::vector<bspVec3_t> p(16 * 16, {0, 0, 0});
    struct {
        int width, height;
        const char *message;
    } cases[] = {
        {4, 3, "CM_GeneratePatchFacets: even sizes are invalid for quadratic meshes"},
        {3, 8, "CM_GeneratePatchFacets: even sizes are invalid for quadratic meshes"},
        {2, 3, "CM_GeneratePatchFacets: bad parameters: (2, 3, "},
        {3, 1, "CM_GeneratePatchFacets: bad parameters: (3, 1, "},
        {131, 3, "CM_GeneratePatchFacets: source is > MAX_GRID_SIZE"},
    };
    for (const auto &c : cases) {
        std::vector<bspVec3_t> pts(static_cast<size_t>(c.width * c.height), {0, 0, 0});
        std::string message = DropMessage([&] { Generate(c.width, c.height, pts); });
        EXPECT_EQ(message.substr(0, std::strlen(c.message)), c.message) << c.width << "x" << c.height;
    }
}

TEST_F(CmPatch, PlanesMatchInEitherDirection) {
    float a[4] = {0, 0, 1, 10}, b[4] = {0, 0.00005f, 1, 10.01f}, c[4] = {0, 0, -1, -10}, d[4] = {0, 0, 1, 10.03f};
    int flipped = -1;
    EXPECT_EQ(CM_PlanesMatch(a, b, &flipped), 1);
    EXPECT_EQ(flipped, 0);
    EXPECT_EQ(CM_PlanesMatch(a, c, &flipped), 1);
    EXPECT_EQ(flipped, 1);
    EXPECT_EQ(CM_PlanesMatch(a, d, &flipped), 0);
}

// A facet on z = 0 with vertical borders; returns it ready for bevels.
patchFacet_t FacetWithBorders(const std::vector<std::array<float, 4>> &borders) {
    CM_ClearPatchTables();
    const float surface[4] = {0, 0, 1, 0};
    patchFacet_t f;
    std::memset(&f, 0, sizeof(f));
    f.surfacePlane = CM_AddPatchPlane(surface);
    for (const auto &b : borders) {
        f.borderPlanes[f.numBorders] = CM_AddPatchPlane(b.data());
        f.borderInward[f.numBorders] = 0;  // the facet lies behind each
        f.numBorders++;
    }
    return f;
}

TEST_F(CmPatch, BevelFoundReversedInTheTableIsInward) {
    const float s = 0.70710678f;
    // A diamond |x| + |y| <= 64.
    patchFacet_t f = FacetWithBorders({{{s, s, 0, 64 * s}}, {{-s, s, 0, 64 * s}}, {{-s, -s, 0, 64 * s}},
                                       {{s, -s, 0, 64 * s}}});
    const float reversedPlusX[4] = {-1, 0, 0, -64};
    int reversed = CM_AddPatchPlane(reversedPlusX);
    ASSERT_EQ(CM_FacetIsUsable(&f), 1);
    CM_AddFacetBevels(&f);
    // Four axial bevels (x and y), then the facet's own plane.
    ASSERT_EQ(f.numBorders, 4 + 4 + 1);
    bool found = false;
    for (int k = 4; k < 8; k++) {
        if (f.borderPlanes[k] == reversed) {
            found = true;
            EXPECT_EQ(f.borderInward[k], 1);
        } else {
            EXPECT_EQ(f.borderInward[k], 0);
        }
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(f.borderPlanes[8], f.surfacePlane);
}

TEST_F(CmPatch, BevelsStopWhenTheFacetIsFull) {
    // A 22-sided polygon: every border is a vertical plane tangent to a
    // circle, so the four axial bevels would make 27 borders with the
    // facet's own plane. The facet keeps 26, its own plane last.
    std::vector<std::array<float, 4>> borders;
    for (int k = 0; k < 22; k++) {
        float a = (k * 360.0f / 22 + 3) * 3.14159265f / 180;  // none of them axial
        borders.push_back({std::cos(a), std::sin(a), 0, 100});
    }
    patchFacet_t f = FacetWithBorders(borders);
    ASSERT_EQ(CM_FacetIsUsable(&f), 1);
    zaln::test::TakeOutput();
    CM_AddFacetBevels(&f);
    EXPECT_EQ(f.numBorders, MAX_FACET_BORDERS);
    EXPECT_EQ(f.borderPlanes[MAX_FACET_BORDERS - 1], f.surfacePlane);
    EXPECT_EQ(f.borderInward[MAX_FACET_BORDERS - 1], 1);
    EXPECT_NE(zaln::test::TakeOutput().find("ERROR: too many bevels\n"), std::string::npos);
}

TEST_F(CmPatch, WindingsClipAndGuardAgainstDoubleFrees) {
    const vec3_t up = {0, 0, 1};
    clipWinding_t *w = BaseWindingForPlane(up, 10);
    ASSERT_EQ(w->numpoints, 4);
    vec3_t mins, maxs;
    Winding_Extents(w, mins, maxs);
    EXPECT_EQ(mins[0], -8192.0f);
    EXPECT_EQ(maxs[1], 8192.0f);
    EXPECT_EQ(mins[2], 10.0f);
    // Keep x >= 100: the split points sit exactly on the axial plane.
    const vec3_t xAxis = {1, 0, 0};
    Winding_ClipToFront(&w, xAxis, 100, 0.1f);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->numpoints, 4);
    Winding_Extents(w, mins, maxs);
    EXPECT_EQ(mins[0], 100.0f);
    // A plane in front of everything clips it away.
    const vec3_t down = {0, 0, -1};
    Winding_ClipToFront(&w, down, 0, 0.1f);
    EXPECT_EQ(w, nullptr);

    w = Winding_New(3);
    FreeWinding(w);
    // The block went back to the zone; a second free of a winding whose
    // count still reads as freed is fatal.
    clipWinding_t fake;
    fake.numpoints = static_cast<int>(0xdeaddeadu);
    fake.p = nullptr;
    EXPECT_THROW(FreeWinding(&fake), zaln::FatalError);
    Com_ClearErrorState();
    EXPECT_EQ(DropMessage([] {
                  const vec3_t zero = {0, 0, 0};
                  FreeWinding(BaseWindingForPlane(zero, 0));
              }),
              "BaseWindingForPlane: no axis found");
}

// ---------------------------------------------------------------------------
// Traces and position tests

class CmPatchTrace : public CmTest {
protected:
    void LoadPatch(const std::vector<bspVec3_t> &points, int width = 3, int height = 3) {
        Load(PatchMap(width, height, points));
    }
};

TEST_F(CmPatchTrace, FlatPatchStopsTracesFromItsFrontOnly) {
    LoadPatch(FlatFloor());
    // Down onto it: the facet's plane, the patch's flags and contents.
    traceResult_t tr = Trace({64, 64, 100}, {64, 64, -100});
    EXPECT_FLOAT_EQ(tr.fraction, (100 - 0.125f) / 200);
    EXPECT_EQ(tr.plane.normal[2], 1.0f);
    EXPECT_EQ(tr.plane.dist, 0.0f);
    EXPECT_EQ(tr.surfaceFlags, SURF_PATCH);
    EXPECT_EQ(tr.contents, CONTENTS_SOLID);
    // A box lands with its bottom 0.125 above it; the plane reported is the
    // facet's plane moved out by the box.
    tr = Trace({64, 64, 100}, {64, 64, -100}, 8);
    EXPECT_NEAR(tr.endPos[2], 8.125f, 1e-4);
    EXPECT_EQ(tr.plane.normal[2], 1.0f);
    EXPECT_EQ(tr.plane.dist, 8.0f);
    EXPECT_EQ(tr.surfaceFlags, SURF_PATCH);

    // From behind (below) a point or a box passes through.
    EXPECT_EQ(Trace({64, 64, -50}, {64, 64, 50}).fraction, 1.0f);
    EXPECT_EQ(Trace({64, 64, -50}, {64, 64, 50}, 8).fraction, 1.0f);
    // Parallel to it, 0.125 or more above its reach: not clipped.
    EXPECT_EQ(Trace({-50, 64, 8.125f}, {200, 64, 8.125f}, 8).fraction, 1.0f);
    EXPECT_EQ(Trace({-50, 64, 9}, {200, 64, 9}, 8).fraction, 1.0f);
    // Beside it.
    EXPECT_EQ(Trace({200, 64, 100}, {200, 64, -100}, 8).fraction, 1.0f);
    // Over the edge a box still lands on the border (bevel) corner.
    tr = Trace({132, 64, 100}, {132, 64, -100}, 8);
    EXPECT_LT(tr.fraction, 1.0f);

    // Position tests: resting above, sunk into it.
    EXPECT_EQ(Trace({64, 64, 8.2f}, {64, 64, 8.2f}, 8).startSolid, 0);
    tr = Trace({64, 64, 7.9f}, {64, 64, 7.9f}, 8);
    EXPECT_EQ(tr.startSolid, 1);
    EXPECT_EQ(tr.allSolid, 1);
    EXPECT_EQ(tr.fraction, 0.0f);

    // Patches are not contents.
    vec3_t on = {64, 64, 0};
    EXPECT_EQ(CM_ContentsAtPoint(on, 0), 0);
    EXPECT_GT(cm_patchTraces, 0);
}

// A capsule beside a slanted facet: its sweep stops it where its nearer
// sphere is 0.125 off the facet, though the corners of the box around it
// reach into the facet; its position test there takes the capsule's reach.
TEST_F(CmPatchTrace, CapsuleRestsBesideASlantedFacet) {
    // A flat patch rising 1 in 1 along +x: normal (-1, 0, 1) / sqrt 2.
    LoadPatch(Grid(3, 3, [](int i, int j) { return bspVec3_t{i * 64.0f, j * 64.0f, i * 64.0f}; }));
    vec3_t mins = {-15, -15, -24}, maxs = {15, 15, 32};
    auto sweep = [&](const vec3_t s, const vec3_t e, int capsule) {
        traceResult_t tr;
        CM_SweepBox(&tr, s, e, mins, maxs, 0, CONTENTS_SOLID, capsule);
        return tr;
    };
    // Down onto the middle of the slope.
    vec3_t from = {64, 64, 200}, to = {64, 64, 0};
    traceResult_t tr = sweep(from, to, 1);
    ASSERT_LT(tr.fraction, 1.0f);
    EXPECT_EQ(sweep(tr.endPos, tr.endPos, 1).startSolid, 0);
    // The box around it there does reach into the facet.
    EXPECT_EQ(sweep(tr.endPos, tr.endPos, 0).startSolid, 1);
    // Pushed 1 unit further in, the capsule itself overlaps the facet.
    vec3_t deeper = {tr.endPos[0], tr.endPos[1], tr.endPos[2] - 1.5f};
    EXPECT_EQ(sweep(deeper, deeper, 1).startSolid, 1);
}

TEST_F(CmPatchTrace, NoCurvesIgnoresPatches) {
    LoadPatch(FlatFloor());
    Cvar_ForceSet("cm_noCurves", "1");
    EXPECT_EQ(Trace({64, 64, 100}, {64, 64, -100}, 8).fraction, 1.0f);
    EXPECT_EQ(Trace({64, 64, 4}, {64, 64, 4}, 8).startSolid, 0);
    Cvar_ForceSet("cm_noCurves", "0");
    EXPECT_LT(Trace({64, 64, 100}, {64, 64, -100}, 8).fraction, 1.0f);
}

TEST_F(CmPatchTrace, BoxSweptAlongTheRampStaysOnIt) {
    // Tolerance: the ramp is refined into two spans whose chords lie at most
    // 4 units above the curve (the deviation measure of the final spans), and
    // a trace stops 0.125 short along the facet normal.
    const float tolerance = 4 + 0.25f;
    LoadPatch(Ramp());
    for (float x = 4; x <= 124; x += 8) {
        traceResult_t tr = Trace({x, 64, 200}, {x, 64, -50});
        ASSERT_LT(tr.fraction, 1.0f) << x;
        float z = tr.endPos[2];
        EXPECT_GE(z, RampHeight(x) - 0.01f) << x;
        EXPECT_LE(z, RampHeight(x) + tolerance) << x;
        EXPECT_EQ(tr.surfaceFlags, SURF_PATCH);
        EXPECT_GT(tr.plane.normal[2], 0.79f);  // the steeper chord rises 3 in 4
        EXPECT_LE(tr.plane.normal[0], 0.0f);  // the ramp rises with x
    }

    // A box walks up the ramp: each step moves forward 8, then settles down
    // onto it. Its bottom rests on the highest point under it, the front edge.
    const float half = 8;
    vec3_t pos = {8, 64, RampHeight(16) + half + 2};
    for (int step = 0; step < 13; step++) {
        traceResult_t tr;
        vec3_t mins = {-half, -half, -half}, maxs = {half, half, half};
        vec3_t ahead = {pos[0] + 8, pos[1], pos[2] + 12};  // step up room
        vec3_t upTo = {pos[0], pos[1], pos[2] + 12};
        CM_SweepBox(&tr, pos, upTo, mins, maxs, 0, CONTENTS_SOLID, 0);
        ASSERT_EQ(tr.startSolid, 0) << step;
        CM_SweepBox(&tr, upTo, ahead, mins, maxs, 0, CONTENTS_SOLID, 0);
        ASSERT_EQ(tr.startSolid, 0) << step;
        vec3_t from;
        Vec3_Copy(tr.endPos, from);
        vec3_t down = {from[0], from[1], from[2] - 100};
        CM_SweepBox(&tr, from, down, mins, maxs, 0, CONTENTS_SOLID, 0);
        ASSERT_LT(tr.fraction, 1.0f) << step;
        Vec3_Copy(tr.endPos, pos);
        float front = std::min(pos[0] + half, 128.0f);
        EXPECT_GE(pos[2] - half, RampHeight(front) - 0.01f) << step;
        EXPECT_LE(pos[2] - half, RampHeight(front) + tolerance) << step;
    }
    EXPECT_GT(pos[0], 100.0f);
}

TEST_F(CmPatchTrace, CylinderWrapsAndStopsTracesFromOutside) {
    // A closed ring of radius 64 about the z axis, 128 high: nine columns
    // round the circle (the first and last the same), three rows up.
    const float r = 64;
    const float ring[9][2] = {{r, 0}, {r, r}, {0, r}, {-r, r}, {-r, 0}, {-r, -r}, {0, -r}, {r, -r}, {r, 0}};
    std::vector<bspVec3_t> points = Grid(9, 3, [&](int i, int j) {
        return bspVec3_t{ring[i][0], ring[i][1], j * 64.0f};
    });
    LoadPatch(points, 9, 3);
    // Towards the axis from outside, in several directions: the ring is
    // refined to within a few units of the circle.
    for (int k = 0; k < 8; k++) {
        float a = k * 3.14159265f / 4 + 0.2f;
        traceResult_t tr = Trace({200 * std::cos(a), 200 * std::sin(a), 64}, {0, 0, 64});
        ASSERT_LT(tr.fraction, 1.0f) << k;
        float dist = std::sqrt(tr.endPos[0] * tr.endPos[0] + tr.endPos[1] * tr.endPos[1]);
        EXPECT_NEAR(dist, r, 8) << k;
    }
}

TEST_F(CmPatchTrace, LoaderChecksPatchSizesBeforeMultiplying) {
    struct {
        int width, height;
        const char *message;
    } cases[] = {
        {33, 33, "ParseMesh: MAX_PATCH_VERTS"},
        {65536, 65536, "ParseMesh: MAX_PATCH_VERTS"},  // the product wraps to 0
        {-1, -1, "ParseMesh: MAX_PATCH_VERTS"},        // the product is 1
        {4, 3, "CM_GeneratePatchFacets: even sizes are invalid for quadratic meshes"},
    };
    for (const auto &c : cases) {
        bspLumps_t lumps = PatchMap(3, 3, FlatFloor());
        lumps.surfaces[0].patchWidth = c.width;
        lumps.surfaces[0].patchHeight = c.height;
        if (c.width > 0 && c.height > 0 && static_cast<int64_t>(c.width) * c.height <= 1024) {
            lumps.drawVerts.resize(static_cast<size_t>(c.width * c.height), lumps.drawVerts[0]);
        }
        EXPECT_EQ(LoadError(lumps), c.message) << c.width << "x" << c.height;
    }
    // 32 x 32 passes the vertex limit and fails as an even size.
    bspLumps_t lumps = PatchMap(3, 3, FlatFloor());
    lumps.surfaces[0].patchWidth = lumps.surfaces[0].patchHeight = 32;
    lumps.drawVerts.resize(1024, lumps.drawVerts[0]);
    EXPECT_EQ(LoadError(lumps), "CM_GeneratePatchFacets: even sizes are invalid for quadratic meshes");
    // Vertices past the vertex lump and a bad shader are refused.
    lumps = PatchMap(3, 3, FlatFloor());
    lumps.surfaces[0].firstVert = 1;
    EXPECT_NE(LoadError(lumps), "");
    lumps = PatchMap(3, 3, FlatFloor());
    lumps.surfaces[0].shaderNum = 7;
    EXPECT_NE(LoadError(lumps), "");
}

TEST_F(CmPatchTrace, SampleMapRampCarriesABox) {
    Load(zaln::tools::SampleMap_Build(), "maps/sample.bsp");
    // The ramp in room B rises from z 0 at x 1300 to z 64 at x 1492.
    traceResult_t low = Trace({1320, 380, 120}, {1320, 380, -10}, 8);
    traceResult_t high = Trace({1470, 380, 120}, {1470, 380, -10}, 8);
    ASSERT_LT(low.fraction, 1.0f);
    ASSERT_LT(high.fraction, 1.0f);
    EXPECT_GT(high.endPos[2], low.endPos[2] + 30);
    EXPECT_EQ(high.surfaceFlags, 0);
    EXPECT_GT(high.plane.normal[2], 0.5f);
}

// ---------------------------------------------------------------------------
// Debug drawing

struct drawnPolygon_t {
    int color;
    int points;
    float x;  // of the first point
};
std::vector<drawnPolygon_t> drawn;
void RecordPolygon(int color, int count, float *points) { drawn.push_back({color, count, points[0]}); }
int botDraws;
void BotDraw(void (*)(int, int, float *)) { botDraws++; }

TEST_F(CmPatchTrace, DebugDrawingOfTheLastPatchHit) {
    LoadPatch(FlatFloor());
    Cvar_ForceSet("r_debugSurface", "1");
    drawn.clear();
    CM_DebugDrawLastPatch(RecordPolygon);
    EXPECT_TRUE(drawn.empty());  // no patch hit yet

    Trace({64, 64, 100}, {64, 64, -100}, 8);
    drawn.clear();
    CM_DebugDrawLastPatch(RecordPolygon);
    // One polygon per plane of the one facet (its borders and its own plane
    // once more), all of the hit facet's colour, then the debug block.
    ASSERT_EQ(drawn.size(), 6u + 2u);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(drawn[i].color, 4);
        EXPECT_GE(drawn[i].points, 3);
    }
    EXPECT_EQ(drawn[6].color, 2);
    EXPECT_EQ(drawn[7].points, 3);

    // A map of two floors, x 0 .. 128 and x 1000 .. 1128.
    BspBuilder b;
    int curve = b.AddShader("textures/test/curve", SURF_PATCH, CONTENTS_SOLID);
    b.AddPatch(curve, 3, 3, FlatFloor());
    b.AddPatch(curve, 3, 3, Grid(3, 3, [](int i, int j) { return bspVec3_t{1000 + i * 64.0f, j * 64.0f, 0}; }));
    b.AddZone({-256, -256, -256}, {1300, 512, 512}, 0, 0);
    Load(b.Build());
    drawn.clear();
    CM_DebugDrawLastPatch(RecordPolygon);
    EXPECT_TRUE(drawn.empty());  // forgotten at load
    Trace({64, 64, 100}, {64, 64, -100}, 8);
    // With updates off, hitting the second floor leaves the first recorded.
    Cvar_ForceSet("r_debugSurfaceUpdate", "0");
    ASSERT_LT(Trace({1064, 64, 100}, {1064, 64, -100}, 8).fraction, 1.0f);
    drawn.clear();
    CM_DebugDrawLastPatch(RecordPolygon);
    ASSERT_EQ(drawn.size(), 8u);
    for (int i = 0; i < 6; i++) EXPECT_LT(drawn[i].x, 500.0f);
    Cvar_ForceSet("r_debugSurfaceUpdate", "1");
    Trace({1064, 64, 100}, {1064, 64, -100}, 8);
    drawn.clear();
    CM_DebugDrawLastPatch(RecordPolygon);
    ASSERT_EQ(drawn.size(), 8u);
    for (int i = 0; i < 6; i++) EXPECT_GT(drawn[i].x, 500.0f);

    // Any other r_debugSurface value hands the drawing to the bot library.
    Cvar_ForceSet("r_debugSurface", "0");
    cm_botDebugDraw = BotDraw;
    botDraws = 0;
    drawn.clear();
    CM_DebugDrawLastPatch(RecordPolygon);
    EXPECT_EQ(botDraws, 1);
    EXPECT_TRUE(drawn.empty());
    cm_botDebugDraw = nullptr;
}

}  // namespace
