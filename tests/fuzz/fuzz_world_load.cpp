// The world loader on mutated map files, the renderer on the GL call
// recorder: whatever the file, RE_LoadWorldMap either builds a whole world
// or refuses with a drop error and leaves none, and never reads out of range;
// a world it builds can be drawn.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/client.h"
#include "common/memory.h"
#include "renderer/tr_bsp.h"
#include "renderer/tr_local.h"
#include "tests/fuzz/fuzz_file_import.h"
#include "tests/renderer/gl_recorder.h"
#include "tests/shim/shim.h"

namespace {

int ServeFile(const char *name, void **buffer) {
    // Only the map exists; shader images and scripts are never found.
    if (std::strcmp(name, "maps/fuzz.bsp") != 0) {
        if (buffer) *buffer = nullptr;
        return -1;
    }
    return zaln::test::ServeFuzzFile(buffer);
}

glConfigRecord_t config;

void StartRenderer() {
    clRendererExports.StartRegistration(&config);
    zaln::test::Recorder().keepCalls = false;
    ri.fileRead = ServeFile;
    ri.fileFree = zaln::test::FreeFuzzFile;
}

// A view from the middle of the world, with a light and the first brush
// model, walks whatever tree and surfaces the file holds.
void DrawAView() {
    const inlineModel_t &world = tr_world->inlineModels[0];
    sceneDef_t scene{};
    scene.width = 640;
    scene.height = 480;
    scene.fovX = scene.fovY = 90;
    for (int k = 0; k < 3; k++) scene.viewOrigin[k] = 0.5f * (world.bounds[0][k] + world.bounds[1][k]);
    Axis_SetIdentity(scene.viewAxis);
    try {
        clRendererExports.AddDynamicLight(scene.viewOrigin, 300, 1, 1, 1, 0);
        if (tr_world->numInlineModels > 1) {
            renderEntity_t entity{};
            entity.reType = REFTYPE_MODEL;
            entity.modelHandle = clRendererExports.RegisterModel("*1");
            Axis_SetIdentity(entity.axis);
            clRendererExports.AddRefEntityToScene(&entity);
        }
        clRendererExports.RenderScene(&scene);
    } catch (const zaln::EngineError &) {
        Com_ClearErrorState();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    static const std::string commandLine = "+set dedicated 1 +set fs_basepath " + zaln::test::PrivateFolder().string();
    zaln::test::StartCore((commandLine + " +set r_fullscreen 0 +set r_mode 3 +set com_hunkMegs 64").c_str());
    zaln::test::InstallFakeWindow();
    CL_InitRendererInterface();
    StartRenderer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (size_t(4) << 20)) return 0;
    zaln::test::fuzzFile = {data, static_cast<int>(size)};
    bool refused = false;
    try {
        RE_LoadWorldMap("maps/fuzz.bsp");
    } catch (const zaln::EngineError &) {
        refused = true;
        Com_ClearErrorState();
    }
    if (refused && tr_world) __builtin_trap();
    if (!refused) {
        if (!tr_world) __builtin_trap();
        // Every surface has a body of a type the loader makes.
        for (int i = 0; i < tr_world->numSurfaces; i++) {
            const int type = *tr_world->surfaces[i].data;
            if (type != ST_FACE && type != ST_GRID && type != ST_TRIANGLES && type != ST_FLARE && type != ST_SKIP) {
                __builtin_trap();
            }
        }
        char token[64];
        for (int i = 0; i < 4096 && RE_NextEntityToken(token, sizeof(token)); i++) {
        }
        DrawAView();
    }
    // A fresh renderer and hunk for the next input.
    clRendererExports.Shutdown(0);
    Hunk_Clear();
    StartRenderer();
    zaln::test::TakeOutput();
    return 0;
}
