// The spline curve of a spline position: a uniform cubic B-spline through
// windows of four control points, sampled into a polyline of built points.
// A spline position asks for the polyline's length and for the point at a
// distance along it.
#include <algorithm>
#include <cmath>

#include "cameras/cam_local.h"

namespace {

void SetColour(float out[3], float r, float g, float b) {
    out[0] = r, out[1] = g, out[2] = b;
}

double Distance(const float a[3], const float b[3]) {
    // Widening to double before subtracting keeps rounding small, which matters because Build adds
    // up many short segments.
    const double dx = static_cast<double>(b[0]) - a[0];
    const double dy = static_cast<double>(b[1]) - a[1];
    const double dz = static_cast<double>(b[2]) - a[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// A wire box of half-size s around p: the squares at p.z - s and p.z + s and
// the four vertical edges.
void DrawWireBox(const camDrawFuncs_t &draw, const float p[3], float s, const vec3_t colour) {
    for (float z : {p[2] - s, p[2] + s}) {
        const vec3_t square[4] = {{p[0] - s, p[1] - s, z}, {p[0] + s, p[1] - s, z},
                                  {p[0] + s, p[1] + s, z}, {p[0] - s, p[1] + s, z}};
        draw.lineLoop(draw.context, square, 4, colour);
    }
    const float corners[4][2] = {{-s, -s}, {s, -s}, {s, s}, {-s, s}};
    for (const auto &c : corners) {
        const vec3_t edge[2] = {{p[0] + c[0], p[1] + c[1], p[2] - s}, {p[0] + c[0], p[1] + c[1], p[2] + s}};
        draw.lineStrip(draw.context, edge, 2, colour);
    }
}

}  // namespace

void ornSplineCurve::Reset() {
    controlPoints.clear();
    builtPoints.clear();
    along.clear();
    pointTimes.clear();
    granularity = CAM_DEFAULT_GRANULARITY;
    activePoint = 0;
    startTime = totalTime = 0;
    SetColour(curveColour, 1, 0.5f, 0);
    SetColour(builtColour, 0, 0, 1);
    SetColour(controlColour, 0.7f, 0, 1);
    SetColour(markerColour, 1, 0, 0);
    dirty = true;
}

void ornSplineCurve::AddPoint(float x, float y, float z) {
    controlPoints.push_back({{x, y, z}});
    // Only marks the polyline stale. The next query rebuilds it, so adding many points in a row
    // costs one build.
    dirty = true;
}

// The four weights sum to 1 for any t. At t = 0 they are 1/6, 4/6, 1/6, 0 and at t = 1 they are 0,
// 1/6, 4/6, 1/6, so one window ends exactly where the next begins. The curve is drawn towards its
// control points and in general does not touch them.
float ornSplineCurve::BasisWeight(int k, float t) {
    switch (k) {
    case 0: return std::pow(1.0f - t, 3.0f) / 6.0f;
    case 1: return (3.0f * std::pow(t, 3.0f) - 6.0f * t * t + 4.0f) / 6.0f;
    case 2: return (-3.0f * std::pow(t, 3.0f) + 3.0f * t * t + 3.0f * t + 1.0f) / 6.0f;
    case 3: return std::pow(t, 3.0f) / 6.0f;
    default: return 0;
    }
}

void ornSplineCurve::Build() {
    builtPoints.clear();
    along.clear();
    // Written as a negated comparison so that NaN is caught too. A zero or negative step would
    // keep the sampling loop below from ending. The replacement is stored, so Write saves it as
    // well.
    if (!(granularity >= CAM_MIN_GRANULARITY)) {
        Com_PrintMessage("^3WARNING: spline granularity %f is too fine, using %g\n", granularity,
                         CAM_DEFAULT_GRANULARITY);
        granularity = CAM_DEFAULT_GRANULARITY;
    }
    // Five control points give two windows. With fewer than four the count is zero or negative and
    // nothing is built, a case PointAt and TotalLength handle. The size is cast before subtracting
    // because an unsigned result would wrap.
    const int windows = static_cast<int>(controlPoints.size()) - 3;
    for (int i = 0; i < windows; i++) {
        float t = 0;
        // The limit lies slightly above 1 so that rounding in the repeated additions does not lose
        // the sample at t = 1: a step of 0.25 gives five points. The next window samples the same
        // place again at its t = 0, which leaves segments of little or no length between windows.
        do {
            camVec3_t p = {{0, 0, 0}};
            for (int k = 0; k < 4; k++) {
                const float w = BasisWeight(k, t);
                for (int axis = 0; axis < 3; axis++) p.v[axis] += w * controlPoints[i + k].v[axis];
            }
            builtPoints.push_back(p);
            t += granularity;
        } while (t < 1.001f);
    }
    // Runs parallel to builtPoints: each entry is the polyline's length from the first point to
    // that one, so the last entry is the total.
    along.assign(builtPoints.size(), 0.0);
    for (size_t i = 1; i < builtPoints.size(); i++)
        along[i] = along[i - 1] + Distance(builtPoints[i - 1].v, builtPoints[i].v);
    dirty = false;
}

float ornSplineCurve::TotalLength() {
    if (controlPoints.empty()) return 0;
    if (dirty) Build();
    return along.empty() ? 0.0f : static_cast<float>(along.back());
}

void ornSplineCurve::PointAt(float distance, vec3_t out) {
    if (dirty) Build();
    if (builtPoints.empty()) {
        // Fewer than four control points: the first of them, or the origin.
        if (controlPoints.empty()) Vec3_Clear(out);
        else Vec3_Copy(controlPoints[0].v, out);
        return;
    }
    // The first segment whose end the running length reaches: the lengths
    // rise along the points (a NaN, once summed in, compares as reached), so
    // a binary search finds what a walk from the start would.
    const auto reached = std::lower_bound(along.begin() + 1, along.end(), static_cast<double>(distance));
    // Past the end the last built point holds. A single built point also ends here, because the
    // search starts at the second entry; that start also keeps i - 1 below in range.
    if (reached == along.end()) {
        Vec3_Copy(builtPoints.back().v, out);
        return;
    }
    const size_t i = static_cast<size_t>(reached - along.begin());
    const double before = along[i - 1], total = along[i];
    const float *a = builtPoints[i - 1].v, *b = builtPoints[i].v;
    if (total == before) {
        // A segment of no length has no place inside it but its end.
        Vec3_Copy(b, out);
        return;
    }
    // The weight of the segment's start point: between lengths 10 and 14, distance 11 gives 3/4,
    // so the result is three quarters a and one quarter b.
    const double f = (total - distance) / (total - before);
    for (int axis = 0; axis < 3; axis++) out[axis] = static_cast<float>(a[axis] * f + b[axis] * (1.0 - f));
}

// Gives each built point the time it is reached at constant speed: with start 1000, total 2000 and
// length 400, the point at 100 gets 1500. Velocity entries play no part. The early return also
// protects along.back(), which is undefined on an empty vector.
void ornSplineCurve::SetTimeSpan(int start, int total) {
    if (dirty) Build();
    if (builtPoints.empty()) return;
    startTime = start;
    totalTime = total;
    pointTimes.clear();
    const double length = along.back();
    for (double at : along) pointTimes.push_back(length > 0 ? start + total * (at / length) : start);
    activePoint = 0;
}

void ornSplineCurve::Write(fsHandle_t handle, const char *blockName) const {
    FS_WriteFormatted(handle, "\t\t%s {\n", blockName);
    FS_WriteFormatted(handle, "\t\t\tgranularity %f\n", granularity);
    // Only control points are saved, since Build derives the polyline from them and the
    // granularity.
    for (const camVec3_t &p : controlPoints) FS_WriteFormatted(handle, "\t\t\t( %f %f %f )\n", p.v[0], p.v[1], p.v[2]);
    FS_WriteFormatted(handle, "\t\t}\n");
}

void ornSplineCurve::Draw(bool selected, const camDrawFuncs_t &draw) {
    if (controlPoints.empty()) return;
    if (dirty) Build();
    // The cast holds only while camVec3_t is nothing but its three floats, packed like a vec3_t.
    draw.points(draw.context, reinterpret_cast<const vec3_t *>(controlPoints.data()),
                static_cast<int>(controlPoints.size()), 5, controlColour);
    if (selected) {
        for (const camVec3_t &p : controlPoints) DrawWireBox(draw, p.v, 4, markerColour);
    }
    const auto *built = reinterpret_cast<const vec3_t *>(builtPoints.data());
    const int builtCount = static_cast<int>(builtPoints.size());
    if (builtCount) draw.lineStrip(draw.context, built, builtCount, curveColour);
    if (selected && builtCount) draw.points(draw.context, built, builtCount, 3, builtColour);
    // Build can shorten the polyline without touching activePoint, so the index is checked before
    // each use.
    if (activePoint >= 0 && activePoint < builtCount) {
        const vec3_t yellow = {1, 1, 0};
        DrawWireBox(draw, builtPoints[activePoint].v, 6, markerColour);
        DrawWireBox(draw, builtPoints[activePoint].v, 8, yellow);
    }
}

void ornSplineCurve::ParseBody(char **cursor) {
    for (;;) {
        const char *token = Com_ParseToken(cursor);
        // The text can end before the closing brace; without this test the loop could go on
        // reading empty tokens for ever.
        if (!*cursor && !token[0]) break;
        if (!std::strcmp(token, "}")) break;
        if (!std::strcmp(token, "(")) {
            Com_UngetToken();
            vec3_t p;
            Com_Parse1DMatrix(cursor, 3, p);
            AddPoint(p[0], p[1], p[2]);
            continue;
        }
        // Copied because the next Com_ParseToken call may reuse the storage token points to. An
        // unknown key is dropped together with one value.
        const std::string key = token;
        const char *value = Com_ParseToken(cursor);
        if (!Ko_strcmpnocase(key.c_str(), "granularity")) granularity = Cam_ReadFloat(value);
        else if (!Ko_strcmpnocase(key.c_str(), "name")) name = value;
    }
    // A new granularity changes the samples even when no point was added, so the polyline is
    // marked stale here too.
    dirty = true;
}
