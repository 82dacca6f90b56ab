// The route cache reader over arbitrary bytes, on the fixed world of the
// sample map, then route queries and a hide search over whatever it
// accepted (or rebuilt). No record may make routing read outside the
// world's arrays, and every block read from a rejected file comes back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "botlib/bl_aas_local.h"
#include "tests/botlib/fake_imports.h"
#include "tools/aas_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::vector<uint8_t> world =
        zaln::tools::AAS_WriteFileBytes(zaln::tools::SampleMap_DescribeAreas().Build(), 0);
    zaln::test::FakeBotImports imports;
    // A floor 24 units below every point above it, so areas get waypoints
    // and visibility rows when the file is rebuilt.
    imports.table.Trace = [](botTraceResult_t *r, const float *start, const float *, const float *, const float *end,
                             int, int) {
        *r = botTraceResult_t{};
        r->entityNum = 1023;
        r->fraction = 1;
        for (int i = 0; i < 3; i++) r->endpos[i] = end[i];
        if (start[2] > 24 && end[2] < 24) {
            r->fraction = (start[2] - 24) / (start[2] - end[2]);
            r->endpos[2] = 24;
        }
    };
    botLibExports_t *exports = BotLib_BuildExports(BOTLIB_API_VERSION, &imports.table);
    imports.files["maps/fuzz_b0.aas"] = std::string(world.begin(), world.end());
    imports.files["maps/fuzz_b0.rcd"] = std::string(reinterpret_cast<const char *>(data), size);
    exports->BotLibSetVariable("maxentities", "64");
    exports->BotLibInit();
    exports->BotLoadMap("fuzz");
    exports->BotStartFrame(1);
    AAS_SetCurrentWorld(0);
    const int numAreas = aasWorld->count[AASLUMP_AREAS];
    for (int goal = 0; goal <= numAreas; goal++) {
        for (int start = 0; start <= numAreas; start++) {
            const float *origin = start > 0 && start < numAreas ? AAS_AREAS(aasWorld)[start].center : nullptr;
            exports->AAS_TravelTimeExport(start, origin, goal, AAS_DEFAULT_TRAVELFLAGS);
            AAS_AreaVisibleFrom(start, goal);
        }
        exports->BotStartFrame(1 + 0.05f * static_cast<float>(goal + 1));
        AAS_SetCurrentWorld(0);
    }
    const float origin[3] = {256, 112, 24}, enemy[3] = {112, 256, 24};
    float hide[3];
    exports->AAS_HidePositionExport(origin, 1, 3, enemy, 2, 1, hide);
    exports->BotLibShutdown();
    for (aasWorld_t &w : aasWorlds) w = aasWorld_t{};
    aasWorld = &aasWorlds[0];
    if (imports.ZoneBlocks() != 0 || imports.badFrees != 0 || imports.filesOpen() != 0) __builtin_trap();
    return 0;
}
