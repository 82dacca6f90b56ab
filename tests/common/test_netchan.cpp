// Addresses, the loopback queues, connectionless framing and the net channel
// between a client and a server half of this process.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/common.h"
#include "tests/common/net_core_fixture.h"
#include "tests/shim/shim.h"

namespace {

netAddress_t Loopback() {
    netAddress_t a{};
    a.type = ADDR_LOOPBACK;
    return a;
}

netAddress_t Ip(int a, int b, int c, int d, int port) {
    netAddress_t address{};
    address.type = ADDR_IP;
    address.ip[0] = byte(a);
    address.ip[1] = byte(b);
    address.ip[2] = byte(c);
    address.ip[3] = byte(d);
    byte *p = reinterpret_cast<byte *>(&address.port);
    p[0] = byte(port >> 8);
    p[1] = byte(port);
    return address;
}

int HostPort(const netAddress_t &a) {
    const byte *p = reinterpret_cast<const byte *>(&a.port);
    return (p[0] << 8) | p[1];
}

class NetchanTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { zaln::test::StartNetCore("netchan"); }
    void SetUp() override {
        zaln::test::AdvanceTime(1000);
        Cvar_ForceSet("showpackets", "0");
        Cvar_ForceSet("showdrop", "0");
        DrainLoopback();
        zaln::test::TakeOutput();
        client_ = std::make_unique<netChannel_t>();
        server_ = std::make_unique<netChannel_t>();
        netAddress_t loop = Loopback();
        Netchan_Open(NETSIDE_CLIENT, client_.get(), &loop, 0);
        Netchan_Open(NETSIDE_SERVER, server_.get(), &loop, Cvar_IntegerOf("net_qport"));
        receive_.assign(NET_PACKET_BUFFER, 0);
    }
    static void DrainLoopback() {
        std::vector<byte> scratch(NET_PACKET_BUFFER);
        msg_t msg;
        MSG_Setup(&msg, scratch.data(), NET_PACKET_BUFFER);
        netAddress_t from;
        for (int side = 0; side < 2; side++) {
            while (NET_TakeLoopbackPacket(side, &from, &msg)) {
            }
        }
    }
    // Takes every datagram waiting for the channel's side and hands it to the
    // channel; returns the completed messages' payloads.
    std::vector<std::vector<byte>> Deliver(netChannel_t *channel, int *datagrams = nullptr) {
        std::vector<std::vector<byte>> messages;
        msg_t msg;
        MSG_Setup(&msg, receive_.data(), int(receive_.size()));
        netAddress_t from;
        while (NET_TakeLoopbackPacket(channel->side, &from, &msg)) {
            if (datagrams) ++*datagrams;
            EXPECT_EQ(from.type, ADDR_LOOPBACK);
            if (Netchan_Receive(channel, &msg)) {
                messages.emplace_back(msg.data + msg.readOffset, msg.data + msg.length);
            }
        }
        return messages;
    }
    // Sends one message and pumps its fragments through, as the senders do.
    std::vector<std::vector<byte>> Cross(netChannel_t *from, netChannel_t *to, const std::vector<byte> &message,
                                         int *datagrams = nullptr) {
        std::vector<std::vector<byte>> received;
        Netchan_Transmit(from, int(message.size()), message.data());
        for (;;) {
            for (auto &m : Deliver(to, datagrams)) received.push_back(std::move(m));
            if (!from->pendingFragments) break;
            Netchan_SendNextFragment(from);
        }
        for (auto &m : Deliver(to, datagrams)) received.push_back(std::move(m));
        return received;
    }
    // A raw sequenced packet as a client would send it.
    std::vector<byte> Packet(uint32_t sequence, int qport, bool fragment, int start, int length,
                             const std::vector<byte> &payload) {
        std::vector<byte> p;
        auto put = [&](uint32_t v, int bytes) {
            for (int i = 0; i < bytes; i++) p.push_back(byte(v >> (8 * i)));
        };
        put(fragment ? sequence | 0x80000000u : sequence, 4);
        if (qport >= 0) put(uint32_t(qport), 2);
        if (fragment) {
            put(uint32_t(start), 2);
            put(uint32_t(length), 2);
        }
        p.insert(p.end(), payload.begin(), payload.end());
        return p;
    }
    int ReceiveRaw(netChannel_t *channel, const std::vector<byte> &datagram) {
        return ReceiveRawFrom(channel, channel->peer, datagram);
    }
    int ReceiveRawFrom(netChannel_t *channel, const netAddress_t &from, const std::vector<byte> &datagram) {
        msg_t msg;
        MSG_Setup(&msg, receive_.data(), int(receive_.size()));
        if (!datagram.empty()) memcpy(receive_.data(), datagram.data(), datagram.size());
        msg.length = int(datagram.size());
        lastLength_ = 0;
        int result = Netchan_ReceiveFrom(channel, &from, &msg);
        if (result) lastLength_ = msg.length, lastReadOffset_ = msg.readOffset;
        return result;
    }

