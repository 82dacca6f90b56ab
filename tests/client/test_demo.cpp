// Demos on the real client and the sample game's server in the same
// process: a recorded game plays back through the sample client game with
// the same snapshots in the same order, also as a time demo; numbered
// names, the file a recording holds, the refusals of the three commands,
// and playback of broken files (cut short, lying lengths) written by the
// demo writer of tools/.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/cl_demo_local.h"
#include "platform/platform.h"
#include "tests/client/client_fixture.h"
#include "tests/shim/shim.h"
#include "tools/demo_writer.h"

using zaln::test::Execute;
using zaln::test::TakeOutput;
using namespace zaln::tools;

namespace {

namespace fs = std::filesystem;

fs::path base;

// Runs frames until done() holds, for at most limitSeconds of real time;
// what the frames printed is added to *printed.
template <typename Done>
bool FramesUntil(Done done, std::string *printed, int limitSeconds = 20, int frameMs = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        zaln::test::RunFrames(1, frameMs);
        if (printed) *printed += TakeOutput();
    }
    return true;
}

// The lines of a text that start with a prefix, in order.
std::vector<std::string> LinesStartingWith(const std::string &text, const std::string &prefix) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    return lines;
}

std::vector<uint8_t> ReadGameFile(const char *name) {
    void *buffer = nullptr;
    const int length = FS_ReadFile(name, &buffer);
    if (length < 0 || !buffer) return {};
    std::vector<uint8_t> bytes(static_cast<const uint8_t *>(buffer), static_cast<const uint8_t *>(buffer) + length);
    FS_FreeFile(buffer);
    return bytes;
}

// True when a line of the text holds the time demo's statistics, frames,
// seconds and the frames a second that they make.
bool PrintsTimeDemoStatistics(const std::string &text) {
    for (const std::string &line : LinesStartingWith(text, "")) {
        int frames = 0;
        float seconds = 0, fps = 0;
        if (sscanf(line.c_str(), "%d frames, %f seconds: %f fps", &frames, &seconds, &fps) != 3) continue;
        EXPECT_GT(frames, 0) << line;
        EXPECT_GT(seconds, 0.0f) << line;
        if (seconds > 0) {
            EXPECT_NEAR(fps, frames / seconds, fps * 0.05f + 0.1f) << line;
        }
        return true;
    }
    return false;
}

void WriteGameFile(const char *name, const DemoFile &demo) {
    const std::vector<uint8_t> bytes = DEMO_Encode(demo);
    FS_WriteFile(name, bytes.data(), static_cast<int>(bytes.size()));
}

class Demo : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        base = zaln::test::PrivateFolder() / "demo";
        zaln::test::StartLocalGameCore(base);
    }
    void SetUp() override { TakeOutput(); }

    // The sample map on the server of this process, the client in it.
    static void EnterLocalGame() {
        Execute("map sample");
        ASSERT_TRUE(FramesUntil([] { return cls.state == CONN_ACTIVE; }, nullptr));
    }
    // Records the local game for that many snapshots into demos/NAME.dm_60
    // and ends the game; returns the file's records.
    static std::vector<DemoRecord> RecordLocalGame(const std::string &name, int snapshots) {
        EnterLocalGame();
        Execute("record " + name);
        const int until = cl.snap.messageNum + snapshots;
        EXPECT_TRUE(FramesUntil([&] { return cl.snap.messageNum >= until; }, nullptr));
        Execute("stoprecord");
        Execute("killserver");
        zaln::test::RunFrames(2);
        bool ended = false;
        std::vector<DemoRecord> records = DEMO_Decode(ReadGameFile(("demos/" + name + ".dm_60").c_str()), &ended);
        EXPECT_TRUE(ended);
        return records;
    }
    // Plays a demo to its end in frames of frameMs; returns what was
    // printed.
    static std::string PlayToTheEnd(const char *name, int frameMs = 20) {
        std::string printed;
        Cbuf_AddText(va("demo %s\n", name));
        bool started = false;
        FramesUntil(
            [&] {
                started = started || CL_DemoPlaying();
                return started && cls.state == CONN_DISCONNECTED;
            },
            &printed, 20, frameMs);
        return printed;
    }
};

