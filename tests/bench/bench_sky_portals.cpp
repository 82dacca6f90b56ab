// Sky and portal benchmarks on the GL call recorder (calls answered, not
// kept): clipping and projecting 1,000 sky triangles onto the cube against
// copying them, and a frame with a mirror in view against the same frame
// with r_noportals 1 (the mirror's view makes it about twice the work).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "renderer/tr_sky.h"
#include "tests/bench/bench_reference.h"
#include "tests/bench/bench_renderer_start.h"
#include "tools/sample_textures.h"
#include "tools/shader_script.h"

namespace {

// The sky pair feeds precomputed triangles straight to the clipper, with no frame or scene around
// it. The mirror pair goes through the exported renderer calls instead: begin a frame, add a
// polygon and entities, render the scene, finish. Its two sides submit identical scenes and differ
// only in the r_noportals cvar. Both rely on a setup that starts the renderer twice, since the
// sample shaders must be on disk before the start that reads them.
constexpr int kSkyTriangles = 1000;

void Setup() {
    static bool done;
    if (done) return;
    done = true;
    zaln::test::StartBenchRenderer("benchsky");
    // The mirror's shader comes from the sample script, read at start.
    for (const auto &texture : zaln::tools::SampleTextures_Build())
        FS_WriteFile(texture.path.c_str(), texture.file.data(), static_cast<int>(texture.file.size()));
    // These writes have to come before the restart below, or the lookup of the mirror shader would
    // not find its script.
    for (const auto &file : zaln::tools::ShaderScript_SampleFiles())
        FS_WriteFile(file.path.c_str(), file.bytes.data(), static_cast<int>(file.bytes.size()));
    clRendererExports.Shutdown(1);
    zaln::test::InstallFakeWindow();
    glConfigRecord_t config;
    clRendererExports.StartRegistration(&config);
    // Set again after the second start, so that calls are answered without being stored.
    zaln::test::Recorder().keepCalls = false;
    zaln::test::TakeOutput();
}

// Triangles all around the viewer, many of them across the cube's edges.
std::vector<float> SkyTriangles() {
    std::vector<float> points;
    for (int i = 0; i < kSkyTriangles; i++) {
        // The steps of 0.37 and 0.11 radians turn the two angles at different rates, which spreads
        // the triangles around the sphere.
        const float a = static_cast<float>(i) * 0.37f, b = static_cast<float>(i) * 0.11f;
        for (int k = 0; k < 3; k++) {
            // The corners sit at (a, b), (a + 0.2, b) and (a + 0.4, b + 0.15), so no triangle is
            // degenerate in its angles.
            const float da = a + 0.2f * static_cast<float>(k), db = b + 0.15f * static_cast<float>(k == 2);
            // Longitude da and latitude db give a point 1000 from the viewer: triangle 0 starts at
            // (1000, 0, 0). Nine floats are stored per triangle, 9000 in all.
            points.push_back(1000 * std::cos(da) * std::cos(db));
            points.push_back(1000 * std::sin(da) * std::cos(db));
            points.push_back(1000 * std::sin(db));
        }
    }
    return points;
}

void BM_ClipAndProject1000SkyTriangles(benchmark::State &state) {
    Setup();
    const std::vector<float> points = SkyTriangles();
    std::vector<float> copy(points.size());
    zaln::bench::RunAgainstReference(
        state, "ratio_to_copying",
        [&] {
            // The bounds gather over a whole pass, so each pass has to begin from the reset state.
            R_ResetSkyBounds();
            for (int i = 0; i < kSkyTriangles; i++) {
                vec3_t triangle[3];
                // The clipper works on a local copy, which leaves the source points the same for
                // every pass.
                std::memcpy(triangle, &points[static_cast<size_t>(i) * 9], sizeof(triangle));
                ClipSkyPolygon(3, triangle, 0);
            }
            benchmark::DoNotOptimize(sky.mins);
        },
        [&] {
            for (int i = 0; i < kSkyTriangles; i++) {
                vec3_t triangle[3];
                // Goes through the same local array as the measured side, so the difference left
                // is the clipping and projecting.
                std::memcpy(triangle, &points[static_cast<size_t>(i) * 9], sizeof(triangle));
                std::memcpy(&copy[static_cast<size_t>(i) * 9], triangle, sizeof(triangle));
            }
            benchmark::DoNotOptimize(copy.data());
            // Makes the compiler assume that the copied memory is read, so it cannot drop the
            // writes.
            benchmark::ClobberMemory();
        });
    state.SetItemsProcessed(state.iterations() * kSkyTriangles);
}
BENCHMARK(BM_ClipAndProject1000SkyTriangles)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A frame of a view along +x with a mirror ahead, sprites around it.
void MirrorFrame(int mirror, int wall) {
    clRendererExports.BeginFrame(0);
    polyVertex_t square[4] = {};
    // Corners of a square 40 units on a side, standing at x 100 across the line of sight. At a 90
    // degree view the half width there is 100, so it is wholly visible.
    const float yz[4][2] = {{-20, -20}, {20, -20}, {20, 20}, {-20, 20}};
    for (int i = 0; i < 4; i++) Vec3_Set(square[i].xyz, 100, yz[i][0], yz[i][1]);
    clRendererExports.AddPolyToScene(mirror, 4, square);
    // An entity that draws nothing, placed at the centre of the square with both origins equal.
    renderEntity_t portal{};
    portal.reType = REFTYPE_NOTHING;
    Vec3_Set(portal.origin, 100, 0, 0);
    Vec3_Copy(portal.origin, portal.oldOrigin);
    clRendererExports.AddRefEntityToScene(&portal);
    for (int i = 0; i < 200; i++) {
        renderEntity_t sprite{};
        sprite.reType = REFTYPE_SPRITE;
        // Ten rows of 20, with x from 50 to 240 and y from -50 to 40: sprite 47 is at (120, -30,
        // 0). The first five columns stand in front of the mirror's plane at x 100, the sixth in
        // it and the rest behind.
        Vec3_Set(sprite.origin, 50 + static_cast<float>(i % 20) * 10, static_cast<float>(i / 20) * 10 - 50, 0);
        sprite.radius = 4;
        sprite.customShader = wall;
        Axis_SetIdentity(sprite.axis);
        clRendererExports.AddRefEntityToScene(&sprite);
    }
    // Zeroed, so the view origin is (0, 0, 0), and the identity axis set below looks along +x.
    sceneDef_t scene{};
    scene.width = 640;
    scene.height = 480;
    scene.fovX = scene.fovY = 90;
    Axis_SetIdentity(scene.viewAxis);
    // No map has been loaded, so the scene has to be drawn without a world.
    scene.flags = RDF_NOWORLDMODEL;
    scene.time = 1000;
    clRendererExports.RenderScene(&scene);
    clRendererExports.FinishFrame(nullptr, nullptr);
}

void BM_MirrorFrameAgainstNoPortals(benchmark::State &state) {
    Setup();
    const int mirror = R_LookupShader("textures/sample/mirror", LIGHTMAP_NONE, 1)->index;
    const int wall = R_LookupShader("textures/sample/wall", LIGHTMAP_NONE, 1)->index;
    zaln::bench::RunAgainstReference(
        state, "ratio_to_noportals",
        [&] {
            // Both sides share this cvar, so each sets it on entry; otherwise the value left by
            // the other would decide what is timed.
            Cvar_ForceSet("r_noportals", "0");
            // Twenty frames share the cost of one cvar change, which keeps it small in the result.
            for (int i = 0; i < 20; i++) MirrorFrame(mirror, wall);
        },
        [&] {
            Cvar_ForceSet("r_noportals", "1");
            for (int i = 0; i < 20; i++) MirrorFrame(mirror, wall);
        });
    // The reference side leaves the cvar at 1, so portals are turned back on for later benchmarks.
    Cvar_ForceSet("r_noportals", "0");
}
BENCHMARK(BM_MirrorFrameAgainstNoPortals)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
