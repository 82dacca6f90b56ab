// Registration, the sound table across restarts, WAV reading and loading,
// resampling to the device rate, the sample pool and its LRU, and the 4-bit
// ADPCM storage.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/shim/expect.h"
#include "tests/shim/fresh_process.h"
#include "tests/sound/sound_fixture.h"

using namespace zaln::test;
using namespace zaln::test::sound;
using namespace zaln::tools;

namespace {

std::vector<int16_t> Ramp(int count, int step = 7) {
    std::vector<int16_t> out;
    for (int i = 0; i < count; i++) out.push_back(static_cast<int16_t>((i * step) % 30000 - 15000));
    return out;
}

// The 16-bit samples of a loaded kind-0 sound, chunk by chunk.
std::vector<int16_t> Samples(const sfx_t &sfx) {
    std::vector<int16_t> out;
    const sampleChunk_t *chunk = sfx.firstChunk;
    for (int i = 0; i < sfx.sampleCount && chunk; i++) {
        out.push_back(chunk->samples[i % SND_CHUNK_SAMPLES]);
        if (i % SND_CHUNK_SAMPLES == SND_CHUNK_SAMPLES - 1) chunk = chunk->next;
    }
    return out;
}

int ChunkCount(const sfx_t &sfx) {
    int n = 0;
    for (const sampleChunk_t *c = sfx.firstChunk; c; c = c->next) n++;
    return n;
}

}  // namespace

TEST(SoundRegistration, NamesCaseHashAndDefault) {
    auto base = StartSound("snd_reg_names");
    WriteMono16(base, "sound/foo.wav", Ramp(100));
    WriteMono16(base, "sound/a.wav", Ramp(10));

    const int foo = S_RegisterSfx("sound/foo.wav", 0);
    EXPECT_GT(foo, 0);
    EXPECT_EQ(S_RegisterSfx("Sound/Foo.WAV", 0), foo);
    // A backslash hashes as '/' but is another name: another entry (the
    // filesystem still finds the file through it).
    const int before = snd_sfxCount;
    const int backslash = S_RegisterSfx("sound\\foo.wav", 0);
    EXPECT_NE(backslash, foo);
    EXPECT_EQ(snd_sfxCount, before + 1);
    // The hash stops at the '.', so a.wav and a.ogg share a bucket; both
    // are still found apart.
    EXPECT_GT(S_RegisterSfx("sound/a.wav", 0), 0);
    EXPECT_EQ(S_RegisterSfx("sound/a.ogg", 0), 0);
    EXPECT_NE(S_FindName("sound/a.wav"), S_FindName("sound/a.ogg"));

    Cvar_Set2("developer", "1", 1);
    TakeOutput();
    EXPECT_EQ(S_RegisterSfx("", 0), 0);
    EXPECT_NE(TakeOutput().find("^3WARNING: could not find *default* - using default\n"), std::string::npos);
    EXPECT_EQ(S_RegisterSfx(std::string(64, 'x').c_str(), 0), 0);
    EXPECT_NE(TakeOutput().find("Sound name exceeds MAX_QPATH\n"), std::string::npos);
    EXPECT_STREQ(snd_sfx[0].name, "***DEFAULT***");
    EXPECT_EQ(snd_sfx[0].sampleCount, 512);
}

TEST(SoundRegistration, AFailedLoadIsTriedAgainAndCleared) {
    auto base = StartSound("snd_reg_retry");
    EXPECT_EQ(S_RegisterSfx("sound/late.wav", 0), 0);
    WriteMono16(base, "sound/late.wav", Ramp(50));
    const int handle = S_RegisterSfx("sound/late.wav", 0);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(snd_sfx[handle].loadFailed, 0);
    EXPECT_EQ(snd_sfx[handle].loadTried, 1);
}

