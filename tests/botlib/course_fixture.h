// Worlds whose engine side comes from a description: point contents of
// water boxes, inline model bounds and the map's entity text, and the
// course map of tools/ served as map "course".
#pragma once

#include <string>
#include <vector>

#include "tests/botlib/aas_fixture.h"
#include "tools/course_map_writer.h"

namespace zaln::test {

class CourseTest : public AasTest {
protected:
    void SetUp() override {
        Current() = this;
        imports.table.PointContents = [](const float *p) {
            int contents = 0;
            for (const auto &w : Current()->liquids) {
                if (p[0] >= w.box.mins.x && p[0] <= w.box.maxs.x && p[1] >= w.box.mins.y && p[1] <= w.box.maxs.y &&
                    p[2] >= w.box.mins.z && p[2] <= w.box.maxs.z) {
                    contents |= w.contents;
                }
            }
            return contents;
        };
        imports.table.ModelBounds = [](int model, const float *, float *mins, float *maxs, float *origin) {
            const auto &models = Current()->models;
            for (int i = 0; i < 3; i++) {
                mins[i] = maxs[i] = 0;
                if (origin) origin[i] = 0;  // the origin is optional
            }
            if (model < 1 || model > static_cast<int>(models.size())) return;
            const tools::courseBox_t &m = models[static_cast<size_t>(model - 1)];
            const float lo[3] = {m.mins.x, m.mins.y, m.mins.z}, hi[3] = {m.maxs.x, m.maxs.y, m.maxs.z};
            for (int i = 0; i < 3; i++) mins[i] = lo[i], maxs[i] = hi[i];
        };
        AasTest::SetUp();
    }
    void TearDown() override {
        AasTest::TearDown();
        Current() = nullptr;
    }

    // Every travel type the movement knows.
    static int Travel() {
        int flags = TRAVELFLAG_AIR | TRAVELFLAG_WATER;
        for (int t = BTT_WALK; t <= BTT_FUNC_BOB; t++) flags |= AAS_TravelTypeFlag(t);
        return flags & ~TRAVELFLAG_INVALID;
    }

    static botGoal_t Goal(float x, float y, float z) {
        botGoal_t g{};
        g.origin[0] = x, g.origin[1] = y, g.origin[2] = z;
        // Points given on a floor: their area is the one just above it.
        const float above[3] = {x, y, z + 1};
        g.areanum = AAS_PointAreaNum(above);
        return g;
    }

    // One frame of movement of a bot (client 2) standing on the point given
    // (its origin just above it): the result and the input it made.
    struct moveFrame_t {
        botMoveResult_t result;
        botInputRecord_t input;
    };
    moveFrame_t MoveFrame(int handle, const float *origin, const botGoal_t &goal, int flags,
                          const float *velocity = nullptr) {
        botMoveInit_t init{};
        for (int i = 0; i < 3; i++) init.origin[i] = origin[i];
        init.origin[2] += 1;
        if (velocity) {
            for (int i = 0; i < 3; i++) init.velocity[i] = velocity[i];
        }
        init.entitynum = 1;
        init.client = 2;
        init.thinktime = 0.1f;
        init.presencetype = PRES_NORMAL;
        init.initflags = flags;
        exports->BotMoveStateInit(handle, &init);
        moveFrame_t f{};
        exports->BotMoveTowardGoal(&f.result, handle, &goal, Travel());
        exports->BotAct_TakeInput(2, 0.1f, &f.input);
        exports->BotAct_ResetInput(2, nullptr);
        return f;
    }

    // Serves the course as map "course".
    void UseCourse() {
        const tools::courseDesc_t course = tools::Course_Describe();
        for (const tools::courseBox_t &w : course.water) liquids.push_back({w, 0x20});
        models = course.models;
        imports.entityText = tools::Course_BuildMap(course).entities;
        imports.files["maps/course_b0.aas"] = Bytes(tools::Course_BuildAreas(course));
        imports.files["maps/course_b1.aas"] = Bytes(tools::Course_BuildAreas(course));
    }

    // Frames until both worlds are ready (at most the given number).
    int RunFrames(int most = 10000) {
        int frames = 0;
        for (; frames < most; frames++) {
            time += 0.05f;
            exports->BotStartFrame(time);
            if (aasWorlds[0].initialized && (aasWorlds[1].initialized || !aasWorlds[1].loaded)) break;
        }
        AAS_SetCurrentWorld(0);
        return frames + 1;
    }

    static CourseTest *&Current() {
        static CourseTest *current = nullptr;
        return current;
    }

    struct liquid_t {
        tools::courseBox_t box;
        int contents;
    };
    std::vector<liquid_t> liquids;
    std::vector<tools::courseBox_t> models;
    float time = 1;
};

}  // namespace zaln::test
