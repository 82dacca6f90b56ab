// The renderer on the real core, bound through the client's interface table,
// over the fake video driver and the GL call recorder: it starts, draws and
// shuts down without a display, and every GL call it makes is recorded.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <string>
#include <vector>

#include "client/client.h"
#include "common/common.h"
#include "renderer/tr_bsp.h"
#include "renderer/tr_local.h"
#include "tests/renderer/gl_recorder.h"
#include "tests/shim/expect.h"
#include "tests/shim/shim.h"
#include "tools/sample_textures.h"
#include "tools/shader_script.h"

namespace zaln::test {

class RendererTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A base folder per test binary: binaries run in parallel.
        StartCoreInFolder(program_invocation_short_name, " +set com_hunkMegs 8");
        for (int i = 0; i < 8; i++) Cbuf_RunPending();
    }

    void SetUp() override {
        AdvanceTime(1000);
        Com_ClearErrorState();
        Cvar_ForceSet("r_mode", "3");
        Cvar_ForceSet("r_fullscreen", "0");
        // A start without the extension switches its setting off.
        Cvar_ForceSet("r_ext_NV_fog_dist", "1");
        InstallFakeWindow(options);
        CL_InitRendererInterface();
        TakeOutput();
    }

    void TearDown() override {
        if (GLWin_GetWindow() || tr.registered) clRendererExports.Shutdown(1);
        RestoreSdl();
        Com_ClearErrorState();
        TakeOutput();
    }

    // Registration starts the renderer (and opens the fake window).
    void Start() {
        InstallFakeWindow(options);
        clRendererExports.StartRegistration(&config);
    }

    // A started renderer with the calls of start-up forgotten.
    void StartQuiet() {
        Start();
        Recorder().calls.clear();
        TakeOutput();
    }

    static void Set(const char *name, const char *value) { Cvar_ForceSet(name, value); }

    FakeWindowOptions options;
    glConfigRecord_t config{};
};

// A view from the origin along +x, 90 degrees each way, without a world.
inline sceneDef_t NoWorldScene(int width = 640, int height = 480) {
    sceneDef_t scene{};
    scene.width = width;
    scene.height = height;
    scene.fovX = scene.fovY = 90;
    Axis_SetIdentity(scene.viewAxis);
    scene.flags = RDF_NOWORLDMODEL;
    return scene;
}

// The sample game's textures and its shader script with the images of its
// shaders, written into the game folder the renderer reads.
inline void WriteSampleShadersAndTextures() {
    for (const auto &texture : tools::SampleTextures_Build())
        ri.fileWrite(texture.path.c_str(), texture.file.data(), static_cast<int>(texture.file.size()));
    for (const auto &file : tools::ShaderScript_SampleFiles())
        ri.fileWrite(file.path.c_str(), file.bytes.data(), static_cast<int>(file.bytes.size()));
}

// Whether the text holds the line (without its line break) exactly.
inline bool HasLine(const std::string &text, const std::string &line) {
    size_t at = 0;
    while (at <= text.size()) {
        const size_t end = text.find('\n', at);
        const std::string current = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (current == line) return true;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return false;
}

// A 640 x 480 view from the origin along +x, 90 degrees each way, without
// a world, at that scene time.
inline sceneDef_t ForwardSceneWithoutWorld(int time) {
    sceneDef_t scene{};
    scene.width = 640;
    scene.height = 480;
    scene.fovX = scene.fovY = 90;
    Axis_SetIdentity(scene.viewAxis);
    scene.flags = RDF_NOWORLDMODEL;
    scene.time = time;
    return scene;
}

// A function's address as the export table holds it.
template <class F>
void *ExportAddress(F function) {
    void *p = nullptr;
    static_assert(sizeof(function) == sizeof(p));
    std::memcpy(&p, &function, sizeof(p));
    return p;
}

// Fills the export table afresh and checks it slot by slot against the
// expected operations (null: an empty slot).
inline void ExpectExportSlots(const std::vector<void *> &expected) {
    rendererImports_t imports = ri;
    const rendererExports_t *exports = RE_GetInterface(REF_API_VERSION, &imports);
    ASSERT_NE(exports, nullptr);
    ASSERT_EQ(expected.size(), static_cast<size_t>(RENDERER_EXPORT_SLOTS));
    void *const *slots = reinterpret_cast<void *const *>(exports);
    for (int slot = 0; slot < RENDERER_EXPORT_SLOTS; slot++) EXPECT_EQ(slots[slot], expected[slot]) << "slot " << slot;
}

}  // namespace zaln::test
