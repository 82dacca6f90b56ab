// The payload of a sequenced packet from a connected client, read by the
// server with the sample game on the sample map: acknowledgements, client
// commands (the engine's own and the game's), moves and whatever else the
// bytes say, in every state a client can be in.
//
// An input is a series of messages: a flags byte, a length byte, the bytes.
// Flags: bits 0-1 the client's state (connected, primed, active, active),
// bit 2 a pure server, bit 3 a header of the current server identifier and
// a recent acknowledge written before the bytes, bit 4 the bytes written as
// 8-bit fields of the coded stream (else copied in as coded bits).
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/fuzz/fuzz_sv_common.h"

namespace {

constexpr int CLIENT_SLOT = 1;
const int STATES[4] = {CS_CONNECTED, CS_PRIMED, CS_ACTIVE, CS_ACTIVE};

serverClient_t *Client() { return &svs.clients[CLIENT_SLOT]; }

// A client of the game in the given state, as a connect and a gamestate
// leave it.
void PrepareClient(int state) {
    serverClient_t *client = Client();
    if (client->state < CS_CONNECTED) {
        SV_FreeClientResources(client);
        SV_ReliableStoreFree(client);
        std::memset(client, 0, sizeof(*client));
        SV_ReliableStoreInit(client, MAX_RELIABLE_COMMANDS);
        netAddress_t peer{};
        peer.type = ADDR_IP;
        peer.ip[0] = 127;
        peer.ip[3] = 1;
        peer.port = 0x6D;
        Netchan_Open(NETSIDE_SERVER, &client->netchan, &peer, 0x1234);
        client->challenge = 0x5A5A;
        client->gentity = SV_GentityNum(CLIENT_SLOT);
        Ko_strncpyz(client->userinfo, "\\name\\fuzz\\rate\\25000", sizeof(client->userinfo));
        VM_Call(gvm, GMCMD_CLIENT_CONNECT, CLIENT_SLOT, 1, 0);
        SV_UserinfoChanged(client);
        client->state = CS_CONNECTED;
        client->gamestateMessageNum = -1;
    }
    if (client->state == CS_CONNECTED && state >= CS_PRIMED) SV_SendClientGameState(client);
    if (client->state == CS_PRIMED && state == CS_ACTIVE) {
        userCmd_t cmd{};
        SV_ClientEnterWorld(client, &cmd);
    }
    client->lastPacketTime = svs.time;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    zaln::fuzz::StartSampleServerCore("fuzzclmsg");
    zaln::fuzz::StartSampleMap();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    zaln::test::AdvanceTime(1000);  // past any run of errors
    if (!gvm) zaln::fuzz::StartSampleMap();
    static std::vector<byte> buffer(MAX_MSGLEN);
    size_t at = 0;
    while (at + 2 <= size) {
        int flags = data[at];
        size_t length = data[at + 1];
        at += 2;
        if (length > size - at) length = size - at;
        zaln::fuzz::RunRefusable(
            [&] {
                Cvar_ForceSet("sv_pure", (flags & 4) ? "1" : "0");
                PrepareClient(STATES[flags & 3]);
                serverClient_t *client = Client();
                msg_t msg;
                MSG_Setup(&msg, buffer.data(), static_cast<int>(buffer.size()));
                if (flags & 8) {
                    MSG_PutLong(&msg, sv.serverId);
                    MSG_PutLong(&msg, client->netchan.nextSendSequence - 1);
                    MSG_PutLong(&msg, client->reliableSequence);
                }
                if (flags & 16) {
                    for (size_t i = 0; i < length; i++) MSG_PutByte(&msg, data[at + i]);
                } else {
                    int start = msg.length;
                    std::memcpy(buffer.data() + start, data + at, length);
                    msg.length = start + static_cast<int>(length);
                }
                msg.readOffset = 0;
                msg.bitPos = 0;
                SV_ExecuteClientMessage(client, &msg);
                // What the server sends in reply goes through the real send path.
                SV_SendClientMessages();
            },
            zaln::fuzz::StartSampleMap);
        at += length;
    }
    return 0;
}
