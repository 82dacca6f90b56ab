// Any datagram into the server's packet entry, with a server running the
// sample game on the sample map: connectionless questions (getinfo,
// getstatus, getchallenge, rcon, cut short or garbled) and sequenced
// packets, from the address of a connected client or from anyone. Each
// input is a series of datagrams: a byte choosing the sender, a length byte,
// the bytes.
#include <cstdint>

#include "tests/fuzz/fuzz_net_common.h"
#include "tests/fuzz/fuzz_sv_common.h"

namespace {

// Variables the remote console may still create before it is shut off.
constexpr int FUZZ_CVAR_ROOM = 64;

netAddress_t Sender(uint8_t choice) {
    netAddress_t from{};
    from.type = (choice & 1) ? ADDR_LOOPBACK : ADDR_IP;
    from.ip[0] = 127;
    from.ip[3] = static_cast<byte>(1 + (choice >> 5));
    from.port = static_cast<uint16_t>(27960 + ((choice >> 1) & 15));
    return from;
}

void StartServer() {
    zaln::fuzz::StartSampleMap();
    // One connected client whose packets are recognised by address and qport.
    serverClient_t *client = &svs.clients[1];
    client->state = CS_ACTIVE;
    netAddress_t peer = Sender(0);
    Netchan_Open(NETSIDE_SERVER, &client->netchan, &peer, 0x1234);
    SV_SetUserinfo(1, "\\name\\fuzz");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    zaln::fuzz::StartSampleServerCore("fuzzsv", " +set rconPassword fuzz");
    StartServer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Past any run of errors and, on the frame's time that the limits on
    // answers go by, past the remote console's interval and some way into
    // a sender's query rate.
    zaln::test::AdvanceTime(1000);
    comFrameTime = Com_TimeAfter(comFrameTime, 1000);
    if (!gvm) StartServer();
    // The remote console is the operator's: its "set" of new names fills the
    // variable table, which is fatal by design. Once the table runs low the
    // password goes, and remote commands are refused from then on.
    if (Cvar_TableRoom() < FUZZ_CVAR_ROOM) Cvar_ForceSet("rconPassword", "");
    zaln::fuzz::ForEachDatagram(data, size, [](uint8_t choice, msg_t *msg) {
        netAddress_t from = Sender(choice);
        zaln::fuzz::RunRefusable([&] { SV_PacketEvent(&from, msg); }, StartServer);
    });
    return 0;
}