    std::unique_ptr<netChannel_t> client_, server_;
    std::vector<byte> receive_;
    int lastLength_ = 0, lastReadOffset_ = 0;
};

std::vector<byte> Pattern(int size, int salt) {
    std::vector<byte> data(static_cast<size_t>(size));
    uint32_t x = uint32_t(salt) * 2654435761u + 1;
    for (byte &b : data) {
        x = x * 1103515245u + 12345u;
        b = byte(x >> 23);
    }
    return data;
}

// ---------------------------------------------------------------------------
// Addresses

TEST_F(NetchanTest, AddressText) {
    netAddress_t bot{}, ipx{};
    bot.type = ADDR_BOT;
    ipx.type = ADDR_IPX;
    for (int i = 0; i < 10; i++) ipx.ipx[i] = byte(0xA0 + i);
    ipx.port = Ip(0, 0, 0, 0, 513).port;
    netAddress_t loop = Loopback(), ip = Ip(192, 168, 0, 10, 27960);
    EXPECT_STREQ(NET_AddressToText(&loop), "loopback");
    EXPECT_STREQ(NET_AddressToText(&bot), "bot");
    EXPECT_STREQ(NET_AddressToText(&ip), "192.168.0.10:27960");
    EXPECT_STREQ(NET_AddressToText(&ipx), "a0a1a2a3.a4a5a6a7a8a9:513");
}

TEST_F(NetchanTest, AddressComparison) {
    netAddress_t a = Ip(10, 0, 0, 1, 100), samePort = Ip(10, 0, 0, 1, 100), otherPort = Ip(10, 0, 0, 1, 101),
                 otherHost = Ip(10, 0, 0, 2, 100), loop1 = Loopback(), loop2 = Loopback();
    loop2.port = 99;  // loopback addresses are equal whatever else they hold
    struct {
        const netAddress_t *a, *b;
        int full, base;
    } cases[] = {
        {&a, &samePort, 1, 1}, {&a, &otherPort, 0, 1}, {&a, &otherHost, 0, 0},
        {&loop1, &loop2, 1, 1}, {&a, &loop1, 0, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(NET_CompareAdr(c.a, c.b), c.full);
        EXPECT_EQ(NET_CompareBaseAdr(c.a, c.b), c.base);
    }
    netAddress_t bot1{}, bot2{};
    EXPECT_EQ(NET_CompareAdr(&bot1, &bot2), 0);
    EXPECT_EQ(zaln::test::TakeOutput(), "NET_CompareAdr: bad address type\n");
    EXPECT_EQ(NET_CompareBaseAdr(&bot1, &bot2), 0);
    EXPECT_EQ(zaln::test::TakeOutput(), "NET_CompareBaseAdr: bad address type\n");
    EXPECT_TRUE(NET_IsLoopbackAddress(&loop1));
    EXPECT_FALSE(NET_IsLoopbackAddress(&a));
}

TEST_F(NetchanTest, ParsingAddresses) {
    netAddress_t a;
    memset(&a, 0x5A, sizeof(a));
    ASSERT_TRUE(NET_ParseAddress("localhost", &a));
    netAddress_t loop = Loopback();
    EXPECT_EQ(memcmp(&a, &loop, sizeof(a)), 0);

    // With a port the name goes through the resolver like any host name.
    ASSERT_TRUE(NET_ParseAddress("localhost:27961", &a));
    EXPECT_EQ(a.type, ADDR_IP);
    EXPECT_STREQ(NET_AddressToText(&a), "127.0.0.1:27961");

    ASSERT_TRUE(NET_ParseAddress("10.1.2.3", &a));
    EXPECT_STREQ(NET_AddressToText(&a), "10.1.2.3:27960");
    EXPECT_EQ(HostPort(a), 27960);
    ASSERT_TRUE(NET_ParseAddress("10.1.2.3:5", &a));
    EXPECT_EQ(HostPort(a), 5);

    EXPECT_FALSE(NET_ParseAddress("255.255.255.255", &a));
    EXPECT_EQ(a.type, ADDR_BAD);
    EXPECT_FALSE(NET_ParseAddress("255.255.255.255:27960", &a));
    EXPECT_EQ(a.type, ADDR_BAD);
}

// ---------------------------------------------------------------------------
// Datagrams and loopback

TEST_F(NetchanTest, LoopbackKeepsTheSixteenNewest) {
    netAddress_t loop = Loopback();
    for (int i = 0; i < 20; i++) {
        byte b = byte(i);
        NET_SendDatagram(NETSIDE_CLIENT, 1, &b, &loop);
    }
    msg_t msg;
    MSG_Setup(&msg, receive_.data(), int(receive_.size()));
    netAddress_t from;
    EXPECT_FALSE(NET_TakeLoopbackPacket(NETSIDE_CLIENT, &from, &msg));  // sent to the server side
    for (int i = 4; i < 20; i++) {
        ASSERT_TRUE(NET_TakeLoopbackPacket(NETSIDE_SERVER, &from, &msg));
        EXPECT_EQ(msg.length, 1);
        EXPECT_EQ(msg.data[0], i);
    }
    EXPECT_FALSE(NET_TakeLoopbackPacket(NETSIDE_SERVER, &from, &msg));
}

TEST_F(NetchanTest, DatagramsToBotsAndBadAddressesVanish) {
    netAddress_t bot{}, bad{};
    bad.type = ADDR_BAD;
    byte b = 1;
    NET_SendDatagram(NETSIDE_SERVER, 1, &b, &bot);
    NET_SendDatagram(NETSIDE_SERVER, 1, &b, &bad);
    EXPECT_TRUE(Deliver(client_.get()).empty());
}

TEST_F(NetchanTest, ConnectionlessTextIsFramedAndLongRepliesArriveWhole) {
    netAddress_t loop = Loopback();
    NET_SendConnectionlessText(NETSIDE_SERVER, &loop, "print\n%s", "hello");
    msg_t msg;
    MSG_Setup(&msg, receive_.data(), int(receive_.size()));
    netAddress_t from;
    ASSERT_TRUE(NET_TakeLoopbackPacket(NETSIDE_CLIENT, &from, &msg));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(msg.data), size_t(msg.length)), "\xFF\xFF\xFF\xFFprint\nhello");

    // A reply of the largest text (a long status answer) is carried whole
    // through the loopback, not cut to a small slot.
    std::string big(40000, 'x');
    NET_SendConnectionlessText(NETSIDE_SERVER, &loop, "%s", big.c_str());
    ASSERT_TRUE(NET_TakeLoopbackPacket(NETSIDE_CLIENT, &from, &msg));
    EXPECT_EQ(msg.length, 4 + NET_CONNECTIONLESS_TEXT - 1);
    for (int i = 4; i < msg.length; i++) ASSERT_EQ(msg.data[i], 'x') << i;
}

