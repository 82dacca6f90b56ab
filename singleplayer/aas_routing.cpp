// Route services of the single-player program's area awareness: the travel
// time that refuses a route turning straight back, the first route point
// that sees the goal, and the visibility builder that asks the engine's
// potential-visibility test and settles each pair of areas once.
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "botlib/be_ai_move.h"
#include "botlib/bl_aas_local.h"

namespace {

int NumAreas() { return aasWorld->count[AASLUMP_AREAS]; }

// Routes longer than this many reachabilities are given up.
constexpr int SEEING_GOAL_MAX_STEPS = 200;

}  // namespace

int AAS_TravelTimeToGoalAreaAvoiding(int areanum, const float *origin, int goalareanum, int travelflags,
                                     int avoidareanum) {
    int time, reachnum;
    if (!AAS_AreaTravelTimeToGoalArea(areanum, origin, goalareanum, travelflags, &time, &reachnum)) return 0;
    if (avoidareanum && reachnum) {
        botReachability_t reach;
        AAS_CopyReachability(reachnum, &reach);
        if (reach.areanum == avoidareanum) return 0;
    }
    return time;
}

int AAS_FirstRoutePointSeeingGoal(const float *start, const float *goal, int travelflags, float *point) {
    const int startArea = BotNearbyReachArea(start);
    const int goalArea = BotNearbyReachArea(goal);
    if (!startArea || !goalArea) return 0;
    if (startArea == goalArea || AAS_AreaVisibleFrom(startArea, goalArea)) {
        std::memcpy(point, start, sizeof(float) * 3);
        return 1;
    }
    aasWorld_t *w = aasWorld;
    if (!w->areavisibility || goalArea >= NumAreas() || !w->areavisibility[goalArea]) return 0;
    float current[3];
    std::memcpy(current, start, sizeof(current));
    int area = startArea, lastTime = -1;
    for (int step = 0; step < SEEING_GOAL_MAX_STEPS; step++) {
        int time, reachnum;
        if (!AAS_AreaTravelTimeToGoalArea(area, current, goalArea, travelflags, &time, &reachnum)) break;
        if (lastTime >= 0 && time >= lastTime) break;
        botReachability_t reach;
        AAS_CopyReachability(reachnum, &reach);
        area = reach.areanum;
        if (area == goalArea) {
            std::memcpy(point, current, sizeof(current));
            return 1;
        }
        if (AAS_AreaVisibleFrom(area, goalArea)) {
            std::memcpy(point, reach.end, sizeof(reach.end));
            return 1;
        }
        std::memcpy(current, reach.end, sizeof(current));
        lastTime = time;
    }
    return 0;
}

int AAS_PointsInPVS(const float *a, const float *b) { return blImport.InPVS(a, b); }

namespace {

// One bit per ordered pair of areas, rows of (n + 8) / 8 bytes. Its size
// is counted in 64 bits; a matrix the memory service cannot be asked for
// (its size is an int, the library's block header included) or does not
// give is no matrix, and the builder tests every pair directly.
class pairMatrix_t {
public:
    pairMatrix_t(int numAreas, bool wanted) : rowBytes(static_cast<int64_t>(numAreas + 8) / 8) {
        const int64_t bytes = rowBytes * numAreas;
        if (!wanted || bytes <= 0 || bytes > INT_MAX - BOTMEM_HEADER) return;
        bits = static_cast<unsigned char *>(BotMem_Alloc(static_cast<int>(bytes)));
        // The memory service gives blocks as they come.
        if (bits) std::memset(bits, 0, static_cast<size_t>(bytes));
    }
    ~pairMatrix_t() {
        if (bits) BotMem_Free(bits);
    }
    pairMatrix_t(const pairMatrix_t &) = delete;
    pairMatrix_t &operator=(const pairMatrix_t &) = delete;

    bool Usable() const { return bits != nullptr; }
    void Set(int row, int column) {
        bits[row * rowBytes + (column >> 3)] |= static_cast<unsigned char>(1 << (column & 7));
    }
    bool Get(int row, int column) const { return bits[row * rowBytes + (column >> 3)] & (1 << (column & 7)); }

private:
    int64_t rowBytes;
    unsigned char *bits = nullptr;
};

constexpr int WAYPOINT_CONTENTS = 0x30001;  // solid, player clip, monster clip

bool SeesWaypoint(const float *from, const float *to) {
    // The engine's cheap test comes first; only a pair it allows is traced.
    if (!AAS_PointsInPVS(from, to)) return false;
    const float zero[3] = {0, 0, 0};
    botTraceResult_t trace{};
    blImport.Trace(&trace, from, zero, zero, to, -1, 1);
    return trace.fraction >= 1;
}

}  // namespace

