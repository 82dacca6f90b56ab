// Shared fixtures of the collision-model tests: maps built with the BSP
// writer and loaded from memory.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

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

inline traceResult_t Trace(bspVec3_t start, bspVec3_t end, float half = 0, int mask = CONTENTS_SOLID,
                           clipModelHandle_t model = 0) {
    vec3_t s = {start.x, start.y, start.z}, e = {end.x, end.y, end.z};
    vec3_t mins = {-half, -half, -half}, maxs = {half, half, half};
    traceResult_t tr;
    CM_SweepBox(&tr, s, e, mins, maxs, model, mask, 0);
    return tr;
}

}  // namespace cmtest
