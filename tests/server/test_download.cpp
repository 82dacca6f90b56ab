// Downloads of paks from the server of this process: the block layout and
// pacing read back from the messages the server writes, the acknowledgement
// rules, the refusals, and whole downloads by a protocol peer over
// 127.0.0.1 UDP, directly and through a relay that loses a tenth of the
// datagrams, compared byte for byte with the pak on disk.
#include <gtest/gtest.h>

#include <SDL2/SDL_net.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "server/server_local.h"
#include "tests/server/sv_fixture.h"
#include "tests/server/sv_net_fixture.h"
#include "tests/shim/shim.h"
#include "tools/peer.h"
#include "tools/pk3_writer.h"

namespace {

using zaln::peer::PeerOptions;
using zaln::peer::PeerState;
using zaln::peer::ProtocolPeer;
using zaln::tools::Pk3Method;
using zaln::tools::Pk3RawOptions;
using zaln::tools::Pk3Writer;

constexpr const char *kFolder = "svdownload";
constexpr int kFrameMsec = 50;
constexpr int kBigPakBytes = 5 * 1024 * 1024;

// Pseudo-random bytes, so that neither zip nor Huffman coding shrinks them
// and a misplaced block shows.
std::string NoiseBytes(size_t count, uint32_t seed) {
    std::string data(count, '\0');
    for (char &c : data) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return data;
}

// A pak of exactly `size` bytes: one stored entry, padded with the
// archive comment.
std::string PakOfSize(size_t size, uint32_t seed) {
    Pk3Writer pk3;
    pk3.Add("data.bin", NoiseBytes(size > 200 ? size - 200 : 16, seed), Pk3Method::Store);
    std::string bytes = pk3.BuildRaw();
    if (bytes.size() > size) return {};
    Pk3RawOptions options;
    options.comment = std::string(size - bytes.size(), 'c');
    return pk3.BuildRaw(options);
}

std::string MainPath(const std::string &name) { return (zaln::test::PrivateFolder() / kFolder / "main" / name).string(); }

// One download operation as a client reads it.
struct block_t {
    int number;
    int size;       // from block 0; 0 for the others
    int length;     // -1 after a refusal
    std::string data;  // the bytes, or the refusal text
};

std::vector<block_t> ReadBlocks(msg_t *written) {
    msg_t msg = *written;
    msg.readOffset = 0;
    msg.bitPos = 0;
    std::vector<block_t> blocks;
    while (msg.bitPos < written->bitPos) {
        EXPECT_EQ(MSG_GetByte(&msg), svc_download);
        block_t block{};
        block.number = MSG_GetShort(&msg);
        if (block.number == 0) block.size = MSG_GetLong(&msg);
        if (block.size == -1) {
            block.length = -1;
            block.data = MSG_GetString(&msg);
        } else {
            block.length = MSG_GetShort(&msg);
            block.data.resize(static_cast<size_t>(block.length > 0 ? block.length : 0));
            MSG_GetBytes(&msg, block.data.data(), static_cast<int>(block.data.size()));
        }
        blocks.push_back(block);
    }
    return blocks;
}

// The download operations of one message the server writes for the client.
std::vector<block_t> SendOnce(serverClient_t *client) {
    static byte buffer[MAX_MSGLEN];
    msg_t msg;
    MSG_Setup(&msg, buffer, sizeof(buffer));
    SV_SendDownloadBlocks(client, &msg);
    return ReadBlocks(&msg);
}

// Starts a download the way the client command does.
void Begin(serverClient_t *client, const std::string &name) {
    Cmd_SplitLine(("download " + name).c_str());
    SV_BeginDownload_f(client);
}

class Download : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The paks are in place before the filesystem mounts the folder.
        std::filesystem::create_directories(zaln::test::PrivateFolder() / kFolder / "main");
        ASSERT_TRUE(zaln::tools::WriteWholeFile(MainPath("zdl_big.pk3"), PakOfSize(kBigPakBytes, 1)));
        ASSERT_TRUE(zaln::tools::WriteWholeFile(MainPath("zdl_5000.pk3"), PakOfSize(5000, 2)));
        ASSERT_TRUE(zaln::tools::WriteWholeFile(MainPath("zdl_4096.pk3"), PakOfSize(4096, 3)));
        ASSERT_TRUE(zaln::tools::WriteWholeFile(MainPath("pak0.pk3"), PakOfSize(3000, 4)));
        ASSERT_TRUE(svtest::StartNetServer(kFolder));
    }
    void SetUp() override {
        zaln::test::Execute("set sv_pure 0");
        zaln::test::Execute("set sv_allowDownload 1");
        zaln::test::Execute("set sv_dl_maxRate 42000");
        svtest::StartSampleMap();
    }
    void TearDown() override { zaln::test::Execute("killserver"); }

    std::unique_ptr<ProtocolPeer> ConnectPeer(int port = 0) {
        PeerOptions options;
        options.name = "fetcher";
        options.extraUserinfo = "\\rate\\25000\\snaps\\20";
        auto peer = std::make_unique<ProtocolPeer>(std::move(options));
        EXPECT_TRUE(peer->Open("127.0.0.1", port ? port : Cvar_IntegerOf("net_port")));
        for (int i = 0; i < 200 && peer->State() != PeerState::Primed; i++) {
            if (i % 10 == 0 && peer->State() <= PeerState::Challenging) peer->SendChallengeRequest();
            else if (i % 10 == 0 && peer->State() == PeerState::Connecting) peer->SendConnect();
            else if (peer->State() == PeerState::Connected) peer->SendMessage(0);
            Frame(peer.get());
        }
        EXPECT_EQ(peer->State(), PeerState::Primed);
        return peer;
    }

    // The peer's message in, one server frame, the server's answers read.
    void Frame(ProtocolPeer *peer, bool send = false) {
        if (send) peer->SendMessage(0);
        Pump();
        zaln::test::RunFrames(1, kFrameMsec);
        Pump();
        peer->Poll(0);
    }
    void Pump() {
        if (!relay_) return;
        for (int i = 0; i < 50 && relay_->Pump(); i++) {
        }
    }

    // Runs frames until the peer's download ends or the frame budget is spent.
    void RunDownload(ProtocolPeer *peer, const std::string &name, int maxFrames) {
        peer->StartDownload(name);
        for (int i = 0; i < maxFrames && !peer->DownloadFinished() && !peer->Disconnected(); i++) Frame(peer, true);
        // The acknowledgement of the end block reaches the server.
        for (int i = 0; i < 10; i++) Frame(peer, true);
    }

    serverClient_t *ClientOf(const ProtocolPeer &peer) { return &svs.clients[peer.ClientNum()]; }

    std::unique_ptr<svtest::LossyRelay> relay_;
};

