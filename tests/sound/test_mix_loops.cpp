// The mixer's vector loops against its plain ones: every path the processor
// runs must give the plain path's values sample for sample, over factors and
// volumes at their limits, values that clamp at the 16-bit ends, any length
// and any alignment, and must write nothing past its run; and a whole mix of
// every channel, loop and a raw stream must put the same bytes in the ring
// whichever path paints it.
#include <gtest/gtest.h>

#include <climits>

#include "tests/sound/sound_fixture.h"

using namespace zaln::test::sound;

namespace {

// The paths to check against the plain one: every vector path this build and
// processor have.
std::vector<const sndMixLoops_t *> VectorPaths() {
    std::vector<const sndMixLoops_t *> paths;
    for (int p = SND_MIX_PLAIN + 1; p < SND_MIX_PATHS; p++)
        if (const sndMixLoops_t *loops = S_MixLoops(static_cast<sndMixPath_t>(p))) paths.push_back(loops);
    return paths;
}

// A reproducible spread of values from lo to hi.
struct Spread {
    uint32_t state = 12345;
    int32_t Next(int32_t lo, int32_t hi) {
        state = state * 1664525u + 1013904223u;
        const int64_t width = static_cast<int64_t>(hi) - lo + 1;
        return static_cast<int32_t>(lo + ((static_cast<int64_t>(state >> 8) * width) >> 24));
    }
};

// Lengths around every width the loops step by, and whole chunks.
const int kCounts[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 23, 31, 32, 33, 47, 63, 64, 65, 1023, 1024};
constexpr int kGuard = 8;  // ints or bytes past the run that must stay as they were

}  // namespace

TEST(SoundMixLoops, EveryPathIsThereThatThisBuildHas) {
    ASSERT_NE(S_MixLoops(SND_MIX_PLAIN), nullptr);
#if defined(__x86_64__) || defined(_M_X64)
    ASSERT_NE(S_MixLoops(SND_MIX_SSE2), nullptr);
    // The choice the mixer makes is the widest path the processor runs.
    const sndMixLoops_t *avx2 = S_MixLoops(SND_MIX_AVX2);
    EXPECT_EQ(S_BestMixLoops(), avx2 ? avx2 : S_MixLoops(SND_MIX_SSE2));
    std::printf("vector paths on this processor: %zu (best: %s)\n", VectorPaths().size(), S_BestMixLoops()->name);
#endif
}

TEST(SoundMixLoops, SamplesTimesFactorsAsThePlainLoop) {
    const sndMixLoops_t *plain = S_MixLoops(SND_MIX_PLAIN);
    // Factors at the ends of the narrow range, at the end of what splits in
    // two 16-bit halves (65534; 65535 does not), and ordinary ones.
    const int32_t factors[] = {0, 1, -1, 2, 255, 256, 32767, 32768, -32768, -32769, 65280, 65534, 65535, -65534,
                               -65535, 12345, -4321};
    Spread spread;
    std::vector<int16_t> samples(1024 + 16);
    for (size_t i = 0; i < samples.size(); i++) {
        // The 16-bit limits often, so the largest products come up.
        const int pick = spread.Next(0, 5);
        samples[i] = static_cast<int16_t>(pick == 0 ? -32768 : pick == 1 ? 32767 : spread.Next(-32768, 32767));
    }
    for (const sndMixLoops_t *path : VectorPaths()) {
        SCOPED_TRACE(path->name);
        for (int32_t left : factors) {
            const int32_t right = factors[static_cast<size_t>(spread.Next(0, std::size(factors) - 1))];
            for (int count : kCounts) {
                // Any alignment of the samples and of the paint values.
                const int first = spread.Next(0, 7), at = spread.Next(0, 3);
                std::vector<int32_t> expected(static_cast<size_t>(2 * count + at + kGuard));
                for (int32_t &v : expected) v = spread.Next(-(1 << 29), 1 << 29);
                std::vector<int32_t> got = expected;
                plain->paintSamples(samples.data() + first, count, left, right, expected.data() + at);
                path->paintSamples(samples.data() + first, count, left, right, got.data() + at);
                ASSERT_EQ(got, expected) << "factors " << left << " " << right << " count " << count << " from "
                                         << first << " at " << at;
            }
        }
    }
}

