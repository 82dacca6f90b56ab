// Scene benchmarks on the GL call recorder: the draw-surface sort of 65,536
// random keys against std::sort of the same records, and blending the two
// frames of a 999-vertex MD3 surface into the batch against a memcpy of one
// frame's vertices, and evaluating the bones of a 999-vertex skeletal
// surface between two frames and tessellating it against that MD3 blend.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "renderer/tr_local.h"
#include "tests/bench/bench_reference.h"
#include "tests/bench/bench_renderer_start.h"
#include "tools/mds_writer.h"
#include "tools/model_writer.h"

namespace {

// Three measured callbacks are each paired with a reference callback and handed to
// RunAgainstReference. The sort pair works on copies of one random list. The two model pairs
// encode their files in memory, write them out, register them and find the first surface from the
// loaded header, all before timing. The timed part then runs on shared renderer state: the surface
// handlers read backEnd.currentEntity and append to tess, so the entity must be set first and the
// batch counts zeroed before every pass.
constexpr int kSurfaces = 65536;
constexpr int kVertexes = 999;
constexpr int kBones = 24;

// Every benchmark calls this first, since a filter may select just one of them and the library may
// enter the same function several times while it settles the iteration count. The flag makes later
// calls return at once.
void Setup() {
    static bool done;
    if (done) return;
    done = true;
    zaln::test::StartBenchRenderer("benchscene");
    zaln::test::TakeOutput();
}

std::vector<drawSurfaceRecord_t> RandomRecords() {
    // The fixed seed gives the same keys on every run, so timings can be compared between runs.
    std::mt19937 random(30);
    std::vector<drawSurfaceRecord_t> records(kSurfaces);
    for (auto &r : records) {
        // The mask clears bits 31 and 17. With bit 31 clear, a key orders the same whether it is
        // read as signed or unsigned.
        r.sort = random() & 0x7ffdffff;
        // The pointer is just a payload for the sort to move. It stays valid after the return
        // because the vector's storage is handed over, not reallocated; in the copies made later
        // it still points into the source list.
        r.surface = &r;
    }
    return records;
}

void BM_SortDrawSurfacesAgainstStdSort(benchmark::State &state) {
    Setup();
    const std::vector<drawSurfaceRecord_t> source = RandomRecords();
    std::vector<drawSurfaceRecord_t> mine, reference;
    zaln::bench::RunAgainstReference(
        state, "vs_std_sort",
        [&] {
            // Sorting is in place, so each pass needs a fresh unsorted copy. The reference makes
            // the same copy, which puts equal overhead on both sides.
            mine = source;
            R_QuickSortDrawSurfaces(mine.data(), kSurfaces, static_cast<int>(sizeof(drawSurfaceRecord_t)));
            benchmark::DoNotOptimize(mine.data());
        },
        [&] {
            reference = source;
            std::sort(reference.begin(), reference.end(),
                      [](const drawSurfaceRecord_t &a, const drawSurfaceRecord_t &b) { return a.sort < b.sort; });
            benchmark::DoNotOptimize(reference.data());
        });
    state.SetItemsProcessed(state.iterations() * kSurfaces);
}
// Manual time means the library takes the durations passed to it for each iteration and not its
// own clock around the loop.
BENCHMARK(BM_SortDrawSurfacesAgainstStdSort)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Two frames of a fan of 999 vertexes, the second moved.
std::vector<uint8_t> FanModel() {
    zaln::tools::Md3Model model;
    model.name = "bench/fan.md3";
    model.numFrames = 2;
    zaln::tools::Md3Surface s;
    s.name = "fan";
    s.shaders = {"bench/fan"};
    std::vector<zaln::tools::ModelVertex> frame;
    for (int i = 0; i < kVertexes; i++) {
        // Lays the vertexes out in rows of 100: vertex 250 lands at (50, 2, 0).
        frame.push_back({{static_cast<float>(i % 100), static_cast<float>(i / 100), 0}, {0, 0, 1}});
        s.st.push_back({0, 0});
    }
    s.frames = {frame, frame};
    // The second frame is the first raised to z 8, so a blend at 0.5 comes out at z 4.
    for (auto &v : s.frames[1]) v.xyz[2] = 8;
    // 999 vertexes give 997 triangles around vertex 0, the last being 0, 997, 998, so no index
    // passes the end.
    for (int i = 0; i < kVertexes - 2; i++) s.triangles.push_back({0, i + 1, i + 2});
    model.surfaces = {s};
    return zaln::tools::MD3_Encode(model);
}

void BM_LerpMD3AgainstMemcpy(benchmark::State &state) {
    Setup();
    const std::vector<uint8_t> file = FanModel();
    ri.fileWrite("bench/fan.md3", file.data(), static_cast<int>(file.size()));
    const modelRecord_t *model = R_ModelForHandle(RE_RegisterModel("bench/fan.md3"));
    // ofsSurfaces counts bytes from the header, hence the cast to byte before adding.
    auto *surface = reinterpret_cast<md3SurfaceHeader_t *>(reinterpret_cast<byte *>(model->md3[0]) +
                                                           model->md3[0]->ofsSurfaces);
    // Static because backEnd.currentEntity still holds this address after the function returns.
    static trRefEntity_t entity;
    entity.e.frame = 1;
    entity.e.oldFrame = 0;
    entity.e.backLerp = 0.5f;
    backEnd.currentEntity = &entity;
    const auto *vertexes = reinterpret_cast<const byte *>(surface) + surface->ofsXyzNormals;
    std::vector<byte> copy(sizeof(md3VertexRecord_t) * kVertexes);
    zaln::bench::RunAgainstReference(
        state, "vs_memcpy",
        [&] {
            // Without the reset each pass would append another 999 vertexes to the batch.
            tess.numVertexes = tess.numIndexes = 0;
            RB_SurfaceHandlers[ST_MD3](surface);
            benchmark::DoNotOptimize(tess.xyz);
        },
        [&] {
            std::memcpy(copy.data(), vertexes, copy.size());
            benchmark::DoNotOptimize(copy.data());
        });
    // Leaves an empty batch for whichever benchmark runs next.
    tess.numVertexes = tess.numIndexes = 0;
    state.SetItemsProcessed(state.iterations() * kVertexes);
}
BENCHMARK(BM_LerpMD3AgainstMemcpy)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A chain of bones, each vertex weighed on two neighbours, in two frames.
std::vector<uint8_t> SkeletalFan() {
    zaln::tools::MdsModel m;
    m.name = "bench/fan.mds";
    // Each bone's parent is the one before it, and bone 0 gets -1 for none. Bones 12 to 23 carry
    // 0.5 and the lower ones 0.
    for (int b = 0; b < kBones; b++)
        m.bones.push_back({"b" + std::to_string(b), b - 1, b >= kBones / 2 ? 0.5f : 0.0f, 4, 0});
    for (int f = 0; f < 2; f++) {
        zaln::tools::MdsFrame frame;
        frame.bounds = {-100, -100, -100, 100, 100, 100, 0, 0, 0, 200};
        // Frame 1 differs from frame 0 by 5 in the first offset and 10 in the second angle, so the
        // two poses really have to be blended.
        for (int b = 0; b < kBones; b++) frame.bones.push_back({{5.0f * f, 3.0f * b, 0}, {-90, 10.0f * f}});
        m.frames.push_back(frame);
    }
    zaln::tools::MdsSurface s;
    s.name = "fan";
    s.shader = "bench/fan";
    for (int b = 0; b < kBones; b++) s.boneReferences.push_back(b);
    for (int i = 0; i < kVertexes; i++) {
        zaln::tools::MdsVertex v;
        // The remainder is taken by 23, not 24, so that bone + 1 stays in range: vertex 22 uses
        // bones 22 and 23, vertex 23 starts again at 0 and 1. The two weights add up to 1.
        const int bone = i % (kBones - 1);
        v.weights = {{bone, 0.75f, {static_cast<float>(i % 10), 1, 0}}, {bone + 1, 0.25f, {0, 0, 1}}};
        s.vertices.push_back(v);
        // Each vertex collapses onto the one before it, and vertex 0 onto itself, so the map never
        // points forward.
        s.collapseMap.push_back(i ? i - 1 : 0);
    }
    for (int i = 0; i < kVertexes - 2; i++) s.triangles.push_back({0, i + 1, i + 2});
    m.surfaces.push_back(s);
    return zaln::tools::MDS_Encode(m);
}

// The offset is in bytes from the header. The const is cast away because the surface functions are
// called with non-const pointers.
template <class Surface>
Surface *FirstSurface(const void *header, int offset) {
    return reinterpret_cast<Surface *>(static_cast<byte *>(const_cast<void *>(header)) + offset);
}

void BM_TessellateMDSAgainstMD3Lerp(benchmark::State &state) {
    Setup();
    const std::vector<uint8_t> skeletalFile = SkeletalFan(), vertexFile = FanModel();
    ri.fileWrite("bench/fan.mds", skeletalFile.data(), static_cast<int>(skeletalFile.size()));
    ri.fileWrite("bench/fan.md3", vertexFile.data(), static_cast<int>(vertexFile.size()));
    const modelRecord_t *skeletal = R_ModelForHandle(RE_RegisterModel("bench/fan.mds"));
    const modelRecord_t *vertex = R_ModelForHandle(RE_RegisterModel("bench/fan.md3"));
    const auto *mds = static_cast<const mdsFileHeader_t *>(skeletal->mdsData);
    auto *mdsSurface = FirstSurface<mdsSurfaceHeader_t>(mds, mds->ofsSurfaces);
    auto *md3Surface = FirstSurface<md3SurfaceHeader_t>(vertex->md3[0], vertex->md3[0]->ofsSurfaces);
    static trRefEntity_t entity;
    entity.e.modelHandle = skeletal->handle;
    // oldFrame is not set here: static storage leaves it 0, so the blend runs between frames 0 and
    // 1.
    entity.e.frame = entity.e.torsoFrame = 1;
    entity.e.backLerp = entity.e.torsoBackLerp = 0.5f;
    // Static storage starts the axes as all zeros, which would flatten the model to a point.
    Axis_SetIdentity(entity.e.axis);
    Axis_SetIdentity(entity.e.torsoAxis);
    backEnd.currentEntity = &entity;
    // The view's plane through the model: full detail.
    backEnd.viewOrientation = {};
    // Flips on each call, giving entity numbers 1, 0, 1, 0, so two passes in a row never share
    // one.
    int toggle = 0;
    zaln::bench::RunAgainstReference(
        state, "vs_md3_lerp",
        [&] {
            // Another record each time: every bone is evaluated again.
            entity.e.entityNumber = toggle ^= 1;
            tess.numVertexes = tess.numIndexes = 0;
            RB_TessellateMDS(mdsSurface);
            benchmark::DoNotOptimize(tess.xyz);
        },
        [&] {
            // The MD3 pass reads the same entity, whose frame 1, oldFrame 0 and backLerp 0.5 match
            // the separate MD3 benchmark.
            tess.numVertexes = tess.numIndexes = 0;
            RB_SurfaceHandlers[ST_MD3](md3Surface);
            benchmark::DoNotOptimize(tess.xyz);
        });
    tess.numVertexes = tess.numIndexes = 0;
    state.SetItemsProcessed(state.iterations() * kVertexes);
}
BENCHMARK(BM_TessellateMDSAgainstMD3Lerp)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
