// Stands in for the parts of the renderer built later: fog settings and sky
// coordinates. Each export does nothing and gives the "none" answer of its
// kind, so callers run as they would with nothing loaded.
#include "renderer/tr_local.h"

#include <cstring>

void R_PlaceholderStartup() {}

void R_FillPlaceholderExports(rendererExports_t *exports) {
    exports->ConfigureFog = RE_ConfigureFog;
}

void RE_ConfigureFog(int, int, int, float, float, float, float) {}
void R_BuildSkyTexCoords(float) {}
bool R_FogVariableRegistered(int) { return false; }
void R_ApplyGLFog(int) {}
void R_DisableGLFog() {}
void R_EnableGLFog() {}
int R_FogSwitchedToLast() { return 0; }
// No sky box or clouds yet: a sky draws its own stages.
void RB_IterateSkyStage() { RB_IterateGenericStages(); }
