// Frames under the GL call recorder: the command records the exports queue,
// a full list that still ends its frame, the checks of a frame's start, and
// the back end's 2D drawing: batches, quads, colours, raw pictures drawn in
// their place, the overdraw readback and the frame timings on the fake clock.
#include <string>
#include <vector>

#include "tests/renderer/renderer_fixture.h"
#include "tools/image_writers.h"

namespace zaln::test {
namespace {

// Each test starts from a registered renderer that has already drawn one frame, with the
// recorder's calls and the output emptied. Counts such as one glDrawElements per batch therefore
// hold from the first line of a test.
class FrameTest : public RendererTest {
protected:
    void TearDown() override {
        Set("r_primitives", "0");
        RendererTest::TearDown();
    }

    // The order matters: r_primitives is set before the start, the image files exist before
    // LoadShader looks for them, and the recorder is emptied last so that nothing from the start
    // is counted.
    void SetUp() override {
        RendererTest::SetUp();
        // Batches drawn as one indexed draw each, without compiled arrays.
        Set("r_primitives", "2");
        StartQuiet();
        // Images of the two picture shaders.
        const byte pixel[4] = {255, 255, 255, 255};
        const std::vector<uint8_t> tga = tools::TGA_Encode(1, 1, pixel);
        for (const char *name : {"white.tga", "other.tga"}) ri.fileWrite(name, tga.data(), static_cast<int>(tga.size()));
        white = clRendererExports.LoadShader("white");
        // The registration's own empty picture goes with a first frame.
        Frame([] {});
        // Without this the calls and lines of the start and the first frame would be added to
        // every count a test makes.
        Recorder().calls.clear();
        TakeOutput();
    }

    // Runs the callable between the frame's start and end. The queued commands are executed within
    // FinishFrame, so after this returns the recorder holds the frame's calls, and tess still
    // holds the last batch for a test to look at.
    template <class F>
    void Frame(F queue) {
        clRendererExports.BeginFrame(0);
        queue();
        clRendererExports.FinishFrame(nullptr, nullptr);
    }

    // The array lives only as long as this call, so the export has to take the four values before
    // it returns.
    static void Colour(float r, float g, float b, float a) {
        const float rgba[4] = {r, g, b, a};
        clRendererExports.SetDrawColor(rgba);
    }

    // Texture coordinates run from 0 to 1 both ways: the whole image is shown.
    void Pic(float x, float y, float w, float h, int shader) {
        clRendererExports.QueueStretchPic(x, y, w, h, 0, 0, 1, 1, shader);
    }

    // The queued records from the start of the list.
    const byte *List() const { return tr.frameData->commands.cmds; }
    // Bytes in use, not a count of records. It is 0 again once FinishFrame has run the list.
    int Used() const { return tr.frameData->commands.used; }

    // Four bytes a texel, each 200, so 16 by 16 gives 1024 bytes. The cast comes first so that the
    // product is worked out in size_t and not in int.
    static std::vector<uint8_t> Raw(int cols, int rows) {
        return std::vector<uint8_t>(static_cast<size_t>(cols) * rows * 4, 200);
    }

