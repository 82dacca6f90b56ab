// Map after map on one renderer, as a client changes levels: each cycle
// shuts the renderer down keeping the window, starts registration again,
// loads the sample map with its textures and draws a view of it. On both GL
// paths the GL objects alive after a cycle are those of one level: nothing
// the renderer made for a level outlives it.
#include <string>
#include <vector>

#include "tests/renderer/renderer_fixture.h"
#include "tools/bsp_writer.h"
#include "tools/sample_map_writer.h"

namespace zaln::test {
namespace {

const char *const kGlslExtensions =
    "GL_ARB_multitexture GL_ARB_shader_objects GL_ARB_vertex_buffer_object GL_ARB_vertex_program "
    "GL_ARB_vertex_shader";

struct liveCount_t {
    int textures, buffers, programs, shaders, lists;
    bool operator==(const liveCount_t &) const = default;
};

std::ostream &operator<<(std::ostream &out, const liveCount_t &c) {
    return out << "{textures " << c.textures << ", buffers " << c.buffers << ", programs " << c.programs
               << ", shaders " << c.shaders << ", lists " << c.lists << "}";
}

liveCount_t Live() {
    return {LiveNames("texture"), LiveNames("buffer"), LiveNames("program"), LiveNames("shader"), LiveNames("list")};
}

class RegistrationCycleTest : public RendererTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        WriteSampleShadersAndTextures();
        const std::vector<uint8_t> map = tools::BSP_Write(tools::SampleMap_Build());
        ri.fileWrite("maps/cycle.bsp", map.data(), static_cast<int>(map.size()));
        Set("r_allowExtensions", Fixed() ? "0" : "1");
    }
    void TearDown() override {
        Set("r_allowExtensions", "1");
        RendererTest::TearDown();
    }
    static bool Fixed() { return GetParam(); }

    // One level: registration, the world, its shaders and a frame of it.
    void Level() {
        Hunk_Clear();
        clRendererExports.StartRegistration(&config);
        clRendererExports.LoadWorldMap("maps/cycle.bsp");
        ASSERT_NE(tr_world, nullptr) << TakeOutput();
        clRendererExports.LoadShader("white");
        clRendererExports.FinishRegistration();
        sceneDef_t scene{};
        scene.width = 640;
        scene.height = 480;
        scene.fovX = scene.fovY = 90;
        Vec3_Set(scene.viewOrigin, 64, 64, 64);
        Axis_SetIdentity(scene.viewAxis);
        scene.time = 1000;
        clRendererExports.BeginFrame(0);
        clRendererExports.RenderScene(&scene);
        clRendererExports.FinishFrame(nullptr, nullptr);
        TakeOutput();
    }
};

TEST_P(RegistrationCycleTest, ALevelChangeLeavesOnlyTheNewLevelsObjects) {
    InstallFakeWindow(options);
    Recorder().extensions = Fixed() ? "" : kGlslExtensions;
    Recorder().glslBuilds = !Fixed();
    Level();
    ASSERT_EQ(glPath, Fixed() ? GLPATH_FIXED : GLPATH_GLSL);
    std::vector<liveCount_t> after;
    for (int cycle = 0; cycle < 6; cycle++) {
        // The client shuts the renderer down twice on its way to a new map:
        // as it stops its modules and once more before it starts them.
        clRendererExports.Shutdown(0);
        clRendererExports.Shutdown(0);
        Level();
        after.push_back(Live());
    }
    for (size_t cycle = 1; cycle < after.size(); cycle++) EXPECT_EQ(after[cycle], after[0]) << "level " << cycle + 2;
    clRendererExports.Shutdown(1);
    EXPECT_EQ(Live(), (liveCount_t{0, 0, 0, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(BothPaths, RegistrationCycleTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Fixed" : "Glsl"; });

}  // namespace
}  // namespace zaln::test
