// The client's side of downloads, fed download blocks written here as the
// server writes them: the list of files taken one after the other, the
// temporary file that takes its name only when whole, the names that are
// never written, and the malformed blocks that end the connection.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/cl_local.h"
#include "tests/client/client_fixture.h"
#include "tests/shim/shim.h"

using zaln::test::CommandsSince;
using zaln::test::ErrorOf;
using zaln::test::ReadFile;

namespace fs = std::filesystem;
using zaln::test::TakeOutput;

namespace {

fs::path base;
fs::path home;

// One svc_download block in a message of its own, parsed as the client
// parses what the server sends. Block 0 carries the size; a negative size
// is a refusal followed by its reason instead of a length and data.
constexpr int LENGTH_OF_DATA = -100000;
void ParseBlock(int block, const std::string &data, int size = 0, int length = LENGTH_OF_DATA) {
    std::vector<byte> buffer(MAX_MSGLEN);
    msg_t msg;
    MSG_Setup(&msg, buffer.data(), static_cast<int>(buffer.size()));
    MSG_PutLong(&msg, clc.reliableSequence);
    MSG_PutByte(&msg, svc_download);
    MSG_PutShort(&msg, block);
    if (block == 0) MSG_PutLong(&msg, size);
    if (block == 0 && size < 0) {
        MSG_PutBytes(&msg, data.c_str(), static_cast<int>(data.size()) + 1);
    } else {
        MSG_PutShort(&msg, length == LENGTH_OF_DATA ? static_cast<int>(data.size()) : length);
        MSG_PutBytes(&msg, data.data(), static_cast<int>(data.size()));
    }
    MSG_PutByte(&msg, svc_endOfMessage);
    msg_t in;
    MSG_Setup(&in, buffer.data(), static_cast<int>(buffer.size()));
    in.length = msg.length;
    CL_ParseServerMessage(&in);
}

class ClDownload : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        base = zaln::test::PrivateFolder() / "dlbase";
        home = zaln::test::PrivateFolder() / "dlhome";
        zaln::test::StartClientCoreWithHome(base, home);
    }

    void SetUp() override {
        zaln::test::AdvanceTime(1000);
        CL_DropConnection(0);
        zaln::test::OpenLoopbackConnection(CONN_CONNECTED);
        Cvar_ForceSet("developer", "0");
        TakeOutput();
    }
    void TearDown() override { CL_DropConnection(0); }

    // Starts the downloads of a list as the gamestate's end does.
    int Begin(const char *list) {
        const int before = clc.reliableSequence;
        Ko_strncpyz(clc.downloadList, list, sizeof(clc.downloadList));
        CL_BeginDownload();
        return before;
    }
};

TEST_F(ClDownload, FilesOfTheListArriveOneAfterTheOtherUnderTheirLocalNames) {
    const int before = Begin("@mymod/one.pk3@mymod/one.pk3@mymod/two.pk3@mymod/two_local.pk3");
    EXPECT_EQ(CommandsSince(before), std::vector<std::string>{"download mymod/one.pk3"});
    EXPECT_STREQ(Cvar_StringOf("cl_downloadName"), "mymod/one.pk3");
    EXPECT_EQ(CL_DownloadInProgress(), 1);

    const std::string first(3000, 'a'), second = "second pak";
    int mark = clc.reliableSequence;
    ParseBlock(0, first.substr(0, 2048), static_cast<int>(first.size()));
    // Until the end block the file exists only under its temporary name.
    EXPECT_TRUE(fs::exists(home / "mymod/one.pk3.tmp"));
    EXPECT_FALSE(fs::exists(home / "mymod/one.pk3"));
    EXPECT_EQ(Cvar_IntegerOf("cl_downloadSize"), 3000);
    ParseBlock(1, first.substr(2048));
    EXPECT_EQ(Cvar_IntegerOf("cl_downloadCount"), 3000);
    ParseBlock(2, "");
    EXPECT_EQ(CommandsSince(mark),
              (std::vector<std::string>{"nextdl 0", "nextdl 1", "nextdl 2", "download mymod/two.pk3"}));
    EXPECT_EQ(ReadFile(home / "mymod/one.pk3"), first);
    EXPECT_FALSE(fs::exists(home / "mymod/one.pk3.tmp"));

    mark = clc.reliableSequence;
    ParseBlock(0, second, static_cast<int>(second.size()));
    ParseBlock(1, "");
    // After the last file the filesystem restarts and the server hears
    // "donedl" once, to send the gamestate again.
    EXPECT_EQ(CommandsSince(mark), (std::vector<std::string>{"nextdl 0", "nextdl 1", "donedl"}));
    EXPECT_EQ(ReadFile(home / "mymod/two_local.pk3"), second);
    EXPECT_EQ(CL_DownloadInProgress(), 0);
    EXPECT_STREQ(Cvar_StringOf("cl_downloadName"), "");
    EXPECT_EQ(clc.downloadRestart, 0);
}

