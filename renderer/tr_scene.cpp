// Scenes: between RE_ResetScene and R_RenderScene the modules add entities,
// polygons, dynamic lights and coronas to the frame's lists; R_RenderScene
// then renders one view of what was added since the last scene. The lists
// live for one frame and are emptied by RE_FinishFrame.
#include "renderer/tr_bsp.h"
#include "renderer/tr_light.h"

#include <cstring>

// Collects the frame's entities, lights, coronas and polygons in growing arrays and hands each
// scene its own stretch of them. The adding functions append at a count, a matching first index
// marks where the current scene begins, and R_RenderScene turns the two into pointers and counts
// in trv.scene before it calls R_DrawView. R_SubmitScenePolys reads that scene to queue its
// polygons, and R_EntityLighting lights one entity from the world grid or sun plus the scene's
// dynamic lights. R_InitScene has to come before any adding, since it allocates the lists that
// Lists() dereferences.
frontEndView_t trv;

namespace {

// Dynamic-light flags that pick a shader of their own (the two top bits
// are not part of the choice).
constexpr int DLIGHT_NEGATIVE = 10;
constexpr int DLIGHT_FLAME = 11;
// Clears bits 30 and 31, so flags of 0x8000000b still select kind 11.
constexpr int DLIGHT_KIND_MASK = 0x3fffffff;

frameLists_t &Lists() { return *trv.lists; }

}  // namespace

int R_ShaderSortedIndex(const shaderRecord_t *shader) { return shader->sortedIndex; }
shaderRecord_t *R_ShaderAtSortedIndex(int sortedIndex) {
    // An index outside the table, negative ones included, yields the default shader instead of a
    // read past the array.
    if (sortedIndex < 0 || sortedIndex >= tr.numShaders) return tr.defaultShader;
    return tr.sortedShaders[sortedIndex];
}
shaderRecord_t *R_FindModelShader(const char *name) { return R_LookupShader(name, LIGHTMAP_NONE, 1); }
bool R_ShaderIsDefault(const shaderRecord_t *shader) { return shader->defaulted != 0; }

void R_InitScene() {
    auto *lists = static_cast<frameLists_t *>(ri.hunkAlloc(static_cast<int>(sizeof(frameLists_t)), 1));
    // The pools are sized once from tr.maxPolys and tr.maxPolyVerts, so both must hold their final
    // values before this call.
    lists->polys = static_cast<scenePoly_t *>(ri.hunkAlloc(static_cast<int>(sizeof(scenePoly_t)) * tr.maxPolys, 1));
    lists->polyVerts =
        static_cast<polyVertex_t *>(ri.hunkAlloc(static_cast<int>(sizeof(polyVertex_t)) * tr.maxPolyVerts, 1));
    // The scene count is carried across the wipe. The lists pointer has to be stored after the
    // memset, which would clear it, and before R_ResetFrameLists, which skips the lists when the
    // pointer is null.
    const int sceneCount = trv.sceneCount;
    std::memset(&trv, 0, sizeof(trv));
    trv.sceneCount = sceneCount;
    trv.lists = lists;
    trv.worldEntity.e.reType = REFTYPE_MODEL;
    Axis_SetIdentity(trv.worldEntity.e.axis);
    R_ResetFrameLists();
}

void R_ResetFrameLists() {
    if (tr.frameData) tr.frameData->commands.used = 0;
    if (!trv.lists) return;
    frameLists_t &lists = Lists();
    // Only the counters go back to zero; old entries stay in the arrays until they are
    // overwritten, so an adding function must set whatever a reused slot could carry over.
    lists.numDlights = lists.numCoronas = lists.numEntities = lists.numPolys = lists.numPolyVerts = 0;
    lists.firstDlight = lists.firstCorona = lists.firstEntity = lists.firstPoly = 0;
    lists.firstSceneDrawSurf = 0;
    trv.numDrawSurfs = 0;
}

