// The two GL paths side by side on Mesa's software OpenGL: the same views
// of a generated map of a game's size (tools/large_map_writer.h: 8 x 8 rooms
// of the sample shaders, no visibility data, so every room in front of the
// camera is drawn) on the fixed-function path, then on the GLSL path with
// the default settings, then on the GLSL path with 16 times anisotropic
// filtering (what the default gave before: its cost on software GL). Each
// GLSL benchmark reports its frame time over the fixed path's of the same
// view ("glsl/fixed"), measured in this run. Frames are real: the swap waits
// for the driver (glFinish) before the clock stops.
//
// Needs an X server with GLX:
//   bash tests/renderer/with_xvfb.sh SOURCE_DIR BUILD_DIR/tests/bench_gl_paths
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "client/client.h"
#include "renderer/tr_local.h"
#include "tests/shim/shim.h"
#include "tools/large_map_writer.h"

namespace {

constexpr int kRooms = 8;

struct view_t {
    const char *name;
    float origin[3];
    float angles[3];
};

// A corner looking across the diagonal, a line of doorways, and the middle
// of the map looking along a row of rooms.
const view_t kViews[] = {
    {"diagonal", {40, 40, 200}, {15, 45, 0}},
    {"doorways", {256, 24, 80}, {0, 90, 0}},
    {"middle", {4 * 528 + 256, 4 * 528 + 256, 128}, {5, 180, 0}},
};

int currentPath = 0;
float currentAnisotropy = -1;
glConfigRecord_t config;
std::map<std::string, double> fixedSeconds;  // per frame, by view

void StartPath(int path, float anisotropy) {
    if (currentPath == path && currentAnisotropy == anisotropy) return;
    static bool started;
    if (!started) {
        started = true;
        // Mesa keeps blocks for the life of the process (see pixels_window).
        dlopen("libGL.so.1", RTLD_NOW | RTLD_NODELETE);
        const std::filesystem::path base =
            zaln::test::StartCoreInFolder("benchglpaths", " +set com_hunkMegs 256 +set r_fullscreen 0 +set r_mode 4");
        for (int i = 0; i < 8; i++) Cbuf_RunPending();
        const std::filesystem::path sample = std::filesystem::path(ZALN_BINARY_DIR) / "main";
        for (const char *folder : {"scripts", "textures", "gfx"}) {
            std::filesystem::copy(sample / folder, base / "main" / folder,
                                  std::filesystem::copy_options::recursive |
                                      std::filesystem::copy_options::overwrite_existing);
        }
        std::filesystem::create_directories(base / "main/maps");
        zaln::tools::BSP_WriteFile((base / "main/maps/large.bsp").string(), zaln::tools::LargeMap_Build(kRooms));
        CL_InitRendererInterface();
    } else {
        clRendererExports.Shutdown(1);
    }
    Cvar_ForceSet("r_allowExtensions", path == GLPATH_GLSL ? "1" : "0");
    Cvar_ForceSet("r_swapInterval", "0");
    Cvar_ForceSet("r_textureAnisotropy", std::to_string(anisotropy).c_str());
    currentAnisotropy = anisotropy;
    clRendererExports.StartRegistration(&config);
    clRendererExports.LoadWorldMap("maps/large.bsp");
    clRendererExports.FinishRegistration();
    zaln::test::TakeOutput();
    currentPath = glPath;
}

void DrawView(const view_t &view) {
    sceneDef_t scene{};
    scene.width = config.vidWidth;
    scene.height = config.vidHeight;
    scene.fovX = 90;
    scene.fovY = 2 * std::atan(std::tan(static_cast<float>(M_PI) / 4) * scene.height / scene.width) * 180.0f /
                 static_cast<float>(M_PI);
    std::memcpy(scene.viewOrigin, view.origin, sizeof(view.origin));
    Angles_BuildAxis(view.angles, scene.viewAxis);
    clRendererExports.BeginFrame(0);
    clRendererExports.ResetScene();
    clRendererExports.RenderScene(&scene);
    clRendererExports.FinishFrame(nullptr, nullptr);
}

void BM_View(benchmark::State &state, int path, float anisotropy, const view_t *view) {
    StartPath(path, anisotropy);
    if (glPath != path) {
        state.SkipWithError("that GL path did not start");
        return;
    }
    DrawView(*view);  // uploads and first-use work out of the timing
    using Clock = std::chrono::steady_clock;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        DrawView(*view);
        const double frame = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(frame);
        seconds += frame;
    }
    const double perFrame = seconds / static_cast<double>(state.iterations());
    state.counters["triangles"] = backEnd.pc.indexes / 3;
    if (path == GLPATH_FIXED) {
        fixedSeconds[view->name] = perFrame;
    } else if (fixedSeconds.count(view->name)) {
        state.counters["glsl/fixed"] = perFrame / fixedSeconds[view->name];
    }
}

// Every fixed-path view first, so that the GLSL ones find their reference
// and the renderer restarts twice.
const bool registered = [] {
    const struct {
        const char *name;
        int path;
        float anisotropy;
    } series[] = {{"BM_FixedPath/", GLPATH_FIXED, 0}, {"BM_GlslPath/", GLPATH_GLSL, 0},
                  {"BM_GlslPathAnisotropic16/", GLPATH_GLSL, 16}};
    for (const auto &s : series) {
        for (const view_t &view : kViews) {
            benchmark::RegisterBenchmark((std::string(s.name) + view.name).c_str(), BM_View, s.path, s.anisotropy, &view)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->MinTime(2.0);
        }
    }
    return true;
}();

}  // namespace