    // A shader handle, not a pointer; R_GetShaderByHandle turns it into the shader that the queued
    // records hold.
    int white = 0;
};

TEST_F(FrameTest, NothingIsQueuedOrDrawnWhileUnregistered) {
    clRendererExports.Shutdown(0);
    // Emptied after the shutdown, whose own GL calls are not the subject here. From this point no
    // export, queued or immediate, may reach GL.
    Recorder().calls.clear();
    Colour(1, 0, 0, 1);
    Pic(0, 0, 10, 10, 0);
    clRendererExports.BeginFrame(0);
    const auto raw = Raw(16, 16);
    clRendererExports.StretchRaw(0, 0, 16, 16, 16, 16, raw.data(), 0, 1);
    clRendererExports.UpdateCinematicTexture(0, 0, 16, 16, raw.data(), 0, 1);
    clRendererExports.FinishFrame(nullptr, nullptr);
    EXPECT_TRUE(Recorder().calls.empty());
}

TEST_F(FrameTest, ExportsQueueTheirRecords) {
    // A null colour stands for opaque white: the record below holds four times 1.0.
    clRendererExports.SetDrawColor(nullptr);
    Pic(1, 2, 3, 4, white);
    clRendererExports.QueueRotatedPic(10, 20, 100, 100, 0, 0, 1, 1, white, 0.25f);
    const float gradient[4] = {1, 0.5f, 0, 1};
    clRendererExports.QueueGradientPic(5, 6, 7, 8, 0.1f, 0.2f, 0.3f, 0.4f, white, gradient, 3);
    clRendererExports.QueueGradientPic(5, 6, 7, 8, 0, 0, 1, 1, white, nullptr, 0);

    // No frame was begun, so the list starts with the colour record. The records lie back to back
    // in the order they were queued, and the cursor steps over each by the size of its own type; a
    // wrong step would misread all that follow.
    const byte *at = List();
    const auto *colour = reinterpret_cast<const setColorCommand_t *>(at);
    EXPECT_EQ(colour->commandId, RCMD_SET_COLOR);
    for (float c : colour->color) EXPECT_FLOAT_EQ(c, 1.0f);
    at += sizeof(setColorCommand_t);

    const auto *pic = reinterpret_cast<const stretchPicCommand_t *>(at);
    EXPECT_EQ(pic->commandId, RCMD_STRETCH_PIC);
    EXPECT_EQ(pic->shader, R_GetShaderByHandle(white));
    EXPECT_FLOAT_EQ(pic->x, 1);
    EXPECT_FLOAT_EQ(pic->h, 4);
    EXPECT_FLOAT_EQ(pic->s2, 1);
    at += sizeof(stretchPicCommand_t);

    const auto *rotated = reinterpret_cast<const rotatedPicCommand_t *>(at);
    EXPECT_EQ(rotated->commandId, RCMD_ROTATED_PIC);
    // The record holds the centre and not the corner that was passed in: 10 + 100 / 2 = 60, and 20
    // + 100 / 2 = 70 for y.
    EXPECT_FLOAT_EQ(rotated->x, 60);
    EXPECT_FLOAT_EQ(rotated->y, 70);
    // The size becomes the distance from the centre to a corner: half the diagonal of a 100 by 100
    // square, 100 / sqrt(2) = 70.71.
    EXPECT_NEAR(rotated->w, 70.71, 0.01);
    EXPECT_FLOAT_EQ(rotated->h, rotated->w);
    EXPECT_FLOAT_EQ(rotated->angle, 0.25f);
    at += sizeof(rotatedPicCommand_t);

    const auto *graded = reinterpret_cast<const gradientPicCommand_t *>(at);
    EXPECT_EQ(graded->commandId, RCMD_GRADIENT_PIC);
    EXPECT_FLOAT_EQ(graded->t2, 0.4f);
    EXPECT_EQ(graded->gradientColor[0], 255);
    // Gradient colours are stored as bytes, cut and not rounded: 0.5 * 255 = 127.5 becomes 127.
    // The set-colour record above keeps its floats.
    EXPECT_EQ(graded->gradientColor[1], 127);
    EXPECT_EQ(graded->gradientColor[2], 0);
    EXPECT_EQ(graded->gradientColor[3], 255);
    EXPECT_EQ(graded->gradientType, 3);
    at += sizeof(gradientPicCommand_t);
    const auto *plain = reinterpret_cast<const gradientPicCommand_t *>(at);
    // A null gradient colour becomes white, as a null draw colour does.
    EXPECT_EQ(plain->gradientColor[1], 255);
    // The used count ends exactly behind the last record, so nothing was queued between the
    // records or after them.
    EXPECT_EQ(Used(), at + sizeof(gradientPicCommand_t) - List());
}

TEST_F(FrameTest, AFullListDropsCommandsButItsFrameStillEnds) {
    clRendererExports.BeginFrame(0);
    int before = -1;
    int accepted = 0;
    // A picture that no longer fits leaves the used count as it was, and that ends the loop. The
    // refused picture has been counted too, so accepted is one more than the number of pictures in
    // the list.
    while (Used() != before) {
        before = Used();
        Pic(0, 0, 1, 1, white);
        accepted++;
    }
    // The list refuses pictures while some room is still left. The frame's end goes into the list
    // after this, and the swap counted below shows that it got in.
    EXPECT_GT(MAX_RENDER_COMMANDS - Used(), 0);
    EXPECT_LT(MAX_RENDER_COMMANDS - Used(), static_cast<int>(sizeof(stretchPicCommand_t) + 12));
    clRendererExports.FinishFrame(nullptr, nullptr);
    EXPECT_EQ(CountCalls("SDL_GL_SwapWindow"), 1);
    EXPECT_EQ(Used(), 0);
    // Rounds up the number of batches, at 249 pictures to a batch. With 250 pictures in the list
    // it would be (250 + 248) / 249 = 2, and with 249 it would be 497 / 249 = 1.
    EXPECT_EQ(CountCalls("glDrawElements"), (accepted - 1 + 248) / 249);

    // And the next frame is drawn as usual.
    Recorder().calls.clear();
    Frame([&] { Pic(0, 0, 1, 1, white); });
    EXPECT_EQ(CountCalls("SDL_GL_SwapWindow"), 1);
    EXPECT_EQ(CountCalls("glDrawElements"), 1);
}

TEST_F(FrameTest, FrameStartPicksTheDrawBuffer) {
    struct {
        const char *drawBuffer;
        int stereo, frame;
        int64_t buffer;  // -1: fatal
        const char *message;
    } const cases[] = {
        {"GL_BACK", 0, 0, GL_BACK, nullptr},
        {"gl_front", 0, 0, GL_FRONT, nullptr},
        {"GL_BACK", 0, 1, -1, "RE_BeginFrame: Stereo is disabled, but stereoFrame was 1"},
        {"GL_BACK", 1, 1, GL_BACK_LEFT, nullptr},
        {"GL_BACK", 1, 2, GL_BACK_RIGHT, nullptr},
        {"GL_BACK", 1, 0, -1, "RE_BeginFrame: Stereo is enabled, but stereoFrame was 0"},
    };
    // The rows show that the buffer's name is matched without regard to case, and that the stereo
    // frame must be 0 without stereo and 1 (left) or 2 (right) with it.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.drawBuffer) + " " + std::to_string(c.frame));
        Set("r_drawBuffer", c.drawBuffer);
        glConfig.stereoEnabled = c.stereo;
        // The frames begun here are never finished, so the list is emptied by hand. Otherwise the
        // record read at its start would be that of an earlier row.
        tr.frameData->commands.used = 0;
        const int frames = tr.frameCount;
        if (c.buffer < 0) {
            const int frame = c.frame;
            EXPECT_EQ(ExpectFatal([frame] { clRendererExports.BeginFrame(frame); }), c.message);
            continue;
        }
        clRendererExports.BeginFrame(c.frame);
        // A start that succeeds advances the frame count by exactly one.
        EXPECT_EQ(tr.frameCount, frames + 1);
        const auto *cmd = reinterpret_cast<const drawBufferCommand_t *>(List());
        EXPECT_EQ(cmd->commandId, RCMD_DRAW_BUFFER);
        EXPECT_EQ(cmd->buffer, c.buffer);
    }
    // Both settings go back to their plain values before the renderer is shut down.
    glConfig.stereoEnabled = 0;
    Set("r_drawBuffer", "GL_BACK");
}

TEST_F(FrameTest, FrameStartChecksGLErrorsWhenAsked) {
    Set("r_ignoreGLErrors", "0");
    Recorder().pendingErrors = {0x505};
    EXPECT_EQ(ExpectFatal([] { clRendererExports.BeginFrame(0); }), "RE_BeginFrame() - glGetError() failed (0x505)!\n");
    Set("r_ignoreGLErrors", "1");
    // Filled again, so that one error is waiting whatever the fatal start above took from the
    // queue.
    Recorder().pendingErrors = {0x505};
    clRendererExports.BeginFrame(0);
    // The error is still waiting: with the setting on, the frame's start does not even ask GL for
    // it.
    EXPECT_EQ(Recorder().pendingErrors.size(), 1u);
}

TEST_F(FrameTest, FogDistanceModeFollowsItsSetting) {
    glConfig.NVFogAvailable = 1;
    struct {
        const char *setting;
        int mode;
        const char *after;
    } const cases[] = {
        {"GL_EYE_PLANE_ABSOLUTE_NV", GL_EYE_PLANE_ABSOLUTE_NV, "GL_EYE_PLANE_ABSOLUTE_NV"},
        {"gl_eye_plane", GL_EYE_PLANE, "gl_eye_plane"},
        {"GL_EYE_RADIAL_NV", GL_EYE_RADIAL_NV, "GL_EYE_RADIAL_NV"},
        {"bogus", GL_EYE_RADIAL_NV, "GL_EYE_RADIAL_NV"},
    };
    for (const auto &c : cases) {
        Set("r_nv_fogdist_mode", c.setting);
        // Zeroed so that each row has to set the mode itself. The last row expects the same mode
        // as the one before it and would otherwise pass on the leftover value.
        glConfig.NVFogMode = 0;
        clRendererExports.BeginFrame(0);
        EXPECT_EQ(glConfig.NVFogMode, c.mode) << c.setting;
        // An unknown name is replaced in the setting itself by GL_EYE_RADIAL_NV, while a known
        // name in lower case is accepted and stays as it was typed.
        EXPECT_STREQ(Cvar_StringOf("r_nv_fogdist_mode"), c.after);
    }
}

TEST_F(FrameTest, OverdrawMeasurementNeedsStencilBitsAndNoStencilShadows) {
    Set("r_measureOverdraw", "1");
    glConfig.stencilBits = 2;
    clRendererExports.BeginFrame(0);
    EXPECT_TRUE(HasLine(TakeOutput(), "Warning: not enough stencil bits to measure overdraw: 2"));
    // A refusal switches the setting off, which is why it is set to 1 again before each of the
    // next cases.
    EXPECT_STREQ(Cvar_StringOf("r_measureOverdraw"), "0");

    glConfig.stencilBits = 8;
    Set("r_measureOverdraw", "1");
    Set("cg_shadows", "2");
    clRendererExports.BeginFrame(0);
    EXPECT_TRUE(HasLine(TakeOutput(), "Warning: stencil shadows and overdraw measurement are mutually exclusive"));
    EXPECT_STREQ(Cvar_StringOf("r_measureOverdraw"), "0");
    Set("cg_shadows", "1");

    Set("r_measureOverdraw", "1");
    Recorder().calls.clear();
    clRendererExports.BeginFrame(0);
    EXPECT_EQ(CallsNamed("glEnable").at(0).I(0), GL_STENCIL_TEST);
    const auto ops = CallsNamed("glStencilOp");
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].I(0), GL_KEEP);
    // The second operation applies when the depth test fails and the third when it passes. Both
    // increment, so hidden fragments count towards the overdraw as well as visible ones.
    EXPECT_EQ(ops[0].I(1), GL_INCR);
    EXPECT_EQ(ops[0].I(2), GL_INCR);

    Set("r_measureOverdraw", "0");
    clRendererExports.BeginFrame(0);
    // Turning the setting off takes effect at the next frame's start, which disables the stencil
    // test again.
    EXPECT_EQ(CallsNamed("glDisable").back().I(0), GL_STENCIL_TEST);
}

