// The numbers under which the multiplayer programs serve the server game's
// system calls: each assigned number is the service of the same name in
// gameSyscallNumber_t.
#include "server/server_local.h"

namespace {

struct callRun_t {
    int first, last;
};

constexpr callRun_t ASSIGNED_RUNS[] = {{0, 46}, {200, 211}, {303, 323}, {400, 427}, {500, 573}, {579, 582}};

}  // namespace

int SV_GameServiceOfCall(vmWord_t number) {
    for (const callRun_t &run : ASSIGNED_RUNS) {
        if (number >= static_cast<vmWord_t>(run.first) && number <= static_cast<vmWord_t>(run.last)) {
            return static_cast<int>(number);
        }
    }
    return -1;
}
