// Skeletal models on mutated files: the first byte picks the frames drawn
// and the tag asked for, the rest is the MDS file. A damaged file must give
// handle 0 or a drop error, never a read out of range; a model that loads
// has its tag's bone chain evaluated and is drawn once, which evaluates its
// surfaces' bones and reads every vertex weight.
#include <cstdint>
#include <cstdio>

#include "tests/fuzz/fuzz_renderer.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    zaln::test::FuzzStartRenderer("fuzzmds");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > (size_t(4) << 20)) return 0;
    zaln::test::FuzzServeModelFiles(data + 1, static_cast<int>(size - 1));
    static char name[MAX_QPATH];
    std::snprintf(name, sizeof(name), "fuzz/k%d.mds", zaln::test::fuzzdetail::names++);
    try {
        const int handle = clRendererExports.RegisterModel(name);
        if (handle) zaln::test::FuzzDrawModel(handle, data[0]);
    } catch (const zaln::EngineError &) {
        Com_ClearErrorState();
        zaln::test::FuzzReleaseServedFiles();
    }
    return 0;
}
