// Channels, loops, streams and raw samples as they come out in the device
// ring: exact values, placement on the time line, cutting and stealing, the
// volume law, loop phase and merging, stream headers and pacing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/shim/expect.h"
#include "tests/sound/sound_fixture.h"

using namespace zaln::test;
using namespace zaln::test::sound;
using namespace zaln::tools;

namespace {

// Painting starts this far past the sound time at 22050 Hz (s_mixPreStep).
constexpr int kPreStep = 1102;

int Register(const std::filesystem::path &base, const std::string &name, const std::vector<int16_t> &samples) {
    WriteMono16(base, name, samples);
    const int handle = S_RegisterSfx(name.c_str(), 0);
    EXPECT_GT(handle, 0) << name;
    return handle;
}

std::vector<int16_t> Constant(int count, int16_t value) { return std::vector<int16_t>(static_cast<size_t>(count), value); }

int ChannelsPlaying(const sfx_t *sfx) {
    int n = 0;
    for (const mixChannel_t &ch : snd_channels) n += ch.sound == sfx;
    return n;
}

void ClearRing() { std::fill(fake.ring.begin(), fake.ring.end(), 0); }

const vec3_t kZero = {0, 0, 0};

void SetListenerAtOrigin(int entity = 0) {
    vec3_t axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    S_SetListener(entity, kZero, axis, 0);
}

}  // namespace

TEST(SoundMix, ExactRingValuesVolumesAndClamping) {
    auto base = StartSound("snd_mix_exact");
    Cvar_Set2("s_volume", "1.0", 1);
    SetListenerAtOrigin();
    const std::vector<int16_t> samples = {1000, -1000, 32767, -32768, 7};
    const int h = Register(base, "sound/v.wav", samples);
    S_StartLocalSound(h, 6);
    Frame(0);
    // Started by the mix, after the frame's respatialising: the first paint
    // uses the law at the listener's origin (63 a side).
    for (size_t i = 0; i < samples.size(); i++) {
        EXPECT_EQ(RingLeft(kPreStep + int(i)), ExpectedOut(samples[i], 63, 256)) << i;
        EXPECT_EQ(RingRight(kPreStep + int(i)), ExpectedOut(samples[i], 63, 256)) << i;
    }
    // The next frame respatialises the listener's own sound to 127 and
    // paints the same frames again.
    Frame(0);
    EXPECT_EQ(RingLeft(kPreStep), 496);
    EXPECT_EQ(RingLeft(kPreStep + 1), -497);
    EXPECT_EQ(RingRight(kPreStep + 2), ExpectedOut(32767, 127, 256));
    EXPECT_EQ(RingLeft(kPreStep + 5), 0);

    // Loud settings clamp to 16 bits; far beyond 1 they saturate instead of
    // wrapping round to the other sign.
    for (const char *volume : {"3", "1000", "100000"}) {
        SCOPED_TRACE(volume);
        Cvar_Set2("s_volume", volume, 1);
        Frame(0);
        EXPECT_EQ(RingLeft(kPreStep + 2), 32767);
        EXPECT_EQ(RingLeft(kPreStep + 3), -32768);
        EXPECT_GT(RingLeft(kPreStep), 0);
        EXPECT_LT(RingLeft(kPreStep + 1), 0);
    }
}

