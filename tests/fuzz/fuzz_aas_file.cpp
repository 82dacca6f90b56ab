// The bot library's area-awareness file reader over arbitrary bytes, then
// the queries over whatever it accepted: point location, line and box
// traces, entity links, the optimiser and writing the world back. Nothing a
// file holds may make a query read outside the world's arrays.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "botlib/bl_aas_local.h"
#include "tests/botlib/fake_imports.h"

namespace {

float Coordinate(const uint8_t *data, size_t size, size_t at) {
    if (size == 0) return 0;
    return static_cast<float>(static_cast<int>(data[at % size]) * 16 - 1024);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    zaln::test::FakeBotImports imports;
    botLibExports_t *exports = BotLib_BuildExports(BOTLIB_API_VERSION, &imports.table);
    // The checksum the file claims, so that reading gets past it.
    if (size >= 12) {
        unsigned char word[4];
        for (int i = 0; i < 4; i++) word[i] = data[8 + i] ^ static_cast<unsigned char>((i * AAS_SCRAMBLE_MULTIPLIER) & 0xff);
        int32_t checksum;
        std::memcpy(&checksum, word, 4);
        exports->BotLibSetVariable("sv_mapChecksum", std::to_string(checksum).c_str());
    }
    imports.files["maps/fuzz_b0.aas"] = std::string(reinterpret_cast<const char *>(data), size);
    exports->BotLibSetVariable("maxentities", "64");
    exports->BotLibInit();
    exports->BotLoadMap("fuzz");
    AAS_SetCurrentWorld(0);
    if (AAS_IsLoaded()) {
        for (size_t k = 0; k < 8; k++) {
            const float a[3] = {Coordinate(data, size, k), Coordinate(data, size, k + 1), Coordinate(data, size, k + 2)};
            const float b[3] = {Coordinate(data, size, k + 3), Coordinate(data, size, k + 4), Coordinate(data, size, k + 5)};
            exports->AAS_PointAreaNum(a);
            int areas[32];
            float points[32][3];
            exports->AAS_TraceAreas(a, b, areas, points, 32);
            AAS_TraceBoundingBox(a, b, k & 1 ? PRES_NORMAL : PRES_CROUCH, 0);
            AAS_AreaPresenceType(static_cast<int>(k));
            AAS_FaceContainsPoint(static_cast<int>(k), a, 0.1f);
            botEntityUpdate_t state{};
            state.solid = 2;
            for (int i = 0; i < 3; i++) {
                state.origin[i] = a[i];
                state.mins[i] = -16;
                state.maxs[i] = 16;
            }
            exports->BotUpdateEntity(static_cast<int>(k), &state);
        }
        exports->BotLibSetVariable("forcewrite", "1");
        exports->BotLibSetVariable("nooptimize", "0");
        exports->BotStartFrame(1);
    }
    exports->BotLibShutdown();
    if (imports.ZoneBlocks() != 0 || imports.badFrees != 0 || imports.filesOpen() != 0) __builtin_trap();
    return 0;
}