// The whole pak arrives over the loopback unchanged, and the server closes
// the download when the end block is acknowledged.
TEST_F(Download, FivePakMegabytesArriveIdentical) {
    auto peer = ConnectPeer();
    RunDownload(peer.get(), "main/zdl_big.pk3", 20000);
    ASSERT_TRUE(peer->DownloadFinished());
    std::string source;
    ASSERT_TRUE(zaln::tools::ReadWholeFile(MainPath("zdl_big.pk3"), &source));
    EXPECT_EQ(peer->DownloadSize(), kBigPakBytes);
    ASSERT_EQ(peer->DownloadData().size(), source.size());
    EXPECT_TRUE(peer->DownloadData() == source);
    const serverClient_t *client = ClientOf(*peer);
    EXPECT_EQ(client->downloadName[0], '\0');
    EXPECT_EQ(client->download, 0);
    for (byte *block : client->downloadBlocks) EXPECT_EQ(block, nullptr);
    EXPECT_NE(zaln::test::TakeOutput().find("file \"main/zdl_big.pk3\" completed"), std::string::npos);
}

// Through a relay that loses a tenth of the datagrams the window is resent
// from the first unacknowledged block, and the file still arrives whole.
TEST_F(Download, ThroughTheLossyRelayTheFileArrivesIdentical) {
    relay_ = std::make_unique<svtest::LossyRelay>(Cvar_IntegerOf("net_port"), 18u);
    ASSERT_TRUE(relay_->Ready());
    relay_->SetImpairment(10, 0, 0);
    auto peer = ConnectPeer(relay_->Port());
    ASSERT_EQ(peer->State(), PeerState::Primed);
    RunDownload(peer.get(), "main/zdl_big.pk3", 60000);
    ASSERT_TRUE(peer->DownloadFinished());
    std::string source;
    ASSERT_TRUE(zaln::tools::ReadWholeFile(MainPath("zdl_big.pk3"), &source));
    ASSERT_EQ(peer->DownloadData().size(), source.size());
    EXPECT_TRUE(peer->DownloadData() == source);
    EXPECT_GT(relay_->dropped, 0);
    // Losses were made good by resending: more blocks came than the file has.
    EXPECT_GT(peer->DownloadBlocksReceived(), kBigPakBytes / SV_DOWNLOAD_BLOCK_SIZE + 1);
}