TEST_F(FrameTest, OverdrawReadbackUsesSingleByteRows) {
    // A width that is not a multiple of 4: with GL's default pack alignment
    // the readback would write past the block it was given.
    clRendererExports.Shutdown(1);
    // Mode -1 takes the window's size from the two custom settings. All three are set before
    // Start, which opens the window with them.
    Set("r_mode", "-1");
    Set("r_customwidth", "641");
    Set("r_customheight", "401");
    Start();
    Set("r_measureOverdraw", "1");
    Frame([] {});
    const int read = FindCall("glReadPixels");
    ASSERT_GE(read, 0);
    const GLCall &readCall = Recorder().calls[static_cast<size_t>(read)];
    EXPECT_EQ(readCall.I(2), 641);
    EXPECT_EQ(readCall.I(4), GL_STENCIL_INDEX);
    // GL's default is 4. The loop replays the glPixelStorei calls made before the readback to find
    // the alignment in force at that moment. At one byte a pixel, an alignment of 4 would space
    // rows of 641 bytes 644 apart, so the last of 401 rows would end 400 * 3 = 1200 bytes too far.
    int alignment = 4;
    for (int i = 0; i < read; i++) {
        const GLCall &call = Recorder().calls[static_cast<size_t>(i)];
        if (call.name == "glPixelStorei" && call.I(0) == GL_PACK_ALIGNMENT) alignment = static_cast<int>(call.I(1));
    }
    EXPECT_EQ(alignment, 1);
    // Every pixel's stencil count (1 from the recorder) is added up, and the
    // next frame's statistics give the count per pixel.
    EXPECT_EQ(backEnd.pc.overdraw, 641 * 401);
    // Switched on only after the measured frame, so the first statistics line is the one the next
    // frame prints: 257041 counts over 641 * 401 pixels give 1.00.
    Set("r_speeds", "1");
    TakeOutput();
    Frame([] {});
    Set("r_speeds", "0");
    Set("r_measureOverdraw", "0");
    EXPECT_NE(TakeOutput().find(" 0.00 mtex 1.00 dc\n"), std::string::npos);
}

