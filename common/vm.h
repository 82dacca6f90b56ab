// The game-module host: loads the server game, the client game and the user
// interface as native libraries, calls their entry point and carries their
// system calls back to the subsystem that serves each of them.
#pragma once

#include "common/game_abi.h"
#include "common/types.h"

// Slots of loaded modules: the server game, the client game, the interface.
inline constexpr int VM_MAX_MODULES = 3;
inline constexpr int VM_MAX_NAME = 64;
inline constexpr int VM_MAX_PATH = 64;

// The engine function that serves one module's system calls: words[0] is
// the call number, words[1..15] its arguments.
typedef vmWord_t (*vmSyscallHandler_t)(vmWord_t *words);

struct vm_t {
    vmSyscallHandler_t systemCallHandler;
    char name[VM_MAX_NAME];          // "mogame", "cgame", "ui"; empty when free
    char libraryPath[VM_MAX_PATH];   // the path that loaded
    void *libraryHandle;             // null when no library is loaded
    vmEntryPoint_t entryPoint;       // the module's "vmMain"
};

// Registers vm_cgame, vm_game, vm_ui and the commands vmprofile and vminfo;
// clears the slots.
void VM_Startup();

// The slot of a module, loading it when the name is new. Null when the
// library did not load (the caller reports it). Bad parameters and a full
// table are fatal.
vm_t *VM_Create(const char *name, vmSyscallHandler_t handler);
// Reloads a loaded module in place; a slot without a library is returned
// unchanged.
vm_t *VM_Restart(vm_t *vm);
// Unloads one slot, or all of them (whenever the hunk is cleared). Released
// while a call into any module is active (a system call that restarts or
// ends a game), a library stays mapped until no module code can be on the
// stack: the outermost call returning, or VM_UnloadReleased at an error's
// recovery point.
void VM_Release(vm_t *vm);
void VM_UnloadAll();
// Unloads the libraries released during calls, once no call is active.
void VM_UnloadReleased();

// Calls a module's entry point with a command and words[0..15]; answers its
// whole result word. A null slot is fatal.
vmWord_t VM_CallWords(vm_t *vm, int command, const vmWord_t *words);

// Calls a module with up to sixteen integer or pointer arguments; missing
// ones are passed as 0. The result is the whole word: a caller that expects
// an int narrows it, one that expects a pointer passes it through
// VM_MapPointerFor.
template <typename... Args>
inline vmWord_t VM_Call(vm_t *vm, int command, Args... args) {
    static_assert(sizeof...(Args) <= VM_ENTRY_ARGS, "a module command takes at most sixteen arguments");
    static_assert(((std::is_integral_v<Args> || std::is_enum_v<Args> || std::is_pointer_v<Args> ||
                    std::is_same_v<Args, std::nullptr_t>) && ...),
                  "module commands take integer or pointer arguments");
    vmWord_t words[VM_ENTRY_ARGS] = {VM_ToWord(args)...};
    return VM_CallWords(vm, command, words);
}

// The module that was last entered (null when none).
vm_t *VM_Current();
// A module's pointer argument: unchanged while a module is current, else null.
void *VM_MapPointer(vmWord_t pointer);
// A pointer result of a module command: unchanged when vm is not null.
void *VM_MapPointerFor(const vm_t *vm, vmWord_t pointer);

// While non-zero, VM_Call prints every command number.
void VM_SetDebugLevel(int level);

// The function every module receives through dllEntry: hands the call to the
// current module's handler.
vmWord_t VM_SystemCallBridge(vmWord_t number, vmWord_t a1, vmWord_t a2, vmWord_t a3, vmWord_t a4,
                             vmWord_t a5, vmWord_t a6, vmWord_t a7, vmWord_t a8, vmWord_t a9,
                             vmWord_t a10, vmWord_t a11, vmWord_t a12, vmWord_t a13, vmWord_t a14,
                             vmWord_t a15);

// "vminfo"
void VM_HandleVminfo();
