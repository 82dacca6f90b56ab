// Vector, angle, plane and bounds math shared by the collision model, the
// server, the client, the renderer, the sound system and the bot library.

#include "common/mathlib.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float RAD2DEG = 180.0f / MATH_PI;

// Float to int truncation that is defined for every input: values outside
// the int range (and NaN) give 0 instead of undefined behaviour.
int TruncateToInt(float x) {
    // Written as a negated range test because NaN fails both comparisons and so ends up here. The
    // lower bound itself also gives 0.
    if (!(x > -2147483648.0f && x < 2147483648.0f)) return 0;
    return static_cast<int>(x);
}

}  // namespace

// ---------------------------------------------------------------------------
// Bounds

void Bounds_Clear(vec3_t mins, vec3_t maxs) {
    // The box starts inside out, so the first point given to Bounds_AddPoint becomes both corners.
    // This works for coordinates within +-BOUNDS_EMPTY.
    mins[0] = mins[1] = mins[2] = BOUNDS_EMPTY;
    maxs[0] = maxs[1] = maxs[2] = -BOUNDS_EMPTY;
}

void Bounds_AddPoint(const vec3_t point, vec3_t mins, vec3_t maxs) {
    for (int i = 0; i < 3; i++) {
        // Two separate tests, not an else: the first point after Bounds_Clear has to set both the
        // minimum and the maximum.
        if (point[i] < mins[i]) mins[i] = point[i];
        if (point[i] > maxs[i]) maxs[i] = point[i];
    }
}

// The radius is measured from the origin, not from the centre of the box. Taking the larger
// magnitude on each axis gives the furthest corner: mins (-3, -4, 0) and maxs (1, 2, 0) give (3,
// 4, 0), so 5.
float Bounds_Radius(const vec3_t mins, const vec3_t maxs) {
    vec3_t corner;
    for (int i = 0; i < 3; i++) {
        const float a = std::fabs(mins[i]);
        const float b = std::fabs(maxs[i]);
        corner[i] = a > b ? a : b;
    }
    return Vec3_Length(corner);
}

int Bounds_PlaneSide(const vec3_t mins, const vec3_t maxs, const clipPlane_t *plane) {
    // For axial types one coordinate decides, and the normal is not read, so it must point along
    // the positive axis. A box that merely touches the plane counts as being on one side: dist 10
    // with mins 10 gives 1.
    if (plane->type < PLANE_NON_AXIAL) {
        if (plane->dist <= mins[plane->type]) return 1;
        if (plane->dist >= maxs[plane->type]) return 2;
        return 3;
    }
    // The sign bits pick the corner furthest along the normal (far) and the
    // one furthest against it (near).
    float far = 0.0f;
    float near = 0.0f;
    for (int i = 0; i < 3; i++) {
        // signbits must match the normal, so call Plane_UpdateSignbits after changing it; a stale
        // bit swaps near and far on that axis.
        const bool negative = (plane->signbits >> i) & 1;
        far += plane->normal[i] * (negative ? mins[i] : maxs[i]);
        near += plane->normal[i] * (negative ? maxs[i] : mins[i]);
    }
    // Since near is never greater than far, at least one bit gets set. A box touching the plane
    // from behind gives 3 here, where the axial branch gives 2.
    int sides = 0;
    if (far >= plane->dist) sides = 1;
    if (near < plane->dist) sides |= 2;
    return sides;
}

// ---------------------------------------------------------------------------
// Angles and axes

float Angle_WrapTo180(float angle) {
    // Quantise to the 16-bit angle of the network code, computed in single
    // precision as the wire format does.
    const float steps = angle * 65536.0f / 360.0f;
    if (!std::isfinite(steps)) return 0.0f;
    // Truncation toward zero; only the low 16 bits matter, so a huge angle
    // first loses its whole turns (an exact operation on floats).
    const float whole = std::fabs(steps) < 1.0e9f ? steps : std::fmod(steps, 65536.0f);
    // The mask also folds negative turns into 0 .. 65535: -90 degrees is -16384 steps, which
    // becomes 49152, or 270 degrees, and the last line brings it back to -90. Both 180 and -180
    // give 180.
    const int n = static_cast<int>(whole) & 65535;
    const float b = static_cast<float>(n) * (360.0f / 65536.0f);
    return b > 180.0f ? b - 360.0f : b;
}