TEST_F(NetchanTest, ConnectionlessDataIsCompressedFromOffsetTwelve) {
    netAddress_t loop = Loopback();
    std::string request = "connect \"\\qport\\1234\\name\\player\\rate\\25000\\protocol\\60\"";
    NET_SendConnectionlessData(NETSIDE_CLIENT, &loop, reinterpret_cast<const byte *>(request.data()),
                               int(request.size()));
    msg_t msg;
    MSG_Setup(&msg, receive_.data(), int(receive_.size()));
    netAddress_t from;
    ASSERT_TRUE(NET_TakeLoopbackPacket(NETSIDE_SERVER, &from, &msg));
    EXPECT_EQ(memcmp(msg.data, "\xFF\xFF\xFF\xFF" "connect ", 12), 0);
    int tail = 4 + int(request.size()) - 12;
    EXPECT_EQ(msg.data[12], tail >> 8);
    EXPECT_EQ(msg.data[13], tail & 0xFF);
    Huffman_ExpandMessage(&msg, 12);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(msg.data) + 4, size_t(msg.length - 4)), request);
}

TEST_F(NetchanTest, StartupVariables) {
    cvarEntry_t *qport = Cvar_Lookup("net_qport");
    ASSERT_NE(qport, nullptr);
    EXPECT_TRUE(qport->flags & CVF_WRITE_PROTECTED);
    EXPECT_GE(qport->integer, 0);
    EXPECT_LE(qport->integer, 0xFFFF);
    for (const char *name : {"showpackets", "showdrop"}) {
        cvarEntry_t *v = Cvar_Lookup(name);
        ASSERT_NE(v, nullptr) << name;
        EXPECT_TRUE(v->flags & CVF_TEMPORARY);
        EXPECT_STREQ(v->resetString, "0");
    }
}

// ---------------------------------------------------------------------------
// The channel