TEST_F(FrameTest, APictureIsAQuadOfTheBatch) {
    Frame([&] {
        Colour(1, 0, 0, 1);
        Pic(10, 20, 30, 40, white);
    });
    const auto draws = CallsNamed("glDrawElements");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].I(0), GL_TRIANGLES);
    EXPECT_EQ(draws[0].I(1), 6);
    // Two triangles, 3-0-2 and 2-0-1, which share the diagonal from vertex 0 to vertex 2.
    const int32_t indexes[6] = {3, 0, 2, 2, 0, 1};
    for (int i = 0; i < 6; i++) EXPECT_EQ(tess.indexes[i], indexes[i]);
    // Corners as x, y, s, t, going round from the top left. The far ones are position plus size:
    // 10 + 30 = 40 and 20 + 40 = 60.
    const float corners[4][4] = {{10, 20, 0, 0}, {40, 20, 1, 0}, {40, 60, 1, 1}, {10, 60, 0, 1}};
    for (int v = 0; v < 4; v++) {
        EXPECT_FLOAT_EQ(tess.xyz[v][0], corners[v][0]);
        EXPECT_FLOAT_EQ(tess.xyz[v][1], corners[v][1]);
        EXPECT_FLOAT_EQ(tess.xyz[v][2], 0);
        EXPECT_FLOAT_EQ(tess.texCoords0[v][0], corners[v][2]);
        EXPECT_FLOAT_EQ(tess.texCoords0[v][1], corners[v][3]);
        EXPECT_EQ(tess.vertexColors[v][0], 255);
        EXPECT_EQ(tess.vertexColors[v][1], 0);
        EXPECT_EQ(tess.vertexColors[v][2], 0);
        EXPECT_EQ(tess.vertexColors[v][3], 255);
    }
    // 2D projection: the window with its origin at the top left.
    const auto ortho = CallsNamed("glOrtho");
    ASSERT_EQ(ortho.size(), 1u);
    EXPECT_DOUBLE_EQ(ortho[0].F(1), 640);
    EXPECT_DOUBLE_EQ(ortho[0].F(2), 480);
    EXPECT_DOUBLE_EQ(ortho[0].F(3), 0);
    // The batch is drawn before the swap, which comes after glFinish.
    EXPECT_LT(FindCall("glDrawElements"), FindCall("glFinish"));
    EXPECT_LT(FindCall("glFinish"), FindCall("SDL_GL_SwapWindow"));
}

