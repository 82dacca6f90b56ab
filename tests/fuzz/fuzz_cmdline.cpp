// Command-line splitting on arbitrary bytes, then every argument accessor;
// the same bytes, quotes, semicolons and line breaks untouched, also go
// through the command buffer. The only command left registered reads its
// arguments, and every variable is read-only, so whatever commands the
// bytes spell out cannot reach the filesystem, quit or change the engine.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/common.h"
#include "tests/shim/shim.h"

namespace {

// Summed lengths keep the reads from being optimised away.
size_t sink;

void ReadEverything() {
    const int count = Cmd_ArgCount();
    if (count < 0 || count > CMD_MAX_TOKENS) __builtin_trap();
    for (int i = -2; i <= count + 1; i++) sink += strlen(Cmd_ArgAt(i));
    char small[7];
    for (int i = -1; i <= count; i++) {
        Cmd_ArgAtToBuffer(i, small, sizeof(small));
        if (strlen(small) >= sizeof(small)) __builtin_trap();
    }
    const size_t joined = strlen(Cmd_JoinedArgs());
    if (joined >= static_cast<size_t>(CMD_MAX_JOINED)) __builtin_trap();
    for (int from : {-3, 0, 1, 2, count, count + 5}) {
        if (strlen(Cmd_JoinedArgsFrom(from)) >= static_cast<size_t>(CMD_MAX_JOINED)) __builtin_trap();
    }
    Cmd_JoinedArgsToBuffer(small, sizeof(small));
    sink += strlen(small) + strlen(Cmd_RawLine());
}

void FuzzReader() { ReadEverything(); }

std::vector<std::string> registered;

void Sandbox() {
    Cmd_ForEachCommandName([](const char *name) { registered.emplace_back(name); });
    for (const std::string &name : registered) Cmd_DeleteCommand(name.c_str());
    Cmd_AddCommand("fz", FuzzReader);
    Cvar_ForEachName([](const char *name) {
        if (cvarEntry_t *var = Cvar_Lookup(name)) var->flags |= CVF_READ_ONLY;
    });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // The core needs a base folder with a default.cfg of its own.
    zaln::test::StartCoreInFolder("fuzzcmdcore", "", "// start-up\n");
    Sandbox();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    Cmd_SplitLine(text.c_str());
    ReadEverything();
    if (strlen(Cmd_RawLine()) > static_cast<size_t>(CMD_MAX_RAW_LINE - 1)) __builtin_trap();

    // Through the buffer as they are: the buffer splits them at semicolons
    // outside quotes and at line breaks, and each piece runs.
    try {
        Cbuf_AddText(text.c_str());
        Cbuf_RunPending();
    } catch (const zaln::EngineError &) {
        // A drop error is a correct refusal.
    }
    zaln::test::TakeOutput();
    return 0;
}
