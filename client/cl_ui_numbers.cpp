// The numbers under which the multiplayer client serves the user
// interface's system calls: each assigned number is the service of the same
// name in uiSysCall_t.
#include "client/cl_local.h"

int CL_UiServiceOfCall(vmWord_t number) {
    return number >= 0 && number <= static_cast<vmWord_t>(UISYS_NOTHING_99) ? static_cast<int>(number) : -1;
}
