// Any bytes as a demo file played back: the client reads its records,
// parses each message as the server's (gamestates, configuration strings,
// baselines, snapshots, server commands) and lets the sample client game
// read what they left, as a time demo so that every frame moves the demo
// on. Playback ends at the end of the file, a broken record or a drop.
#include <cstdint>

#include "client/cl_demo_local.h"
#include "tests/fuzz/fuzz_client_common.h"
#include "tests/fuzz/fuzz_net_common.h"
#include "tests/shim/shim.h"

namespace {
// Frames of one input; each reads at least one record while the game runs.
constexpr int MAX_FRAMES = 400;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    zaln::fuzz::StartClientGameFuzzCore("fuzzcldemo", ZALN_BINARY_DIR);
    Cvar_ForceSet("timedemo", "1");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    zaln::fuzz::NextInput();
    FS_WriteFile(va("demos/fuzz.dm_%d", CL_PROTOCOL_VERSION), data, static_cast<int>(size));
    try {
        Cmd_ExecuteLine("demo fuzz");
        for (int frame = 0; frame < MAX_FRAMES && CL_DemoPlaying(); frame++) {
            CL_SetCGameTime();
            SCR_UpdateScreen();
        }
        if (CL_DemoPlaying()) CL_DropConnection(1);
    } catch (const zaln::EngineError &) {
        Com_ClearErrorState();
        CL_DropConnection(1);
    }
    zaln::test::TakeOutput();
    return 0;
}
