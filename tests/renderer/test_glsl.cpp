// The GLSL path on the GL call recorder: the probe and the path it chooses,
// the uniforms' dirty flags, the matrix stacks, the streamed-drawing ring,
// the program reload, and the state cache and 2D drawing going through the
// program instead of fixed-function calls.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "renderer/tr_glsl.h"
#include "tests/renderer/renderer_fixture.h"

namespace zaln::test {
namespace {

const char *const kGlslExtensions =
    "GL_ARB_multitexture GL_ARB_shader_objects GL_ARB_vertex_buffer_object GL_ARB_vertex_program "
    "GL_ARB_vertex_shader";

class GlslTest : public RendererTest {
protected:
    std::string StartGlsl(bool builds = true, const char *extensions = kGlslExtensions) {
        InstallFakeWindow(options);
        Recorder().extensions = extensions;
        Recorder().glslBuilds = builds;
        clRendererExports.StartRegistration(&config);
        return TakeOutput();
    }
    static int Uploads() {
        int count = 0;
        for (const char *name : {"glUniformMatrix4fv", "glUniform1i", "glUniform1f", "glUniform4fv"})
            count += CountCalls(name);
        return count;
    }
    // A batch of one quad of the default shader, drawn with the recorder's
    // calls cleared first.
    static void DrawQuadBatch() {
        RB_StartSurface(tr.defaultShader, 0);
        for (int v = 0; v < 4; v++) {
            tess.xyz[v][0] = static_cast<float>(v & 1);
            tess.xyz[v][1] = static_cast<float>(v >> 1);
        }
        const int32_t indexes[6] = {0, 1, 2, 2, 1, 3};
        std::memcpy(tess.indexes, indexes, sizeof(indexes));
        tess.numVertexes = 4;
        tess.numIndexes = 6;
        Recorder().calls.clear();
        RB_EndSurface();
    }
};

TEST_F(GlslTest, ABuildingProgramChoosesTheGlslPath) {
    Set("r_ext_NV_fog_dist", "0");
    const std::string out = StartGlsl();
    EXPECT_TRUE(HasLine(out, "======== GLSL probe ========"));
    EXPECT_TRUE(HasLine(out, "Trying to reload programs..."));
    EXPECT_TRUE(HasLine(out, "Using OpenGL 2.0+ path..."));
    EXPECT_TRUE(HasLine(out, "Emulating GL_NV_fog_distance..."));
    EXPECT_EQ(glPath, GLPATH_GLSL);
    EXPECT_STREQ(Cvar_StringOf("r_ext_NV_fog_dist"), "1");
    ASSERT_NE(oglLiveProgram, nullptr);
    EXPECT_NE(oglLiveProgram->program(), 0u);
    int streams = 0;
    for (const GLCall &call : CallsNamed("glBufferData")) {
        EXPECT_EQ(call.I(1), 288000);
        EXPECT_EQ(call.I(3), GL_STREAM_DRAW);
        streams++;
    }
    EXPECT_EQ(streams, 2);
    // No fixed-function state is set on this path.
    EXPECT_EQ(CountCalls("glShadeModel"), 0);
    EXPECT_EQ(CountCalls("glEnableClientState"), 0);

    Recorder().calls.clear();
    clRendererExports.Shutdown(1);
    EXPECT_EQ(CountCalls("glDeleteBuffers"), 1);
    EXPECT_GT(CountCalls("glDeleteProgram"), 0);
    EXPECT_EQ(oglLiveProgram, nullptr);
}

TEST_F(GlslTest, AProgramThatDoesNotBuildOrNoGlslFallsBack) {
    std::string out = StartGlsl(false);
    EXPECT_TRUE(HasLine(out, "======== GLSL probe ========"));
    EXPECT_NE(out.find("Failed to compile a \"vertex\" shader:"), std::string::npos);
    EXPECT_NE(out.find("^3\nFalling back to OpenGL 1.1+ path..."), std::string::npos);
    EXPECT_EQ(glPath, GLPATH_FIXED);
    clRendererExports.Shutdown(1);

    Set("r_allowExtensions", "0");
    out = StartGlsl(true);
    Set("r_allowExtensions", "1");
    EXPECT_EQ(out.find("GLSL probe"), std::string::npos);
    EXPECT_NE(out.find("Falling back to OpenGL 1.1+ path..."), std::string::npos);
    EXPECT_EQ(glPath, GLPATH_FIXED);
}

TEST_F(GlslTest, OnlyChangedUniformsAreUploaded) {
    StartGlsl();
    Recorder().calls.clear();
    oglUniforms.bindProgram(oglLiveProgram);
    oglUniforms.commit();
    EXPECT_EQ(Uploads(), 19);
    // The build the start put in use stays in use.
    EXPECT_EQ(CountCalls("glUseProgram"), 0);

    const float matrix[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    Recorder().calls.clear();
    oglUniforms.setMatrix(OglTessUniforms::PROJECTION, matrix);
    oglUniforms.commit();
    EXPECT_EQ(CountCalls("glUniformMatrix4fv"), 1);
    Recorder().calls.clear();
    oglUniforms.setMatrix(OglTessUniforms::PROJECTION, matrix);
    oglUniforms.commit();
    EXPECT_TRUE(Recorder().calls.empty());

    // A NaN never compares equal: it is uploaded every time.
    float nan[16];
    std::memcpy(nan, matrix, sizeof(nan));
    nan[5] = std::nanf("");
    oglUniforms.setMatrix(OglTessUniforms::MODEL_VIEW, nan);
    oglUniforms.commit();
    Recorder().calls.clear();
    oglUniforms.setMatrix(OglTessUniforms::MODEL_VIEW, nan);
    oglUniforms.commit();
    EXPECT_EQ(CountCalls("glUniformMatrix4fv"), 1);
}

// Each state that chooses between the program's alternatives draws with a
// build of its own, made once; a build that comes back into use gets the
// values that changed meanwhile, and only those.
TEST_F(GlslTest, EachChoiceOfStateDrawsWithItsOwnBuild) {
    StartGlsl();
    const GLuint general = oglLiveProgram->program();
    const GLuint plain = oglUniforms.inUse;
    EXPECT_NE(plain, 0u);
    EXPECT_NE(plain, general);
    EXPECT_TRUE(oglLiveProgram->owns(plain));

    Recorder().calls.clear();
    oglUniforms.setMultitexturing(true);
    oglUniforms.commit();
    const GLuint multitextured = oglUniforms.inUse;
    EXPECT_NE(multitextured, plain);
    EXPECT_EQ(CountCalls("glCreateProgram"), 1);
    // Its attributes are where the general program has them.
    EXPECT_EQ(CountCalls("glBindAttribLocation"), 4);
    const float matrix[16] = {4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1};
    oglUniforms.setMatrix(OglTessUniforms::PROJECTION, matrix);
    oglUniforms.commit();

    Recorder().calls.clear();
    oglUniforms.setMultitexturing(false);
    oglUniforms.commit();
    EXPECT_EQ(oglUniforms.inUse, plain);
    EXPECT_EQ(CountCalls("glCreateProgram"), 0);
    const auto used = CallsNamed("glUseProgram");
    ASSERT_EQ(used.size(), 1u);
    EXPECT_EQ(used[0].I(0), plain);
    // The matrix and the switch changed while the other build drew.
    EXPECT_EQ(CountCalls("glUniformMatrix4fv"), 1);
    EXPECT_EQ(Uploads(), 2);

    Recorder().calls.clear();
    oglUniforms.commit();
    EXPECT_TRUE(Recorder().calls.empty());
    // Unknown values have one build between them: the program's tints.
    oglUniforms.setTexEnv(0, 0x1234);
    oglUniforms.commit();
    const GLuint unknown = oglUniforms.inUse;
    oglUniforms.setTexEnv(0, 0x4321);
    oglUniforms.commit();
    EXPECT_EQ(oglUniforms.inUse, unknown);
    oglUniforms.setTexEnv(0, GL_MODULATE);
    oglUniforms.commit();
    EXPECT_EQ(oglUniforms.inUse, plain);
}

// Batch after batch the program, the ring and its arrays stay in place: a
// draw streams its vertexes and draws, and switches an array only when it
// needs it otherwise.
TEST_F(GlslTest, BatchesLeaveTheProgramAndTheRingInPlace) {
    StartGlsl();
    // The arrays enabled, by location, over all calls from here on.
    std::vector<GLCall> all;
    const auto keep = [&all] {
        all.insert(all.end(), Recorder().calls.begin(), Recorder().calls.end());
        Recorder().calls.clear();
    };
    Recorder().calls.clear();
    ASSERT_NE(oglUniforms.inUse, 0u);
    DrawQuadBatch();
    EXPECT_EQ(CountCalls("glEnableVertexAttribArray"), 3);  // position, colour, unit 0
    keep();
    DrawQuadBatch();
    for (const char *name : {"glUseProgram", "glBindBuffer", "glVertexAttribPointer", "glEnableVertexAttribArray",
                             "glDisableVertexAttribArray"})
        EXPECT_EQ(CountCalls(name), 0) << name;
    EXPECT_EQ(CountCalls("glBufferSubData"), 3);
    EXPECT_EQ(CountCalls("glDrawElements"), 1);
    keep();

    // A picture without colours of its own turns the colour array off and
    // colours with the constant white, set once.
    for (int k = 0; k < 4; k++) streamArrays.xyz[k][3] = 1;
    RB_DrawStreamed(GL_TRIANGLE_STRIP, 4, true, false);
    EXPECT_EQ(CountCalls("glDisableVertexAttribArray"), 1);
    EXPECT_EQ(CountCalls("glVertexAttrib4f"), 1);
    keep();
    RB_DrawStreamed(GL_TRIANGLE_STRIP, 4, true, false);
    EXPECT_EQ(CountCalls("glVertexAttrib4f"), 0);
    EXPECT_EQ(CountCalls("glDisableVertexAttribArray"), 0);
    keep();

    // The shutdown leaves the context as it found it for a start on either
    // path: no array enabled, no buffer bound, no program in use.
    clRendererExports.Shutdown(0);
    keep();
    std::vector<int64_t> enabled;
    bool bufferBound = false, programInUse = true;
    for (const GLCall &call : all) {
        if (call.name == "glEnableVertexAttribArray") enabled.push_back(call.I(0));
        if (call.name == "glDisableVertexAttribArray") std::erase(enabled, call.I(0));
        if (call.name == "glBindBuffer") bufferBound = call.I(1) != 0;
        if (call.name == "glUseProgram") programInUse = call.I(0) != 0;
    }
    EXPECT_TRUE(enabled.empty());
    EXPECT_FALSE(bufferBound);
    EXPECT_FALSE(programInUse);
    EXPECT_EQ(oglUniforms.inUse, 0u);
}

TEST_F(GlslTest, StateCacheAndTwoDimensionalDrawingGoThroughTheProgram) {
    StartGlsl();
    Recorder().calls.clear();
    GL_State(GLS_DEPTHTEST_DISABLE | GLS_DEPTHMASK_TRUE | GLS_ATEST_GE_80);
    EXPECT_EQ(CountCalls("glAlphaFunc"), 0);
    EXPECT_TRUE(oglUniforms.useAlphaTest.value);
    EXPECT_EQ(oglUniforms.alphaTestFunction.value, GL_GEQUAL);
    EXPECT_FLOAT_EQ(oglUniforms.alphaTestReference.value, 0.5f);
    GL_TexEnv(GL_ADD);
    EXPECT_EQ(CountCalls("glTexEnvf"), 0);
    EXPECT_EQ(oglUniforms.texEnv[0].value, GL_ADD);
    GL_TexEnv(GL_MODULATE);
    // The registration's own empty picture goes with a first frame.
    clRendererExports.BeginFrame(0);
    clRendererExports.FinishFrame(nullptr, nullptr);

    Recorder().calls.clear();
    clRendererExports.BeginFrame(0);
    clRendererExports.QueueStretchPic(0, 0, 10, 10, 0, 0, 1, 1, clRendererExports.LoadShader("*white"));
    std::vector<byte> raw(16 * 16 * 4, 9);
    clRendererExports.StretchRaw(0, 0, 32, 32, 16, 16, raw.data(), 0, 1);
    clRendererExports.FinishFrame(nullptr, nullptr);
    EXPECT_EQ(CountCalls("glOrtho"), 0);
    EXPECT_EQ(CountCalls("glBegin"), 0);
    // The picture's batch: its indexes over the streamed vertexes (without
    // base-vertex drawing, shifted to the ring's write position).
    const auto indexed = CallsNamed("glDrawElements");
    ASSERT_EQ(indexed.size(), 1u);
    EXPECT_EQ(indexed[0].I(0), GL_TRIANGLES);
    EXPECT_EQ(indexed[0].I(1), 6);
    const auto draws = CallsNamed("glDrawArrays");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].I(0), GL_TRIANGLE_STRIP);
    EXPECT_EQ(draws[0].I(2), 4);
    // The raw picture has no inset on this path.
    EXPECT_FLOAT_EQ(streamArrays.texCoords[3][0], 1.0f);
    EXPECT_FLOAT_EQ(streamArrays.texCoords[0][1], 0.0f);
}

TEST_F(GlslTest, TheRingWrapsWhenADrawWouldPassItsEnd) {
    StartGlsl();
    Recorder().calls.clear();
    oglStreamPosition = 0;
    for (int count : {5000, 5000, 2000}) RB_DrawStreamed(GL_TRIANGLES, count, true, true);
    const auto draws = CallsNamed("glDrawArrays");
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0].I(1), 0);
    EXPECT_EQ(draws[1].I(1), 0);
    EXPECT_EQ(draws[2].I(1), 5000);
    RB_DrawStreamed(GL_TRIANGLES, 0, true, true);
    EXPECT_EQ(CountCalls("glDrawArrays"), 3);
}

