// The single-player program's camera paths: a start drops every speed
// change (the file's own included) and starts the camera before the timing
// is prepared, so the ramps take the base speed that start computes and a
// second start leaves the same list; FEATHER eases the camera in over the
// first second and out over the last second of the base time; the client
// game's start call refuses bad slots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cameras/cam_fixture.h"

using namespace zaln::tools;
using zaln::test::CameraTest;
using zaln::test::FixedCameraFile;

namespace {

constexpr int FEATHER = 13;

// An interpolated camera from the origin along x over `length` units in
// the file's "time" of `ms`: its start computes a base speed of
// length / (ms / 1000).
CameraFile InterpolatedCameraFile(float seconds, int ms, float length, std::vector<CameraEvent> events = {}) {
    CameraFile f = FixedCameraFile(seconds, std::move(events));
    f.camera.kind = CameraKind::Interpolated;
    f.camera.writeTime = true;
    f.camera.time = ms;
    f.camera.startPos = {0, 0, 0};
    f.camera.endPos = {length, 0, 0};
    return f;
}

const std::vector<cameraVelocity_t> &Velocities(int slot) { return Cam_PathOfSlot(slot)->camera->velocities; }

float EyeX(int slot, int time) {
    float origin[3] = {0, 0, 0}, angles[3] = {0, 0, 0}, fov = 0;
    EXPECT_EQ(Cam_GetPathView(slot, time, origin, angles, &fov), 1) << time;
    return origin[0];
}

class SinglePlayerCameras : public CameraTest {};

TEST_F(SinglePlayerCameras, AStartDropsTheFilesSpeedChanges) {
    // A standstill for the first half second, which the multiplayer
    // programs keep.
    CameraFile f = InterpolatedCameraFile(30, 2000, 100);
    f.camera.velocities = {{0, 500, 0}, {600, 100, 5}};
    Load(0, "cameras/velocities.camera", CameraFile_Text(f));
    ASSERT_EQ(Velocities(0).size(), 2u);
    CL_StartCameraSlot(0, 1000);
    EXPECT_TRUE(Velocities(0).empty());
    // At its base speed, 50 units a second, from the start on.
    for (int t = 1010; t <= 1500; t += 10) EyeX(0, t);
    EXPECT_FLOAT_EQ(EyeX(0, 1500), 25);
    EXPECT_FLOAT_EQ(EyeX(0, 2000), 50);
}

TEST_F(SinglePlayerCameras, FeatherEasesTheCameraInAndOut) {
    // The event's own time and parameter play no part.
    const CameraEvent feather = {FEATHER, "7", CameraQuoting::Bare, 4000};
    Load(0, "cameras/feather.camera", CameraFile_Text(InterpolatedCameraFile(10, 10000, 500, {feather})));
    CL_StartCameraSlot(0, 0);
    const std::vector<cameraVelocity_t> &v = Velocities(0);
    EXPECT_EQ(Cam_PathOfSlot(0)->camera->baseSpeed, 50);
    ASSERT_EQ(v.size(), 201u);
    for (int n = 0; n <= 100; n++) {
        EXPECT_EQ(v[n].start, n * 10) << n;
        EXPECT_EQ(v[n].duration, 10) << n;
        EXPECT_FLOAT_EQ(v[n].speed, 0.5f * n) << n;
    }
    for (int n = 0; n < 100; n++) {
        const cameraVelocity_t &e = v[101 + n];
        EXPECT_EQ(e.start, 9000 + n * 10) << n;
        EXPECT_EQ(e.duration, 10) << n;
        EXPECT_FLOAT_EQ(e.speed, 49.5f - 0.5f * n) << n;
    }
    // Sampled every 10 ms the camera gathers speed over the first second,
    // covering 0.005 x (0 + 1 + ... + 99) units, then runs at 50 a second.
    float x = 0;
    for (int t = 10; t <= 1000; t += 10) x = EyeX(0, t);
    EXPECT_NEAR(x, 24.75f, 0.01f);
    for (int t = 1010; t <= 2000; t += 10) x = EyeX(0, t);
    EXPECT_NEAR(x, 74.75f, 0.01f);
}

// The ease-out begins a second before the base time ends: the pauses of
// WAIT events are added to the path's time only after the ramps, and the
// ramps come in the order of their events.
TEST_F(SinglePlayerCameras, FeatherEndsOnTheBaseTimeBeforeThePauses) {
    const std::vector<CameraEvent> events = {{FEATHER, "", CameraQuoting::Bare, 0},
                                             {CAMFILE_EVENT_WAIT, "2", CameraQuoting::Bare, 5000}};
    Load(0, "cameras/wait.camera", CameraFile_Text(InterpolatedCameraFile(10, 10000, 500, events)));
    CL_StartCameraSlot(0, 0);
    const std::vector<cameraVelocity_t> &v = Velocities(0);
    // 101 + 100 feather entries, then 100 slow-down, 1 pause, 101 speed-up.
    ASSERT_EQ(v.size(), 201u + 202u);
    EXPECT_EQ(v[101].start, 9000);
    EXPECT_EQ(v[200].start, 9990);
    // The WAIT's ramps start from the base speed this start computed (the
    // file names none).
    EXPECT_EQ(v[201].start, 4000);
    EXPECT_FLOAT_EQ(v[201].speed, 50);
    EXPECT_FLOAT_EQ(v[202].speed, 49.5f);
    EXPECT_EQ(v[301].start, 5000);
    EXPECT_EQ(v[301].duration, 2000);
    EXPECT_EQ(Cam_PathOfSlot(0)->totalTime, 12);
}

TEST_F(SinglePlayerCameras, StartingAgainKeepsTheSameEntries) {
    const std::vector<CameraEvent> events = {{CAMFILE_EVENT_WAIT, "1", CameraQuoting::Bare, 3000},
                                             {FEATHER, "", CameraQuoting::Bare, 0}};
    Load(0, "cameras/again.camera", CameraFile_Text(InterpolatedCameraFile(10, 10000, 500, events)));
    CL_StartCameraSlot(0, 0);
    const std::vector<cameraVelocity_t> first = Velocities(0);
    // 100 + 1 + 101 for the WAIT, 201 for FEATHER.
    EXPECT_EQ(first.size(), 403u);
    // The second start takes the path's time of the first preparation.
    CL_StartCameraSlot(0, 20000);
    const std::vector<cameraVelocity_t> &second = Velocities(0);
    ASSERT_EQ(second.size(), first.size());
    for (size_t n = 0; n < first.size(); n++) {
        EXPECT_EQ(second[n].start, first[n].start) << n;
        EXPECT_FLOAT_EQ(second[n].speed, first[n].speed) << n;
    }
    EXPECT_EQ(Cam_PathOfSlot(0)->startTime, 20000);
}

TEST_F(SinglePlayerCameras, TheStartCallRefusesBadSlots) {
    Load(5, "cameras/slot.camera", CameraFile_Text(FixedCameraFile(3)));
    for (int slot : {64, -1, 1000, -64}) CL_StartCameraSlot(slot, 500);
    EXPECT_EQ(Cam_PathOfSlot(5)->started, 0);
    CL_StartCameraSlot(5, 500);
    EXPECT_EQ(Cam_PathOfSlot(5)->started, 1);
    EXPECT_EQ(Cam_PathOfSlot(5)->startTime, 500);
    // A slot without a camera position is left alone.
    Cam_LoadPath(6, "cameras/none.camera");
    CL_StartCameraSlot(6, 500);
    EXPECT_EQ(Cam_PathOfSlot(6)->started, 0);
}

// Every kind lets go of its speed changes, and ClearVelocities clears the
// flag besides.
TEST_F(SinglePlayerCameras, PositionsReleaseTheirVelocityLists) {
    for (int kind : {CAMPOS_FIXED, CAMPOS_INTERPOLATED, CAMPOS_SPLINE}) {
        std::unique_ptr<ornCameraPosition> p = Cam_NewPosition(kind);
        p->AddVelocity(0, 10, 1);
        p->AddVelocity(10, 10, 2);
        p->SetFlag();
        p->releaseList();
        EXPECT_TRUE(p->velocities.empty()) << kind;
        EXPECT_EQ(p->flag, 1) << kind;
        p->AddVelocity(0, 10, 1);
        p->ClearVelocities();
        EXPECT_TRUE(p->velocities.empty()) << kind;
        EXPECT_EQ(p->flag, 0) << kind;
    }
    EXPECT_STREQ(Cam_EventName(FEATHER), "FEATHER");
    EXPECT_STREQ(Cam_EventName(12), "FADEIN");
    EXPECT_EQ(Cam_EventName(14), nullptr);
}

}  // namespace
