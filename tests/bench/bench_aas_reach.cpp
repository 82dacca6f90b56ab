// Reachabilities and clusters of a generated world of 2,000 areas (a grid of
// 40 x 50 floors at stepped heights, some raised into barriers), computed
// in slices as the library's frames run them. Reported against the 50 ms
// of a server frame: the whole computation and the longest single slice.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "botlib/bl_aas_local.h"
#include "tests/botlib/fake_imports.h"
#include "tools/aas_writer.h"

namespace {

// Builds the world's file in memory, loads it and then calls BotStartFrame until the library
// reports itself initialised, timing the single calls as well as the whole loop. The manual time
// covers that loop alone, so generating and loading the world are not counted. The library is
// started and shut down within an iteration, so a further one would compute everything afresh.
constexpr int kColumns = 40, kRows = 50;
constexpr float kCell = 64;
constexpr double kServerFrame = 0.050;

std::string WorldBytes() {
    zaln::tools::AasBuilder b;
    for (int y = 0; y < kRows; y++) {
        for (int x = 0; x < kColumns; x++) {
            zaln::tools::aasBoxDesc_t d;
            // Floors run from 24 to 56, and 32 higher on the raised diagonals: column 1 of row 0
            // gets 24 + 2 * 8 = 40, column 0 gets 24 + 32 = 56. Without the raise, neighbours
            // differ by 16 or 24 units.
            const float floor = 24 + static_cast<float>((x * 7 + y * 3) % 5) * 8 + ((x + y) % 11 == 0 ? 32 : 0);
            d.mins[0] = x * kCell, d.mins[1] = y * kCell, d.mins[2] = floor;
            d.maxs[0] = (x + 1) * kCell, d.maxs[1] = (y + 1) * kCell, d.maxs[2] = 256;
            b.AddBox(d);
        }
    }
    const std::vector<uint8_t> bytes = zaln::tools::AAS_WriteFileBytes(b.Build(), 0);
    return std::string(bytes.begin(), bytes.end());
}

void BM_ReachabilityAndClusters(benchmark::State &state) {
    zaln::test::FakeBotImports imports;
    botLibExports_t *exports = BotLib_BuildExports(BOTLIB_API_VERSION, &imports.table);
    imports.files["maps/bench_b0.aas"] = WorldBytes();
    double total = 0, longest = 0;
    int frames = 0;
    for (auto _ : state) {
        exports->BotLibSetVariable("sv_mapChecksum", "0");
        exports->BotLibInit();
        exports->BotLoadMap("bench");
        AAS_SetCurrentWorld(0);
        const auto start = std::chrono::steady_clock::now();
        float time = 1;
        frames = 0;
        // Reset with the frame count, so the counters describe the last iteration and not a
        // maximum over several.
        longest = 0;
        while (!AAS_IsInitialized()) {
            const auto before = std::chrono::steady_clock::now();
            exports->BotStartFrame(time += 0.05f);
            AAS_SetCurrentWorld(0);
            longest = std::max(longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count());
            frames++;
        }
        total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(total);
        exports->BotLibShutdown();
        imports.prints.clear();
    }
    state.counters["frames"] = frames;
    // Below 1 the work would fit in one server frame: 100 ms in total gives 2, a longest slice of
    // 5 ms gives 0.1.
    state.counters["total_vs_server_frame"] = total / kServerFrame;
    state.counters["longest_slice_vs_server_frame"] = longest / kServerFrame;
}
BENCHMARK(BM_ReachabilityAndClusters)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