TEST(SoundRegistration, RestartsKeepEveryHandleAndRegisterCommandsOnce) {
    auto base = StartSound("snd_reg_restart");
    std::vector<int> handles;
    for (int i = 0; i < 20; i++) {
        WriteMono16(base, "sound/r" + std::to_string(i) + ".wav", Ramp(30 + i));
        handles.push_back(S_RegisterSfx(("sound/r" + std::to_string(i) + ".wav").c_str(), 0));
        ASSERT_GT(handles.back(), 0);
    }
    const int count = snd_sfxCount;
    for (int cycle = 0; cycle < 1000; cycle++) {
        S_ShutdownSoundSystem();
        S_InitSoundSystem();
        S_ResetSfxTable();
        for (int i = 0; i < 20; i++)
            ASSERT_EQ(S_RegisterSfx(("sound/r" + std::to_string(i) + ".wav").c_str(), 0), handles[i]) << cycle;
    }
    EXPECT_EQ(snd_sfxCount, count);
    const std::string out = TakeOutput();
    EXPECT_EQ(out.find("already defined"), std::string::npos);
    std::string list = Execute("cmdlist");
    for (const char *name : {"play", "music", "streamingsound", "s_list", "s_info", "s_stop"}) {
        size_t first = list.find(std::string(name) + "\n");
        ASSERT_NE(first, std::string::npos) << name;
    }
    // Shut down, the commands are gone; s_initsound 0 never adds them.
    S_ShutdownSoundSystem();
    Cvar_Set2("s_initsound", "0", 1);
    TakeOutput();
    S_InitSoundSystem();
    EXPECT_NE(TakeOutput().find("not initializing.\n"), std::string::npos);
    EXPECT_EQ(Execute("cmdlist").find("s_info\n"), std::string::npos);
    EXPECT_EQ(S_RegisterSfx("sound/r0.wav", 0), 0);
}

// Header cases: what loads, how many samples, and what is printed.
TEST(SoundRegistration, WavHeaderCases) {
    auto base = StartSound("snd_reg_headers");
    const std::vector<uint8_t> pcm = WAV_Pcm16(Ramp(40));
    auto file = [&](auto edit) {
        WavFile f = WAV_Pcm(22050, 1, 16, pcm);
        edit(f);
        return f;
    };
    struct Case {
        const char *name;
        WavFile wav;
        bool loads;
        int samples;
        const char *message;
    };
    WavFile dataFirst = file([](WavFile &f) { std::swap(f.chunks[0], f.chunks[1]); });
    WavFile stereo = WAV_Pcm(22050, 2, 16, pcm);
    WavFile topBit = file([](WavFile &f) { f.chunks.insert(f.chunks.begin(), {"LIST", {1, 2}, int64_t(0x80000000u)}); });
    WavFile widthZero = file([](WavFile &f) { f.chunks[0].body = WAV_FmtBody(1, 1, 22050, 7); });
    WavFile shortFmt = file([](WavFile &f) { f.chunks[0].body.resize(14); });
    WavFile rateZero = file([](WavFile &f) { f.chunks[0].body = WAV_FmtBody(1, 1, 0, 16); });
    WavFile headerPast = file([](WavFile &f) { f.chunks.insert(f.chunks.begin(), {"junk", {}, 1000000}); });
    WavFile dataPast = file([](WavFile &f) { f.chunks[1].declaredLength = 1 << 20; });
    WavFile notPcm = file([](WavFile &f) { f.chunks[0].body = WAV_FmtBody(3, 1, 22050, 16); });
    WavFile noData = file([](WavFile &f) { f.chunks.pop_back(); });
    WavFile noWave = file([](WavFile &f) { f.waveTag = "WAVX"; });
    // Wider PCM than 16 bits is refused as the streams refuse it, never
    // read as 16-bit samples.
    WavFile pcm24 = WAV_Pcm(22050, 1, 24, std::vector<uint8_t>(120, 0x40));
    WavFile pcm32 = WAV_Pcm(22050, 1, 32, std::vector<uint8_t>(160, 0x40));
    Case cases[] = {
        {"data_first", dataFirst, true, 40, nullptr},
        {"stereo", stereo, false, 0, "sound/stereo.wav is a stereo wav file\n"},
        {"top_bit", topBit, false, 0, "Missing fmt chunk\n"},
        {"width_zero", widthZero, false, 0, "Bad sample width\n"},
        {"short_fmt", shortFmt, false, 0, "Short fmt chunk\n"},
        {"rate_zero", rateZero, false, 0, "Bad sample rate\n"},
        {"header_past_end", headerPast, false, 0, "Missing fmt chunk\n"},
        {"data_past_end", dataPast, true, 40, nullptr},
        {"not_pcm", notPcm, true, 0, "Microsoft PCM format only\n"},
        {"no_data", noData, true, 0, "Missing data chunk\n"},
        {"no_wave", noWave, false, 0, "Missing RIFF/WAVE chunks\n"},
        {"pcm24", pcm24, false, 0, "Not a microsoft PCM format wav: sound/pcm24.wav\n"},
        {"pcm32", pcm32, false, 0, "Not a microsoft PCM format wav: sound/pcm32.wav\n"},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string("sound/") + (std::string(c.name) == "stereo" ? "stereo" : c.name) + ".wav";
        WriteWav(base, name, c.wav);
        TakeOutput();
        const int handle = S_RegisterSfx(name.c_str(), 0);
        const std::string out = TakeOutput();
        EXPECT_EQ(handle > 0, c.loads);
        if (c.loads) {
            EXPECT_EQ(snd_sfx[handle].sampleCount, c.samples);
        }
        if (c.message) {
            EXPECT_NE(out.find(c.message), std::string::npos) << out;
        }
    }
    // The samples of the data-first file are the file's, exactly.
    EXPECT_EQ(Samples(*S_FindName("sound/data_first.wav")), Ramp(40));
}

