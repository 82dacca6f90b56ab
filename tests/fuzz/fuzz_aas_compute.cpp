// The bot library's reachability, cluster and routing computation over a
// small world made from fuzzed bytes: up to 64 boxes with any flags,
// contents, presence and ladder sides, vertexes moved off their boxes, and
// the rest of the input as the map's entity text (with model bounds from
// the same bytes). The world passes the reader, then is computed to the end.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "botlib/bl_aas_local.h"
#include "tests/botlib/fake_imports.h"
#include "tools/aas_writer.h"

namespace {

const uint8_t *fuzzData = nullptr;
size_t fuzzSize = 0;

uint8_t Byte(size_t at) { return fuzzSize ? fuzzData[at % fuzzSize] : 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    fuzzData = data;
    fuzzSize = size;
    const int numBoxes = 1 + data[0] % 64;
    constexpr size_t kBoxBytes = 10;
    size_t at = 1;
    zaln::tools::AasBuilder builder;
    for (int i = 0; i < numBoxes && at + kBoxBytes <= size; i++, at += kBoxBytes) {
        const uint8_t *b = data + at;
        zaln::tools::aasBoxDesc_t d;
        for (int k = 0; k < 3; k++) {
            d.mins[k] = static_cast<float>(static_cast<int8_t>(b[k])) * 16;
            d.maxs[k] = d.mins[k] + 8 + static_cast<float>(b[3 + k] % 32) * 8;
        }
        d.areaflags = b[6] & 0x7;
        d.contents = (b[7] & 0x7) | (b[7] & 0xc0) | ((b[7] & 0x8) ? 0x100 : 0);
        d.ladderSides = b[8] & 0x1f;
        d.presencetype = (b[9] & 1) ? PRES_CROUCH : PRES_NORMAL | PRES_CROUCH;
        builder.AddBox(d);
    }
    zaln::tools::aasWorldLumps_t world = builder.Build();
    // Some vertexes moved: faces no longer flat or convex.
    const uint8_t moves = Byte(at++) % 8;
    for (uint8_t m = 0; m < moves && !world.vertexes.empty(); m++, at += 2) {
        aasVertex_t &v = world.vertexes[Byte(at) % world.vertexes.size()];
        v.v[Byte(at + 1) % 3] += static_cast<float>(static_cast<int8_t>(Byte(at + 1))) * 4;
    }
    const std::vector<uint8_t> file = zaln::tools::AAS_WriteFileBytes(world, 77);

    zaln::test::FakeBotImports imports;
    if (at < size) imports.entityText.assign(reinterpret_cast<const char *>(data + at), size - at);
    imports.table.ModelBounds = [](int model, const float *, float *mins, float *maxs, float *origin) {
        for (int k = 0; k < 3; k++) {
            mins[k] = static_cast<float>(static_cast<int8_t>(Byte(static_cast<size_t>(model) * 7 + k))) * 16;
            maxs[k] = mins[k] + static_cast<float>(Byte(static_cast<size_t>(model) * 7 + 3 + k)) * 2;
            origin[k] = 0;
        }
    };
    imports.table.PointContents = [](const float *p) {
        return (static_cast<int>(p[2]) & 64) ? 0x20 : (static_cast<int>(p[0]) & 128) ? 0x8 : 0;
    };
    botLibExports_t *exports = BotLib_BuildExports(BOTLIB_API_VERSION, &imports.table);
    exports->BotLibSetVariable("sv_mapChecksum", "77");
    exports->BotLibSetVariable("maxentities", "64");
    imports.files["maps/fuzz_b0.aas"] = std::string(file.begin(), file.end());
    exports->BotLibInit();
    exports->BotLoadMap("fuzz");
    AAS_SetCurrentWorld(0);
    // A world of at most 64 areas is done in well under 100 frames.
    for (int frame = 0; frame < 200 && AAS_IsLoaded() && !AAS_IsInitialized(); frame++) {
        exports->BotStartFrame(1 + frame * 0.05f);
        AAS_SetCurrentWorld(0);
    }
    if (AAS_IsLoaded() && !AAS_IsInitialized()) __builtin_trap();
    exports->BotLibShutdown();
    if (imports.ZoneBlocks() != 0 || imports.badFrees != 0 || imports.filesOpen() != 0) __builtin_trap();
    return 0;
}