void RE_ResetScene() {
    if (!trv.lists) return;
    frameLists_t &lists = Lists();
    // Moves the starts up to the present counts without removing anything. After 40 entities, the
    // next scene begins at index 40. Polygon vertexes need no start of their own, because each
    // polygon holds a pointer to its corners.
    lists.firstDlight = lists.numDlights;
    lists.firstCorona = lists.numCoronas;
    lists.firstEntity = lists.numEntities;
    lists.firstPoly = lists.numPolys;
}

void RE_AddRefEntityToScene(const renderEntity_t *entity) {
    if (!tr.registered) return;
    frameLists_t &lists = Lists();
    if (lists.numEntities >= MAX_SCENE_ENTITIES) return;
    // The unsigned cast turns a negative type into a huge value, so one comparison rejects both
    // ends of the range.
    if (static_cast<unsigned>(entity->reType) >= REFTYPE_COUNT)
        R_Error(ERRLVL_DROP, "RE_AddRefEntityToScene: bad reType %i", entity->reType);
    trRefEntity_t &slot = lists.entities[lists.numEntities++];
    slot.e = *entity;
    // The slot may still hold a set flag from an earlier frame, and R_EntityLighting would then
    // return at once and leave the old light on the new entity.
    slot.lightingCalculated = 0;
}

void RE_AddPolyToScene(int hShader, int vertexCount, const polyVertex_t *vertices) {
    if (!tr.registered) return;
    if (!hShader) {
        ri.printMessage(PRINT_WARNING, "WARNING: RE_AddPolyToScene: NULL poly shader\n");
        return;
    }
    frameLists_t &lists = Lists();
    // A polygon needs three corners and must fit one batch: a negative count
    // would copy without end, one past the batch ends the game when drawn.
    if (vertexCount < 3 || vertexCount > SHADER_MAX_VERTEXES - 1) return;
    // Both limits are tested before anything is written, so a refused polygon leaves both counts
    // unchanged. RE_AddPolysToScene depends on that.
    if (lists.numPolyVerts + vertexCount > tr.maxPolyVerts || lists.numPolys >= tr.maxPolys) return;
    scenePoly_t &poly = lists.polys[lists.numPolys++];
    poly.surfaceType = ST_POLYGON;
    poly.hShader = hShader;
    poly.numVerts = vertexCount;
    // The corners are copied into the shared vertex pool, so the caller's array is not needed
    // after the return.
    poly.verts = lists.polyVerts + lists.numPolyVerts;
    std::memcpy(poly.verts, vertices, sizeof(polyVertex_t) * static_cast<size_t>(vertexCount));
    lists.numPolyVerts += vertexCount;

    vec3_t mins, maxs;
    // The bounds start from the first corner, which is why the loop begins at 1. They serve only
    // to choose the fog volume.
    Vec3_Copy(vertices[0].xyz, mins);
    Vec3_Copy(vertices[0].xyz, maxs);
    for (int i = 1; i < vertexCount; i++) {
        for (int k = 0; k < 3; k++) {
            if (vertices[i].xyz[k] < mins[k]) mins[k] = vertices[i].xyz[k];
            if (vertices[i].xyz[k] > maxs[k]) maxs[k] = vertices[i].xyz[k];
        }
    }
    poly.fogIndex = R_FogNumForBounds(mins, maxs);
}

void RE_AddPolysToScene(int hShader, int vertexCount, const polyVertex_t *vertices, int polygonCount) {
    if (!tr.registered) return;
    if (!hShader) {
        ri.printMessage(PRINT_WARNING, "WARNING: RE_AddPolysToScene: NULL poly shader\n");
        return;
    }
    frameLists_t &lists = Lists();
    for (int i = 0; i < polygonCount; i++) {
        const int polys = lists.numPolys;
        // Polygons lie back to back in the input: with 4 corners each, polygon 2 starts at vertex
        // 8.
        RE_AddPolyToScene(hShader, vertexCount, vertices + static_cast<ptrdiff_t>(i) * vertexCount);
        // The call returns nothing, so an unchanged count is the sign of refusal. Every later
        // polygon has the same corner count and would be refused too.
        if (lists.numPolys == polys) return;
    }
}

