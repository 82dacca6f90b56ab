// The single-player program's mixer: one second of 22050 Hz with 64
// one-shot channels and all 12 streaming tracks busy (the music and eleven
// streams read from their files by the pump), in frames of 16 ms as the
// client runs them, with the master fade and the voice measurement at work.
//
// Counters: "of_realtime" is the processor time of the mix and the pump
// (this thread's, so other programs on the machine do not count) as a
// fraction of the second they produce; "ratio_to_plain" is their elapsed
// time against a plain mixer run in the same process, which adds every
// source into each output frame once, frame by frame, and clamps it into a
// 16-bit stereo ring, and "cpu_ratio_to_plain" the same by processor time;
// "one_shots" and "streams" count what is busy at the end.
#include <benchmark/benchmark.h>


#include "tests/bench/bench_reference.h"
#include "tests/sound/sound_fixture.h"

using namespace zaln::test::sound;

namespace {

constexpr int kFrameMs = 16;
constexpr int kSecondFrames = 22050;
constexpr int kOneShots = 64;

std::vector<std::vector<int16_t>> sources;  // the one-shots' samples, then the streams' (stereo)
int handles[kOneShots];
int readFrame;

void EnsureSound() {
    static bool ready = false;
    if (ready) return;
    auto base = StartInGame("zaln-bench-sound-sp");
    S_FadeMasterVolume(1.0f, 0);
    for (int i = 0; i < kOneShots; i++) {
        const std::string name = "sound/v" + std::to_string(i) + ".wav";
        sources.push_back(zaln::tools::SampleSounds_Tone(22050, 150.0 + i, 60000 + 5 * i, 8000.0, 1, 0.0));
        WriteMono16(base, name, sources.back());
        handles[i] = S_RegisterSfx(name.c_str(), 0);
    }
    // Ten-second streams, each looping its own file.
    for (int t = 0; t < SND_MAX_STREAM_TRACKS; t++) {
        const std::string name = "music/s" + std::to_string(t) + ".wav";
        sources.push_back(zaln::tools::SampleSounds_Tone(22050, 250.0 + 20 * t, 22050 * 10, 6000.0, 2, 400.0 + t));
        WriteWav(base, name, zaln::tools::WAV_Pcm16File(22050, 2, sources.back()));
    }
    S_StartBgTrack("music/s0", "music/s0", 0);
    for (int t = 1; t < SND_MAX_STREAM_TRACKS; t++)
        S_StartStreamingSound(("music/s" + std::to_string(t)).c_str(), ("music/s" + std::to_string(t)).c_str(),
                              200 + t, 4, 0);
    ready = true;
}

void StartOneShots() {
    for (int i = 0; i < kOneShots; i++) {
        const vec3_t where = {static_cast<float>(i * 9), 30.0f, 0};
        // Entities from 128 on hold any number of sounds; the voices of
        // entities 0 to 63 on channel 3 are measured.
        S_QueueStartSound(where, i < 32 ? i : 128 + i, i < 32 ? 3 : 1, handles[i]);
    }
}

void MixOneSecond() {
    for (int f = 0; f < 1000 / kFrameMs; f++) {
        readFrame += kSecondFrames * kFrameMs / 1000;
        Frame(readFrame, kFrameMs);
    }
}

// The plain mixer: every source added into each output frame in turn.
std::vector<int16_t> plainRing(2 * kSecondFrames);
int plainStart;

void PlainMixOneSecond() {
    const size_t oneShots = kOneShots;
    for (int f = 0; f < kSecondFrames; f++) {
        int64_t left = 0, right = 0;
        for (size_t s = 0; s < sources.size(); s++) {
            const std::vector<int16_t> &samples = sources[s];
            if (s < oneShots) {
                const int64_t v = samples[static_cast<size_t>(plainStart + f) % samples.size()];
                left += (v * 127 * 204) >> 16;
                right += (v * 127 * 204) >> 16;
            } else {
                const size_t at = (static_cast<size_t>(plainStart + f) * 2) % samples.size();
                left += (samples[at] * 204) >> 8;
                right += (samples[at + 1] * 204) >> 8;
            }
        }
        plainRing[2 * f] = static_cast<int16_t>(left > 32767 ? 32767 : (left < -32768 ? -32768 : left));
        plainRing[2 * f + 1] = static_cast<int16_t>(right > 32767 ? 32767 : (right < -32768 ? -32768 : right));
    }
    plainStart += kSecondFrames;
    benchmark::DoNotOptimize(plainRing.data());
}

void BM_SpMixSixtyFourChannelsTwelveStreams(benchmark::State &state) {
    EnsureSound();
    S_StopAllChannels();
    StartOneShots();
    MixOneSecond();
    double seconds = 0, plainSeconds = 0;
    zaln::bench::RunAgainstReference(
        state, "ratio_to_plain",
        [&] {
            // The one-shots start again each second, before any has ended.
            S_StopAllChannels();
            StartOneShots();
            const double start = zaln::bench::ThreadCpuSeconds();
            MixOneSecond();
            seconds += zaln::bench::ThreadCpuSeconds() - start;
        },
        [&] {
            const double start = zaln::bench::ThreadCpuSeconds();
            PlainMixOneSecond();
            plainSeconds += zaln::bench::ThreadCpuSeconds() - start;
        });
    state.counters["of_realtime"] = seconds / static_cast<double>(state.iterations());
    state.counters["cpu_ratio_to_plain"] = plainSeconds > 0 ? seconds / plainSeconds : 0;
    int busy = 0, streams = 0;
    for (const mixChannel_t &ch : snd_channels) busy += ch.sound != nullptr;
    for (int t = 0; t < SND_MAX_STREAM_TRACKS; t++) streams += snd_tracks[t].file != 0;
    state.counters["one_shots"] = busy;
    state.counters["streams"] = streams;
}

}  // namespace

BENCHMARK(BM_SpMixSixtyFourChannelsTwelveStreams)->UseManualTime()->Unit(benchmark::kMillisecond);
