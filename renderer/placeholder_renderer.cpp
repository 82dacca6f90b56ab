// Stands in for the parts of the renderer built later: sky coordinates.
// Each export does nothing and gives the "none" answer of its kind, so
// callers run as they would with nothing loaded.
#include "renderer/tr_local.h"

#include <cstring>

void R_PlaceholderStartup() {}

void R_FillPlaceholderExports(rendererExports_t *exports) {
    exports->ConfigureFog = RE_ConfigureFog;
}

void R_BuildSkyTexCoords(float) {}
// No sky box or clouds yet: a sky draws its own stages.
void RB_IterateSkyStage() { RB_IterateGenericStages(); }
