// What the bot script fuzzers share: the library set up over the fake
// import table, the fuzzed text as a script that includes the sample
// game's fixed header of names, and the check that everything came back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "botlib/bl_ai_local.h"
#include "tests/botlib/fake_imports.h"
#include "tools/bot_script_writer.h"

namespace zaln::test {

class BotScriptFuzz {
public:
    BotScriptFuzz() { exports = BotLib_BuildExports(BOTLIB_API_VERSION, &imports.table); }

    // The script: the header's include, then the input. Directives of the
    // input's own are blanked: define expansion has a fuzzer of its own, and
    // a define that doubles at each level would only measure the machine.
    std::string Script(const uint8_t *data, size_t size) const {
        std::string text(reinterpret_cast<const char *>(data), size);
        for (char &c : text) {
            if (c == '#') c = ' ';
        }
        return "#include \"bots/names.h\"\n" + text;
    }

    void Start() {
        imports.files["bots/names.h"] = tools::BotScript_NamesHeader();
        if (exports->BotLibInit() != BLR_OK) __builtin_trap();
    }

    void Finish() {
        exports->BotLibShutdown();
        if (imports.ZoneBlocks() != 0 || imports.badFrees != 0 || imports.filesOpen() != 0) __builtin_trap();
    }

    FakeBotImports imports;
    botLibExports_t *exports = nullptr;
};

}  // namespace zaln::test
