// The single-player program's cinematics: the letterbox mode of the
// "cinematic" command, pacing by the frame rate of the file's header, the
// film's sound stream started at the sound time, and the film kept in step
// with it.
#include <set>

#include "client/cl_local.h"
#include "sound/snd_local.h"
#include "tests/client/cin_fixture.h"
#include "tools/roq_writer.h"

using namespace zaln::test;
using namespace zaln::tools;

namespace {

struct stretchPicCall_t {
    float x, y, w, h;
    int shader;
    float colour[4];
};
std::vector<stretchPicCall_t> stretchPics;
float drawColour[4] = {1, 1, 1, 1};

void RecordColour(const float *rgba) {
    const float white[4] = {1, 1, 1, 1};
    std::memcpy(drawColour, rgba ? rgba : white, sizeof drawColour);
}
void RecordStretchPic(float x, float y, float w, float h, float, float, float, float, int shader) {
    stretchPicCall_t call{x, y, w, h, shader, {}};
    std::memcpy(call.colour, drawColour, sizeof drawColour);
    stretchPics.push_back(call);
}

RoqFilm Film(int frames, int rate, bool sound = true) {
    std::vector<RoqPicture> pictures;
    std::vector<RoqSound> sounds;
    for (int i = 0; i < frames; i++) {
        pictures.push_back(PanningPicture(64, 32, i));
        if (sound) sounds.push_back(Tone(2, 22050 / rate, i));
    }
    RoqFilmOptions options;
    options.frameRate = rate;
    return RoQ_EncodeFilm(pictures, sounds, options);
}

// A recorder that moves stream 0's write position on as the sound system
// would.
void AdvancingSamples(int frames, int rate, int width, int channels, const byte *data, float left, float right,
                      int stream) {
    RecordSamples(frames, rate, width, channels, data, left, right, stream);
    if (stream == 0) snd_rawStreams[0].end += frames;
}

class SpCinematicTest : public CinematicTest {
public:
    static void SetUpTestSuite() {
        CinematicTest::SetUpTestSuite();
        Cmd_AddCommand("cinematic", CL_PlayCinematic_f);
    }

protected:
    void SetUp() override {
        CinematicTest::SetUp();
        clRendererExports.QueueStretchPic = RecordStretchPic;
        clRendererExports.SetDrawColor = RecordColour;
        stretchPics.clear();
        snd_soundTime = 0;
        snd_rawStreams[0] = {};
    }
};

}  // namespace

TEST_F(SpCinematicTest, FileRatePacesTheFrames) {
    WriteGameFile("video/fifteen.roq", Film(20, 15).bytes);
    const int h = Start("fifteen.roq");
    ASSERT_GE(h, 0);
    EXPECT_EQ(cinHandles[h].headerFrameRate, 15);
    std::set<int> gaps;
    int lastChange = 0, last = 0;
    for (int ms = 0; ms <= 1000; ms++) {
        SetTime(start_ + ms);
        CIN_AdvanceFrame(h);
        ASSERT_EQ(cinHandles[h].frameCount, ms * 15 / 1000) << ms;
        if (cinHandles[h].frameCount != last) {
            if (last > 0) gaps.insert(ms - lastChange);
            lastChange = ms;
            last = cinHandles[h].frameCount;
        }
    }
    EXPECT_EQ(gaps, (std::set<int>{66, 67}));
}

