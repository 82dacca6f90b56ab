// The game-module host.
//
// Modules are native libraries in the engine's address space: a slot records
// the library, its entry point and the engine function that serves the
// module's system calls. Every module receives the same bridge function at
// load time; the bridge hands a call to the handler of the module most
// recently entered, so a module's calls reach its own subsystem even when
// one module's call nests inside another's.
#include <exception>

#include "common/common.h"
#include "platform/platform.h"

namespace {

vm_t vmTable[VM_MAX_MODULES];
vm_t *currentVm;
int vmTraceLevel;

// Calls into modules now on the stack, and the libraries released meanwhile.
// A module restarted over and over inside one call could release more than
// the table holds; those few stay loaded for good rather than be unloaded
// under running code.
constexpr int VM_MAX_RELEASED = 16;
int activeCalls;
void *releasedLibraries[VM_MAX_RELEASED];
int releasedCount;

void ClearSlot(vm_t *vm) { *vm = vm_t{}; }

void UnloadLibrary(void *handle) {
    if (!handle) return;
    if (activeCalls == 0) {
        Sys_UnloadDll(handle);
        return;
    }
    if (releasedCount < VM_MAX_RELEASED) releasedLibraries[releasedCount++] = handle;
}

// Restores the module that was current before a call, on return and when an
// error unwinds through the call alike: a nested call must not leave the
// inner module current for the outer one's remaining system calls. The
// outermost call's normal return also unloads what was released during it;
// while an error unwinds, that waits for the recovery point, past every
// frame of the module.
class CurrentVmScope {
public:
    explicit CurrentVmScope(vm_t *vm) : previous_(currentVm) {
        currentVm = vm;
        activeCalls++;
    }
    ~CurrentVmScope() {
        if (previous_) currentVm = previous_;
        activeCalls--;
        if (activeCalls == 0 && std::uncaught_exceptions() == 0) VM_UnloadReleased();
    }
    CurrentVmScope(const CurrentVmScope &) = delete;
    CurrentVmScope &operator=(const CurrentVmScope &) = delete;

private:
    vm_t *previous_;
};

void VM_Profile_f() {}

}  // namespace

void VM_Startup() {
    Cvar_Get("vm_cgame", "0", CVF_SAVED);
    Cvar_Get("vm_game", "0", CVF_SAVED);
    Cvar_Get("vm_ui", "0", CVF_SAVED);
    Cmd_AddCommand("vmprofile", VM_Profile_f);
    Cmd_AddCommand("vminfo", VM_HandleVminfo);
    for (vm_t &vm : vmTable) ClearSlot(&vm);
    currentVm = nullptr;
}

vm_t *VM_Create(const char *name, vmSyscallHandler_t handler) {
    if (!name || !name[0] || !handler) Com_RaiseError(ERRLVL_FATAL, "VM_Create: bad parms");

    vm_t *vm = nullptr;
    for (vm_t &slot : vmTable) {
        if (slot.name[0] && !Ko_strcmpnocase(slot.name, name)) {
            if (slot.libraryHandle) return &slot;
            // An earlier load of this module failed: try it again rather than
            // hand out a slot that has no code behind it, which the caller
            // would take for a loaded module.
            vm = &slot;
            break;
        }
    }
    if (!vm) {
        for (vm_t &slot : vmTable) {
            if (!slot.name[0]) {
                vm = &slot;
                break;
            }
        }
    }
    if (!vm) Com_RaiseError(ERRLVL_FATAL, "VM_Create: no free vm_t");

    Ko_strncpyz(vm->name, name, sizeof(vm->name));
    vm->systemCallHandler = handler;
    vm->libraryPath[0] = '\0';
    vm->entryPoint = nullptr;
    // The loader may raise a drop error (the pure-server rule); the slot then
    // keeps its name and handler without a library until VM_UnloadAll.
    vm->libraryHandle = Sys_LoadDll(vm->name, vm->libraryPath, &vm->entryPoint, VM_SystemCallBridge);
    if (!vm->libraryHandle) {
        vm->entryPoint = nullptr;
        // The caller's error says only that the module failed; the reason
        // goes out with it.
        Com_PrintMessage("Couldn't load module %s: %s\n", vm->name, Sys_DllLoadFailure());
        return nullptr;
    }
    return vm;
}

vm_t *VM_Restart(vm_t *vm) {
    if (!vm || !vm->libraryHandle) return vm;
    char name[VM_MAX_NAME];
    Ko_strncpyz(name, vm->name, sizeof(name));
    vmSyscallHandler_t handler = vm->systemCallHandler;
    VM_Release(vm);
    return VM_Create(name, handler);
}

void VM_Release(vm_t *vm) {
    if (!vm) return;
    UnloadLibrary(vm->libraryHandle);
    ClearSlot(vm);
    currentVm = nullptr;
}

void VM_UnloadAll() {
    for (vm_t &vm : vmTable) {
        UnloadLibrary(vm.libraryHandle);
        ClearSlot(&vm);
    }
    currentVm = nullptr;
    VM_UnloadReleased();
}

void VM_UnloadReleased() {
    if (activeCalls != 0) return;
    while (releasedCount > 0) Sys_UnloadDll(releasedLibraries[--releasedCount]);
}

vmWord_t VM_CallWords(vm_t *vm, int command, const vmWord_t *w) {
    if (!vm) Com_RaiseError(ERRLVL_FATAL, "VM_Call with NULL vm");
    CurrentVmScope scope(vm);
    if (vmTraceLevel) Com_PrintMessage("VM_Call( %i )\n", command);
    if (!vm->entryPoint) return 0;
    return vm->entryPoint(command, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10],
                          w[11], w[12], w[13], w[14], w[15]);
}

vm_t *VM_Current() { return currentVm; }

void *VM_MapPointer(vmWord_t pointer) {
    if (!currentVm) return nullptr;
    return reinterpret_cast<void *>(pointer);
}

void *VM_MapPointerFor(const vm_t *vm, vmWord_t pointer) {
    if (!vm) return nullptr;
    return reinterpret_cast<void *>(pointer);
}

void VM_SetDebugLevel(int level) { vmTraceLevel = level; }

vmWord_t VM_SystemCallBridge(vmWord_t number, vmWord_t a1, vmWord_t a2, vmWord_t a3, vmWord_t a4,
                             vmWord_t a5, vmWord_t a6, vmWord_t a7, vmWord_t a8, vmWord_t a9,
                             vmWord_t a10, vmWord_t a11, vmWord_t a12, vmWord_t a13, vmWord_t a14,
                             vmWord_t a15) {
    // A module can only run inside VM_Call, so a current module always
    // exists here; a library that calls back from its own thread or after
    // its slot was released gets a drop error rather than a null call.
    if (!currentVm || !currentVm->systemCallHandler) {
        Com_RaiseError(ERRLVL_DROP, "VM_SystemCallBridge: system call %lld with no module running",
                       static_cast<long long>(number));
    }
    vmWord_t words[VM_SYSCALL_WORDS] = {number, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15};
    return currentVm->systemCallHandler(words);
}

void VM_HandleVminfo() {
    Com_PrintMessage("Registered virtual machines:\n");
    for (const vm_t &vm : vmTable) {
        if (!vm.name[0]) break;
        Com_PrintMessage("%s : ", vm.name);
        if (vm.libraryHandle) Com_PrintMessage("native\n");
    }
}