TEST_F(Demo, RecordedGamePlaysBackWithTheSameSnapshots) {
    EnterLocalGame();
    EXPECT_NE(Execute("record first").find("recording to demos/first.dm_60.\n"), std::string::npos);
    EXPECT_TRUE(CL_DemoRecording());
    std::string live;
    const int until = cl.snap.messageNum + 30;
    ASSERT_TRUE(FramesUntil([&] { return cl.snap.messageNum >= until; }, &live));
    EXPECT_EQ(Execute("stoprecord"), "Stopped demo.\n");
    EXPECT_FALSE(CL_DemoRecording());
    // The server goes, and the client with it.
    Execute("killserver");
    zaln::test::RunFrames(2);
    ASSERT_EQ(cls.state, CONN_DISCONNECTED);

    const std::string played = PlayToTheEnd("first");
    const std::vector<std::string> recorded = LinesStartingWith(live, "cgame: snapshot ");
    const std::vector<std::string> replayed = LinesStartingWith(played, "cgame: snapshot ");
    ASSERT_GE(replayed.size(), 20u) << played;
    // The replay starts at the first whole snapshot after "record" and has
    // every snapshot up to "stoprecord", as the game showed them.
    const auto first = std::find(recorded.begin(), recorded.end(), replayed.front());
    ASSERT_NE(first, recorded.end()) << replayed.front();
    ASSERT_LE(replayed.size(), static_cast<size_t>(recorded.end() - first));
    EXPECT_TRUE(std::equal(replayed.begin(), replayed.end(), first));
    EXPECT_EQ(LinesStartingWith(played, "cgame: init client 0 map sample with ").size(), 1u) << played;
    EXPECT_EQ(played.find("ERROR"), std::string::npos) << played;

    // As a time demo: frames of a fixed 50 ms, and the summary at the end.
    Cvar_ForceSet("timedemo", "1");
    const std::string timed = PlayToTheEnd("first.dm_60");
    Cvar_ForceSet("timedemo", "0");
    EXPECT_TRUE(PrintsTimeDemoStatistics(timed)) << timed;
    EXPECT_EQ(LinesStartingWith(timed, "cgame: snapshot "), replayed);
}

// The client game's snapshot lines ("cgame: snapshot N time ...") with N
// moved back by shift, modulo 2^32: a moved recording's lines then read as
// the recording's own.
std::vector<std::string> MovedBack(const std::vector<std::string> &lines, uint32_t shift) {
    const std::string prefix = "cgame: snapshot ";
    std::vector<std::string> moved;
    for (const std::string &line : lines) {
        const size_t end = line.find(' ', prefix.size());
        const long long number = std::stoll(line.substr(prefix.size(), end - prefix.size()));
        const int32_t back = static_cast<int32_t>(static_cast<uint32_t>(number) - shift);
        moved.push_back(prefix + std::to_string(back) + line.substr(end));
    }
    return moved;
}

// A demo file can hold any message numbers: a recording whose numbers are
// moved across the largest one, through zero or below it plays back every
// snapshot at its time with the world it recorded, as the recording itself
// does. At 10 frames a second, and in the first frames of every playback,
// a frame reads two snapshots or more, which the client game then asks for
// either side of the wrap.
TEST_F(Demo, MessageNumbersThatWrapPlayBackEverySnapshot) {
    DemoFile recorded;
    recorded.records = RecordLocalGame("wrapping", 20);
    ASSERT_GE(recorded.records.size(), 20u);
    const struct Move {
        const char *what;
        size_t record;   // 0 the gamestate
        int32_t number;
    } moves[] = {
        {"the 6th record at the largest number", 5, INT_MAX},
        {"the 10th record at the largest number", 9, INT_MAX},
        {"through zero, the 10th at -1", 9, -1},
        {"all negative", 0, INT_MIN},
    };
    const struct Way {
        const char *what;
        int frameMs;
        bool timedemo;
    } ways[] = {
        {"10 frames a second", 100, false},
        {"50 frames a second", 20, false},
        {"60 frames a second", 16, false},
        {"a time demo", 16, true},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.what);
        Cvar_ForceSet("timedemo", way.timedemo ? "1" : "0");
        const std::string plain = PlayToTheEnd("wrapping", way.frameMs);
        const std::vector<std::string> expected = LinesStartingWith(plain, "cgame: snapshot ");
        ASSERT_GE(expected.size(), 15u) << plain;
        EXPECT_EQ(PrintsTimeDemoStatistics(plain), way.timedemo) << plain;
        for (const Move &move : moves) {
            SCOPED_TRACE(move.what);
            DemoFile moved = recorded;
            const uint32_t shift = DEMO_MoveNumbers(moved.records, move.record, move.number);
            WriteGameFile("demos/moved.dm_60", moved);
            const std::string played = PlayToTheEnd("moved", way.frameMs);
            EXPECT_EQ(MovedBack(LinesStartingWith(played, "cgame: snapshot "), shift), expected) << played;
            EXPECT_EQ(played.find("ERROR"), std::string::npos) << played;
            EXPECT_EQ(PrintsTimeDemoStatistics(played), way.timedemo) << played;
        }
    }
    Cvar_ForceSet("timedemo", "0");
}

