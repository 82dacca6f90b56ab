// The two GL paths side by side on Mesa's software OpenGL: the same views
// of generated maps (tools/large_map_writer.h: ROOMS x ROOMS rooms of the
// sample shaders, no visibility data, so every room in front of the camera
// is drawn), each path as a player meets it: the fixed-function path with
// extensions off (the only way to it where the GLSL path can start), the
// GLSL path with the default settings. The maps: 8 x 8 rooms, and the
// largest the renderer loads (51 x 51: its lightmaps and the sample images
// fill all but a few slots of the image table).
//
// The paths take turns: each iteration is one round in which the renderer
// starts on one path and draws every view, then restarts on the other and
// draws them again (the order swaps from round to round), so that a load on
// the machine weighs on both alike. A row prints per view the frame times
// and the GLSL frame time over the fixed path's (totals of all rounds) with
// the load average, and reports the ratios as counters ("VIEW glsl/fixed",
// and "median" of the views); its time is the GLSL path's frame time over
// all views. Frames are real: the swap waits for the driver (glFinish)
// before the clock stops.
//
// Rows: each map at 640 x 480 and 1024 x 768; the small map at 800 x 600
// with 16 times anisotropic filtering on the GLSL path (what the default
// gave before: its cost on software GL).
//
// The large map takes minutes to write; ZALN_LARGE_MAP_DIR may name a
// folder with the maps written before by `zaln_make_sample_map --large ROOMS
// FILE` as largeROOMS.bsp (large8.bsp, large51.bsp).
//
// Needs an X server with GLX:
//   bash tests/renderer/with_xvfb.sh SOURCE_DIR BUILD_DIR/tests/bench_gl_paths
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "client/client.h"
#include "renderer/tr_local.h"
#include "tests/shim/shim.h"
#include "tools/large_map_writer.h"