// The last block holds the rest of the file and an empty block follows it,
// also when the file is a whole number of blocks.
TEST_F(Download, BlocksEndWithAnEmptyOne) {
    struct row_t {
        const char *name;
        std::vector<int> lengths;
    };
    const row_t rows[] = {
        {"main/zdl_5000.pk3", {2048, 2048, 904, 0}},
        {"main/zdl_4096.pk3", {2048, 2048, 0}},
    };
    auto peer = ConnectPeer();
    serverClient_t *client = ClientOf(*peer);
    for (const row_t &row : rows) {
        SCOPED_TRACE(row.name);
        Begin(client, row.name);
        client->rate = 0;  // one block per message
        std::vector<block_t> blocks;
        for (int m = 0; m < 8; m++) {
            for (const block_t &b : SendOnce(client)) blocks.push_back(b);
        }
        std::string source;
        ASSERT_TRUE(zaln::tools::ReadWholeFile(MainPath(std::string(row.name).substr(5)), &source));
        ASSERT_EQ(blocks.size(), row.lengths.size());
        std::string joined;
        for (size_t i = 0; i < blocks.size(); i++) {
            EXPECT_EQ(blocks[i].number, static_cast<int>(i));
            EXPECT_EQ(blocks[i].length, row.lengths[i]);
            joined += blocks[i].data;
        }
        EXPECT_EQ(blocks[0].size, static_cast<int>(source.size()));
        EXPECT_TRUE(joined == source);
        SV_StopDownload_f(client);
    }
}

// Blocks per message follow the smaller of the client's rate and
// sv_dl_maxRate over one snapshot interval.
TEST_F(Download, BlocksPerMessageFollowTheRate) {
    struct row_t {
        int rate, snapshotMsec, maxRate, blocks;
    };
    const row_t rows[] = {
        {5000, 50, 42000, 1},
        {90000, 50, 42000, 2},
        {90000, 100, 100000, 5},
        {0, 50, 42000, 1},
    };
    auto peer = ConnectPeer();
    serverClient_t *client = ClientOf(*peer);
    for (const row_t &row : rows) {
        SCOPED_TRACE(row.rate);
        Cvar_ForceSet("sv_dl_maxRate", std::to_string(row.maxRate).c_str());
        Begin(client, "main/zdl_big.pk3");
        client->rate = row.rate;
        client->snapshotMsec = row.snapshotMsec;
        EXPECT_EQ(static_cast<int>(SendOnce(client).size()), row.blocks);
        SV_StopDownload_f(client);
    }
}