TEST_F(GlslTest, BatchesStreamIntoTheRingAndWrapAtItsEnd) {
    StartGlsl();
    const auto quad = DrawQuadBatch;
    // Four vertexes do not fit behind 7998 of the ring's 8000: they go to
    // its start.
    oglStreamPosition = 7998;
    quad();
    auto uploads = CallsNamed("glBufferSubData");
    ASSERT_FALSE(uploads.empty());
    EXPECT_EQ(uploads[0].I(1), 0);
    EXPECT_EQ(uploads[0].I(2), 4 * 16);
    ASSERT_EQ(CountCalls("glDrawElements"), 1);
    EXPECT_EQ(oglStreamPosition, 4);
    // The next batch follows them; without base-vertex drawing its indexes
    // are shifted by its place in the ring.
    quad();
    uploads = CallsNamed("glBufferSubData");
    ASSERT_FALSE(uploads.empty());
    EXPECT_EQ(uploads[0].I(1), 4 * 16);
    EXPECT_EQ(oglStreamPosition, 8);
}

TEST_F(GlslTest, MatrixStacksHoldOneSavedMatrix) {
    OglMatrixStack stack;
    const float first[16] = {3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1};
    const float second[16] = {5, 0, 0, 0, 0, 5, 0, 0, 0, 0, 5, 0, 0, 0, 0, 1};
    stack.load(first);
    stack.pushMatrix(second);
    EXPECT_FLOAT_EQ(stack.current[0], 5);
    stack.pushIdentity();  // a second push saves nothing
    EXPECT_FLOAT_EQ(stack.current[0], 1);
    stack.pop();
    EXPECT_FLOAT_EQ(stack.current[0], 3);
    EXPECT_TRUE(stack.saved.empty());
    const float rows[4][4] = {{7, 0, 0, 0}, {0, 7, 0, 0}, {0, 0, 7, 0}, {1, 2, 3, 1}};
    stack.loadRows(rows);
    EXPECT_FLOAT_EQ(stack.current[13], 2);
}

TEST_F(GlslTest, ReloadingKeepsTheLiveProgramWhenTheTrialFails) {
    StartGlsl();
    const GLuint live = oglLiveProgram->program();
    Recorder().glslBuilds = false;
    std::string out = Execute("r_reload_programs");
    EXPECT_TRUE(HasLine(out, "======== GLSL ========"));
    EXPECT_EQ(out.find("Reloading programs"), std::string::npos);
    EXPECT_EQ(oglLiveProgram->program(), live);
    Recorder().glslBuilds = true;
    out = Execute("r_reload_programs");
    EXPECT_NE(out.find("\nReloading programs...\n"), std::string::npos);
    EXPECT_NE(oglLiveProgram->program(), live);
    EXPECT_NE(oglLiveProgram->location(zaln::OglTessProgram::U_FOG_END), -1);
    clRendererExports.Shutdown(1);

    StartGlsl(true, "");
    EXPECT_EQ(Execute("r_reload_programs"), "^3No OpenGL 2.1+.^3\n");
}

}  // namespace
}  // namespace zaln::test