TEST(SoundMixLoops, RawFramesTimesRingVolumesAsThePlainLoop) {
    const sndMixLoops_t *plain = S_MixLoops(SND_MIX_PLAIN);
    const int32_t volumes[] = {-255, -128, -1, 0, 1, 77, 255, 256};
    Spread spread;
    std::vector<rawFrame_t> frames(1024 + 8);
    for (rawFrame_t &f : frames) {
        const int pick = spread.Next(0, 4);
        f.left = pick == 0 ? -(1 << 23) : pick == 1 ? (1 << 23) - 1 : spread.Next(-(1 << 23), (1 << 23) - 1);
        f.right = pick == 2 ? -(1 << 23) : spread.Next(-(1 << 23), (1 << 23) - 1);
    }
    for (const sndMixLoops_t *path : VectorPaths()) {
        SCOPED_TRACE(path->name);
        for (int32_t left : volumes)
            for (int32_t right : volumes)
                for (int count : kCounts) {
                    const int first = spread.Next(0, 3), at = spread.Next(0, 3);
                    std::vector<int32_t> expected(static_cast<size_t>(2 * count + at + kGuard));
                    for (int32_t &v : expected) v = spread.Next(-(1 << 29), 1 << 29);
                    std::vector<int32_t> got = expected;
                    plain->paintRing(frames.data() + first, count, left, right, expected.data() + at);
                    path->paintRing(frames.data() + first, count, left, right, got.data() + at);
                    ASSERT_EQ(got, expected) << "volumes " << left << " " << right << " count " << count;
                }
    }
}

TEST(SoundMixLoops, ClampingIntoTheRingAsThePlainLoop) {
    const sndMixLoops_t *plain = S_MixLoops(SND_MIX_PLAIN);
    // Paint values on each side of the 16-bit ends after the shift by 8,
    // the ends of the int range, and small values of either sign.
    const int32_t edges[] = {INT32_MIN, INT32_MAX, 32767 * 256, 32767 * 256 + 255, 32768 * 256, 32768 * 256 - 1,
                             -32768 * 256, -32768 * 256 - 1, -32769 * 256, -32768 * 256 + 255, 0, -1, 1, 255, 256,
                             -256, -257};
    Spread spread;
    std::vector<int32_t> paint(2 * 1024 + 8);
    for (int32_t &v : paint) {
        const int pick = spread.Next(0, 3);
        v = pick == 0 ? edges[static_cast<size_t>(spread.Next(0, std::size(edges) - 1))]
            : pick == 1 ? spread.Next(INT32_MIN, INT32_MAX)
                        : spread.Next(-40000 * 256, 40000 * 256);
    }
    for (const sndMixLoops_t *path : VectorPaths()) {
        SCOPED_TRACE(path->name);
        for (int count : kCounts)
            for (int first = 0; first < 4; first++) {
                const int at = spread.Next(0, 3);
                std::vector<byte> expected(static_cast<size_t>(4 * count + at + kGuard));
                for (byte &b : expected) b = static_cast<byte>(spread.Next(0, 255));
                std::vector<byte> got = expected;
                plain->clampIntoRing(paint.data() + first, count, expected.data() + at);
                path->clampIntoRing(paint.data() + first, count, got.data() + at);
                ASSERT_EQ(got, expected) << "count " << count << " from " << first << " at " << at;
            }
    }
}

