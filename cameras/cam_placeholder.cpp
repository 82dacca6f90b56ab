// Until camera files are read, every slot is empty: nothing loads and no
// path runs, which the client game sees as a camera file it does not have.
#include "cameras/cameras.h"

#define ZALN_WEAK __attribute__((weak))

ZALN_WEAK int Cam_LoadPath(int, const char *) { return 0; }
ZALN_WEAK void Cam_StartPath(int, int) {}
ZALN_WEAK int Cam_GetPathView(int, int, float *, float *, float *) { return 0; }
