// Portals and mirrors on the GL call recorder, with the sample script's
// mirror and portal shaders on a scene polygon: the view through a mirror
// and its reflected eye, what removes it (r_noportals, r_fastsky, a portal
// entity out of range, a surface seen from behind or beyond its range), the
// recursion warning, the batch the offscreen test leaves behind, and the
// camera frames of portal entities with their rotations.
#include <cmath>
#include <string>
#include <vector>

#include "renderer/tr_portal.h"
#include "tests/renderer/renderer_fixture.h"

namespace zaln::test {
namespace {

class PortalTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        WriteSampleShadersAndTextures();
        StartQuiet();
        mirror = R_LookupShader("textures/sample/mirror", LIGHTMAP_NONE, 1)->index;
        portal = R_LookupShader("textures/sample/portal", LIGHTMAP_NONE, 1)->index;
        Set("r_noportals", "0");
        Set("r_fastsky", "0");
        Set("developer", "1");
        ASSERT_EQ(R_GetShaderByHandle(mirror)->sort, SS_PORTAL);
        ASSERT_EQ(R_GetShaderByHandle(portal)->portalRange, 256);
    }
    void TearDown() override {
        Set("developer", "0");
        RendererTest::TearDown();
    }

    // A 40 x 40 square across the view at x, facing the viewer unless
    // `away`.
    static std::vector<polyVertex_t> Square(float x, bool away = false) {
        const float yz[4][2] = {{-20, -20}, {20, -20}, {20, 20}, {-20, 20}};
        std::vector<polyVertex_t> v(4);
        for (int i = 0; i < 4; i++) {
            const int k = away ? 3 - i : i;
            Vec3_Set(v[i].xyz, x, yz[k][0], yz[k][1]);
            for (byte &c : v[i].modulate) c = 255;
        }
        return v;
    }
    static renderEntity_t PortalEntity(float x, const vec3_t camera) {
        renderEntity_t e{};
        e.reType = REFTYPE_NOTHING;
        Vec3_Set(e.origin, x, 0, 0);
        Vec3_Copy(camera, e.oldOrigin);
        Axis_SetIdentity(e.axis);
        return e;
    }
    // The views the frame queued so far, in order.
    static std::vector<viewParams_t> QueuedViews() {
        std::vector<viewParams_t> views;
        const renderCommandList_t &list = tr.frameData->commands;
        for (int at = 0; at < list.used;) {
            const byte *record = list.cmds + at;
            switch (*reinterpret_cast<const int32_t *>(record)) {
                case RCMD_SET_COLOR: at += sizeof(setColorCommand_t); break;
                case RCMD_STRETCH_PIC: at += sizeof(stretchPicCommand_t); break;
                case RCMD_ROTATED_PIC: at += sizeof(rotatedPicCommand_t); break;
                case RCMD_GRADIENT_PIC: at += sizeof(gradientPicCommand_t); break;
                case RCMD_DRAW_BUFFER: at += sizeof(drawBufferCommand_t); break;
                case RCMD_DRAW_SURFACES:
                    views.push_back(reinterpret_cast<const drawSurfsCommand_t *>(record)->view);
                    at += sizeof(drawSurfsCommand_t);
                    break;
                default: return views;
            }
        }
        return views;
    }
    // One view from the origin along +x with the surface and entity; the
    // views it queued.
    std::vector<viewParams_t> Render(int shader, const std::vector<polyVertex_t> &square, const renderEntity_t *e,
                                     int time = 1000) {
        clRendererExports.BeginFrame(0);
        clRendererExports.AddPolyToScene(shader, 4, square.data());
        if (e) clRendererExports.AddRefEntityToScene(e);
        sceneDef_t scene = ForwardSceneWithoutWorld(time);
        clRendererExports.RenderScene(&scene);
        std::vector<viewParams_t> views = QueuedViews();
        leftIndexes = tess.numIndexes;
        clRendererExports.FinishFrame(nullptr, nullptr);
        return views;
    }

    int mirror = 0, portal = 0;
    int leftIndexes = 0;
};

TEST_F(PortalTest, AMirrorShowsTheViewFromTheReflectedEyeFirst) {
    const vec3_t at = {100, 0, 0};
    const renderEntity_t e = PortalEntity(100, at);
    const std::vector<viewParams_t> views = Render(mirror, Square(100), &e);
    ASSERT_EQ(views.size(), 2u);
    const viewParams_t &reflected = views[0];
    EXPECT_EQ(reflected.throughPortal, 1);
    EXPECT_EQ(reflected.mirrored, 1);
    EXPECT_FLOAT_EQ(reflected.orientation.origin[0], 200);
    EXPECT_FLOAT_EQ(reflected.orientation.axis[0][0], -1);
    EXPECT_NEAR(Vec3_Dot(reflected.orientation.axis[1], views[1].orientation.axis[1]), 1, 1e-5);
    EXPECT_FLOAT_EQ(reflected.portalClipPlane.normal[0], -1);
    EXPECT_FLOAT_EQ(reflected.portalClipPlane.dist, -100);
    EXPECT_FLOAT_EQ(reflected.pvsPoint[0], 100);
    EXPECT_EQ(views[1].throughPortal, 0);
    // The mirror is in sight of the reflected eye too: views never nest.
    EXPECT_NE(TakeOutput().find("WARNING: recursive mirror/portal found\n"), std::string::npos);
    // The offscreen test's batch is gone before any picture could draw it.
    EXPECT_EQ(leftIndexes, 0);
    // The back end clips the reflected view at the mirror's plane.
    EXPECT_EQ(CountCalls("glClipPlane"), 1);
}

