// Shared fixtures of the collision-model tests: maps built with the BSP
// writer and loaded from memory.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "common/cm_local.h"
#include "common/common.h"
#include "tests/shim/shim.h"
#include "tools/bsp_writer.h"

namespace cmtest {

using zaln::tools::bspLumps_t;
using zaln::tools::BspBuilder;
using zaln::tools::bspVec3_t;

inline constexpr int SURF_TEST = 0x10;   // surface flags of the solid shader
inline constexpr int SURF_SLOPE = 0x2;   // surface flags of the slope side
inline constexpr int CONTENTS_SOLID = zaln::tools::MAPCONTENTS_SOLID;
inline constexpr int CONTENTS_WATER = zaln::tools::MAPCONTENTS_WATER;

// Starts the core once and forgets any map the previous test left.
class CmTest : public ::testing::Test {
protected:
    void SetUp() override {
        zaln::test::StartCore("+set dedicated 1");
        CM_ForgetMap();
        Hunk_Clear();
        zaln::test::TakeOutput();
    }
    void TearDown() override { CM_ForgetMap(); }

    static std::vector<uint8_t> Bytes(const bspLumps_t &lumps) { return zaln::tools::BSP_Write(lumps); }

    static int Load(const bspLumps_t &lumps, const char *name = "maps/test.bsp", int clientLoad = 0) {
        std::vector<uint8_t> bytes = Bytes(lumps);
        int checksum = 0;
        CM_LoadMapFromBuffer(name, bytes.data(), static_cast<int>(bytes.size()), clientLoad, &checksum);
        return checksum;
    }

    // The message of the drop error that fn raises, or "" when it raises
    // none. The error state is cleared as the frame's recovery point would.
    template <class F>
    static std::string DropMessage(F fn) {
        try {
            fn();
        } catch (const zaln::EngineError &e) {
            Com_ClearErrorState();
            EXPECT_EQ(e.level(), ERRLVL_DROP);
            return e.what();
        }
        return "";
    }

    // The drop error's message of loading these lumps, or "" when it loads.
    static std::string LoadError(const bspLumps_t &lumps) {
        return DropMessage([&] { Load(lumps); });
    }
};

// The geometry most trace tests use:
//   brush 0: solid box 0..64 on every axis (surface flags SURF_TEST);
//   brush 1: water box x 128..192, y and z 0..64;
//   brush 2: solid wedge in x 256..320, y and z 0..64, cut by the slope
//            z <= x - 256 (normal (-1, 0, 1) / sqrt 2, flags SURF_SLOPE);
//   model 1: solid box -16..16 on every axis (for moved and turned tests).
// Two zones: area 0 / cluster 0 for x < 224, area 1 / cluster 1 above.
inline BspBuilder TestWorld() {
    BspBuilder b;
    int solid = b.AddShader("textures/test/solid", SURF_TEST, CONTENTS_SOLID);
    int water = b.AddShader("textures/test/water", 0, CONTENTS_WATER);
    int slope = b.AddShader("textures/test/slope", SURF_SLOPE, CONTENTS_SOLID);
    b.AddBox({0, 0, 0}, {64, 64, 64}, solid);
    b.AddBox({128, 0, 0}, {192, 64, 64}, water);
    const float s = 0.70710678f;
    b.AddBrush({256, 0, 0}, {320, 64, 64}, {{{-s, 0, s}, -256 * s, slope}}, solid);
    int m = b.AddModel();
    b.AddBox({-16, -16, -16}, {16, 16, 16}, solid, m);
    b.AddZone({-512, -512, -512}, {224, 512, 512}, 0, 0);
    b.AddZone({224, -512, -512}, {512, 512, 512}, 1, 1);
    return b;
}

inline constexpr int SURF_PATCH = 0x40;

// Control points of a width x height patch from a function of the column
// and row (column i at x, row j at y unless the function says otherwise).
inline std::vector<bspVec3_t> Grid(int width, int height, const std::function<bspVec3_t(int, int)> &at) {
    std::vector<bspVec3_t> points;
    for (int j = 0; j < height; j++) {
        for (int i = 0; i < width; i++) points.push_back(at(i, j));
    }
    return points;
}

inline patchCollision_t *Generate(int width, int height, const std::vector<bspVec3_t> &points) {
    std::vector<float> flat;
    for (const auto &p : points) flat.insert(flat.end(), {p.x, p.y, p.z});
    return CM_GeneratePatchFacets(width, height, reinterpret_cast<const vec3_t *>(flat.data()));
}

// A map of one patch over nothing, with a single zone.
inline bspLumps_t PatchMap(int width, int height, const std::vector<bspVec3_t> &points) {
    BspBuilder b;
    b.AddShader("textures/test/solid", SURF_TEST, CONTENTS_SOLID);
    int curve = b.AddShader("textures/test/curve", SURF_PATCH, CONTENTS_SOLID);
    b.AddPatch(curve, width, height, points);
    b.AddZone({-256, -256, -256}, {512, 512, 512}, 0, 0);
    return b.Build();
}

inline traceResult_t Trace(bspVec3_t start, bspVec3_t end, float half = 0, int mask = CONTENTS_SOLID,
                           clipModelHandle_t model = 0) {
    vec3_t s = {start.x, start.y, start.z}, e = {end.x, end.y, end.z};
    vec3_t mins = {-half, -half, -half}, maxs = {half, half, half};
    traceResult_t tr;
    CM_SweepBox(&tr, s, e, mins, maxs, model, mask, 0);
    return tr;
}

}  // namespace cmtest
