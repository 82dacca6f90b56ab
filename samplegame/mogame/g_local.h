// The sample server game's own declarations.
#pragma once

#include <cstdarg>
#include <cstdio>

#include "samplegame/mogame/g_public.h"

// The engine's system-call function, set once by dllEntry.
extern vmSystemCall_t gameSyscall;

// One system call with up to fifteen arguments; the unused words are 0.
template <typename... Args>
inline vmWord_t G_Syscall(gameImport_t number, Args... args) {
    static_assert(sizeof...(Args) <= VM_SYSCALL_ARGS, "a system call takes at most fifteen arguments");
    vmWord_t w[VM_SYSCALL_ARGS] = {VM_ToWord(args)...};
    return gameSyscall(number, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11],
                       w[12], w[13], w[14]);
}

// The game's own printing: formatted here, printed by the engine's console.
void G_Printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void G_Error(const char *format, ...) __attribute__((format(printf, 1, 2)));