// Every channel busy and a raw stream at once: each frame that comes out is
// the sum of each source's own product shifted by 8, clamped, whether the
// settings keep every product in 32 bits (s_volume 0.9, film at 1.0) or not
// (s_volume 3.3, film at 2.0).
TEST(SoundMix, EveryChannelAtOnceSumsAsEachProductAlone) {
    auto base = StartSound("snd_mix_sum");
    connectionState = CONN_ACTIVE;
    SetListenerAtOrigin();
    auto sample = [](int i, int k) { return static_cast<int16_t>((k * (37 + i) + i * 101) % 30001 - 15000); };
    std::vector<int> handles;
    for (int i = 0; i < SND_MAX_CHANNELS; i++) {
        std::vector<int16_t> samples;
        for (int k = 0; k < 5000; k++) samples.push_back(sample(i, k));
        handles.push_back(Register(base, "sound/s" + std::to_string(i) + ".wav", samples));
    }
    std::vector<int16_t> film;
    for (int k = 0; k < 5000; k++)
        film.insert(film.end(), {int16_t(k * 13 % 30001 - 15000), int16_t(k * 7 % 20001 - 10000)});
    const std::vector<uint8_t> filmBytes = WAV_Pcm16(film);
    for (const char *volume : {"0.9", "3.3"}) {
        SCOPED_TRACE(volume);
        Cvar_Set2("s_volume", volume, 1);
        S_HaltAllSounds();
        S_ResetRawStreamEnds();
        for (int i = 0; i < SND_MAX_CHANNELS; i++) {
            const vec3_t where = {static_cast<float>(i * 5), static_cast<float>(i * 9 - 400), 0};
            S_UpdateEntityPosition(10 + i, where);
            if (i < 4)
                S_StartLocalSound(handles[static_cast<size_t>(i)], i + 1);
            else
                S_QueueStartSound(nullptr, 10 + i, 1, handles[static_cast<size_t>(i)]);
        }
        const float filmVolume = volume[0] == '0' ? 1.0f : 2.0f;
        S_RawSamples(5000, 22050, 2, 2, filmBytes.data(), filmVolume, filmVolume, 0);
        Frame(0);
        Frame(0, 1000);  // every channel respatialised, 0.2 s painted again
        const int mix = static_cast<int>(Cvar_ValueOf("s_volume") * 256);
        const rawStream_t &ring = snd_rawStreams[0];
        int clamped = 0;
        for (int t = kPreStep; t < 4410; t++) {
            int64_t left = 0, right = 0;
            for (const mixChannel_t &ch : snd_channels) {
                if (!ch.sound) continue;
                const int i =
                    static_cast<int>(std::find(handles.begin(), handles.end(), ch.sound - snd_sfx) - handles.begin());
                const int64_t s = sample(i, t - ch.firstSampleTime);
                left += (s * ch.volumeLeft * mix) >> 8;
                right += (s * ch.volumeRight * mix) >> 8;
            }
            const rawFrame_t &raw = ring.ring[S_RawIndex(ring, t)];
            left += (static_cast<int64_t>(raw.left) * ring.volumeLeft) >> 8;
            right += (static_cast<int64_t>(raw.right) * ring.volumeRight) >> 8;
            auto out = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v >> 8, -32768, 32767)); };
            clamped += std::abs(out(left)) == 32767 || out(left) == -32768;
            ASSERT_EQ(RingLeft(t), out(left)) << t;
            ASSERT_EQ(RingRight(t), out(right)) << t;
        }
        EXPECT_GT(clamped, 0);
        EXPECT_LT(clamped, 4410 - kPreStep);
    }
}

TEST(SoundMix, PlacementAndRetirement) {
    auto base = StartSound("snd_mix_place");
    SetListenerAtOrigin();
    const int h = Register(base, "sound/c100.wav", Constant(100, 8000));
    const sfx_t *sfx = &snd_sfx[h];
    S_StartLocalSound(h, 6);
    // However early in the frame the request came, the sound begins at the
    // painted time of the next mix.
    AdvanceTime(5);
    Frame(0);
    EXPECT_EQ(RingLeft(kPreStep - 1), 0);
    EXPECT_NE(RingLeft(kPreStep), 0);
    EXPECT_NE(RingLeft(kPreStep + 99), 0);
    EXPECT_EQ(RingLeft(kPreStep + 100), 0);
    EXPECT_EQ(ChannelsPlaying(sfx), 1);
    Frame(99);  // painted time P + 99: still playing
    EXPECT_EQ(ChannelsPlaying(sfx), 1);
    Frame(100);  // painted time P + 100: freed
    EXPECT_EQ(ChannelsPlaying(sfx), 0);
}

TEST(SoundMix, SameSoundTwiceIsOneChannelDifferentSoundsPlayTogether) {
    auto base = StartSound("snd_mix_twice");
    SetListenerAtOrigin();
    const int a = Register(base, "sound/a.wav", Constant(5000, 100));
    const int b = Register(base, "sound/b.wav", Constant(5000, 100));
    S_QueueStartSound(nullptr, 3, 2, a);
    S_QueueStartSound(nullptr, 3, 2, a);
    S_QueueStartSound(nullptr, 3, 2, b);
    Frame(0);
    EXPECT_EQ(ChannelsPlaying(&snd_sfx[a]), 1);
    EXPECT_EQ(ChannelsPlaying(&snd_sfx[b]), 1);
}

