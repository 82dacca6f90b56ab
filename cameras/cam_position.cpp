// Camera positions: a fixed point, a straight move between two points and a
// move along a spline. Moving kinds cover distance at their speed (the
// velocity entry that holds at the time, else the base speed), so a slower
// window delays the arrival rather than bending the clock. Each kind reads
// and writes its block of a camera file.
#include <cmath>

#include "cameras/cam_local.h"

namespace {

float Length(const vec3_t a, const vec3_t b) {
    vec3_t d;
    Vec3_Subtract(b, a, d);
    return std::sqrt(Vec3_Dot(d, d));
}

void DrawPoint(const camDrawFuncs_t &draw, const vec3_t p, bool selected, const char *label) {
    const vec3_t blue = {0, 0, 1};
    // An array parameter arrives as a bare pointer, so the coordinates are copied into a real
    // one-element array that the points callback can take.
    const vec3_t one[1] = {{p[0], p[1], p[2]}};
    draw.points(draw.context, one, 1, selected ? 5.0f : 3.0f, blue);
    const vec3_t at = {p[0] + 1, p[1] + 1, p[2] + 1};
    draw.label(draw.context, at, label);
}

}  // namespace

// Any kind outside the three cases gives null, so a caller has to test the result before using it.
std::unique_ptr<ornCameraPosition> Cam_NewPosition(int kind) {
    switch (kind) {
    case CAMPOS_FIXED: return std::make_unique<ornFixedPosition>();
    case CAMPOS_INTERPOLATED: return std::make_unique<ornInterpolatedPosition>();
    case CAMPOS_SPLINE: return std::make_unique<ornSplinePosition>();
    default: return nullptr;
    }
}

// ---------------------------------------------------------------------------
// Base classes

void ornPointListInterface::TranslateSelected(const vec3_t delta) {
    for (int index : selected) {
        float *p = GetPoint(index);
        // The point is changed in place through the pointer. An index for which GetPoint gives
        // null is skipped, and the rest of the selection still moves.
        if (p) Vec3_Add(p, delta, p);
    }
}

void ornPointListInterface::TranslateSelectedXYZ(float x, float y, float z) {
    const vec3_t delta = {x, y, z};
    TranslateSelected(delta);
}

void ornCameraPosition::ClearVelocities() {
    flag = 0;
    releaseList();
}

// Windows count from startTime and include both ends: with startTime 1000, an entry with start 500
// and duration 200 holds from 1500 to 1700. Where windows overlap, the earlier entry in the list
// wins. The sums are done in 64 bits so that large times cannot overflow.
float ornCameraPosition::SpeedAt(int time) const {
    const int64_t elapsed = static_cast<int64_t>(time) - startTime;
    for (const cameraVelocity_t &v : velocities) {
        if (v.start <= elapsed && elapsed <= static_cast<int64_t>(v.start) + v.duration) return v.speed;
    }
    return baseSpeed;
}

bool ornCameraPosition::ParseBaseKey(const char *key, char **cursor) {
    const std::string value = Com_ParseToken(cursor);
    if (!Ko_strcmpnocase(key, "time")) {
        totalTime = Cam_TextToInt(value.c_str());
    } else if (!Ko_strcmpnocase(key, "type")) {
        kind = Cam_TextToInt(value.c_str());
    } else if (!Ko_strcmpnocase(key, "velocity")) {
        const int start = Cam_TextToInt(value.c_str());
        // Each value is read in a statement of its own because C++ does not fix the order in which
        // call arguments are evaluated; reading them inside the AddVelocity call could swap
        // duration and speed.
        const int duration = Cam_TextToInt(Com_ParseToken(cursor));
        const float speed = Cam_ReadFloat(Com_ParseToken(cursor));
        AddVelocity(start, duration, speed);
    } else if (!Ko_strcmpnocase(key, "baseVelocity")) {
        baseSpeed = Cam_ReadFloat(value.c_str());
    } else if (!Ko_strcmpnocase(key, "name")) {
        name = value;
    } else {
        // An unknown key consumes nothing: the value read above goes back, and false tells the
        // caller so.
        Com_UngetToken();
        return false;
    }
    return true;
}

