// The numbers under which the server game reaches the engine's services:
// every number from 0 to 600 in this program's numbering, and the module's
// side of it (G_CallNumber) naming the same service for every one.
#include <gtest/gtest.h>

#include <vector>

#include "server/server_local.h"

namespace {

struct run_t {
    int first, last, firstService;
};

// The assigned numbers of the program, as runs.
std::vector<run_t> AssignedRuns() {
    if constexpr (zaln::kIsSinglePlayer) {
        return {{0, 1, 0},       {2, 2, G_END_GAME},   {3, 47, 2},
                {200, 211, 200}, {303, 322, 303},      {323, 323, G_AAS_FIRST_ROUTE_POINT_SEEING_GOAL},
                {324, 324, 323}, {400, 427, 400},      {500, 573, 500},
                {579, 582, 579}, {583, 583, G_FS_COPY_FILE}};
    }
    return {{0, 46, 0}, {200, 211, 200}, {303, 323, 303}, {400, 427, 400}, {500, 573, 500}, {579, 582, 579}};
}

TEST(GameNumbers, EveryNumberUpTo600NamesItsServiceOrNone) {
    std::vector<int> expected(601, -1);
    int assigned = 0;
    for (const run_t &run : AssignedRuns()) {
        for (int n = run.first; n <= run.last; n++, assigned++) expected[n] = run.firstService + n - run.first;
    }
    EXPECT_EQ(assigned, zaln::kIsSinglePlayer ? 189 : 186);
    for (int n = 0; n <= 600; n++) EXPECT_EQ(SV_GameServiceOfCall(n), expected[n]) << "number " << n;
    for (vmWord_t n : {vmWord_t{-1}, vmWord_t{100000}, vmWord_t{1000}, vmWord_t{1002}}) {
        EXPECT_EQ(SV_GameServiceOfCall(n), -1) << n;
    }
}

// What a module passes for a service is the number the engine serves it
// under.
TEST(GameNumbers, ModulesNumberEachServiceAsTheEngineServesIt) {
    for (int n = 0; n <= 600; n++) {
        const int service = SV_GameServiceOfCall(n);
        if (service < 0) continue;
        EXPECT_EQ(G_CallNumber(static_cast<gameSyscallNumber_t>(service)), n) << "service " << service;
    }
    EXPECT_EQ(G_CallNumber(G_MILLISECONDS), zaln::kIsSinglePlayer ? 3 : 2);
    EXPECT_EQ(G_CallNumber(G_GET_TAG), zaln::kIsSinglePlayer ? 47 : 46);
    EXPECT_EQ(G_CallNumber(static_cast<gameSyscallNumber_t>(323)), zaln::kIsSinglePlayer ? 324 : 323);
}

}  // namespace