TEST_F(FrameTest, ColoursOutsideTheUnitRangeAreHeldAtItsEnds) {
    Frame([&] {
        Colour(2, -1, 0.5f, 1);
        Pic(0, 0, 8, 8, white);
    });
    // 2 ends as 255 and -1 as 0 instead of wrapping round in a byte, and 0.5 is cut from 127.5 to
    // 127.
    EXPECT_EQ(tess.vertexColors[0][0], 255);
    EXPECT_EQ(tess.vertexColors[0][1], 0);
    EXPECT_EQ(tess.vertexColors[0][2], 127);
}

TEST_F(FrameTest, PicturesShareABatchUntilTheShaderChanges) {
    const int other = clRendererExports.LoadShader("other");
    Frame([&] {
        Pic(0, 0, 8, 8, white);
        Pic(8, 0, 8, 8, white);
    });
    ASSERT_EQ(CountCalls("glDrawElements"), 1);
    // Two quads of six indexes each in a single draw.
    EXPECT_EQ(CallsNamed("glDrawElements")[0].I(1), 12);
    EXPECT_EQ(tess.numVertexes, 8);

    Recorder().calls.clear();
    Frame([&] {
        Pic(0, 0, 8, 8, white);
        Pic(8, 0, 8, 8, other);
        Pic(16, 0, 8, 8, white);
    });
    // The first and third pictures share a shader but are not merged. Pictures are drawn in the
    // order they were queued, since later ones may cover earlier ones.
    EXPECT_EQ(CountCalls("glDrawElements"), 3);
}

TEST_F(FrameTest, ABatchFlushesBeforeItWouldReachAThousandVertexes) {
    Frame([&] {
        for (int i = 0; i < 250; i++) Pic(static_cast<float>(i), 0, 1, 1, white);
    });
    const auto draws = CallsNamed("glDrawElements");
    ASSERT_EQ(draws.size(), 2u);
    // 249 quads make 996 vertexes, and one more would make 1000, so the batch is drawn first. The
    // 250th picture is then alone in the second draw with its six indexes.
    EXPECT_EQ(draws[0].I(1), 249 * 6);
    EXPECT_EQ(draws[1].I(1), 6);
}