void RE_AddDynamicLight(const vec3_t origin, float radius, float red, float green, float blue, int flags) {
    if (!tr.registered) return;
    frameLists_t &lists = Lists();
    if (lists.numDlights >= MAX_DLIGHTS || radius <= 0) return;
    // The single-player program scales every light; none at a scale of 0.
    if constexpr (zaln::kIsSinglePlayer) {
        if (r_dlightScale->value <= 0) return;
        radius *= r_dlightScale->value;
    }
    dlight_t candidate{};
    // Mode 2 keeps lights whose never-set extra word is non-zero: none.
    if (flags >= 0) {
        if (r_dynamiclight->integer == 0) return;
        if (r_dynamiclight->integer == 2 && !candidate.overdraw) return;
    }
    dlight_t &light = lists.dlights[lists.numDlights++];
    // Copying the zeroed candidate clears any shader left in a reused slot, which matters because
    // R_EntityLighting skips lights that have one.
    light = candidate;
    Vec3_Copy(origin, light.origin);
    Vec3_Set(light.colour, red, green, blue);
    light.radius = radius;
    const int kind = flags & DLIGHT_KIND_MASK;
    // Lights of these two kinds get a shader and keep flags at 0; the others keep their flags and
    // have no shader.
    if (kind == DLIGHT_NEGATIVE) light.shader = R_GetShaderByHandle(RE_LoadShader("negdlightshader"));
    else if (kind == DLIGHT_FLAME) light.shader = R_GetShaderByHandle(RE_LoadShader("flamedlightshader"));
    else light.flags = flags;
}

void RE_AddCoronaFlare(const vec3_t origin, float red, float green, float blue, float scale, int id, int visible) {
    if (!tr.registered) return;
    frameLists_t &lists = Lists();
    if (lists.numCoronas >= MAX_CORONAS) return;
    corona_t &corona = lists.coronas[lists.numCoronas++];
    Vec3_Copy(origin, corona.origin);
    Vec3_Set(corona.colour, red, green, blue);
    corona.scale = scale;
    corona.id = id;
    corona.visible = visible;
}