TEST(SoundMix, CutMatrix) {
    auto base = StartSound("snd_mix_cut");
    SetListenerAtOrigin();
    const int oldSound = Register(base, "sound/old.wav", Constant(100000, 100));
    const int newSound = Register(base, "sound/new.wav", Constant(100000, 100));
    struct Case {
        int oldFlags, newFlags, newChannel;
        bool oldSurvives;
    } cases[] = {
        {0, 0, 2, true},
        {SSF_YIELD_ANY, 0, 2, false},
        {SSF_YIELD_ANY, 0, 3, true},
        {SSF_YIELD_ON_REQUEST, 0, 2, true},
        {SSF_YIELD_ON_REQUEST, SSF_CUT_MARKED, 2, false},
        {0, SSF_CUT_MARKED, 2, true},
        {0, SSF_CUT_ALL, 2, false},
        {SSF_NEVER_CUT | SSF_YIELD_ANY, 0, 2, true},
        {SSF_NEVER_CUT | SSF_YIELD_ON_REQUEST, SSF_CUT_MARKED, 2, true},
        {SSF_NEVER_CUT, SSF_CUT_ALL, 2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.oldFlags << " then " << c.newFlags << " on " << c.newChannel);
        S_InitChannelFreeList();
        S_QueueStartSoundFlags(nullptr, 4, 2, oldSound, c.oldFlags);
        Frame(0);
        S_QueueStartSoundFlags(nullptr, 4, c.newChannel, newSound, c.newFlags);
        Frame(0);
        EXPECT_EQ(ChannelsPlaying(&snd_sfx[oldSound]), c.oldSurvives ? 1 : 0);
        EXPECT_EQ(ChannelsPlaying(&snd_sfx[newSound]), 1);
    }
    // The same sound again restarts in place, keeping when it was taken,
    // unless it may never be cut.
    S_InitChannelFreeList();
    S_QueueStartSound(nullptr, 4, 2, oldSound);
    Frame(0);
    const mixChannel_t *first = nullptr;
    for (const mixChannel_t &ch : snd_channels)
        if (ch.sound) first = &ch;
    const int taken = first->takenMs;
    AdvanceTime(100);
    S_QueueStartSound(nullptr, 4, 2, oldSound);
    Frame(0);
    EXPECT_EQ(ChannelsPlaying(&snd_sfx[oldSound]), 1);
    EXPECT_EQ(first->takenMs, taken);
    S_QueueStartSoundFlags(nullptr, 4, 2, newSound, SSF_NEVER_CUT);
    Frame(0);
    S_QueueStartSoundFlags(nullptr, 4, 2, newSound, SSF_NEVER_CUT);
    Frame(0);
    EXPECT_EQ(ChannelsPlaying(&snd_sfx[newSound]), 2);
}