TEST_F(FrameTest, RotatedAndGradientCorners) {
    Frame([&] {
        Colour(0, 0, 1, 1);
        // The square from 100 to 200 has its centre at 150, 150, and its corners lie 70.7107 from
        // there.
        clRendererExports.QueueRotatedPic(100, 100, 100, 100, 0, 0, 1, 1, white, 0.25f);
    });
    // A quarter turn puts the first corner straight below the centre.
    EXPECT_NEAR(tess.xyz[0][0], 150, 1e-3);
    EXPECT_NEAR(tess.xyz[0][1], 150 + 70.7107, 1e-3);
    EXPECT_NEAR(tess.xyz[1][0], 150 - 70.7107, 1e-3);
    EXPECT_NEAR(tess.xyz[1][1], 150, 1e-3);
    // The texture coordinates stay with their vertexes: the third corner keeps 1, 1 however far
    // the picture is turned.
    EXPECT_FLOAT_EQ(tess.texCoords0[2][0], 1);
    EXPECT_FLOAT_EQ(tess.texCoords0[2][1], 1);

    const float yellow[4] = {1, 1, 0, 1};
    Frame([&] {
        Colour(0, 0, 1, 1);
        clRendererExports.QueueGradientPic(0, 0, 10, 10, 0, 0, 1, 1, white, yellow, 0);
    });
    // The gradient colour is the bottom edge's (vertexes 2 and 3).
    EXPECT_EQ(tess.numVertexes, 8);
    // This frame queued one quad, yet its vertexes are 4 to 7: the count runs on from the rotated
    // picture of the frame before, which has the same shader. Vertexes 4 and 5 keep the draw
    // colour, blue, while 6 and 7 are yellow.
    EXPECT_EQ(tess.vertexColors[4][2], 255);
    EXPECT_EQ(tess.vertexColors[5][0], 0);
    EXPECT_EQ(tess.vertexColors[6][0], 255);
    EXPECT_EQ(tess.vertexColors[7][1], 255);
    EXPECT_EQ(tess.vertexColors[7][2], 0);
}

