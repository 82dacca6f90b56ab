// Mixing one second of 22050 Hz with every channel busy (96 one-shots, 96
// loop channels and a raw stream), in frames of 16 ms as the client runs
// them: each frame merges and respatialises, then paints from its pre-step
// to its paint-ahead, so every output frame is painted several times.
//
// Counters: "of_realtime" is the processor time of the mix (this thread's,
// so other programs on the machine do not count) as a fraction of the second
// it produces (0.01: one per cent of a core); "ratio_to_plain" is its
// elapsed time against a plain mixer run in the same process on the same
// sounds, which paints each output frame once, channel by channel, with
// 64-bit products, and clamps it into a 16-bit stereo ring, and
// "cpu_ratio_to_plain" the same by processor time; "one_shots" and
// "loops" count the channels busy at the end. The second run keeps every
// other sound compressed ("adpcm"), which the mixer decodes.
#include <benchmark/benchmark.h>


#include "tests/bench/bench_reference.h"
#include "tests/sound/sound_fixture.h"

using namespace zaln::test::sound;

namespace {

constexpr int kFrameMs = 16;
constexpr int kSecondFrames = 22050;

std::vector<uint8_t> rawBlock;
std::vector<std::vector<int16_t>> sounds;
int handles[2][SND_MAX_CHANNELS];  // all 16-bit; every other one compressed
int mixed;                        // which of them the mix plays
int readFrame;

void EnsureSound() {
    static bool ready = false;
    if (ready) return;
    auto base = StartInGame("zaln-bench-sound");
    for (int i = 0; i < SND_MAX_CHANNELS; i++) {
        const std::string name = "sound/b" + std::to_string(i) + ".wav";
        sounds.push_back(zaln::tools::SampleSounds_Tone(22050, 200.0 + i, 30000 + 7 * i, 9000.0, 1, 0.0));
        WriteMono16(base, name, sounds.back());
        handles[0][i] = handles[1][i] = S_RegisterSfx(name.c_str(), 0);
        if (i & 1) {
            const std::string compressed = "sound/c" + std::to_string(i) + ".wav";
            WriteMono16(base, compressed, sounds.back());
            handles[1][i] = S_RegisterSfx(compressed.c_str(), 1);
        }
    }
    rawBlock = zaln::tools::WAV_Pcm16(
        zaln::tools::SampleSounds_Tone(22050, 300.0, kSecondFrames * kFrameMs / 1000 + 1, 9000.0, 2, 500.0));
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
            S_AddLoopingSound(i, where, still, 0, handles[mixed][i], 200);
        }
    }
    S_RawSamples(static_cast<int>(rawBlock.size() / 4), 22050, 2, 2, rawBlock.data(), 1.0f, 1.0f, 0);
    readFrame += kSecondFrames * kFrameMs / 1000;
    Frame(readFrame, kFrameMs);
}

// Starts the one-shots again, half in each of two frames (a frame takes at
// most 64 start requests): each lasts longer than a second, so all 96 play
// through every second mixed.
void StartOneShots(int half) {
    for (int i = half * SND_MAX_CHANNELS / 2; i < (half + 1) * SND_MAX_CHANNELS / 2; i++) {
        const vec3_t where = {static_cast<float>(i * 11), 40.0f, 0};
        S_QueueStartSound(where, 100 + i, 1, handles[mixed][i]);
    }
}

void MixOneSecond(bool everything) {
    for (int f = 0; f < 1000 / kFrameMs; f++) {
        if (everything && f < 2) StartOneShots(f);
        RunFrame(everything);
    }
}

void StartEverything(bool everything) {
    EnsureSound();
    S_InitChannelFreeList();
    if (!everything) S_ClearLoopRequests();
    MixOneSecond(everything);
}

int ChannelsBusy(const mixChannel_t *channels, int count) {
    int busy = 0;
    for (int i = 0; i < count; i++) busy += channels[i].sound != nullptr;
    return busy;
}

