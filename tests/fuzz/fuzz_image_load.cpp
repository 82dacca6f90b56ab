// The image loaders on mutated files: the first byte picks the format
// (TGA, BMP, PCX, JPEG), the rest is the file, served through the renderer's
// file import. A malformed file must give no image or a drop error, never a
// read or write out of range; an image that loads is read to its end.
#include <cstdint>
#include <cstring>
#include <string>

#include "client/client.h"
#include "renderer/tr_local.h"
#include "tests/shim/shim.h"

namespace {

const uint8_t *fuzzData;
int fuzzSize;

int ServeFile(const char *, void **buffer) {
    if (!buffer) return fuzzSize;
    // A copy of its own with the terminating zero the file services add, so
    // that a read past the end is seen.
    auto *copy = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(fuzzSize) + 1));
    std::memcpy(copy, fuzzData, static_cast<size_t>(fuzzSize));
    copy[fuzzSize] = 0;
    *buffer = copy;
    return fuzzSize;
}

void FreeFile(void *buffer) { std::free(buffer); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    static const std::string commandLine = "+set fs_basepath " + zaln::test::PrivateFolder().string();
    zaln::test::StartCore(commandLine.c_str());
    CL_InitRendererInterface();
    ri.fileRead = ServeFile;
    ri.fileFree = FreeFile;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > (size_t(8) << 20)) return 0;
    static const char *const names[4] = {"fuzz/image.tga", "fuzz/image.bmp", "fuzz/image.pcx", "fuzz/image.jpg"};
    fuzzData = data + 1;
    fuzzSize = static_cast<int>(size - 1);
    try {
        int width = 0, height = 0;
        const byte *pixels = R_LoadImageByExtension(names[data[0] & 3], &width, &height);
        unsigned sum = 0;
        if (pixels) {
            for (int64_t i = 0; i < static_cast<int64_t>(width) * height * 4; i += 61) sum += pixels[i];
            sum += pixels[static_cast<int64_t>(width) * height * 4 - 1];
        }
        volatile unsigned sink = sum;
        (void)sink;
    } catch (const zaln::EngineError &) {
        // A refusal is the correct answer to a malformed file.
        Com_ClearErrorState();
    }
    return 0;
}
