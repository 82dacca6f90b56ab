// CM_LoadMap on mutated map files: a malformed map must be refused with a
// drop error, and a map that loads must answer every query without reading
// or writing out of range.
#include <cstdint>
#include <cstring>
#include <string>

#include "common/common.h"
#include "tests/shim/shim.h"

namespace {

// Query points derived from the input, in and around the world's bounds.
void FuzzPoint(uint32_t *seed, const vec3_t mins, const vec3_t maxs, vec3_t out) {
    for (int i = 0; i < 3; i++) {
        *seed = *seed * 69069u + 1u;
        float t = static_cast<float>(*seed >> 16) / 65536.0f * 1.2f - 0.1f;
        out[i] = mins[i] + t * (maxs[i] - mins[i]);
    }
}

void FuzzQueries(const uint8_t *data, size_t size) {
    uint32_t seed = 0x2545f491u;
    for (size_t i = 0; i < size && i < 64; i++) seed = seed * 31u + data[i];

    vec3_t worldMins, worldMaxs;
    CM_ModelExtents(0, worldMins, worldMaxs);
    int leafs[64], lastLeaf;
    int count = CM_LeafsInBox(worldMins, worldMaxs, leafs, 64, &lastLeaf);
    for (int i = 0; i < count; i++) {
        CM_LeafCluster(leafs[i]);
        CM_LeafArea(leafs[i]);
    }

    // Every visibility row, read to its end.
    unsigned sum = 0;
    for (int c = -1; c <= CM_ClusterCount() && c < 64; c++) {
        const byte *row = CM_ClusterVisibility(c);
        for (int i = 0; row && i < CM_ClusterRowBytes() && i < 4096; i++) sum += row[i];
        // The last byte of the row, wherever it ends.
        if (row && CM_ClusterRowBytes() > 0) sum += row[CM_ClusterRowBytes() - 1];
    }
    // Keep the reads: the sum goes somewhere the optimiser cannot see through.
    volatile unsigned sink = sum;
    (void)sink;

    // Portals between neighbouring areas, then the area bits of each.
    int areas = CM_AreaCount();
    for (int a = 0; a + 1 < areas && a < 8; a++) CM_AdjustAreaPortalState(a, a + 1, 1);
    byte bits[MAX_MAP_AREA_BYTES];
    for (int a = -1; a < areas && a < 16; a++) {
        std::memset(bits, 0, sizeof(bits));
        CM_FillAreaBits(bits, sizeof(bits), a);
        if (a >= 0) CM_AreasLinked(a, 0);
    }

    // Traces of every shape through the world and the inline models.
    vec3_t boxMins = {-15, -15, -24}, boxMaxs = {15, 15, 32}, zero = {0, 0, 0}, angles = {0, 37, 11};
    for (int i = 0; i < 12; i++) {
        vec3_t start, end;
        FuzzPoint(&seed, worldMins, worldMaxs, start);
        FuzzPoint(&seed, worldMins, worldMaxs, end);
        if (i % 4 == 3) Vec3_Copy(start, end);
        int model = i % 3 == 2 && CM_InlineModelCount() > 1 ? 1 + i % (CM_InlineModelCount() - 1) : 0;
        traceResult_t tr;
        CM_SweepBox(&tr, start, end, nullptr, nullptr, model, -1, 0);
        CM_SweepBox(&tr, start, end, boxMins, boxMaxs, model, -1, i & 1);
        CM_SweepBoxTransformed(&tr, start, end, boxMins, boxMaxs, model, -1, zero, angles, i & 1);
        CM_ContentsAtPoint(start, model);
        CM_ContentsAtPointTransformed(end, model, zero, angles);
    }
    clipModelHandle_t box = CM_MakeBoxModel(boxMins, boxMaxs, 1);
    traceResult_t tr;
    vec3_t a = {-100, 0, 0}, b = {100, 3, 5};
    CM_SweepBox(&tr, a, b, boxMins, boxMaxs, box, -1, 1);
    (void)sum;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // The private folder holds the default.cfg the core needs.
    static const std::string commandLine = "+set dedicated 1 +set fs_basepath " + zaln::test::PrivateFolder().string();
    zaln::test::StartCore(commandLine.c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Real maps reach 20 MB; beyond that a run would only spend its time.
    constexpr size_t kMaxMapBytes = size_t(24) << 20;
    if (size > kMaxMapBytes) return 0;
    try {
        int checksum = 0;
        CM_LoadMapFromBuffer("maps/fuzz.bsp", data, static_cast<int>(size), 0, &checksum);
        FuzzQueries(data, size);
    } catch (const zaln::EngineError &) {
        // A refusal is the correct answer to a malformed map.
        Com_ClearErrorState();
    }
    CM_ForgetMap();
    Hunk_Clear();
    zaln::test::TakeOutput();
    return 0;
}
