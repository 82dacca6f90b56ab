// Vector, angle, plane and bounds math.
#include <gtest/gtest.h>

#include <cmath>

#include "common/common.h"

namespace {

// Pins the numeric behaviour of the vector, angle, matrix, plane and bounds functions with inputs
// whose results can be worked out by hand. Tests share no state and can run in any order; most
// pass vectors through ExpectVec, which compares them by component. Some results are fed to a
// second function, such as an axis turned into angles and rebuilt, so the functions' conventions
// are checked against one another. Degenerate input such as zero vectors, NaN and collinear points
// is covered too.
constexpr float EPS = 1e-4f;

// The tolerance is absolute and applies to each component, so -0 passes for 0. Callers widen eps
// for approximate functions or chained trigonometry.
void ExpectVec(const vec3_t v, float x, float y, float z, float eps = EPS) {
    EXPECT_NEAR(v[0], x, eps);
    EXPECT_NEAR(v[1], y, eps);
    EXPECT_NEAR(v[2], z, eps);
}

TEST(MathTest, AngleWrapQuantisesIntoHalfOpenRange) {
    struct Case {
        float in;
        float out;
    };
    const Case cases[] = {
        {180.0f, 180.0f}, {-180.0f, 180.0f}, {-90.0f, -90.0f}, {0.0f, 0.0f},
        {360.0f, 0.0f},   {720.5f, 0.4998779f}, {-1.0f, -0.9997559f},
    };
    for (const Case &c : cases) EXPECT_NEAR(Angle_WrapTo180(c.in), c.out, 1e-4f) << c.in;
    // 181 quantises to 32949 steps (180.994...), which wraps to about -179.
    EXPECT_NEAR(Angle_WrapTo180(181.0f), -179.0f, 0.01f);
    // Values beyond the int range and non-finite values stay defined.
    EXPECT_GT(Angle_WrapTo180(1e30f), -180.0f);
    EXPECT_EQ(Angle_WrapTo180(NAN), 0.0f);
}

// Pitch comes back zero or negative, so straight down is -270 rather than the equivalent 90, while
// yaw runs from 0 up to 360. A vertical vector has no heading and gets yaw 0.
TEST(MathTest, VectorToAngles) {
    vec3_t angles;
    const vec3_t down = {0, 0, -1};
    Vec3_ToAngles(down, angles);
    ExpectVec(angles, -270.0f, 0.0f, 0.0f);
    const vec3_t up = {0, 0, 1};
    Vec3_ToAngles(up, angles);
    ExpectVec(angles, -90.0f, 0.0f, 0.0f);
    const vec3_t minusY = {0, -1, 0};
    Vec3_ToAngles(minusY, angles);
    ExpectVec(angles, 0.0f, 270.0f, 0.0f);
    const vec3_t plusY = {0, 1, 0};
    Vec3_ToAngles(plusY, angles);
    ExpectVec(angles, 0.0f, 90.0f, 0.0f);
    const vec3_t diagonal = {1, -1, 0};
    Vec3_ToAngles(diagonal, angles);
    ExpectVec(angles, 0.0f, 315.0f, 0.0f);
    const vec3_t lookUp = {1, 0, 1};
    Vec3_ToAngles(lookUp, angles);
    ExpectVec(angles, -45.0f, 0.0f, 0.0f);
}

TEST(MathTest, AnglesToVectorsAndAxisRoundTrip) {
    vec3_t f, r, u;
    const vec3_t yaw90 = {0, 90, 0};
    Angles_ToVectors(yaw90, f, r, u);
    ExpectVec(f, 0, 1, 0);
    ExpectVec(r, 1, 0, 0);
    ExpectVec(u, 0, 0, 1);
    // Positive pitch turns the view downwards, the opposite sign to the z component of forward.
    const vec3_t pitchDown = {90, 0, 0};
    Angles_ToVectors(pitchDown, f, nullptr, nullptr);  // outputs may be absent
    ExpectVec(f, 0, 0, -1);

    // An axis built from angles gives those angles back.
    const float triples[][3] = {{0, 0, 0}, {10, 20, 30}, {-45, 135, -60}, {30, -100, 150}, {80, 10, -170}};
    for (const auto &t : triples) {
        const vec3_t angles = {t[0], t[1], t[2]};
        vec3_t axis[3];
        Angles_BuildAxis(angles, axis);
        // rows are orthonormal, the second one is left (= -right)
        Angles_ToVectors(angles, f, r, u);
        ExpectVec(axis[1], -r[0], -r[1], -r[2]);
        EXPECT_NEAR(Vec3_Dot(axis[0], axis[1]), 0.0f, EPS);

        // Angles that differ by whole turns describe the same orientation, so the rebuilt axis is
        // compared instead of the raw angles.
        vec3_t back;
        Axis_ExtractAngles(axis, back);
        vec3_t rebuilt[3];
        Angles_BuildAxis(back, rebuilt);
        for (int i = 0; i < 3; i++) ExpectVec(rebuilt[i], axis[i][0], axis[i][1], axis[i][2], 2e-3f);
        // Both sides are wrapped so that whole turns cancel; 0.05 leaves room for the wrap's own
        // step of about 0.0055 degrees.
        EXPECT_NEAR(Angle_WrapTo180(back[2]), Angle_WrapTo180(t[2]), 0.05f) << t[0] << " " << t[1] << " " << t[2];
    }

    vec3_t identity[3];
    Axis_SetIdentity(identity);
    vec3_t copy[3];
    Axis_Assign(identity, copy);
    ExpectVec(copy[0], 1, 0, 0);
    ExpectVec(copy[1], 0, 1, 0);
    ExpectVec(copy[2], 0, 0, 1);
}

TEST(MathTest, Scalars) {
    EXPECT_EQ(Math_ClampToSByte(300), 127);
    EXPECT_EQ(Math_ClampToSByte(-300), -128);
    EXPECT_EQ(Math_ClampToSByte(-5), -5);

    // The seed advances to seed * 69069 + 1 and the result is its low 16 bits over 65536. From 0
    // it becomes 1, then 69070, whose low bits are 3534, giving about 0.054.
    int seed = 0;
    EXPECT_FLOAT_EQ(Math_RandomFromSeed(&seed), 1.0f / 65536.0f);
    EXPECT_EQ(seed, 1);
    EXPECT_FLOAT_EQ(Math_RandomFromSeed(&seed), static_cast<float>(69070 & 0xffff) / 65536.0f);
    seed = -1;  // wraps in 32 bits
    Math_RandomFromSeed(&seed);
    // The expected value is computed unsigned because signed overflow is undefined in C++; it
    // comes to -69068.
    EXPECT_EQ(seed, static_cast<int>(0xffffffffu * 69069u + 1u));

    // The result is an approximation, so the tolerance is relative: 0.2 percent of the exact
    // value.
    EXPECT_NEAR(Math_FastInvSqrt(4.0f), 0.5f, 0.5f * 0.002f);
    EXPECT_NEAR(Math_FastInvSqrt(0.01f), 10.0f, 10.0f * 0.002f);
    EXPECT_EQ(Math_AbsFloat(-2.5f), 2.5f);

    // Red is the lowest byte and alpha the highest. Channels are scaled by 255 and truncated: 0.5
    // gives 127.5, stored as 0x7f.
    EXPECT_EQ(Color_PackRGBA(1.0f, 0.0f, 0.5f, 1.0f), 0xff7f00ffu);
    EXPECT_EQ(Color_PackRGBA(0.0f, 0.0f, 0.0f, 0.0f), 0u);
    // Channels above 1 keep the low 8 bits of the product.
    EXPECT_EQ(Color_PackRGBA(1.5f, 0, 0, 0) & 0xff, static_cast<uint32_t>(382 & 0xff));
}

TEST(MathTest, ClampedAcosNeverReturnsNaN) {
    EXPECT_FLOAT_EQ(Math_ClampedAcos(1.0f), 0.0f);
    EXPECT_FLOAT_EQ(Math_ClampedAcos(0.0f), MATH_PI / 2);
    // Just outside the range, as rounding of unit dot products gives.
    const float above = std::nextafter(1.0f, 2.0f);
    // One representable step beyond -1 is already outside the domain of acos, which would return
    // NaN without the clamp.
    const float below = std::nextafter(-1.0f, -2.0f);
    EXPECT_FALSE(std::isnan(Math_ClampedAcos(above)));
    EXPECT_FLOAT_EQ(Math_ClampedAcos(above), 0.0f);
    EXPECT_FLOAT_EQ(Math_ClampedAcos(below), MATH_PI);
    EXPECT_FLOAT_EQ(Math_ClampedAcos(5.0f), 0.0f);
    EXPECT_FALSE(std::isnan(Math_ClampedAcos(NAN)));
}

TEST(MathTest, Normalisation) {
    vec3_t zero = {0, 0, 0};
    EXPECT_EQ(Vec3_Normalize(zero), 0.0f);
    ExpectVec(zero, 0, 0, 0);
    // Filled with nonzero values to show that a zero input still overwrites the output.
    vec3_t out = {5, 5, 5};
    EXPECT_EQ(Vec3_NormalizeTo(zero, out), 0.0f);
    ExpectVec(out, 0, 0, 0);

    vec3_t v = {3, 0, 4};
    EXPECT_FLOAT_EQ(Vec3_Normalize(v), 5.0f);
    ExpectVec(v, 0.6f, 0.0f, 0.8f);
    const vec3_t w = {0, -2, 0};
    EXPECT_FLOAT_EQ(Vec3_NormalizeTo(w, out), 2.0f);
    ExpectVec(out, 0, -1, 0);
    vec3_t fast = {0, 0, 10};
    Vec3_NormalizeFast(fast);
    ExpectVec(fast, 0, 0, 1, 0.002f);

    EXPECT_FLOAT_EQ(Vec3_LengthSquared(w), 4.0f);
    const vec3_t a = {1, 2, 3};
    const vec3_t b = {4, 6, 3};
    EXPECT_FLOAT_EQ(Vec3_Distance(a, b), 5.0f);
    EXPECT_EQ(Vec3_Equal(a, a), 1);
    EXPECT_EQ(Vec3_Equal(a, b), 0);
    vec3_t n = {1, -2, 0};
    Vec3_NegateInPlace(n);
    ExpectVec(n, -1, 2, 0);
}

TEST(MathTest, CrossProductsAndPerpendiculars) {
    const vec3_t x = {1, 0, 0};
    const vec3_t y = {0, 1, 0};
    vec3_t z;
    Vec3_Cross(x, y, z);
    ExpectVec(z, 0, 0, 1);

    // Covers axis-aligned, negative and oblique directions, and one with equal components, where
    // no axis is the least aligned. All are unit length to within rounding.
    const float dirs[][3] = {{1, 0, 0}, {0, 0, 1}, {0.6f, 0.8f, 0}, {0.57735f, 0.57735f, 0.57735f}, {0, -1, 0}};
    for (const auto &d : dirs) {
        const vec3_t dir = {d[0], d[1], d[2]};
        vec3_t p;
        Vec3_PerpendicularTo(p, dir);
        EXPECT_NEAR(Vec3_Dot(p, dir), 0.0f, EPS);
        EXPECT_NEAR(Vec3_Length(p), 1.0f, EPS);

        vec3_t right, up;
        Vec3_MakeNormalPair(dir, right, up);
        EXPECT_NEAR(Vec3_Dot(right, dir), 0.0f, EPS);
        EXPECT_NEAR(Vec3_Dot(up, dir), 0.0f, EPS);
        EXPECT_NEAR(Vec3_Dot(right, up), 0.0f, EPS);
        EXPECT_NEAR(Vec3_Length(right), 1.0f, EPS);
        EXPECT_NEAR(Vec3_Length(up), 1.0f, EPS);
    }
}

TEST(MathTest, Rotations) {
    const vec3_t zAxis = {0, 0, 1};
    const vec3_t x = {1, 0, 0};
    vec3_t out;
    // Angles are in degrees and the turn is right-handed: x about z by 90 gives y.
    Vec3_RotateAroundAxis(out, zAxis, x, 90.0f);
    ExpectVec(out, 0, 1, 0);
    const vec3_t p = {1, 2, 3};
    Vec3_RotateAroundAxis(out, zAxis, p, 180.0f);
    ExpectVec(out, -1, -2, 3);
    const vec3_t xAxis = {1, 0, 0};
    const vec3_t y = {0, 1, 0};
    Vec3_RotateAroundAxis(out, xAxis, y, 90.0f);
    ExpectVec(out, 0, 0, 1);

    vec3_t axis[3];
    const vec3_t yaw90 = {0, 90, 0};
    Angles_BuildAxis(yaw90, axis);
    const vec3_t v = {0, 5, 1};
    Vec3_RotateByAxis(v, axis, out);  // v in the turned frame: 5 ahead, 0 left, 1 up
    ExpectVec(out, 5, 0, 1);

    // The factors do not commute, so this fixes the order: row 0 of a times b starts 1*1 + 2*3 =
    // 7, whereas b times a would start with 1.
    const float a[3][3] = {{1, 2, 0}, {0, 1, 0}, {0, 0, 2}};
    const float b[3][3] = {{1, 0, 0}, {3, 1, 0}, {0, 0, 1}};
    float m[3][3];
    Mat3_Multiply(a, b, m);
    const float expected[3][3] = {{7, 2, 0}, {3, 1, 0}, {0, 0, 2}};
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) EXPECT_FLOAT_EQ(m[i][j], expected[i][j]) << i << "," << j;
    }

    const vec3_t start = {0, 0, 0};
    // The line is 10 long, not unit length, so the projection has to allow for its length to land
    // on 3.
    const vec3_t end = {10, 0, 0};
    const vec3_t point = {3, 4, 5};
    Vec3_ProjectOntoLine(point, start, end, out);
    ExpectVec(out, 3, 0, 0);
}