TEST_F(NetchanTest, FragmentationAtTheBoundaries) {
    struct {
        int size;
        std::vector<int> datagramLengths;  // what goes out, client side: 6 or 10 header bytes
    } cases[] = {
        {1, {7}},
        {1299, {1305}},
        {1300, {1310, 10}},
        {1301, {1310, 11}},
        {2000, {1310, 710}},
        {2600, {1310, 1310, 10}},
    };
    for (const auto &c : cases) {
        SetUp();
        std::vector<byte> message = Pattern(c.size, c.size);
        std::vector<int> lengths;
        Netchan_Transmit(client_.get(), c.size, message.data());
        int sends = 1;
        while (client_->pendingFragments) {
            Netchan_SendNextFragment(client_.get());
            sends++;
        }
        msg_t msg;
        MSG_Setup(&msg, receive_.data(), int(receive_.size()));
        netAddress_t from;
        int completions = 0;
        while (NET_TakeLoopbackPacket(NETSIDE_SERVER, &from, &msg)) {
            lengths.push_back(msg.length);
            if (Netchan_Receive(server_.get(), &msg)) {
                completions++;
                ASSERT_EQ(msg.length - msg.readOffset, c.size);
                EXPECT_EQ(memcmp(msg.data + msg.readOffset, message.data(), message.size()), 0);
                EXPECT_EQ(msg.readOffset, c.size < NETCHAN_FRAGMENT_SIZE ? 6 : 4);
            }
        }
        EXPECT_EQ(lengths, c.datagramLengths) << c.size;
        EXPECT_EQ(sends, int(c.datagramLengths.size()));
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(client_->nextSendSequence, 2);
        EXPECT_EQ(server_->lastReceivedSequence, 1);
    }
}

TEST_F(NetchanTest, EveryMessageSizeCrossesIntactBothWays) {
    const std::vector<byte> pattern = Pattern(MAX_MSGLEN + 256, 1);
    for (int size = 1; size <= MAX_MSGLEN; size++) {
        const int salt = size % 251;
        std::vector<byte> message(pattern.begin() + salt, pattern.begin() + salt + size);
        netChannel_t *from = size % 2 ? client_.get() : server_.get();
        netChannel_t *to = size % 2 ? server_.get() : client_.get();
        int datagrams = 0;
        auto received = Cross(from, to, message, &datagrams);
        ASSERT_EQ(received.size(), 1u) << size;
        ASSERT_EQ(received[0], message) << size;
        const int expectedDatagrams = size < NETCHAN_FRAGMENT_SIZE ? 1 : size / NETCHAN_FRAGMENT_SIZE + 1;
        ASSERT_EQ(datagrams, expectedDatagrams) << size;
        ASSERT_EQ(to->lastReceivedSequence, from->nextSendSequence - 1);
    }
    EXPECT_EQ(client_->nextSendSequence, MAX_MSGLEN / 2 + 1);
    EXPECT_EQ(server_->nextSendSequence, MAX_MSGLEN / 2 + 1);
}

TEST_F(NetchanTest, TheLargestMessagesNeedTheFullReceiveBuffer) {
    // A reassembled message is its 4-byte sequence and up to 32768 bytes; a
    // receive buffer of only 32768 bytes loses the last four sizes.
    for (int size : {MAX_MSGLEN - 4, MAX_MSGLEN - 3, MAX_MSGLEN}) {
        SetUp();
        receive_.assign(MAX_MSGLEN, 0);
        auto received = Cross(client_.get(), server_.get(), Pattern(size, 3));
        EXPECT_EQ(received.size(), size <= MAX_MSGLEN - 4 ? 1u : 0u) << size;
        if (size > MAX_MSGLEN - 4) {
            EXPECT_NE(zaln::test::TakeOutput().find("loopback:fragmentLength " + std::to_string(size) +
                                                    " > msg->maxsize\n"),
                      std::string::npos);
        }
        receive_.assign(NET_PACKET_BUFFER, 0);
        std::vector<byte> message = Pattern(size, 4);
        received = Cross(client_.get(), server_.get(), message);
        ASSERT_EQ(received.size(), 1u) << size;
        EXPECT_EQ(received[0], message);
    }
}

TEST_F(NetchanTest, ReassemblyReturnsTheSequenceAndTheBytes) {
    std::vector<byte> message = Pattern(2000, 9);
    std::vector<byte> first(message.begin(), message.begin() + 1300), rest(message.begin() + 1300, message.end());
    EXPECT_EQ(ReceiveRaw(server_.get(), Packet(1, 7, true, 0, 1300, first)), 0);
    EXPECT_EQ(ReceiveRaw(server_.get(), Packet(1, 7, true, 1300, 700, rest)), 1);
    EXPECT_EQ(lastLength_, 2004);
    EXPECT_EQ(lastReadOffset_, 4);
    EXPECT_EQ(memcmp(receive_.data(), "\x01\x00\x00\x00", 4), 0);
    EXPECT_EQ(memcmp(receive_.data() + 4, message.data(), 2000), 0);
}