TEST(SoundMix, StealingWhenEveryChannelIsBusy) {
    auto base = StartSound("snd_mix_steal");
    SetListenerAtOrigin(99);
    const int filler = Register(base, "sound/fill.wav", Constant(100000, 100));
    const int y = Register(base, "sound/y.wav", Constant(100000, 100));
    const int z = Register(base, "sound/z.wav", Constant(100000, 100));
    const int w = Register(base, "sound/w.wav", Constant(100000, 100));
    const vec3_t here = {10, 0, 0};
    // One channel a frame, each taken a millisecond later: entity 5 holds
    // the oldest four (the very oldest on entity channel 7), entity 99 (the
    // listener) the next, the rest are entities 20 and up.
    std::vector<mixChannel_t *> byAge;
    for (int i = 0; i < SND_MAX_CHANNELS; i++) {
        const int entity = i < 4 ? 5 : (i == 4 ? 99 : 20 + i);
        const int channel = i == 0 ? 7 : i + 1;
        S_QueueStartSound(here, entity, channel, filler);
        Frame(0, 1);
        for (mixChannel_t &ch : snd_channels)
            if (ch.sound && ch.entity == entity && ch.entityChannel == channel) byAge.push_back(&ch);
    }
    ASSERT_EQ(byAge.size(), size_t(SND_MAX_CHANNELS));
    // Entity 5's oldest channel that is not on entity channel 7.
    S_QueueStartSound(here, 5, 50, y);
    Frame(0, 1);
    EXPECT_EQ(byAge[1]->sound, &snd_sfx[y]);
    // Entity 6 has none: the oldest of any entity but the listener's.
    S_QueueStartSound(here, 6, 50, z);
    Frame(0, 1);
    EXPECT_EQ(byAge[2]->sound, &snd_sfx[z]);
    // Entity 6 now has one: its own oldest channel goes first.
    S_QueueStartSound(here, 6, 51, w);
    Frame(0, 1);
    EXPECT_EQ(byAge[2]->sound, &snd_sfx[w]);
    S_QueueStartSound(here, 8, 51, z);
    Frame(0, 1);
    EXPECT_EQ(byAge[3]->sound, &snd_sfx[z]);
    EXPECT_EQ(byAge[0]->sound, &snd_sfx[filler]);
    EXPECT_EQ(byAge[4]->sound, &snd_sfx[filler]);

    // Channels taken in this very millisecond are never stolen: the start
    // is dropped.
    S_InitChannelFreeList();
    for (int i = 0; i < SND_MAX_CHANNELS; i++) S_QueueStartSound(here, 30 + i % 60, i / 60 + 1, filler);
    Frame(0, 1);
    for (int i = 0; i < SND_MAX_CHANNELS - 64; i++) S_QueueStartSound(here, 30 + (i + 64) % 60, (i + 64) / 60 + 1, filler);
    Frame(0, 0);
    S_QueueStartSound(here, 7, 1, y);
    Frame(0, 0);
    EXPECT_EQ(ChannelsPlaying(&snd_sfx[y]), 0);
}

TEST(SoundMix, VolumeLaw) {
    StartSound("snd_mix_law");
    SetListenerAtOrigin();
    struct Case {
        vec3_t origin;
        int master;
        float range;
        int left, right;
    } cases[] = {
        {{0, 0, 0}, 127, 1250, 63, 63},       // at the listener: half each side
        {{80, 0, 0}, 127, 1250, 63, 63},      // full volume within 0.064 x range
        {{0, 500, 0}, 127, 1250, 84, 0},      // along the second axis: left only
        {{0, -500, 0}, 127, 1250, 0, 84},
        {{1330, 0, 0}, 127, 1250, 0, 0},      // silent from 1.064 x range on
        {{0, 0, 2000}, 127, 1250, 0, 0},
        {{0, 0, 0}, 90, 1250, 45, 45},
        {{0, 0, 0}, 127, 0, 63, 63},          // no range: the default
    };
    for (const Case &c : cases) {
        int left = -1, right = -1;
        S_ComputeStereoVolumes(c.origin, c.master, &left, &right, c.range);
        EXPECT_EQ(left, c.left) << c.origin[0] << " " << c.origin[1] << " " << c.origin[2];
        EXPECT_EQ(right, c.right) << c.origin[0] << " " << c.origin[1] << " " << c.origin[2];
    }
    // Respatialising: the listener's own sounds at 127, others by the law.
    auto base = std::filesystem::absolute("snd_mix_law");
    const int h = Register(base, "sound/l.wav", Constant(100000, 100));
    const vec3_t left = {0, 500, 0};
    S_UpdateEntityPosition(3, left);
    S_StartLocalSound(h, 1);
    S_QueueStartSound(nullptr, 3, 1, h);
    Frame(0);
    Frame(0);
    for (const mixChannel_t &ch : snd_channels) {
        if (!ch.sound) continue;
        if (ch.entity == 0) {
            EXPECT_EQ(ch.volumeLeft + ch.volumeRight, 254);
        }
        if (ch.entity == 3) {
            EXPECT_EQ(ch.volumeLeft * 1000 + ch.volumeRight, 84000);
        }
    }
}