// A server command numbered far ahead of the last (a demo file can hold
// any number): the client game reads on from the commands the client still
// holds, not every number between, and playback goes on to the end.
TEST_F(Demo, ServerCommandFarAheadIsReadWithoutTheNumbersBetween) {
    DemoFile demo;
    demo.records = RecordLocalGame("farahead", 10);
    ASSERT_GE(demo.records.size(), 5u);
    std::vector<byte> buffer(MAX_MSGLEN);
    msg_t msg;
    MSG_Setup(&msg, buffer.data(), static_cast<int>(buffer.size()));
    MSG_PutLong(&msg, 0);   // acknowledged command
    MSG_PutByte(&msg, svc_serverCommand);
    MSG_PutLong(&msg, INT_MAX);
    MSG_WriteString(&msg, "print far");
    MSG_PutByte(&msg, svc_endOfMessage);
    // After the third snapshot, in a message of that snapshot's number (it
    // holds no snapshot, so the next one's base is still the one before).
    const std::vector<uint8_t> command(buffer.begin(), buffer.begin() + msg.length);
    demo.records.insert(demo.records.begin() + 4, DemoRecord{demo.records[3].sequence, command});
    WriteGameFile("demos/farahead2.dm_60", demo);

    const std::string played = PlayToTheEnd("farahead2");
    EXPECT_NE(played.find("cgame: server command 2147483647: print far"), std::string::npos) << played;
    // The client holds 256 commands: those are all the module can read.
    EXPECT_LE(LinesStartingWith(played, "cgame: server command ").size(), 256u);
    EXPECT_EQ(LinesStartingWith(played, "cgame: snapshot ").size(), demo.records.size() - 2) << played;
    EXPECT_EQ(played.find("ERROR"), std::string::npos) << played;
}

TEST_F(Demo, RecordingStoppedAtOnceHoldsTheGamestateOnly) {
    // Taken names are skipped.
    const DemoFile empty;
    WriteGameFile("demos/demo0000.dm_60", empty);
    WriteGameFile("demos/demo0001.dm_60", empty);
    EnterLocalGame();
    const int sequence = clc.serverMessageSequence;
    EXPECT_NE(Execute("record").find("recording to demos/demo0002.dm_60.\n"), std::string::npos);
    EXPECT_EQ(Execute("record again"), "Already recording.\n");
    EXPECT_EQ(Execute("stoprecord"), "Stopped demo.\n");
    EXPECT_EQ(Execute("stoprecord"), "Not recording a demo.\n");

    bool ended = false;
    const std::vector<uint8_t> bytes = ReadGameFile("demos/demo0002.dm_60");
    const std::vector<DemoRecord> records = DEMO_Decode(bytes, &ended);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(ended);
    EXPECT_EQ(records[0].sequence, sequence - 1);
    EXPECT_EQ(bytes.size(), 8 + records[0].message.size() + 8) << "nothing after the end marker";

    // The gamestate alone starts the client game on the sample map.
    Execute("killserver");
    zaln::test::RunFrames(2);
    const std::string played = PlayToTheEnd("demo0002");
    EXPECT_EQ(LinesStartingWith(played, "cgame: init client 0 map sample with ").size(), 1u) << played;
}

TEST_F(Demo, CommandsRefuseWhatTheyCannotDo) {
    EXPECT_EQ(Execute("record a b"), "record <demoname>\n");
    EXPECT_EQ(Execute("record a"), "You must be in a level to record.\n");
    EXPECT_EQ(Execute("stoprecord"), "Not recording a demo.\n");
    EXPECT_EQ(Execute("demo"), "playdemo <demoname>\n");
    EXPECT_EQ(Execute("demo a b"), "playdemo <demoname>\n");
    Cbuf_AddText("demo nothing\n");
    zaln::test::RunFrames(1);
    EXPECT_NE(TakeOutput().find("ERROR: couldn't open demos/nothing.dm_60"), std::string::npos);
    EXPECT_EQ(cls.state, CONN_DISCONNECTED);
    EXPECT_FALSE(CL_DemoPlaying());
}