// The plain mixer: one second of the 192 channels and the raw stream, each
// frame painted once.
std::vector<int64_t> plainPaint(2 * kSecondFrames);
std::vector<int16_t> plainRing(2 * kSecondFrames);
int plainStart;

void PlainMixOneSecond() {
    std::fill(plainPaint.begin(), plainPaint.end(), 0);
    const int16_t *raw = reinterpret_cast<const int16_t *>(rawBlock.data());
    const int rawFrames = static_cast<int>(rawBlock.size() / 4);
    for (int f = 0; f < kSecondFrames; f++) {
        plainPaint[2 * f] += raw[2 * (f % rawFrames)];
        plainPaint[2 * f + 1] += raw[2 * (f % rawFrames) + 1];
    }
    for (int c = 0; c < 2 * SND_MAX_CHANNELS; c++) {
        const std::vector<int16_t> &s = sounds[static_cast<size_t>(c % SND_MAX_CHANNELS)];
        const int64_t left = (40 + c % 60) * 256, right = (90 - c % 50) * 256;
        for (int f = 0; f < kSecondFrames; f++) {
            const int64_t v = s[static_cast<size_t>((plainStart + f) % static_cast<int>(s.size()))];
            plainPaint[2 * f] += (v * left) >> 16;
            plainPaint[2 * f + 1] += (v * right) >> 16;
        }
    }
    for (size_t i = 0; i < plainPaint.size(); i++) {
        const int64_t v = plainPaint[i];
        plainRing[i] = static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
    }
    plainStart += kSecondFrames;
    benchmark::DoNotOptimize(plainRing.data());
}

void MixInRealTime(benchmark::State &state, bool everything) {
    StartEverything(everything);
    double seconds = 0;
    for (auto _ : state) {
        const double start = zaln::bench::ThreadCpuSeconds();
        MixOneSecond(everything);
        seconds += zaln::bench::ThreadCpuSeconds() - start;
    }
    state.counters["of_realtime"] = seconds / static_cast<double>(state.iterations());
}

void BM_MixRawStreamOnly(benchmark::State &state) { MixInRealTime(state, false); }

void MixEveryChannel(benchmark::State &state, int which) {
    mixed = which;
    StartEverything(true);
    double seconds = 0, plainSeconds = 0;
    zaln::bench::RunAgainstReference(
        state, "ratio_to_plain",
        [&] {
            const double start = zaln::bench::ThreadCpuSeconds();
            MixOneSecond(true);
            seconds += zaln::bench::ThreadCpuSeconds() - start;
        },
        [&] {
            const double start = zaln::bench::ThreadCpuSeconds();
            PlainMixOneSecond();
            plainSeconds += zaln::bench::ThreadCpuSeconds() - start;
        });
    state.counters["of_realtime"] = seconds / static_cast<double>(state.iterations());
    state.counters["cpu_ratio_to_plain"] = plainSeconds > 0 ? seconds / plainSeconds : 0;
    state.counters["one_shots"] = ChannelsBusy(snd_channels, SND_MAX_CHANNELS);
    state.counters["loops"] = snd_loopChannelCount;
}

void BM_MixEveryChannel(benchmark::State &state) { MixEveryChannel(state, 0); }
void BM_MixEveryChannelHalfCompressed(benchmark::State &state) { MixEveryChannel(state, 1); }

// The same on the baseline vector loops (SSE2), which processors without
// AVX2 run.
void BM_MixEveryChannelBaselineLoops(benchmark::State &state) {
    const sndMixLoops_t *sse2 = S_MixLoops(SND_MIX_SSE2);
    if (!sse2) {
        state.SkipWithError("no SSE2 loops in this build");
        return;
    }
    snd_mixLoops = sse2;
    MixEveryChannel(state, 0);
    snd_mixLoops = S_BestMixLoops();
}

}  // namespace

BENCHMARK(BM_MixRawStreamOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixEveryChannel)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixEveryChannelHalfCompressed)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixEveryChannelBaselineLoops)->UseManualTime()->Unit(benchmark::kMillisecond);