TEST_F(ClDownload, BlocksOutOfOrderAreDroppedAndMalformedOnesEndTheGame) {
    Begin("@main/zdl.pk3@main/zdl.pk3");
    const int mark = clc.reliableSequence;
    ParseBlock(0, "abc", 6);
    ParseBlock(3, "zzz");   // not the block expected: dropped
    ParseBlock(0, "xyz", 6);   // a repeat: dropped
    ParseBlock(1, "def");
    ParseBlock(2, "");
    EXPECT_EQ(CommandsSince(mark), (std::vector<std::string>{"nextdl 0", "nextdl 1", "nextdl 2", "donedl"}));
    EXPECT_EQ(ReadFile(home / "main/zdl.pk3"), "abcdef");

    // Lengths travel as signed 16 bits: 40000 arrives negative.
    for (int length : {40000, -2}) {
        Begin("@main/zdl2.pk3@main/zdl2.pk3");
        const std::string error = ErrorOf([&] { ParseBlock(1, "", 0, length); });
        EXPECT_EQ(error.rfind("CL_ParseDownload: Invalid size ", 0), 0u) << length << ": " << error;
    }
    Begin("@main/zdl3.pk3@main/zdl3.pk3");
    EXPECT_EQ(ErrorOf([] { ParseBlock(0, "Cannot autodownload that", -1); }), "Cannot autodownload that");
}

TEST_F(ClDownload, LocalNamesOutsideAGameFolderOrOfStockPaksAreNeverWritten) {
    struct Case {
        const char *name;
        int acceptable;
    } cases[] = {
        {"main/extra.pk3", 1},      {"mymod/maps1.PK3", 1},    {"main/pak0.pk3", 0},
        {"MAIN/Pak3.pk3", 0},       {"main/mp_pak1.pk3", 0},   {"zaln/sp_pak2.pk3", 0},
        {"main/mp_bin.pk3", 0},     {"extra.pk3", 0},          {"/main/extra.pk3", 0},
        {"../main/extra.pk3", 0},   {"main/../x.pk3", 0},      {"main/sub/x.pk3", 0},
        {"main\\x.pk3", 0},         {"c:/main/x.pk3", 0},      {"main/x.cfg", 0},
        {"main/.pk3", 0},           {"main/x.pk3.tmp", 0},     {"", 0},
    };
    for (const Case &c : cases) EXPECT_EQ(CL_IsAcceptableDownloadName(c.name), c.acceptable) << c.name;

    // A refused pair is skipped; the next one is fetched.
    const int before = Begin("@main/pak0.pk3@main/pak0.pk3@evil.pk3@../../evil.pk3@main/good.pk3@main/good.pk3");
    EXPECT_EQ(CommandsSince(before), std::vector<std::string>{"download main/good.pk3"});
    const std::string out = TakeOutput();
    EXPECT_NE(out.find("Refusing to download \"main/pak0.pk3\""), std::string::npos) << out;
    EXPECT_NE(out.find("Refusing to download \"../../evil.pk3\""), std::string::npos) << out;
}

TEST_F(ClDownload, AMalformedListEndsTheDownloadsAndADisconnectKeepsTheTemporaryFile) {
    // A pair without its second '@' is the end of the list.
    clc.downloadRestart = 1;
    const int before = Begin("@main/only_remote.pk3");
    EXPECT_EQ(CommandsSince(before), std::vector<std::string>{"donedl"});
    EXPECT_EQ(CL_DownloadInProgress(), 0);

    Begin("@main/cut.pk3@main/cut.pk3");
    ParseBlock(0, "partial", 100);
    CL_DropConnection(0);
    EXPECT_EQ(CL_DownloadInProgress(), 0);
    EXPECT_STREQ(Cvar_StringOf("cl_downloadName"), "");
    EXPECT_EQ(ReadFile(home / "main/cut.pk3.tmp"), "partial");
    EXPECT_FALSE(fs::exists(home / "main/cut.pk3"));
}

}  // namespace