TEST(SoundMix, BadEntityNumbers) {
    auto base = StartSound("snd_mix_badent");
    const int h = Register(base, "sound/e.wav", Constant(100, 100));
    EXPECT_EQ(ExpectDrop([] { S_UpdateEntityPosition(1024, kZero); }), "S_UpdateEntityPosition: bad entitynum 1024");
    EXPECT_EQ(ExpectDrop([] { S_UpdateEntityPosition(-1, kZero); }), "S_UpdateEntityPosition: bad entitynum -1");
    S_QueueStartSound(nullptr, 1024, 1, h);
    EXPECT_EQ(ExpectDrop([] { Frame(0); }), "S_StartSound: bad entitynum 1024");
    // The queue was emptied by the failed mix; a positioned sound may carry
    // any entity number.
    const vec3_t here = {1, 2, 3};
    S_QueueStartSound(here, 5000, 1, h);
    Frame(0);
    EXPECT_EQ(ChannelsPlaying(&snd_sfx[h]), 1);
}

TEST(SoundMix, LoopsPlayInPhaseAndMerge) {
    auto base = StartSound("snd_mix_loops");
    connectionState = CONN_ACTIVE;
    Cvar_Set2("s_volume", "1.0", 1);
    SetListenerAtOrigin();
    std::vector<int16_t> ramp;
    for (int i = 0; i < 1000; i++) ramp.push_back(static_cast<int16_t>(i * 30));
    const int h = Register(base, "sound/loop.wav", ramp);
    auto addLoops = [&](int count, int volume) {
        S_ClearLoopRequests();
        for (int i = 0; i < count; i++) S_AddLoopingSound(0, kZero, kZero, 0, h, volume);
    };
    // Loop channel volumes: (90 x 0.5 = 45) x volume / 256, summed per sound.
    struct Case {
        int count, volume, expected, channels;
    } cases[] = {{1, 255, 44, 1}, {2, 255, 88, 1}, {6, 255, 255, 1}, {1, 300, 44, 1}, {1, 0, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " x " << c.volume);
        addLoops(c.count, c.volume);
        Frame(0);
        ASSERT_EQ(snd_loopChannelCount, c.channels);
        if (c.channels) {
            EXPECT_EQ(snd_loopChannels[0].volumeLeft, c.expected);
            EXPECT_EQ(snd_loopChannels[0].volumeRight, c.expected);
        }
    }
    addLoops(130, 255);
    EXPECT_EQ(snd_loopRequestCount, SND_MAX_LOOP_REQUESTS);

    // Phase: painted time T plays frame T mod 1000, however late the loop
    // was started and after a silence.
    for (int readFrame : {0, 777, 5000}) {
        addLoops(1, 255);
        Frame(readFrame);
        for (int t = readFrame + kPreStep; t < readFrame + kPreStep + 2000; t += 97)
            EXPECT_EQ(RingLeft(t), ExpectedOut(ramp[static_cast<size_t>(t % 1000)], 44, 256)) << t;
        S_ClearLoopRequests();
        Frame(readFrame + 10);
    }
    // Loops wait for the game: outside the active state they are ignored.
    connectionState = CONN_CONNECTED;
    addLoops(1, 255);
    EXPECT_EQ(snd_loopRequestCount, 0);
    connectionState = CONN_ACTIVE;
    EXPECT_EQ(ExpectDrop([&] { S_AddLoopingSound(0, kZero, kZero, 0, 4000, 255); }),
              "S_AddLoopingSound: handle 4000 out of range");
    WriteWav(base, "sound/empty.wav", WAV_Pcm(22050, 1, 16, {}));
    const int empty = S_RegisterSfx("sound/empty.wav", 0);
    EXPECT_EQ(ExpectDrop([&] { S_AddLoopingSound(0, kZero, kZero, 0, empty, 255); }), "sound/empty.wav has length 0");
}

TEST(SoundMix, MutedChannelsAndLoopsButFilmAudioPlays) {
    auto base = StartSound("snd_mix_mute");
    connectionState = CONN_ACTIVE;
    SetListenerAtOrigin();
    const int h = Register(base, "sound/m.wav", Constant(100000, 10000));
    Cvar_Set2("s_mute", "1", 1);
    S_StartLocalSound(h, 6);
    S_ClearLoopRequests();
    S_AddLoopingSound(0, kZero, kZero, 0, h, 255);
    // A film's stereo chunk: 22050 Hz, 16-bit, volume 1.0, raw stream 0.
    std::vector<int16_t> film;
    for (int i = 0; i < 3000; i++) film.insert(film.end(), {int16_t(i * 3), int16_t(-i * 5)});
    const std::vector<uint8_t> bytes = WAV_Pcm16(film);
    S_RawSamples(3000, 22050, 2, 2, bytes.data(), 1.0f, 1.0f, 0);
    // Handed over before the first mix, the chunk plays whole from that
    // mix's first frame on (a mix after a long frame paints 0.2 s ahead).
    Frame(0, 1000);
    EXPECT_EQ(RingLeft(kPreStep - 1), 0);
    for (int f = 0; f < 3000; f += 13) {
        EXPECT_EQ(RingLeft(kPreStep + f), f * 3) << f;
        EXPECT_EQ(RingRight(kPreStep + f), -f * 5) << f;
    }
    EXPECT_EQ(RingLeft(kPreStep + 3000), 0);
}