TEST_F(FrameTest, ClearSettingClearsEachFrameToItsColour) {
    Set("r_clear", "1");
    Frame([] {});
    Set("r_clear", "0");
    const int buffer = FindCall("glDrawBuffer");
    const int clearColour = FindCall("glClearColor");
    ASSERT_GE(buffer, 0);
    // The clear has to follow the choice of draw buffer, because glClear works on the buffer
    // selected at that time. The comparison also fails when no glClearColor was recorded.
    ASSERT_GT(clearColour, buffer);
    const GLCall &colour = Recorder().calls[static_cast<size_t>(clearColour)];
    EXPECT_DOUBLE_EQ(colour.F(0), 1);
    EXPECT_DOUBLE_EQ(colour.F(1), 0);
    EXPECT_DOUBLE_EQ(colour.F(2), 0.5);
    EXPECT_EQ(CallsNamed("glClear").at(0).I(0), GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

TEST_F(FrameTest, PicturesQueuedBeforeARawPictureAreDrawnBeforeIt) {
    const auto raw = Raw(16, 16);
    Frame([&] {
        Pic(0, 0, 8, 8, white);
        // This export draws at once while pictures wait in the list, so it has to run the list
        // first. Otherwise the first picture would land on top of the raw one.
        clRendererExports.StretchRaw(0, 0, 16, 16, 16, 16, raw.data(), 0, 1);
        Pic(4, 4, 8, 8, white);
    });
    const int first = FindCall("glDrawElements");
    // With r_primitives at 2 the pictures go through glDrawElements, so the one glBegin marks the
    // raw picture's quad.
    const int rawQuad = FindCall("glBegin");
    ASSERT_GE(first, 0);
    ASSERT_GE(rawQuad, 0);
    EXPECT_LT(first, rawQuad);
    // The search starts one call behind the first draw; from the first draw itself it would find
    // the same call again.
    const int second = FindCall("glDrawElements", static_cast<size_t>(first) + 1);
    EXPECT_GT(second, rawQuad);
    EXPECT_EQ(CountCalls("glDrawElements"), 2);
}

TEST_F(FrameTest, RawPicturesUploadOnSizeChangeOrWhenDirty) {
    const auto raw = Raw(256, 128);
    // Slot 3 with the dirty flag at 0: the upload comes from the change of size alone.
    clRendererExports.StretchRaw(10, 20, 300, 200, 256, 128, raw.data(), 3, 0);
    auto images = CallsNamed("glTexImage2D");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].I(2), 3);
    EXPECT_EQ(images[0].I(3), 256);
    EXPECT_EQ(images[0].I(4), 128);
    EXPECT_EQ(images[0].I(6), GL_RGBA);
    EXPECT_EQ(tr.scratchImage[3]->uploadWidth, 256);
    bool edgeClamp = false;
    for (const GLCall &call : CallsNamed("glTexParameterf")) {
        // Later calls overwrite earlier ones, so what counts is the last wrap mode set.
        if (call.I(1) == GL_TEXTURE_WRAP_S) edgeClamp = call.F(2) == GL_CLAMP_TO_EDGE;
    }
    EXPECT_TRUE(edgeClamp);
    // Half a texel in from every edge.
    const auto st = CallsNamed("glTexCoord2f");
    ASSERT_EQ(st.size(), 4u);
    EXPECT_FLOAT_EQ(static_cast<float>(st[0].F(0)), 0.5f / 256);
    EXPECT_FLOAT_EQ(static_cast<float>(st[0].F(1)), 0.5f / 128);
    EXPECT_FLOAT_EQ(static_cast<float>(st[2].F(0)), 255.5f / 256);
    EXPECT_FLOAT_EQ(static_cast<float>(st[2].F(1)), 127.5f / 128);
    const auto corners = CallsNamed("glVertex2f");
    // The third corner is position plus size: 10 + 300 = 310 and 20 + 200 = 220.
    EXPECT_DOUBLE_EQ(corners[2].F(0), 310);
    EXPECT_DOUBLE_EQ(corners[2].F(1), 220);

    Recorder().calls.clear();
    // Same size and not dirty: the texture already in the slot is drawn again without an upload.
    clRendererExports.StretchRaw(10, 20, 300, 200, 256, 128, raw.data(), 3, 0);
    EXPECT_EQ(CountCalls("glTexImage2D") + CountCalls("glTexSubImage2D"), 0);
    // Dirty at an unchanged size: the texels are replaced in place, without giving the texture new
    // storage.
    clRendererExports.StretchRaw(10, 20, 300, 200, 256, 128, raw.data(), 3, 1);
    EXPECT_EQ(CountCalls("glTexSubImage2D"), 1);
    EXPECT_EQ(CountCalls("glTexImage2D"), 0);

    // The cinematic upload does the same without drawing.
    Recorder().calls.clear();
    // 64 by 64 differs from the 256 by 128 in the slot, so it uploads although the dirty flag is
    // 0. The buffer is larger than this size needs.
    clRendererExports.UpdateCinematicTexture(0, 0, 64, 64, raw.data(), 3, 0);
    EXPECT_EQ(CountCalls("glTexImage2D"), 1);
    EXPECT_EQ(CountCalls("glBegin"), 0);
    EXPECT_EQ(CountCalls("glFinish"), 0);
}

TEST_F(FrameTest, RawPicturesRefuseBadSizesAndSlots) {
    const auto raw = Raw(256, 128);
    struct {
        int cols, rows, slot;
        const char *message;
    } const cases[] = {
        {200, 128, 0, "Draw_StretchRaw: size not a power of 2: 200 by 128"},
        {256, 0, 0, "Draw_StretchRaw: size not a power of 2: 256 by 0"},
        {-4, 4, 0, "Draw_StretchRaw: size not a power of 2: -4 by 4"},
        {16, 16, 32, "Draw_StretchRaw: scratch image 32 out of range"},
        {16, 16, -1, "Draw_StretchRaw: scratch image -1 out of range"},
    };
    // Zero needs a check of its own, because 0 & (0 - 1) is 0 just as for a true power of two.
    // Slots 32 and -1 lie just outside the range from 0 to 31. Each refusal is a drop, not a fatal
    // error as for a wrong stereo frame.
    for (const auto &c : cases) {
        EXPECT_EQ(ExpectDrop([&] { clRendererExports.StretchRaw(0, 0, 10, 10, c.cols, c.rows, raw.data(), c.slot, 1); }),
                  c.message);
    }
    EXPECT_EQ(ExpectDrop([&] { clRendererExports.UpdateCinematicTexture(0, 0, 16, 16, raw.data(), 99, 1); }),
              "RE_UpdateCinematicTexture: scratch image 99 out of range");
}