TEST_F(PortalTest, WhatKeepsASurfaceFromShowingAView) {
    const vec3_t camera = {0, 500, 0};
    struct Case {
        const char *what;
        bool isMirror;
        float surfaceX, entityX;
        bool away;
        const char *noportals, *fastsky;
        size_t views;
    };
    const Case cases[] = {
        {"mirror", true, 100, 100, false, "0", "0", 2},
        {"r_noportals", true, 100, 100, false, "1", "0", 1},
        {"r_fastsky", true, 100, 100, false, "0", "1", 1},
        {"entity 64 units off the plane", true, 100, 36, false, "0", "0", 2},
        {"entity 65 units off the plane", true, 100, 35, false, "0", "0", 1},
        {"seen from behind", true, 100, 100, true, "0", "0", 1},
        {"behind the viewer", true, -100, -100, true, "0", "0", 1},
        {"portal within its range", false, 100, 100, false, "0", "0", 2},
        {"portal beyond its range", false, 300, 300, false, "0", "0", 1},
        {"mirror far away", true, 1500, 1500, false, "0", "0", 2},
    };
    for (const Case &c : cases) {
        Set("r_noportals", c.noportals);
        Set("r_fastsky", c.fastsky);
        const vec3_t self = {c.entityX, 0, 0};
        const renderEntity_t e = PortalEntity(c.entityX, c.isMirror ? self : camera);
        const std::vector<viewParams_t> views = Render(c.isMirror ? mirror : portal, Square(c.surfaceX, c.away), &e);
        EXPECT_EQ(views.size(), c.views) << c.what;
        EXPECT_EQ(leftIndexes, 0) << c.what;
    }
    // No portal entity at all (not sent yet): no view.
    EXPECT_EQ(Render(mirror, Square(100), nullptr).size(), 1u);
}

TEST_F(PortalTest, APortalCameraLooksBackAlongItsAxesAndTurns) {
    // A camera at (0, 500, 0) whose entity axes are the identity: the
    // camera looks along -x with -y on its left.
    const vec3_t camera = {0, 500, 0};
    const renderEntity_t still = PortalEntity(100, camera);
    const std::vector<viewParams_t> views = Render(portal, Square(100), &still);
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0].mirrored, 0);
    EXPECT_FLOAT_EQ(views[0].pvsPoint[1], 500);
    // The eye 100 units before the surface stands 100 units behind the
    // camera, looking the way the entity's axes point.
    EXPECT_NEAR(views[0].orientation.origin[0], -100, 1e-4);
    EXPECT_NEAR(views[0].orientation.origin[1], 500, 1e-4);
    EXPECT_NEAR(views[0].orientation.axis[0][0], 1, 1e-5);

    struct Case {
        int oldFrame, frame, skin, time;
        float degrees;
    };
    const Case cases[] = {
        {0, 0, 0, 1000, 0},
        {0, 0, 30, 1000, 30},                                      // a fixed angle
        {1, 90, 0, 1000, 90},                                      // 90 degrees a second
        {1, 90, 0, 1500, 135},
        {1, 0, 10, 500, 10 + 4 * std::sin(500 * 0.003f)},          // bobbing
        {1, 0, 10, 1000, 10 + 4 * std::sin(1000 * 0.003f)},
    };
    trRefEntity_t entity{};
    trv.scene.entities = &entity;
    trv.scene.numEntities = 1;
    const std::vector<polyVertex_t> square = Square(100);
    scenePoly_t poly{};
    poly.surfaceType = ST_POLYGON;
    poly.numVerts = 4;
    poly.verts = const_cast<polyVertex_t *>(square.data());
    drawSurfaceRecord_t record{};
    record.surface = &poly;
    for (const Case &c : cases) {
        entity.e = PortalEntity(100, camera);
        entity.e.oldFrame = c.oldFrame;
        entity.e.frame = c.frame;
        entity.e.skinNumber = c.skin;
        trv.scene.time = c.time;
        orientationRecord_t surface, cam;
        vec3_t pvs;
        int mirrored = -1;
        ASSERT_EQ(R_ComputePortalFrames(&record, ENTITYNUM_WORLD, &surface, &cam, pvs, &mirrored), 1);
        EXPECT_EQ(mirrored, 0);
        // Left turns about the camera's forward axis (-x) by the angle.
        const float radians = c.degrees * static_cast<float>(M_PI) / 180;
        EXPECT_NEAR(cam.axis[1][1], -std::cos(radians), 1e-4) << c.degrees;
        EXPECT_NEAR(std::fabs(cam.axis[1][2]), std::fabs(std::sin(radians)), 1e-4) << c.degrees;
        vec3_t up;
        Vec3_Cross(cam.axis[0], cam.axis[1], up);
        EXPECT_NEAR(Vec3_Dot(up, cam.axis[2]), 1, 1e-4);
    }
    trv.scene.numEntities = 0;
}

TEST_F(PortalTest, SurfacePlanesByType) {
    const std::vector<polyVertex_t> square = Square(100);
    scenePoly_t poly{};
    poly.surfaceType = ST_POLYGON;
    poly.numVerts = 4;
    poly.verts = const_cast<polyVertex_t *>(square.data());
    clipPlane_t plane;
    R_SurfacePlane(&poly, &plane);
    EXPECT_FLOAT_EQ(plane.normal[0], -1);
    EXPECT_FLOAT_EQ(plane.dist, -100);
    const int32_t grid = ST_GRID;
    R_SurfacePlane(&grid, &plane);
    EXPECT_FLOAT_EQ(plane.normal[0], 1);
    EXPECT_FLOAT_EQ(plane.dist, 0);
}

}  // namespace
}  // namespace zaln::test
