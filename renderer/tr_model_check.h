// What every model loader shares when it checks a file before it trusts
// it: spans of records inside the file, terminated names, the surface
// limits of one batch, and the warning that names the damaged file.
#pragma once

#include <cstring>
#include <string>

#include "renderer/tr_local.h"

// What a file check found wrong, or empty when nothing.
struct fileCheck_t {
    const byte *data;
    int64_t size;  // the stored total size, within the file
    std::string fault;

    bool Fail(const std::string &why) {
        if (fault.empty()) fault = why;
        return false;
    }
    // count records of size bytes at offset, aligned and inside [lo, hi).
    bool Span(int64_t offset, int64_t count, int64_t size, int64_t lo, int64_t hi, int align, const char *what) {
        if (count < 0) return Fail(std::string("negative count of ") + what);
        if (offset < lo || offset % align) return Fail(std::string("bad offset of ") + what);
        if (offset + count * size > hi) return Fail(std::string(what) + " past the end");
        return true;
    }
    bool Name(const char *name, int size, const char *what) {
        if (!std::memchr(name, 0, static_cast<size_t>(size))) return Fail(std::string("unterminated ") + what);
        return true;
    }
    // Every vertex index of the triangles at `at` below numVerts.
    bool Triangles(int64_t at, int numTriangles, int numVerts) {
        for (int64_t i = 0; i < static_cast<int64_t>(numTriangles) * 3; i++) {
            int32_t index;
            std::memcpy(&index, data + at + i * 4, sizeof(index));
            if (index < 0 || index >= numVerts) return Fail("a triangle's vertex index out of range");
        }
        return true;
    }
    template <class T>
    const T *At(int64_t offset) const {
        return reinterpret_cast<const T *>(data + offset);
    }
};

template <class T>
T ReadRecord(const byte *p) {
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

// The batch keeps its last slot free to catch overruns, so a surface may
// hold one vertex and one index fewer than it.
inline constexpr int MAX_SURFACE_VERTEXES = SHADER_MAX_VERTEXES - 1;
inline constexpr int MAX_SURFACE_INDEXES = SHADER_MAX_INDEXES - 1;

// What is wrong with a surface larger than a batch ("LOADER: NAME has more
// than ..."), or an empty text when it fits; checked before anything is
// copied.
std::string R_ModelSurfaceLimitFault(const char *loader, const char *name, int numVerts, int numTriangles);

// "WARNING: LOADER: NAME is damaged (WHY)"; returns 0.
int R_ModelFileDamaged(const char *loader, const char *name, const std::string &why);

// Culls a model entity by the spheres of its frame and old frame and then,
// when they do not decide, by the box of both frames' bounds (frames of
// MD3, MDC and MDS files alike begin with bounds, origin and radius);
// counts the view statistics; false when the entity is outside the view.
template <class Frame>
bool R_ModelFramesVisible(const renderEntity_t &e, const Frame &now, const Frame &old) {
    frameCounters_t &pc = backEnd.pc;
    bool boxTest = true;
    if (!e.nonNormalizedAxes) {
        const int cull = R_SphereCullLocal(now.localOrigin, now.radius);
        const bool decisive = e.frame == e.oldFrame || R_SphereCullLocal(old.localOrigin, old.radius) == cull;
        if (decisive && cull == CULLRESULT_OUTSIDE) {
            pc.md3SphereOut++;
            return false;
        }
        if (decisive && cull == CULLRESULT_INSIDE) {
            pc.md3SphereIn++;
            boxTest = false;
        } else {
            pc.md3SphereClip++;
        }
    }
    if (boxTest) {
        vec3_t bounds[2];
        for (int k = 0; k < 3; k++) {
            bounds[0][k] = now.bounds[0][k] < old.bounds[0][k] ? now.bounds[0][k] : old.bounds[0][k];
            bounds[1][k] = now.bounds[1][k] > old.bounds[1][k] ? now.bounds[1][k] : old.bounds[1][k];
        }
        const int cull = R_BoxCullLocal(bounds);
        if (cull == CULLRESULT_OUTSIDE) {
            pc.md3BoxOut++;
            return false;
        }
        if (cull == CULLRESULT_INSIDE) pc.md3BoxIn++;
        else pc.md3BoxClip++;
    }

    return true;
}

// The fog volume of the sphere of the frame about the entity (unrotated).
template <class Frame>
int R_ModelFogNum(const renderEntity_t &e, const Frame &now) {
    if (trv.scene.flags & RDF_NOWORLDMODEL) return 0;
    vec3_t centre;
    Vec3_Add(e.origin, now.localOrigin, centre);
    return R_FogNumForSphere(centre, now.radius);
}
