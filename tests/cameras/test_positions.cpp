// Camera positions and the spline curve: motion by distance at the speed of
// the time, velocity windows, the B-spline's built points, the point at a
// distance, the steps that would never end a window, the block reader and
// writer, and the debug drawing through the caller's primitives.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "tests/cameras/cam_fixture.h"

using zaln::test::CameraTest;
using zaln::test::TakeOutput;

namespace {

// Tests run in two directions: text or added points go into a position object, and motion, built
// curve points, written text or recorded draw calls come out. The fixture supplies the round trip
// for blocks, reading through a parse session and writing through a real file, while the free
// helpers build standard lines and curves and compare points within a tolerance. Positions and
// curves keep state between calls, so the order inside a test matters: points and total time come
// before Start, Start before GetPosition, and a curve rebuilds on the first request after a
// change.
class PositionTest : public CameraTest {
protected:
    // The framework calls this even after a fatal assertion has ended a test early, so parse
    // sessions are unwound before the next test begins.
    void TearDown() override { Com_UnwindParseSessions(0); }

    // Reads a position block of the given text in a session of its own.
    static void ParseBlock(ornCameraPosition &position, const std::string &text) {
        Com_BeginParseSession("block");
        // Parse moves a writable char pointer through the text, so it gets a local copy that stays
        // alive until parsing has finished.
        std::string copy = text;
        char *cursor = copy.data();
        position.Parse(&cursor);
        Com_EndParseSession();
    }