// All sines and cosines are taken before the first write, so an output may share storage with
// angles. Zero angles give forward (1, 0, 0), right (0, -1, 0) and up (0, 0, 1).
void Angles_ToVectors(const vec3_t angles, vec3_t forward, vec3_t right, vec3_t up) {
    float a = angles[ANGLE_YAW] * MATH_DEG2RAD;
    const float sy = std::sin(a);
    const float cy = std::cos(a);
    a = angles[ANGLE_PITCH] * MATH_DEG2RAD;
    const float sp = std::sin(a);
    const float cp = std::cos(a);
    a = angles[ANGLE_ROLL] * MATH_DEG2RAD;
    const float sr = std::sin(a);
    const float cr = std::cos(a);

    if (forward) {
        forward[0] = cp * cy;
        forward[1] = cp * sy;
        forward[2] = -sp;
    }
    if (right) {
        right[0] = -sr * sp * cy + cr * sy;
        right[1] = -sr * sp * sy - cr * cy;
        right[2] = -sr * cp;
    }
    if (up) {
        up[0] = cr * sp * cy + sr * sy;
        up[1] = cr * sp * sy - sr * cy;
        up[2] = cr * cp;
    }
}

void Angles_BuildAxis(const vec3_t angles, vec3_t axis[3]) {
    vec3_t right;
    Angles_ToVectors(angles, axis[0], right, axis[2]);
    // The middle row points left, which makes the axis right-handed: forward x left = up.
    axis[1][0] = -right[0];
    axis[1][1] = -right[1];
    axis[1][2] = -right[2];
}

void Axis_SetIdentity(vec3_t axis[3]) {
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) axis[i][j] = (i == j) ? 1.0f : 0.0f;
    }
}

void Axis_Assign(const vec3_t source[3], vec3_t destination[3]) {
    for (int i = 0; i < 3; i++) Vec3_Copy(source[i], destination[i]);
}

void Vec3_ToAngles(const vec3_t v, vec3_t angles) {
    float yaw;
    float pitch;
    if (v[0] == 0.0f && v[1] == 0.0f) {
        yaw = 0.0f;
        // A vertical vector has no heading, so yaw is set to 0. The zero vector takes the same
        // path as straight down.
        pitch = v[2] > 0.0f ? 90.0f : 270.0f;
    } else {
        if (v[0] != 0.0f) {
            yaw = std::atan2(v[1], v[0]) * RAD2DEG;
        } else {
            yaw = v[1] > 0.0f ? 90.0f : 270.0f;
        }
        if (yaw < 0.0f) yaw += 360.0f;
        const float flat = std::sqrt(v[0] * v[0] + v[1] * v[1]);
        pitch = std::atan2(v[2], flat) * RAD2DEG;
        if (pitch < 0.0f) pitch += 360.0f;
    }
    // The elevation was brought to 0 .. 360 and is negated here, so the stored pitch is never
    // positive: (1, 0, -1) has elevation -45, becomes 315 and is stored as -315, the same
    // direction as 45 down. Use Angle_WrapTo180 where a signed range is needed.
    angles[ANGLE_PITCH] = -pitch;
    angles[ANGLE_YAW] = yaw;
    angles[ANGLE_ROLL] = 0.0f;
}

void Axis_ExtractAngles(const vec3_t axis[3], vec3_t angles) {
    // Has to run first, because the two turns below read the yaw and pitch it stores.
    Vec3_ToAngles(axis[0], angles);

    // Undo yaw and pitch on the left row; what remains is the roll.
    static const vec3_t zAxis = {0.0f, 0.0f, 1.0f};
    static const vec3_t yAxis = {0.0f, 1.0f, 0.0f};
    vec3_t turnedYaw;
    vec3_t turned;
    Vec3_RotateAroundAxis(turnedYaw, zAxis, axis[1], -angles[ANGLE_YAW]);
    Vec3_RotateAroundAxis(turned, yAxis, turnedYaw, -angles[ANGLE_PITCH]);

    vec3_t turnedAngles;
    Vec3_ToAngles(turned, turnedAngles);
    float p = Angle_WrapTo180(turnedAngles[ANGLE_PITCH]);
    // The elevation alone covers only -90 .. 90; a left row pointing to negative y means the roll
    // went past a quarter turn. For a roll of 150 the row is (0, -0.87, 0.5), p is about -30,
    // becomes -150, and the roll comes out as 150.
    if (turned[1] < 0.0f) p = (p < 0.0f) ? -180.0f - p : 180.0f - p;
    angles[ANGLE_ROLL] = -p;
}

// ---------------------------------------------------------------------------
// Scalars

signed char Math_ClampToSByte(int value) {
    if (value < -128) return -128;
    if (value > 127) return 127;
    return static_cast<signed char>(value);
}

// Channels are expected in 0 .. 1. They are masked, not clamped, so 1.5 becomes 382 and wraps to
// 126. Opaque red packs to 0xff0000ff.
uint32_t Color_PackRGBA(float r, float g, float b, float a) {
    const uint32_t cr = static_cast<uint32_t>(TruncateToInt(r * 255.0f)) & 0xffu;
    const uint32_t cg = static_cast<uint32_t>(TruncateToInt(g * 255.0f)) & 0xffu;
    const uint32_t cb = static_cast<uint32_t>(TruncateToInt(b * 255.0f)) & 0xffu;
    const uint32_t ca = static_cast<uint32_t>(TruncateToInt(a * 255.0f)) & 0xffu;
    return cr | (cg << 8) | (cb << 16) | (ca << 24);
}

