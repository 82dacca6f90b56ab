// The image loaders on mutated files: the first byte picks the format
// (TGA, BMP, PCX, JPEG), the rest is the file, served through the renderer's
// file import. A malformed file must give no image or a drop error, never a
// read or write out of range; an image that loads is read to its end.
#include <cstdint>
#include <cstring>
#include <string>

#include "client/client.h"
#include "renderer/tr_local.h"
#include "tests/fuzz/fuzz_file_import.h"
#include "tests/shim/shim.h"

namespace {

int ServeFile(const char *, void **buffer) { return zaln::test::ServeFuzzFile(buffer); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    static const std::string commandLine = "+set dedicated 1 +set fs_basepath " + zaln::test::PrivateFolder().string();
    zaln::test::StartCore(commandLine.c_str());
    CL_InitRendererInterface();
    ri.fileRead = ServeFile;
    ri.fileFree = zaln::test::FreeFuzzFile;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > (size_t(8) << 20)) return 0;
    static const char *const names[4] = {"fuzz/image.tga", "fuzz/image.bmp", "fuzz/image.pcx", "fuzz/image.jpg"};
    zaln::test::fuzzFile = {data + 1, static_cast<int>(size - 1)};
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
