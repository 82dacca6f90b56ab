// Stands in for the parts of the renderer built later: the world map, fog
// settings and volumes, shadows, marks and sky coordinates. Each export
// does nothing and gives the "none" answer of its kind (no fragments, no
// entity token), so callers run as they would with nothing loaded.
#include "renderer/tr_local.h"

#include <cstring>

namespace {

const byte *attachedVisData;

void LoadWorldMap(const char *) {}
void AttachVisData(const byte *vis) { attachedVisData = vis; }
int ProjectMarkFragments(int, const vec3_t *, const vec3_t, int, float *, int, markFragment_t *) { return 0; }
int NextEntityToken(char *buffer, int size) {
    if (buffer && size > 0) buffer[0] = '\0';
    return 0;
}

}  // namespace

void R_PlaceholderStartup() { attachedVisData = nullptr; }

void R_FillPlaceholderExports(rendererExports_t *exports) {
    exports->LoadWorldMap = LoadWorldMap;
    exports->AttachVisData = AttachVisData;
    exports->ConfigureFog = RE_ConfigureFog;
    exports->ProjectMarkFragments = ProjectMarkFragments;
    exports->NextEntityToken = NextEntityToken;
}

void RE_ConfigureFog(int, int, int, float, float, float, float) {}
void R_BuildSkyTexCoords(float) {}
const fogVolume_t *R_FogVolume(int) { return nullptr; }
bool R_FogVariableRegistered(int) { return false; }
void R_ApplyGLFog(int) {}
void R_DisableGLFog() {}
void R_EnableGLFog() {}
int R_FogSwitchedToLast() { return 0; }
void RB_DeformToShadowPlane() {}
void RB_ShadowTessEnd() {}
// No sky box or clouds yet: a sky draws its own stages.
void RB_IterateSkyStage() { RB_IterateGenericStages(); }
