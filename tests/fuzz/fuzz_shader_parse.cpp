// The shader script parser on mutated body text: one body, from its "{",
// is read into the shader under construction. Whatever the text, the parse
// ends with success, failure or a drop error, and never reads or writes out
// of range (stage slots, tcMod and deform arrays, joined lines, names).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "client/client.h"
#include "renderer/tr_local.h"
#include "tests/shim/shim.h"

namespace {

// No file exists: images are not found and films do not start.
int NoFile(const char *, void **buffer) {
    if (buffer) *buffer = nullptr;
    return -1;
}
int NoFilm(const char *, int, int, int, int, int) { return -1; }

tcModRecord_t tcMods[MAX_SHADER_STAGES][TR_MAX_TEXMODS];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    static const std::string commandLine = "+set dedicated 1 +set fs_basepath " + zaln::test::PrivateFolder().string();
    zaln::test::StartCore(commandLine.c_str());
    CL_InitRendererInterface();
    ri.fileRead = NoFile;
    ri.cinematicStart = NoFilm;
    R_RegisterCvarsAndCommands();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (size_t(1) << 20)) return 0;
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    std::memset(&shaderUnderConstruction, 0, sizeof(shaderUnderConstruction));
    std::memset(stagesUnderConstruction, 0, sizeof(stagesUnderConstruction));
    std::memset(tcMods, 0, sizeof(tcMods));
    Ko_strncpyz(shaderUnderConstruction.name, "fuzz/shader", sizeof(shaderUnderConstruction.name));
    for (int i = 0; i < MAX_SHADER_STAGES; i++) stagesUnderConstruction[i].textures[0].tcMods = tcMods[i];
    const char *cursor = text.data();
    try {
        R_ParseShaderBody(&cursor);
    } catch (const zaln::EngineError &) {
        // Too many tcMods in a stage end the game: a correct refusal.
        Com_ClearErrorState();
    }
    if (shaderGlobals.sunShaderName) {
        R_ZoneFree(shaderGlobals.sunShaderName);
        shaderGlobals.sunShaderName = nullptr;
    }
    return 0;
}