TEST_F(NetchanTest, OrderDuplicatesAndDrops) {
    Cvar_ForceSet("showdrop", "1");
    std::vector<byte> payload = {1, 2, 3};
    EXPECT_EQ(ReceiveRaw(server_.get(), Packet(7, 7, false, 0, 0, payload)), 1);
    EXPECT_EQ(server_->droppedCount, 6);
    EXPECT_EQ(zaln::test::TakeOutput(), "loopback:Dropped 6 packets at 7\n");
    EXPECT_EQ(ReceiveRaw(server_.get(), Packet(10, 7, false, 0, 0, payload)), 1);
    EXPECT_EQ(server_->droppedCount, 2);
    EXPECT_EQ(lastReadOffset_, 6);
    EXPECT_EQ(ReceiveRaw(server_.get(), Packet(12, 7, false, 0, 0, payload)), 1);
    zaln::test::TakeOutput();
    EXPECT_EQ(ReceiveRaw(server_.get(), Packet(10, 7, false, 0, 0, payload)), 0);
    EXPECT_EQ(ReceiveRaw(server_.get(), Packet(12, 7, false, 0, 0, payload)), 0);
    EXPECT_EQ(zaln::test::TakeOutput(), "loopback:Out of order packet 10 at 12\nloopback:Out of order packet 12 at 12\n");
    EXPECT_EQ(server_->lastReceivedSequence, 12);
}

// A sequence further ahead than the peer can have sent messages since its
// last accepted one (two a millisecond, and the margin) is no packet of the
// peer's: it changes nothing, neither the sequence and time the next packet
// is measured by nor a message being reassembled, on either side. The
// longer the peer has been silent (or all of its packets lost), the further
// ahead it may come back; a clock that went back allows the margin only.
TEST_F(NetchanTest, PacketsFurtherAheadThanThePeerCouldSendChangeNothing) {
    Cvar_ForceSet("showdrop", "1");
    const std::vector<byte> payload = {1, 2, 3};
    const std::vector<byte> message = Pattern(2000, 9);
    const std::vector<byte> head(message.begin(), message.begin() + 1300), tail(message.begin() + 1300, message.end());
    auto allowedAfter = [](int ms) { return ms * NETCHAN_MAX_SEQUENCES_PER_MSEC + NETCHAN_SEQUENCE_MARGIN; };
    for (netChannel_t *channel : {server_.get(), client_.get()}) {
        const int qport = channel == server_.get() ? 7 : -1;
        channel->lastReceivedSequence = 11;
        channel->lastReceivedTime = comFrameTime;
        ASSERT_EQ(ReceiveRaw(channel, Packet(12, qport, true, 0, 1300, head)), 0);
        comFrameTime += 100;
        const int accepted = comFrameTime;
        const uint32_t far = uint32_t(11 + allowedAfter(100) + 1);
        std::string expected;
        for (bool fragment : {false, true}) {
            for (uint32_t sequence : {far, 30000u, 0x10000000u, 0x7FFFFFFFu}) {
                EXPECT_EQ(ReceiveRaw(channel, Packet(sequence, qport, fragment, 0, 3, payload)), 0) << sequence;
                expected += "loopback:Packet " + std::to_string(sequence) + " too far ahead of 11\n";
            }
        }
        EXPECT_EQ(zaln::test::TakeOutput(), expected);
        EXPECT_EQ(channel->lastReceivedSequence, 11);
        // The message under way still completes, and its time counts.
        ASSERT_EQ(ReceiveRaw(channel, Packet(12, qport, true, 1300, int(tail.size()), tail)), 1);
        EXPECT_EQ(lastLength_, 4 + 2000);
        EXPECT_EQ(channel->lastReceivedTime, accepted);

        // At once, the margin; 100 ms later, what two messages a
        // millisecond add to it, as whole packets and as fragments.
        EXPECT_EQ(ReceiveRaw(channel, Packet(12 + allowedAfter(0) + 1, qport, false, 0, 3, payload)), 0);
        EXPECT_EQ(ReceiveRaw(channel, Packet(12 + allowedAfter(0), qport, false, 0, 3, payload)), 1);
        const int at = channel->lastReceivedSequence;
        comFrameTime += 100;
        EXPECT_EQ(ReceiveRaw(channel, Packet(at + allowedAfter(100) + 1, qport, true, 0, 3, payload)), 0);
        EXPECT_EQ(ReceiveRaw(channel, Packet(at + allowedAfter(100), qport, true, 0, 3, payload)), 1);
        EXPECT_EQ(channel->droppedCount, allowedAfter(100) - 1);

        // Back after 30 s of silence, 60000 messages and the margin on.
        comFrameTime += 30000;
        const int before = channel->lastReceivedSequence;
        EXPECT_EQ(ReceiveRaw(channel, Packet(before + allowedAfter(30000), qport, false, 0, 3, payload)), 1);
        // A clock that went back.
        comFrameTime -= 5000;
        const int last = channel->lastReceivedSequence;
        EXPECT_EQ(ReceiveRaw(channel, Packet(last + allowedAfter(0) + 1, qport, false, 0, 3, payload)), 0);
        EXPECT_EQ(ReceiveRaw(channel, Packet(last + allowedAfter(0), qport, false, 0, 3, payload)), 1);
        zaln::test::TakeOutput();
    }
}