void R_RenderScene(const sceneDef_t *def) {
    if (!tr.registered || r_norefresh->integer) return;
    const int start = ri.scaledMilliseconds();
    if (!tr_world && !(def->flags & RDF_NOWORLDMODEL)) R_Error(ERRLVL_DROP, "R_RenderScene: NULL worldmodel");

    sceneState_t &scene = trv.scene;
    std::memcpy(scene.deformTexts, def->deformTexts, sizeof(scene.deformTexts));
    scene.x = def->x;
    scene.y = def->y;
    scene.width = def->width;
    scene.height = def->height;
    scene.fovX = def->fovX;
    scene.fovY = def->fovY;
    Vec3_Copy(def->viewOrigin, scene.viewOrigin);
    for (int i = 0; i < 3; i++) Vec3_Copy(def->viewAxis[i], scene.viewAxis[i]);
    scene.time = def->time;
    scene.flags = def->flags;
    if (def->flags & RDF_SKYSCENE) trv.skySceneSeen = 1;
    trv.skySceneDrawsAll = (def->flags & RDF_FOGCLEAR) ? 1 : 0;
    if (!(def->flags & RDF_NOWORLDMODEL)) {
        // The comparison must come before the copy into previousAreaMask, or the mask would never
        // appear modified. Scenes without a world leave previousAreaMask alone, so the next world
        // scene is compared with the last world scene.
        scene.areaMaskModified = std::memcmp(def->areaMask, trv.previousAreaMask, sizeof(def->areaMask)) != 0;
        std::memcpy(scene.areaMask, def->areaMask, sizeof(scene.areaMask));
        std::memcpy(trv.previousAreaMask, def->areaMask, sizeof(def->areaMask));
    } else {
        scene.areaMaskModified = 0;
    }

    frameLists_t &lists = Lists();
    scene.floatTime = static_cast<float>(def->time) * 0.001f;
    // Each pair narrows a frame list to this scene: with firstEntity 40 and numEntities 55, the
    // scene has 15 entities starting at slot 40.
    scene.numEntities = lists.numEntities - lists.firstEntity;
    scene.entities = lists.entities + lists.firstEntity;
    scene.numDlights = lists.numDlights - lists.firstDlight;
    scene.dlights = lists.dlights + lists.firstDlight;
    scene.numCoronas = lists.numCoronas - lists.firstCorona;
    scene.coronas = lists.coronas + lists.firstCorona;
    scene.numPolys = lists.numPolys - lists.firstPoly;
    scene.polys = lists.polys + lists.firstPoly;
    // Vertex lighting hides the dynamic lights by zeroing the scene's count; the frame list itself
    // keeps them.
    if (r_vertexLight->integer) scene.numDlights = 0;

    tr.sceneCount++;
    trv.sceneCount++;

    viewParams_t view{};
    view.viewportX = def->x;
    // The scene's y counts down from the top while an OpenGL viewport counts up from the bottom.
    // On a screen 480 high, y 20 and height 200 give 480 - 220 = 260.
    view.viewportY = glConfig.vidHeight - (def->y + def->height);
    view.viewportWidth = def->width;
    view.viewportHeight = def->height;
    view.fovX = def->fovX;
    view.fovY = def->fovY;
    Vec3_Copy(def->viewOrigin, view.orientation.origin);
    for (int i = 0; i < 3; i++) Vec3_Copy(def->viewAxis[i], view.orientation.axis[i]);
    // In an outer view the visibility point is the eye itself; R_RenderPortalView replaces it with
    // the portal entity's camera position.
    Vec3_Copy(def->viewOrigin, view.pvsPoint);
    R_DrawView(&view);

    // With the starts moved here, a second scene in the same frame does not draw these entities,
    // lights and polygons again, even without RE_ResetScene between.
    lists.firstSceneDrawSurf = trv.numDrawSurfs;
    lists.firstEntity = lists.numEntities;
    lists.firstDlight = lists.numDlights;
    lists.firstPoly = lists.numPolys;
    tr.frontEndMsec += Com_ElapsedMs(ri.scaledMilliseconds(), start);
}

void R_SubmitScenePolys() {
    // Scene polygons belong to no entity, so they are queued under the world's number, kept both
    // plain and shifted into its place in the sort key.
    trv.currentEntityNum = ENTITYNUM_WORLD;
    trv.shiftedEntityNum = static_cast<uint32_t>(ENTITYNUM_WORLD) << SORT_KEY.entityShift;
    for (int i = 0; i < trv.scene.numPolys; i++) {
        scenePoly_t &poly = trv.scene.polys[i];
        R_QueueDrawSurface(&poly, R_GetShaderByHandle(poly.hShader), poly.fogIndex, 0);
    }
}

// Writes each light's position along the entity's axes into transformed, which holds only the
// result for the latest orientation. For an entity at (100,0,0) with axis 0 (0,1,0) and axis 1
// (-1,0,0), a light at (100,50,0) becomes (50,0,0).
void R_DlightsToEntitySpace(int count, dlight_t *lights, const orientationR_t *orientation) {
    for (int i = 0; i < count; i++) {
        vec3_t delta;
        Vec3_Subtract(lights[i].origin, orientation->origin, delta);
        for (int k = 0; k < 3; k++) lights[i].transformed[k] = Vec3_Dot(delta, orientation->axis[k]);
    }
}

