// The model registry on mutated files: the first byte picks how the file
// is registered (bit 0: compressed first, so an MD3 is converted to the
// compressed form and exported; the rest of the byte is folded into the
// name), the rest is the file, which every model file name reads. A
// damaged file must give handle 0 or a drop error, never a read or write
// out of range; a model that loads is drawn once, which reads all of it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/fuzz/fuzz_renderer.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    zaln::test::FuzzStartRenderer("fuzzmodels");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > (size_t(4) << 20)) return 0;
    zaln::test::FuzzServeModelFiles(data + 1, static_cast<int>(size - 1));
    Cvar_ForceSet("r_compressModels", (data[0] & 1) ? "1" : "0");
    Cvar_ForceSet("r_exportCompressedModels", (data[0] & 1) ? "1" : "0");
    try {
        const int handle = clRendererExports.RegisterModel(zaln::test::FuzzNextModelName());
        if (handle) zaln::test::FuzzDrawModel(handle, data[0] >> 1);
    } catch (const zaln::EngineError &) {
        // Surface limits end the game: a correct refusal.
        Com_ClearErrorState();
        zaln::test::FuzzReleaseServedFiles();
    }
    return 0;
}
