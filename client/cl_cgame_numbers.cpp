// The numbers under which the multiplayer programs serve the client game's
// system calls: each assigned number is the service of the same name in
// cgameSysCall_t.
#include "client/cl_local.h"

int CL_CgameServiceOfCall(vmWord_t number) {
    return number >= 0 && number < static_cast<vmWord_t>(CG_SYSCALL_LIMIT) ? static_cast<int>(number) : -1;
}
