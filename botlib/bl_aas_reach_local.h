// What the reachability computation shares between its framework and its
// rules: the link heap, the statistics counters and the geometry helpers.
#pragma once

#include <cmath>

#include "botlib/bl_aas_local.h"

// Declares the toolkit for building links between areas: a rule works out a crossing with the
// geometry helpers and hands its end points, type and time to AAS_AddReach, which files it under
// the source area. The inline accessors read through aasWorld at the moment of the call, so the
// intended world must be current first, and they check no index. Vectors are bare arrays of three
// floats, with results written to the last parameter.
inline constexpr int AAS_MAX_REACHABILITYSIZE = 65536;

struct botReachLink_t {
    int32_t areanum;
    // Not always a face: in the finished reachabilities, AAS_ReachabilityForModel compares this
    // field with a model number for travel types 11 and 19, for the latter only its low 16 bits.
    int32_t facenum;
    int32_t edgenum;
    float start[3];
    float end[3];
    int32_t traveltype;
    // Holds at most 65535, although AAS_AddReach takes the time as an int.
    uint16_t traveltime;
    botReachLink_t *next;
};

// Indexes into aasReachCounters, separate from travel types: AAS_AddReach takes one of each.
// REACH_NUM_COUNTERS must stay last, since it sizes the array.
enum reachCounter_t {
    REACH_SWIM,
    REACH_EQUAL_FLOOR,
    REACH_STEP,
    REACH_BARRIER,
    REACH_WATERJUMP,
    REACH_WALKOFFLEDGE,
    REACH_JUMP,
    REACH_LADDER,
    REACH_WALK,
    REACH_TELEPORT,
    REACH_FUNCBOB,
    REACH_ELEVATOR,
    REACH_GRAPPLE,
    REACH_ROCKETJUMP,
    REACH_JUMPPAD,
    REACH_NUM_COUNTERS
};
extern int aasReachCounters[REACH_NUM_COUNTERS];

// The per-area lists being built, newest first.
extern botReachLink_t **aasAreaReachLinks;

botReachLink_t *AAS_ReachHeapAlloc();
void AAS_ReachHeapFreeList(botReachLink_t *list);
// Takes a link, fills it and pushes it on the source area's list; false
// when the heap is empty.
bool AAS_AddReach(int from, int to, int facenum, int edgenum, const float *start, const float *end, int type,
                  int time, int counter);
bool AAS_ReachExists(int from, int to);

float AAS_FaceSurfaceArea(int facenum);
void AAS_FaceMidpoint(int facenum, float *out);
// bestDist comes in by value, so a shorter distance can reach the caller only through the return
// value.
float AAS_EdgeNearestPoints(const float *a1, const float *a2, const float *b1, const float *b2,
                            const aasPlane_t &plane1, const aasPlane_t &plane2, float *start1, float *end1,
                            float *start2, float *end2, float bestDist);
float AAS_MaxJumpHeight();
float AAS_MaxJumpDistance();
float AAS_FallDamage(float height);

// Pair rules and entity passes.
bool AAS_ReachSwim(int area1, int area2);
bool AAS_ReachEqualFloor(int area1, int area2);
bool AAS_ReachStepBarrierWater(int area1, int area2);
bool AAS_ReachLadder(int area1, int area2);
bool AAS_ReachJump(int area1, int area2);
void AAS_ReachWalkOffLedge(int area);
void AAS_FlagWeaponJumpAreas();
void AAS_ReachJumpPads();
void AAS_ReachTeleporters();
void AAS_ReachElevators();
void AAS_ReachFuncBobbing();

// Small access helpers over the current world.
inline const aasArea_t &ReachArea(int n) { return AAS_AREAS(aasWorld)[n]; }
inline const aasAreaSettings_t &ReachSettings(int n) { return AAS_SETTINGS(aasWorld)[n]; }
// Drops the sign, so -5 and 5 give the same face; a caller that needs the sign must keep the
// index.
inline const aasFace_t &ReachFace(int n) { return AAS_FACES(aasWorld)[n < 0 ? -n : n]; }
inline int32_t ReachFaceOfArea(int area, int i) { return AAS_FACEINDEX(aasWorld)[ReachArea(area).firstface + i]; }
inline int32_t ReachEdgeOfFace(const aasFace_t &f, int i) { return AAS_EDGEINDEX(aasWorld)[f.firstedge + i]; }
inline const aasEdge_t &ReachEdge(int n) { return AAS_EDGES(aasWorld)[n < 0 ? -n : n]; }
inline const float *ReachVertex(int n) { return AAS_VERTEXES(aasWorld)[n].v; }
inline const aasPlane_t &ReachPlane(int n) { return AAS_PLANES(aasWorld)[n]; }
// Counts entry 0 too, which routing does not accept as an area: loops run from 1 to this value
// minus 1.
inline int ReachNumAreas() { return aasWorld->count[AASLUMP_AREAS]; }

inline float VDot(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// The locals let out be the same array as a or b.
inline void VCross(const float *a, const float *b, float *out) {
    const float x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
    out[0] = x, out[1] = y, out[2] = z;
}
inline float VLength(const float *a) { return std::sqrt(VDot(a, a)); }
// Returns the length from before scaling: (3, 0, 4) becomes (0.6, 0, 0.8) and gives 5. A zero
// vector stays as it is and gives 0, which callers can test.
inline float VNormalize(float *a) {
    const float l = VLength(a);
    if (l > 0) {
        for (int i = 0; i < 3; i++) a[i] /= l;
    }
    return l;
}
inline void VCopy(const float *a, float *out) {
    for (int i = 0; i < 3; i++) out[i] = a[i];
}
inline void VSub(const float *a, const float *b, float *out) {
    for (int i = 0; i < 3; i++) out[i] = a[i] - b[i];
}
inline void VAdd(const float *a, const float *b, float *out) {
    for (int i = 0; i < 3; i++) out[i] = a[i] + b[i];
}
// Computes a + s * b one component at a time, so out may be a or b itself.
inline void VMA(const float *a, float s, const float *b, float *out) {
    for (int i = 0; i < 3; i++) out[i] = a[i] + s * b[i];
}
inline float VDistance(const float *a, const float *b) {
    float d[3];
    VSub(a, b, d);
    return VLength(d);
}
