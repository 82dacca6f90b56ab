// Shared set-up of the cinematic tests: the core started on a game folder
// of the test's own, films written into it by the project's RoQ writer, and
// recorders standing in for the sound system's raw samples and the
// renderer's raw-picture calls.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/cl_cin_local.h"
#include "client/client.h"
#include "common/common.h"
#include "common/fs_local.h"
#include "renderer/renderer.h"
#include "sound/sound.h"
#include "tests/shim/expect.h"
#include "tests/shim/shim.h"
#include "tools/roq_writer.h"

namespace zaln::test {

using tools::RoqFilm;
using tools::RoqPicture;
using tools::RoqSound;

struct rawSamplesCall_t {
    int frames, rate, width, channels, stream;
    float left, right;
};

struct rawPictureCall_t {
    bool texture;  // RE_UpdateCinematicTexture rather than Draw_StretchRaw
    int x, y, w, h, cols, rows, slot, dirty;
    std::vector<uint8_t> data;
};

inline std::vector<rawSamplesCall_t> sampleCalls;
inline std::vector<int16_t> samplesHeard;
inline std::vector<rawPictureCall_t> pictureCalls;

inline void RecordSamples(int frames, int rate, int width, int channels, const byte *data, float left, float right,
                          int stream) {
    sampleCalls.push_back({frames, rate, width, channels, stream, left, right});
    const auto *values = reinterpret_cast<const int16_t *>(data);
    samplesHeard.insert(samplesHeard.end(), values, values + frames * channels);
}

inline void RecordStretchRaw(int x, int y, int w, int h, int cols, int rows, const byte *data, int slot, int dirty) {
    pictureCalls.push_back({false, x, y, w, h, cols, rows, slot, dirty, std::vector<uint8_t>(data, data + cols * rows * 4)});
}

inline void RecordCinematicTexture(int w, int h, int cols, int rows, const byte *data, int slot, int dirty) {
    pictureCalls.push_back({true, 0, 0, w, h, cols, rows, slot, dirty, std::vector<uint8_t>(data, data + cols * rows * 4)});
}


inline int OpenFileHandles() {
    int open = 0;
    for (int i = 1; i < FS_MAX_HANDLES; i++) open += fsState.handles[i].plain || fsState.handles[i].archive;
    return open;
}

// A picture whose lower part pans left by 4 pixels a frame (so the encoder
// finds motion copies) under a band of 16 rows that stays (kept quads),
// drawn in 4 x 4 tiles of a few colours with a lighter corner pixel (cells
// and blocks that repeat).
inline RoqPicture PanningPicture(int width, int height, int frame) {
    static const uint8_t palette[4][3] = {{200, 40, 40}, {40, 160, 60}, {50, 70, 210}, {230, 220, 90}};
    RoqPicture picture{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            const int px = y < 16 ? x : x + 4 * frame;
            const uint8_t *c = palette[((px / 4) + (y / 4) * 3) % 4];
            const int lift = (px % 4 == 0 && y % 4 == 0) ? 30 : 0;
            uint8_t *out = &picture.rgba[(static_cast<size_t>(y) * width + x) * 4];
            for (int k = 0; k < 3; k++) out[k] = static_cast<uint8_t>(std::min(255, c[k] + lift));
            out[3] = 255;
        }
    }
    return picture;
}

// A tone of frames stereo (or mono) samples for one video frame.
inline RoqSound Tone(int channels, int frames, int frame) {
    RoqSound sound{channels, {}};
    for (int i = 0; i < frames; i++) {
        const double t = (frame * frames + i) / 22050.0;
        for (int c = 0; c < channels; c++) {
            sound.samples.push_back(static_cast<int16_t>(std::lround(9000 * std::sin(2 * M_PI * (440 + 220 * c) * t))));
        }
    }
    return sound;
}

// Milliseconds of the cinematic clock at which the target frame is n.
inline int MsForFrame(int n) { return (n * 100 + 2) / 3; }

class CinematicTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        base_ = new std::filesystem::path(StartCoreInFolder("cin", " +set developer 1 +set com_zoneMegs 24"));
        RunFrames(1);
        TakeOutput();
    }
    void SetUp() override {
        Com_ClearErrorState();
        CIN_CloseAll();
        for (cinHandle_t &h : cinHandles) {
            if (h.file) FS_CloseHandle(h.file);
            std::memset(&h, 0, sizeof h);
        }
        cinCurrentHandle = -1;
        cinRawSamples = RecordSamples;
        clRendererExports = rendererExports_t{};
        clRendererExports.StretchRaw = RecordStretchRaw;
        clRendererExports.UpdateCinematicTexture = RecordCinematicTexture;
        cinMaxTextureSize = 0;
        sampleCalls.clear();
        samplesHeard.clear();
        pictureCalls.clear();
        CL_SetConnectionState(CONN_DISCONNECTED);
        Cvar_Set2("timescale", "1", 1);
        Cvar_Set2("nextmap", "", 1);
        SetTime(100000);
        TakeOutput();
    }
    void TearDown() override {
        cinRawSamples = S_RawSamples;
        clRendererExports = rendererExports_t{};
    }
    // Writes a file below the game folder.
    static void WriteGameFile(const std::string &name, const std::vector<uint8_t> &bytes) {
        const std::filesystem::path path = *base_ / "main" / name;
        std::filesystem::create_directories(path.parent_path());
        ASSERT_TRUE(tools::RoQ_WriteFile(path.string(), bytes)) << path;
    }
    // The frame buffer a handle shows, as bytes.
    static std::vector<uint8_t> Shown(int handle) {
        const cinHandle_t &h = cinHandles[handle];
        return std::vector<uint8_t>(h.frame, h.frame + h.frameSize);
    }
    // Plays a film and brings it to its first chunk (the info chunk starts
    // the film's clock).
    static int Start(const std::string &name, int flags = 0) {
        const int handle = trFMV::play(name.c_str(), 0, 0, 640, 480, flags);
        if (handle >= 0) {
            start_ = Time();
            CIN_AdvanceFrame(handle);
        }
        return handle;
    }
    // Advances the handle to the clock reading of frame n after Start.
    static int AdvanceTo(int handle, int n) {
        SetTime(start_ + MsForFrame(n));
        return CIN_AdvanceFrame(handle);
    }
    static inline std::filesystem::path *base_ = nullptr;
    static inline int start_ = 0;
};

}  // namespace zaln::test
