// The single-player program's sound on the fake device: the music queue and
// the intro's hand-over to its loop, stream and master fades, the staged
// clearing, sounds started at once by that program's channel rules, and the
// voice measurement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/shim/expect.h"
#include "tests/sound/sound_fixture.h"

using namespace zaln::test;
using namespace zaln::test::sound;
using namespace zaln::tools;

namespace {

// A stereo piece whose every sample holds `value`, so the ring tells which
// piece a frame came from.
WavFile Piece(int value, int frames) { return WAV_Pcm16File(22050, 2, std::vector<int16_t>(2 * frames, int16_t(value))); }

int deviceFrame;

// One client frame with the device 1000 frames further on.
void Step() {
    deviceFrame += 1000;
    Frame(deviceFrame, 45);
}

// Runs frames and lists the pieces (by sample value) the music ring took,
// in the order it took them, each once for each run of frames it wrote
// (the silence a ring that starts late is filled with is no piece).
std::vector<int> PiecesOver(int frames) {
    std::vector<int> pieces;
    for (int i = 0; i < frames; i++) {
        const int before = snd_rawStreams[0].end;
        Step();
        const rawStream_t &ring = snd_rawStreams[0];
        for (int f = std::max(before, ring.end - SND_RAW_RING_FRAMES); f < ring.end; f++) {
            const int value = ring.ring[S_RawIndex(ring, f)].left / 256;
            if (value != 0 && (pieces.empty() || pieces.back() != value)) pieces.push_back(value);
        }
    }
    return pieces;
}

std::filesystem::path StartWithPieces(const char *folder) {
    deviceFrame = 0;
    auto base = StartSound(folder);
    WriteWav(base, "music/a.wav", Piece(1000, 2000));
    WriteWav(base, "music/b.wav", Piece(2000, 2000));
    WriteWav(base, "music/c.wav", Piece(3000, 2000));
    return base;
}

// Started with a long piece of music at hand and the master volume raised.
std::filesystem::path StartAudible(const char *folder) {
    deviceFrame = 0;
    auto base = StartSound(folder);
    WriteWav(base, "music/long.wav", Piece(1000, 400000));
    S_FadeMasterVolume(1.0f, 0);
    return base;
}

}  // namespace

TEST(SpSound, SettingsAndStartState) {
    StartSound("sp_snd_settings");
    EXPECT_STREQ(s_mixahead->string, "0.5");
    ASSERT_NE(s_currentMusic, nullptr);
    EXPECT_TRUE(s_currentMusic->flags & CVF_READ_ONLY);
    EXPECT_STREQ(s_debugMusic->string, "0");
    EXPECT_EQ(SND_MAX_STREAM_TRACKS, 12);
    // The first mix sets the master volume to its target, 0.
    Frame(100);
    EXPECT_EQ(S_MasterFadeVolume(), 0.0f);
    // The silent default sound is 8 samples long.
    EXPECT_EQ(snd_sfx[0].sampleCount, 8);
    EXPECT_EQ(S_RegisterSfx("sound/missing.wav", 1), 0);
    const std::string longName(70, 'x');
    S_RegisterSfx(longName.c_str(), 0);
    EXPECT_NE(TakeOutput().find("Sound name exceeds MAX_QPATH\n"), std::string::npos);
}

