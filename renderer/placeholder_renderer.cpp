// Stands in for the parts of the renderer built later: models, skins,
// the world map, scenes, marks, tags, global fog, shadows and sky coordinates. Each export does
// nothing and gives the "none" answer of its kind (handle 0, no fragments,
// no tag, empty bounds, no entity token), so callers run as they would with
// nothing loaded; no renderer scene is drawn.
#include "renderer/tr_local.h"

#include <cstring>

namespace {

const byte *attachedVisData;

int RegisterNothing(const char *) { return 0; }
void LoadWorldMap(const char *) {}
int QuerySkinModel(int, const char *, char *buffer64) {
    if (buffer64) buffer64[0] = '\0';
    return 0;
}
int ModelSurfaceShader(int, int) { return 0; }
void AttachVisData(const byte *vis) { attachedVisData = vis; }
void ResetScene() {}
void AddRefEntityToScene(const renderEntity_t *) {}
void AddPolyToScene(int, int, const polyVertex_t *) {}
void AddPolysToScene(int, int, const polyVertex_t *, int) {}
void AddDynamicLight(const vec3_t, float, float, float, float, int) {}
void AddCoronaFlare(const vec3_t, float, float, float, float, int, int) {}
void RenderScene(const sceneDef_t *) {}
int ProjectMarkFragments(int, const vec3_t *, const vec3_t, int, float *, int, markFragment_t *) { return 0; }
int InterpolateTag(orientationRecord_t *, const renderEntity_t *, const char *, int) { return -1; }
void GetModelBounds(int, vec3_t mins, vec3_t maxs) {
    for (int i = 0; i < 3; i++) mins[i] = maxs[i] = 0;
}
int NextEntityToken(char *buffer, int size) {
    if (buffer && size > 0) buffer[0] = '\0';
    return 0;
}

}  // namespace

void R_PlaceholderStartup() { attachedVisData = nullptr; }

void R_FillPlaceholderExports(rendererExports_t *exports) {
    exports->RegisterModel = RE_RegisterModel;
    exports->RegisterSkin = RegisterNothing;
    exports->LoadWorldMap = LoadWorldMap;
    exports->QuerySkinModel = QuerySkinModel;
    exports->ModelSurfaceShader = ModelSurfaceShader;
    exports->AttachVisData = AttachVisData;
    exports->ResetScene = ResetScene;
    exports->AddRefEntityToScene = AddRefEntityToScene;
    exports->AddPolyToScene = AddPolyToScene;
    exports->AddPolysToScene = AddPolysToScene;
    exports->AddDynamicLight = AddDynamicLight;
    exports->AddCoronaFlare = AddCoronaFlare;
    exports->ConfigureFog = RE_ConfigureFog;
    exports->RenderScene = RenderScene;
    exports->ProjectMarkFragments = ProjectMarkFragments;
    exports->InterpolateTag = InterpolateTag;
    exports->GetModelBounds = GetModelBounds;
    exports->NextEntityToken = NextEntityToken;
}

int RE_RegisterModel(const char *) { return 0; }
void RE_ConfigureFog(int, int, int, float, float, float, float) {}
void R_BuildSkyTexCoords(float) {}
drawSurfaceRecord_t *R_DrawSurfacesOfCommand(const void *, int *count) {
    *count = 0;
    return nullptr;
}
// No draw-surfaces command is queued yet: a walk of the command list ends
// at one.
int R_DrawSurfacesCommandSize() { return 0; }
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

void R_ListSkins_f() {}
void R_ListModels_f() {}
void R_ShowTagInfo_f() {}

void R_ShowDebugPolygon(int, int, const float *) {}