    // What Write gives, read back from the file it wrote.
    static std::string Written(const ornCameraPosition &position, const char *blockName) {
        const fsHandle_t handle = FS_FOpenFileWrite("written.camera");
        // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not
        // compile in a function returning a string.
        EXPECT_NE(handle, 0);
        position.Write(handle, blockName);
        FS_CloseHandle(handle);
        void *buffer = nullptr;
        const int length = FS_ReadFile("written.camera", &buffer);
        // Built from the returned length, and copied before the file buffer is released on the
        // next line.
        std::string text(static_cast<const char *>(buffer), length);
        FS_FreeFile(buffer);
        return text;
    }
};

// The fatal null check needs a void function and leaves only this helper, so the calling test
// carries on after a failure. The tolerance is absolute and applies to each axis.
void ExpectPoint(const float *p, float x, float y, float z, float tolerance = 0.001f) {
    ASSERT_NE(p, nullptr);
    EXPECT_NEAR(p[0], x, tolerance);
    EXPECT_NEAR(p[1], y, tolerance);
    EXPECT_NEAR(p[2], z, tolerance);
}

// The first point added becomes the start and the second the end. Callers pass a total time of 0
// when they set the base speed by hand.
ornInterpolatedPosition Line100(int totalTime) {
    ornInterpolatedPosition p;
    p.AddPointXYZ(0, 0, 0);
    p.AddPointXYZ(100, 0, 0);
    p.SetTotalTime(totalTime);
    return p;
}

TEST_F(PositionTest, AnInterpolatedPositionCoversItsLineInItsTotalTime) {
    ornInterpolatedPosition p = Line100(2000);
    p.Start(1000);
    // Speeds are in units per second while times are in milliseconds: 100 units in 2000 ms gives
    // 50.
    EXPECT_FLOAT_EQ(p.baseSpeed, 50);
    ExpectPoint(p.GetPosition(1000), 0, 0, 0);
    ExpectPoint(p.GetPosition(2000), 50, 0, 0);
    ExpectPoint(p.GetPosition(3000), 100, 0, 0);
    // One second past the arrival the position is held at the end point instead of running on to
    // 150.
    ExpectPoint(p.GetPosition(4000), 100, 0, 0);
    // A time before the last one moves it back.
    ExpectPoint(p.GetPosition(2000), 50, 0, 0);
}

TEST_F(PositionTest, AStopWindowDelaysTheArrivalWhenSampledOften) {
    ornInterpolatedPosition often = Line100(2000);
    // The arguments are start and duration in milliseconds, counted from Start, then speed. The
    // window holds the position still from 1000 to 1500.
    often.AddVelocity(0, 500, 0);
    often.Start(1000);
    const float *at = nullptr;
    int arrival = -1;
    // Each sample moves the position by the speed at that sample times the time since the last
    // one. At 1500 the window still applies, so 1510 is the first moving sample, with 50 * 10 /
    // 1000 = 0.5 units. The 100 units take 200 such steps, which ends at 3500: the base speed is
    // not raised to make up for the stop.
    for (int t = 1000; t <= 4000; t += 10) {
        at = often.GetPosition(t);
        if (t == 1500) ExpectPoint(at, 0, 0, 0);
        if (arrival < 0 && at[0] >= 100) arrival = t;
    }
    EXPECT_EQ(arrival, 3500);
    // Sampled only at the start and at 3000, the base speed found at 3000
    // covers the whole interval.
    ornInterpolatedPosition rarely = Line100(2000);
    rarely.AddVelocity(0, 500, 0);
    rarely.Start(1000);
    rarely.GetPosition(1000);
    ExpectPoint(rarely.GetPosition(3000), 100, 0, 0);
}

TEST_F(PositionTest, VelocityWindowsIncludeBothEndsAndTheFirstWins) {
    ornInterpolatedPosition p = Line100(0);
    // Set by hand, and with a total time of 0 it is expected to survive Start: the cases outside
    // both windows read 1.
    p.baseSpeed = 1;
    p.AddVelocity(100, 50, 7);
    // The windows cover 100 to 150 and 150 to 200, so they share 150, where the earlier added one
    // gives 7. At 151 only the second applies, and at 201 neither does.
    p.AddVelocity(150, 50, 9);
    p.Start(1000);
    const struct {
        int elapsed;
        float speed;
    } cases[] = {{99, 1}, {100, 7}, {150, 7}, {151, 9}, {200, 9}, {201, 1}};
    // SpeedAt takes absolute time, hence the 1000 passed to Start is added back. The streamed
    // value names the failing case.
    for (const auto &c : cases) EXPECT_EQ(p.SpeedAt(1000 + c.elapsed), c.speed) << c.elapsed;
}

TEST_F(PositionTest, PointsOfEachKind) {
    ornInterpolatedPosition line;
    line.AddPointXYZ(1, 1, 1);
    line.AddPointXYZ(2, 2, 2);
    // A line holds just two points, so a third one goes round to the start again and replaces 1 1
    // 1. The count stays at 2.
    line.AddPointXYZ(3, 3, 3);
    ExpectPoint(line.GetPoint(0), 3, 3, 3);
    // An index past the two ends gives the end point.
    ExpectPoint(line.GetPoint(5), 2, 2, 2);
    EXPECT_EQ(line.NumPoints(), 2);
    // Coinciding ends: the position stays at its start.
    ornInterpolatedPosition still;
    still.AddPointXYZ(5, 6, 7);
    still.AddPointXYZ(5, 6, 7);
    still.SetTotalTime(1000);
    still.Start(0);
    // With a length of 0 there is no direction to travel in and the base speed is 0 too, so the
    // result must still be the start point.
    ExpectPoint(still.GetPosition(500), 5, 6, 7);
    ornFixedPosition fixed;
    fixed.AddPointXYZ(4, 5, 6);
    EXPECT_EQ(fixed.NumPoints(), 1);
    ExpectPoint(fixed.GetPosition(12345), 4, 5, 6);
    // Moving the selection moves the selected points.
    line.selected = {1};
    line.TranslateSelectedXYZ(1, 0, 0);
    ExpectPoint(line.GetPoint(1), 3, 2, 2);
}

TEST_F(PositionTest, AnUnknownBaseKeyPushesItsValueBack) {
    ornFixedPosition p;
    Com_BeginParseSession("keys");
    std::string text = "12 rest";
    char *cursor = text.data();
    // ParseBaseKey takes the value before it knows whether the key is one of its own. On false the
    // value must be back in the stream, or a caller trying its own keys next would read "rest"
    // instead of "12".
    EXPECT_FALSE(p.ParseBaseKey("speed", &cursor));
    EXPECT_STREQ(Com_ParseToken(&cursor), "12");
    EXPECT_STREQ(Com_ParseToken(&cursor), "rest");
    Com_EndParseSession();
}

TEST_F(PositionTest, BlocksReadTheirKeysInAnyCase) {
    ornFixedPosition fixed;
    // The type in the block replaces the kind the object was built with, even when it differs from
    // the class. The three velocity numbers are start, duration and speed.
    ParseBlock(fixed, "{ NAME cam1 Time 250 TYPE 2 baseVELOCITY 3.5 velocity 10 20 30 POS ( 1 2 3 ) }");
    EXPECT_EQ(fixed.name, "cam1");
    EXPECT_EQ(fixed.totalTime, 250);
    EXPECT_EQ(fixed.kind, 2);
    EXPECT_FLOAT_EQ(fixed.baseSpeed, 3.5f);
    ASSERT_EQ(fixed.velocities.size(), 1u);
    EXPECT_EQ(fixed.velocities[0].start, 10);
    EXPECT_EQ(fixed.velocities[0].duration, 20);
    EXPECT_FLOAT_EQ(fixed.velocities[0].speed, 30);
    ExpectPoint(fixed.point, 1, 2, 3);

    // An unknown key takes only itself: what follows is read as a key.
    ornInterpolatedPosition line;
    // Both "colour" and the stray parenthesis before endPos are unknown keys. If either also
    // swallowed a value, the time or the end point would be lost.
    ParseBlock(line, "{ colour time 500 startPos ( 1 1 1 ) ( endPos ( 2 2 2 ) }");
    EXPECT_EQ(line.totalTime, 500);
    ExpectPoint(line.startPoint, 1, 1, 1);
    ExpectPoint(line.endPoint, 2, 2, 2);
    ornFixedPosition numbered;
    // Here 700 is itself taken as an unknown key and skipped, so time is still found.
    ParseBlock(numbered, "{ colour 700 time 9 }");
    EXPECT_EQ(numbered.totalTime, 9);
    // Numbers out of the int range saturate; words read as 0.
    ornFixedPosition big;
    ParseBlock(big, "{ time 99999999999 type x }");
    EXPECT_EQ(big.totalTime, 2147483647);
    EXPECT_EQ(big.kind, 0);
}

TEST_F(PositionTest, ASplineBlockReadsItsCurve) {
    ornSplinePosition spline;
    // The curve sits in a nested target block, where a parenthesis opens a control point without
    // any key before it.
    ParseBlock(spline, "{ time 1000 target { granularity 0.5 name curve1 ( 0 0 0 ) ( 1 0 0 ) ( 2 0 0 ) } }");
    EXPECT_EQ(spline.totalTime, 1000);
    EXPECT_EQ(spline.NumPoints(), 3);
    EXPECT_EQ(spline.curve.Granularity(), 0.5f);
    EXPECT_EQ(spline.curve.Name(), "curve1");
    // Checked before the built points are asked for, since that request builds the curve and
    // clears the flag.
    EXPECT_TRUE(spline.curve.Dirty());
    // Three control points make no window: nothing is built.
    EXPECT_EQ(spline.curve.NumBuiltPoints(), 0);
    EXPECT_EQ(spline.curve.TotalLength(), 0);
}

TEST_F(PositionTest, TheWriterGivesEachKey) {
    ornFixedPosition fixed;
    fixed.name = "cam1";
    EXPECT_EQ(Written(fixed, "camera_fixed"),
              "\tcamera_fixed {\n\t\ttime 0\n\t\ttype 0\n\t\tname cam1\n\t\tbaseVelocity 0.000000\n"
              "\t\tpos ( 0.000000 0.000000 0.000000 )\n\t}\n");
    // Reading the block back restores it.
    std::string block = Written(fixed, "camera_fixed");
    ornFixedPosition back;
    // The writer puts the block name before the brace but Parse starts at the brace, so the name
    // is cut off first.
    ParseBlock(back, block.substr(block.find('{')));
    EXPECT_EQ(back.name, "cam1");
    EXPECT_EQ(back.totalTime, 0);

    ornInterpolatedPosition line;
    line.name = "move";
    line.totalTime = 1500;
    line.baseSpeed = 2.5f;
    line.AddVelocity(0, 10, 1.25f);
    line.AddPointXYZ(1, 2, 3);
    line.AddPointXYZ(4, 5, 6);
    // Velocity windows come between the base keys and the points, one line each, and floats have
    // six decimals.
    EXPECT_EQ(Written(line, "target_interpolated"),
              "\ttarget_interpolated {\n\t\ttime 1500\n\t\ttype 1\n\t\tname move\n\t\tbaseVelocity 2.500000\n"
              "\t\tvelocity 0 10 1.250000\n\t\tstartPos ( 1.000000 2.000000 3.000000 )\n"
              "\t\tendPos ( 4.000000 5.000000 6.000000 )\n\t}\n");

    ornSplinePosition spline;
    spline.name = "fly";
    spline.AddPointXYZ(0, 0, 0);
    spline.AddPointXYZ(8, 0, 0);
    // The curve has no name here and so gets no name line, while its granularity is written even
    // at the default of 0.1.
    EXPECT_EQ(Written(spline, "camera_spline"),
              "\tcamera_spline {\n\t\ttime 0\n\t\ttype 2\n\t\tname fly\n\t\tbaseVelocity 0.000000\n"
              "\t\ttarget {\n\t\t\tgranularity 0.100000\n\t\t\t( 0.000000 0.000000 0.000000 )\n"
              "\t\t\t( 8.000000 0.000000 0.000000 )\n\t\t}\n\t}\n");
    // The base position writes its base keys alone.
    ornCameraPosition base;
    // No braces and no block name appear: the derived positions add those around the base keys.
    EXPECT_EQ(Written(base, "ignored"), "\t\ttime 0\n\t\ttype 0\n\t\tname position\n\t\tbaseVelocity 0.000000\n");
}

// ---------------------------------------------------------------------------
// The curve

ornSplineCurve Curve(std::vector<std::array<float, 3>> points) {
    ornSplineCurve c;
    // Adding a point only marks the curve as changed; the building waits for the first request
    // that needs built points.
    for (const auto &p : points) c.AddPoint(p[0], p[1], p[2]);
    return c;
}

TEST_F(PositionTest, FourControlPointsBuildOneWindowOfElevenPoints) {
    ornSplineCurve c = Curve({{0, 0, 0}, {6, 0, 0}, {12, 6, 0}, {18, 6, 6}});
    // One window steps t from 0 to 1 by 0.1, both ends included, which makes 11 points.
    ASSERT_EQ(c.NumBuiltPoints(), 11);
    // (P0 + 4 P1 + P2) / 6 and (P1 + 4 P2 + P3) / 6.
    ExpectPoint(c.BuiltPoint(0), 6, 1, 0);
    // At t = 1 the weights are 1, 4 and 1 sixths on the last three points: x = (6 + 48 + 18) / 6 =
    // 12, y = (0 + 24 + 6) / 6 = 5, z = 6 / 6 = 1.
    ExpectPoint(c.BuiltPoint(10), 12, 5, 1, 0.01f);
    ornSplineCurve five = Curve({{0, 0, 0}, {6, 0, 0}, {12, 6, 0}, {18, 6, 6}, {24, 0, 6}});
    // Five control points give two overlapping windows of four, each with its own 11 points. The
    // joint is therefore stored twice, as points 10 and 11, and the segment between them has
    // practically no length.
    ASSERT_EQ(five.NumBuiltPoints(), 22);
    ExpectPoint(five.BuiltPoint(10), five.BuiltPoint(11)[0], five.BuiltPoint(11)[1], five.BuiltPoint(11)[2], 0.01f);
    // The weights sum to one.
    for (float t : {0.0f, 0.3f, 1.0f})
        EXPECT_NEAR(ornSplineCurve::BasisWeight(0, t) + ornSplineCurve::BasisWeight(1, t) +
                        ornSplineCurve::BasisWeight(2, t) + ornSplineCurve::BasisWeight(3, t),
                    1.0f, 1e-6f);
    // Only indices 0 to 3 carry a weight; others give 0.
    EXPECT_EQ(ornSplineCurve::BasisWeight(4, 0.5f), 0);
}

TEST_F(PositionTest, PointsAtDistancesAlongTheCurve) {
    // Collinear control points: the built points lie on the x axis.
    ornSplineCurve c = Curve({{0, 0, 0}, {60, 0, 0}, {120, 0, 0}, {180, 0, 0}});
    const float length = c.TotalLength();
    // A window runs from about its second control point to its third when they are evenly spaced
    // on a line, here from 60 to 120.
    EXPECT_NEAR(length, 60, 0.01f);
    vec3_t p;
    c.PointAt(0, p);
    ExpectPoint(p, 60, 0, 0);
    c.PointAt(1000, p);
    // Distances past the end give the last built point. It is compared with that point rather than
    // 120, as stepping t in floats need not land exactly on 1.
    ExpectPoint(p, c.BuiltPoint(10)[0], 0, 0);
    c.PointAt(length - 0.5f, p);
    ExpectPoint(p, c.BuiltPoint(10)[0] - 0.5f, 0, 0, 0.01f);
    c.PointAt(15, p);
    // Built points lie about 6 apart, so 15 passes two segments and falls halfway along the third,
    // between 72 and 78.
    ExpectPoint(p, 75, 0, 0, 0.05f);
}

TEST_F(PositionTest, PointsOfCurvesWithoutASegmentToInterpolate) {
    vec3_t p;
    // Fewer than four control points: the first of them, or the origin.
    ornSplineCurve three = Curve({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    three.PointAt(5, p);
    ExpectPoint(p, 1, 2, 3);
    ornSplineCurve none;
    none.PointAt(5, p);
    ExpectPoint(p, 0, 0, 0);
    // One window built at a step above 1: a single point.
    ornSplineCurve coarse = Curve({{0, 0, 0}, {6, 0, 0}, {12, 0, 0}, {18, 0, 0}});
    coarse.SetGranularity(2);
    ASSERT_EQ(coarse.NumBuiltPoints(), 1);
    coarse.PointAt(3, p);
    // Only t = 0 fits in the window, which gives (0 + 24 + 12) / 6 = 6. With no second point there
    // is no segment, so the distance is ignored.
    ExpectPoint(p, 6, 0, 0);
    // All control points in one place: every segment has no length, and the
    // point is a real one, not 0/0.
    ornSplineCurve still = Curve({{5, 5, 5}, {5, 5, 5}, {5, 5, 5}, {5, 5, 5}});
    still.PointAt(0, p);
    ExpectPoint(p, 5, 5, 5);
    EXPECT_FALSE(std::isnan(p[0]));
}

TEST_F(PositionTest, StepsThatWouldNeverEndAWindowUseTheDefault) {
    // Adding 0 stands still, -1 runs backwards, and 1e-9 soon becomes too small to change a float.
    // NAN answers false to every ordered comparison, so a plain "too small" test would let it
    // through.
    for (float g : {0.0f, -1.0f, 1e-9f, NAN}) {
        ornSplineCurve c = Curve({{0, 0, 0}, {6, 0, 0}, {12, 0, 0}, {18, 0, 0}});
        c.SetGranularity(g);
        // Empties the captured output after the step is set, so the message found below must come
        // from the build. The build is also what puts the default in place, which is why
        // Granularity is read after NumBuiltPoints.
        TakeOutput();
        EXPECT_EQ(c.NumBuiltPoints(), 11) << g;
        EXPECT_EQ(c.Granularity(), 0.1f);
        EXPECT_NE(TakeOutput().find("granularity"), std::string::npos) << g;
    }
}

TEST_F(PositionTest, AddingAPointRebuildsBeforeTheNextRequest) {
    ornSplineCurve c = Curve({{0, 0, 0}, {6, 0, 0}, {12, 0, 0}, {18, 0, 0}});
    EXPECT_EQ(c.NumBuiltPoints(), 11);
    EXPECT_FALSE(c.Dirty());
    c.AddPoint(24, 0, 0);
    EXPECT_TRUE(c.Dirty());
    // Asking for the length is enough to rebuild. The two windows run from 6 to 12 and from 12 to
    // 18, giving 12.
    EXPECT_NEAR(c.TotalLength(), 12, 0.01f);
    EXPECT_EQ(c.NumBuiltPoints(), 22);
    // The arguments are start and duration, so the last point is due at 3000, not 2000. Each built
    // point gets one time.
    c.SetTimeSpan(1000, 2000);
    // Fatal, because front and back on an empty vector are undefined.
    ASSERT_EQ(c.PointTimes().size(), 22u);
    EXPECT_EQ(c.PointTimes().front(), 1000);
    EXPECT_NEAR(c.PointTimes().back(), 3000, 1e-6);
}

TEST_F(PositionTest, ASplinePositionMovesAlongItsCurveInItsTotalTime) {
    ornSplinePosition p;
    for (float x : {0.0f, 60.0f, 120.0f, 180.0f}) p.AddPointXYZ(x, 0, 0);
    p.SetTotalTime(3000);
    p.Start(500);
    // The speed comes from the built curve's length of 60, not the 180 between the outer control
    // points: 60 units in 3 seconds is 20.
    EXPECT_NEAR(p.baseSpeed, 20, 0.01f);
    ExpectPoint(p.GetPosition(500), 60, 0, 0);
    // After 1500 ms at 20 units per second the distance is 30, counted from the curve's own start
    // at 60.
    ExpectPoint(p.GetPosition(2000), 90, 0, 0, 0.05f);
    ExpectPoint(p.GetPosition(3500), p.curve.BuiltPoint(10)[0], 0, 0);
}

// ---------------------------------------------------------------------------
// Drawing

struct DrawRecord {
    std::vector<std::string> calls;
};

camDrawFuncs_t Recorder(DrawRecord &record) {
    camDrawFuncs_t f{};
    // The lambdas capture nothing and reach the record through this pointer, so the record must
    // outlive the returned struct.
    f.context = &record;
    f.points = [](void *c, const vec3_t *, int count, float size, const vec3_t colour) {
        static_cast<DrawRecord *>(c)->calls.push_back("points " + std::to_string(count) + " size " +
                                                      std::to_string(static_cast<int>(size)) + " colour " +
                                                      std::to_string(colour[0]) + "," + std::to_string(colour[1]) +
                                                      "," + std::to_string(colour[2]));
    };
    f.lineStrip = [](void *c, const vec3_t *, int count, const vec3_t) {
        static_cast<DrawRecord *>(c)->calls.push_back("strip " + std::to_string(count));
    };
    f.lineLoop = [](void *c, const vec3_t *points, int count, const vec3_t) {
        // The height of the first corner tells a box's lower loop from its upper one. The cast
        // drops any fraction.
        static_cast<DrawRecord *>(c)->calls.push_back("loop " + std::to_string(count) + " z " +
                                                      std::to_string(static_cast<int>(points[0][2])));
    };
    f.label = [](void *c, const vec3_t at, const char *text) {
        static_cast<DrawRecord *>(c)->calls.push_back(std::string("label ") + text + " at " +
                                                      std::to_string(static_cast<int>(at[0])));
    };
    return f;
}

TEST_F(PositionTest, PositionsDrawThroughTheCallersPrimitives) {
    DrawRecord fixedDraw;
    ornFixedPosition fixed;
    fixed.AddPointXYZ(10, 0, 0);
    fixed.Draw(true, Recorder(fixedDraw));
    // Selection shows in the point size, 5 against 3 for the unselected line below. The label
    // stands one unit along x from its point, so 10 becomes 11.
    EXPECT_EQ(fixedDraw.calls, (std::vector<std::string>{"points 1 size 5 colour 0.000000,0.000000,1.000000",
                                                         "label Fixed point at 11"}));
    DrawRecord lineDraw;
    ornInterpolatedPosition line = Line100(1000);
    line.Draw(false, Recorder(lineDraw));
    EXPECT_EQ(lineDraw.calls,
              (std::vector<std::string>{"points 1 size 3 colour 0.000000,0.000000,1.000000", "label Start interpolated at 1",
                                        "points 1 size 3 colour 0.000000,0.000000,1.000000",
                                        "label End interpolated at 101", "strip 2"}));
    // A selected curve: control points, a box round each, the built strip,
    // the built points and the two boxes of the active point.
    DrawRecord curveDraw;
    ornSplinePosition spline;
    for (float x : {0.0f, 60.0f, 120.0f, 180.0f}) spline.AddPointXYZ(x, 0, 40);
    spline.Draw(true, Recorder(curveDraw));
    std::vector<std::string> expected = {"points 4 size 5 colour 0.700000,0.000000,1.000000"};
    for (int i = 0; i < 4; i++) {
        // Each box is a lower loop, an upper loop and four edges joining them, reaching 4 units
        // either way from z = 40.
        for (const char *call : {"loop 4 z 36", "loop 4 z 44", "strip 2", "strip 2", "strip 2", "strip 2"})
            expected.emplace_back(call);
    }
    expected.emplace_back("strip 11");
    expected.emplace_back("points 11 size 3 colour 0.000000,0.000000,1.000000");
    // The active point's boxes reach 6 and 8 units, giving 34 to 46 and 32 to 48. Since all
    // control points share one height, this list does not show which of them is active.
    for (const char *call : {"loop 4 z 34", "loop 4 z 46", "strip 2", "strip 2", "strip 2", "strip 2", "loop 4 z 32",
                             "loop 4 z 48", "strip 2", "strip 2", "strip 2", "strip 2"})
        expected.emplace_back(call);
    // Compares the whole sequence, so a change in drawing order fails as well as a missing call.
    EXPECT_EQ(curveDraw.calls, expected);
    // No control points: nothing drawn.
    DrawRecord emptyDraw;
    ornSplinePosition empty;
    empty.Draw(true, Recorder(emptyDraw));
    EXPECT_TRUE(emptyDraw.calls.empty());
}

}  // namespace
