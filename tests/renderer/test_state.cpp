// The GL state cache: each change reaches GL once, nothing reaches it when
// nothing changes, and invalid values are refused.
#include <string>

#include "tests/renderer/renderer_fixture.h"

namespace zaln::test {
namespace {

// Registers the renderer with multitexture as the one advertised extension, then empties the call
// record and the printed output. Each test therefore counts from zero, while the cache still holds
// what start-up put there.
class StateTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        InstallFakeWindow(options);
        Recorder().extensions = "GL_ARB_multitexture";
        // The extension string has to be set before this call, because registration is what
        // examines it.
        clRendererExports.StartRegistration(&config);
        Recorder().calls.clear();
        TakeOutput();
    }
};

TEST_F(StateTest, BindingIsCachedPerUnitAndStampsTheFrame) {
    textureImage_t *white = tr.whiteImage;
    textureImage_t *other = tr.defaultImage;
    tr.frameCount = 7;
    // On unit 0 the default image and then the white one each cost a bind. The third call repeats
    // the white image in frame 8, so the cache drops it and frameUsed stays at 7: the stamp is
    // written only when a bind goes through.
    GL_Bind(other);
    GL_Bind(white);
    tr.frameCount = 8;
    GL_Bind(white);
    EXPECT_EQ(CountCalls("glBindTexture"), 2);
    EXPECT_EQ(white->frameUsed, 7);

    GL_SelectTexture(1);
    GL_Bind(white);
    GL_SelectTexture(0);
    GL_Bind(white);
    // Only unit 1's bind is added to the earlier two. Unit 0 still remembers the white image after
    // the switch away and back.
    EXPECT_EQ(CountCalls("glBindTexture"), 3);
    const auto units = CallsNamed("glActiveTexture");
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].I(0), GL_TEXTURE1);
    EXPECT_EQ(units[1].I(0), GL_TEXTURE0);
    EXPECT_EQ(CountCalls("glClientActiveTexture"), 2);
}

TEST_F(StateTest, NullImageBindsTheDefaultImage) {
    // Binding another image first makes sure the fallback below changes the binding; otherwise the
    // cache could swallow it.
    GL_Bind(tr.whiteImage);
    GL_Bind(nullptr);
    EXPECT_TRUE(HasLine(TakeOutput(), "^3GL_Bind: NULL image"));
    const auto binds = CallsNamed("glBindTexture");
    ASSERT_EQ(binds.size(), 2u);
    EXPECT_EQ(binds[1].I(1), tr.defaultImage->textureObject);
}

TEST_F(StateTest, SelectTextureRefusesUnitsOtherThanZeroAndOne) {
    EXPECT_EQ(ExpectDrop([] { GL_SelectTexture(2); }), "GL_SelectTexture: unit = 2");
}

TEST_F(StateTest, StateBitsApplyOnlyTheirChanges) {
    // These are the bits start-up leaves in the cache, so nothing differs and GL hears nothing.
    GL_State(GLS_DEPTHTEST_DISABLE | GLS_DEPTHMASK_TRUE);
    EXPECT_TRUE(Recorder().calls.empty());

    // The low hex digit picks the source factor and the next one the destination: 5 gives
    // GL_SRC_ALPHA and 6 gives GL_ONE_MINUS_SRC_ALPHA.
    GL_State(0x65 | GLS_DEPTHTEST_DISABLE | GLS_DEPTHMASK_TRUE);
    const auto blend = CallsNamed("glBlendFunc");
    ASSERT_EQ(blend.size(), 1u);
    EXPECT_EQ(blend[0].I(0), GL_SRC_ALPHA);
    EXPECT_EQ(blend[0].I(1), GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(CallsNamed("glEnable")[0].I(0), GL_BLEND);

    Recorder().calls.clear();
    GL_State(GLS_DEPTHTEST_DISABLE | GLS_DEPTHMASK_TRUE);
    // Dropping the blend bits costs a single glDisable. The blend function is left as it was,
    // since it has no effect while blending is off.
    ASSERT_EQ(Recorder().calls.size(), 1u);
    EXPECT_EQ(Recorder().calls[0].name, "glDisable");
    EXPECT_EQ(Recorder().calls[0].I(0), GL_BLEND);

    // A second of -1 means the call's second argument is not checked. The row with bits 0 stands
    // for clearing GLS_DEPTHTEST_DISABLE, which turns the depth test on.
    struct {
        uint32_t bits;
        const char *call;
        int64_t argument;
        int64_t second;
    } const cases[] = {
        {GLS_DEPTHFUNC_EQUAL, "glDepthFunc", GL_EQUAL, -1},
        {GLS_POLYMODE_LINE, "glPolygonMode", GL_FRONT_AND_BACK, GL_LINE},
        {0, "glEnable", GL_DEPTH_TEST, -1},
        {GLS_ATEST_GT_0, "glAlphaFunc", GL_GREATER, -1},
        {GLS_ATEST_LT_80, "glAlphaFunc", GL_LESS, -1},
        {GLS_ATEST_GE_80, "glAlphaFunc", GL_GEQUAL, -1},
    };
    const uint32_t base = GLS_DEPTHTEST_DISABLE | GLS_DEPTHMASK_TRUE;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call);
        GL_State(c.bits == 0 ? GLS_DEPTHMASK_TRUE : base | c.bits);
        const auto calls = CallsNamed(c.call);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().I(0), c.argument);
        if (c.second >= 0) {
            EXPECT_EQ(calls.back().I(1), c.second);
        }
        // Going back to base and emptying the record makes each case start from the same state, so
        // a call found next was caused by that case alone.
        GL_State(base);
        Recorder().calls.clear();
    }
    GL_State(base | GLS_ATEST_GE_80);
    EXPECT_DOUBLE_EQ(CallsNamed("glAlphaFunc").back().F(1), 0.5);
    // The cache still holds the alpha test from the line before, so this one change must both stop
    // depth writes and switch the alpha test off.
    GL_State(base & ~GLS_DEPTHMASK_TRUE);
    EXPECT_EQ(CallsNamed("glDepthMask").back().I(0), GL_FALSE);
    EXPECT_EQ(CallsNamed("glDisable").back().I(0), GL_ALPHA_TEST);
}

