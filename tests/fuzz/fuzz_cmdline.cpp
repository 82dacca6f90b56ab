// Command-line splitting on arbitrary bytes, then every argument accessor;
// the same bytes also go through the command buffer's line splitter with a
// command that only reads its arguments.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // The core needs a base folder with a default.cfg of its own.
    zaln::test::StartCoreInFolder("fuzzcmdcore", "", "// start-up\n");
    Cmd_AddCommand("fz", FuzzReader);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    Cmd_SplitLine(text.c_str());
    ReadEverything();
    if (strlen(Cmd_RawLine()) > static_cast<size_t>(CMD_MAX_RAW_LINE - 1)) __builtin_trap();

    // Through the buffer, every line going to the reading command (no other
    // command runs, so the fuzz input cannot reach the filesystem or quit).
    std::string queued;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); i++) {
        if (i == text.size() || text[i] == '\n') {
            std::string segment = text.substr(start, i - start);
            for (char &c : segment) {
                if (c == ';' || c == '\r' || c == '"') c = ' ';
            }
            // Short enough that the buffer never cuts a line in two.
            for (size_t at = 0; at == 0 || at < segment.size(); at += 1000) {
                queued += "fz ";
                queued += segment.substr(at, 1000);
                queued += '\n';
            }
            start = i + 1;
        }
    }
    try {
        Cbuf_AddText(queued.c_str());
        Cbuf_RunPending();
    } catch (const zaln::EngineError &) {
        // A drop error is a correct refusal.
    }
    zaln::test::TakeOutput();
    return 0;
}
