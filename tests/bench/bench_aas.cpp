// Area-awareness queries on a world of 10,000 areas (a 100 x 100 grid of
// boxes): point location and box traces through the node tree, beside the
// reference of testing every area's box; and relinking 1,024 moving
// entities as one frame of updates does.
#include <benchmark/benchmark.h>

#include <string>

#include "botlib/bl_aas_local.h"
#include "tests/botlib/fake_imports.h"
#include "tools/aas_writer.h"

namespace {

// Measures point location, box traces and entity relinking on one world, which World builds in
// memory at its first call and the benchmarks then share. A query benchmark and its reference
// start from the same seed and draw in the same order, so both get the same points and lines. The
// references read the global aasWorld directly, so World must run before them.
constexpr int kGrid = 100;
constexpr float kCell = 64;

// The static initialiser runs the lambda once; later calls just return the table. The imports are
// static too, because the library is given a pointer to their table and must still find it after
// this function returns.
botLibExports_t *World() {
    static zaln::test::FakeBotImports imports;
    static botLibExports_t *exports = [] {
        botLibExports_t *e = BotLib_BuildExports(BOTLIB_API_VERSION, &imports.table);
        zaln::tools::AasBuilder b;
        for (int y = 0; y < kGrid; y++) {
            for (int x = 0; x < kGrid; x++) {
                zaln::tools::aasBoxDesc_t d;
                d.mins[0] = x * kCell, d.mins[1] = y * kCell, d.mins[2] = 0;
                d.maxs[0] = d.mins[0] + kCell, d.maxs[1] = d.mins[1] + kCell, d.maxs[2] = 128;
                b.AddBox(d);
            }
        }
        const std::vector<uint8_t> bytes = zaln::tools::AAS_WriteFileBytes(b.Build(), 0);
        imports.files["maps/bench_b0.aas"] = std::string(bytes.begin(), bytes.end());
        e->BotLibInit();
        e->BotLoadMap("bench");
        AAS_SetCurrentWorld(0);
        return e;
    }();
    return exports;
}

// Steps the seed in unsigned arithmetic, where overflow wraps instead of being undefined. Bits 8
// to 23 give a value from 0 up to but not including 1: seed 1 becomes 1103527590, which yields
// 50814 / 65536, about 0.775.
float Random(int *seed) {
    *seed = static_cast<int>(static_cast<unsigned>(*seed) * 1103515245u + 12345u);
    return static_cast<float>((static_cast<unsigned>(*seed) >> 8) & 0xffff) / 65536.0f;
}

void RandomPoint(int *seed, float *p) {
    p[0] = Random(seed) * kGrid * kCell;
    p[1] = Random(seed) * kGrid * kCell;
    p[2] = 1 + Random(seed) * 126;
}

int AreaByTestingEveryBox(const float *p) {
    const aasArea_t *areas = AAS_AREAS(aasWorld);
    for (int a = 1; a < aasWorld->count[AASLUMP_AREAS]; a++) {
        bool inside = true;
        // The lower face is outside and the upper one inside, so a shared face belongs to one box:
        // x = 64 is in the first column, not the second.
        for (int i = 0; i < 3; i++) inside = inside && p[i] > areas[a].mins[i] && p[i] <= areas[a].maxs[i];
        if (inside) return a;
    }
    return 0;
}

void BM_PointAreaNumThroughTheTree(benchmark::State &state) {
    botLibExports_t *e = World();
    int seed = 1;
    for (auto _ : state) {
        float p[3];
        RandomPoint(&seed, p);
        benchmark::DoNotOptimize(e->AAS_PointAreaNum(p));
    }
}
BENCHMARK(BM_PointAreaNumThroughTheTree);

void BM_PointAreaByTestingEveryBox(benchmark::State &state) {
    World();
    int seed = 1;
    for (auto _ : state) {
        float p[3];
        RandomPoint(&seed, p);
        benchmark::DoNotOptimize(AreaByTestingEveryBox(p));
    }
}
BENCHMARK(BM_PointAreaByTestingEveryBox);

// Box traces of up to 512 units; the reference steps along the line one
// player width at a time testing every box.
void BM_BoxTraceThroughTheTree(benchmark::State &state) {
    World();
    int seed = 2;
    for (auto _ : state) {
        float a[3], b[3];
        RandomPoint(&seed, a);
        // Each horizontal axis shifts by -512 to just under 512, so the end may fall outside the
        // grid.
        for (int i = 0; i < 2; i++) b[i] = a[i] + (Random(&seed) - 0.5f) * 1024;
        b[2] = a[2];
        benchmark::DoNotOptimize(AAS_TraceBoundingBox(a, b, PRES_NORMAL, -1).fraction);
    }
}
BENCHMARK(BM_BoxTraceThroughTheTree);

void BM_BoxTraceByTestingEveryBox(benchmark::State &state) {
    World();
    int seed = 2;
    for (auto _ : state) {
        float a[3], b[3];
        RandomPoint(&seed, a);
        for (int i = 0; i < 2; i++) b[i] = a[i] + (Random(&seed) - 0.5f) * 1024;
        b[2] = a[2];
        int steps = 0;
        // The number of steps is fixed, so their length follows the line's: 340 units are walked
        // in steps of 10.
        for (float t = 0; t <= 1; t += 1.0f / 34) {
            const float p[3] = {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2]};
            if (!AreaByTestingEveryBox(p)) break;
            steps++;
        }
        benchmark::DoNotOptimize(steps);
    }
}
BENCHMARK(BM_BoxTraceByTestingEveryBox);

// One 50 ms frame: 1,024 entities each move a little and are relinked.
void BM_Relink1024EntitiesPerFrame(benchmark::State &state) {
    botLibExports_t *e = World();
    int seed = 3;
    botEntityUpdate_t s[1024] = {};
    for (botEntityUpdate_t &u : s) {
        RandomPoint(&seed, u.origin);
        u.solid = 2;
        for (int i = 0; i < 3; i++) u.mins[i] = -16, u.maxs[i] = 16;
    }
    float time = 0;
    for (auto _ : state) {
        e->BotStartFrame(time += 0.05f);
        for (int i = 0; i < 1024; i++) {
            // A shift of at most 4 units per axis can still change the cells touched: a box
            // centred at x = 47 ends at 63, and at 51 it reaches 67, in the next cell.
            s[i].origin[0] += 8 * (Random(&seed) - 0.5f);
            s[i].origin[1] += 8 * (Random(&seed) - 0.5f);
            e->BotUpdateEntity(i, &s[i]);
        }
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_Relink1024EntitiesPerFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
