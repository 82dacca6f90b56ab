// zaln_capture_check on captures laid out as SDL's disk driver writes them:
// first the device's own silence while it is still paused after opening (a
// whole number of its 256-frame calls, none on an idle machine), then the
// program's time line from its frame 0, with the frames it reported as not
// mixed in time named on that time line. A capture that is right under the
// device's pre-roll passes; a frame that holds another frame's sound fails,
// whatever the pre-roll.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tools/wav_writer.h"

namespace {

namespace fs = std::filesystem;

// The first frame the program paints at 22050 Hz (its pre-step past the
// sound time 0).
constexpr int kFirstPainted = 1102;

struct Frame {
    int left = 0, right = 0;
};

class CaptureCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zaln_capture_check_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Writes the capture: `preroll` frames of the device's silence, then
    // the program's frames; and the late frames of the program's time line.
    std::string Write(int preroll, const std::vector<Frame> &program, const std::vector<std::pair<int, int>> &late) {
        const std::string path = (dir / "capture.raw").string();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        auto put = [&](int v) {
            const auto u = static_cast<uint16_t>(static_cast<int16_t>(v));
            out.put(static_cast<char>(u & 0xff));
            out.put(static_cast<char>(u >> 8));
        };
        for (int i = 0; i < preroll; i++) put(0), put(0);
        for (const Frame &f : program) put(f.left), put(f.right);
        std::ofstream lateList(path + ".late", std::ios::trunc);
        for (const auto &[from, to] : late) lateList << from << ' ' << to << '\n';
        return path;
    }