// What a channel keeps of itself, to see that a packet changed nothing.
struct channelState_t {
    netAddress_t peer;
    int lastReceivedSequence, lastReceivedTime, lastPeerPortTime, reassemblySequence, fragmentLength, droppedCount;
    bool operator==(const channelState_t &o) const {
        return NET_CompareAdr(&peer, &o.peer) && lastReceivedSequence == o.lastReceivedSequence &&
               lastReceivedTime == o.lastReceivedTime && lastPeerPortTime == o.lastPeerPortTime &&
               reassemblySequence == o.reassemblySequence && fragmentLength == o.fragmentLength &&
               droppedCount == o.droppedCount;
    }
};
channelState_t StateOf(const netChannel_t &c) {
    return {c.peer, c.lastReceivedSequence, c.lastReceivedTime, c.lastPeerPortTime, c.reassemblySequence,
            c.fragmentLength, c.droppedCount};
}

// A sender on the peer's host that sends from another port with ramps of
// sequences, each 50 ms a step further, passes the peer's own sequence
// sooner or later; the bound alone would take that packet and then each
// next step. While the peer's own port is live (it sends every 33 ms, as a
// client in a game does), no packet from another port changes anything of
// the channel, and every packet of the peer's is taken, on both sides.
TEST_F(NetchanTest, ARampFromAnotherPortNeverTouchesALiveChannel) {
    const netAddress_t home = Ip(127, 0, 0, 1, 27001), other = Ip(127, 0, 0, 1, 27002);
    const std::vector<byte> payload = {1, 2, 3};
    struct {
        uint32_t step;
        bool fragment;
    } ramps[] = {{256, false}, {256, true}, {200, false}, {200, true}, {1, false}};
    for (const auto &ramp : ramps) {
        for (int side : {NETSIDE_SERVER, NETSIDE_CLIENT}) {
            netChannel_t *channel = side == NETSIDE_SERVER ? server_.get() : client_.get();
            Netchan_Open(side, channel, &home, 7);
            const int qport = side == NETSIDE_SERVER ? 7 : -1;
            int own = 0, taken = 0;
            uint32_t spoofed = 1;
            // 8 s in 1 ms steps: the peer every 33 ms, the spoofer every 50 ms.
            for (int ms = 1; ms <= 8000; ms++) {
                comFrameTime++;
                if (ms % 33 == 0) taken += ReceiveRaw(channel, Packet(uint32_t(++own), qport, false, 0, 3, payload));
                if (ms % 50 == 0) {
                    const channelState_t before = StateOf(*channel);
                    EXPECT_EQ(ReceiveRawFrom(channel, other, Packet(spoofed, qport, ramp.fragment, 0, 3, payload)), 0);
                    ASSERT_TRUE(StateOf(*channel) == before) << ramp.step << " " << ramp.fragment << " at " << spoofed;
                    spoofed += ramp.step;
                }
            }
            EXPECT_EQ(taken, own);
            EXPECT_EQ(channel->lastReceivedSequence, own);
            EXPECT_TRUE(NET_CompareAdr(&channel->peer, &home));
        }
    }
}