// Eight blocks go unacknowledged: nothing more goes until a second after
// the last one left, then the window again from its first block; an
// acknowledgement moves the window on.
TEST_F(Download, AnUnacknowledgedWindowIsResentAfterASecond) {
    auto peer = ConnectPeer();
    serverClient_t *client = ClientOf(*peer);
    Begin(client, "main/zdl_big.pk3");
    client->rate = 0;
    auto send = [&]() {
        std::vector<int> numbers;
        for (const block_t &b : SendOnce(client)) numbers.push_back(b.number);
        return numbers;
    };
    for (int i = 0; i < SV_DOWNLOAD_WINDOW; i++) EXPECT_EQ(send(), std::vector<int>{i});
    EXPECT_TRUE(send().empty());
    svs.time += SV_DOWNLOAD_RESEND_MSEC;
    EXPECT_TRUE(send().empty());
    svs.time += 1;
    EXPECT_EQ(send(), std::vector<int>{0});
    // Block 0 acknowledged: the window now reaches block 8.
    Cmd_SplitLine("nextdl 0");
    SV_NextDownload_f(client);
    EXPECT_EQ(client->downloadClientBlock, 1);
    EXPECT_EQ(client->state, CS_PRIMED);
    std::vector<int> rest;
    for (int i = 0; i < SV_DOWNLOAD_WINDOW; i++) {
        for (int n : send()) rest.push_back(n);
    }
    EXPECT_EQ(rest, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    SV_StopDownload_f(client);
}

// The payload bytes of each datagram the server sent to clients, read from
// its showpackets lines: "server send LEN : s=S ack=A" (LEN with the 4-byte
// sequence) or "server send LEN : s=S fragment=START,LENGTH".
std::vector<int> SentPayloads(const std::string &output) {
    std::vector<int> lengths;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("server send ", 0) != 0) continue;
        const size_t fragment = line.find("fragment=");
        if (fragment == std::string::npos) lengths.push_back(std::stoi(line.substr(12)) - 4);
        else lengths.push_back(std::stoi(line.substr(line.find(',', fragment) + 1)));
    }
    return lengths;
}

// A download's fragmented messages go as the client's rate allows, not one
// fragment per server frame: several in one frame when the rate has room,
// between frames too when the program runs more often than the server
// frame, and the bytes sent stay within what the rate allows over the time
// run, plus one frame's catch-up and the last datagram (packet headers
// counted as the rate counts them).
TEST_F(Download, FragmentsGoAsTheRateAllows) {
    struct row_t {
        int rate, stepMsec;
    };
    const row_t rows[] = {{90000, kFrameMsec}, {90000, 5}, {25000, kFrameMsec}, {25000, 5}};
    for (const row_t &row : rows) {
        SCOPED_TRACE(std::to_string(row.rate) + " every " + std::to_string(row.stepMsec) + " ms");
        Cvar_ForceSet("sv_dl_maxRate", std::to_string(row.rate).c_str());
        auto peer = ConnectPeer();
        serverClient_t *client = ClientOf(*peer);
        client->rate = row.rate;
        zaln::test::Execute("set showpackets 1");
        peer->StartDownload("main/zdl_big.pk3");
        peer->SendMessage(0);
        zaln::test::TakeOutput();

        const int started = zaln::test::Time();
        int64_t bytes = 0;
        int mostInOneFrame = 0, betweenFrames = 0;
        for (int t = 0; t < 3000; t += row.stepMsec) {
            const int frameBefore = svs.time;
            zaln::test::RunFrames(1, row.stepMsec);
            const std::vector<int> sent = SentPayloads(zaln::test::TakeOutput());
            for (int length : sent) bytes += length + SV_PACKET_HEADER_BYTES;
            if (svs.time == frameBefore) betweenFrames += static_cast<int>(sent.size());
            else mostInOneFrame = std::max(mostInOneFrame, static_cast<int>(sent.size()));
            peer->Poll(0);
            peer->SendMessage(0);
        }
        const int elapsed = zaln::test::Time() - started;
        zaln::test::Execute("set showpackets 0");
        ASSERT_FALSE(peer->Disconnected());
        EXPECT_GT(peer->DownloadBlocksReceived(), 0);

        // One 1300-byte fragment and its headers take 1348 * 1000 / rate ms.
        const int perFrame = kFrameMsec * row.rate / 1000 / (1300 + SV_PACKET_HEADER_BYTES);
        if (row.stepMsec == kFrameMsec) EXPECT_GE(mostInOneFrame, std::max(perFrame, 1));
        else EXPECT_GT(betweenFrames, 0);
        // The last datagram may leave just before the end, its time at the
        // rate still to come.
        EXPECT_LE(bytes, int64_t(row.rate) * (elapsed + kFrameMsec) / 1000 + 1300 + SV_PACKET_HEADER_BYTES);
        EXPECT_GE(bytes, int64_t(row.rate) * elapsed / 1000 * 8 / 10);
        SV_StopDownload_f(client);
        zaln::test::Execute("killserver");
        svtest::StartSampleMap();
    }
}

