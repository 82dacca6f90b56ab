// Journal replay on arbitrary bytes: every record the reader accepts must be
// one the engine could have written, and dispatching it must be safe.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/common.h"
#include "platform/platform.h"
#include "tests/shim/shim.h"

namespace {

struct fuzzJournal_t {
    const uint8_t *data;
    size_t size;
    size_t at;
};

int ReadFuzz(void *buffer, int length, void *context) {
    auto *j = static_cast<fuzzJournal_t *>(context);
    if (length <= 0) return 0;
    const size_t n = std::min(static_cast<size_t>(length), j->size - j->at);
    if (n) std::memcpy(buffer, j->data + j->at, n);
    j->at += n;
    return static_cast<int>(n);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    zaln::test::StartCoreInFolder("fuzzjournal", "", "// fuzzing\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzJournal_t journal{data, size, 0};
    queuedEvent_t event;
    int pushed = 0;
    while (Com_ReadJournalEvent(ReadFuzz, &journal, &event)) {
        if (event.type < EVT_NONE || event.type > EVT_PACKET) __builtin_trap();
        if ((event.ptrLength > 0) != (event.ptr != nullptr)) __builtin_trap();
        if (event.type == EVT_CONSOLE) {
            // Terminated inside its block; not run, so that fuzzed text never
            // becomes commands.
            if (static_cast<const char *>(event.ptr)[event.ptrLength - 1] != '\0') __builtin_trap();
            Z_Free(event.ptr);
            continue;
        }
        if (event.type == EVT_NONE) continue;
        Com_PushEvent(&event);
        pushed++;
    }
    try {
        if (pushed) Com_EventLoop();
    } catch (const zaln::EngineError &) {
        // A drop error is a correct refusal (a joystick axis out of range,
        // say). Each input starts a fresh run of errors: on the fuzzer's
        // standing clock every drop would count as quick, and the fifth
        // would be made fatal.
        Com_ClearErrorState();
    }
    zaln::test::TakeOutput();
    return 0;
}
