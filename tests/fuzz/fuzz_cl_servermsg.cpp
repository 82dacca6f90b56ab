// Server messages (sequenced payloads, after the channel) parsed by a
// client that is connected and waiting for its gamestate, or active in a
// game with the sample client game loaded, which then runs its frame and
// reads whatever the message left: gamestates, configuration strings,
// baselines, snapshots against earlier ones, server commands and download
// blocks. The first byte chooses the state; the rest is cut into messages
// at each 0xFF 0x00 0xFF marker, parsed in turn as consecutive messages.
#include <cstdint>
#include <cstring>
#include <vector>

#include "client/cl_local.h"
#include "tests/fuzz/fuzz_client_common.h"
#include "tests/fuzz/fuzz_net_common.h"
#include "tests/shim/shim.h"

namespace {

constexpr byte kMarker[] = {0xFF, 0x00, 0xFF};
int messageSequence;

void Parse(byte *data, int length) {
    msg_t msg;
    MSG_Setup(&msg, data, length + 1);
    msg.length = length;
    clc.serverMessageSequence = ++messageSequence;
    CL_ParseServerMessage(&msg);
}

// The sample map's gamestate and a first whole snapshot: the client game
// starts, and the client enters the game.
void EnterGame() {
    static byte buffer[MAX_MSGLEN];
    msg_t msg;
    MSG_Setup(&msg, buffer, sizeof(buffer));
    MSG_PutLong(&msg, 0);
    MSG_PutByte(&msg, svc_gamestate);
    MSG_PutLong(&msg, 0);
    MSG_PutByte(&msg, svc_configstring);
    MSG_PutShort(&msg, CSTR_SERVERINFO);
    MSG_PutBigString(&msg, "\\mapname\\sample");
    MSG_PutByte(&msg, svc_configstring);
    MSG_PutShort(&msg, CSTR_SYSTEMINFO);
    MSG_PutBigString(&msg, "\\sv_cheats\\1\\sv_serverid\\3");
    MSG_PutByte(&msg, svc_endOfMessage);
    MSG_PutLong(&msg, 0);
    MSG_PutLong(&msg, 0);
    MSG_PutByte(&msg, svc_endOfMessage);
    Parse(buffer, msg.length);

    MSG_Setup(&msg, buffer, sizeof(buffer));
    MSG_PutLong(&msg, 0);
    MSG_PutByte(&msg, svc_snapshot);
    MSG_PutLong(&msg, 1000);
    MSG_PutByte(&msg, 0);
    MSG_PutByte(&msg, 0);
    MSG_PutByte(&msg, 0);
    netPlayerState_t ps{};
    MSG_PutPlayerDelta(&msg, nullptr, &ps);
    MSG_WriteBits(&msg, MAX_GENTITIES - 1, GENTITYNUM_BITS);
    MSG_PutByte(&msg, svc_endOfMessage);
    Parse(buffer, msg.length);
    CL_SetCGameTime();
}

void EnterState(uint8_t choice) {
    if (cls.state != CONN_DISCONNECTED) CL_DropConnection(0);
    netAddress_t server{};
    server.type = ADDR_LOOPBACK;
    clc.serverAddress = server;
    Netchan_Open(NETSIDE_CLIENT, &clc.netchan, &server, 1);
    cls.state = CONN_CONNECTED;
    messageSequence = 0;
    if (choice & 1) EnterGame();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    zaln::fuzz::StartClientGameFuzzCore("fuzzclmsg", ZALN_BINARY_DIR);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    zaln::fuzz::NextInput();
    const uint8_t state = data[0];
    try {
        EnterState(state);
    } catch (const zaln::EngineError &) {
        Com_ClearErrorState();
        return 0;
    }
    static std::vector<byte> body;
    size_t start = 1;
    while (start < size) {
        size_t end = start;
        while (end + sizeof(kMarker) <= size && std::memcmp(data + end, kMarker, sizeof(kMarker))) end++;
        if (end + sizeof(kMarker) > size) end = size;
        body.assign(data + start, data + end);
        body.resize(body.size() + 1);   // never a zero-sized buffer
        try {
            Parse(body.data(), static_cast<int>(end - start));
            // The client game's frame reads what the message left.
            CL_SetCGameTime();
            SCR_UpdateScreen();
        } catch (const zaln::EngineError &) {
            // A drop ends the connection: the rest meets a client in the
            // same state again.
            Com_ClearErrorState();
            zaln::fuzz::NextInput();
            try {
                EnterState(state);
            } catch (const zaln::EngineError &) {
                Com_ClearErrorState();
                return 0;
            }
        }
        zaln::test::TakeOutput();
        start = end + sizeof(kMarker);
    }
    return 0;
}