TEST(SpSound, IntroLoopQueueOnceAndNewLoop) {
    StartWithPieces("sp_snd_queue");
    Execute("music music/a music/b");
    EXPECT_STREQ(snd_tracks[0].fileName, "music/a.wav");
    EXPECT_STREQ(s_currentMusic->string, "music/b");
    // a once, then b looping.
    EXPECT_EQ(PiecesOver(4), (std::vector<int>{1000, 2000}));
    EXPECT_EQ(snd_tracks[0].looped, 1);

    // Played once at the end of this pass of b, then b again.
    Execute("queuemusic music/c -1");
    EXPECT_EQ(PiecesOver(6), (std::vector<int>{2000, 3000, 2000}));
    EXPECT_STREQ(s_currentMusic->string, "music/b.wav");

    // Queued as the new loop: c from the next end on, for good.
    Execute("queuemusic music/c");
    EXPECT_STREQ(s_currentMusic->string, "music/c");
    EXPECT_EQ(PiecesOver(6), (std::vector<int>{2000, 3000}));

    // "onetimeonly" plays a piece between passes of the loop that plays.
    S_StartBgTrack("music/a", "onetimeonly", 0);
    EXPECT_STREQ(snd_tracks[0].loopName, "music/c");
    EXPECT_EQ(PiecesOver(4).front(), 1000);

    // No name clears the queue and the music's loop name.
    Execute("queuemusic");
    EXPECT_EQ(snd_tracks[0].loopName[0], '\0');
}

// A queued piece that will not open is said once and dropped from the
// queue, rather than tried (and reported) at every pump; the queue then
// takes a piece that is there as before.
TEST(SpSound, AQueuedPieceThatWillNotOpenIsReportedOnce) {
    StartWithPieces("sp_snd_queue_missing");
    TakeOutput();
    Execute("queuemusic music/missing");
    PiecesOver(10);
    const std::string out = TakeOutput();
    size_t count = 0;
    for (size_t at = out.find("Couldn't open streaming sound file music/missing.wav\n"); at != std::string::npos;
         at = out.find("Couldn't open streaming sound file", at + 1))
        count++;
    EXPECT_EQ(count, 1u) << out;
    EXPECT_EQ(snd_tracks[0].file, 0);

    Execute("queuemusic music/a");
    EXPECT_EQ(PiecesOver(3), (std::vector<int>{1000}));
    EXPECT_EQ(TakeOutput().find("Couldn't open"), std::string::npos);
}

// A piece to play once that will not open is said once and skipped: the
// loop it was queued in goes on at the end of its pass, as it does after a
// piece that plays.
TEST(SpSound, AMissingPieceToPlayOnceLeavesTheLoopPlaying) {
    StartWithPieces("sp_snd_queue_once_missing");
    Execute("music music/a music/b");
    EXPECT_EQ(PiecesOver(4), (std::vector<int>{1000, 2000}));
    TakeOutput();
    Execute("queuemusic music/missing -1");
    // b's pass ends within these frames; b goes on after it.
    EXPECT_EQ(PiecesOver(6), (std::vector<int>{2000}));
    EXPECT_EQ(TakeOutput(), "Couldn't open streaming sound file music/missing.wav\n");
    EXPECT_STREQ(snd_tracks[0].fileName, "music/b.wav");
    EXPECT_NE(snd_tracks[0].file, 0);
    EXPECT_STREQ(s_currentMusic->string, "music/b.wav");
    // And for good: the ring is fed ahead of the device at every frame.
    for (int i = 0; i < 6; i++) {
        const int before = snd_rawStreams[0].end;
        Step();
        ASSERT_GT(snd_rawStreams[0].end, snd_soundTime + SND_RAW_RING_FRAMES / 2) << i;
        ASSERT_GE(snd_rawStreams[0].end, before) << i;
    }
    EXPECT_EQ(TakeOutput().find("Couldn't open"), std::string::npos);
    // The piece played once from there is the one queued next.
    Execute("queuemusic music/c -1");
    EXPECT_EQ(PiecesOver(6), (std::vector<int>{2000, 3000, 2000}));
}

TEST(SpSound, AMissingNewLoopLeavesTheOldLoopPlaying) {
    StartWithPieces("sp_snd_queue_loop_missing");
    Execute("music music/a music/b");
    EXPECT_EQ(PiecesOver(4), (std::vector<int>{1000, 2000}));
    TakeOutput();
    Execute("queuemusic music/missing");
    EXPECT_EQ(PiecesOver(6), (std::vector<int>{2000}));
    EXPECT_EQ(TakeOutput(), "Couldn't open streaming sound file music/missing.wav\n");
    EXPECT_STREQ(snd_tracks[0].fileName, "music/b.wav");
    EXPECT_STREQ(snd_tracks[0].loopName, "music/b");
    EXPECT_NE(snd_tracks[0].file, 0);
    // b goes on looping, and a new loop queued later still replaces it.
    EXPECT_EQ(PiecesOver(6), (std::vector<int>{2000}));
    EXPECT_EQ(TakeOutput().find("Couldn't open"), std::string::npos);
    Execute("queuemusic music/c");
    EXPECT_EQ(PiecesOver(8), (std::vector<int>{2000, 3000}));
}