void ornCameraPosition::ParseBlock(char **cursor) {
    Cam_ParseBlock(cursor, [this](const char *key, const char *value, char **c) { ParseKey(key, value, c); });
}

void ornCameraPosition::ParseKey(const char *key, const char *, char **cursor) {
    // The value's first token has already been read by the time a key handler runs. Putting it
    // back lets ParseBaseKey read the whole value itself, whether that is one token or the three
    // of a velocity.
    Com_UngetToken();
    ParseBaseKey(key, cursor);
}

// These key names are the ones ParseBaseKey matches, so both must change together. After a Start
// with a nonzero totalTime, the baseVelocity written is the speed worked out there, not the one
// that was read.
void ornCameraPosition::WriteBaseKeys(fsHandle_t handle) const {
    FS_WriteFormatted(handle, "\t\ttime %i\n", totalTime);
    FS_WriteFormatted(handle, "\t\ttype %i\n", kind);
    FS_WriteFormatted(handle, "\t\tname %s\n", name.c_str());
    FS_WriteFormatted(handle, "\t\tbaseVelocity %f\n", baseSpeed);
    for (const cameraVelocity_t &v : velocities)
        FS_WriteFormatted(handle, "\t\tvelocity %i %i %f\n", v.start, v.duration, v.speed);
}

void ornCameraPosition::Write(fsHandle_t handle, const char *) const { WriteBaseKeys(handle); }

void ornCameraPosition::WriteBlock(fsHandle_t handle, const char *blockName,
                                   const std::function<void()> &kindKeys) const {
    FS_WriteFormatted(handle, "\t%s {\n", blockName);
    WriteBaseKeys(handle);
    // The kind's own keys have to land after the shared ones and before the closing brace. The
    // callback runs before this method returns, so the callers' lambdas can capture by reference.
    kindKeys();
    FS_WriteFormatted(handle, "\t}\n");
}

// Distance is summed step by step, and the whole step since the last call takes the speed that
// holds at its end: 50 ms at speed 100 adds 5 units. How exactly a window's edges are met
// therefore depends on the gap between calls. A time before lastTime makes the step negative and
// takes distance away.
void ornCameraPosition::Travel(int time, int32_t &lastTime, float &distance) const {
    const float speed = SpeedAt(time);
    distance += static_cast<float>(static_cast<int64_t>(time) - lastTime) / 1000.0f * speed;
    lastTime = time;
}

// ---------------------------------------------------------------------------
// Fixed

void ornFixedPosition::ParseKey(const char *key, const char *value, char **cursor) {
    if (!Ko_strcmpnocase(key, "pos")) {
        // The token already read is the opening parenthesis, which the matrix reader expects to
        // find itself.
        Com_UngetToken();
        Com_Parse1DMatrix(cursor, 3, point);
        return;
    }
    ornCameraPosition::ParseKey(key, value, cursor);
}

void ornFixedPosition::Write(fsHandle_t handle, const char *blockName) const {
    WriteBlock(handle, blockName,
               [&] { FS_WriteFormatted(handle, "\t\tpos ( %f %f %f )\n", point[0], point[1], point[2]); });
}

void ornFixedPosition::Draw(bool selected, const camDrawFuncs_t &draw) {
    DrawPoint(draw, point, selected, "Fixed point");
}

// ---------------------------------------------------------------------------
// Interpolated

void ornInterpolatedPosition::AddPointXYZ(float x, float y, float z) {
    // Calls alternate between the two ends, so two in a row set both and a third overwrites what
    // the first one set.
    if (nextPoint) {
        Vec3_Set(startPoint, x, y, z);
        nextPoint = 0;
    } else {
        Vec3_Set(endPoint, x, y, z);
        nextPoint = 1;
    }
}

// Has to run before GetPosition, which measures its steps from lastTime. A nonzero totalTime
// replaces the base speed with the one that covers the line in that time: 500 units in 2000 ms
// gives 250 per second. With totalTime 0 the existing base speed stays, which also avoids a
// division by zero.
void ornInterpolatedPosition::Start(int time) {
    startTime = lastTime = time;
    distance = 0;
    if (totalTime != 0) baseSpeed = Length(startPoint, endPoint) / (static_cast<float>(totalTime) / 1000.0f);
}

