// The font loader on mutated font files: whatever the file, RE_RegisterFont
// fills the caller's record or leaves it alone, registers at most the
// glyphs' 255 page names (each cut inside its 32 bytes), and never reads out
// of range.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/client.h"
#include "renderer/tr_local.h"
#include "tests/fuzz/fuzz_file_import.h"
#include "tests/renderer/gl_recorder.h"
#include "tests/shim/shim.h"

namespace {

int ServeFile(const char *name, void **buffer) {
    // Only the font file exists; page images are never found.
    if (std::strncmp(name, "fonts/fontImage_", 16) != 0) {
        if (buffer) *buffer = nullptr;
        return -1;
    }
    return zaln::test::ServeFuzzFile(buffer);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    static const std::string commandLine = "+set dedicated 1 +set fs_basepath " + zaln::test::PrivateFolder().string();
    zaln::test::StartCore((commandLine + " +set r_fullscreen 0 +set r_mode 3").c_str());
    // The renderer on the fake window and the GL call recorder, its calls
    // answered but not kept.
    zaln::test::InstallFakeWindow();
    CL_InitRendererInterface();
    glConfigRecord_t config;
    clRendererExports.StartRegistration(&config);
    zaln::test::Recorder().keepCalls = false;
    ri.fileRead = ServeFile;
    ri.fileFree = zaln::test::FreeFuzzFile;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 65536) return 0;
    zaln::test::fuzzFile = {data, static_cast<int>(size)};
    // A fresh table each time, so that every input is read.
    R_ForgetFonts();
    fontRecord_t font;
    std::memset(&font, 0x5a, sizeof(font));
    try {
        RE_RegisterFont("fuzz", 16, &font);
    } catch (const zaln::EngineError &) {
        Com_ClearErrorState();
    }
    // A registered record (the refused one keeps its filling) has every page
    // name and its own name ended inside their fields.
    if (std::memcmp(font.name, "fonts/", 6) == 0) {
        for (const fontGlyph_t &glyph : font.glyphs)
            if (!std::memchr(glyph.shaderName, 0, sizeof(glyph.shaderName))) __builtin_trap();
        if (!std::memchr(font.name, 0, sizeof(font.name))) __builtin_trap();
    }
    return 0;
}
