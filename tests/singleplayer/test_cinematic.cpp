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

TEST_F(SpCinematicTest, FilmCatchesUpWithItsSound) {
    WriteGameFile("video/synced.roq", Film(30, 30).bytes);
    cinRawSamples = AdvancingSamples;
    const int h = Start("synced.roq");
    ASSERT_GE(h, 0);
    AdvanceTo(h, 3);
    ASSERT_EQ(cinHandles[h].soundStarted, 1);
    const int written = snd_rawStreams[0].end;
    // The sound time is 50 frames past what the film will have written
    // with its next frame.
    snd_soundTime = written + 22050 / 30 + 50;
    const unsigned int startBefore = cinHandles[h].startTime;
    AdvanceTo(h, 4);
    EXPECT_EQ(cinHandles[h].startTime, startBefore - 50 * 1000 / 22050);
    EXPECT_GE(snd_rawStreams[0].end, snd_soundTime);
    // Far behind, the film keeps its clock: the stream catches up in the
    // sound system instead.
    snd_soundTime = snd_rawStreams[0].end + 5000;
    const unsigned int startNow = cinHandles[h].startTime;
    AdvanceTo(h, 7);
    EXPECT_EQ(cinHandles[h].startTime, startNow);
    EXPECT_EQ(cinHandles[h].frameCount, 7);
}
