// The end-of-game request of the single-player client: the error routine's
// end of the game sets it once the client is disconnected, and the next
// client frame takes it to open the end-of-game menu.
#include "client/cl_local.h"

namespace {

bool endgameRequested;

}  // namespace

void CL_RequestEndgameMenu() { endgameRequested = true; }

int CL_TakeEndgameRequest() {
    const bool requested = endgameRequested;
    endgameRequested = false;
    return requested ? 1 : 0;
}