TEST(SoundRegistration, EightBitSamplesMapToSixteen) {
    auto base = StartSound("snd_reg_8bit");
    WriteWav(base, "sound/b8.wav", WAV_Pcm(22050, 1, 8, {128, 0, 255, 129}));
    const int handle = S_RegisterSfx("sound/b8.wav", 0);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(Samples(snd_sfx[handle]), (std::vector<int16_t>{0, -32768, 32512, 256}));
}

TEST(SoundRegistration, ResamplingOn22kHz) {
    auto base = StartSound("snd_reg_resample22");
    std::vector<int16_t> src = Ramp(3000, 13);
    WriteMono16(base, "sound/same.wav", src, 22050);
    WriteMono16(base, "sound/half.wav", src, 11025);
    WriteMono16(base, "sound/double.wav", src, 44100);
    const sfx_t &same = snd_sfx[S_RegisterSfx("sound/same.wav", 0)];
    const sfx_t &half = snd_sfx[S_RegisterSfx("sound/half.wav", 0)];
    const sfx_t &dbl = snd_sfx[S_RegisterSfx("sound/double.wav", 0)];
    EXPECT_EQ(Samples(same), src);
    std::vector<int16_t> doubled, halved;
    for (int16_t s : src) doubled.insert(doubled.end(), {s, s});
    for (size_t i = 0; i < src.size(); i += 2) halved.push_back(src[i]);
    EXPECT_EQ(Samples(half), doubled);
    EXPECT_EQ(Samples(dbl), halved);
    EXPECT_EQ(ChunkCount(same), 3);
}

TEST(SoundRegistration, ResamplingOn44kHzDoublesEverySample) {
    auto base = StartSound("snd_reg_resample44", "", 44100);
    std::vector<int16_t> src = Ramp(1500, 5);
    WriteMono16(base, "sound/s.wav", src, 22050);
    std::vector<int16_t> doubled;
    for (int16_t s : src) doubled.insert(doubled.end(), {s, s});
    EXPECT_EQ(Samples(snd_sfx[S_RegisterSfx("sound/s.wav", 0)]), doubled);
}

// The pool is sized once a run, by the first start of the sound system: the
// case runs in a fresh start of its own, whose first start asks for one
// megabyte.
TEST(SoundRegistration, PoolChunksLruAndOversizedSounds) {
    if (!InFreshProcess()) return;
    auto base = StartSound("snd_reg_pool", " +set com_soundMegs 1");
    // 512 chunks: the default sound holds one.
    EXPECT_EQ(S_SoundMemoryFreeBytes(), 511 * SND_CHUNK_REPORT_BYTES);
    const int used = S_SoundMemoryUsedBytes();
    WriteMono16(base, "sound/k1000.wav", Ramp(1000));
    WriteMono16(base, "sound/k3000.wav", Ramp(3000));
    S_RegisterSfx("sound/k1000.wav", 0);
    S_RegisterSfx("sound/k3000.wav", 0);
    EXPECT_EQ(S_SoundMemoryUsedBytes() - used, 4 * SND_CHUNK_REPORT_BYTES);

    // Three sounds of 200 chunks each do not fit together: loading the third
    // frees the least recently used ones, oldest first.
    for (const char *n : {"sound/big1.wav", "sound/big2.wav", "sound/big3.wav"})
        WriteMono16(base, n, Ramp(200 * 1024));
    AdvanceTime(10);
    const int big1 = S_RegisterSfx("sound/big1.wav", 0);
    AdvanceTime(10);
    const int big2 = S_RegisterSfx("sound/big2.wav", 0);
    AdvanceTime(10);
    const int big3 = S_RegisterSfx("sound/big3.wav", 0);
    ASSERT_GT(big3, 0);
    EXPECT_EQ(snd_sfx[big3].loadTried, 1);
    // The small ones were used before big1, so they go first, then big1.
    EXPECT_EQ(S_FindName("sound/k1000.wav")->loadTried, 0);
    EXPECT_EQ(S_FindName("sound/k3000.wav")->loadTried, 0);
    EXPECT_EQ(snd_sfx[big1].loadTried, 0);
    EXPECT_EQ(snd_sfx[big1].firstChunk, nullptr);
    EXPECT_EQ(snd_sfx[big2].loadTried, 1);
    EXPECT_NE(Execute("s_list").find("sound/big1.wav[paged out]\n"), std::string::npos);

    // A sound larger than the whole pool fails and keeps nothing; the
    // others stay.
    WriteMono16(base, "sound/huge.wav", Ramp(600 * 1024));
    const int freeBefore = S_SoundMemoryFreeBytes();
    AdvanceTime(10);
    EXPECT_EQ(S_RegisterSfx("sound/huge.wav", 0), 0);
    EXPECT_EQ(S_FindName("sound/huge.wav")->firstChunk, nullptr);
    EXPECT_EQ(S_SoundMemoryFreeBytes(), freeBefore);
    EXPECT_EQ(snd_sfx[big3].loadTried, 1);
    // Reloading a freed sound on its next use.
    AdvanceTime(10);
    EXPECT_EQ(S_RegisterSfx("sound/big1.wav", 0), big1);
    EXPECT_EQ(snd_sfx[big1].loadTried, 1);
}

