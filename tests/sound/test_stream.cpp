// Music and positional streams: header checks, pacing into the raw rings,
// resampling to the device rate, pausing by volume, loops and closing.
#include <gtest/gtest.h>

#include "tests/shim/expect.h"
#include "tests/sound/sound_fixture.h"

using namespace zaln::test;
using namespace zaln::test::sound;
using namespace zaln::tools;

namespace {

std::vector<int16_t> StereoRamp(int frames) {
    std::vector<int16_t> out;
    for (int i = 0; i < frames; i++) out.insert(out.end(), {int16_t(i % 20000), int16_t(-(i % 20000))});
    return out;
}

}  // namespace

TEST(SoundStream, HeaderCases) {
    auto base = StartSound("snd_stream_headers");
    const std::vector<uint8_t> data = WAV_Pcm16(StereoRamp(100));
    auto file = [&](auto edit) {
        WavFile f = WAV_Pcm(22050, 2, 16, data);
        edit(f);
        return f;
    };
    struct Case {
        const char *name;
        WavFile wav;
        const char *message;  // null: opens
    } cases[] = {
        {"ok", file([](WavFile &) {}), nullptr},
        {"list", file([](WavFile &f) { f.chunks.insert(f.chunks.begin() + 1, {"LIST", {1, 2, 3, 4}, -1}); }),
         "No data chunk in music/list.wav\n"},
        {"fmt18", file([](WavFile &f) { f.chunks[0].body = WAV_FmtBody(1, 2, 22050, 16, 2); }),
         "No data chunk in music/fmt18.wav\n"},
        {"datafirst", file([](WavFile &f) { std::swap(f.chunks[0], f.chunks[1]); }), "No fmt chunk in music/datafirst.wav\n"},
        {"float", file([](WavFile &f) { f.chunks[0].body = WAV_FmtBody(3, 2, 22050, 16); }),
         "Not a microsoft PCM format wav: music/float.wav\n"},
        {"width0", file([](WavFile &f) { f.chunks[0].body = WAV_FmtBody(1, 2, 22050, 4); }),
         "Not a microsoft PCM format wav: music/width0.wav\n"},
        {"chan0", file([](WavFile &f) { f.chunks[0].body = WAV_FmtBody(1, 0, 22050, 16); }),
         "Not a microsoft PCM format wav: music/chan0.wav\n"},
        {"rate0", file([](WavFile &f) { f.chunks[0].body = WAV_FmtBody(1, 2, 0, 16); }),
         "Not a microsoft PCM format wav: music/rate0.wav\n"},
        {"huge", file([](WavFile &f) { f.chunks[1].declaredLength = 0x10000000; }), "No data chunk in music/huge.wav\n"},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteWav(base, std::string("music/") + c.name + ".wav", c.wav);
        const std::string out = Execute(std::string("music music/") + c.name);
        if (c.message) {
            EXPECT_NE(out.find(c.message), std::string::npos) << out;
            EXPECT_EQ(snd_tracks[0].file, 0);
        } else {
            EXPECT_NE(snd_tracks[0].file, 0) << out;
            EXPECT_EQ(snd_tracks[0].totalSamples, 100);
        }
    }
    EXPECT_NE(Execute("music music/missing").find("Couldn't open streaming sound file music/missing.wav\n"),
              std::string::npos);
    EXPECT_EQ(Execute("music"), "music <musicfile> [loopfile]\n");
    EXPECT_EQ(Execute("streamingsound"), "streamingsound <soundfile> [entnum channel attenuation]\n");
}

TEST(SoundStream, MusicAt44kHzKeepsItsPitch) {
    auto base = StartSound("snd_stream_pitch");
    std::vector<int16_t> frames = StereoRamp(60000);
    WriteWav(base, "music/fast.wav", WAV_Pcm16File(44100, 2, frames));
    EXPECT_NE(Execute("music music/fast").find("WARNING: music file music/fast.wav is not 22k stereo\n"), std::string::npos);
    Cvar_Set2("s_musicvolume", "1", 1);
    Frame(0);
    // The ring is filled 16384 frames ahead with every second source frame;
    // the mix, which starts 1102 frames past the device, moves them on to
    // start there.
    const rawStream_t &ring = snd_rawStreams[0];
    EXPECT_EQ(ring.end, SND_RAW_RING_FRAMES + 1102);
    for (int k = 0; k < SND_RAW_RING_FRAMES; k += 331) {
        EXPECT_EQ(ring.ring[k].left, frames[static_cast<size_t>(4 * k)] * 256) << k;
        EXPECT_EQ(ring.ring[k].right, frames[static_cast<size_t>(4 * k + 1)] * 256) << k;
    }
    EXPECT_EQ(snd_tracks[0].samplesLeft, 60000 - 2 * SND_RAW_RING_FRAMES);
    // At full music volume the ring comes out unchanged.
    EXPECT_EQ(RingLeft(1101), 0);
    EXPECT_EQ(RingLeft(1102), frames[0]);
    EXPECT_EQ(RingLeft(1102 + 1000), frames[4 * 1000]);
    EXPECT_NE(Execute("s_info").find("Background file: music/fast\n"), std::string::npos);
}

