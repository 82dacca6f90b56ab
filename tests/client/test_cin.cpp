// The cinematic player: handles and names, pacing against the cinematic
// clock, the "cinematic" command with holding, looping and nextmap,
// drawing and surface uploads through the renderer's table, and the
// files that give no film.
#include "tests/client/cin_fixture.h"

namespace {

using namespace zaln::test;
using zaln::tools::RoQ_EncodeFilm;

// A film of small panning pictures, frames long, with a stereo tone.
RoqFilm SmallFilm(int frames, int width = 16, int height = 16) {
    // Picture f and tone f go in as a pair, so the encoded film has one stretch of sound for each
    // picture.
    std::vector<RoqPicture> pictures;
    std::vector<RoqSound> sounds;
    for (int f = 0; f < frames; f++) {
        pictures.push_back(PanningPicture(width, height, f));
        sounds.push_back(Tone(2, 735, f));
    }
    return RoQ_EncodeFilm(pictures, sounds);
}

// The test film is encoded once for the suite and written under several names. play() answers an
// open name with its existing handle, so a test that needs separate handles has to use different
// names.
class PlayerTest : public CinematicTest {
public:
    static void SetUpTestSuite() {
        CinematicTest::SetUpTestSuite();
        // The tests type "cinematic ..." through Execute, which finds the player only once the
        // command is registered here.
        Cmd_AddCommand("cinematic", CL_PlayCinematic_f);
        film_ = new RoqFilm(SmallFilm(5));
        for (const char *name : {"video/intro", "maps/x.roq", "video/a.roq", "video/b.roq", "video/end.roq",
                                 "video/x.roq", "video/second.roq"}) {
            WriteGameFile(name, film_->bytes);
        }
    }
    void SetUp() override {
        CinematicTest::SetUp();
        // Set again before each test, because the surface test below changes it.
        Cvar_Set2("r_inGameVideo", "1", 1);
        TakeOutput();
    }
    // Counts the handles taken. An empty fileName marks a free one, so a handle that keeps its
    // name still counts even when its film is idle.
    static int InUse() {
        int n = 0;
        for (const cinHandle_t &h : cinHandles) n += h.fileName[0] != '\0';
        return n;
    }
    // The encoder's own record of the film: decoded holds the pictures the player has to show and
    // audio the samples it has to pass on, frame by frame.
    static inline RoqFilm *film_ = nullptr;
};

TEST_F(PlayerTest, NamesAndHandles) {
    // A bare name is looked up under "video/" and gets no extension, which is why the suite also
    // writes a file called just "video/intro". A name with a folder, like the next one, stays as
    // it is.
    const int intro = trFMV::play("intro", 0, 0, 640, 480, 0);
    ASSERT_GE(intro, 0);
    EXPECT_STREQ(cinHandles[intro].fileName, "video/intro");
    const int x = trFMV::play("maps/x.roq", 0, 0, 640, 480, 0);
    ASSERT_GE(x, 0);
    EXPECT_STREQ(cinHandles[x].fileName, "maps/x.roq");
    // The different rectangle makes no difference: the name alone decides the match.
    EXPECT_EQ(trFMV::play("maps/x.roq", 10, 10, 64, 64, 0), x) << "an open film answers with its handle";
    const int again = trFMV::play("maps/x.roq", 0, 0, 640, 480, CIN_FULLSCREEN);
    EXPECT_NE(again, x) << "full screen always takes a handle of its own";
    EXPECT_EQ(CL_ConnectionState(), CONN_CINEMATIC);
    while (InUse() < CIN_MAX_HANDLES) ASSERT_GE(trFMV::play("a.roq", 0, 0, 1, 1, CIN_FULLSCREEN), 0);
    // The name must be one that is not open yet. "a.roq" or "maps/x.roq" would be answered with an
    // existing handle even though the table is full.
    EXPECT_EQ(ExpectDrop([] { trFMV::play("b.roq", 0, 0, 1, 1, 0); }), "CIN_HandleForVideo: none free");
}

TEST_F(PlayerTest, FilesThatGiveNoFilmLeaveNoHandleAndNoOpenFile) {
    WriteGameFile("video/empty.roq", {});
    std::vector<uint8_t> wrong = film_->bytes;
    // Cut to 16 bytes, the file is neither empty nor as short as tiny.roq below, so the changed
    // first byte is what gets it refused.
    wrong.resize(16);
    wrong[0] = 0x85;
    WriteGameFile("video/wrong.roq", wrong);
    // The right first two bytes, but only four bytes in all: too short a file is reported as a
    // wrong ID as well.
    WriteGameFile("video/tiny.roq", {0x84, 0x10, 0, 0});
    struct {
        const char *name, *message;
    } cases[] = {{"missing.roq", "play(missing.roq), ROQSize<=0\n"},
                 {"empty.roq", "play(empty.roq), ROQSize<=0\n"},
                 {"wrong.roq", "trFMV::play(), invalid RoQ ID\n"},
                 {"tiny.roq", "trFMV::play(), invalid RoQ ID\n"}};
    for (const auto &c : cases) {
        TakeOutput();
        EXPECT_EQ(trFMV::play(c.name, 0, 0, 640, 480, 0), -1) << c.name;
        EXPECT_NE(TakeOutput().find(c.message), std::string::npos) << c.name;
        // A refused film must give back both its handle and its file, or repeated failures would
        // use up the tables.
        EXPECT_EQ(InUse(), 0) << c.name;
        EXPECT_EQ(OpenFileHandles(), 0) << c.name;
    }
    // A film that breaks before its first frame is finished all the same:
    // a full-screen one gives the screen back.
    std::vector<uint8_t> broken = zaln::tools::RoQ_FileHeader(30);
    const auto info = zaln::tools::RoQ_Chunk(ROQCHUNK_INFO, 0, zaln::tools::RoQ_InfoPayload(16, 16));
    const auto unknown = zaln::tools::RoQ_Chunk(0x7777, 0, {});
    // The file runs header, info, unknown chunk, info. It holds no picture, so no frame can ever
    // come out of it.
    broken.insert(broken.end(), info.begin(), info.end());
    broken.insert(broken.end(), unknown.begin(), unknown.end());
    broken.insert(broken.end(), info.begin(), info.end());
    WriteGameFile("video/broken.roq", broken);
    Execute("cinematic broken.roq");
    EXPECT_EQ(CL_ConnectionState(), CONN_DISCONNECTED);
    EXPECT_EQ(InUse(), 0);
    EXPECT_EQ(OpenFileHandles(), 0);
}

// The scale counts twice: 500 ms at timescale 2 are 500 * 2 * 2 = 2000 ms of film, which at 30
// frames a second makes 60 frames.
TEST_F(PlayerTest, FramesFollowTheClockAtTimescaleSquared) {
    WriteGameFile("video/three.roq", SmallFilm(90).bytes);
    Cvar_Set2("timescale", "2", 1);
    const int h = Start("three.roq");
    const int t0 = Time();
    SetTime(t0 + 500);  // the clock has run 2000 ms: 60 frames
    EXPECT_EQ(CIN_AdvanceFrame(h), CIN_STATUS_PLAYING);
    EXPECT_EQ(cinHandles[h].frameCount, 60);
    // 740 * 4 = 2960 ms, or 88.8 frames; the part of a frame is dropped.
    SetTime(t0 + 740);
    EXPECT_EQ(CIN_AdvanceFrame(h), CIN_STATUS_PLAYING);
    EXPECT_EQ(cinHandles[h].frameCount, 88);
    SetTime(t0 + 750);  // 3 seconds of film in 0.75
    EXPECT_EQ(CIN_AdvanceFrame(h), CIN_STATUS_IDLE);
    // The handle is already free here, as the next check shows. Releasing it clears the name but
    // leaves the count readable.
    EXPECT_EQ(cinHandles[h].frameCount, 90);
    EXPECT_EQ(InUse(), 0);
}

TEST_F(PlayerTest, CommandPlaysFullScreenHoldsLoopsAndRunsNextmap) {
    // "end.roq" holds its last frame.
    Execute("cinematic end.roq");
    const int held = CIN_FullscreenHandle();
    ASSERT_GE(held, 0);
    EXPECT_EQ(CL_ConnectionState(), CONN_CINEMATIC);
    ASSERT_NE(cinHandles[held].frame, nullptr) << "the first frame is there at once";
    const int t0 = Time();
    // Eight ticks for five frames: the ticks past the end check that a held film stays as it is.
    for (int n = 1; n <= 8; n++) {
        SetTime(t0 + MsForFrame(n));
        CIN_UpdateFullscreen();
    }
    EXPECT_EQ(cinHandles[held].status, CIN_STATUS_IDLE);
    EXPECT_STREQ(cinHandles[held].fileName, "video/end.roq");
    EXPECT_EQ(Shown(held), film_->decoded.back().rgba);
    // All the frames' samples in one row. The comparison fails on a lost, repeated or misplaced
    // stretch, including any sound sent again while the last frame is held.
    std::vector<int16_t> sound;
    for (const auto &frame : film_->audio) sound.insert(sound.end(), frame.begin(), frame.end());
    EXPECT_EQ(samplesHeard, sound) << "the film's sound reaches the sound system";
    pictureCalls.clear();
    CIN_DrawFullscreen();
    ASSERT_EQ(pictureCalls.size(), 1u);
    EXPECT_EQ(pictureCalls[0].data, film_->decoded.back().rgba);
    CIN_StopFullscreen();
    EXPECT_EQ(CIN_FullscreenHandle(), -1);
    EXPECT_EQ(CL_ConnectionState(), CONN_DISCONNECTED);
    EXPECT_EQ(InUse(), 0);

    // Mode 2 loops: the film starts again after its last frame.
    Execute("cinematic x.roq 2");
    const int looped = CIN_FullscreenHandle();
    const int t1 = Time();
    int restarts = 0, last = 0;
    for (int n = 1; n <= 20; n++) {
        SetTime(t1 + MsForFrame(n));
        CIN_UpdateFullscreen();
        // The count only falls when the film begins again, so each drop from one tick to the next
        // is one restart.
        if (cinHandles[looped].frameCount < last) restarts++;
        last = cinHandles[looped].frameCount;
    }
    EXPECT_GE(restarts, 2);
    EXPECT_EQ(CL_ConnectionState(), CONN_CINEMATIC);
    EXPECT_STREQ(cinHandles[looped].fileName, "video/x.roq");

    // A new command stops the film that plays; at the end nextmap runs.
    Execute("cinematic a.roq");
    // One handle, not two: the looping x.roq was released before a.roq took its place.
    EXPECT_EQ(InUse(), 1);
    Cvar_Set2("nextmap", "cinematic second.roq", 1);
    const int t2 = Time();
    for (int n = 1; n <= 8; n++) {
        SetTime(t2 + MsForFrame(n));
        CIN_UpdateFullscreen();
    }
    EXPECT_EQ(CL_ConnectionState(), CONN_DISCONNECTED);
    // The end of the film empties nextmap and leaves its command waiting in the command buffer.
    // Nothing plays until Cbuf_RunPending, which is why the state is still disconnected here.
    EXPECT_STREQ(Cvar_StringOf("nextmap"), "");
    Cbuf_RunPending();
    ASSERT_GE(CIN_FullscreenHandle(), 0);
    EXPECT_STREQ(cinHandles[CIN_FullscreenHandle()].fileName, "video/second.roq");
    EXPECT_EQ(CL_ConnectionState(), CONN_CINEMATIC);
}

TEST_F(PlayerTest, SurfaceVideoWithoutInGameVideoShowsAStillPicture) {
    for (const char *setting : {"0", "1"}) {
        SCOPED_TRACE(setting);
        Cvar_Set2("r_inGameVideo", setting, 1);
        pictureCalls.clear();
        const int h = Start("b.roq", CIN_SHADER | CIN_LOOP);
        // Four ticks stay inside the five frames, so looping does not affect the counts below.
        for (int n = 1; n <= 4; n++) {
            AdvanceTo(h, n);
            CIN_UploadFrame(h);
        }
        ASSERT_EQ(pictureCalls.size(), 4u);
        int dirty = 0;
        for (const rawPictureCall_t &call : pictureCalls) {
            EXPECT_TRUE(call.texture);
            EXPECT_EQ(call.slot, h);
            // The upload passes 256 columns although the film is 16 wide; CIN_DrawFrame passes the
            // film's own size.
            EXPECT_EQ(call.cols, 256);
            // Every tick makes a call, with or without a new picture, so the sum of the flags
            // tells how many pictures were new.
            dirty += call.dirty;
        }
        if (setting[0] == '0') {
            EXPECT_EQ(dirty, 2) << "two frames reach the texture";
            EXPECT_EQ(cinHandles[h].frameCount, 2) << "and then the film stops";
        } else {
            EXPECT_EQ(dirty, 4);
            EXPECT_EQ(cinHandles[h].frameCount, 4);
        }
        // Without this the second pass would get the same open handle back, with the first pass's
        // frame count.
        trFMV::stop(h);
    }
}

TEST_F(PlayerTest, StoppingWithoutAFrameLeavesTheHandle) {
    const int h = Start("a.roq");
    ASSERT_EQ(cinHandles[h].frame, nullptr);
    // The answer is "ended" either way, so a caller cannot tell from it whether the handle was
    // released. Only once a frame has been decoded does stop() free the name and the file.
    EXPECT_EQ(trFMV::stop(h), CIN_STATUS_ENDED);
    EXPECT_STREQ(cinHandles[h].fileName, "video/a.roq");
    AdvanceTo(h, 1);
    AdvanceTo(h, 2);
    EXPECT_EQ(trFMV::stop(h), CIN_STATUS_ENDED);
    EXPECT_EQ(InUse(), 0);
    EXPECT_EQ(OpenFileHandles(), 0);
    // Numbers that play() did not give out are answered as ended films.
    EXPECT_EQ(trFMV::stop(99), CIN_STATUS_ENDED);
    EXPECT_EQ(CIN_AdvanceFrame(-1), CIN_STATUS_ENDED);
}

TEST_F(PlayerTest, DrawingHandsTheFrameToTheRendererOnceDirty) {
    const int h = Start("a.roq");
    CIN_SetRect(h, 10, 20, 300, 200);
    AdvanceTo(h, 1);
    CIN_DrawFrame(h);
    CIN_DrawFrame(h);
    ASSERT_EQ(pictureCalls.size(), 2u);
    const rawPictureCall_t &first = pictureCalls[0];
    EXPECT_FALSE(first.texture);
    // The rectangle and the picture size are separate: 300 by 200 on screen, from 16 by 16 pixels
    // of data.
    EXPECT_EQ(std::vector<int>({first.x, first.y, first.w, first.h, first.cols, first.rows, first.slot, first.dirty}),
              std::vector<int>({10, 20, 300, 200, 16, 16, h, 1}));
    EXPECT_EQ(first.data, film_->decoded[0].rgba);
    EXPECT_EQ(pictureCalls[1].dirty, 0) << "an unchanged frame is not uploaded again";
}

TEST_F(PlayerTest, LargePictureIsReducedForSmallTextures) {
    cinMaxTextureSize = 256;
    const RoqFilm big = SmallFilm(1, 512, 512);
    WriteGameFile("video/big.roq", big.bytes);
    // The film has a single frame, so it is at its end after one step. Holding keeps the handle
    // and its picture for the drawing below.
    const int h = Start("big.roq", CIN_HOLD);
    AdvanceTo(h, 1);
    EXPECT_EQ(cinHandles[h].drawWidth, 256);
    EXPECT_EQ(cinHandles[h].drawHeight, 256);
    CIN_DrawFrame(h);
    ASSERT_EQ(pictureCalls.size(), 1u);
    EXPECT_EQ(pictureCalls[0].cols, 256);
    EXPECT_EQ(pictureCalls[0].rows, 256);
    EXPECT_EQ(pictureCalls[0].dirty, 1);
    const auto &source = big.decoded[0].rgba;
    for (int r : {0, 77, 255}) {
        for (int c : {0, 130, 255}) {
            for (int k = 0; k < 4; k++) {
                // Byte k of the source pixel at row y, column x, with four bytes to a pixel and
                // 512 pixels to a row.
                const auto at = [&](int y, int x) { return source[(y * 512 + x) * 4 + k]; };
                // Each reduced pixel is the mean of a 2 by 2 block, rounded down: row 77, column
                // 130 comes from rows 154 and 155, columns 260 and 261, and a sum of 41 gives 10.
                // Row 255 reads rows 510 and 511, the last of the source.
                const int sum = at(2 * r, 2 * c) + at(2 * r, 2 * c + 1) + at(2 * r + 1, 2 * c) + at(2 * r + 1, 2 * c + 1);
                ASSERT_EQ(pictureCalls[0].data[(r * 256 + c) * 4 + k], sum >> 2) << r << " " << c;
            }
        }
    }
}

// Only one film at a time has the decoder. Advancing another handle takes it over, and the film
// that lost it begins anew when its turn comes.
TEST_F(PlayerTest, HandlesTakeTurnsByRestartingTheirFilms) {
    const int a = Start("a.roq");
    AdvanceTo(a, 3);
    EXPECT_EQ(cinHandles[a].frameCount, 3);
    const int b = trFMV::play("b.roq", 0, 0, 64, 64, 0);
    CIN_AdvanceFrame(b);
    EXPECT_LE(cinHandles[b].frameCount, 0);
    // Back to a: the decoder held b's stream, so a starts from its beginning.
    CIN_AdvanceFrame(a);
    EXPECT_EQ(cinHandles[a].status, CIN_STATUS_PLAYING);
    // A fall from 3 to zero or less shows the restart; the handle itself stays the same and goes
    // on playing.
    EXPECT_LE(cinHandles[a].frameCount, 0);
    // Closing all finishes the films that have frames; b has none yet.
    CIN_CloseAll();
    // Both counts are zero or less at this point, yet only a is released, so the frame count is
    // not what CIN_CloseAll goes by.
    EXPECT_EQ(cinHandles[a].fileName[0], '\0');
    EXPECT_STREQ(cinHandles[b].fileName, "video/b.roq");
}

}  // namespace