TEST_F(FrameTest, FrameTimingsComeFromTheScaledClock) {
    // The fake clock moves 7 ms at each glFinish and nowhere else in the frame, so the front end's
    // time is 0 and the back end's is 7.
    Recorder().onFinish = [] { AdvanceTime(7); };
    // Starting at -1 shows that the front end's 0 was really written.
    int frontEnd = -1, backEnd = -1;
    clRendererExports.BeginFrame(0);
    clRendererExports.FinishFrame(&frontEnd, &backEnd);
    EXPECT_EQ(frontEnd, 0);
    EXPECT_EQ(backEnd, 7);

    // At twice the scale the same 7 ms count as 14. The value is taken from the second frame after
    // the change; the first passes no timing pointers.
    Set("timescale", "2");
    clRendererExports.BeginFrame(0);
    clRendererExports.FinishFrame(nullptr, nullptr);
    clRendererExports.BeginFrame(0);
    clRendererExports.FinishFrame(nullptr, &backEnd);
    Set("timescale", "1");
    EXPECT_EQ(backEnd, 14);
    // Taken out again so that later glFinish calls no longer move the clock.
    Recorder().onFinish = nullptr;
}

TEST_F(FrameTest, SpeedsPrintTheFrameStatistics) {
    Set("r_speeds", "1");
    Frame([&] {
        Pic(0, 0, 8, 8, white);
        Pic(8, 0, 8, 8, white);
    });
    // The statistics are printed when the list is issued, before the back
    // end runs it: this frame's batch shows in the next frame's line.
    TakeOutput();
    Frame([] {});
    Set("r_speeds", "0");
    // Two pictures of one shader: 2 * 4 = 8 vertexes and 2 * 2 = 4 triangles. The one-texel image
    // rounds to 0.00 mtex.
    EXPECT_TRUE(HasLine(TakeOutput(), "1/0 shaders/surfs 0 leafs 8 verts 4/4 tris 0.00 mtex 0.00 dc"));

    // "mtex" counts the texels of the images the last frame bound: a
    // picture of a 1024 x 512 image gives 0.52 million.
    const std::vector<uint8_t> texels(1024 * 512 * 4, 255);
    const std::vector<uint8_t> tga = tools::TGA_Encode(1024, 512, texels.data());
    ri.fileWrite("large.tga", tga.data(), static_cast<int>(tga.size()));
    const int large = clRendererExports.LoadShaderWithoutMips("large");
    Set("r_speeds", "1");
    Frame([&] { Pic(0, 0, 8, 8, large); });
    // Drops the line printed during the picture's own frame, which still describes the frame
    // before it.
    TakeOutput();
    Frame([] {});
    Set("r_speeds", "0");
    EXPECT_TRUE(HasLine(TakeOutput(), "1/0 shaders/surfs 0 leafs 4 verts 2/2 tris 0.52 mtex 0.00 dc"));
}

TEST_F(FrameTest, ImageGridTilesFortyImagesARow) {
    // The end of registration draws every image once as a grid and prints how long that took: one
    // quad, and so four vertexes, for each image.
    clRendererExports.FinishRegistration();
    EXPECT_NE(TakeOutput().find(" msec to draw all images\n"), std::string::npos);
    EXPECT_EQ(CountCalls("glBegin"), tr.numImages);
    const auto corners = CallsNamed("glVertex2f");
    ASSERT_EQ(corners.size(), static_cast<size_t>(tr.numImages) * 4);
    // Image 37 (the last: the built-ins and "white") is on the first row,
    // 37 tiles of 16 pixels along.
    ASSERT_EQ(tr.numImages, 38);
    // Vertex 37 * 4 = 148 is the first corner of image 37. A tile is 640 / 40 = 16 wide, so x is
    // 592, and y is 0 because 37 is below 40. Another built-in image would change the count
    // checked above and the image that comes last.
    const GLCall &last = corners[static_cast<size_t>(37) * 4];
    EXPECT_DOUBLE_EQ(last.F(0), 16 * 37);
    EXPECT_DOUBLE_EQ(last.F(1), 0);

    Recorder().calls.clear();
    // With this setting an ordinary frame draws the same grid, again one quad for each image.
    Set("r_showImages", "1");
    Frame([] {});
    Set("r_showImages", "0");
    EXPECT_EQ(CountCalls("glBegin"), tr.numImages);
}

}  // namespace
}  // namespace zaln::test