// A demo name whose file name does not fit is refused, saying so, rather
// than cut to a file without its extension: 51 characters fit
// "demos/%s.dm_60" in 63, 52 do not. Playback refuses such a name before it
// ends the game that runs.
TEST_F(Demo, NamesTooLongForTheirFileNamesAreRefused) {
    EnterLocalGame();
    const std::string fits(51, 'd'), tooLong(52, 'd'), veryLong(300, 'L');
    const char *refusal = " is too long: its file name would be longer than 63 characters\n";
    for (const std::string &name : {tooLong, veryLong}) {
        EXPECT_NE(Execute("record " + name).find("The name " + name + refusal), std::string::npos);
        EXPECT_FALSE(CL_DemoRecording());
    }
    EXPECT_NE(Execute("record " + fits).find("recording to demos/" + fits + ".dm_60.\n"), std::string::npos);
    EXPECT_EQ(Execute("stoprecord"), "Stopped demo.\n");
    EXPECT_FALSE(ReadGameFile(("demos/" + fits + ".dm_60").c_str()).empty());

    const std::string withExtension = std::string(52, 'e') + ".dm_60";
    for (const std::string &name : {veryLong, withExtension}) {
        EXPECT_EQ(Execute("demo " + name), "The name " + name + refusal);
        EXPECT_EQ(cls.state, CONN_ACTIVE) << "the game goes on";
    }
}

TEST_F(Demo, BrokenFilesEndPlaybackCleanly) {
    // The first record a real gamestate would be; here a message that is
    // only the end of a message, which moves the client nowhere.
    const std::vector<uint8_t> endOnly = {0x00};
    struct brokenFile_t {
        const char *name;
        std::vector<uint8_t> bytes;
        const char *expected;   // printed, or null for nothing in particular
        bool error;
    };
    std::vector<uint8_t> sequenceOnly;
    DEMO_PutWord(sequenceOnly, 5);
    DemoFile negative;
    negative.records.push_back({1, endOnly, -5});
    DemoFile oversized;
    oversized.records.push_back({1, std::vector<uint8_t>(100), 40000});
    DemoFile truncated;
    truncated.records.push_back({1, std::vector<uint8_t>(10), 100});
    truncated.endMarker = false;
    DemoFile markerOnly;
    const brokenFile_t cases[] = {
        {"demos/seq.dm_60", sequenceOnly, nullptr, false},
        {"demos/negative.dm_60", DEMO_Encode(negative), "CL_ReadDemoMessage: demoMsglen > MAX_MSGLEN", true},
        {"demos/oversized.dm_60", DEMO_Encode(oversized), "CL_ReadDemoMessage: demoMsglen > MAX_MSGLEN", true},
        {"demos/cut.dm_60", DEMO_Encode(truncated), "Demo file was truncated.\n", false},
        // The extension is recognised whatever its case.
        {"demos/upper.DM_60", DEMO_Encode(markerOnly), nullptr, false},
    };
    for (const brokenFile_t &c : cases) {
        FS_WriteFile(c.name, c.bytes.data(), static_cast<int>(c.bytes.size()));
        const std::string name = fs::path(c.name).filename().string();
        const std::string argument = name == "upper.DM_60" ? name : fs::path(name).stem().string();
        Cbuf_AddText(("demo " + argument + "\n").c_str());
        zaln::test::RunFrames(2);
        const std::string all = TakeOutput();
        EXPECT_EQ(cls.state, CONN_DISCONNECTED) << c.name;
        EXPECT_FALSE(CL_DemoPlaying()) << c.name;
        EXPECT_EQ(all.find("couldn't open"), std::string::npos) << c.name << ": " << all;
        if (c.expected) {
            EXPECT_NE(all.find(c.expected), std::string::npos) << c.name << ": " << all;
        }
        if (!c.error) {
            EXPECT_EQ(all.find("ERROR"), std::string::npos) << c.name << ": " << all;
        }
    }
}

TEST_F(Demo, WaveCaptureWritesOnlyWhatThePaintBufferHolds) {
    const soundPaintPair_t paint[3] = {{256 * 100, -256 * 100}, {256 * 40000, -256 * 40000}, {255, -1}};
    struct captureCase_t {
        int frames;
        std::vector<int16_t> expected;
    };
    const captureCase_t cases[] = {
        {2, {100, -100, 32767, -32768}},
        // The mixer ran several slices ahead: the buffer's three frames.
        {50, {100, -100, 32767, -32768, 0, -1}},
        // The counter went back (a restarted sound system): nothing.
        {-7, {}},
        {0, {}},
    };
    for (const captureCase_t &c : cases) {
        const fsHandle_t file = FS_FOpenFileWrite("wave.pcm");
        ASSERT_NE(file, 0);
        CL_WriteWaveSamples(file, paint, 3, c.frames);
        FS_CloseHandle(file);
        const std::vector<uint8_t> bytes = ReadGameFile("wave.pcm");
        ASSERT_EQ(bytes.size(), c.expected.size() * 2) << c.frames;
        for (size_t i = 0; i < c.expected.size(); i++)
            EXPECT_EQ(static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8), c.expected[i]) << c.frames << " " << i;
    }
}

}  // namespace
