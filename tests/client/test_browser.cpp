// The server browser on the real core: replies fed through the client's
// connectionless packet entry as they arrive from the network, the ping
// slots, and "servercache.dat" written and read in the home path.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/cl_local.h"
#include "client/cl_modules_local.h"
#include "tests/shim/shim.h"

namespace fs = std::filesystem;
using zaln::test::Execute;
using zaln::test::TakeOutput;

namespace {

fs::path home;

netAddress_t Address(const char *text) {
    netAddress_t a{};
    EXPECT_TRUE(NET_ParseAddress(text, &a)) << text;
    return a;
}

// A connectionless packet: four 0xFF bytes and the bytes given.
void Receive(const netAddress_t &from, const std::string &bytes) {
    std::vector<byte> packet(4, 0xff);
    packet.insert(packet.end(), bytes.begin(), bytes.end());
    msg_t msg;
    MSG_Setup(&msg, packet.data(), static_cast<int>(packet.size()));
    msg.length = static_cast<int>(packet.size());
    CL_HandleOobPacket(&from, &msg);
}

std::string MasterReply(int count, bool endMarker) {
    std::string reply = "getserversResponse";
    for (int i = 0; i < count; i++) {
        reply += '\\';
        const char entry[6] = {10, 0, static_cast<char>(i >> 8), static_cast<char>(i), 0x6d, 0x38};
        reply.append(entry, 6);
    }
    reply += endMarker ? "\\EOT" : "\\";
    return reply;
}

class ClBrowser : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        home = zaln::test::PrivateFolder() / "browserhome";
        fs::create_directories(home);
        const std::string args = " +set net_noudp 1 +set fs_homepath " + home.string();
        zaln::test::StartCoreInFolder("browserbase", args.c_str());
        zaln::test::RunFrames(1);
        CL_RegisterVariables();
        CL_RegisterClientCommands();
    }
    void SetUp() override {
        zaln::test::AdvanceTime(1000);
        clBrowser = browserLists_t{};
        for (int i = 0; i < 16; i++) CL_ClearPingSlot(i);
        Cvar_ForceSet("developer", "0");
        TakeOutput();
    }
};

TEST_F(ClBrowser, MasterRepliesFillTheirListAndStopAtTheirLimits) {
    const netAddress_t master = Address("127.0.0.1:27950");
    Cvar_ForceSet("cl_master", "");
    Execute("globalservers 0 60");
    EXPECT_EQ(clBrowser.globalCount, -1);
    Receive(master, MasterReply(300, true));
    EXPECT_EQ(clBrowser.globalCount, 256);   // at most 256 addresses a reply
    EXPECT_EQ(clBrowser.global[255].address.type, ADDR_IP);
    EXPECT_EQ(clBrowser.global[255].address.ip[3], 255);
    EXPECT_EQ(CL_PortOf(&clBrowser.global[255].address), 0x6d38);
    EXPECT_EQ(clBrowser.global[255].ping, -1);

    // Without the end marker the reply ends with the packet; master 1 fills
    // the secondary list, up to its 128 records.
    Execute("globalservers 1 60");
    EXPECT_EQ(clBrowser.secondaryCount, -1);
    Receive(master, MasterReply(200, false));
    EXPECT_EQ(clBrowser.secondaryCount, 128);
    EXPECT_EQ(clBrowser.globalCount, 256);
    // Another spelling of the word is not a master reply.
    Execute("globalservers 1 60");
    Receive(master, "GETSERVERSRESPONSE\\\x0a\x00\x00\x01\x6d\x38\\EOT");
    EXPECT_EQ(clBrowser.secondaryCount, -1);
}

TEST_F(ClBrowser, PingsTimeTheReplyAndFillTheRecordsOfThatServer) {
    const netAddress_t server = Address("localhost");
    clBrowser.favorites[3].address = server;
    clBrowser.favoriteCount = 4;
    Execute("ping localhost");
    EXPECT_EQ(CL_CountActivePings(), 1);
    EXPECT_EQ(clBrowser.favorites[3].ping, 0);
    // Another game's or protocol's reply is not an answer.
    Receive(server, std::string("infoResponse\n\\gamename\\other\\protocol\\60") + '\0');
    Receive(server, std::string("infoResponse\n\\gamename\\rirudi\\protocol\\59") + '\0');
    char text[64];
    int ping = -1;
    CL_GetPingResult(0, text, sizeof(text), &ping);
    EXPECT_EQ(ping, 0);
    // Answered within the same millisecond: 1 ms.
    Receive(server, std::string("infoResponse\n\\gamename\\RIRUDI\\protocol\\60\\hostname\\KestHost\\clients\\3"
                                "\\sv_maxclients\\8\\mapname\\sample") + '\0');
    CL_GetPingResult(0, text, sizeof(text), &ping);
    EXPECT_STREQ(text, "loopback");
    EXPECT_EQ(ping, 1);
    const serverBrowserEntry_t &record = clBrowser.favorites[3];
    EXPECT_STREQ(record.hostName, "KestHost");
    EXPECT_STREQ(record.mapName, "sample");
    EXPECT_EQ(record.clients, 3);
    EXPECT_EQ(record.maxClients, 8);
    EXPECT_EQ(record.ping, 1);
    CL_GetPingInfoText(0, text, sizeof(text));
    EXPECT_NE(std::string(text).find("\\hostname\\KestHost"), std::string::npos);
    CL_GetPingInfoText(16, text, sizeof(text));
    EXPECT_STREQ(text, "");

    // A server that does not answer shows its age once past the larger of
    // cl_maxPing and 100 ms.
    Cvar_ForceSet("cl_maxPing", "50");
    Execute("ping 10.0.0.9");
    cls.realTime += 150;
    CL_GetPingResult(1, text, sizeof(text), &ping);
    EXPECT_GE(ping, 100);
}