// Once the peer's own port has been quiet for longer than the span, another
// port of its host reaches the channel as the peer would: a packet out of
// order or beyond the bound is refused and moves nothing; a fragment of a
// message under way goes into the reassembly without making the old port
// live or moving the channel; the whole message taken moves it, and from
// then on the new port is the live one. Another host never reaches it.
TEST_F(NetchanTest, AnotherPortMovesTheChannelOnlyAfterItsOwnWentQuiet) {
    Cvar_ForceSet("showdrop", "1");
    const netAddress_t home = Ip(127, 0, 0, 1, 27001), other = Ip(127, 0, 0, 1, 27002),
                       stranger = Ip(127, 0, 0, 2, 27001);
    const std::vector<byte> payload = {1, 2, 3};
    const std::vector<byte> message = Pattern(2000, 9);
    const std::vector<byte> head(message.begin(), message.begin() + 1300), tail(message.begin() + 1300, message.end());
    Netchan_Open(NETSIDE_SERVER, server_.get(), &home, 7);
    netChannel_t *channel = server_.get();
    ASSERT_EQ(ReceiveRaw(channel, Packet(10, 7, false, 0, 3, payload)), 1);
    zaln::test::TakeOutput();

    // Quiet for exactly the span is still live.
    comFrameTime += NETCHAN_PORT_QUIET_MSEC;
    EXPECT_FALSE(Netchan_PeerPortQuiet(channel));
    EXPECT_EQ(ReceiveRawFrom(channel, other, Packet(11, 7, false, 0, 3, payload)), 0);
    EXPECT_EQ(zaln::test::TakeOutput(),
              "127.0.0.1:27001:Packet from another port 127.0.0.1:27002 while the peer's own is live\n");
    EXPECT_EQ(channel->lastReceivedSequence, 10);

    comFrameTime += 1;
    EXPECT_TRUE(Netchan_PeerPortQuiet(channel));
    const int bound = (NETCHAN_PORT_QUIET_MSEC + 1) * NETCHAN_MAX_SEQUENCES_PER_MSEC + NETCHAN_SEQUENCE_MARGIN;
    for (uint32_t sequence : {10u, 9u, uint32_t(10 + bound + 1), 30000u}) {
        EXPECT_EQ(ReceiveRawFrom(channel, other, Packet(sequence, 7, false, 0, 3, payload)), 0) << sequence;
    }
    EXPECT_EQ(ReceiveRawFrom(channel, stranger, Packet(11, 7, false, 0, 3, payload)), 0);
    EXPECT_TRUE(NET_CompareAdr(&channel->peer, &home));
    EXPECT_EQ(channel->lastReceivedSequence, 10);

    // A fragmented message from the new port: its first part moves nothing
    // and leaves the old port quiet; its end moves the channel.
    EXPECT_EQ(ReceiveRawFrom(channel, other, Packet(12, 7, true, 0, 1300, head)), 0);
    EXPECT_TRUE(NET_CompareAdr(&channel->peer, &home));
    EXPECT_TRUE(Netchan_PeerPortQuiet(channel));
    EXPECT_EQ(ReceiveRawFrom(channel, other, Packet(12, 7, true, 1300, int(tail.size()), tail)), 1);
    EXPECT_EQ(lastLength_, 4 + 2000);
    EXPECT_TRUE(NET_CompareAdr(&channel->peer, &other));
    EXPECT_EQ(channel->lastReceivedSequence, 12);
    EXPECT_FALSE(Netchan_PeerPortQuiet(channel));

    // The old port is another port now, and the new one is live.
    zaln::test::TakeOutput();
    EXPECT_EQ(ReceiveRawFrom(channel, home, Packet(13, 7, false, 0, 3, payload)), 0);
    EXPECT_EQ(ReceiveRaw(channel, Packet(13, 7, false, 0, 3, payload)), 1);
    EXPECT_TRUE(NET_CompareAdr(&channel->peer, &other));
    // A clock that went back counts as no time: live.
    comFrameTime -= 10 * NETCHAN_PORT_QUIET_MSEC;
    EXPECT_FALSE(Netchan_PeerPortQuiet(channel));
    zaln::test::TakeOutput();
}

TEST_F(NetchanTest, ALostFragmentLosesItsMessageOnly) {
    Cvar_ForceSet("showdrop", "1");
    std::vector<byte> message = Pattern(3000, 5);
    auto part = [&](int start, int length) {
        return std::vector<byte>(message.begin() + start, message.begin() + start + length);
    };
    EXPECT_EQ(ReceiveRaw(server_.get(), Packet(1, 7, true, 0, 1300, part(0, 1300))), 0);
    // The fragment at 1300 is lost: the last one fails.
    EXPECT_EQ(ReceiveRaw(server_.get(), Packet(1, 7, true, 2600, 400, part(2600, 400))), 0);
    EXPECT_EQ(zaln::test::TakeOutput(), "loopback:Dropped a message fragment\n");
    // The next message starts afresh.
    EXPECT_EQ(ReceiveRaw(server_.get(), Packet(2, 7, true, 0, 1300, part(0, 1300))), 0);
    EXPECT_EQ(ReceiveRaw(server_.get(), Packet(2, 7, true, 1300, 5, part(1300, 5))), 1);
    EXPECT_EQ(lastLength_, 4 + 1305);
}

