// The bot library's precompiler over arbitrary scripts read to the end
// through a source handle. The input is split at zero bytes: the first part
// is the opened file, the others are "1.h", "2.h", ... that it may include.
// Every block the library takes must come back when the handle is closed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "botlib/bl_local.h"
#include "tests/botlib/fake_imports.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    zaln::test::FakeBotImports imports;
    botLibExports_t *exports = BotLib_BuildExports(BOTLIB_API_VERSION, &imports.table);
    std::string input(reinterpret_cast<const char *>(data), size);
    std::string main;
    size_t start = 0;
    for (int part = 0;; part++) {
        const size_t end = input.find('\0', start);
        const std::string text = input.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == 0) {
            main = text;
        } else {
            imports.files[std::to_string(part) + ".h"] = text;
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // The first line, when it starts with "G ", is also a global define.
    if (main.rfind("G ", 0) == 0) exports->PC_DefineGlobal(main.substr(2, main.find('\n') - 2).c_str());
    imports.files["main.txt"] = main;

    const int handle = exports->PC_OpenSourceHandle("main.txt");
    if (!handle) __builtin_trap();
    pcHandleToken_t token;
    char name[MAX_SCRIPT_NAME];
    int line;
    // Defines may expand without bound; the read is capped, not the text.
    for (int reads = 0; reads < 200000 && exports->PC_HandleReadToken(handle, &token); reads++) {
        if (std::strlen(token.string) >= sizeof(token.string)) __builtin_trap();
        if (!exports->PC_HandleFileAndLine(handle, name, &line) || std::strcmp(name, "main.txt")) __builtin_trap();
    }
    exports->PC_CloseSourceHandle(handle);
    PC_DropGlobalDefines();
    if (imports.ZoneBlocks() != 0 || imports.badFrees != 0 || imports.filesOpen() != 0) __builtin_trap();
    return 0;
}