float Math_AbsFloat(float x) { return std::fabs(x); }

// The caller owns the seed, and equal seeds give equal sequences. The arithmetic is unsigned so
// that overflow wraps in a defined way; a seed of 0 becomes 1 and returns 1 / 65536.
float Math_RandomFromSeed(int *seed) {
    uint32_t s = static_cast<uint32_t>(*seed);
    s = s * 69069u + 1u;
    *seed = static_cast<int>(s);
    return static_cast<float>(s & 0xffffu) / 65536.0f;
}

float Math_FastInvSqrt(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof(bits));
    // Halving the bit pattern roughly halves the exponent, and the subtraction negates it, which
    // gives a first estimate. For x = 4 that is about 0.483, and the Newton step brings it to
    // about 0.499. x must not be negative; 0 gives a huge but finite number.
    bits = 0x5f3759dfu - (bits >> 1);
    float y;
    std::memcpy(&y, &bits, sizeof(y));
    return y * (1.5f - 0.5f * x * y * y);
}

float Math_ClampedAcos(float x) {
    // Rounding pushes dot products of unit vectors just past +-1; acos of
    // such a value would be NaN, so clamp the input instead of the result.
    if (std::isnan(x)) return 0.0f;
    if (x < -1.0f) x = -1.0f;
    if (x > 1.0f) x = 1.0f;
    return std::acos(x);
}

// ---------------------------------------------------------------------------
// Vectors