void AAS_CreatePairVisibility(bool usePairMatrix) {
    aasWorld_t *w = aasWorld;
    const int numAreas = NumAreas();
    pairMatrix_t pairs(numAreas, usePairMatrix);
    std::vector<unsigned char> packed(static_cast<size_t>(numAreas) * 2 + 2);
    std::vector<unsigned char> flagged(static_cast<size_t>(numAreas), 0);
    int64_t total = 8 * static_cast<int64_t>(numAreas);

    float mins[3], maxs[3];
    AAS_PresenceTypeBoundingBox(PRES_NORMAL, mins, maxs);
    for (int a = 1; a < numAreas; a++) {
        if (!AAS_AreaReachability(a)) continue;
        const float *center = AAS_AREAS(w)[a].center;
        const float below[3] = {center[0], center[1], center[2] - 256};
        botTraceResult_t trace{};
        blImport.Trace(&trace, center, mins, maxs, below, -1, WAYPOINT_CONTENTS);
        if (!trace.startsolid && trace.fraction < 1 && AAS_PointAreaNum(trace.endpos) == a) {
            std::memcpy(w->areawaypoints[a], trace.endpos, sizeof(trace.endpos));
            flagged[static_cast<size_t>(a)] = 1;
        }
    }

    // Each pair is traced once, on the pool of row threads: with the matrix
    // the row of the lower-numbered area traces it and sets the pair's bit
    // in its own row of the matrix (no two threads write the same byte), and
    // every row is put together from the matrix afterwards; without the
    // matrix every row traces all its pairs.
    std::vector<int> rowAreas;
    for (int i = 1; i < numAreas; i++) {
        if (flagged[static_cast<size_t>(i)]) rowAreas.push_back(i);
    }
    // The two worlds of a map often hold the same areas: a pair whose
    // waypoints are a pair of the other world traced this frame, traced
    // there from the same end, has that world's answer (the same test and
    // the same trace give the same answer), and is looked up instead.
    std::vector<int> twin;
    const aasWorld_t *other = pairs.Usable() ? AAS_TwinAreas(flagged.data(), twin) : nullptr;
    if (other && !other->visibilityPaired) other = nullptr;
    const int count = static_cast<int>(rowAreas.size());
    const int threads = AAS_RowThreadCount();
    std::vector<std::vector<unsigned char>> traced(pairs.Usable() ? 0 : rowAreas.size());
    std::vector<std::vector<unsigned char>> scratch(static_cast<size_t>(threads));
    AAS_RunRowsOnThreads(count, threads, [&](int worker, int index) {
        const int i = rowAreas[static_cast<size_t>(index)];
        if (pairs.Usable()) {
            const int i0 = other ? twin[static_cast<size_t>(i)] : 0;
            std::vector<unsigned char> &otherRow = scratch[static_cast<size_t>(worker)];
            if (i0) {
                otherRow.resize(static_cast<size_t>(other->count[AASLUMP_AREAS]));
                DecompressVis(other->areavisibility[i0], other->areavisibilitySize[i0], other->count[AASLUMP_AREAS],
                              otherRow.data());
            }
            for (int n = index + 1; n < count; n++) {
                const int k = rowAreas[static_cast<size_t>(n)];
                const int k0 = i0 ? twin[static_cast<size_t>(k)] : 0;
                const bool sees = i0 && k0 > i0 ? otherRow[static_cast<size_t>(k0)] != 0
                                          : SeesWaypoint(w->areawaypoints[i], w->areawaypoints[k]);
                if (sees) pairs.Set(i, k);
            }
            return;
        }
        std::vector<unsigned char> &row = scratch[static_cast<size_t>(worker)];
        row.assign(static_cast<size_t>(numAreas), 0);
        for (int n = 0; n < count; n++) {
            const int k = rowAreas[static_cast<size_t>(n)];
            row[static_cast<size_t>(k)] = k == i ? 1 : SeesWaypoint(w->areawaypoints[i], w->areawaypoints[k]);
        }
        std::vector<unsigned char> &out = traced[static_cast<size_t>(index)];
        out.resize(packed.size());
        out.resize(static_cast<size_t>(AAS_CompressVis(row.data(), numAreas, out.data())));
    });

    unsigned char *row = w->decompressedvis;
    for (int index = 0; index < count; index++) {
        const int i = rowAreas[static_cast<size_t>(index)];
        const unsigned char *bytes = packed.data();
        int length;
        if (pairs.Usable()) {
            std::memset(row, 0, static_cast<size_t>(numAreas));
            for (const int k : rowAreas) row[k] = k == i || (k > i ? pairs.Get(i, k) : pairs.Get(k, i));
            length = AAS_CompressVis(row, numAreas, packed.data());
        } else {
            bytes = traced[static_cast<size_t>(index)].data();
            length = static_cast<int>(traced[static_cast<size_t>(index)].size());
        }
        w->areavisibility[i] = static_cast<unsigned char *>(BotMem_Hunk(length));
        std::memcpy(w->areavisibility[i], bytes, static_cast<size_t>(length));
        w->areavisibilitySize[i] = length;
        total += length;
    }
    // The buffer held rows being built, not the last row read.
    std::memset(row, 0, static_cast<size_t>(numAreas));
    w->decompressedvisarea = 0;
    w->visibilityTraced = 1;
    w->visibilityTracedFrame = aasWorldFrames;
    w->visibilityPaired = pairs.Usable();
    blImport.Print(BPT_MESSAGE, "AAS_CreateVisibility: compressed vis size = %i\n",
                   static_cast<int>(total > INT_MAX ? INT_MAX : total));
}
