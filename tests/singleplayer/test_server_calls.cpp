// The server game's calls that only the single-player program serves: the
// bot library's route query (its own export slot, before the slots the
// libraries share) and the copy of a file inside the game folder. The
// sample map runs with its navigation, so the bot library is live.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "botlib/bl_aas_local.h"
#include "botlib/botlib.h"
#include "server/server_local.h"
#include "tests/server/sv_fixture.h"
#include "tests/shim/shim.h"

namespace {

namespace fs = std::filesystem;

fs::path base;

class SpServerCalls : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        base = svtest::StartWithSampleMap("spcalls", " +set com_hunkMegs 160");
        for (const char *aas : {"sample_b0.aas", "sample_b1.aas"}) {
            fs::copy_file(fs::path(ZALN_BINARY_DIR) / "main/maps" / aas, base / "main/maps" / aas,
                          fs::copy_options::overwrite_existing);
        }
        zaln::test::RunFrames(1);
        zaln::test::Execute("map sample");
        zaln::test::RunFrames(1);
    }

    static vmWord_t Call(std::vector<vmWord_t> words) {
        words.resize(VM_SYSCALL_WORDS);
        return SV_GameSyscallDispatch(words.data());
    }
    static vmWord_t Word(const void *pointer) { return reinterpret_cast<vmWord_t>(pointer); }

    static std::string Read(const fs::path &path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void Write(const fs::path &path, const std::string &text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    static fs::path GameFolder() { return fs::path(Cvar_StringOf("fs_homepath")) / "main"; }
};

// Call 323 answers the route query of export slot 19 with the module's
// start, goal, travel flags and out point, as the library itself does.
TEST_F(SpServerCalls, RouteQueryReachesTheLibrarysOwnSlot) {
    ASSERT_NE(gvm, nullptr);
    ASSERT_NE(botlib_export, nullptr);
    ASSERT_TRUE(botlib_export->AAS_IsInitialized());
    const int travel = 0x0fffffff;
    const int areaCount = aasWorld->count[AASLUMP_AREAS];
    ASSERT_GT(areaCount, 2);
    const aasArea_t *areas = AAS_AREAS(aasWorld);

    // A start and a goal in one area: the start is the point.
    float point[3] = {0, 0, 0};
    const float *start = areas[1].center;
    ASSERT_EQ(botlib_export->AAS_PointAreaNum(start), 1);
    const vmWord_t same = Call({323, Word(start), Word(start), travel, Word(point)});
    EXPECT_NE(same, 0);
    EXPECT_EQ(std::vector<float>(point, point + 3), std::vector<float>(start, start + 3));

    // Routes to every other area's centre: the call gives the library's
    // answer and point.
    int routed = 0;
    for (int area = 2; area < areaCount; area++) {
        const float *goal = areas[area].center;
        float expected[3] = {0, 0, 0}, got[3] = {0, 0, 0};
        const int answer = botlib_export->AAS_FirstRoutePointSeeingGoal(start, goal, travel, expected);
        EXPECT_EQ(Call({323, Word(start), Word(goal), travel, Word(got)}), answer) << area;
        EXPECT_EQ(std::vector<float>(got, got + 3), std::vector<float>(expected, expected + 3)) << area;
        if (answer) routed++;
    }
    EXPECT_GT(routed, 0);

    // A start outside the world has no route.
    const float nowhere[3] = {50000, 50000, 50000};
    EXPECT_EQ(Call({323, Word(nowhere), Word(start), travel, Word(point)}), 0);
}

// Call 583 copies a file of the game folder to another name there and
// answers 0; journal files are not copied.
TEST_F(SpServerCalls, FileCopyStaysInTheGameFolder) {
    ASSERT_NE(gvm, nullptr);
    Write(GameFolder() / "save/current.svg", std::string("save\0body", 9));
    EXPECT_EQ(Call({583, Word("save/current.svg"), Word("save/slot2/current.svg")}), 0);
    EXPECT_EQ(Read(GameFolder() / "save/slot2/current.svg"), std::string("save\0body", 9));

    Write(GameFolder() / "journal.dat", "j");
    zaln::test::TakeOutput();
    EXPECT_EQ(Call({583, Word("journal.dat"), Word("save/journal.svg")}), 0);
    EXPECT_FALSE(fs::exists(GameFolder() / "save/journal.svg"));
    EXPECT_NE(zaln::test::TakeOutput().find("Ignoring journal files\n"), std::string::npos);

    EXPECT_EQ(Call({583, Word("save/current.svg"), Word("../outside.svg")}), 0);
    EXPECT_FALSE(fs::exists(GameFolder().parent_path() / "outside.svg"));
    // The server runs on.
    EXPECT_EQ(Cvar_IntegerOf("sv_running"), 1);
}

// The sample game's "addbot" gives a bot that walks from its spawn spot
// through the doors to the trigger of room C along the library's routes
// (a bot reaching it does not end the game).
TEST_F(SpServerCalls, AddedBotWalksToTheTrigger) {
    ASSERT_NE(gvm, nullptr);
    zaln::test::Execute("addbot");
    int bot = -1;
    for (int i = 1; i < sv_maxclients->integer; i++) {
        if (svs.clients[i].state == CS_ACTIVE && svs.clients[i].netchan.peer.type == ADDR_BOT) bot = i;
    }
    ASSERT_GE(bot, 1);
    const gameEntity_t *body = SV_GentityNum(bot);
    EXPECT_NE(body->r.svFlags & SVF_BOT, 0);
    const auto inTrigger = [body] {
        const float *o = body->r.currentOrigin;
        return o[0] > 1216 && o[0] < 1344 && o[1] > 768 && o[1] < 896;
    };
    const float start[2] = {body->r.currentOrigin[0], body->r.currentOrigin[1]};
    EXPECT_FALSE(inTrigger());
    int frames = 0;
    for (; frames < 1200 && !inTrigger(); frames++) zaln::test::RunFrames(1, 50);
    EXPECT_TRUE(inTrigger()) << "from " << start[0] << " " << start[1] << " to " << body->r.currentOrigin[0] << " "
                             << body->r.currentOrigin[1];
    EXPECT_EQ(Cvar_IntegerOf("sv_running"), 1);
    zaln::test::Execute("map sample");
    zaln::test::RunFrames(1);
}

// Bots added with "addbot" read their server commands as a bot game's do,
// so they outlive many time-out periods; a map change keeps them as bots
// (no snapshots for them, placed anew) that walk again, and a later
// "addbot" still finds a free slot.
TEST_F(SpServerCalls, AddedBotsStayThroughTimeOutsAndMapChanges) {
    ASSERT_NE(gvm, nullptr);
    zaln::test::Execute("kick allbots");  // an earlier test's bot
    zaln::test::RunFrames(1);
    Cvar_ForceSet("sv_timeout", "1");
    std::vector<int> bots;
    for (int n = 0; n < 3; n++) {
        zaln::test::Execute("addbot");
        for (int i = 1; i < sv_maxclients->integer; i++) {
            if (svs.clients[i].state == CS_ACTIVE && svs.clients[i].netchan.peer.type == ADDR_BOT &&
                std::find(bots.begin(), bots.end(), i) == bots.end())
                bots.push_back(i);
        }
    }
    ASSERT_EQ(bots.size(), 3u);
    for (int change = 1; change <= 3; change++) {
        zaln::test::RunFrames(120, 50);  // six seconds, six time-out periods
        const std::string changed = zaln::test::Execute("map sample");
        EXPECT_EQ(changed.find("timed out"), std::string::npos) << changed;
        std::vector<std::pair<float, float>> placed;
        for (int bot : bots) {
            ASSERT_EQ(svs.clients[bot].state, CS_ACTIVE) << "bot " << bot << ", map change " << change;
            const gameEntity_t *body = SV_GentityNum(bot);
            EXPECT_NE(body->r.svFlags & SVF_BOT, 0) << "bot " << bot << ", map change " << change;
            placed.emplace_back(body->r.currentOrigin[0], body->r.currentOrigin[1]);
        }
        zaln::test::RunFrames(20, 50);
        for (size_t n = 0; n < bots.size(); n++) {
            const float *now = SV_GentityNum(bots[n])->r.currentOrigin;
            const float dx = now[0] - placed[n].first, dy = now[1] - placed[n].second;
            EXPECT_GT(dx * dx + dy * dy, 100.0f) << "bot " << bots[n] << " stands at " << now[0] << " " << now[1]
                                                 << " after map change " << change;
        }
    }
    zaln::test::RunFrames(120, 50);
    for (int bot : bots) EXPECT_EQ(svs.clients[bot].state, CS_ACTIVE) << "bot " << bot;
    const std::string added = zaln::test::Execute("addbot");
    EXPECT_EQ(added.find("no free client slot"), std::string::npos) << added;
    int active = 0;
    for (int i = 1; i < sv_maxclients->integer; i++)
        active += svs.clients[i].state == CS_ACTIVE && svs.clients[i].netchan.peer.type == ADDR_BOT;
    EXPECT_EQ(active, 4);

    zaln::test::Execute("kick allbots");
    Cvar_ForceSet("sv_timeout", "120");
    zaln::test::Execute("map sample");
    zaln::test::RunFrames(1);
}

}  // namespace