TEST(SoundMix, RawSampleFormatsAndRates) {
    StartSound("snd_mix_raw");
    struct Case {
        int rate, width, channels;
        std::vector<uint8_t> data;
        int frames;
        int firstLeft, firstRight;
    } cases[] = {
        {22050, 1, 2, {128, 128, 129, 127}, 2, 0, 0},
        {22050, 1, 1, {255, 0}, 2, 127 * 65536, 127 * 65536},
        {22050, 2, 1, {0x10, 0x00, 0xff, 0xff}, 2, 16 * 256, 16 * 256},
        {44100, 2, 2, std::vector<uint8_t>(4000 * 4, 1), 2000, 257 * 256, 257 * 256},
        {11025, 2, 1, std::vector<uint8_t>(1000 * 2, 0), 2000, 0, 0},
        {22050, 3, 1, std::vector<uint8_t>(30, 0), 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << "/" << c.width << "/" << c.channels);
        rawStream_t &ring = snd_rawStreams[5];
        ring.end = 0;
        const int samples = static_cast<int>(c.data.size()) / (c.width * c.channels);
        S_RawSamples(samples, c.rate, c.width, c.channels, c.data.data(), 0.5f, 0.25f, 5);
        EXPECT_EQ(ring.end, c.frames);
        EXPECT_EQ(ring.volumeLeft, 128);
        EXPECT_EQ(ring.volumeRight, 64);
        if (c.frames) {
            EXPECT_EQ(ring.ring[0].left, c.firstLeft);
            EXPECT_EQ(ring.ring[0].right, c.firstRight);
        }
    }
    // Out-of-range streams and a zero rate are refused.
    const byte one[4] = {1, 2, 3, 4};
    S_RawSamples(1, 22050, 2, 2, one, 1, 1, 24);
    S_RawSamples(1, 0, 2, 2, one, 1, 1, 3);
    EXPECT_EQ(snd_rawStreams[3].end, 0);
}

