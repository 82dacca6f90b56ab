// The camera-path library on the real core started by the test shim: camera
// files written by the project's camera-file writer into the test's own
// game folder, and a "fade" command that records the lines the fade events
// run.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cameras/cam_local.h"
#include "common/common.h"
#include "tests/shim/shim.h"
#include "tools/camera_writer.h"

namespace zaln::test {

inline std::vector<std::string> &FadeLines() {
    static std::vector<std::string> lines;
    return lines;
}

class CameraTest : public ::testing::Test {
protected:
    static std::filesystem::path &Base() {
        static std::filesystem::path base;
        return base;
    }

    static void SetUpTestSuite() {
        Base() = StartCoreInFolder("cameras");
        // The joined arguments rather than the raw line, which the single-player
        // program does not keep.
        Cmd_AddCommand("fade", [] { FadeLines().emplace_back(Cmd_JoinedArgsFrom(0)); });
    }

    void SetUp() override {
        // Errors of one case must not count as a quick run in the next.
        AdvanceTime(1000);
        Com_ClearErrorState();
        FadeLines().clear();
        TakeOutput();
    }

    // Writes a file below the game folder ("cameras/x.camera", say).
    static void WriteGameFile(const std::string &name, const std::string &text) {
        const std::filesystem::path path = Base() / "main" / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    // Writes the file and loads it into a slot; the script error text when
    // the load raised one, else "".
    static std::string Load(int slot, const std::string &name, const std::string &text, int *result = nullptr) {
        WriteGameFile(name, text);
        try {
            const int loaded = Cam_LoadPath(slot, name.c_str());
            if (result) *result = loaded;
        } catch (const zaln::EngineError &error) {
            if (result) *result = -1;
            return error.what();
        }
        return "";
    }
};

// A file of a fixed camera at the origin with the given base time, events
// and targets.
inline tools::CameraFile FixedCameraFile(float seconds, std::vector<tools::CameraEvent> events = {}) {
    tools::CameraFile f;
    f.time = seconds;
    f.camera.kind = tools::CameraKind::Fixed;
    f.events = std::move(events);
    return f;
}

}  // namespace zaln::test