TEST_F(NetchanTest, IllegalFragmentsAndShortDatagramsAreDiscarded) {
    Cvar_ForceSet("showdrop", "1");
    std::vector<byte> some(100, 7);
    // Negative length, longer than the datagram, beyond the largest message.
    EXPECT_EQ(ReceiveRaw(server_.get(), Packet(1, 7, true, 0, 0xFFFF, some)), 0);
    EXPECT_EQ(ReceiveRaw(server_.get(), Packet(1, 7, true, 0, 101, some)), 0);
    EXPECT_EQ(zaln::test::TakeOutput(), "loopback:illegal fragment length\nloopback:illegal fragment length\n");
    server_->reassemblySequence = 1;
    server_->fragmentLength = 32000;
    EXPECT_EQ(ReceiveRaw(server_.get(), Packet(1, 7, true, 32000, 769, std::vector<byte>(769, 1))), 0);
    EXPECT_EQ(zaln::test::TakeOutput(), "loopback:illegal fragment length\n");

    // A datagram shorter than its own header cannot belong to the channel.
    for (size_t length = 0; length < 6; length++) {
        EXPECT_EQ(ReceiveRaw(server_.get(), std::vector<byte>(length, 0xFF)), 0);
    }
    EXPECT_EQ(ReceiveRaw(server_.get(), {0x05, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00}), 0);
    EXPECT_EQ(server_->lastReceivedSequence, 0);
    // A client-side channel takes a bare 4-byte packet (empty payload).
    EXPECT_EQ(ReceiveRaw(client_.get(), Packet(3, -1, false, 0, 0, {})), 1);
    EXPECT_EQ(lastReadOffset_, 4);
}

TEST_F(NetchanTest, OversizeMessagesAreDropErrors) {
    std::vector<byte> big(MAX_MSGLEN + 1);
    try {
        Netchan_Transmit(client_.get(), MAX_MSGLEN + 1, big.data());
        ADD_FAILURE() << "transmitted";
    } catch (const zaln::EngineError &e) {
        EXPECT_EQ(e.level(), ERRLVL_DROP);
        EXPECT_STREQ(e.what(), "Netchan_Transmit: length = 32769");
    }
}

TEST_F(NetchanTest, ANewMessageWhileFragmentsAreUnsentIsRefused) {
    const std::vector<byte> first = Pattern(2000, 1), second = Pattern(3000, 2);
    Netchan_Transmit(client_.get(), int(first.size()), first.data());
    ASSERT_TRUE(client_->pendingFragments);
    try {
        Netchan_Transmit(client_.get(), int(second.size()), second.data());
        ADD_FAILURE() << "a second message was accepted while the first was still going out";
    } catch (const zaln::EngineError &e) {
        EXPECT_EQ(e.level(), ERRLVL_DROP);
        EXPECT_STREQ(e.what(), "Netchan_Transmit: the message to loopback still has unsent fragments");
    }
    // The refused call left the first message alone: it arrives whole, and
    // the next one after it.
    std::vector<std::vector<byte>> received = Deliver(server_.get());
    while (client_->pendingFragments) {
        Netchan_SendNextFragment(client_.get());
        for (auto &m : Deliver(server_.get())) received.push_back(std::move(m));
    }
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], first);
    received = Cross(client_.get(), server_.get(), second);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], second);
}

TEST_F(NetchanTest, ShowPacketsLines) {
    Cvar_ForceSet("showpackets", "1");
    Cvar_ForceSet("net_qport", "4242");
    std::vector<byte> small(100, 1), big(1500, 2);
    Cross(client_.get(), server_.get(), small);
    EXPECT_EQ(zaln::test::TakeOutput(), "client send  106 : s=1 ack=0\nserver recv  106 : s=1\n");
    Cross(server_.get(), client_.get(), big);
    EXPECT_EQ(zaln::test::TakeOutput(),
              "server send 1308 : s=1 fragment=0,1300\n"
              "client recv 1308 : s=1 fragment=0,1300\n"
              "server send  208 : s=1 fragment=1300,200\n"
              "client recv  208 : s=1 fragment=1300,200\n");
    // The client's packets carry net_qport after the sequence.
    Netchan_Transmit(client_.get(), 1, small.data());
    msg_t msg;
    MSG_Setup(&msg, receive_.data(), int(receive_.size()));
    netAddress_t from;
    ASSERT_TRUE(NET_TakeLoopbackPacket(NETSIDE_SERVER, &from, &msg));
    EXPECT_EQ(msg.data[4] | (msg.data[5] << 8), 4242);
    zaln::test::TakeOutput();

    netAddress_t loop = Loopback();
    NET_SendConnectionlessText(NETSIDE_CLIENT, &loop, "getinfo");
    EXPECT_EQ(zaln::test::TakeOutput(), "send packet   11\n");
    // Duplicates and drops are reported under showpackets as well.
    EXPECT_EQ(ReceiveRaw(server_.get(), Packet(1, 7, false, 0, 0, small)), 0);
    EXPECT_EQ(ReceiveRaw(server_.get(), Packet(5, 7, false, 0, 0, small)), 1);
    EXPECT_EQ(zaln::test::TakeOutput(),
              "server recv  106 : s=1\nloopback:Out of order packet 1 at 1\n"
              "server recv  106 : s=5\nloopback:Dropped 3 packets at 5\n");
    Cvar_ForceSet("showpackets", "0");
}

}  // namespace