// An acknowledgement out of order drops the client.
TEST_F(Download, AWrongAcknowledgementDropsTheClient) {
    auto peer = ConnectPeer();
    serverClient_t *client = ClientOf(*peer);
    Begin(client, "main/zdl_big.pk3");
    SendOnce(client);
    Cmd_SplitLine("nextdl 3");
    SV_NextDownload_f(client);
    EXPECT_EQ(client->state, CS_ZOMBIE);
    EXPECT_EQ(client->download, 0);
    EXPECT_EQ(client->downloadBlocks[0], nullptr);
}

// Names that are not mounted paks drop the client; a stock pak and a
// server without downloads answer with a refusal block carrying the reason.
TEST_F(Download, RefusedNamesGetTheirReasons) {
    const std::string absolute = MainPath("zdl_big.pk3");
    struct row_t {
        std::string name;
        int allowDownload;
        bool dropped;
        std::string reason;  // in the refusal block, or in the disconnect command
    };
    const row_t rows[] = {
        {"main/pak0.pk3", 1, false, "Cannot autodownload orn pk3 file \"main/pak0.pk3\""},
        {"MAIN/PAK0.PK3", 1, false, "Cannot autodownload orn pk3 file \"MAIN/PAK0.PK3\""},
        {"main/zdl_5000.pk3", 0, false,
         "Could not download \"main/zdl_5000.pk3\" because autodownloading is disabled on the server.\n\n"
         "Set autodownload to No in your settings and you might be able to connect even if you do have the "
         "file.\n"},
        {"main/../main/zdl_big.pk3", 1, true, "illegal download request"},
        {absolute, 1, true, "illegal download request"},
        {"main/maps/sample.bsp", 1, true, "illegal download request"},
        {"main/zdl_missing.pk3", 1, true, "illegal download request"},
    };
    for (const row_t &row : rows) {
        SCOPED_TRACE(row.name);
        Cvar_ForceSet("sv_allowDownload", std::to_string(row.allowDownload).c_str());
        auto peer = ConnectPeer();
        RunDownload(peer.get(), row.name, 100);
        if (row.dropped) {
            EXPECT_TRUE(peer->Disconnected());
            bool found = false;
            for (const std::string &text : peer->ServerCommands()) {
                found = found || (text.rfind("disconnect", 0) == 0 && text.find(row.reason) != std::string::npos);
            }
            EXPECT_TRUE(found);
            EXPECT_FALSE(peer->DownloadFinished());
        } else {
            EXPECT_FALSE(peer->Disconnected());
            EXPECT_TRUE(peer->DownloadFinished());
            EXPECT_EQ(peer->DownloadSize(), -1);
            EXPECT_EQ(peer->DownloadRefusal(), row.reason);
            EXPECT_EQ(ClientOf(*peer)->downloadName[0], '\0');
        }
        zaln::test::Execute("killserver");
        svtest::StartSampleMap();
    }
}

// With downloads off, a pure server's refusal tells the user to get the
// file elsewhere.
TEST_F(Download, APureServerWithoutDownloadsSaysGetItElsewhere) {
    auto peer = ConnectPeer();
    serverClient_t *client = ClientOf(*peer);
    Cvar_ForceSet("sv_allowDownload", "0");
    Cvar_ForceSet("sv_pure", "1");
    Begin(client, "main/zdl_5000.pk3");
    std::vector<block_t> blocks = SendOnce(client);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].size, -1);
    EXPECT_NE(blocks[0].data.find("You will need to get this file elsewhere before you can connect to this pure server."),
              std::string::npos);
}

}  // namespace