TEST(SpSound, IntroAloneLoopsItself) {
    StartWithPieces("sp_snd_introloop");
    S_StartBgTrack("music/a", "", 0);
    EXPECT_STREQ(snd_tracks[0].loopName, "music/a");
    EXPECT_EQ(PiecesOver(5), (std::vector<int>{1000}));
    EXPECT_EQ(snd_tracks[0].looped, 1);
    EXPECT_NE(snd_tracks[0].file, 0);
}

TEST(SpSound, RefusedMusicFiles) {
    auto base = StartSound("sp_snd_refused");
    const std::vector<uint8_t> data = WAV_Pcm16(std::vector<int16_t>(200, 1));
    struct Case {
        const char *name;
        std::vector<uint8_t> fmt;
    } cases[] = {
        {"chan0", WAV_FmtBody(1, 0, 22050, 16)},
        {"bits4", WAV_FmtBody(1, 2, 22050, 4)},
        {"wide", WAV_FmtBody(1, 20000, 22050, 16)},
        {"rate0", WAV_FmtBody(1, 2, 0, 16)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WavFile f = WAV_Pcm(22050, 2, 16, data);
        f.chunks[0].body = c.fmt;
        WriteWav(base, std::string("music/") + c.name + ".wav", f);
        const std::string out = Execute(std::string("music music/") + c.name);
        EXPECT_NE(out.find(std::string("Not a microsoft PCM format wav: music/") + c.name + ".wav"), std::string::npos)
            << out;
        EXPECT_EQ(snd_tracks[0].file, 0);
        Frame(100);
    }
    WriteWav(base, "music/mono.wav", WAV_Pcm16File(11025, 1, std::vector<int16_t>(100, 5)));
    EXPECT_NE(Execute("music music/mono").find("WARNING: music file music/mono.wav is not 22k stereo\n"),
              std::string::npos);
    EXPECT_NE(snd_tracks[0].file, 0);
}

TEST(SpSound, StreamFadeIsLinearClosesAndRestartsFromWhereItWas) {
    StartAudible("sp_snd_fade");
    Execute("music music/long");
    Step();
    const float full = s_musicvolume->value * 256.0f;
    EXPECT_EQ(snd_rawStreams[0].volumeLeft, static_cast<int>(full));

    const int start = snd_soundTime;
    S_FadeStream(0.0f, 2000, 0);
    EXPECT_EQ(snd_tracks[0].fadeEndTime, start + 44100);
    // Each pump that reads takes the volume at the sound time of its mix.
    int checked = 0;
    for (int i = 0; i < 20; i++) {
        const int before = snd_rawStreams[0].end;
        Step();
        if (snd_rawStreams[0].end <= before) continue;
        const float f = static_cast<float>(snd_soundTime - start) / 44100.0f;
        EXPECT_NEAR(snd_rawStreams[0].volumeLeft, (1.0f - f) * full, 1.0f) << i;
        checked++;
    }
    EXPECT_GE(checked, 15);
    // A second fade starts from the level reached.
    const int now = snd_soundTime;
    const float reached = 1.0f - static_cast<float>(now - start) / 44100.0f;
    S_FadeStream(1.0f, 1000, 0);
    EXPECT_NEAR(snd_tracks[0].fadeStartVolume, reached, 1e-4);
    const int restart = snd_soundTime;
    for (int i = 0; i < 2; i++) {
        Step();
        const float g = static_cast<float>(snd_soundTime - restart) / 22050.0f;
        EXPECT_NEAR(snd_rawStreams[0].volumeLeft, ((1.0f - g) * reached + g) * full, 1.0f) << i;
    }

    // Down to 0: the music track closes once the fade has ended, and
    // s_currentMusic keeps its value.
    S_FadeStream(0.0f, 500, 0);
    for (int i = 0; i < 20 && snd_tracks[0].file; i++) Step();
    EXPECT_EQ(snd_tracks[0].file, 0);
    EXPECT_STREQ(s_currentMusic->string, "music/long");
    // Tracks without a file, and numbers outside the twelve, are ignored.
    S_FadeStream(0.5f, 10, 0);
    S_FadeStream(0.5f, 10, 12);
    S_FadeStream(0.5f, 10, -1);
    EXPECT_EQ(snd_tracks[0].fadeTargetVolume, 0.0f);
}

TEST(SpSound, FadeUpStartsTheIntroFromSilence) {
    StartAudible("sp_snd_fadeup");
    S_StartBgTrack("music/long", "", 1000);
    EXPECT_EQ(snd_tracks[0].fadeStartVolume, 0.0f);
    EXPECT_EQ(snd_tracks[0].fadeTargetVolume, 1.0f);
    EXPECT_EQ(snd_tracks[0].fadeEndTime - snd_tracks[0].fadeStartTime, 22050);
}

TEST(SpSound, MasterFadeGovernsEverything) {
    deviceFrame = 0;
    auto base = StartSound("sp_snd_master");
    WriteMono16(base, "sound/tone.wav", std::vector<int16_t>(60000, 8000));
    WriteWav(base, "music/long.wav", Piece(1000, 400000));
    const int tone = S_RegisterSfx("sound/tone.wav", 0);
    ASSERT_GT(tone, 0);
    Execute("music music/long");
    S_StartLocalSound(tone, 1);
    Step();
    Step();
    // Silent until a fade raises the master volume.
    for (int f = deviceFrame + 2000; f < deviceFrame + 2500; f++) ASSERT_EQ(RingLeft(f), 0) << f;
    EXPECT_EQ(snd_rawStreams[0].volumeLeft, 0);

    S_FadeMasterVolume(1.0f, 0);
    Step();
    Step();
    const int mix = static_cast<int>(s_volume->value * 256.0f);
    const int music = static_cast<int>(s_musicvolume->value * 256.0f);
    const int expected = ExpectedOut(8000, 127, mix) + ((1000 * 256 * music) >> 8 >> 8);
    EXPECT_EQ(RingLeft(deviceFrame + 2000), expected);

    // A fade over one second: half way, half the volume.
    S_FadeMasterVolume(0.0f, 1000);
    const int start = snd_soundTime;
    while (snd_soundTime < start + 11025) Step();
    EXPECT_NEAR(S_MasterFadeVolume(), 1.0f - static_cast<float>(snd_soundTime - start) / 22050.0f, 1e-4);
    // A looping sound keeps the volume of the moment it is added.
    cls.state = CONN_ACTIVE;
    const vec3_t origin = {0, 0, 0};
    S_AddLoopingSound(1, origin, origin, 0, tone, 200);
    EXPECT_EQ(snd_loopRequests[snd_loopRequestCount - 1].volume, static_cast<int>(200 * S_MasterFadeVolume()));
    cls.state = CONN_DISCONNECTED;
    while (snd_soundTime < start + 23000) Step();
    EXPECT_EQ(S_MasterFadeVolume(), 0.0f);
}

// Frames far apart (a crowded machine): each mix paints half a second
// ahead of where the device is, and the music under it must be there,
// read for the sound time this mix paints from, not the one before.
TEST(SpSound, MusicKeepsAheadOfTheMixOverLongFrames) {
    StartAudible("sp_snd_long_frames");
    Execute("music music/long");
    Step();
    Step();
    for (const int step : {5000, 9000, 9000, 10000, 9000}) {
        deviceFrame += step;
        Frame(deviceFrame, step * 1000 / 22050);
        // What the device plays before a next frame as late as this one.
        for (int f = deviceFrame; f < deviceFrame + step; f++) ASSERT_NE(RingLeft(f), 0) << "step " << step << ", frame " << f - deviceFrame;
    }
}

// The same over the ends of files: a loop's next pass, the loop after a
// piece played once, follow in the same pump, so the whole lead is read.
TEST(SpSound, MusicReadsOnOverTheEndsOfItsFilesInOnePump) {
    StartWithPieces("sp_snd_long_frames_ends");
    S_FadeMasterVolume(1.0f, 0);
    Execute("music music/a");
    Step();
    Step();
    Execute("music music/b onetimeonly");
    for (const int step : {5000, 9000, 9000, 9000, 9000}) {
        deviceFrame += step;
        Frame(deviceFrame, step * 1000 / 22050);
        EXPECT_EQ(snd_rawStreams[0].end, snd_soundTime + SND_RAW_RING_FRAMES) << "step " << step;
        for (int f = deviceFrame; f < deviceFrame + step; f++) ASSERT_NE(RingLeft(f), 0) << "frame " << f - deviceFrame;
    }
    EXPECT_STREQ(snd_tracks[0].fileName, "music/a.wav");
}

TEST(SpSound, ChannelRules) {
    auto base = StartSound("sp_snd_channels");
    WriteMono16(base, "sound/one.wav", std::vector<int16_t>(50000, 100));
    WriteMono16(base, "sound/two.wav", std::vector<int16_t>(50000, 200));
    const int one = S_RegisterSfx("sound/one.wav", 0), two = S_RegisterSfx("sound/two.wav", 0);
    auto playing = [](int entity, int channel) {
        std::vector<const sfx_t *> sounds;
        for (const mixChannel_t &ch : snd_channels)
            if (ch.sound && ch.entity == entity && ch.entityChannel == channel) sounds.push_back(ch.sound);
        return sounds;
    };
    // Started at once, without a frame between.
    S_QueueStartSound(nullptr, 5, 3, one);
    S_QueueStartSound(nullptr, 5, 3, two);
    EXPECT_EQ(playing(5, 3), (std::vector<const sfx_t *>{&snd_sfx[two]}));
    S_QueueStartSound(nullptr, 200, 3, one);
    S_QueueStartSound(nullptr, 200, 3, two);
    EXPECT_EQ(playing(200, 3).size(), 2u);
    // Channel 0 of a client entity keeps both, and the same sound starts
    // again on a channel of its own.
    S_QueueStartSound(nullptr, 6, 0, one);
    S_QueueStartSound(nullptr, 6, 0, one);
    EXPECT_EQ(playing(6, 0).size(), 2u);

    // Handle 0 only on entity channel 2.
    S_StartLocalSound(0, 1);
    EXPECT_TRUE(playing(snd_listenerEntity, 1).empty());
    S_StartLocalSound(0, 2);
    EXPECT_EQ(playing(snd_listenerEntity, 2), (std::vector<const sfx_t *>{&snd_sfx[0]}));

    // Entity 1024 without an origin is out of range.
    EXPECT_NE(ExpectDrop([&] { S_QueueStartSound(nullptr, 1024, 1, one); }).find("S_StartSound: bad entitynum 1024"),
              std::string::npos);
}

TEST(SpSound, LastFreeChannelIsNeverTaken) {
    auto base = StartSound("sp_snd_lastfree");
    WriteMono16(base, "sound/one.wav", std::vector<int16_t>(50000, 100));
    const int one = S_RegisterSfx("sound/one.wav", 0);
    auto busy = [] {
        int n = 0;
        for (const mixChannel_t &ch : snd_channels) n += ch.sound != nullptr;
        return n;
    };
    for (int i = 0; i < 95; i++) {
        AdvanceTime(1);
        S_QueueStartSound(nullptr, 300 + i, 1, one);
    }
    EXPECT_EQ(busy(), 95);
    AdvanceTime(1);
    S_QueueStartSound(nullptr, 500, 1, one);
    EXPECT_EQ(busy(), 95);
    int onNew = 0, onFirst = 0;
    for (const mixChannel_t &ch : snd_channels) {
        onNew += ch.sound && ch.entity == 500;
        onFirst += ch.sound && ch.entity == 300;
    }
    EXPECT_EQ(onNew, 1);
    EXPECT_EQ(onFirst, 0);  // the oldest was taken over
}

TEST(SpSound, HaltAndPendingClear) {
    auto base = StartAudible("sp_snd_halt");
    WriteMono16(base, "sound/one.wav", std::vector<int16_t>(60000, 8000));
    WriteWav(base, "sound/stream.wav", Piece(500, 400000));
    cls.state = CONN_ACTIVE;
    Execute("music music/long");
    S_StartStreamingSound("sound/stream", "", 9, 4, 0);
    S_QueueStartSound(nullptr, 9, 1, S_RegisterSfx("sound/one.wav", 0));
    Step();
    ASSERT_NE(snd_tracks[1].file, 0);
    ASSERT_NE(RingLeft(deviceFrame + 2000), 0);

    S_StopEntityStreams(9);
    Step();
    EXPECT_EQ(snd_tracks[1].file, 0);
    EXPECT_NE(snd_tracks[0].file, 0);

    S_HaltAllSounds();
    EXPECT_EQ(snd_tracks[0].file, 0);
    for (const mixChannel_t &ch : snd_channels) EXPECT_EQ(ch.sound, nullptr);
    for (size_t i = 0; i < fake.ring.size(); i++) ASSERT_EQ(fake.ring[i], 0) << i;

    // The disconnect's clear: the next mix only clears.
    Execute("music music/long");
    Step();
    S_FlushPendingClear(1);
    EXPECT_EQ(snd_clearPending, 3);
    const int painted = snd_paintedTime;
    Step();
    EXPECT_EQ(snd_clearPending, 0);
    EXPECT_EQ(snd_paintedTime, painted);
    Step();
    EXPECT_GT(snd_paintedTime, painted);
    cls.state = CONN_DISCONNECTED;
}

TEST(SpSound, VoiceAmplitude) {
    auto base = StartSound("sp_snd_voice");
    S_FadeMasterVolume(1.0f, 0);
    // One sample of 8000 in every 100: each window holds exactly one.
    std::vector<int16_t> pulses(30000, 0);
    for (size_t i = 0; i < pulses.size(); i += 100) pulses[i] = 8000;
    WriteMono16(base, "sound/pulses.wav", pulses);
    WriteMono16(base, "sound/quiet.wav", std::vector<int16_t>(30000, 5000));
    WriteMono16(base, "sound/short.wav", std::vector<int16_t>(5000, 8000));
    WriteMono16(base, "sound/loud.wav", std::vector<int16_t>(30000, -9000));
    const int lead = 250 * s_khz->integer;
    ASSERT_EQ(lead, 5500);

    struct Case {
        const char *sound;
        int amplitude;
    } cases[] = {
        {"sound/pulses.wav", (8000 * 255 >> 8) / 200},
        {"sound/quiet.wav", 0},
        {"sound/short.wav", 0},
        {"sound/loud.wav", 255},
    };
    int frame = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sound);
        S_QueueStartSound(nullptr, 7, 3, S_RegisterSfx(c.sound, 0));
        frame += 100;
        Frame(frame);
        EXPECT_EQ(S_GetVoiceAmplitude(7), c.amplitude);
        S_StopAllChannels();
    }
    // Two voices of one entity: the later channel decides.
    S_QueueStartSound(nullptr, 8, 3, S_RegisterSfx("sound/loud.wav", 0));
    S_QueueStartSound(nullptr, 200, 3, S_RegisterSfx("sound/pulses.wav", 0));
    for (mixChannel_t &ch : snd_channels)
        if (ch.sound && ch.entity == 200) ch.entity = 8;
    frame += 100;
    Frame(frame);
    int last = -1;
    for (int i = 0; i < SND_MAX_CHANNELS; i++)
        if (snd_channels[i].sound && snd_channels[i].entity == 8) last = i;
    ASSERT_GE(last, 0);
    EXPECT_EQ(S_GetVoiceAmplitude(8), snd_channels[last].sound->name == std::string("sound/loud.wav") ? 255 : 39);

    TakeOutput();
    EXPECT_EQ(S_GetVoiceAmplitude(128), 0);
    EXPECT_EQ(S_GetVoiceAmplitude(-1), 0);
    EXPECT_EQ(TakeOutput(), "Error: S_GetVoiceAmplitude() called for a non-client\n"
                            "Error: S_GetVoiceAmplitude() called for a non-client\n");
}