// A film hands the sound system 735 frames for each of its 30 pictures a
// second, less than the mixer's pre-step. With the default settings and
// client frames of several paces, the device must play the film's sound
// whole: after the one restart of its first chunk (the mixer ran before the
// film began), no frame of it is lost, repeated or moved. A device whose
// clock runs faster than the film's plays ahead of the chunks: the stream
// then restarts further on, each restart reported, and the silence it
// leaves is the only gap; every sample of the film is still played, once
// and in order. One whose clock is slower is simply fed ahead.
TEST(SoundMix, FilmSoundAtTheFilmsPaceIsPlayedWhole) {
    struct Case {
        const char *name;
        std::vector<int> frameMs;  // client frame times, repeated
        int deviceSpeedPercent;    // of the film's clock
    } cases[] = {
        {"60 frames a second", {16}, 100},
        {"30 frames a second", {33}, 100},
        {"uneven frames", {11, 25, 16, 40, 13, 30, 19}, 100},
        {"device 5% fast", {16}, 105},
        {"device 5% fast, uneven frames", {11, 25, 16, 40, 13, 30, 19}, 105},
        {"device 5% slow", {16}, 95},
        {"device 5% slow, 30 frames a second", {33}, 95},
    };
    constexpr int kChunk = 735, kChunks = 120;  // four seconds of film
    auto sample = [](int frame) { return static_cast<int16_t>(frame % 30000 + 1); };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // From the second case on, ring 0 still holds the last case's film
        // where the restart skips: the skipped frames must come out silent.
        StartSound("snd_mix_film");
        Cvar_Set2("developer", "1", 1);
        ASSERT_STREQ(Cvar_StringOf("s_mixPreStep"), "0.05");
        TakeOutput();
        std::vector<int> left, right;
        int elapsedMs = 0, played = 0, nextChunk = 0, filmStartMs = 0;
        for (int frame = 0; played < (kChunks + 20) * kChunk; frame++) {
            const int ms = c.frameMs[static_cast<size_t>(frame) % c.frameMs.size()];
            elapsedMs += ms;
            AdvanceTime(ms);
            // The film starts after the sound system has mixed a while, and
            // decodes each picture's chunk once its time has come.
            if (frame == 10) filmStartMs = elapsedMs;
            while (frame >= 10 && nextChunk < kChunks && nextChunk * 1000 <= (elapsedMs - filmStartMs) * 30) {
                std::vector<int16_t> chunk;
                for (int i = 0; i < kChunk; i++) {
                    const int16_t v = sample(nextChunk * kChunk + i);
                    chunk.insert(chunk.end(), {v, static_cast<int16_t>(-v)});
                }
                const std::vector<uint8_t> bytes = WAV_Pcm16(chunk);
                S_RawSamples(kChunk, 22050, 2, 2, bytes.data(), 1.0f, 1.0f, 0);
                nextChunk++;
            }
            const int device =
                static_cast<int>(static_cast<int64_t>(elapsedMs) * 22050 * c.deviceSpeedPercent / 100000);
            fake.readFrame = device % RingFrames();
            S_FrameUpdate();
            // What the device played since the last frame is final: the mix
            // never paints behind its pre-step.
            for (; played < device; played++) {
                left.push_back(RingLeft(played));
                right.push_back(RingRight(played));
            }
        }
        const std::string log = TakeOutput();
        int resets = 0;
        for (size_t at = log.find("S_RawSamples: resetting minimum"); at != std::string::npos;
             at = log.find("S_RawSamples: resetting minimum", at + 1))
            resets++;
        if (c.deviceSpeedPercent <= 100) {
            EXPECT_EQ(resets, 1) << log;
        }

        // The film as played: its samples in order, and the silent gaps
        // between them.
        const size_t first = static_cast<size_t>(std::find_if(left.begin(), left.end(), [](int v) { return v != 0; }) -
                                                 left.begin());
        int next = 0, gaps = 0, wrong = 0, firstWrong = -1;
        bool inGap = false;
        for (size_t at = first; at < left.size() && next < kChunks * kChunk; at++) {
            if (left[at] == 0 && right[at] == 0) {
                gaps += !inGap;
                inGap = true;
                continue;
            }
            inGap = false;
            if (left[at] != sample(next) || right[at] != -sample(next)) {
                if (firstWrong < 0) firstWrong = next;
                wrong++;
            }
            next++;
        }
        EXPECT_EQ(next, kChunks * kChunk) << "the film's sound did not play whole";
        EXPECT_EQ(wrong, 0) << "from the film's frame " << firstWrong << " on";
        EXPECT_LE(gaps, resets - 1) << "silences the stream's restarts do not account for";
        size_t end = first;
        for (int seen = 0; end < left.size() && seen < kChunks * kChunk; end++) seen += left[end] != 0;
        EXPECT_TRUE(
            std::all_of(left.begin() + static_cast<std::ptrdiff_t>(end), left.end(), [](int v) { return v == 0; }))
            << "the sound goes on past the film's end";
        Cvar_Set2("developer", "0", 1);
    }
}

