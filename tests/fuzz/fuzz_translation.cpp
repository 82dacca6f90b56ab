// Translation files from arbitrary bytes: loading, looking texts up in every
// language and writing the table back must be safe, and a saved table must
// load again without a problem.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "client/cl_translate_local.h"
#include "client/client.h"
#include "common/common.h"
#include "tests/shim/shim.h"

namespace {

std::filesystem::path folder;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const std::filesystem::path base = zaln::test::StartCoreInFolder("fuzztranslation", "", "// fuzzing\n");
    zaln::test::RunFrames(1);
    folder = base / "main/translations";
    std::filesystem::create_directories(folder);
    Cvar_Get("cl_language", "0", CVF_SAVED);
    Cvar_Get("cl_debugTranslation", "0", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    {
        std::ofstream out(folder / "fuzz.cfg", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    }
    try {
        CL_LoadTranslationFile("translations/fuzz.cfg");
        const bool corrupted = clTranslationFile.corrupted != 0;
        // Every English text of the table looked up in every language.
        const std::string text(reinterpret_cast<const char *>(data), std::min<size_t>(size, 200));
        for (const char *language : {"1", "2", "3", "4"}) {
            Cvar_Set2("cl_language", language, 1);
            for (int b = 0; b < TRANSLATION_BUCKETS; b++) {
                for (translationEntry_t *e = CL_TranslationChain(b); e; e = e->next) CL_TranslateMessage(e->english);
            }
            CL_TranslateMessage(text.c_str());
        }
        CL_WriteTranslationTable("translations/saved.tab", size & 1);
        if (!corrupted) {
            // What was saved loads back whole.
            CL_FreeTranslationTable();
            CL_LoadTranslationFile("translations/saved.tab");
            if (clTranslationFile.corrupted) __builtin_trap();
        }
    } catch (const zaln::EngineError &) {
        // A drop error is a correct refusal.
    }
    Cvar_Set2("cl_language", "0", 1);
    CL_FreeTranslationTable();
    CL_ClearTranslationFileState();
    zaln::test::TakeOutput();
    return 0;
}
