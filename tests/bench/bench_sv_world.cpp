// Area queries and box traces among 1,024 linked entities on the sample
// map, through the world sectors, against testing every entity in turn.
// Each benchmark runs both ways on the same queries in the same run and
// reports the ratio of their times ("ratio": every-entity time / sector
// time); both ways must find the same answers.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "server/server_local.h"
#include "tests/shim/shim.h"
#include "tools/sample_map_writer.h"

namespace {

constexpr int kEntities = 1024;
constexpr int kQueries = 1000;

// sv.gentities points straight into this vector, so it must not be resized once Bench_Setup has
// run.
std::vector<gameEntity_t> entities;

// Both benchmarks share one core, map and set of linked entities, built by whichever runs first.
// The map is loaded and the world cleared before anything is linked, and the entity array is
// registered in sv before SV_LinkEntity sees its members.
void Bench_Setup() {
    static bool ready = false;
    if (ready) return;
    zaln::test::StartCore("+set dedicated 1 +set com_hunkMegs 16");
    std::vector<uint8_t> bytes = zaln::tools::BSP_Write(zaln::tools::SampleMap_Build());
    int checksum;
    CM_LoadMapFromBuffer("maps/sample.bsp", bytes.data(), static_cast<int>(bytes.size()), 0, &checksum);
    SV_ClearWorld();

    entities.assign(kEntities, gameEntity_t{});
    sv.gentities = reinterpret_cast<byte *>(entities.data());
    sv.gentitySize = sizeof(gameEntity_t);
    sv.numEntities = kEntities;
    sv.state = SVSTATE_GAME;
    int seed = 4242;
    for (int i = 0; i < kEntities; i++) {
        gameEntity_t *e = &entities[i];
        e->s.number = i;
        // A zeroed owner would name entity 0, which is one of the entities here.
        e->r.ownerNum = ENTITYNUM_NONE;
        // For draws from 0 to 1 the origins span x 16 to 1520, y 16 to 1024 and z 24 to 224. With
        // the box below, the lowest origin puts an entity's underside at 24 - 24 = 0.
        Vec3_Set(e->r.currentOrigin, 16 + Math_RandomFromSeed(&seed) * 1504, 16 + Math_RandomFromSeed(&seed) * 1008,
                 24 + Math_RandomFromSeed(&seed) * 200);
        Vec3_Set(e->r.mins, -15, -15, -24);
        Vec3_Set(e->r.maxs, 15, 15, 32);
        e->r.contents = CONTENTS_BODY;
        SV_LinkEntity(e);
    }
    ready = true;
}

struct query_t {
    vec3_t start, end;
};

std::vector<query_t> MakeQueries(float length) {
    std::vector<query_t> queries(kQueries);
    int seed = 777;
    for (query_t &q : queries) {
        Vec3_Set(q.start, 32 + Math_RandomFromSeed(&seed) * 1472, 32 + Math_RandomFromSeed(&seed) * 976,
                 30 + Math_RandomFromSeed(&seed) * 180);
        for (int i = 0; i < 3; i++) q.end[i] = q.start[i] + (Math_RandomFromSeed(&seed) * 2 - 1) * length;
    }
    return queries;
}

// Every entity whose absolute box touches the query box, with the same
// branch-free test and append the sector query makes.
int EveryEntityInBox(const vec3_t mins, const vec3_t maxs, int *list, int capacity) {
    int count = 0;
    for (int i = 0; i < kEntities; i++) {
        const gameEntity_t *e = SV_GentityNum(i);
        // The bitwise and, and adding hit to count, work only while linked and the result of
        // Bounds_Touch are 0 or 1.
        int hit = e->r.linked & Bounds_Touch(e->r.absmin, e->r.absmax, mins, maxs);
        // The store below happens on a miss too, so a full list must stop the loop first or it
        // would write past the end. If entity 0 misses and entity 1 hits, list[0] is written twice
        // and ends as 1, with count 1.
        if (count == capacity) break;
        list[count] = i;
        count += hit;
    }
    return count;
}

// The world, then a sweep against every entity in turn.
void EveryEntityTrace(traceResult_t *result, const vec3_t start, const vec3_t mins, const vec3_t maxs,
                      const vec3_t end, int contentMask) {
    static const vec3_t zero = {0, 0, 0};
    CM_SweepBox(result, start, end, mins, maxs, 0, contentMask, 0);
    result->entityNum = result->fraction != 1 ? ENTITYNUM_WORLD : ENTITYNUM_NONE;
    // Only a smaller fraction replaces the result, so nothing can beat 0.
    if (result->fraction == 0) return;
    for (int i = 0; i < kEntities; i++) {
        const gameEntity_t *e = SV_GentityNum(i);
        if (!e->r.linked || !(e->r.contents & contentMask)) continue;
        traceResult_t tr;
        clipModelHandle_t model = CM_MakeBoxModel(e->r.mins, e->r.maxs, 0);
        CM_SetBoxContents(e->r.contents);
        CM_SweepBoxTransformed(&tr, start, end, mins, maxs, model, contentMask, e->r.currentOrigin, zero, 0);
        // CM_SetBoxContents takes no model, so the setting would outlast this sweep; it is put
        // back before a box model is used elsewhere.
        CM_SetBoxContents(CM_BOX_CONTENTS);
        // On a tie the earlier hit stays, the world first and then the lower entity number. The
        // copy also overwrites entityNum, so that is set afterwards.
        if (tr.fraction < result->fraction) {
            *result = tr;
            result->entityNum = i;
        }
    }
}

template <typename F>
double Seconds(F body) {
    auto t0 = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The argument is half the side of a cube around each query's start, so 32 asks for a box 64 units
// wide.
void BM_AreaQuery(benchmark::State &state) {
    Bench_Setup();
    const float half = static_cast<float>(state.range(0));
    std::vector<query_t> queries = MakeQueries(0);
    double sectorTime = 0, everyTime = 0;
    long sectorFound = 0, everyFound = 0;
    int list[SV_MAX_AREA_ENTITIES];
    for (auto _ : state) {
        sectorTime += Seconds([&] {
            for (const query_t &q : queries) {
                vec3_t mins = {q.start[0] - half, q.start[1] - half, q.start[2] - half};
                vec3_t maxs = {q.start[0] + half, q.start[1] + half, q.start[2] + half};
                sectorFound += SV_AreaEntities(mins, maxs, list, SV_MAX_AREA_ENTITIES);
            }
        });
        everyTime += Seconds([&] {
            for (const query_t &q : queries) {
                vec3_t mins = {q.start[0] - half, q.start[1] - half, q.start[2] - half};
                vec3_t maxs = {q.start[0] + half, q.start[1] + half, q.start[2] + half};
                everyFound += EveryEntityInBox(mins, maxs, list, SV_MAX_AREA_ENTITIES);
            }
        });
    }
    if (sectorFound != everyFound) state.SkipWithError("the two ways found different entities");
    state.counters["found/query"] = static_cast<double>(sectorFound) / (state.iterations() * kQueries);
    state.counters["sector_us"] = sectorTime * 1e6 / (state.iterations() * kQueries);
    state.counters["every_us"] = everyTime * 1e6 / (state.iterations() * kQueries);
    state.counters["ratio"] = everyTime / sectorTime;
}
BENCHMARK(BM_AreaQuery)->Arg(32)->Arg(128);

// The argument is how far a trace may go along each axis. The sector pass must run first in each
// iteration: it stores the fractions that the every-entity pass checks its own against.
void BM_BoxTrace(benchmark::State &state) {
    Bench_Setup();
    std::vector<query_t> queries = MakeQueries(static_cast<float>(state.range(0)));
    vec3_t mins = {-15, -15, -24}, maxs = {15, 15, 32};
    const int mask = CONTENTS_SOLID | CONTENTS_BODY;
    double sectorTime = 0, everyTime = 0;
    long mismatches = 0;
    std::vector<float> fractions(queries.size());
    for (auto _ : state) {
        sectorTime += Seconds([&] {
            for (size_t i = 0; i < queries.size(); i++) {
                traceResult_t tr;
                SV_Trace(&tr, queries[i].start, mins, maxs, queries[i].end, ENTITYNUM_NONE, mask, 0);
                fractions[i] = tr.fraction;
            }
        });
        everyTime += Seconds([&] {
            for (size_t i = 0; i < queries.size(); i++) {
                traceResult_t tr;
                EveryEntityTrace(&tr, queries[i].start, mins, maxs, queries[i].end, mask);
                // Exact equality, without a tolerance, so both ways have to arrive at the same
                // float. Which entity was hit is not compared, so ties in fraction do not matter.
                if (tr.fraction != fractions[i]) mismatches++;
            }
        });
    }
    if (mismatches) state.SkipWithError("the two ways traced differently");
    state.counters["sector_us"] = sectorTime * 1e6 / (state.iterations() * kQueries);
    state.counters["every_us"] = everyTime * 1e6 / (state.iterations() * kQueries);
    state.counters["ratio"] = everyTime / sectorTime;
}
BENCHMARK(BM_BoxTrace)->Arg(64)->Arg(256);

}  // namespace
