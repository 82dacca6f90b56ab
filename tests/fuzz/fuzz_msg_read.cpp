// Every message reader on arbitrary bytes, in coded and raw mode, driven by
// a script taken from the input's head. Readers must stay inside the buffer
// (an allocation of exactly its size) whatever the cursor does.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/fuzz/fuzz_net_common.h"

namespace {
size_t sink;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    zaln::fuzz::StartNetFuzzCore("msg_read");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    zaln::fuzz::NextInput();
    // Head: mode, then a script of operations; the rest is the message.
    const int raw = data[0] & 1;
    const size_t scriptLength = data[1] % 64;
    if (size < 2 + scriptLength) return 0;
    const uint8_t *script = data + 2;
    const size_t bodySize = size - 2 - scriptLength;
    std::vector<byte> body(data + 2 + scriptLength, data + size);

    msg_t msg;
    if (raw) {
        MSG_SetupRaw(&msg, body.data(), int(bodySize));
    } else {
        MSG_Setup(&msg, body.data(), int(bodySize));
    }
    msg.length = bodySize ? int(data[0] >> 1) % int(bodySize + 1) : 0;
    if (data[0] & 0x80) msg.length = int(bodySize);

    try {
        for (size_t step = 0; step < scriptLength * 4; step++) {
            const uint8_t op = script[step % scriptLength];
            switch (op % 10) {
            case 0: sink += size_t(MSG_GetByte(&msg)); break;
            case 1: sink += size_t(MSG_GetShort(&msg)); break;
            case 2: sink += size_t(MSG_GetLong(&msg)); break;
            case 3: {
                byte out[64];
                MSG_GetBytes(&msg, out, op % 64);
                sink += out[0];
                break;
            }
            case 4: sink += strlen(MSG_GetString(&msg)); break;
            case 5: sink += strlen(MSG_GetBigString(&msg)); break;
            case 6: sink += strlen(MSG_GetLine(&msg)); break;
            case 7: {
                // A coded field of any width, valid or not.
                int bits = int(op / 10) - 12;
                sink += size_t(MSG_GetBits(&msg, bits == 0 ? 1 : bits));
                break;
            }
            case 8: sink += size_t(MSG_GetBits(&msg, (op & 0x10) ? -16 : 8)); break;
            default:
                if (op & 0x20) {
                    MSG_StartRawRead(&msg);
                } else {
                    MSG_SetHuffmanMode(&msg);
                }
                break;
            }
            if (strlen(MSG_GetString(&msg)) >= size_t(MSG_STRING_BUFFER)) __builtin_trap();
        }
    } catch (const zaln::EngineError &) {
        // A bad width is refused with a drop error.
    }
    return 0;
}
