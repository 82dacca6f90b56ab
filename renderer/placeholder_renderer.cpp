// Stands in for the parts of the renderer built later: fog settings,
// shadows, marks and sky coordinates. Each export does nothing and gives the
// "none" answer of its kind (no fragments), so callers run as they would
// with nothing loaded.
#include "renderer/tr_local.h"

#include <cstring>

namespace {

int ProjectMarkFragments(int, const vec3_t *, const vec3_t, int, float *, int, markFragment_t *) { return 0; }

}  // namespace

void R_PlaceholderStartup() {}

void R_FillPlaceholderExports(rendererExports_t *exports) {
    exports->ConfigureFog = RE_ConfigureFog;
    exports->ProjectMarkFragments = ProjectMarkFragments;
}

void RE_ConfigureFog(int, int, int, float, float, float, float) {}
void R_BuildSkyTexCoords(float) {}
bool R_FogVariableRegistered(int) { return false; }
void R_ApplyGLFog(int) {}
void R_DisableGLFog() {}
void R_EnableGLFog() {}
int R_FogSwitchedToLast() { return 0; }
void RB_DeformToShadowPlane() {}
void RB_ShadowTessEnd() {}
// No sky box or clouds yet: a sky draws its own stages.
void RB_IterateSkyStage() { RB_IterateGenericStages(); }