TEST_F(SpCinematicTest, LetterboxModeDrawsBarsAndRestoresTheMasterVolume) {
    WriteGameFile("video/kestintro.RoQ", Film(6, 30).bytes);
    WriteGameFile("video/plain.roq", Film(6, 30).bytes);
    S_FadeMasterVolume(0.0f, 0);
    Execute("cinematic kestintro.RoQ 3");
    const int h = CIN_FullscreenHandle();
    ASSERT_GE(h, 0);
    EXPECT_EQ(S_MasterFadeVolume(), 1.0f) << "a film is heard at full volume";
    const cinHandle_t &film = cinHandles[h];
    EXPECT_EQ(film.letterbox, 1);
    EXPECT_EQ(film.rectY, 105);
    EXPECT_EQ(film.rectHeight, 270);
    EXPECT_EQ(film.rectWidth, 640);

    pictureCalls.clear();
    CIN_DrawFullscreen();
    const glConfigRecord_t *config = CL_GlConfig();
    const float screenHeight = config ? static_cast<float>(config->vidHeight) : 480.0f;
    const float bar = 0.21875f * screenHeight;
    ASSERT_EQ(stretchPics.size(), 2u);
    EXPECT_FLOAT_EQ(stretchPics[0].y, 0);
    EXPECT_FLOAT_EQ(stretchPics[0].h, bar);
    EXPECT_FLOAT_EQ(stretchPics[1].y, screenHeight - bar - 1);
    EXPECT_FLOAT_EQ(stretchPics[1].h, bar + 1);
    for (const stretchPicCall_t &c : stretchPics) {
        EXPECT_EQ(c.colour[0] + c.colour[1] + c.colour[2], 0.0f);
        EXPECT_EQ(c.colour[3], 1.0f);
        EXPECT_FLOAT_EQ(c.w, static_cast<float>(pictureCalls.at(0).w));
    }
    CIN_StopFullscreen();

    // Mode 2 loops full screen without bars.
    stretchPics.clear();
    Execute("cinematic plain.roq 2");
    const cinHandle_t &looped = cinHandles[CIN_FullscreenHandle()];
    EXPECT_EQ(looped.letterbox, 0);
    EXPECT_EQ(looped.rectY, 0);
    EXPECT_EQ(looped.rectHeight, 480);
    EXPECT_EQ(looped.looping, 1);
    CIN_DrawFullscreen();
    EXPECT_TRUE(stretchPics.empty());
    CIN_StopFullscreen();
}

TEST_F(SpCinematicTest, SoundStreamStartsAtTheSoundTime) {
    // Stereo sound ahead of the first info chunk.
    const RoqFilm film = Film(6, 30);
    const RoqSoundChunk early = RoQ_EncodeSound(Tone(2, 735, 0));
    std::vector<uint8_t> bytes = RoQ_FileHeader(30);
    const std::vector<uint8_t> chunk = RoQ_Chunk(early.id, early.argument, early.payload);
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    bytes.insert(bytes.end(), film.bytes.begin() + 8, film.bytes.end());
    WriteGameFile("video/early.roq", bytes);

    snd_soundTime = 4000;
    const int h = trFMV::play("early.roq", 0, 0, 640, 480, 0);
    ASSERT_GE(h, 0);
    EXPECT_EQ(snd_rawStreams[0].end, 4000);
    EXPECT_NE(TakeOutput().find("Setting rawend to 4000\n"), std::string::npos);
    EXPECT_EQ(cinHandles[h].soundStarted, 0);

    snd_soundTime = 7000;
    CIN_AdvanceFrame(h);
    EXPECT_EQ(snd_rawStreams[0].end, 7000);
    EXPECT_NE(TakeOutput().find("S_Update: Setting rawend to 7000\n"), std::string::npos);
    EXPECT_EQ(cinHandles[h].soundStarted, 1);
    ASSERT_FALSE(sampleCalls.empty());
}

// The device as the film's pacing sees it: playing frame `at`, a mix
// starting 1102 frames (the default pre-step) past it.
void DeviceAt(int at) {
    snd_soundTime = at;
    snd_mixStartTime = at + 1102;
}

// The sound system as started (muted, so that nothing mixes and the test
// sets the device's position itself) at 22050 Hz: one picture of a 30
// frames a second film is 735 frames of sound.
class SpFilmSoundTest : public SpCinematicTest {
protected:
    void SetUp() override {
        SpCinematicTest::SetUp();
        snd_started = snd_muted = 1;
        snd_device.speed = 22050;
        cinRawSamples = AdvancingSamples;
        DeviceAt(0);
    }
    void TearDown() override {
        snd_started = snd_muted = 0;
        SpCinematicTest::TearDown();
    }
    static int Lead() { return S_RawStreamLead(0); }
};