TEST(SoundRegistration, CompressedSoundsDecodeCloseToTheirSamples) {
    auto base = StartSound("snd_reg_adpcm");
    std::vector<int16_t> tone = SampleSounds_Tone(22050, 440.0, 10000, 12000.0, 1, 0.0);
    WriteMono16(base, "sound/tone.wav", tone);
    const int handle = S_RegisterSfx("sound/tone.wav", 1);
    ASSERT_GT(handle, 0);
    const sfx_t &sfx = snd_sfx[handle];
    EXPECT_EQ(sfx.storageKind, SFX_STORE_ADPCM);
    EXPECT_EQ(sfx.sampleCount, 10000);
    EXPECT_EQ(ChunkCount(sfx), 3);
    EXPECT_NE(Execute("s_list").find("[adpcm] : sound/tone.wav"), std::string::npos);
    double error = 0, power = 0;
    for (int c = 0; c < 3; c++) {
        const short *decoded = S_DecodeAdpcmChunk(&sfx, c);
        ASSERT_NE(decoded, nullptr);
        for (int i = 0; i < 4096 && c * 4096 + i < 10000; i++) {
            const double d = decoded[i] - tone[static_cast<size_t>(c * 4096 + i)];
            error += d * d;
            power += static_cast<double>(tone[static_cast<size_t>(c * 4096 + i)]) * tone[static_cast<size_t>(c * 4096 + i)];
        }
    }
    // Better than 20 dB signal to noise, chunk starts included.
    EXPECT_LT(error, power / 100.0);
    // Many compressed sounds decoded in turn each keep their own samples;
    // what was decoded of a sound goes with its samples, so a sound freed
    // and loaded again from a changed file decodes the new file.
    std::vector<int> many;
    for (int i = 0; i < 40; i++) {
        const std::string name = "sound/many" + std::to_string(i) + ".wav";
        WriteMono16(base, name, std::vector<int16_t>(9000, static_cast<int16_t>(100 * i - 2000)));
        many.push_back(S_RegisterSfx(name.c_str(), 1));
    }
    for (int round = 0; round < 2; round++)
        for (int i = 0; i < 40; i++)
            for (int c = 0; c < 3; c++) {
                const short *decoded = S_DecodeAdpcmChunk(&snd_sfx[many[static_cast<size_t>(i)]], c);
                ASSERT_NE(decoded, nullptr);
                EXPECT_NEAR(decoded[700], 100 * i - 2000, 40) << i << " " << c;
            }
    WriteMono16(base, "sound/many0.wav", std::vector<int16_t>(9000, 5000));
    AdvanceTime(10);
    while (snd_sfx[many[0]].loadTried) ASSERT_EQ(S_FreeOldestSound(), 1);
    ASSERT_EQ(S_EnsureLoaded(&snd_sfx[many[0]]), 1);
    EXPECT_NEAR(S_DecodeAdpcmChunk(&snd_sfx[many[0]], 0)[700], 5000, 40);
    // s_nocompressed stores the same wish as 16-bit samples.
    Cvar_Set2("s_nocompressed", "1", 1);
    WriteMono16(base, "sound/tone2.wav", tone);
    EXPECT_EQ(snd_sfx[S_RegisterSfx("sound/tone2.wav", 1)].storageKind, SFX_STORE_PCM16);
}
