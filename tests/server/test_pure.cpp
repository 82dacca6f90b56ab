// The pure check of client connections: a pure server whose one pak holds
// the two client-side modules, and protocol peers answering it.
#include "tests/server/peer_fixture.h"
#include "tools/pk3_writer.h"

namespace {

// A pure server whose one pak holds the two client-side modules.
using zaln::peer::PeerOptions;

// One server and one pak serve the whole suite, so a test that changes a setting such as sv_pure
// has to put it back before it ends.
class SvClientPure : public svtest::SvPeerTest {
protected:
    static void SetUpTestSuite() {
        std::filesystem::path base = StartServer("svpure", " +set sv_pure 1");
        // Mounted by the map start of every test.
        zaln::tools::Pk3Writer pak;
        pak.Add(Sys_GetDllName("cgame"), "client game").Add(Sys_GetDllName("ui"), "interface").Add("gfx/a.tga", "pixels");
        ASSERT_TRUE(pak.Write((base / "main/zpak.pk3").string()));
    }
};

TEST_F(SvClientPure, APureAnswerNamingPaksTheServerDoesNotHaveDropsTheClient) {
    int c1 = 0, c2 = 0;
    ASSERT_EQ(FS_LookupPakFile(Sys_GetDllName("cgame"), &c1), 1);
    ASSERT_EQ(FS_LookupPakFile(Sys_GetDllName("ui"), &c2), 1);
    // atoi stops after the first number of the list, which is enough while a single pak is loaded;
    // the next check ties that number to the pak holding the client game.
    int pak = atoi(FS_ListLoadedPakPureSums());
    ASSERT_EQ(pak, c1);
    int feed = sv.checksumFeed;
    // Builds the text of an answer: the module checksums, "@", the content pak sums, then the
    // encoded count. With lead {5, 6}, sums {7} and count 9 it gives "5 6 @ 7 9".
    auto answer = [](std::initializer_list<int> lead, std::initializer_list<int> sums, int count) {
        std::string text;
        for (int v : lead) text += std::to_string(v) + " ";
        text += "@ ";
        for (int v : sums) text += std::to_string(v) + " ";
        return text + std::to_string(count);
    };
    // The accepted answers end in the feed XORed with each content sum and with how many sums
    // there are. Most refused ones keep that number consistent, so that only the named defect can
    // cause the refusal: a pak named twice cancels itself out, leaving feed ^ 2, while the wrong
    // count just lacks the final ^ 1.
    struct pure_t {
        const char *what;
        std::string answer;
        bool accepted;
    } const cases[] = {
        {"the server's own pak", answer({c1, c2}, {pak}, feed ^ pak ^ 1), true},
        {"no content pak at all", answer({c1, c2}, {}, feed), true},
        {"a pak the server has not loaded", answer({c1, c2}, {pak, 77}, feed ^ pak ^ 77 ^ 2), false},
        {"a pak named twice", answer({c1, c2}, {pak, pak}, feed ^ 2), false},
        {"a wrong encoded count", answer({c1, c2}, {pak}, feed ^ pak), false},
        {"another client-game pak", answer({c1 + 1, c2}, {pak}, feed ^ pak ^ 1), false},
        {"no separator", std::to_string(c1) + " " + std::to_string(c2) + " " + std::to_string(pak) + " 5", false},
        {"too short", answer({c1, c2}, {}, feed).substr(0, 5), false},
    };
    for (const pure_t &c : cases) {
        PeerOptions options;
        options.pureAnswer = c.answer;
        auto peer = MakePeer(options);
        ASSERT_TRUE(Connect(peer.get())) << c.what;
        Exchange({peer.get()}, 4);
        const serverClient_t *client = ClientOf(*peer);
        // gotCP is 1 for refused answers too: it tells that an answer was handled, and
        // pureAuthentic holds the verdict.
        EXPECT_EQ(client->gotCP, 1) << c.what;
        EXPECT_EQ(client->pureAuthentic, c.accepted ? 1 : 0) << c.what;
        EXPECT_EQ(client->state, c.accepted ? CS_ACTIVE : CS_ZOMBIE) << c.what;
        // Compared with !accepted, so an accepted client must also not have received the message.
        EXPECT_EQ(Received(*peer, "disconnect \"Unpure client detected. Invalid .PK3 files referenced!\""), !c.accepted)
            << c.what;
        zaln::test::Execute("clientkick " + std::to_string(peer->ClientNum()));
        zaln::test::RunFrames(60, 50);  // the zombie's slot comes free
    }
}

TEST_F(SvClientPure, WithoutAnAnswerAPureServerKeepsTheClientOut) {
    PeerOptions options;
    options.pureAnswer = "-";
    auto peer = MakePeer(options);
    ASSERT_TRUE(Connect(peer.get()));
    Exchange({peer.get()}, 6);
    serverClient_t *client = ClientOf(*peer);
    EXPECT_EQ(client->state, CS_PRIMED);

    // An answer of an earlier map's feed changes nothing.
    peer->QueueCommand("cp " + std::to_string(sv.checksumFeedServerId - 1) + " @ 0");
    Exchange({peer.get()}, 4);
    EXPECT_EQ(client->gotCP, 0);
    EXPECT_EQ(client->state, CS_PRIMED);
    // Shows that the command did arrive and was turned down; the unchanged state alone would look
    // the same had it been lost.
    EXPECT_NE(zaln::test::TakeOutput().find("ignoring outdated cp command from client peer\n"), std::string::npos);

    // Without a pure server no answer is needed.
    Cvar_ForceSet("sv_pure", "0");
    // The same connection goes on from CS_PRIMED to CS_ACTIVE, without connecting again.
    Exchange({peer.get()}, 2);
    EXPECT_EQ(client->state, CS_ACTIVE);
    Cvar_ForceSet("sv_pure", "1");
}

}  // namespace