TEST(SpSound, TestSoundIsASineOfSixtyFourFrames) {
    StartSound("sp_snd_testsound");
    Cvar_Set2("s_testsound", "1", 1);
    Frame(1000);
    // The sine's phase starts at every slice's first frame.
    const int first = snd_mixStartTime;
    ASSERT_LT(snd_paintedTime - first, SND_PAINT_FRAMES);
    for (int i = 0; i < snd_paintedTime - first; i++) {
        const int expected = static_cast<int>(std::sin(i % 64 * (2.0 * M_PI / 64.0)) * 16384 * 256) >> 8;
        ASSERT_EQ(RingLeft(first + i), expected) << i;
        ASSERT_EQ(RingRight(first + i), expected) << i;
    }
}

TEST(SpSound, StreamsOfTheTwelveTracks) {
    auto base = StartAudible("sp_snd_streams");
    WriteWav(base, "sound/voice.wav", Piece(1000, 100000));
    cls.state = CONN_ACTIVE;
    // A streamed voice is measured from its ring: 1000 x 256 / 8000.
    S_StartStreamingSound("sound/voice", "", 9, 3, 0);
    Step();
    Step();
    EXPECT_EQ(S_GetVoiceAmplitude(9), 1000 * 256 / 8000);
    // Tracks 1 to 11 take streaming sounds; a twelfth finds none free.
    for (int e = 10; e < 20; e++) S_StartStreamingSound("sound/voice", "", e, 1, 0);
    for (int t = 1; t < SND_MAX_STREAM_TRACKS; t++) EXPECT_NE(snd_tracks[t].file, 0) << t;
    TakeOutput();
    S_StartStreamingSound("sound/voice", "", 30, 1, 0);
    EXPECT_EQ(TakeOutput(), "S_StartStreamingSound: No free streaming tracks\n");
    // A sound on the same entity and channel closes that entity's stream;
    // the default sound on channel 1 starts nothing, so closes nothing.
    WriteMono16(base, "sound/one.wav", std::vector<int16_t>(500, 100));
    S_QueueStartSound(nullptr, 12, 1, 0);
    EXPECT_EQ(snd_tracks[4].entity, 12);
    EXPECT_EQ(snd_tracks[4].closeRequested, 0);
    S_QueueStartSound(nullptr, 12, 1, S_RegisterSfx("sound/one.wav", 0));
    EXPECT_EQ(snd_tracks[4].closeRequested, 1);
    cls.state = CONN_DISCONNECTED;
}

TEST(SpSound, QueueKindThreeEndsThePassAndStartsNothingThen) {
    StartWithPieces("sp_snd_kind3");
    S_StartBgTrack("music/a", "", 0);
    PiecesOver(2);
    S_StartBgTrack("music/c", "", -3);
    // The pass of a ends the track; the pump after it starts nothing.
    for (int i = 0; i < 3 && snd_tracks[0].file; i++) Step();
    EXPECT_EQ(snd_tracks[0].file, 0);
    Step();
    EXPECT_EQ(snd_tracks[0].file, 0);
    // The queued name stays and is taken up as the loop later.
    Step();
    EXPECT_STREQ(snd_tracks[0].fileName, "music/c.wav");
    EXPECT_STREQ(snd_tracks[0].loopName, "music/c");
}
