// A game module for the host's tests. Built several times with different
// definitions:
//   TESTMOD_NO_VMMAIN     exports no "vmMain"
//   TESTMOD_NO_DLLENTRY   exports no "dllEntry"
//   TESTMOD_VERSION=n     the interface version it answers to command 0
//   TESTMOD_FAIL_START=n  a server game whose start (command 0) fails: 1 by
//                         the error call, 2 by a call number no engine has;
//                         its shutdown (command 1) does nothing
// Its dllEntry sets the environment variable ZALN_TESTMOD_DLLENTRY to the
// module's TESTMOD_TAG, so a test sees whether it ran even after the
// library was unloaded again.
#include <cstdlib>
#include <string>

#include "common/game_abi.h"
#include "tests/modules/vm_testmodule.h"

#ifndef TESTMOD_VERSION
#define TESTMOD_VERSION 4
#endif
#ifndef TESTMOD_TAG
#define TESTMOD_TAG "vmtest"
#endif

#define TESTMOD_EXPORT extern "C" __attribute__((visibility("default")))

#ifndef TESTMOD_NO_VMMAIN
namespace {

vmSystemCall_t syscalls;
int dllEntryCalls;
int unwoundGuards;
const char kRefusal[] = "You are banned from this server.";

// Counts its destruction: shows that an error thrown by the engine inside a
// system call ran the module's destructors on its way out.
// The count also goes to ZALN_TESTMOD_UNWOUND, readable after an unload.
struct UnwindGuard {
    ~UnwindGuard() {
        unwoundGuards++;
        setenv("ZALN_TESTMOD_UNWOUND", std::to_string(unwoundGuards).c_str(), 1);
    }
};

vmWord_t Call(vmWord_t number, vmWord_t a1 = 0, vmWord_t a2 = 0, vmWord_t a3 = 0) {
    return syscalls(number, a1, a2, a3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

}  // namespace
#else
namespace {
vmSystemCall_t syscalls;
int dllEntryCalls;
}  // namespace
#endif

#ifndef TESTMOD_NO_DLLENTRY
TESTMOD_EXPORT void dllEntry(vmSystemCall_t systemCalls) {
    syscalls = systemCalls;
    dllEntryCalls++;
    setenv("ZALN_TESTMOD_DLLENTRY", TESTMOD_TAG, 1);
}
#endif

#ifndef TESTMOD_NO_VMMAIN
TESTMOD_EXPORT vmWord_t vmMain(int command, vmWord_t a0, vmWord_t a1, vmWord_t a2, vmWord_t a3, vmWord_t a4,
                               vmWord_t a5, vmWord_t a6, vmWord_t a7, vmWord_t a8, vmWord_t a9, vmWord_t a10,
                               vmWord_t a11, vmWord_t a12, vmWord_t a13, vmWord_t a14, vmWord_t a15) {
#ifdef TESTMOD_FAIL_START
    if (command == 0) {
        UnwindGuard guard;
        if (TESTMOD_FAIL_START == 1) return Call(1, VM_ToWord("the test game refuses to start"));
        return Call(9999);
    }
    if (command == 1) return 0;
#endif
    switch (command) {
    case TESTMOD_GET_VERSION:
        return TESTMOD_VERSION;
    case TESTMOD_SYSCALL:
        return Call(a0, a1, a2, a3);
    case TESTMOD_SYSCALL_GUARDED: {
        UnwindGuard guard;
        return Call(a0, a1, a2, a3);
    }
    case TESTMOD_UNWOUND_GUARDS:
        return unwoundGuards;
    case TESTMOD_REFUSAL_TEXT:
        return VM_ToWord(kRefusal);
    case TESTMOD_CHECKSUM_ARGS: {
        // Each word weighted by its position: a word dropped, cut to 32 bits
        // or moved to another position changes the answer.
        const vmWord_t w[VM_ENTRY_ARGS] = {a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15};
        vmWord_t sum = 0;
        for (int i = 0; i < VM_ENTRY_ARGS; i++) sum += w[i] * (i + 1);
        return sum;
    }
    case TESTMOD_DLLENTRY_CALLS:
        return dllEntryCalls;
    case TESTMOD_NEGATIVE:
        return -1;
    case TESTMOD_SYSCALL_ALL_WORDS:
        // Passes a0 as the call number and 101..115 as its arguments.
        return syscalls(a0, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115);
    default:
        return 0;
    }
}
#endif
