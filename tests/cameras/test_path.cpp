// Camera paths as the client game plays them: files loaded into slots
// (written by the project's camera-file writer), refused slots, the view's
// angles, the end of a path, the WAIT ramps, field-of-view changes, the
// order and effects of events, chained cameras and the targets' shares of
// the time. Script errors leave no session open and no file pending.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/cameras/cam_fixture.h"

using zaln::test::AdvanceTime;
using zaln::test::CameraTest;
using zaln::test::FadeLines;
using zaln::test::FixedCameraFile;
using zaln::test::TakeOutput;
using zaln::tools::CameraEvent;
using zaln::tools::CameraFile;
using zaln::tools::CameraFile_Text;
using zaln::tools::CameraKind;
using zaln::tools::CameraPosition;
using zaln::tools::CameraQuoting;

namespace {

struct View {
    int running;
    float origin[3];
    float angles[3];
    float fov;
};

View ViewAt(int slot, int time) {
    View v{};
    v.angles[2] = 7;  // the roll the client game passes in
    v.running = Cam_GetPathView(slot, time, v.origin, v.angles, &v.fov);
    return v;
}

CameraPosition FixedAt(const std::string &name, float x, float y, float z) {
    CameraPosition p;
    p.kind = CameraKind::Fixed;
    p.name = name;
    p.pos = {x, y, z};
    return p;
}

CameraPosition Interpolated(const std::string &name) {
    CameraPosition p;
    p.kind = CameraKind::Interpolated;
    p.name = name;
    p.startPos = {0, 0, 0};
    p.endPos = {100, 0, 0};
    return p;
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

class PathTest : public CameraTest {};

TEST_F(PathTest, AFileOfOnlyTheBraceGivesTheDefaultCamera) {
    int loaded = 0;
    EXPECT_EQ(Load(0, "cameras/brace.camera", "}", &loaded), "");
    EXPECT_EQ(loaded, 1);
    EXPECT_NE(TakeOutput().find("no camera position specified\n"), std::string::npos);
    const ornCameraPath *path = Cam_PathOfSlot(0);
    EXPECT_EQ(path->baseTime, 30);
    ASSERT_NE(path->camera, nullptr);
    EXPECT_EQ(path->camera->kind, CAMPOS_FIXED);
    EXPECT_EQ(path->camera->name, "position");
    Cam_StartPath(0, 0);
    const View v = ViewAt(0, 100);
    EXPECT_EQ(v.running, 1);
    EXPECT_EQ(v.origin[0], 0);
    EXPECT_EQ(v.angles[0], 0);
    EXPECT_EQ(v.angles[1], 0);
    EXPECT_EQ(v.angles[2], 7);
    EXPECT_EQ(v.fov, 90);
}

TEST_F(PathTest, AFileWithoutItsLastBraceIsAScriptError) {
    CameraFile f = FixedCameraFile(10, {{zaln::tools::CAMFILE_EVENT_FADEIN, "1", CameraQuoting::Bare, 0}});
    f.closingBrace = false;
    const std::string text = CameraFile_Text(f);
    const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    int loaded = 0;
    EXPECT_EQ(Load(0, "cameras/open.camera", text, &loaded),
              "File cameras/open.camera, line " + std::to_string(lines + 1) + ": MatchToken:  != }");
    EXPECT_EQ(loaded, -1);
    // A block left open is one too.
    EXPECT_EQ(Load(0, "cameras/block.camera", "event {\n type 1\n"), "File cameras/block.camera, line 3: MatchToken:  != }");
}

TEST_F(PathTest, ScriptErrorsLeaveNoSessionOpenAndNoFilePending) {
    const char *bad[] = {"camera_fixed { pos 1 2 3 ) }\n}", "time 5", "fov { fov 80 }", "event [ }"};
    for (int i = 0; i < 20; i++) {
        // More than 100 ms apart: the core's rule for a run of quick errors
        // is not the one met here.
        AdvanceTime(200);
        EXPECT_NE(Load(1, "cameras/bad.camera", bad[i % 4]), "") << i;
        EXPECT_EQ(Com_ParseSessionDepth(), 0);
        EXPECT_EQ(FS_PendingLoads(), 0);
    }
    int loaded = 0;
    EXPECT_EQ(Load(1, "cameras/good.camera", CameraFile_Text(FixedCameraFile(3)), &loaded), "");
    EXPECT_EQ(loaded, 1);
    Cam_StartPath(1, 0);
    EXPECT_EQ(ViewAt(1, 3999).running, 1);
    EXPECT_EQ(ViewAt(1, 4000).running, 0);
}

TEST_F(PathTest, BadSlotsAreRefused) {
    for (int slot : {64, -1, 1000}) {
        EXPECT_EQ(Cam_LoadPath(slot, "cameras/brace.camera"), 0) << slot;
        Cam_StartPath(slot, 0);
        View v{};
        v.origin[0] = 5;
        v.angles[1] = 6;
        v.fov = 7;
        EXPECT_EQ(Cam_GetPathView(slot, 100, v.origin, v.angles, &v.fov), 0);
        EXPECT_EQ(v.origin[0], 5);
        EXPECT_EQ(v.angles[1], 6);
        EXPECT_EQ(v.fov, 7);
    }
    // A slot without a camera acts as a refused one.
    Cam_StartPath(40, 0);
    EXPECT_EQ(ViewAt(40, 10).running, 0);
}

TEST_F(PathTest, AMissingFileEmptiesTheSlot) {
    Load(2, "cameras/short.camera", CameraFile_Text(FixedCameraFile(3)));
    EXPECT_EQ(Cam_LoadPath(2, "cameras/none.camera"), 0);
    EXPECT_EQ(Cam_PathOfSlot(2)->camera, nullptr);
    Cam_StartPath(2, 0);
    EXPECT_EQ(ViewAt(2, 10).running, 0);
}

TEST_F(PathTest, ViewAnglesOfTheDirectionToTheTarget) {
    const struct {
        float x, y, z;
        float yaw, pitch;
    } cases[] = {
        {10, 0, 0, 0, 0},
        // The division by 3.14159 rather than pi shows in the last digits.
        {0, 10, 0, 90.000076f, 0},
        {0, 0, 10, 0, 90.000076f},
        {0, 0, -10, 0, -90.000076f},
        {-10, 0, 0, 180.00015f, 0},
    };
    for (const auto &c : cases) {
        CameraFile f = FixedCameraFile(5);
        f.targets = {FixedAt("t", c.x, c.y, c.z)};
        Load(3, "cameras/angles.camera", CameraFile_Text(f));
        Cam_StartPath(3, 0);
        const View v = ViewAt(3, 50);
        EXPECT_EQ(v.running, 1);
        EXPECT_FLOAT_EQ(v.angles[1], c.yaw) << c.x << " " << c.y << " " << c.z;
        EXPECT_FLOAT_EQ(v.angles[0], c.pitch) << c.x << " " << c.y << " " << c.z;
        EXPECT_EQ(v.angles[2], 7);
        EXPECT_FALSE(std::isnan(v.angles[0]));
    }
}

TEST_F(PathTest, APathRunsUntilItsWholeSecondsExceedItsTime) {
    Load(0, "cameras/thirty.camera", CameraFile_Text(FixedCameraFile(30)));
    Cam_StartPath(0, 1000);
    EXPECT_EQ(ViewAt(0, 1000 + 30999).running, 1);
    EXPECT_EQ(ViewAt(0, 1000 + 31000).running, 0);
    EXPECT_EQ(ViewAt(0, 1000 + 31001).running, 0);
    // Started again, it runs again.
    Cam_StartPath(0, 50000);
    EXPECT_EQ(ViewAt(0, 60000).running, 1);
}

TEST_F(PathTest, AWaitSlowsThePausesAndSpeedsTheCamera) {
    const struct {
        int time;
        const char *seconds;
        size_t slowDown;
        int firstSlow;
        float step;
    } cases[] = {
        {5000, "2", 100, 4000, 0.5f},
        {500, "2", 50, 0, 1.0f},
        // Before 10 ms there is no slow-down to divide: the step is 0.
        {5, "2", 0, 0, 0.0f},
    };
    for (const auto &c : cases) {
        CameraFile f = FixedCameraFile(30, {{zaln::tools::CAMFILE_EVENT_WAIT, c.seconds, CameraQuoting::Bare, c.time}});
        f.camera.writeBaseVelocity = true;
        f.camera.baseVelocity = 50;
        Load(0, "cameras/wait.camera", CameraFile_Text(f));
        Cam_StartPath(0, 0);
        const std::vector<cameraVelocity_t> &v = Cam_PathOfSlot(0)->camera->velocities;
        ASSERT_EQ(v.size(), c.slowDown + 1 + 101) << c.time;
        if (c.slowDown) {
            EXPECT_EQ(v[0].start, c.firstSlow);
            EXPECT_FLOAT_EQ(v[0].speed, 50);
            EXPECT_EQ(v[c.slowDown - 1].start, c.time - 10);
            EXPECT_FLOAT_EQ(v[c.slowDown - 1].speed, 50 - (c.slowDown - 1) * c.step);
        }
        const cameraVelocity_t &pause = v[c.slowDown];
        EXPECT_EQ(pause.start, c.time);
        EXPECT_EQ(pause.duration, 2000);
        EXPECT_EQ(pause.speed, 0);
        EXPECT_EQ(v[c.slowDown + 1].start, c.time + 2000);
        EXPECT_EQ(v[c.slowDown + 1].speed, 0);
        EXPECT_EQ(v.back().start, c.time + 3000);
        EXPECT_FLOAT_EQ(v.back().speed, 100 * c.step);
        // The pause lengthens the path by its two seconds.
        EXPECT_EQ(ViewAt(0, 32999).running, 1);
        EXPECT_EQ(ViewAt(0, 33000).running, 0);
    }
    // Starting again appends the entries once more.
    Cam_StartPath(0, 0);
    EXPECT_EQ(Cam_PathOfSlot(0)->camera->velocities.size(), 2u * (1 + 101));
}

TEST_F(PathTest, FieldOfViewChangesRampFromTheValueOfTheMoment) {
    Load(0, "cameras/fov.camera",
         CameraFile_Text(FixedCameraFile(30, {{zaln::tools::CAMFILE_EVENT_FOV, "60 2", CameraQuoting::Quoted, 1000}})));
    Cam_StartPath(0, 0);
    EXPECT_EQ(ViewAt(0, 0).fov, 90);
    EXPECT_EQ(ViewAt(0, 1000).fov, 90);
    EXPECT_EQ(ViewAt(0, 2000).fov, 75);
    EXPECT_EQ(ViewAt(0, 3000).fov, 60);
    EXPECT_EQ(ViewAt(0, 9000).fov, 60);
    // A value without seconds changes nothing.
    Load(0, "cameras/fov.camera",
         CameraFile_Text(FixedCameraFile(30, {{zaln::tools::CAMFILE_EVENT_FOV, "60", CameraQuoting::Bare, 1000}})));
    Cam_StartPath(0, 0);
    ViewAt(0, 1000);
    EXPECT_EQ(ViewAt(0, 5000).fov, 90);
    // Pieces may be split by commas too; the file's fov block sets the value.
    CameraFile f = FixedCameraFile(30, {{zaln::tools::CAMFILE_EVENT_FOV, "30,1", CameraQuoting::Quoted, 0}});
    f.writeFov = true;
    f.fov.fov = 50;
    Load(0, "cameras/fov.camera", CameraFile_Text(f));
    Cam_StartPath(0, 0);
    EXPECT_EQ(ViewAt(0, 0).fov, 50);
    EXPECT_EQ(ViewAt(0, 500).fov, 40);
}

TEST_F(PathTest, EventsFireInListOrderOncePerStart) {
    Load(0, "cameras/order.camera",
         CameraFile_Text(FixedCameraFile(30, {{zaln::tools::CAMFILE_EVENT_STOP, "", CameraQuoting::Bare, 1000},
                                              {zaln::tools::CAMFILE_EVENT_FADEOUT, "1", CameraQuoting::Bare, 1000},
                                              {zaln::tools::CAMFILE_EVENT_FADEIN, "1.5", CameraQuoting::Bare, 2000}})));
    Cam_StartPath(0, 0);
    EXPECT_EQ(ViewAt(0, 500).running, 1);
    // The STOP ends this request before the fade.
    EXPECT_EQ(ViewAt(0, 1000).running, 0);
    EXPECT_TRUE(FadeLines().empty());
    // The next request fires the fade and views again.
    EXPECT_EQ(ViewAt(0, 1010).running, 1);
    ASSERT_EQ(FadeLines().size(), 1u);
    EXPECT_EQ(Trimmed(FadeLines()[0]), "fade 0 0 0 255 1.000000");
    // Only the fade line runs inside the call, not what waits in the buffer.
    Cbuf_AddText("echo still pending\n");
    TakeOutput();
    EXPECT_EQ(ViewAt(0, 2000).running, 1);
    ASSERT_EQ(FadeLines().size(), 2u);
    EXPECT_EQ(Trimmed(FadeLines()[1]), "fade 0 0 0 0 1.500000");
    EXPECT_EQ(TakeOutput().find("still pending"), std::string::npos);
    Cbuf_RunPending();
    EXPECT_NE(TakeOutput().find("still pending"), std::string::npos);
    // Each fires once until the path starts again.
    ViewAt(0, 3000);
    EXPECT_EQ(FadeLines().size(), 2u);
    Cam_StartPath(0, 10000);
    EXPECT_EQ(ViewAt(0, 12000).running, 0);
    EXPECT_EQ(ViewAt(0, 12010).running, 1);
    EXPECT_EQ(FadeLines().size(), 4u);
}

TEST_F(PathTest, ACameraEventReloadingItsOwnSlotContinuesWithTheNewFile) {
    CameraFile second = FixedCameraFile(2);
    second.camera.pos = {500, 0, 0};
    second.events = {{zaln::tools::CAMFILE_EVENT_FADEIN, "2", CameraQuoting::Bare, 100}};
    WriteGameFile("cameras/second.camera", CameraFile_Text(second));
    CameraFile first = FixedCameraFile(10, {{zaln::tools::CAMFILE_EVENT_CAMERA, "second", CameraQuoting::Bare, 1000},
                                            {zaln::tools::CAMFILE_EVENT_FADEOUT, "9", CameraQuoting::Bare, 1000}});
    first.camera.pos = {100, 0, 0};
    first.targets = {FixedAt("ahead", 100, 10, 0)};
    Load(0, "cameras/first.camera", CameraFile_Text(first));
    Cam_StartPath(0, 0);
    const View before = ViewAt(0, 500);
    EXPECT_EQ(before.origin[0], 100);
    // The request in which the camera is replaced hands out the old view;
    // nothing after the CAMERA event of the old list fires.
    View at = ViewAt(0, 1000);
    EXPECT_EQ(at.running, 1);
    EXPECT_EQ(at.origin[0], 100);
    EXPECT_EQ(at.angles[1], before.angles[1]);
    EXPECT_TRUE(FadeLines().empty());
    // The new file runs from the time of the reload.
    const View after = ViewAt(0, 1100);
    EXPECT_EQ(after.running, 1);
    EXPECT_EQ(after.origin[0], 500);
    ASSERT_EQ(FadeLines().size(), 1u);
    EXPECT_EQ(Trimmed(FadeLines()[0]), "fade 0 0 0 0 2.000000");
    EXPECT_EQ(ViewAt(0, 3999).running, 1);
    EXPECT_EQ(ViewAt(0, 4000).running, 0);
}

TEST_F(PathTest, ACameraEventCanLoadAnotherSlotOrNothing) {
    CameraFile other = FixedCameraFile(4);
    other.camera.pos = {7, 7, 7};
    WriteGameFile("cameras/other.camera", CameraFile_Text(other));
    Load(0, "cameras/loader.camera",
         CameraFile_Text(FixedCameraFile(10, {{zaln::tools::CAMFILE_EVENT_CAMERA, "5 other", CameraQuoting::Quoted, 1000}})));
    Cam_StartPath(0, 0);
    ViewAt(0, 0);
    EXPECT_EQ(ViewAt(0, 1000).running, 1);
    ASSERT_NE(Cam_PathOfSlot(5)->camera, nullptr);
    Cam_StartPath(5, 0);
    EXPECT_EQ(ViewAt(5, 10).origin[0], 7);
    // This path started over at the event's time: it runs until 1000 + 11000.
    EXPECT_EQ(ViewAt(0, 11999).running, 1);
    // A missing file loaded into the path's own slot leaves it without a
    // camera: the path ends.
    Load(0, "cameras/lost.camera",
         CameraFile_Text(FixedCameraFile(10, {{zaln::tools::CAMFILE_EVENT_CAMERA, "missing", CameraQuoting::Bare, 500}})));
    Cam_StartPath(0, 0);
    EXPECT_EQ(ViewAt(0, 500).running, 1);
    EXPECT_EQ(ViewAt(0, 600).running, 0);
}

TEST_F(PathTest, TargetsShareThePathsTime) {
    const struct {
        std::vector<int> times;
        std::vector<int> shares;
    } cases[] = {
        {{0}, {10000}},
        // The first target keeps the time until the second takes over.
        {{0, 4000}, {4000, 6000}},
        // With more than two the shares are equal.
        {{0, 1000, 9000}, {3333, 3333, 3334}},
    };
    for (const auto &c : cases) {
        CameraFile f = FixedCameraFile(10);
        for (size_t i = 0; i < c.times.size(); i++) {
            const std::string name = "t" + std::to_string(i);
            f.targets.push_back(Interpolated(name));
            f.events.push_back({zaln::tools::CAMFILE_EVENT_TARGET, name, CameraQuoting::Bare, c.times[i]});
        }
        Load(0, "cameras/shares.camera", CameraFile_Text(f));
        Cam_StartPath(0, 0);
        const ornCameraPath *path = Cam_PathOfSlot(0);
        for (size_t i = 0; i < c.shares.size(); i++) EXPECT_EQ(path->targets[i]->totalTime, c.shares[i]) << i;
        // The last TARGET event's target is active after the preparation.
        EXPECT_EQ(path->activeTarget, static_cast<int>(c.times.size()) - 1);
    }
}

TEST_F(PathTest, TargetEventsSwitchWhatTheCameraLooksAt) {
    CameraFile f = FixedCameraFile(10, {{zaln::tools::CAMFILE_EVENT_TARGET, "East", CameraQuoting::Bare, 0},
                                        {zaln::tools::CAMFILE_EVENT_TARGET, "north", CameraQuoting::Bare, 1000},
                                        {zaln::tools::CAMFILE_EVENT_TARGET, "nobody", CameraQuoting::Bare, 2000}});
    f.targets = {FixedAt("east", 10, 0, 0), FixedAt("NORTH", 0, 10, 0)};
    Load(0, "cameras/targets.camera", CameraFile_Text(f));
    Cam_StartPath(0, 0);
    EXPECT_FLOAT_EQ(ViewAt(0, 0).angles[1], 0);
    EXPECT_FLOAT_EQ(ViewAt(0, 1000).angles[1], 90.000076f);
    // A name that matches no target keeps the current one.
    EXPECT_FLOAT_EQ(ViewAt(0, 2000).angles[1], 90.000076f);
    // A TARGET event in a path without targets looks at a default one.
    Load(0, "cameras/lonely.camera",
         CameraFile_Text(FixedCameraFile(10, {{zaln::tools::CAMFILE_EVENT_TARGET, "x", CameraQuoting::Bare, 0}})));
    Cam_StartPath(0, 0);
    EXPECT_EQ(ViewAt(0, 0).running, 1);
    EXPECT_EQ(Cam_PathOfSlot(0)->targets.size(), 1u);
}

TEST_F(PathTest, KeysInAnyCaseAndQuotedParameters) {
    CameraFile f = FixedCameraFile(12, {{zaln::tools::CAMFILE_EVENT_CMD, "two words", CameraQuoting::Quoted, 250}});
    f.upperCaseKeys = true;
    f.camera.name = "Camera One";
    f.camera.nameQuoting = CameraQuoting::Quoted;
    f.camera.pos = {1, 2, 3};
    f.lineComment = "a comment";
    f.blockComment = "and\nanother";
    int loaded = 0;
    EXPECT_EQ(Load(0, "cameras/upper.camera", CameraFile_Text(f), &loaded), "");
    EXPECT_EQ(loaded, 1);
    const ornCameraPath *path = Cam_PathOfSlot(0);
    EXPECT_EQ(path->baseTime, 12);
    EXPECT_EQ(path->camera->name, "Camera One");
    ASSERT_EQ(path->events.size(), 1u);
    EXPECT_EQ(path->events[0]->param, "two words");
    EXPECT_EQ(path->events[0]->time, 250);
    EXPECT_EQ(path->events[0]->type, CAMEVENT_CMD);
    const float *p = static_cast<ornFixedPosition *>(path->camera.get())->point;
    EXPECT_EQ(p[2], 3);
}

// A number that is no float (beyond its range either way, "inf", "nan")
// would make the views NaN: the file is refused at the line holding it.
TEST_F(PathTest, NumbersThatAreNotFiniteAreScriptErrors) {
    const struct {
        const char *text;
        int line;
        const char *number;
    } cases[] = {
        {"time 1e39\n}", 1, "1e39"},
        {"time inf\n}", 1, "inf"},
        {"time nan\n}", 1, "nan"},
        {"camera_fixed {\n pos ( 0 -1e39 0 )\n}\n}", 2, "-1e39"},
        {"camera_fixed { pos ( 0 0 1e999 ) }\n}", 1, "1e999"},
        {"camera_interpolated {\n startPos ( 0 0 0 )\n endPos ( 1e39 0 0 )\n}\n}", 3, "1e39"},
        {"camera_fixed {\n velocity 0 100 1e39\n}\n}", 2, "1e39"},
        {"camera_fixed {\n baseVelocity -1e39\n}\n}", 2, "-1e39"},
        {"fov {\n fov 1e40\n}\n}", 2, "1e40"},
        {"fov { startFOV 1e39 }\n}", 1, "1e39"},
        {"fov { endFOV -1e39 }\n}", 1, "-1e39"},
        {"camera_spline {\n target {\n granularity 1e39\n }\n}\n}", 3, "1e39"},
        {"target_spline {\n target {\n ( 0 0 0 )\n ( 0 1e39 0 )\n }\n}\n}", 4, "1e39"},
        // The numbers of an event's parameter, where its type has them.
        {"event {\n type 1\n param 1e39\n}\n}", 3, "1e39"},
        {"event {\n param \"nan\"\n type 11\n}\n}", 3, "nan"},
        {"event { type 12 param -1e39 }\n}", 1, "-1e39"},
        {"event {\n type 6\n param \"90 1e39\"\n}\n}", 3, "1e39"},
        {"event {\n type 6\n param \"inf 2\"\n}\n}", 3, "inf"},
    };
    for (const auto &c : cases) {
        AdvanceTime(200);
        int loaded = 0;
        EXPECT_EQ(Load(2, "cameras/big.camera", c.text, &loaded),
                  "File cameras/big.camera, line " + std::to_string(c.line) + ": " + c.number + " is not a finite number")
            << c.text;
        EXPECT_EQ(loaded, -1) << c.text;
        EXPECT_EQ(Com_ParseSessionDepth(), 0);
    }
    // The largest floats are numbers like any other, and a parameter is
    // one only for the events that read it as one.
    int loaded = 0;
    EXPECT_EQ(Load(2, "cameras/cmd.camera", "event { type 7 param 1e39 }\nevent { type 6 param \"90 1 1e39\" }\n}",
                   &loaded),
              "");
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(Load(2, "cameras/large.camera", "camera_fixed { pos ( 3.4e38 -3.4e38 0 ) }\n}", &loaded), "");
    EXPECT_EQ(loaded, 1);
    const float *p = static_cast<ornFixedPosition *>(Cam_PathOfSlot(2)->camera.get())->point;
    EXPECT_FLOAT_EQ(p[0], 3.4e38f);
    EXPECT_FLOAT_EQ(p[1], -3.4e38f);
}

TEST_F(PathTest, TheSampleCamerasPlayThroughTheirChain) {
    ASSERT_TRUE(zaln::tools::CameraFile_WriteSample((Base() / "main").string()));
    ASSERT_EQ(Cam_LoadPath(0, "cameras/sample.camera"), 1);
    Cam_StartPath(0, 0);
    int lastRunning = 0;
    for (int t = 0; t <= 20000; t += 10) {
        if (!ViewAt(0, t).running) break;
        lastRunning = t;
    }
    // The chain hands over at 12 s; the second file runs 4 s from then.
    EXPECT_EQ(lastRunning, 15990);
    std::vector<std::string> fades;
    for (const std::string &line : FadeLines()) fades.push_back(Trimmed(line));
    EXPECT_EQ(fades, (std::vector<std::string>{"fade 0 0 0 255 0.000000", "fade 0 0 0 0 1000.000000",
                                               "fade 0 0 0 255 1000.000000", "fade 0 0 0 0 500.000000"}));
}

}  // namespace
