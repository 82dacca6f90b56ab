// The renderer's own blocks come from the engine's zone, under the
// renderer's tag, so that one call releases them all.
#include "renderer/tr_local.h"

void *R_ZoneAlloc(int size) { return ri.zoneAlloc(size); }
void R_ZoneFree(void *block) { ri.zoneFree(block); }
void R_ZoneFreeAll() { ri.zoneFreeRendererBlocks(); }
