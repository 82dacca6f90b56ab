// Shadows on Mesa's software OpenGL under an X server of its own, on both
// GL paths: a box hangs over a floor under a light, a polygon in a scene
// without a world or the floor of the sample map's room A. With cg_shadows
// 2 the floor under the box darkens to 0.6 of its lit colour and every
// other pixel stays as it was; with cg_shadows 3 and the shadow-plane flag
// the flattened copy darkens the floor under the box and nothing else
// lightens.
#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "client/client.h"
#include "renderer/tr_local.h"
#include "tests/shim/shim.h"
#include "tools/model_writer.h"
#include "tools/sample_map_writer.h"

namespace zaln::test {
namespace {

constexpr const char *SHADOW_SCRIPT =
    "floor\n{\n\t{\n\t\tmap *white\n\t\trgbGen identity\n\t}\n}\n"
    "projectionShadow\n{\n\tpolygonOffset\n\tdeformVertexes projectionShadow\n\t{\n\t\tmap *white\n"
    "\t\tblendFunc GL_DST_COLOR GL_ZERO\n\t\trgbGen const ( 0.5 0.5 0.5 )\n\t}\n}\n";

class ShadowsOnX : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Mesa keeps blocks for the life of the process (see pixels_window).
        dlopen("libGL.so.1", RTLD_NOW | RTLD_NODELETE);
        StartCoreInFolder("renderershadows", " +set com_hunkMegs 16 +set r_fullscreen 0 +set r_mode 3");
        for (int i = 0; i < 8; i++) Cbuf_RunPending();
        CL_InitRendererInterface();
        for (const tools::SampleFile &file : tools::SampleModels_Build())
            ri.fileWrite(file.path.c_str(), file.bytes.data(), static_cast<int>(file.bytes.size()));
        ri.fileWrite("scripts/shadows.shader", SHADOW_SCRIPT, static_cast<int>(std::strlen(SHADOW_SCRIPT)));
        const std::vector<uint8_t> map = tools::BSP_Write(tools::SampleMap_Build());
        ri.fileWrite("maps/sample.bsp", map.data(), static_cast<int>(map.size()));
    }
    void TearDown() override {
        if (GLWin_GetWindow()) clRendererExports.Shutdown(1);
        Hunk_Clear();
        Cvar_ForceSet("cg_shadows", "1");
        TakeOutput();
    }

    void StartOnPath(int path, bool withWorld = false) {
        world = withWorld;
        Cvar_ForceSet("r_allowExtensions", path == GLPATH_GLSL ? "1" : "0");
        Cvar_ForceSet("r_ext_compressed_textures", "0");
        clRendererExports.StartRegistration(&config);
        ASSERT_EQ(glPath, path);
        box = clRendererExports.RegisterModel("models/sample/box.md3");
        floor = clRendererExports.LoadShader("floor");
        ASSERT_GT(box, 0);
        if (world) clRendererExports.LoadWorldMap("maps/sample.bsp");
    }

    // The frame's pixels (RGB, bottom row first) with cg_shadows at that
    // value: the camera at height 60 looks down 30 degrees along +x at a
    // floor (z = 0) with the box over it 100 ahead at height 20, lit from
    // above. In the sample map: in room A, from (40, 128, 60).
    std::vector<byte> Draw(const char *shadows, int renderFlags) {
        Cvar_ForceSet("cg_shadows", shadows);
        const rendererExports_t &re = clRendererExports;
        re.BeginFrame(0);
        re.ResetScene();
        const vec3_t start = {world ? 40.0f : 0.0f, world ? 128.0f : 0.0f, 60};
        polyVertex_t quad[4]{};
        // Clockwise seen from above: the side that is drawn.
        const float corners[4][2] = {{20, -100}, {20, 100}, {220, 100}, {220, -100}};
        for (int k = 0; k < 4; k++) {
            Vec3_Set(quad[k].xyz, corners[k][0], corners[k][1], 0);
            for (byte &c : quad[k].modulate) c = 255;
        }
        if (!world) re.AddPolyToScene(floor, 4, quad);
        renderEntity_t e{};
        e.reType = REFTYPE_MODEL;
        e.modelHandle = box;
        e.renderFlags = renderFlags;
        e.shadowPlane = 0;
        Axis_SetIdentity(e.axis);
        Axis_SetIdentity(e.torsoAxis);
        Vec3_Set(e.origin, start[0] + 100, start[1], 20);
        Vec3_Copy(e.origin, e.lightingPoint);
        re.AddRefEntityToScene(&e);
        const vec3_t light = {start[0] + 100, start[1], world ? 200.0f : 400.0f};
        re.AddDynamicLight(light, 2000, 1, 1, 1, 0);
        sceneDef_t scene{};
        scene.width = config.vidWidth;
        scene.height = config.vidHeight;
        scene.fovX = 90;
        scene.fovY = static_cast<float>(2 * std::atan(std::tan(M_PI / 4) * scene.height / scene.width) * 180 / M_PI);
        const vec3_t look = {30, 0, 0};
        Angles_BuildAxis(look, scene.viewAxis);
        Vec3_Copy(start, scene.viewOrigin);
        scene.flags = world ? 0 : RDF_NOWORLDMODEL;
        scene.time = 1000;
        re.RenderScene(&scene);
        R_FlushCommands();
        std::vector<byte> pixels(static_cast<size_t>(config.vidWidth * config.vidHeight * 3));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, config.vidWidth, config.vidHeight, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        re.FinishFrame(nullptr, nullptr);
        return pixels;
    }

