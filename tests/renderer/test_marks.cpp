// Decal marks on worlds from the project's map writer, on the GL call
// recorder: a mark on a wall of the sample map in both mappings, a mark on
// its curved ramp, the limits on fragments and points, surfaces that refuse
// marks, and the polygon clipper.
#include <cmath>
#include <string>
#include <vector>

#include "renderer/tr_bsp.h"
#include "tests/renderer/renderer_fixture.h"
#include "tools/sample_map_writer.h"

namespace zaln::test {
namespace {

constexpr int MAX_POINTS = 384;
constexpr int MAX_FRAGMENTS = 128;

struct markResult_t {
    int count;
    std::vector<float> points;  // 5 floats a point
    std::vector<markFragment_t> fragments;

    const float *Point(const markFragment_t &f, int i) const { return &points[static_cast<size_t>((f.firstPoint + i) * 5)]; }
    // The area of every fragment together.
    float Area() const {
        float area = 0;
        for (int k = 0; k < count; k++) {
            const markFragment_t &f = fragments[static_cast<size_t>(k)];
            const int n = std::abs(f.numPoints);
            vec3_t sum = {0, 0, 0};
            for (int i = 1; i + 1 < n; i++) {
                vec3_t a, b, c;
                Vec3_Subtract(Point(f, i), Point(f, 0), a);
                Vec3_Subtract(Point(f, i + 1), Point(f, 0), b);
                Vec3_Cross(a, b, c);
                Vec3_Add(sum, c, sum);
            }
            area += Vec3_Length(sum) / 2;
        }
        return area;
    }
};

class MarkTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        Hunk_Clear();
        StartQuiet();
    }
    static void Load(const tools::bspLumps_t &map, const std::string &name = "maps/marks.bsp") {
        const std::vector<uint8_t> bytes = tools::BSP_Write(map);
        ri.fileWrite(name.c_str(), bytes.data(), static_cast<int>(bytes.size()));
        clRendererExports.LoadWorldMap(name.c_str());
        TakeOutput();
        ASSERT_NE(tr_world, nullptr);
    }
    // A square mark of half size `half` about the centre, in the plane
    // across the projection, with a projection of that length.
    static markResult_t Project(const vec3_t centre, const vec3_t direction, float half, int maxFragments,
                                int maxPoints = MAX_POINTS, int angle = 0) {
        vec3_t right, up;
        Vec3_MakeNormalPair(direction, right, up);
        vec3_t points[4];
        // Wound so that each side's plane faces into the square.
        const float signs[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
        for (int k = 0; k < 4; k++) {
            Vec3_MA(centre, signs[k][0] * half, right, points[k]);
            Vec3_MA(points[k], signs[k][1] * half, up, points[k]);
        }
        vec3_t projection;
        Vec3_Scale(direction, 2 * half, projection);
        markResult_t r;
        r.points.assign(MAX_POINTS * 5, -99);
        r.fragments.assign(MAX_FRAGMENTS, markFragment_t{-7, -7});
        r.count = clRendererExports.ProjectMarkFragments(angle, points, projection, maxPoints, r.points.data(),
                                                         maxFragments, r.fragments.data());
        return r;
    }
};

// Room A's west wall: the face x = 0 looking along +x, 512 wide and 256
// high; the spot lies on the diagonal between its two triangles.
const vec3_t WALL_SPOT = {1, 256, 128};
const vec3_t INTO_WALL = {-1, 0, 0};

TEST_F(MarkTest, AMarkOnAWallGivesTexturedPiecesCentredOnIt) {
    Load(tools::SampleMap_Build());
    const markResult_t r = Project(WALL_SPOT, INTO_WALL, 8, MAX_FRAGMENTS);
    ASSERT_GT(r.count, 0);
    // The whole 16 x 16 square lies on the wall.
    EXPECT_NEAR(r.Area(), 256, 0.5);
    for (int k = 0; k < r.count; k++) {
        const markFragment_t &f = r.fragments[static_cast<size_t>(k)];
        EXPECT_LT(f.numPoints, 0);
        for (int i = 0; i < -f.numPoints; i++) {
            const float *p = r.Point(f, i);
            EXPECT_NEAR(p[0], 0, 1e-3);
            // Texture coordinates run 0..1 over the square and are 0.5 at
            // its centre, the spot's foot on the wall.
            const float ds = std::fabs(p[3] - 0.5f), dt = std::fabs(p[4] - 0.5f);
            EXPECT_LE(ds, 0.5f + 1e-4);
            EXPECT_LE(dt, 0.5f + 1e-4);
            const float dy = p[1] - 256, dz = p[2] - 128;
            EXPECT_NEAR(std::max(std::fabs(dy), std::fabs(dz)) / 16, std::max(ds, dt), 1e-3);
        }
    }
    EXPECT_EQ(r.fragments[static_cast<size_t>(r.count)].numPoints, -7);

    // A negative limit is the older mapping: positive counts, the caller's
    // texture coordinates left alone, the same square.
    const markResult_t old = Project(WALL_SPOT, INTO_WALL, 8, -32);
    ASSERT_GT(old.count, 0);
    EXPECT_NEAR(old.Area(), 256, 0.5);
    for (int k = 0; k < old.count; k++) {
        const markFragment_t &f = old.fragments[static_cast<size_t>(k)];
        ASSERT_GT(f.numPoints, 0);
        for (int i = 0; i < f.numPoints; i++) {
            EXPECT_EQ(old.Point(f, i)[3], -99);
            EXPECT_EQ(old.Point(f, i)[4], -99);
        }
    }
}

TEST_F(MarkTest, FarAwayAndSideOnFacesTakeNoMark) {
    Load(tools::SampleMap_Build());
    // Twenty units in front of the wall with a radius of 8.
    const vec3_t far = {20, 256, 64};
    EXPECT_EQ(Project(far, INTO_WALL, 8, MAX_FRAGMENTS).count, 0);
    // Projected along the wall rather than into it (the ceiling above
    // faces the other way).
    const vec3_t along = {0, 0, -1};
    const vec3_t high = {1, 256, 240};
    EXPECT_EQ(Project(high, along, 8, MAX_FRAGMENTS).count, 0);
    // A mark of no size marks nothing.
    EXPECT_EQ(Project(WALL_SPOT, INTO_WALL, 0, MAX_FRAGMENTS).count, 0);
}

TEST_F(MarkTest, LimitsHoldInsideOneFace) {
    Load(tools::SampleMap_Build());
    // Across the wall's diagonal, one face gives two pieces: a limit of one
    // writes one and nothing past it.
    const markResult_t all = Project(WALL_SPOT, INTO_WALL, 8, MAX_FRAGMENTS);
    ASSERT_GE(all.count, 2);
    const markResult_t one = Project(WALL_SPOT, INTO_WALL, 8, 1);
    EXPECT_EQ(one.count, 1);
    EXPECT_EQ(one.fragments[1].numPoints, -7);
    // Too few points for a piece drops it, not the call.
    const int first = std::abs(all.fragments[0].numPoints);
    const markResult_t few = Project(WALL_SPOT, INTO_WALL, 8, MAX_FRAGMENTS, first - 1);
    for (int k = 0; k < few.count; k++) EXPECT_LE(std::abs(few.fragments[static_cast<size_t>(k)].numPoints), first - 1);
    EXPECT_EQ(Project(WALL_SPOT, INTO_WALL, 8, MAX_FRAGMENTS, 2).count, 0);
}

TEST_F(MarkTest, APatchGivesItsCellTrianglesWithoutCoordinates) {
    Load(tools::SampleMap_Build());
    // Down onto room B's curved ramp, where it rises off the floor.
    const vec3_t above = {1420, 380, 30};
    const vec3_t down = {0, 0, -1};
    const markResult_t r = Project(above, down, 12, MAX_FRAGMENTS);
    int gridPieces = 0;
    for (int k = 0; k < r.count; k++) {
        const markFragment_t &f = r.fragments[static_cast<size_t>(k)];
        if (f.numPoints < 0) continue;  // the floor's face
        gridPieces++;
        EXPECT_GE(f.numPoints, 3);
        for (int i = 0; i < f.numPoints; i++) {
            EXPECT_EQ(r.Point(f, i)[3], -99);
            EXPECT_GT(r.Point(f, i)[2], 0);  // on the ramp, above the floor
        }
    }
    EXPECT_GT(gridPieces, 0);
}

TEST_F(MarkTest, SurfacesOfNoMarksOrNoImpactShadersTakeNone) {
    tools::BspBuilder b;
    const int plain = b.AddShader("textures/test/plain", 0, tools::MAPCONTENTS_SOLID);
    const int nomarks = b.AddShader("textures/test/nomarks", 0, tools::MAPCONTENTS_SOLID);
    const int noimpact = b.AddShader("textures/test/noimpact", 0, tools::MAPCONTENTS_SOLID);
    b.SetEmitFaces(true);
    // Three blocks standing on a floor, each of its own shader.
    b.AddBox({-64, -64, -16}, {256, 64, 0}, plain);
    b.AddBox({0, -16, 0}, {32, 16, 32}, plain);
    b.AddBox({64, -16, 0}, {96, 16, 32}, nomarks);
    b.AddBox({128, -16, 0}, {160, 16, 32}, noimpact);
    b.AddZone({-64, -64, 0}, {256, 64, 64}, 0, 0);
    b.AddEntity({{"classname", "worldspawn"}});
    const std::string script =
        "textures/test/nomarks\n{\n\tsurfaceparm nomarks\n\t{\n\t\tmap *white\n\t}\n}\n"
        "textures/test/noimpact\n{\n\tsurfaceparm noimpact\n\t{\n\t\tmap *white\n\t}\n}\n";
    ri.fileWrite("scripts/marks.shader", script.data(), static_cast<int>(script.size()));
    clRendererExports.Shutdown(1);
    Hunk_Clear();
    StartQuiet();
    Load(b.Build());
    const vec3_t down = {0, 0, -1};
    for (const auto &[x, expected] : {std::pair{16.0f, true}, {80.0f, false}, {144.0f, false}}) {
        SCOPED_TRACE(x);
        const vec3_t top = {x, 0, 33};
        EXPECT_EQ(Project(top, down, 4, MAX_FRAGMENTS).count > 0, expected);
    }
}

TEST_F(MarkTest, ClippingKeepsWhatLiesInFrontOfThePlane) {
    const vec3_t square[4] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    const vec3_t normal = {1, 0, 0};
    vec3_t out[64];
    int count = -1;
    struct Case {
        float dist;
        int points;
        float area;
    };
    // Through the middle, entirely in front, entirely behind, and along an
    // edge within the epsilon (its points count as on the plane).
    const Case cases[] = {{5, 4, 50}, {-1, 4, 100}, {11, 0, 0}, {0.25f, 4, 100}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dist);
        R_ClipMarkPolygon(4, square, &count, out, normal, c.dist, 0.5f);
        ASSERT_EQ(count, c.points);
        float area = 0;
        for (int i = 0; i < count; i++) {
            const float *p = out[i], *q = out[(i + 1) % count];
            area += p[0] * q[1] - q[0] * p[1];
            EXPECT_GE(p[0], c.dist - 0.5f);
        }
        EXPECT_NEAR(std::fabs(area) / 2, c.area, 1e-3);
    }
    // A diagonal cut adds a point; 62 points or more are refused.
    const vec3_t diagonal = {0.70710678f, 0.70710678f, 0};
    R_ClipMarkPolygon(4, square, &count, out, diagonal, 3, 0.5f);
    EXPECT_EQ(count, 5);
    std::vector<vec3_t> many(62);
    for (int i = 0; i < 62; i++) Vec3_Set(many[static_cast<size_t>(i)], std::cos(i * 0.1f) * 10, std::sin(i * 0.1f) * 10, 0);
    R_ClipMarkPolygon(62, many.data(), &count, out, normal, 0, 0.5f);
    EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace zaln::test
