// The sample client game plays camera files in the client: "playcamera"
// loads a file through the client game's camera call. Twenty files with
// script errors, loaded over time (each error ends the game and the map is
// started again), leave no parse session open and no file pending, and a
// good file still loads and plays, its fades reaching the client game's
// "fade" command.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cameras/cam_local.h"
#include "client/cl_local.h"
#include "tests/client/client_fixture.h"
#include "tests/shim/shim.h"
#include "tools/camera_writer.h"

using zaln::test::Execute;
using zaln::test::FramesUntil;
using zaln::test::TakeOutput;

namespace {

class ClientCameras : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::filesystem::path base = zaln::test::PrivateFolder() / "cameras";
        zaln::test::StartLocalGameCore(base);
        std::filesystem::create_directories(base / "main/cameras");
        zaln::tools::CameraFile bad = zaln::tools::CameraFile_Sample();
        bad.closingBrace = false;
        std::ofstream(base / "main/cameras/bad.camera") << zaln::tools::CameraFile_Text(bad);
        zaln::tools::CameraFile good;
        good.time = 2;
        good.camera.pos = {128, 128, 64};
        good.events = {{zaln::tools::CAMFILE_EVENT_FADEIN, "250", zaln::tools::CameraQuoting::Bare, 500}};
        std::ofstream(base / "main/cameras/good.camera") << zaln::tools::CameraFile_Text(good);
    }
};

TEST_F(ClientCameras, AGoodFileLoadsAfterTwentyBadOnes) {
    std::string seen;
    for (int i = 0; i < 20; i++) {
        Execute("map sample");
        ASSERT_TRUE(FramesUntil([] { return cls.state == CONN_ACTIVE && cl.snap.messageNum > 2; }, 20)) << i;
        TakeOutput();
        // Typed at the console: the frame runs it and recovers from its error.
        Cbuf_AddText("playcamera bad\n");
        ASSERT_TRUE(FramesUntil([] { return cls.state != CONN_ACTIVE; })) << i;
        seen = TakeOutput();
        ASSERT_EQ(Com_ParseSessionDepth(), 0) << i;
        ASSERT_EQ(FS_PendingLoads(), 0) << i;
        // More than 100 ms between errors: not a run of quick errors.
        zaln::test::RunFrames(10, 20);
    }
    EXPECT_NE(std::string(Cvar_StringOf("com_errorMessage")).find("File cameras/bad.camera, line "), std::string::npos)
        << seen;

    Execute("map sample");
    ASSERT_TRUE(FramesUntil([] { return cls.state == CONN_ACTIVE && cl.snap.messageNum > 2; }));
    TakeOutput();
    Cbuf_AddText("playcamera good\n");
    ASSERT_TRUE(FramesUntil([] { return zaln::test::PeekOutput().find("cgame: camera over") != std::string::npos; }));
    const std::string played = TakeOutput();
    EXPECT_NE(played.find("cgame: playing camera cameras/good.camera at "), std::string::npos) << played;
    EXPECT_NE(played.find("fade 0 0 0 0 250.000000\n"), std::string::npos) << played;
    EXPECT_EQ(cls.state, CONN_ACTIVE);
}

}  // namespace