// The whole mixer, every path in turn: 96 one-shots, 96 loops and a raw
// stream over frames whose paint runs have odd lengths, at volumes that keep
// each slice in 32 bits, at the 16-bit clamp, and beyond (the saturating
// path), give the same ring and paint buffer as the plain loops.
TEST(SoundMixLoops, WholeMixIsTheSameOnEveryPath) {
    auto mix = [](const sndMixLoops_t *loops, const char *volume) {
        snd_mixLoops = loops;
        auto base = StartInGame("snd_mix_loops_whole");
        S_ResetMixClock();
        Cvar_Set2("s_volume", volume, 1);
        std::vector<int> handles;
        for (int i = 0; i < SND_MAX_CHANNELS; i++) {
            std::vector<int16_t> samples;
            for (int k = 0; k < 3001 + 13 * i; k++)
                samples.push_back(static_cast<int16_t>((k * (29 + i) + i * 977) % 65536 - 32768));
            const std::string name = "sound/w" + std::to_string(i) + ".wav";
            WriteMono16(base, name, samples);
            handles.push_back(S_RegisterSfx(name.c_str(), i % 3 == 0));
        }
        std::vector<int16_t> film;
        for (int k = 0; k < 3000; k++)
            film.insert(film.end(), {int16_t(k * 131 % 65536 - 32768), int16_t(k * 71 % 50001 - 25000)});
        const std::vector<uint8_t> filmBytes = zaln::tools::WAV_Pcm16(film);
        std::vector<byte> rings;
        std::vector<int32_t> paint;
        int read = 0;
        for (int f = 0; f < 12; f++) {
            if (f < 2)
                for (int i = f * SND_MAX_CHANNELS / 2; i < (f + 1) * SND_MAX_CHANNELS / 2; i++) {
                    const vec3_t where = {static_cast<float>(i * 13 - 500), static_cast<float>(i * 7 - 300), 0};
                    S_QueueStartSound(where, 100 + i, 1, handles[static_cast<size_t>(i)]);
                }
            S_ClearLoopRequests();
            for (int i = 0; i < SND_MAX_CHANNELS; i++) {
                const vec3_t where = {static_cast<float>(i * 5), static_cast<float>(300 - i * 9), 0};
                const vec3_t still = {0, 0, 0};
                S_AddLoopingSound(i, where, still, 0, handles[static_cast<size_t>(SND_MAX_CHANNELS - 1 - i)], 255);
            }
            S_RawSamples(353, 22050, 2, 2, filmBytes.data() + 4 * 353 * (f % 8), 1.0f, 0.75f, 0);
            read += 353 + f;  // frames an odd number apart
            Frame(read, 16);
            rings.insert(rings.end(), fake.ring.begin(), fake.ring.end());
            for (int i = 0; i < S_PaintBufferFrames(); i++)
                paint.insert(paint.end(), {S_PaintBuffer()[i].left, S_PaintBuffer()[i].right});
        }
        snd_mixLoops = S_BestMixLoops();
        return std::make_pair(rings, paint);
    };
    for (const char *volume : {"0.8", "1.0", "3.5"}) {
        SCOPED_TRACE(volume);
        const auto plain = mix(S_MixLoops(SND_MIX_PLAIN), volume);
        // Something was mixed, and some of it at the 16-bit ends.
        int loud = 0, heard = 0;
        for (size_t i = 0; i + 1 < plain.first.size(); i += 2) {
            const int v = static_cast<int16_t>(plain.first[i] | (plain.first[i + 1] << 8));
            heard += v != 0;
            loud += v == 32767 || v == -32768;
        }
        EXPECT_GT(heard, 10000);
        if (volume[0] == '3') {
            EXPECT_GT(loud, 0);
        }
        for (const sndMixLoops_t *path : VectorPaths()) {
            SCOPED_TRACE(path->name);
            const auto got = mix(path, volume);
            ASSERT_EQ(got.first.size(), plain.first.size());
            for (size_t i = 0; i < got.first.size(); i++) ASSERT_EQ(got.first[i], plain.first[i]) << "ring byte " << i;
            ASSERT_EQ(got.second, plain.second);
        }
    }
}