TEST(SoundMix, TestToneAndMixAheadPacing) {
    StartSound("snd_mix_tone");
    Cvar_Set2("s_testsound", "1", 1);
    // The first mix after a long time reaches s_mixahead (0.2 s) ahead.
    Frame(0, 1000);
    auto tone = [](int t) { return static_cast<int>(std::sin(t * 0.1) * 20000 * 256) >> 8; };
    EXPECT_EQ(RingLeft(kPreStep - 1), 0);
    for (int t = kPreStep; t < 4410; t++) {
        ASSERT_EQ(RingLeft(t), tone(t)) << t;
        ASSERT_EQ(RingRight(t), tone(t)) << t;
    }
    EXPECT_EQ(RingLeft(4410), 0);
    // What the demo wave capture reads: the painted frame count and the
    // last slice in the paint buffer, scaled by 256.
    EXPECT_EQ(S_PaintedFrameCount(), 4410);
    EXPECT_EQ(S_PaintBuffer()[0].left, static_cast<int>(std::sin(kPreStep * 0.1) * 20000 * 256));
    EXPECT_EQ(S_PaintBuffer()[4410 - kPreStep - 1].right, static_cast<int>(std::sin(4409 * 0.1) * 20000 * 256));
    // A 16 ms frame reaches 10 x 16 ms of frames past the sound time.
    ClearRing();
    Frame(0, 16);
    EXPECT_NE(RingLeft(3527), 0);
    EXPECT_EQ(RingLeft(3528), 0);
    // A stall of 500 ms still mixes only s_mixahead ahead.
    ClearRing();
    Frame(100, 500);
    EXPECT_NE(RingLeft(100 + 4409), 0);
    EXPECT_EQ(RingLeft(100 + 4410), 0);
    int peak = 0;
    for (int t = kPreStep; t < 4410; t++) peak = std::max(peak, RingLeft(100 + t));
    EXPECT_EQ(peak, 19999);
}

// The sound system started long after the program (as a restart does): its
// first mix counts the time since the start, as every later mix counts the
// time since the one before, and a 16 ms frame paints 10 x 16 ms of frames
// past the sound time rather than up to s_mixahead.
TEST(SoundMix, FirstMixAfterAStartIsPacedFromTheStart) {
    StartSound("snd_mix_restart_clock");
    Cvar_Set2("s_testsound", "1", 1);
    AdvanceTime(100000);
    S_ShutdownSoundSystem();
    S_InitSoundSystem();
    S_ResetSfxTable();
    Frame(0, 16);
    EXPECT_NE(RingLeft(3527), 0);
    EXPECT_EQ(RingLeft(3528), 0);
    EXPECT_EQ(S_PaintedFrameCount(), 3528);
}

// The device plays its ring whatever the mixer managed to paint: frames it
// plays that no mix painted in time are reported, and only those.
TEST(SoundMix, FramesNotMixedInTimeAreReported) {
    StartSound("snd_mix_late");
    Cvar_Set2("developer", "1", 1);
    auto late = [](int from, int to) { return va("S_MixAhead: frames %i to %i were not mixed in time\n", from, to); };
    Frame(0);
    Frame(353);
    Frame(706, 33);
    EXPECT_EQ(TakeOutput().find("not mixed in time"), std::string::npos);
    // Held up: the device has played past the end of the last mix, and
    // plays on up to the next mix's first frame.
    const int lastEnd = snd_paintedTime;
    Frame(lastEnd + 500);
    EXPECT_NE(TakeOutput().find(late(lastEnd, lastEnd + 500 + kPreStep)), std::string::npos);
    // The device reaches a mix's frames while they are painted: those up to
    // one device call past where it has got to may have been read unpainted.
    const int device = lastEnd + 600;
    fake.readFrameAfterMix = device + 900;
    Frame(device);
    EXPECT_NE(TakeOutput().find(late(device + kPreStep, device + 900 + 512)), std::string::npos);
    // Held up longer than the device's ring lasts.
    Frame(device + 1000, 800);
    EXPECT_NE(TakeOutput().find("S_MixAhead: no mix for 800 ms, longer than the device's ring"), std::string::npos);
    Cvar_Set2("developer", "0", 1);
}

TEST(SoundMix, HaltSilencesTheRingAndStopsEverything) {
    auto base = StartSound("snd_mix_halt");
    SetListenerAtOrigin();
    const int h = Register(base, "sound/h.wav", Constant(100000, 10000));
    S_StartLocalSound(h, 6);
    Frame(0);
    ASSERT_NE(RingLeft(kPreStep), 0);
    S_HaltAllSounds();
    EXPECT_EQ(ChannelsPlaying(&snd_sfx[h]), 0);
    EXPECT_TRUE(std::all_of(fake.ring.begin(), fake.ring.end(), [](byte b) { return b == 0; }));
    // Muted until the next registration cycle: nothing starts.
    S_MuteAndStop();
    S_StartLocalSound(h, 6);
    Frame(0);
    EXPECT_EQ(ChannelsPlaying(&snd_sfx[h]), 0);
    S_ResetSfxTable();
    S_StartLocalSound(h, 6);
    Frame(0);
    EXPECT_EQ(ChannelsPlaying(&snd_sfx[h]), 1);
}