// Not a plain query: each call moves the camera on by the time since the previous one. The pointer
// returned is to the result member, which the next call overwrites.
const float *ornInterpolatedPosition::GetPosition(int time) {
    Travel(time, lastTime, distance);
    const float length = Length(startPoint, endPoint);
    float f = 0;
    // When both ends coincide, f stays 0 and the start point is used, instead of dividing by zero.
    // Otherwise the clamp holds the camera at an end, although distance itself may run past it.
    if (length != 0) {
        f = distance / length;
        if (f < 0) f = 0;
        if (f > 1) f = 1;
    }
    for (int k = 0; k < 3; k++) result[k] = startPoint[k] * (1 - f) + endPoint[k] * f;
    return result;
}

void ornInterpolatedPosition::ParseKey(const char *key, const char *value, char **cursor) {
    if (!Ko_strcmpnocase(key, "startPos")) {
        Com_UngetToken();
        Com_Parse1DMatrix(cursor, 3, startPoint);
        return;
    }
    if (!Ko_strcmpnocase(key, "endPos")) {
        Com_UngetToken();
        Com_Parse1DMatrix(cursor, 3, endPoint);
        return;
    }
    ornCameraPosition::ParseKey(key, value, cursor);
}

void ornInterpolatedPosition::Write(fsHandle_t handle, const char *blockName) const {
    WriteBlock(handle, blockName, [&] {
        FS_WriteFormatted(handle, "\t\tstartPos ( %f %f %f )\n", startPoint[0], startPoint[1], startPoint[2]);
        FS_WriteFormatted(handle, "\t\tendPos ( %f %f %f )\n", endPoint[0], endPoint[1], endPoint[2]);
    });
}

void ornInterpolatedPosition::Draw(bool selected, const camDrawFuncs_t &draw) {
    DrawPoint(draw, startPoint, selected, "Start interpolated");
    DrawPoint(draw, endPoint, selected, "End interpolated");
    const vec3_t blue = {0, 0, 1};
    const vec3_t line[2] = {{startPoint[0], startPoint[1], startPoint[2]}, {endPoint[0], endPoint[1], endPoint[2]}};
    draw.lineStrip(draw.context, line, 2, blue);
}

// ---------------------------------------------------------------------------
// Spline

void ornSplinePosition::TranslateSelected(const vec3_t delta) {
    ornPointListInterface::TranslateSelected(delta);
    // The base method moves points without the curve knowing, so the polyline built from the old
    // places must be marked stale before it is rebuilt.
    curve.MarkDirty();
    curve.Build();
}

void ornSplinePosition::Start(int time) {
    startTime = time;
    curve.SetTimeSpan(time, totalTime);
    lastTime = time;
    distance = 0;
    const float length = curve.TotalLength();
    // As for the straight move, the speed is chosen to cover the whole length in totalTime. A
    // curve with fewer than four control points has length 0, so its speed becomes 0 as well.
    if (totalTime != 0) baseSpeed = length / (static_cast<float>(totalTime) / 1000.0f);
}

const float *ornSplinePosition::GetPosition(int time) {
    Travel(time, lastTime, distance);
    // No clamp is needed for overshoot here, since PointAt answers a distance beyond the curve
    // with its last built point.
    curve.PointAt(distance, result);
    return result;
}

void ornSplinePosition::ParseKey(const char *key, const char *value, char **cursor) {
    if (!Ko_strcmpnocase(key, "target")) {
        // The curve body's "{" was the key's first value token.
        curve.ParseBody(cursor);
        return;
    }
    ornCameraPosition::ParseKey(key, value, cursor);
}

void ornSplinePosition::Write(fsHandle_t handle, const char *blockName) const {
    // The curve's block is nested inside this one under "target", the key that ParseKey hands to
    // the curve.
    WriteBlock(handle, blockName, [&] { curve.Write(handle, "target"); });
}
