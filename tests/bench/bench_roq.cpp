// RoQ decoding speed: a 512 x 512 film (the largest picture the decoder
// takes) of panning pictures with sound, decoded from its file start to end,
// as frames per second and as a multiple of the film's own 30 frames a
// second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>

#include "client/cl_cin_local.h"
#include "tests/shim/shim.h"
#include "tools/roq_writer.h"

namespace {

using zaln::tools::RoqPicture;
using zaln::tools::RoqSound;

constexpr int SIDE = 512, FRAMES = 30;

void IgnoreSamples(int, int, int, int, const byte *, float, float, int) {}

// A picture in 4 x 4 tiles of a few colours whose lower part pans.
RoqPicture Picture(int frame) {
    static const uint8_t palette[5][3] = {{200, 40, 40}, {40, 160, 60}, {50, 70, 210}, {230, 220, 90}, {20, 20, 20}};
    RoqPicture p{SIDE, SIDE, std::vector<uint8_t>(SIDE * SIDE * 4)};
    for (int y = 0; y < SIDE; y++) {
        for (int x = 0; x < SIDE; x++) {
            const int px = y < 128 ? x : x + 4 * frame;
            const uint8_t *c = palette[((px / 4) * 7 + (y / 4) * 3 + (px / 64)) % 5];
            uint8_t *o = &p.rgba[(y * SIDE + x) * 4];
            for (int k = 0; k < 3; k++) o[k] = static_cast<uint8_t>(std::min(255, c[k] + ((px + y) % 4 == 0 ? 25 : 0)));
            o[3] = 255;
        }
    }
    return p;
}

void WriteFilm() {
    static bool written = false;
    if (written) return;
    written = true;
    const std::filesystem::path base = zaln::test::StartCoreInFolder("bench_roq", " +set com_zoneMegs 24");
    zaln::test::RunFrames(1);
    std::vector<RoqPicture> pictures;
    std::vector<RoqSound> sounds;
    for (int f = 0; f < FRAMES; f++) {
        pictures.push_back(Picture(f));
        RoqSound s{2, {}};
        for (int i = 0; i < 735 * 2; i++) s.samples.push_back(static_cast<int16_t>(8000 * std::sin((f * 735 + i / 2) * 0.05)));
        sounds.push_back(s);
    }
    std::filesystem::create_directories(base / "main/video");
    zaln::tools::RoQ_WriteFile((base / "main/video/bench.roq").string(), zaln::tools::RoQ_EncodeFilm(pictures, sounds).bytes);
    cinRawSamples = IgnoreSamples;
}

void BM_DecodeFilm512(benchmark::State &state) {
    WriteFilm();
    int decoded = 0;
    for (auto _ : state) {
        zaln::test::SetTime(1000);
        const int handle = trFMV::play("bench.roq", 0, 0, 640, 480, CIN_HOLD);
        CIN_AdvanceFrame(handle);
        zaln::test::AdvanceTime(FRAMES * 34);
        CIN_AdvanceFrame(handle);
        decoded = cinHandles[handle].frameCount;
        trFMV::stop(handle);
    }
    if (decoded != FRAMES) state.SkipWithError("the film did not decode whole");
    state.counters["fps"] = benchmark::Counter(FRAMES, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["x_realtime"] = benchmark::Counter(FRAMES / 30.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DecodeFilm512)->Unit(benchmark::kMillisecond);

}  // namespace