namespace {

// The map of the first benchmark of both paths, and the largest.
constexpr int kGameRooms = 8;
constexpr int kLargestRooms = 51;
constexpr int kRounds = 4;
constexpr int kFramesPerView = 12;
constexpr int kNumViews = 6;

struct view_t {
    const char *name;
    float origin[3];
    float angles[3];
};

// Corners looking across the diagonal, a line of doorways, the middle of the
// map along a row and across the diagonal, and a close look at one room's
// furniture (few surfaces, every pixel covered by blended and alpha-tested
// stages).
std::vector<view_t> ViewsOf(int rooms) {
    const float middle = zaln::tools::LARGEMAP_CELL * static_cast<float>(rooms / 2) + 256;
    const float far = zaln::tools::LARGEMAP_CELL * static_cast<float>(rooms) - 40;
    return {
        {"corner", {40, 40, 200}, {15, 45, 0}},
        {"doorways", {256, 24, 80}, {0, 90, 0}},
        {"middle", {middle, middle, 128}, {5, 180, 0}},
        {"middle_diagonal", {middle, middle, 200}, {10, 225, 0}},
        {"far_corner", {far, far, 100}, {0, 225, 0}},
        {"furniture", {middle - 128, middle - 200, 230}, {50, 60, 0}},
    };
}

struct setting_t {
    int rooms;
    int mode;  // r_mode
    float glslAnisotropy;
};

int currentPath = 0;
setting_t current{-1, -1, -1};
glConfigRecord_t config;

void StartCore() {
    static bool started;
    if (started) return;
    started = true;
    // Mesa keeps blocks for the life of the process (see pixels_window).
    dlopen("libGL.so.1", RTLD_NOW | RTLD_NODELETE);
    const std::filesystem::path base =
        zaln::test::StartCoreInFolder("benchglpaths", " +set com_hunkMegs 1024 +set r_fullscreen 0 +set r_mode 3");
    for (int i = 0; i < 8; i++) Cbuf_RunPending();
    const std::filesystem::path sample = std::filesystem::path(ZALN_BINARY_DIR) / "main";
    for (const char *folder : {"scripts", "textures", "gfx"}) {
        std::filesystem::copy(sample / folder, base / "main" / folder,
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
    }
    std::filesystem::create_directories(base / "main/maps");
    const char *given = std::getenv("ZALN_LARGE_MAP_DIR");
    for (int rooms : {kGameRooms, kLargestRooms}) {
        const std::string name = "large" + std::to_string(rooms) + ".bsp";
        const std::filesystem::path map = base / "main/maps" / name;
        if (given && std::filesystem::exists(std::filesystem::path(given) / name)) {
            std::filesystem::copy_file(std::filesystem::path(given) / name, map,
                                       std::filesystem::copy_options::overwrite_existing);
        } else {
            zaln::tools::BSP_WriteFile(map.string(), zaln::tools::LargeMap_Build(rooms));
        }
    }
    CL_InitRendererInterface();
}

void StartPath(int path, const setting_t &setting) {
    if (currentPath == path && current.rooms == setting.rooms && current.mode == setting.mode &&
        current.glslAnisotropy == setting.glslAnisotropy)
        return;
    StartCore();
    if (currentPath) clRendererExports.Shutdown(1);
    Cvar_ForceSet("r_allowExtensions", path == GLPATH_GLSL ? "1" : "0");
    Cvar_ForceSet("r_swapInterval", "0");
    Cvar_ForceSet("r_mode", std::to_string(setting.mode).c_str());
    Cvar_ForceSet("r_textureAnisotropy", std::to_string(path == GLPATH_GLSL ? setting.glslAnisotropy : 0).c_str());
    current = setting;
    clRendererExports.StartRegistration(&config);
    clRendererExports.LoadWorldMap(("maps/large" + std::to_string(setting.rooms) + ".bsp").c_str());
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

// Seconds of kFramesPerView frames of each view on one path.
bool DrawViews(int path, const setting_t &setting, double seconds[kNumViews]) {
    StartPath(path, setting);
    if (glPath != path) return false;
    using Clock = std::chrono::steady_clock;
    const std::vector<view_t> views = ViewsOf(setting.rooms);
    for (int v = 0; v < kNumViews; v++) {
        DrawView(views[static_cast<size_t>(v)]);  // first-use work out of the timing
        const auto start = Clock::now();
        for (int f = 0; f < kFramesPerView; f++) DrawView(views[static_cast<size_t>(v)]);
        seconds[v] = std::chrono::duration<double>(Clock::now() - start).count();
    }
    return true;
}

void BM_GlPaths(benchmark::State &state, setting_t setting) {
    double fixed[kNumViews] = {}, glsl[kNumViews] = {};
    int round = 0;
    for (auto _ : state) {
        double f[kNumViews], g[kNumViews];
        const bool fixedFirst = round++ % 2 == 0;
        const bool ok = fixedFirst ? DrawViews(GLPATH_FIXED, setting, f) && DrawViews(GLPATH_GLSL, setting, g)
                                   : DrawViews(GLPATH_GLSL, setting, g) && DrawViews(GLPATH_FIXED, setting, f);
        if (!ok) {
            state.SkipWithError("a GL path did not start");
            return;
        }
        double glslRound = 0;
        for (int v = 0; v < kNumViews; v++) {
            fixed[v] += f[v];
            glsl[v] += g[v];
            glslRound += g[v];
        }
        state.SetIterationTime(glslRound / (kNumViews * kFramesPerView));
    }
    std::vector<double> ratios;
    const std::vector<view_t> views = ViewsOf(setting.rooms);
    std::printf("%d x %d rooms, %dx%d, load average ", setting.rooms, setting.rooms, config.vidWidth, config.vidHeight);
    if (FILE *load = std::fopen("/proc/loadavg", "r")) {
        char text[64] = {};
        if (std::fgets(text, sizeof(text), load)) std::printf("%.14s", text);
        std::fclose(load);
    }
    std::printf(":\n");
    const double frames = static_cast<double>(round) * kFramesPerView;
    for (int v = 0; v < kNumViews; v++) {
        const double ratio = glsl[v] / fixed[v];
        ratios.push_back(ratio);
        state.counters[std::string(views[static_cast<size_t>(v)].name) + " glsl/fixed"] = ratio;
        std::printf("  %-16s fixed %7.2f ms  glsl %7.2f ms  glsl/fixed %.3f\n", views[static_cast<size_t>(v)].name,
                    1000 * fixed[v] / frames, 1000 * glsl[v] / frames, ratio);
    }
    std::sort(ratios.begin(), ratios.end());
    const double median = (ratios[(kNumViews - 1) / 2] + ratios[kNumViews / 2]) / 2;
    state.counters["median"] = median;
    std::printf("  median glsl/fixed %.3f\n", median);
}

const bool registered = [] {
    const struct {
        const char *name;
        setting_t setting;
    } rows[] = {{"BM_GlPaths/rooms8/640x480", {kGameRooms, 3, 0}},
                {"BM_GlPaths/rooms8/1024x768", {kGameRooms, 6, 0}},
                {"BM_GlPaths/rooms51/640x480", {kLargestRooms, 3, 0}},
                {"BM_GlPaths/rooms51/1024x768", {kLargestRooms, 6, 0}},
                {"BM_GlPaths/rooms8/800x600_glsl_anisotropic16", {kGameRooms, 4, 16}}};
    for (const auto &row : rows) {
        benchmark::RegisterBenchmark(row.name, BM_GlPaths, row.setting)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(kRounds);
    }
    return true;
}();

}  // namespace
