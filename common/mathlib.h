// Vector, angle and plane math.
//
// 3-vectors of 32-bit floats; an axis is three rows (forward, left, up);
// angle triples are degrees in the order pitch (positive looks down), yaw
// (about z), roll. All functions are pure (safe on any thread) except where a
// vector is changed in place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/types.h"

inline constexpr float MATH_PI = 3.1415927f;
inline constexpr float MATH_DEG2RAD = 0.017453292f;

// Empty bounds are mins = +BOUNDS_EMPTY and maxs = -BOUNDS_EMPTY.
inline constexpr float BOUNDS_EMPTY = 99999.0f;

// Angle triple indexes.
inline constexpr int ANGLE_PITCH = 0;
inline constexpr int ANGLE_YAW = 1;
inline constexpr int ANGLE_ROLL = 2;

// Plane types: 0, 1, 2 for planes along the x, y, z axis, 3 for any other.
inline constexpr int PLANE_X = 0;
inline constexpr int PLANE_Y = 1;
inline constexpr int PLANE_Z = 2;
inline constexpr int PLANE_NON_AXIAL = 3;

// A plane shared with the collision model, the renderer and the game modules
// (inside trace results), so its layout is fixed.
struct clipPlane_t {
    vec3_t normal;
    float dist;
    byte type;      // PLANE_X .. PLANE_NON_AXIAL
    byte signbits;  // bit i set when normal[i] < 0
    byte pad[2];
};
static_assert(sizeof(clipPlane_t) == 20);
static_assert(offsetof(clipPlane_t, normal) == 0);
static_assert(offsetof(clipPlane_t, dist) == 12);
static_assert(offsetof(clipPlane_t, type) == 16);
static_assert(offsetof(clipPlane_t, signbits) == 17);

// Bounds
void Bounds_AddPoint(const vec3_t point, vec3_t mins, vec3_t maxs);
void Bounds_Clear(vec3_t mins, vec3_t maxs);
float Bounds_Radius(const vec3_t mins, const vec3_t maxs);
// 1 entirely in front of the plane, 2 entirely behind, 3 straddling.
int Bounds_PlaneSide(const vec3_t mins, const vec3_t maxs, const clipPlane_t *plane);

// Angles and axes
// The angle quantised to 360/65536 degree steps, in (-180, 180].
float Angle_WrapTo180(float angle);
// Unit vectors of the angles; any output may be null.
void Angles_ToVectors(const vec3_t angles, vec3_t forward, vec3_t right, vec3_t up);
// Axis rows forward, left (= -right), up.
void Angles_BuildAxis(const vec3_t angles, vec3_t axis[3]);
void Axis_SetIdentity(vec3_t axis[3]);
void Axis_Assign(const vec3_t source[3], vec3_t destination[3]);
// Pitch, yaw and roll that rebuild the axis.
void Axis_ExtractAngles(const vec3_t axis[3], vec3_t angles);
// Pitch and yaw pointing along v; roll 0.
void Vec3_ToAngles(const vec3_t v, vec3_t angles);

// Scalars
// value limited to -128 .. 127.
signed char Math_ClampToSByte(int value);
// Byte k of the result (k = 0 red .. 3 alpha) = channel * 255, truncated.
uint32_t Color_PackRGBA(float r, float g, float b, float a);
float Math_AbsFloat(float x);
// seed = seed * 69069 + 1; returns (seed & 0xffff) / 65536, in [0, 1).
float Math_RandomFromSeed(int *seed);
// Approximate 1 / sqrt(x): integer estimate and one Newton step.
float Math_FastInvSqrt(float x);
// Arc cosine in [0, pi]; the input is clamped to [-1, 1] first, so values
// just outside the range (rounding) never give NaN.
float Math_ClampedAcos(float x);

// Vectors
void Vec3_Cross(const vec3_t a, const vec3_t b, vec3_t out);
float Vec3_Distance(const vec3_t a, const vec3_t b);
// Two unit vectors perpendicular to forward and to each other.
void Vec3_MakeNormalPair(const vec3_t forward, vec3_t right, vec3_t up);
// A unit vector perpendicular to the unit vector v.
void Vec3_PerpendicularTo(vec3_t out, const vec3_t v);
// out = lineStart + ((point - lineStart) . d) d, d the unit line direction.
void Vec3_ProjectOntoLine(const vec3_t point, const vec3_t lineStart, const vec3_t lineEnd, vec3_t out);
// point turned about the unit axis dir by degrees.
void Vec3_RotateAroundAxis(vec3_t out, const vec3_t dir, const vec3_t point, float degrees);
int Vec3_Equal(const vec3_t a, const vec3_t b);
void Vec3_NegateInPlace(vec3_t v);
float Vec3_Length(const vec3_t v);
float Vec3_LengthSquared(const vec3_t v);
// Returns |v|; out = v / |v|, or (0, 0, 0) when |v| = 0.
float Vec3_NormalizeTo(const vec3_t v, vec3_t out);
// Returns the former |v|; a zero vector stays unchanged.
float Vec3_Normalize(vec3_t v);
void Vec3_NormalizeFast(vec3_t v);
// out[i] = v . axis[i].
void Vec3_RotateByAxis(const vec3_t v, const vec3_t axis[3], vec3_t out);

// Matrices: out[i][j] = sum over k of a[i][k] * b[k][j].
void Mat3_Multiply(const float a[3][3], const float b[3][3], float out[3][3]);

// Planes
// normal = normalise((c - a) x (b - a)), dist = a . normal; 0 (and the
// plane untouched past the normal) when the points are collinear.
int Plane_Through3Points(clipPlane_t *plane, const vec3_t a, const vec3_t b, const vec3_t c);
// The same into a 4-float plane (normal, dist).
int Plane_Through3Points(vec4_t plane, const vec3_t a, const vec3_t b, const vec3_t c);
void Plane_UpdateSignbits(clipPlane_t *plane);

// Small inline vector helpers used throughout the engine.
inline float Vec3_Dot(const vec3_t a, const vec3_t b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline void Vec3_Copy(const vec3_t a, vec3_t out) { out[0] = a[0], out[1] = a[1], out[2] = a[2]; }
inline void Vec3_Set(vec3_t v, float x, float y, float z) { v[0] = x, v[1] = y, v[2] = z; }
inline void Vec3_Clear(vec3_t v) { v[0] = v[1] = v[2] = 0.0f; }
inline void Vec3_Add(const vec3_t a, const vec3_t b, vec3_t out) {
    out[0] = a[0] + b[0], out[1] = a[1] + b[1], out[2] = a[2] + b[2];
}
inline void Vec3_Subtract(const vec3_t a, const vec3_t b, vec3_t out) {
    out[0] = a[0] - b[0], out[1] = a[1] - b[1], out[2] = a[2] - b[2];
}
inline void Vec3_Scale(const vec3_t v, float s, vec3_t out) { out[0] = v[0] * s, out[1] = v[1] * s, out[2] = v[2] * s; }
// out = a + s * b
inline void Vec3_MA(const vec3_t a, float s, const vec3_t b, vec3_t out) {
    out[0] = a[0] + s * b[0], out[1] = a[1] + s * b[1], out[2] = a[2] + s * b[2];
}