void R_EntityLighting(const sceneState_t *scene, trRefEntity_t *entity) {
    // Lighting is worked out once for each time an entity is added, and later calls reuse the
    // result.
    if (entity->lightingCalculated) return;
    entity->lightingCalculated = 1;
    const renderEntity_t &e = entity->e;
    vec3_t lightPoint;
    Vec3_Copy((e.renderFlags & RENDERFLAG_LIGHTING_POINT) ? e.lightingPoint : e.origin, lightPoint);

    // Without a world's grid every model gets the same light from the sun.
    if (R_WorldLightsEntities(scene)) {
        R_SampleLightGrid(lightPoint, entity->ambientLight, entity->directedLight, entity->lightDir);
    } else {
        const float level = 150 * tr.identityLight;
        Vec3_Set(entity->ambientLight, level, level, level);
        Vec3_Set(entity->directedLight, level, level, level);
        Vec3_Copy(worldGlobals.sunDirection, entity->lightDir);
    }

    // The highlight takes the place of the minimum light, not adding to it: at identityLight 1, an
    // intensity of 0.5 adds 64, while the flag alone adds 32.
    if (e.highlightIntensity != 0) {
        for (float &c : entity->ambientLight) c += 128 * tr.identityLight * e.highlightIntensity;
    } else if (e.renderFlags & RENDERFLAG_MIN_LIGHT) {
        for (float &c : entity->ambientLight) c += 32 * tr.identityLight;
    }
    if (e.entityNumber < 64 && (scene->flags & RDF_NOLIGHTMAPS)) Vec3_Set(entity->ambientLight, 245, 245, 245);

    vec3_t direction;
    // The base direction is weighted by the strength of its light, so that each dynamic light
    // below pulls it in proportion to its own strength.
    Vec3_Scale(entity->lightDir, Vec3_Length(entity->directedLight), direction);
    for (int i = 0; i < scene->numDlights; i++) {
        const dlight_t &light = scene->dlights[i];
        if (light.shader) continue;
        vec3_t v;
        Vec3_Subtract(light.origin, lightPoint, v);
        float d = Vec3_Normalize(v);
        // The floor keeps the division finite when a light sits on the lighting point. A radius of
        // 200 at distance 100 gives 16 * 40000 / 10000 = 64; at distance 4 it is treated as 16 and
        // gives 2500.
        if (d < 16) d = 16;
        const float m = 16 * light.radius * light.radius / (d * d);
        Vec3_MA(entity->directedLight, m, light.colour, entity->directedLight);
        Vec3_MA(direction, m, v, direction);
    }
    // The cap has to come after every addition and before the casts to byte below, which cannot
    // hold values above 255.
    for (float &c : entity->ambientLight) {
        if (c > tr.identityLightByte) c = static_cast<float>(tr.identityLightByte);
    }
    if (r_debuglight->integer && (e.renderFlags & RENDERFLAG_NOT_IN_PORTALS)) {
        auto strongest = [](const vec3_t c) {
            float v = c[0];
            if (c[1] > v) v = c[1];
            else if (c[2] > v) v = c[2];
            return static_cast<int>(v);
        };
        ri.printMessage(PRINT_ALL, "amb:%i  dir:%i\n", strongest(entity->ambientLight),
                        strongest(entity->directedLight));
    }
    const byte ambient[4] = {static_cast<byte>(entity->ambientLight[0]), static_cast<byte>(entity->ambientLight[1]),
                             static_cast<byte>(entity->ambientLight[2]), 255};
    // Copying bytes keeps the red, green, blue, alpha order in memory whatever the machine's byte
    // order.
    std::memcpy(&entity->ambientLightInt, ambient, sizeof(ambient));
    Vec3_Normalize(direction);
    // Turns the world direction into the entity's own axes. It reads from direction, not lightDir,
    // because lightDir is overwritten one component at a time.
    for (int k = 0; k < 3; k++) entity->lightDir[k] = Vec3_Dot(direction, e.axis[k]);
}