TEST_F(StateTest, InvalidBlendBitsAreRefused) {
    // A source factor without a destination factor is refused: both have to be given together.
    EXPECT_EQ(ExpectDrop([] { GL_State(GLS_SRCBLEND_ZERO); }), "GL_State: invalid dst blend state bits\n");
    EXPECT_EQ(ExpectDrop([] { GL_State(0xA | GLS_DSTBLEND_ONE); }), "GL_State: invalid src blend state bits\n");
    EXPECT_EQ(ExpectDrop([] { GL_State(GLS_SRCBLEND_ONE | 0x90); }), "GL_State: invalid dst blend state bits\n");
}

TEST_F(StateTest, CullingFollowsTheMirrorAndMinusOneForcesIt) {
    GL_SetCull(CT_BACK_SIDED);
    GL_SetCull(CT_BACK_SIDED);
    ASSERT_EQ(CountCalls("glCullFace"), 1);
    EXPECT_EQ(CallsNamed("glCullFace")[0].I(0), GL_BACK);

    // No cull type equals -1, so the next GL_SetCull cannot be taken for a repeat, although
    // CT_BACK_SIDED was also the last type set.
    glState.faceCulling = -1;
    backEnd.viewIsMirror = 1;
    GL_SetCull(CT_BACK_SIDED);
    // A mirror reverses the winding of what is drawn, so the culled face swaps from GL_BACK to
    // GL_FRONT.
    EXPECT_EQ(CallsNamed("glCullFace").back().I(0), GL_FRONT);
    GL_SetCull(CT_FRONT_SIDED);
    EXPECT_EQ(CallsNamed("glCullFace").back().I(0), GL_BACK);
    backEnd.viewIsMirror = 0;

    GL_SetCull(CT_TWO_SIDED);
    EXPECT_EQ(CallsNamed("glDisable").back().I(0), GL_CULL_FACE);
}

TEST_F(StateTest, TextureEnvironmentIsCachedPerUnitAndChecked) {
    // Start-up left unit 0 modulating, so this is already a repeat.
    GL_TexEnv(GL_MODULATE);
    EXPECT_EQ(CountCalls("glTexEnvf"), 0);
    GL_TexEnv(GL_ADD);
    GL_TexEnv(GL_ADD);
    ASSERT_EQ(CountCalls("glTexEnvf"), 1);
    EXPECT_DOUBLE_EQ(CallsNamed("glTexEnvf")[0].F(2), GL_ADD);
    // Unit 1 keeps its own: still modulating.
    GL_SelectTexture(1);
    GL_TexEnv(GL_MODULATE);
    EXPECT_EQ(CountCalls("glTexEnvf"), 1);
    GL_TexEnv(GL_DECAL);
    EXPECT_EQ(CountCalls("glTexEnvf"), 2);
    // GL_BLEND is 3042 in decimal. OpenGL itself knows it as an environment mode, but GL_TexEnv
    // does not accept it.
    EXPECT_EQ(ExpectDrop([] { GL_TexEnv(GL_BLEND); }), "GL_TexEnv: invalid env '3042' passed\n");
}

TEST_F(StateTest, DefaultsMatchTheCache) {
    // After start-up the cache describes what GL_ResetDefaults set: unit 0
    // modulating, depth writes on, no depth test and no blending.
    EXPECT_EQ(glState.glStateBits, GLS_DEPTHTEST_DISABLE | GLS_DEPTHMASK_TRUE);
    EXPECT_EQ(glState.currentTmu, 0);
    EXPECT_EQ(glState.texEnv[0], GL_MODULATE);
    EXPECT_EQ(glState.texEnv[1], GL_MODULATE);
}

}  // namespace
}  // namespace zaln::test