TEST(SoundStream, MusicVolumeZeroPausesTheFile) {
    auto base = StartSound("snd_stream_pause");
    WriteWav(base, "music/m.wav", WAV_Pcm16File(22050, 2, StereoRamp(40000)));
    Execute("music music/m");
    Cvar_Set2("s_musicvolume", "0", 1);
    Frame(0);
    EXPECT_EQ(snd_tracks[0].samplesLeft, 40000);
    // The file goes on from the first frame the last mix left unpainted,
    // where the next mix paints it, so none of it is lost in time already
    // painted.
    const int resume = snd_paintedTime;
    ASSERT_GT(resume, 1102);
    Cvar_Set2("s_musicvolume", "0.5", 1);
    Frame(0);
    EXPECT_EQ(snd_tracks[0].samplesLeft, 40000 - (SND_RAW_RING_FRAMES - resume));
    EXPECT_EQ(snd_rawStreams[0].ring[resume].left, 0);
    EXPECT_EQ(snd_rawStreams[0].ring[resume + 1].left, 256);
    // A track without a loop name closes at its end; with one it restarts.
    Execute("music music/m music/m");
    for (int t = 0; t < 8; t++) Frame(t * 5000 % 16384 + (t * 5000 / 16384) * 16384);
    EXPECT_NE(snd_tracks[0].file, 0);
    S_StopMusicTrack();
    Frame(0);
    EXPECT_EQ(snd_tracks[0].file, 0);
}

TEST(SoundStream, HighRatesEndTheirTurn) {
    auto base = StartSound("snd_stream_rate");
    // Above 131071 Hz the frame count of a read once overflowed; each read
    // still ends, and so does the pump.
    WriteWav(base, "music/high.wav", WAV_Pcm16File(2000000000, 1, std::vector<int16_t>(20000, 5)));
    WriteWav(base, "music/low.wav", WAV_Pcm16File(1, 1, std::vector<int16_t>(20000, 5)));
    Cvar_Set2("s_musicvolume", "1", 1);
    Execute("music music/high");
    Frame(0);
    // Read to its end twice (the music loops, once a pump), each read
    // giving at least a frame.
    EXPECT_EQ(snd_tracks[0].samplesLeft, 0);
    EXPECT_GT(snd_rawStreams[0].end, 0);
    Execute("music music/low");
    Frame(0);
    EXPECT_EQ(snd_tracks[0].samplesLeft, 20000);  // too slow for a frame this turn
}

TEST(SoundStream, PositionalStreamsTracksAndClosing) {
    auto base = StartSound("snd_stream_pos");
    connectionState = CONN_ACTIVE;
    vec3_t axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const vec3_t origin = {0, 0, 0};
    S_SetListener(0, origin, axis, 0);
    WriteWav(base, "sound/s.wav", WAV_Pcm16File(22050, 1, std::vector<int16_t>(50000, 1000)));
    WriteMono16(base, "sound/shot.wav", std::vector<int16_t>(100, 1));
    const int shot = S_RegisterSfx("sound/shot.wav", 0);

    const vec3_t left = {0, 500, 0};
    S_UpdateEntityPosition(3, left);
    S_StartStreamingSound("sound/s", nullptr, 3, 2, 1);
    ASSERT_NE(snd_tracks[1].file, 0);
    // Another entity channel takes another track; entities outside the
    // table are played unspatialised.
    S_StartStreamingSound("sound/s", nullptr, 5000, 2, 1);
    ASSERT_NE(snd_tracks[2].file, 0);
    Frame(0);
    EXPECT_EQ(snd_rawStreams[1].volumeLeft, static_cast<int>(float(int(0.664f * 204)) / 255.0f * 256.0f));
    EXPECT_EQ(snd_rawStreams[1].volumeRight, 0);
    EXPECT_EQ(snd_rawStreams[2].volumeLeft, static_cast<int>(0.8f * 256.0f));
    EXPECT_EQ(snd_rawStreams[2].volumeRight, static_cast<int>(0.8f * 256.0f));

    // A one-shot on entity channel 0 closes nothing; on the stream's own
    // entity channel it closes the stream.
    S_QueueStartSound(nullptr, 3, 0, shot);
    Frame(10);
    EXPECT_NE(snd_tracks[1].file, 0);
    S_QueueStartSound(nullptr, 3, 2, shot);
    Frame(20);
    Frame(30);
    EXPECT_EQ(snd_tracks[1].file, 0);

    // All 23 tracks busy.
    for (int i = 0; i < 23; i++) S_StartStreamingSound("sound/s", nullptr, -1, 0, 0);
    EXPECT_NE(Execute("streamingsound sound/s").find("S_StartStreamingSound: No free streaming tracks\n"),
              std::string::npos);
    // Halting closes every track at the next pump.
    S_HaltAllSounds();
    Frame(40);
    for (int t = 1; t < SND_MAX_STREAM_TRACKS; t++) EXPECT_EQ(snd_tracks[t].file, 0) << t;
}
