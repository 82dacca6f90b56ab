// Any datagram reaching the client's packet entry, while it asks for a
// challenge, while it sends its connect request and once connected:
// handshake replies, prints, disconnects and echoes (cut short, garbled or
// from strangers) and sequenced packets on the connection. The first byte
// chooses the state; then each datagram is a byte choosing the sender, a
// length byte (0xFF: two more length bytes) and the bytes.
#include <cstdint>
#include <vector>

#include "client/cl_local.h"
#include "tests/fuzz/fuzz_client_common.h"
#include "tests/fuzz/fuzz_net_common.h"
#include "tests/shim/shim.h"

namespace {

netAddress_t Sender(uint8_t choice) {
    netAddress_t from{};
    from.type = (choice & 1) ? ADDR_LOOPBACK : ADDR_IP;
    from.ip[0] = 127;
    from.ip[3] = static_cast<byte>(1 + (choice >> 5));
    from.port = static_cast<uint16_t>(27960 + ((choice >> 1) & 3));
    return from;
}

// The client talks to the first sender's address.
void EnterState(uint8_t choice) {
    if (cls.state != CONN_DISCONNECTED) CL_DropConnection(0);
    const netAddress_t server = Sender(0);
    clc.serverAddress = server;
    clc.challenge = 0x1234;
    switch (choice % 3) {
    case 0: cls.state = CONN_REQUESTING_CHALLENGE; break;
    case 1: cls.state = CONN_SENDING_CONNECT; break;
    default:
        Netchan_Open(NETSIDE_CLIENT, &clc.netchan, &server, 0x4321);
        cls.state = CONN_CONNECTED;
        CL_QueueReliableCommand("userinfo \"\\name\\fuzz\"");
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    zaln::fuzz::PrepareClientModules(zaln::test::PrivateFolder() / "fuzzcl/main");
    zaln::test::StartCoreInFolder("fuzzcl", " +set com_hunkMegs 16");
    zaln::test::RunFrames(1);
    CL_InitClient();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    zaln::test::AdvanceTime(1000);  // past any run of errors
    EnterState(data[0]);
    const uint8_t state = data[0];
    zaln::fuzz::ForEachDatagram(data + 1, size - 1, [state](uint8_t choice, msg_t *msg) {
        const netAddress_t from = Sender(choice);
        try {
            CL_ReceivePacket(&from, msg);
        } catch (const zaln::EngineError &) {
            // A drop ends the connection; the next datagram meets a client
            // that connects again.
            Com_ClearErrorState();
            EnterState(state);
        }
        zaln::test::TakeOutput();
    });
    // What piled up in the loopback queues for the server goes.
    static std::vector<byte> buffer(NET_PACKET_BUFFER);
    netAddress_t from;
    msg_t msg;
    MSG_Setup(&msg, buffer.data(), static_cast<int>(buffer.size()));
    while (NET_TakeLoopbackPacket(NETSIDE_SERVER, &from, &msg)) MSG_Setup(&msg, buffer.data(), static_cast<int>(buffer.size()));
    return 0;
}