    // Runs the check; its exit status, and what it printed in `output`.
    int Check(const std::string &args) {
        output.clear();
        FILE *p = popen((std::string(ZALN_CAPTURE_CHECK) + " " + args + " 2>&1").c_str(), "r");
        if (!p) return -1;
        char buffer[256];
        while (std::fgets(buffer, sizeof(buffer), p)) output += buffer;
        const int status = pclose(p);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path dir;
    std::string output;
};

int ToneAt(int t) { return static_cast<int>(std::sin(static_cast<double>(t) * 0.1) * 20000 * 256) >> 8; }

// The program's time line under s_testsound: silence up to its first
// painted frame, then the tone of each frame, for `frames` frames.
std::vector<Frame> TestTone(int frames) {
    std::vector<Frame> v(static_cast<size_t>(frames));
    for (int t = kFirstPainted; t < frames; t++) v[static_cast<size_t>(t)] = {ToneAt(t), ToneAt(t)};
    return v;
}

TEST_F(CaptureCheckTest, TestToneIsExactUnderTheDevicesPreroll) {
    // A gap the program reported: the device played those frames before
    // they were painted (silence in a first pass of the ring).
    const std::vector<std::pair<int, int>> gap = {{20000, 21000}};
    struct Case {
        const char *what;
        int preroll;
        std::vector<std::pair<int, int>> late;
        int wrongFrame;  // program frame that holds another frame's tone, or -1
        int status;
    } cases[] = {
        {"no pre-roll", 0, {}, -1, 0},
        {"one device call of silence", 256, {}, -1, 0},
        {"five device calls of silence", 1280, {}, -1, 0},
        {"a reported gap after one call of silence", 256, gap, -1, 0},
        {"a frame holding the tone 256 frames before, unreported", 256, {}, 2126, 1},
        {"the same without pre-roll", 0, {}, 2126, 1},
        {"a wrong frame next to a reported gap", 256, gap, 21000, 1},
        // The device's silence comes in whole calls: a capture off by part
        // of one is a time line off by that much.
        {"a shift that is no whole device call", 100, {}, -1, 1},
    };
    for (const Case &c : cases) {
        std::vector<Frame> program = TestTone(4 * 22050);
        for (const auto &[from, to] : c.late)
            for (int t = from; t < to; t++) program[static_cast<size_t>(t)] = {};
        if (c.wrongFrame >= 0)
            program[static_cast<size_t>(c.wrongFrame)] = {ToneAt(c.wrongFrame - 256), ToneAt(c.wrongFrame - 256)};
        const std::string path = Write(c.preroll, program, c.late);
        EXPECT_EQ(Check("sine " + path + " 3"), c.status) << c.what << ": " << output;
    }
}

TEST_F(CaptureCheckTest, SoundAtItsOnsetWithLateFramesOnTheProgramsTimeLine) {
    const std::vector<int16_t> click = zaln::tools::SampleSounds_Click();
    const std::string wav = (dir / "click.wav").string();
    ASSERT_TRUE(zaln::tools::WAV_WriteFile(wav, zaln::tools::WAV_Pcm16File(22050, 1, click)));
    const int mixVolume = 204, early = 63, late = 127, start = 3000, earlyFrames = 300;
    auto expected = [&](size_t i, int volume) {
        return static_cast<int>(((static_cast<int64_t>(click[i]) * volume * mixVolume) >> 8) >> 8);
    };
    // Frames 100 to 299 of the sound were played before the starting mix
    // painted them, and the program said so.
    const std::vector<std::pair<int, int>> gap = {{start + 100, start + 300}};
    struct Case {
        const char *what;
        int preroll;
        std::vector<std::pair<int, int>> late;
        int wrongFrame;  // frame of the sound painted at the wrong volume, or -1
        int status;
    } cases[] = {
        {"no pre-roll", 0, gap, -1, 0},
        {"one device call of silence", 256, gap, -1, 0},
        {"three device calls of silence", 768, gap, -1, 0},
        {"a wrong frame after the gap", 256, gap, 400, 1},
        {"a silent frame nobody reported", 256, {}, 150, 1},
    };
    for (const Case &c : cases) {
        std::vector<Frame> program(static_cast<size_t>(start) + click.size() + 500);
        for (size_t i = 0; i < click.size(); i++) {
            const int v = expected(i, i < static_cast<size_t>(earlyFrames) ? early : late);
            program[start + i] = {v, v};
        }
        for (const auto &[from, to] : c.late)
            for (int t = from; t < to; t++) program[static_cast<size_t>(t)] = {};
        if (c.wrongFrame >= 0) {
            const size_t i = static_cast<size_t>(c.wrongFrame);
            program[start + i] = c.late.empty() ? Frame{} : Frame{expected(i, early) + 1, expected(i, early) + 1};
        }
        const std::string path = Write(c.preroll, program, c.late);
        EXPECT_EQ(Check("onset " + path + " " + wav + " 204 63 127"), c.status) << c.what << ": " << output;
    }
}

// A piece of music as the device plays it: a tone of `hz` on both sides.
void AddPiece(std::vector<Frame> *v, double hz, int frames) {
    const size_t from = v->size();
    for (int i = 0; i < frames; i++) {
        const int value = static_cast<int>(std::lround(12000 * std::sin(2 * M_PI * hz * static_cast<double>(from + i) / 22050)));
        v->push_back({value, value});
    }
}

TEST_F(CaptureCheckTest, PiecesLeaveOutWhatTheDevicePlayedARingBefore) {
    constexpr int kRing = 16384;
    struct Case {
        const char *what;
        int replayFrom, replayTo;  // frames that hold the frames a ring before them
        int wrongFrom, wrongTo;    // frames that hold another piece, freshly mixed
        int status;
        const char *pieces;
    } cases[] = {
        {"every frame mixed in time", 0, 0, 0, 0, 0, "440 660 440"},
        // In b (frames 33075 to 55124), a ring after a: a again, as the
        // ring held it.
        {"a late stretch in b", 40000, 43000, 0, 0, 0, "440 660 440"},
        {"a late stretch across a window's edge", 40900, 43400, 0, 0, 0, "440 660 440"},
        {"another piece, mixed in time", 0, 0, 40000, 43000, 0, "440 660 880 660 440"},
        {"most of the run late", 30000, 70000, 0, 0, 3, nullptr},
    };
    for (const Case &c : cases) {
        std::vector<Frame> program(11025);  // half a second of silence first
        AddPiece(&program, 440, 22050);
        AddPiece(&program, 660, 22050);
        AddPiece(&program, 440, 22050);
        for (int t = c.replayFrom; t < c.replayTo; t++) program[static_cast<size_t>(t)] = program[static_cast<size_t>(t - kRing)];
        for (int t = c.wrongFrom; t < c.wrongTo; t++) {
            const int value = static_cast<int>(std::lround(12000 * std::sin(2 * M_PI * 880 * t / 22050)));
            program[static_cast<size_t>(t)] = {value, value};
        }
        const std::string path = Write(0, program, {});
        const int status = Check("pieces " + path + " 22050 1000 440 660 880");
        EXPECT_EQ(status, c.status) << c.what << ": " << output;
        if (c.pieces) {
            EXPECT_NE(("\n" + output).find("\n" + std::string(c.pieces) + "\n"), std::string::npos) << c.what << ": " << output;
        }
        if (c.replayTo > c.replayFrom) {
            EXPECT_NE(output.find("not mixed in time"), std::string::npos) << c.what;
        }
    }
    // The silent windows before the music.
    std::vector<Frame> program(11025);
    AddPiece(&program, 440, 22050);
    EXPECT_EQ(Check("lead " + Write(0, program, {}) + " 22050 1000 440 660"), 0) << output;
    EXPECT_EQ(output, "5\n");
}

TEST_F(CaptureCheckTest, AStreamOverMusicLeavesOutWhatTheDevicePlayedARingBefore) {
    constexpr int kRing = 16384, kStreamAt = 30000, volume = 204;
    std::vector<int16_t> music, stream;
    for (int i = 0; i < 22050; i++) {
        const auto v = static_cast<int16_t>(std::lround(6000 * std::sin(2 * M_PI * 440 * i / 22050)));
        music.push_back(v), music.push_back(v);
    }
    for (int i = 0; i < 11025; i++) stream.push_back(static_cast<int16_t>(std::lround(9000 * std::sin(2 * M_PI * 330 * i / 22050))));
    const std::string musicWav = (dir / "music.wav").string(), streamWav = (dir / "stream.wav").string();
    ASSERT_TRUE(zaln::tools::WAV_WriteFile(musicWav, zaln::tools::WAV_Pcm16File(22050, 2, music)));
    ASSERT_TRUE(zaln::tools::WAV_WriteFile(streamWav, zaln::tools::WAV_Pcm16File(22050, 1, stream)));
    struct Case {
        const char *what;
        int from, to;  // frames of the stream's stretch that are wrong
        bool replay;   // they hold the frames a ring before them, or fresh wrong values
        int status;
    } cases[] = {
        {"every frame mixed in time", 0, 0, false, 0},
        {"an unreported stretch as the ring held it", kStreamAt + 2000, kStreamAt + 3000, true, 0},
        {"a stretch mixed wrong", kStreamAt + 2000, kStreamAt + 3000, false, 1},
    };
    for (const Case &c : cases) {
        std::vector<Frame> program;
        for (int t = 0; t < kStreamAt + 11025 + 4000; t++) {
            int v = music[static_cast<size_t>(2 * (t % 22050))];
            if (t >= kStreamAt && t < kStreamAt + 11025) v += (stream[static_cast<size_t>(t - kStreamAt)] * volume) >> 8;
            program.push_back({v, v});
        }
        for (int t = c.from; t < c.to; t++) {
            Frame &f = program[static_cast<size_t>(t)];
            f = c.replay ? program[static_cast<size_t>(t - kRing)] : Frame{f.left + 1, f.right + 1};
        }
        EXPECT_EQ(Check("over " + Write(0, program, {}) + " " + musicWav + " " + streamWav + " 204"), c.status)
            << c.what << ": " << output;
    }
}

}  // namespace