TEST(MathTest, PlanesAndBounds) {
    const vec3_t a = {0, 0, 5};
    const vec3_t b = {1, 0, 5};
    const vec3_t c = {0, 1, 5};
    clipPlane_t plane{};
    ASSERT_EQ(Plane_Through3Points(&plane, a, b, c), 1);
    // The normal follows (c - a) x (b - a), so the points run clockwise seen from the side it
    // faces. The distance is a dot normal, here 5 * -1 = -5.
    ExpectVec(plane.normal, 0, 0, -1);
    EXPECT_FLOAT_EQ(plane.dist, -5.0f);
    Plane_UpdateSignbits(&plane);
    // Each negative normal component sets one bit, x being bit 0; only z is negative, giving 1 <<
    // 2 = 4.
    EXPECT_EQ(plane.signbits, 4);
    vec4_t p4;
    const vec3_t collinear = {2, 0, 5};
    EXPECT_EQ(Plane_Through3Points(p4, a, b, collinear), 0);

    vec3_t mins, maxs;
    // Cleared bounds are inside out, so the first point added replaces both corners.
    Bounds_Clear(mins, maxs);
    ExpectVec(mins, 99999, 99999, 99999);
    ExpectVec(maxs, -99999, -99999, -99999);
    const vec3_t p1 = {-1, 2, -3};
    const vec3_t p2 = {4, -5, 0};
    Bounds_AddPoint(p1, mins, maxs);
    Bounds_AddPoint(p2, mins, maxs);
    ExpectVec(mins, -1, -5, -3);
    ExpectVec(maxs, 4, 2, 0);
    // The radius reaches from the origin to the farthest corner, not from the box's centre: the
    // larger magnitudes per axis are 4, 5 and 3.
    EXPECT_FLOAT_EQ(Bounds_Radius(mins, maxs), std::sqrt(16.0f + 25.0f + 9.0f));

    struct Case {
        clipPlane_t plane;
        int side;
    };
    const vec3_t bmins = {0, 0, 0};
    const vec3_t bmaxs = {10, 10, 10};
    // Sides are 1 for in front, 2 for behind and 3 for crossing. With normal (0.6, 0.8, 0) the box
    // spans 0 to 14 along it, so distance 5 crosses and 20 leaves it behind. With (-0.6, 0.8, 0)
    // it spans -6 to 8, so 7 crosses and 9 does not. The signbits are filled in by hand and must
    // match the normal: 1 for a negative x.
    const Case cases[] = {
        {{{1, 0, 0}, 0, PLANE_X, 0, {}}, 1},    // touching from the front
        {{{1, 0, 0}, -1, PLANE_X, 0, {}}, 1},
        {{{0, 1, 0}, 10, PLANE_Y, 0, {}}, 2},   // touching from behind
        {{{0, 0, 1}, 5, PLANE_Z, 0, {}}, 3},
        {{{0.6f, 0.8f, 0}, -1, PLANE_NON_AXIAL, 0, {}}, 1},
        {{{0.6f, 0.8f, 0}, 20, PLANE_NON_AXIAL, 0, {}}, 2},
        {{{0.6f, 0.8f, 0}, 5, PLANE_NON_AXIAL, 0, {}}, 3},
        {{{-0.6f, 0.8f, 0}, 7, PLANE_NON_AXIAL, 1, {}}, 3},
        {{{-0.6f, 0.8f, 0}, 9, PLANE_NON_AXIAL, 1, {}}, 2},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Bounds_PlaneSide(bmins, bmaxs, &c.plane), c.side)
            << c.plane.normal[0] << " " << c.plane.normal[1] << " d=" << c.plane.dist;
    }
}

}  // namespace
