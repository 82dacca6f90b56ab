// The bot library's reading of a map's entity text over arbitrary bytes,
// then lookups of every entity's usual keys.
#include <cstddef>
#include <cstdint>
#include <string>

#include "botlib/bl_aas_local.h"
#include "tests/botlib/fake_imports.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    zaln::test::FakeBotImports imports;
    botLibExports_t *exports = BotLib_BuildExports(BOTLIB_API_VERSION, &imports.table);
    // The length goes along because the fuzzer's bytes carry no terminating zero of their own.
    AAS_BSPEntitiesParse(reinterpret_cast<const char *>(data), static_cast<int>(size));
    char value[64];
    float v[3], f;
    int n = 0, reads = 0;
    // Zero both starts the walk and ends it, so no entity visited here has number 0.
    for (int ent = exports->AAS_BSPEntityNext(0); ent; ent = exports->AAS_BSPEntityNext(ent)) {
        exports->AAS_BSPEntityValue(ent, "classname", value, sizeof(value));
        // A buffer size of 1 leaves room for the terminator alone, the tightest case of cutting a
        // value short.
        exports->AAS_BSPEntityValue(ent, "model", value, 1);
        exports->AAS_BSPEntityVector(ent, "origin", v);
        exports->AAS_BSPEntityFloat(ent, "angle", &f);
        exports->AAS_BSPEntityInt(ent, "spawnflags", &n);
        // A walk that came back to an earlier entity would trap here instead of hanging.
        if (++reads > AAS_MAX_BSP_ENTITIES) __builtin_trap();
    }
    // Must precede the block count below, which expects nothing still held.
    AAS_BSPEntitiesFree();
    if (imports.ZoneBlocks() != 0 || imports.badFrees != 0) __builtin_trap();
    return 0;
}
