// Arbitrary datagrams into the net channel of both sides: each input is a
// series of datagrams (a length byte, then the bytes) fed to fresh
// channels, with the loopback queues and the reassembly in between.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "tests/fuzz/fuzz_net_common.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    zaln::fuzz::StartNetFuzzCore("netchan");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    zaln::fuzz::NextInput();
    static auto channels = std::make_unique<netChannel_t[]>(2);
    netAddress_t peer{};
    peer.type = ADDR_LOOPBACK;
    Netchan_Open(NETSIDE_CLIENT, &channels[0], &peer, 0);
    Netchan_Open(NETSIDE_SERVER, &channels[1], &peer, 17);
    Cvar_ForceSet("showpackets", (data[0] & 1) ? "1" : "0");
    Cvar_ForceSet("showdrop", (data[0] & 2) ? "1" : "0");

    // Small receive buffers some of the time, to reach the size checks.
    const int capacity = (data[0] & 4) ? 64 + data[0] : NET_PACKET_BUFFER;
    std::vector<byte> buffer(static_cast<size_t>(capacity));
    size_t at = 1;
    int round = 0;
    while (at < size) {
        // A length byte; 0xFF means "a long run": the next two bytes times 8.
        size_t length = data[at++];
        if (length == 0xFF && at + 2 <= size) {
            length = size_t((data[at] | (data[at + 1] << 8)) & 0x1FFF) * 8;
            at += 2;
        }
        if (length > size - at) length = size - at;
        if (length > size_t(capacity)) length = size_t(capacity);

        msg_t msg;
        MSG_Setup(&msg, buffer.data(), capacity);
        if (length) memcpy(buffer.data(), data + at, length);
        msg.length = int(length);
        at += length;

        netChannel_t *channel = &channels[round++ & 1];
        if (Netchan_Receive(channel, &msg)) {
            if (msg.length > msg.maxsize || msg.readOffset > msg.length || msg.readOffset < 4) __builtin_trap();
            // The payload goes on to be read as coded fields.
            MSG_SetHuffmanMode(&msg);
            while (msg.readOffset <= msg.length) MSG_GetLong(&msg);
        }
        if (channel->fragmentLength < 0 || channel->fragmentLength > MAX_MSGLEN) __builtin_trap();
    }

    // Echo something back through the loopback so the queues see traffic.
    byte echo[1400] = {};
    Netchan_Transmit(&channels[0], int(size % 1300), echo);
    msg_t msg;
    std::vector<byte> receive(NET_PACKET_BUFFER);
    MSG_Setup(&msg, receive.data(), NET_PACKET_BUFFER);
    netAddress_t from;
    while (NET_TakeLoopbackPacket(NETSIDE_SERVER, &from, &msg)) Netchan_Receive(&channels[1], &msg);
    return 0;
}