TEST_F(ClBrowser, WithEveryPingSlotWaitingTheOldestIsTaken) {
    for (int i = 0; i < 16; i++) {
        Execute(va("ping 10.0.1.%d", i + 1));
        cls.realTime += 10;
    }
    EXPECT_EQ(CL_CountActivePings(), 16);
    EXPECT_EQ(CL_TakePingSlot(), 0);
    EXPECT_EQ(CL_CountActivePings(), 16);   // not freed
    cls.realTime += 500;
    EXPECT_EQ(CL_TakePingSlot(), 0);
    EXPECT_EQ(CL_CountActivePings(), 15);
}

TEST_F(ClBrowser, StatusRepliesArePrintedAndKeptOnlyForAQueriedServer) {
    const netAddress_t server = Address("localhost");
    const std::string reply = "statusResponse\n\\sv_hostname\\KestHost\\mapname\\sample\n12 50 \"Kest Player\"\n3 7\n";
    EXPECT_EQ(Execute("serverstatus"), "Not connected to a server.\nUsage: serverstatus [server]\n");
    Receive(Address("10.0.0.7"), reply);
    EXPECT_EQ(TakeOutput(), "");
    Execute("serverstatus localhost");
    Receive(server, reply);
    EXPECT_EQ(TakeOutput(),
              "Server settings:\n"
              "sv_hostname             KestHost\n"
              "mapname                 sample\n"
              "\nPlayers:\nnum: score: ping: name:\n"
              "0    12     50    \"Kest Player\"\n"
              "1    3      7     unknown\n");
    char buffer[256];
    EXPECT_EQ(CL_QueryServerStatus("localhost", buffer, sizeof(buffer)), 1);
    EXPECT_STREQ(buffer, "\\sv_hostname\\KestHost\\mapname\\sample\\\\12 50 \"Kest Player\"\\3 7\\");
}

// A status query that had no answer is sent again once it is older than
// cl_serverStatusResendTime, also where the clock wraps between the two
// (a query sent again is no longer printed when its answer comes).
TEST_F(ClBrowser, UnansweredStatusQueriesAreSentAgainAcrossTheClockWrap) {
    const netAddress_t server = Address("10.0.0.5");
    const std::string reply = "statusResponse\n\\sv_hostname\\KestHost\n";
    const struct Case {
        int start, wait;
        bool resent;
    } cases[] = {{5000, 1000, true}, {5000, 500, false}, {INT_MAX - 200, 1000, true}, {INT_MAX - 200, 500, false}};
    char buffer[256];
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " + " << c.wait);
        CL_QueryServerStatus("", nullptr, 0);   // every slot free
        zaln::test::SetTime(c.start);
        EXPECT_EQ(CL_QueryServerStatus("10.0.0.5", buffer, sizeof(buffer)), 0);
        Execute("serverstatus 10.0.0.5");
        zaln::test::AdvanceTime(c.wait);
        EXPECT_EQ(CL_QueryServerStatus("10.0.0.5", buffer, sizeof(buffer)), 0);
        TakeOutput();
        Receive(server, reply);
        EXPECT_EQ(TakeOutput().find("Server settings:\n") == std::string::npos, c.resent);
        EXPECT_EQ(CL_QueryServerStatus("10.0.0.5", buffer, sizeof(buffer)), 1);
        EXPECT_STREQ(buffer, "\\sv_hostname\\KestHost\\\\");
    }
}

TEST_F(ClBrowser, TheServerCacheKeepsTheListsAndRefusesBadCounts) {
    clBrowser.globalCount = 2;
    clBrowser.secondaryCount = 1;
    clBrowser.favoriteCount = 1;
    Ko_strncpyz(clBrowser.global[1].hostName, "second", sizeof(clBrowser.global[1].hostName));
    clBrowser.favorites[0].ping = 42;
    CL_SaveServerCache();
    EXPECT_EQ(fs::file_size(home / "servercache.dat"), 470032u);
    clBrowser = browserLists_t{};
    CL_LoadServerCache();
    EXPECT_EQ(clBrowser.globalCount, 2);
    EXPECT_EQ(clBrowser.favoriteCount, 1);
    EXPECT_STREQ(clBrowser.global[1].hostName, "second");
    EXPECT_EQ(clBrowser.favorites[0].ping, 42);
    // Saved while a master query waits: that list is saved empty, the
    // others kept.
    clBrowser.globalCount = -1;
    CL_SaveServerCache();
    CL_LoadServerCache();
    EXPECT_EQ(clBrowser.globalCount, 0);
    EXPECT_EQ(clBrowser.favoriteCount, 1);

    // Counts beyond their lists, or a wrong check value, empty the lists;
    // texts without their end are cut.
    struct Case {
        int32_t header[4];
        int expectedGlobal;
    } cases[] = {{{5000, 0, 0, 470016}, 0}, {{1, 129, 0, 470016}, 0}, {{1, 0, -7, 470016}, 0},
                 {{1, 0, 0, 470015}, 0},    {{1, 0, 0, 470016}, 1}};
    for (const Case &c : cases) {
        std::ofstream out(home / "servercache.dat", std::ios::binary);
        out.write(reinterpret_cast<const char *>(c.header), sizeof(c.header));
        const std::string fill(470016, 'x');
        out.write(fill.data(), static_cast<std::streamsize>(fill.size()));
        out.close();
        CL_LoadServerCache();
        EXPECT_EQ(clBrowser.globalCount, c.expectedGlobal) << c.header[0] << " " << c.header[3];
        if (c.expectedGlobal) {
            EXPECT_EQ(std::string(clBrowser.global[0].hostName), std::string(31, 'x'));
        }
    }
}

}  // namespace
