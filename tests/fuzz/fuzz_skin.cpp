// The skin parser on mutated files: whatever the text, registration gives
// a handle or 0, the record never holds more than its room, and every
// query of the result stays inside its texts.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/fuzz/fuzz_renderer.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    zaln::test::FuzzStartRenderer("fuzzskins");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (size_t(1) << 20)) return 0;
    zaln::test::FuzzServeModelFiles(data, static_cast<int>(size));
    try {
        const int handle = clRendererExports.RegisterSkin(zaln::test::FuzzNextSkinName());
        const skinRecord_t *skin = R_SkinForHandle(handle);
        if (skin->numSurfaces > MAX_SKIN_SURFACES || skin->numModelParts > MAX_SKIN_PARTS) std::abort();
        char buffer[64];
        clRendererExports.QuerySkinModel(handle, "playerscale", buffer);
        for (int i = 0; i < skin->numModelParts; i++)
            clRendererExports.QuerySkinModel(handle, skin->modelParts[i]->key, buffer);
        for (int i = 0; i < skin->numSurfaces; i++)
            R_SkinSurfaceShader(skin, skin->surfaces[i]->name, RENDERFLAG_WRAP_FRAMES, true);
    } catch (const zaln::EngineError &) {
        // A shader image named "fuzz/..." is the input too, and a damaged
        // image ends the game: a correct refusal.
        Com_ClearErrorState();
        zaln::test::FuzzReleaseServedFiles();
    }
    return 0;
}
