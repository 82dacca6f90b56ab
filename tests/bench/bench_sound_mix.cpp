// Mixing one second of 22050 Hz with every channel busy (96 one-shots, 96
// loop channels and a raw stream), in frames of 16 ms as the client runs
// them. The counter "of_realtime" is the processor time of the mix as a
// fraction of the second it produces; the plain raw stream alone is the
// reference run in the same process.
#include <benchmark/benchmark.h>

#include <chrono>

#include "tests/sound/sound_fixture.h"

using namespace zaln::test::sound;

namespace {

constexpr int kFrameMs = 16;
constexpr int kSecondFrames = 22050;

std::vector<uint8_t> rawBlock;
int readFrame;

void EnsureSound() {
    static bool ready = false;
    if (ready) return;
    auto base = StartSound("zaln-bench-sound");
    connectionState = CONN_ACTIVE;
    vec3_t axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const vec3_t origin = {0, 0, 0};
    S_SetListener(0, origin, axis, 0);
    for (int i = 0; i < SND_MAX_CHANNELS; i++) {
        const std::string name = "sound/b" + std::to_string(i) + ".wav";
        WriteMono16(base, name, zaln::tools::SampleSounds_Tone(22050, 200.0 + i, 30000 + 7 * i, 9000.0, 1, 0.0));
        S_RegisterSfx(name.c_str(), i & 1);
    }
    rawBlock = zaln::tools::WAV_Pcm16(zaln::tools::SampleSounds_Tone(22050, 300.0, kSecondFrames * kFrameMs / 1000 + 1, 9000.0, 2, 500.0));
    ready = true;
}

// One client frame's worth of work: the loops re-declared, the raw stream
// fed, and the update that merges, respatialises and mixes.
void RunFrame(bool everything) {
    if (everything) {
        S_ClearLoopRequests();
        for (int i = 0; i < SND_MAX_CHANNELS; i++) {
            const vec3_t where = {static_cast<float>(i * 7), static_cast<float>(i * 3 - 100), 0};
            const vec3_t still = {0, 0, 0};
            S_AddLoopingSound(i, where, still, 0, i + 1, 200);
        }
    }
    S_RawSamples(static_cast<int>(rawBlock.size() / 4), 22050, 2, 2, rawBlock.data(), 1.0f, 1.0f, 0);
    readFrame += kSecondFrames * kFrameMs / 1000;
    Frame(readFrame, kFrameMs);
}

void MixOneSecond(benchmark::State &state, bool everything) {
    EnsureSound();
    S_InitChannelFreeList();
    if (everything) {
        for (int i = 0; i < SND_MAX_CHANNELS; i++) {
            const vec3_t where = {static_cast<float>(i * 11), 40.0f, 0};
            S_QueueStartSound(where, 100 + i, 1, i + 1);
        }
    } else {
        S_ClearLoopRequests();
    }
    RunFrame(everything);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int f = 0; f < 1000 / kFrameMs; f++) RunFrame(everything);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["of_realtime"] = seconds / static_cast<double>(state.iterations());
}

double referenceFraction;

void BM_MixRawStreamOnly(benchmark::State &state) {
    MixOneSecond(state, false);
    referenceFraction = state.counters["of_realtime"];
}

void BM_MixEveryChannel(benchmark::State &state) {
    MixOneSecond(state, true);
    if (referenceFraction > 0)
        state.counters["ratio_to_raw_only"] = state.counters["of_realtime"] / referenceFraction;
}

}  // namespace

BENCHMARK(BM_MixRawStreamOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixEveryChannel)->Unit(benchmark::kMillisecond);
