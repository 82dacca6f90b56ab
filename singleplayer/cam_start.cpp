// The single-player program's start of a camera slot, the client game's
// start call there: the path starts afresh (its speed changes cleared, the
// camera started, then the timing prepared).
#include "cameras/cam_local.h"

void CL_StartCameraSlot(int slot, int time) {
    // A bad slot has no path; a slot without a camera position is refused
    // by the start itself.
    if (ornCameraPath *path = Cam_PathOfSlot(slot)) path->Start(time);
}
