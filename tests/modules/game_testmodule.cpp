// A server game for the server's tests: it makes whatever system call the
// test asks for, with the test's words, and keeps a little state of its own
// so a test can see whether a restart started it afresh.
//
// Built with GAMETEST_VERSION=n it stands in for a user interface instead:
// command 0 answers the interface version n, and every other command of the
// engine's is answered 0 (and counted), while the relay works as before.
#include "server/game_interface.h"
#include "tests/modules/game_testmodule.h"

#define TESTMOD_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

vmSystemCall_t syscalls;
int initCount;  // GMCMD_INIT calls since this copy was loaded
int lastRestartFlag = -1;
vmWord_t mark;

}  // namespace

TESTMOD_EXPORT void dllEntry(vmSystemCall_t systemCalls) { syscalls = systemCalls; }

TESTMOD_EXPORT vmWord_t vmMain(int command, vmWord_t a0, vmWord_t a1, vmWord_t a2, vmWord_t a3, vmWord_t a4,
                               vmWord_t a5, vmWord_t a6, vmWord_t a7, vmWord_t a8, vmWord_t a9, vmWord_t a10,
                               vmWord_t a11, vmWord_t a12, vmWord_t a13, vmWord_t a14, vmWord_t a15) {
#ifdef GAMETEST_VERSION
    if (command == 0) return GAMETEST_VERSION;
    if (command < GAMETEST_RELAY) {
        initCount++;
        return 0;
    }
#endif
    switch (command) {
    case GMCMD_INIT:
        initCount++;
        lastRestartFlag = static_cast<int>(a2);
        return 0;
    case GAMETEST_RELAY:
        // a0 is the call number, a1..a15 its arguments.
        return syscalls(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15);
    case GAMETEST_INIT_COUNT:
        return initCount;
    case GAMETEST_RESTART_FLAG:
        return lastRestartFlag;
    case GAMETEST_SET_MARK:
        mark = a0;
        return 0;
    case GAMETEST_GET_MARK:
        return mark;
    default:
        return 0;
    }
}
