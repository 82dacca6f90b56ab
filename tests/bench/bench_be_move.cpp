// One frame of movement for each of 64 bots spread over the course map:
// BotMoveStateInit and BotMoveTowardGoal per bot towards the course's end,
// timed against the 50 ms of a server frame.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "botlib/be_ai_move.h"
#include "tests/botlib/bot_simulator.h"
#include "tests/botlib/fake_imports.h"
#include "tools/course_map_writer.h"

namespace {

// Loads the course into the library over a fake engine, waits until its areas are initialised, and
// places the bots in four rows of 16. The timed loop then starts a frame and takes each bot
// through state setup, movement and the collection of its input. The start records are not changed
// between frames, so the bots are put back at the same places and the frames stay comparable.
constexpr int kBots = 64;
constexpr double kServerFrame = 0.050;

void BM_MoveTowardGoal64(benchmark::State &state) {
    zaln::test::FakeBotImports imports;
    // Engine traces are answered by the library's own area trace. A null mins, or no width in x,
    // counts as a point and is traced crouched; a box is traced at normal size when its top is
    // above 16, so a maxs[2] of 32 gives PRES_NORMAL and 16 gives PRES_CROUCH.
    imports.table.Trace = [](botTraceResult_t *r, const float *start, const float *mins, const float *maxs,
                             const float *end, int, int) {
        *r = botTraceResult_t{};
        const bool point = !mins || (mins[0] == 0 && maxs[0] == 0);
        const aasTraceResult_t t = AAS_TraceBoundingBox(start, end, !point && maxs[2] > 16 ? PRES_NORMAL : PRES_CROUCH, -1);
        r->startsolid = t.startsolid;
        r->fraction = t.fraction;
        for (int i = 0; i < 3; i++) r->endpos[i] = t.endpos[i];
        r->entityNum = t.fraction < 1 ? 1022 : 1023;
    };
    const zaln::tools::courseDesc_t course = zaln::tools::Course_Describe();
    imports.entityText = zaln::tools::Course_BuildMap(course).entities;
    const std::vector<uint8_t> bytes = zaln::tools::AAS_WriteFileBytes(zaln::tools::Course_BuildAreas(course), 0);
    imports.files["maps/course_b0.aas"] = std::string(bytes.begin(), bytes.end());
    botLibExports_t *e = BotLib_BuildExports(BOTLIB_API_VERSION, &imports.table);
    e->BotLibSetVariable("sv_mapChecksum", "0");
    e->BotLibInit();
    e->BotLoadMap("course");
    float time = 1;
    AAS_SetCurrentWorld(0);
    while (!AAS_IsInitialized()) {
        e->BotStartFrame(time += 0.05f);
        AAS_SetCurrentWorld(0);
    }
    int flags = TRAVELFLAG_AIR | TRAVELFLAG_WATER;
    for (int t = BTT_WALK; t <= BTT_FUNC_BOB; t++) flags |= AAS_TravelTypeFlag(t);
    // Cleared after the loop, so that no travel type added there can leave it set.
    flags &= ~TRAVELFLAG_INVALID;
    botGoal_t goal{};
    goal.origin[0] = 3200, goal.origin[1] = 64, goal.origin[2] = 152;
    // The lookup needs the loaded world to be the current one, so it comes after the wait above.
    goal.areanum = AAS_PointAreaNum(goal.origin);
    int handles[kBots];
    botMoveInit_t inits[kBots];
    for (int b = 0; b < kBots; b++) {
        handles[b] = e->BotMoveStateAlloc();
        inits[b] = botMoveInit_t{};
        inits[b].origin[0] = 40 + (b % 16) * 60.0f;  // along A to E
        inits[b].origin[1] = 30 + (b / 16) * 20.0f;
        inits[b].origin[2] = 24;
        inits[b].entitynum = 1;
        inits[b].client = b;
        inits[b].thinktime = 0.05f;
        inits[b].presencetype = PRES_NORMAL;
        inits[b].initflags = BMF_ON_GROUND;
        // Bots over the raised floors stand on them.
        const float x = inits[b].origin[0];
        // Columns 0 to 3 stand at 24, 4 to 7 at 42, 8 to 12 at 54 and the last three at 94: bot 21
        // is in column 5, at x = 340, and gets 42.
        inits[b].origin[2] = x < 256 ? 24 : x < 512 ? 42 : x < 768 ? 54 : 94;
    }
    for (auto _ : state) {
        e->BotStartFrame(time += 0.05f);
        for (int b = 0; b < kBots; b++) {
            e->BotMoveStateInit(handles[b], &inits[b]);
            botMoveResult_t result;
            e->BotMoveTowardGoal(&result, handles[b], &goal, flags);
            botInputRecord_t input;
            e->BotAct_TakeInput(b, 0.05f, &input);
            // The input is cleared once taken, so the next frame starts without this one's.
            e->BotAct_ResetInput(b, nullptr);
            benchmark::DoNotOptimize(result);
        }
    }
    // The inverted rate comes out as the time of one iteration divided by the server frame: 5 ms
    // for the 64 bots shows as 0.1.
    state.counters["frame_share"] = benchmark::Counter(kServerFrame, benchmark::Counter::kIsIterationInvariantRate |
                                                                            benchmark::Counter::kInvert);
    e->BotLibShutdown();
}
BENCHMARK(BM_MoveTowardGoal64)->Unit(benchmark::kMicrosecond);

}  // namespace