void Vec3_Cross(const vec3_t a, const vec3_t b, vec3_t out) {
    // Locals hold the result until all inputs are read, so out may be a or b.
    const float x = a[1] * b[2] - a[2] * b[1];
    const float y = a[2] * b[0] - a[0] * b[2];
    const float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

float Vec3_Distance(const vec3_t a, const vec3_t b) {
    vec3_t d;
    Vec3_Subtract(b, a, d);
    return Vec3_Length(d);
}

void Vec3_MakeNormalPair(const vec3_t forward, vec3_t right, vec3_t up) {
    // A vector that is never parallel to forward: its components rotated
    // and one negated; then its part along forward is removed.
    right[0] = forward[2];
    right[1] = -forward[0];
    right[2] = forward[1];
    const float d = Vec3_Dot(right, forward);
    Vec3_MA(right, -d, forward, right);
    Vec3_Normalize(right);
    Vec3_Cross(right, forward, up);
}

// Starts from the coordinate axis on which v is smallest, which keeps the projection well away
// from zero length. Ties go to the lower index: v = (0, 0, 1) gives (1, 0, 0).
void Vec3_PerpendicularTo(vec3_t out, const vec3_t v) {
    int axis = 0;
    float smallest = 1.0f;
    for (int i = 0; i < 3; i++) {
        const float a = std::fabs(v[i]);
        if (a < smallest) {
            axis = i;
            smallest = a;
        }
    }
    vec3_t t = {0.0f, 0.0f, 0.0f};
    t[axis] = 1.0f;

    // Project t onto the plane through the origin with normal v.
    const float lengthSquared = Vec3_Dot(v, v);
    // Avoids dividing by zero; a zero v gives the x axis.
    if (lengthSquared == 0.0f) {
        Vec3_Copy(t, out);
        return;
    }
    const float inverse = 1.0f / lengthSquared;
    const float d = Vec3_Dot(v, t) * inverse;
    for (int i = 0; i < 3; i++) out[i] = t[i] - d * v[i] * inverse;
    Vec3_Normalize(out);
}

// The line is endless: the result is not limited to the stretch between the two points. If they
// coincide, the direction stays zero and the result is lineStart.
void Vec3_ProjectOntoLine(const vec3_t point, const vec3_t lineStart, const vec3_t lineEnd, vec3_t out) {
    vec3_t toPoint;
    vec3_t direction;
    Vec3_Subtract(point, lineStart, toPoint);
    Vec3_Subtract(lineEnd, lineStart, direction);
    Vec3_Normalize(direction);
    Vec3_MA(lineStart, Vec3_Dot(toPoint, direction), direction, out);
}

// Builds a frame whose third column is dir, turns about that column, and changes back: rot = m *
// zrot * im. A positive angle is counterclockwise seen from the tip of dir, so (1, 0, 0) about z
// by 90 gives (0, 1, 0).
void Vec3_RotateAroundAxis(vec3_t out, const vec3_t dir, const vec3_t point, float degrees) {
    vec3_t vr;
    vec3_t vu;
    Vec3_PerpendicularTo(vr, dir);
    Vec3_Cross(vr, dir, vu);

    float m[3][3];
    float im[3][3];
    for (int i = 0; i < 3; i++) {
        m[i][0] = vr[i];
        m[i][1] = vu[i];
        m[i][2] = dir[i];
    }
    for (int i = 0; i < 3; i++) {
        // The transpose serves as the inverse, which holds only while the columns are
        // perpendicular unit vectors; dir must therefore have length 1.
        for (int j = 0; j < 3; j++) im[i][j] = m[j][i];
    }

    const float rad = degrees * (MATH_PI / 180.0f);
    const float c = std::cos(rad);
    const float s = std::sin(rad);
    // The sign of s goes with the order of the cross product above; changing just one of them
    // reverses the turn.
    const float zrot[3][3] = {{c, s, 0.0f}, {-s, c, 0.0f}, {0.0f, 0.0f, 1.0f}};

    float tmp[3][3];
    float rot[3][3];
    Mat3_Multiply(m, zrot, tmp);
    Mat3_Multiply(tmp, im, rot);
    // A separate result lets out be the same vector as point.
    float result[3];
    for (int i = 0; i < 3; i++) result[i] = rot[i][0] * point[0] + rot[i][1] * point[1] + rot[i][2] * point[2];
    Vec3_Copy(result, out);
}

// Exact comparison without tolerance: 0 equals -0, and a NaN component makes the vectors unequal.
int Vec3_Equal(const vec3_t a, const vec3_t b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

void Vec3_NegateInPlace(vec3_t v) {
    v[0] = -v[0];
    v[1] = -v[1];
    v[2] = -v[2];
}

float Vec3_Length(const vec3_t v) { return std::sqrt(Vec3_Dot(v, v)); }

float Vec3_LengthSquared(const vec3_t v) { return Vec3_Dot(v, v); }

float Vec3_NormalizeTo(const vec3_t v, vec3_t out) {
    const float length = Vec3_Length(v);
    if (length == 0.0f) {
        Vec3_Clear(out);
        return 0.0f;
    }
    const float inverse = 1.0f / length;
    Vec3_Scale(v, inverse, out);
    return length;
}

float Vec3_Normalize(vec3_t v) {
    const float length = Vec3_Length(v);
    if (length != 0.0f) {
        const float inverse = 1.0f / length;
        Vec3_Scale(v, inverse, v);
    }
    return length;
}

void Vec3_NormalizeFast(vec3_t v) {
    // A zero vector stays zero, because the estimate for 0 is finite.
    const float inverse = Math_FastInvSqrt(Vec3_Dot(v, v));
    Vec3_Scale(v, inverse, v);
}

// With perpendicular unit rows this gives the coordinates of v in the frame of axis. The local
// result allows out to be v.
void Vec3_RotateByAxis(const vec3_t v, const vec3_t axis[3], vec3_t out) {
    float result[3];
    for (int i = 0; i < 3; i++) result[i] = Vec3_Dot(v, axis[i]);
    Vec3_Copy(result, out);
}

// ---------------------------------------------------------------------------
// Matrices and planes

void Mat3_Multiply(const float a[3][3], const float b[3][3], float out[3][3]) {
    // Collected locally so that out may be a or b.
    float result[3][3];
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) result[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    }
    std::memcpy(out, result, sizeof(result));
}

int Plane_Through3Points(vec4_t plane, const vec3_t a, const vec3_t b, const vec3_t c) {
    vec3_t d1;
    vec3_t d2;
    Vec3_Subtract(b, a, d1);
    Vec3_Subtract(c, a, d2);
    // The order d2 x d1 makes the normal face the side from which a, b, c run clockwise: (0, 0,
    // 0), (0, 1, 0), (1, 0, 0) give (0, 0, 1).
    Vec3_Cross(d2, d1, plane);
    if (Vec3_Normalize(plane) == 0.0f) return 0;
    plane[3] = Vec3_Dot(a, plane);
    return 1;
}

// Leaves type and signbits as they were, and Bounds_PlaneSide reads both, so the caller has to set
// them.
int Plane_Through3Points(clipPlane_t *plane, const vec3_t a, const vec3_t b, const vec3_t c) {
    vec4_t p;
    const int ok = Plane_Through3Points(p, a, b, c);
    Vec3_Copy(p, plane->normal);
    if (ok) plane->dist = p[3];
    return ok;
}

// Bit i stands for axis i: the normal (0, -0.6, -0.8) gives 6.
void Plane_UpdateSignbits(clipPlane_t *plane) {
    int bits = 0;
    for (int i = 0; i < 3; i++) {
        if (plane->normal[i] < 0.0f) bits |= 1 << i;
    }
    plane->signbits = static_cast<byte>(bits);
}