// The film's sound starts at the first frame a mix may still change, and
// each picture's sound follows it there: a device in step with the clock
// leaves the clock alone; one that plays ahead of the film's sound moves
// the clock on and the film reads until its sound is ahead again; one that
// plays slower holds the pictures back for their sound.
TEST_F(SpFilmSoundTest, FilmKeepsInStepWithItsSound) {
    WriteGameFile("video/synced.roq", Film(90, 30).bytes);
    const int h = Start("synced.roq");
    ASSERT_GE(h, 0);
    const auto written = [] {
        int frames = 0;
        for (const rawSamplesCall_t &call : sampleCalls) frames += call.frames;
        return frames;
    };
    // In step, the stream starts where the first mix after the start may
    // paint (1102 frames past the device), not a mix-ahead later, and stays
    // up to two pictures past where the device's next mix starts.
    for (int k = 1; k <= 10; k++) {
        DeviceAt(k * 735);
        AdvanceTo(h, k);
        EXPECT_GE(Lead(), 0) << "picture " << k;
        EXPECT_LE(Lead(), 2 * 735) << "picture " << k;
    }
    ASSERT_EQ(cinHandles[h].soundStarted, 1);
    EXPECT_EQ(snd_rawStreams[0].end - written(), 1102);
    // (The clock's whole milliseconds lag the device's frames a little.)
    const unsigned int inStep = cinHandles[h].startTime;
    EXPECT_LE(static_cast<unsigned int>(start_) - inStep, 100u);

    // A device that plays 5% faster than the clock: once the stream's lead
    // is used up the clock moves on, the film reads ahead of it, and the
    // stream is never left behind the mix.
    for (int k = 11; k <= 70; k++) {
        DeviceAt(k * 735 + (k - 10) * 37);
        AdvanceTo(h, k);
        EXPECT_GE(Lead(), 0) << "picture " << k;
    }
    // It is 2220 frames (100 ms) further on, less the two pictures of lead.
    EXPECT_GE(inStep - cinHandles[h].startTime, 25u);
    EXPECT_GE(cinHandles[h].frameCount, 72);

    // A device that stands 2000 frames behind the stream: the pictures wait.
    const unsigned int before = cinHandles[h].startTime;
    DeviceAt(snd_rawStreams[0].end - 1102 - 2000);
    AdvanceTo(h, 70);
    EXPECT_EQ(cinHandles[h].startTime, before + (2000 - 735) * 1000 / 22050);
}

// At the end of its file the film keeps its last picture up until the
// device has played its sound, then finishes; a device that stands still
// holds it no longer than the queued sound lasts and a quarter second.
TEST_F(SpFilmSoundTest, LastPictureStaysUntilItsSoundHasPlayed) {
    WriteGameFile("video/short.roq", Film(10, 30).bytes);
    for (const bool deviceMoves : {true, false}) {
        SCOPED_TRACE(deviceMoves ? "device plays on" : "device stands still");
        snd_rawStreams[0] = {};
        DeviceAt(0);
        const int h = Start("short.roq");
        ASSERT_GE(h, 0);
        int k = 1;
        for (; k <= 12 && cinHandles[h].fileName[0] && cinHandles[h].soundTailUntil == 0; k++) {
            DeviceAt(k * 735);
            AdvanceTo(h, k);
        }
        ASSERT_NE(cinHandles[h].soundTailUntil, 0u) << "the file's end was not held for its sound";
        EXPECT_EQ(cinHandles[h].status, CIN_STATUS_PLAYING);
        EXPECT_EQ(cinHandles[h].frameCount, 10);
        const int soundEnd = snd_rawStreams[0].end;
        const int queuedMs = (soundEnd - snd_soundTime) * 1000 / 22050;
        // Still queued: the picture stays.
        AdvanceTo(h, k);
        EXPECT_TRUE(cinHandles[h].fileName[0]);
        if (deviceMoves) {
            DeviceAt(soundEnd);
            AdvanceTo(h, k + 1);
        } else {
            SetTime(Time() + queuedMs + 251);
            CIN_AdvanceFrame(h);
        }
        EXPECT_FALSE(cinHandles[h].fileName[0]) << "the film did not finish";
    }
}
