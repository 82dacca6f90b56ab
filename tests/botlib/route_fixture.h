// Worlds for the routing tests and a fake server game: traces that find a
// floor 24 units below any point above it and see between two points when
// every step of the line lies in free space of the loaded world.
#pragma once

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "tests/botlib/aas_fixture.h"

namespace zaln::test {

// A walk reachability both ways through a point two boxes share.
inline void Walk(tools::AasBuilder &b, int from, int to, float x, float y, int time = 1) {
    const float at[3] = {x, y, 24};
    b.AddReachability(from, to, 2, at, at, time);
    b.AddReachability(to, from, 2, at, at, time);
}

// 1 when the straight line between two points stays in free space.
inline int LineOfSight(const float *a, const float *b) {
    const float length = std::sqrt((b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]) +
                                   (b[2] - a[2]) * (b[2] - a[2]));
    const int steps = static_cast<int>(length / 4) + 1;
    for (int k = 0; k <= steps; k++) {
        const float f = static_cast<float>(k) / static_cast<float>(steps);
        const float p[3] = {a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f, a[2] + (b[2] - a[2]) * f};
        if (!AAS_PointAreaNum(p)) return 0;
    }
    return 1;
}

class RouteTest : public AasTest {
protected:
    // The imports are set before the library copies the table.
    void SetUp() override {
        Current() = this;
        imports.table.Trace = [](botTraceResult_t *r, const float *start, const float *mins, const float *,
                                 const float *end, int, int) {
            *r = botTraceResult_t{};
            r->entityNum = 1023;
            r->fraction = 1;
            for (int i = 0; i < 3; i++) r->endpos[i] = end[i];
            const bool box = mins && (mins[0] || mins[1] || mins[2]);
            if (box) {
                // Straight down onto the floor at z = 0.
                if (start[2] > 24 && end[2] < 24) {
                    r->fraction = (start[2] - 24) / (start[2] - end[2]);
                    r->endpos[2] = 24;
                }
                return;
            }
            if (!LineOfSight(start, end)) r->fraction = 0.5f;
        };
        // Liquid below z = 10.
        imports.table.PointContents = [](const float *p) { return p[2] < 10 ? 0x20 : 0; };
        imports.table.VisibleFrom = [](const float *src, int, const float *dest, int, int) {
            Current()->visibleAsked.push_back(AAS_PointAreaNum(dest));
            return LineOfSight(src, dest);
        };
        imports.table.AttackFrom = [](int, int, const float *point, int, int) {
            const int area = AAS_PointAreaNum(point);
            Current()->attackAsked.push_back(area);
            return Current()->attackYes.count(area) ? 1 : 0;
        };
        AasTest::SetUp();
    }

    void TearDown() override {
        Current() = nullptr;
        AasTest::TearDown();
    }

    // Loads the world as map "test" and runs the frame that sets routing up.
    void LoadAndStart(const tools::aasWorldLumps_t &w, bool both = false) {
        ASSERT_EQ(Load(w, both), BLR_OK);
        Frame();
        AAS_SetCurrentWorld(0);
        ASSERT_TRUE(AAS_IsInitialized());
    }

    // One more library frame: a new world time and a fresh update count.
    void Frame() {
        time += 0.05f;
        exports->BotStartFrame(time);
        AAS_SetCurrentWorld(0);
    }

    void Restart() {
        exports->BotLibShutdown();
        AAS_BSPEntitiesFree();
        for (aasWorld_t &w : aasWorlds) w = aasWorld_t{};
        aasWorld = &aasWorlds[0];
        imports.prints.clear();
        time = 1;  // the same world times as the first load
        exports->BotLibSetVariable("sv_mapChecksum", "1234");
    }

    static RouteTest *&Current() {
        static RouteTest *current = nullptr;
        return current;
    }

    float time = 1;
    std::vector<int> visibleAsked;
    std::vector<int> attackAsked;
    std::map<int, int> attackYes;
};

}  // namespace zaln::test
