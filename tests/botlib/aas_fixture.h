// The fixture of the area-awareness tests: worlds written by the project's
// own writer, served by the fake import table as the files of map "test".
#pragma once

#include <string>

#include "botlib/bl_aas_local.h"
#include "tests/botlib/botlib_fixture.h"
#include "tools/aas_writer.h"

namespace zaln::test {

inline constexpr int kTestChecksum = 1234;

// One box of free space.
inline tools::aasBoxDesc_t Box(float x0, float y0, float z0, float x1, float y1, float z1,
                               int presence = PRES_NORMAL | PRES_CROUCH) {
    tools::aasBoxDesc_t d;
    d.mins[0] = x0, d.mins[1] = y0, d.mins[2] = z0;
    d.maxs[0] = x1, d.maxs[1] = y1, d.maxs[2] = z1;
    d.presencetype = presence;
    return d;
}

class AasTest : public BotLibTest {
protected:
    void SetUp() override {
        BotLibTest::SetUp();
        exports->BotLibSetVariable("sv_mapChecksum", "1234");
    }

    void TearDown() override {
        if (blGlobals.setup) exports->BotLibShutdown();
        // The worlds' blocks are the fake hunk's, gone with it: the next
        // case of this process starts from empty worlds.
        AAS_BSPEntitiesFree();
        for (aasWorld_t &w : aasWorlds) w = aasWorld_t{};
        aasWorld = &aasWorlds[0];
        BotLibTest::TearDown();
    }

    static std::string Bytes(const tools::aasWorldLumps_t &w, int checksum = kTestChecksum) {
        const std::vector<uint8_t> b = tools::AAS_WriteFileBytes(w, checksum);
        return std::string(b.begin(), b.end());
    }

    // Sets the library up and loads map "test" with the world as both files
    // (or as "_b0" only).
    int Load(const tools::aasWorldLumps_t &w, bool both = true) {
        imports.files["maps/test_b0.aas"] = Bytes(w);
        if (both) imports.files["maps/test_b1.aas"] = Bytes(w);
        EXPECT_EQ(exports->BotLibInit(), BLR_OK);
        const int result = exports->BotLoadMap("test");
        AAS_SetCurrentWorld(0);
        return result;
    }

};

}  // namespace zaln::test
