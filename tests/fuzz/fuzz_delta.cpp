// The delta decoders on arbitrary coded bytes: entity entries against a
// base, player states, keyed user commands. Whatever a reader makes of the
// bytes must survive being written and read again unchanged. Built for both
// programs' codings.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/fuzz/fuzz_net_common.h"

namespace {

// Compares raw bytes rather than values, so a NaN matches itself while 0.0 and -0.0 count as
// different.
template <typename T>
bool SameBytes(const T &a, const T &b) {
    return memcmp(&a, &b, sizeof(T)) == 0;
}

// Shared by the three checks below; each sets its message up on it afresh, so nothing written by
// one check may be needed after the next begins.
std::vector<byte> scratch(MAX_MSGLEN);

void CheckEntity(const netEntityState_t &base, const netEntityState_t &decoded) {
    // An entry decoded to ENTITYNUM_NONE is not written back, so the checks below see only other
    // numbers.
    if (decoded.number == ENTITYNUM_NONE) return;
    msg_t out;
    MSG_Setup(&out, scratch.data(), MAX_MSGLEN);
    MSG_WriteDeltaEntity(&out, &base, &decoded, 1);
    // Rewinds the message just written so that it can be read from its first bit; its length
    // stays.
    out.readOffset = out.bitPos = 0;
    // The decoder takes the number as an argument, so the caller has to read it first, as the main
    // loop does.
    if (MSG_GetBits(&out, GENTITYNUM_BITS) != decoded.number) __builtin_trap();
    netEntityState_t again;
    MSG_GetEntityDelta(&out, &base, &again, decoded.number);
    // The single-player coder sends a negative zero as a zero.
    netEntityState_t expected = decoded;
    if constexpr (zaln::kIsSinglePlayer) {
        for (const deltaField_t &field : entityDeltaFields) {
            int32_t bits;
            memcpy(&bits, reinterpret_cast<const byte *>(&expected) + field.offset, sizeof(bits));
            // A width of 0 picks the fields concerned, and 0x80000000 is the sign bit alone, -0.0
            // as a float. Other bit patterns must still come back exactly.
            if (field.bits == 0 && bits == int32_t(0x80000000u)) {
                memset(reinterpret_cast<byte *>(&expected) + field.offset, 0, sizeof(bits));
            }
        }
    }
    if (!SameBytes(again, expected)) __builtin_trap();
}

void CheckPlayer(const netPlayerState_t &base, const netPlayerState_t &decoded) {
    msg_t out;
    MSG_Setup(&out, scratch.data(), MAX_MSGLEN);
    MSG_PutPlayerDelta(&out, &base, &decoded);
    out.readOffset = out.bitPos = 0;
    netPlayerState_t again;
    MSG_GetPlayerDelta(&out, &base, &again);
    if (!SameBytes(again, decoded)) __builtin_trap();
}

void CheckCommand(int key, const userCmd_t &base, const userCmd_t &decoded) {
    msg_t out;
    MSG_Setup(&out, scratch.data(), MAX_MSGLEN);
    MSG_PutKeyedCommandDelta(&out, key, &base, &decoded);
    out.readOffset = out.bitPos = 0;
    // Starts as a copy of the expected result, so a field the reader leaves alone compares equal
    // and only one it writes differently traps.
    userCmd_t again = decoded;
    MSG_GetKeyedCommandDelta(&out, key, &base, &again);
    if (!SameBytes(again, decoded)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    zaln::fuzz::StartNetFuzzCore("delta");
    Cvar_Get("cl_shownet", "0", CVF_TEMPORARY);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    zaln::fuzz::NextInput();
    static const char *showNet[] = {"0", "0", "0", "2", "4", "-1", "-2", "3"};
    Cvar_ForceSet("cl_shownet", showNet[data[0] & 7]);

    // A heap copy of exactly the input's size, so that under a memory checker a read past the end
    // shows.
    std::vector<byte> body(data + 1, data + size);
    msg_t msg;
    MSG_Setup(&msg, body.data(), int(body.size()));
    msg.length = int(body.size());

    // Bases with something in every field, so copies from them show.
    netEntityState_t entityBase;
    memset(&entityBase, 0x3C, sizeof(entityBase));
    netPlayerState_t playerBase;
    memset(&playerBase, 0x5A, sizeof(playerBase));
    userCmd_t commandBase{};
    commandBase.serverTime = 1000;
    commandBase.angles[1] = 4000;
    // Repeats the byte in all four places: 0x12 gives 0x12121212.
    const int key = int(uint32_t(data[0]) * 0x01010101u);

    try {
        for (int round = 0; round < 64 && msg.readOffset <= msg.length; round++) {
            // The bits above the low three pick the decoder: 0x08 gives 1, player states only;
            // 0x10 gives 2, commands only; 0x00 and 0x18 give 0, which rotates through all three
            // by round.
            switch ((data[0] >> 3) % 3 == 0 ? round % 3 : (data[0] >> 3) % 3) {
            case 0: {
                int number = MSG_GetBits(&msg, GENTITYNUM_BITS);
                netEntityState_t decoded;
                MSG_GetEntityDelta(&msg, &entityBase, &decoded, number);
                CheckEntity(entityBase, decoded);
                break;
            }
            case 1: {
                netPlayerState_t decoded;
                MSG_GetPlayerDelta(&msg, round % 2 ? &playerBase : nullptr, &decoded);
                // Even rounds decode without a base; CheckPlayer takes a reference, so a zeroed
                // state takes its place there.
                CheckPlayer(round % 2 ? playerBase : netPlayerState_t{}, decoded);
                break;
            }
            default: {
                userCmd_t decoded = commandBase;
                MSG_GetKeyedCommandDelta(&msg, key, &commandBase, &decoded);
                CheckCommand(key, commandBase, decoded);
                break;
            }
            }
        }
    } catch (const zaln::EngineError &) {
        // Entity numbers from 1024 up are refused with a drop error.
    }
    return 0;
}