    // Stencil shadows: every pixel either as lit or at 0.6 of it, and a
    // patch of floor darkened.
    void ExpectStencilShadow() {
        Draw("1", 0);  // the images and shaders are loaded by the first frame
        const std::vector<byte> lit = Draw("1", 0);
        const std::vector<byte> shadowed = Draw("2", 0);
        int darkened = 0, wrong = 0;
        for (size_t i = 0; i < lit.size(); i += 3) {
            bool same = true, dark = true;
            for (size_t c = 0; c < 3; c++) {
                same = same && std::abs(shadowed[i + c] - lit[i + c]) <= 2;
                dark = dark && std::fabs(shadowed[i + c] - 0.6 * lit[i + c]) <= 2;
            }
            if (!same && dark) darkened++;
            if (!same && !dark) wrong++;
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(darkened, 200);
        EXPECT_LT(darkened, static_cast<int>(lit.size() / 3 / 10));
    }

    // The flattened copy darkens the floor and lightens nothing.
    void ExpectProjectionShadow() {
        Draw("1", 0);
        const std::vector<byte> lit = Draw("1", 0);
        const std::vector<byte> unflagged = Draw("3", 0);
        const std::vector<byte> flat = Draw("3", RENDERFLAG_SHADOW_PLANE);
        EXPECT_EQ(unflagged, lit);
        int darker = 0, lighter = 0;
        for (size_t i = 0; i < lit.size(); i += 3) {
            if (flat[i] + 2 < lit[i]) darker++;
            for (size_t c = 0; c < 3; c++) lighter += flat[i + c] > lit[i + c] + 2;
        }
        EXPECT_GT(darker, 200);
        EXPECT_EQ(lighter, 0);
    }

    glConfigRecord_t config{};
    int box = 0, floor = 0;
    bool world = false;
};

TEST_F(ShadowsOnX, StencilShadowsDarkenOnlyTheShadowedFloorOnBothPaths) {
    StartOnPath(GLPATH_FIXED);
    ExpectStencilShadow();
    clRendererExports.Shutdown(1);
    StartOnPath(GLPATH_GLSL);
    ExpectStencilShadow();
    Cvar_ForceSet("r_allowExtensions", "1");
}

TEST_F(ShadowsOnX, StencilShadowsDarkenTheSampleMapsFloorOnBothPaths) {
    StartOnPath(GLPATH_FIXED, true);
    ExpectStencilShadow();
    clRendererExports.Shutdown(1);
    Hunk_Clear();
    StartOnPath(GLPATH_GLSL, true);
    ExpectStencilShadow();
    Cvar_ForceSet("r_allowExtensions", "1");
}

TEST_F(ShadowsOnX, FlattenedShadowsLieOnTheShadowPlaneOnBothPaths) {
    StartOnPath(GLPATH_FIXED);
    ExpectProjectionShadow();
    clRendererExports.Shutdown(1);
    StartOnPath(GLPATH_GLSL);
    ExpectProjectionShadow();
    Cvar_ForceSet("r_allowExtensions", "1");
}

}  // namespace
}  // namespace zaln::test
