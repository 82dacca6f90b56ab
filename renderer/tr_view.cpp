// The front end of one view: viewer and entity matrices, the frustum and the
// culling against it, the far clip and projection, the draw surfaces of the
// scene's polygons and entities with their sort keys, the sort, and the
// hand-off of the sorted list to the command queue.
#include "renderer/tr_fog.h"
#include "renderer/tr_glsl.h"
#include "renderer/tr_portal.h"
#include "renderer/tr_world.h"

#include <cmath>
#include <cstring>

namespace {

// Turns the world's looking-down-+x axes into the eye's looking-down--z.
constexpr float FLIP_MATRIX[16] = {0, 0, -1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};
constexpr float NO_WORLD_FAR_CLIP = 2048;
constexpr int PURGE_INTERVAL_MS = 200;

// Builds four side planes whose normals point into the view, so a point is inside when its dot
// product with the normal exceeds dist. Pair 0 leans the forward axis towards either side of
// axis[1] by fovX, pair 1 does so for axis[2] by fovY. With a fov of 90, a is 45 degrees and both
// weights are about 0.707.
void SetupFrustum() {
    viewParams_t &view = trv.view;
    const float fovs[2] = {view.fovX, view.fovY};
    for (int pair = 0; pair < 2; pair++) {
        const float a = fovs[pair] / 180.0f * static_cast<float>(M_PI) * 0.5f;
        const float s = std::sin(a), c = std::cos(a);
        const float *side = view.orientation.axis[pair + 1];
        clipPlane_t *planes = &view.frustumPlanes[pair * 2];
        Vec3_Scale(view.orientation.axis[0], s, planes[0].normal);
        Vec3_MA(planes[0].normal, c, side, planes[0].normal);
        Vec3_Scale(view.orientation.axis[0], s, planes[1].normal);
        Vec3_MA(planes[1].normal, -c, side, planes[1].normal);
    }
    for (clipPlane_t &plane : view.frustumPlanes) {
        plane.type = 3;
        // Every side plane passes through the eye, so the eye's own projection on the normal is
        // the plane's distance.
        plane.dist = Vec3_Dot(view.orientation.origin, plane.normal);
        Plane_UpdateSignbits(&plane);
    }
}

void PurgeCaches() {
    if (!r_cache->integer) return;
    const int time = trv.scene.time;
    // A scene time that ran backwards also purges, otherwise a restarted clock would hold purging
    // off until it caught up. With a last purge at 1000, times 1000 to 1200 return here, while 999
    // and 1201 go on.
    if (time >= trv.lastPurgeTime && time <= trv.lastPurgeTime + PURGE_INTERVAL_MS) return;
    R_FreeImageScratch();
    R_PurgeCachedImages(1);
    R_Hunk_Reset();
    trv.lastPurgeTime = time;
}

// Expects sorted records: the scan gives up at the first shader whose sort is above 1. At most one
// portal view is rendered for each call, since the first success returns.
void PortalPass(drawSurfaceRecord_t *records, int count, bool *portalOnly) {
    for (int i = 0; i < count; i++) {
        int entity, fog, dlight;
        shaderRecord_t *shader;
        R_SplitSortKey(records[i].sort, &entity, &shader, &fog, &dlight);
        if (shader->sort > 1) return;
        if (shader->sort == 0) R_Error(ERRLVL_DROP, "Shader '%s'with sort == SS_BAD", shader->name);
        if (R_RenderPortalView(&records[i], entity)) {
            if (r_portalOnly->integer) *portalOnly = true;
            return;
        }
    }
}

void DrawDebugSurfaces() {
    // The polygons below are drawn with immediate GL calls, so the queued commands are flushed
    // ahead of them.
    R_FlushCommands();
    GL_Bind(tr.whiteImage);
    GL_SetCull(CT_FRONT_SIDED);
    ri.collisionDebugDraw([](int colour, int count, float *points) { R_ShowDebugPolygon(colour, count, points); });
}

}  // namespace

// With translation kept in elements 12 to 14, the product applies a first and b second. out must
// not overlap a or b, because its elements are written while the inputs are still being read.
void R_MultiplyMatrix4(const float *a, const float *b, float *out) {
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            out[i * 4 + j] = a[i * 4 + 0] * b[0 * 4 + j] + a[i * 4 + 1] * b[1 * 4 + j] + a[i * 4 + 2] * b[2 * 4 + j] +
                             a[i * 4 + 3] * b[3 * 4 + j];
        }
    }
}

// Takes the point with an implied w of 1, so the translation in elements 12 to 14 is added whole.
// eye has to be complete before the second loop, which reads all four of its components for each
// clip component.
void R_ModelToClip(const vec3_t point, const float *modelMatrix, const float *projection, vec4_t eye, vec4_t clip) {
    for (int i = 0; i < 4; i++) {
        eye[i] = point[0] * modelMatrix[i] + point[1] * modelMatrix[4 + i] + point[2] * modelMatrix[8 + i] +
                 modelMatrix[12 + i];
    }
    for (int i = 0; i < 4; i++) {
        clip[i] = eye[0] * projection[i] + eye[1] * projection[4 + i] + eye[2] * projection[8 + i] +
                  eye[3] * projection[12 + i];
    }
}

// Needs a nonzero clip[3]. Depth is remapped from -1..1 to 0..1, and x and y become whole pixels
// counted from the viewport's corner, without its offset. In a viewport 640 wide, a normalized x
// of 0 gives 320.5, which the cast cuts to 320. window[3] is left unwritten.
void R_ClipToWindow(const vec4_t clip, const viewParams_t *view, vec4_t normalized, vec4_t window) {
    normalized[0] = clip[0] / clip[3];
    normalized[1] = clip[1] / clip[3];
    normalized[2] = (clip[2] + clip[3]) / (2 * clip[3]);
    window[0] = static_cast<float>(static_cast<int>(0.5f * (1.0f + normalized[0]) * view->viewportWidth + 0.5f));
    window[1] = static_cast<float>(static_cast<int>(0.5f * (1.0f + normalized[1]) * view->viewportHeight + 0.5f));
    window[2] = normalized[2];
}

// Makes the world the current orientation: identity axes at the origin, with the eye as
// viewOrigin. The copy kept in view.world is what R_SetupEntityOrientation builds on, so this has
// to run before any entity is set up.
void R_SetupViewerMatrix() {
    viewParams_t &view = trv.view;
    orientationR_t &o = trv.orientation;
    Vec3_Clear(o.origin);
    Axis_SetIdentity(o.axis);
    Vec3_Copy(view.orientation.origin, o.viewOrigin);
    float viewer[16];
    const vec3_t &origin = view.orientation.origin;
    // The view axes go in as rows, which inverts the eye's rotation, and the translation is the
    // eye's position projected on them, negated. For an eye at (100,0,0) looking down +x, the
    // point (110,0,0) becomes (10,0,0), and FLIP_MATRIX then turns it into (0,0,-10).
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) viewer[4 * c + r] = view.orientation.axis[r][c];
        viewer[12 + r] = -Vec3_Dot(origin, view.orientation.axis[r]);
    }
    viewer[3] = viewer[7] = viewer[11] = 0;
    viewer[15] = 1;
    R_MultiplyMatrix4(viewer, FLIP_MATRIX, o.modelMatrix);
    view.world = o;
}

void R_SetupEntityOrientation(const trRefEntity_t *entity, const viewParams_t *view, orientationR_t *o) {
    const renderEntity_t &e = entity->e;
    // Entities other than models have no space of their own here and take the world's matrix, axes
    // and view origin.
    if (e.reType != REFTYPE_MODEL) {
        *o = view->world;
        return;
    }
    Vec3_Copy(e.origin, o->origin);
    for (int i = 0; i < 3; i++) Vec3_Copy(e.axis[i], o->axis[i]);
    float matrix[16] = {};
    for (int c = 0; c < 3; c++) {
        for (int r = 0; r < 3; r++) matrix[4 * c + r] = o->axis[c][r];
        matrix[12 + c] = o->origin[c];
    }
    matrix[15] = 1;
    R_MultiplyMatrix4(matrix, view->world.modelMatrix, o->modelMatrix);
    vec3_t delta;
    Vec3_Subtract(view->orientation.origin, o->origin, delta);
    float scale = 1;
    // Dividing by the length of axis[0] alone assumes all three axes are scaled alike. With axes
    // of length 2 the dot products come out doubled and the scale of 0.5 undoes that. A zero axis
    // gives scale 0 instead of a division by zero.
    if (e.nonNormalizedAxes) {
        const float length = Vec3_Length(o->axis[0]);
        scale = length ? 1.0f / length : 0.0f;
    }
    for (int i = 0; i < 3; i++) o->viewOrigin[i] = Vec3_Dot(delta, o->axis[i]) * scale;
}

void R_LocalPointToWorldFrom(const orientationR_t &o, const vec3_t local, vec3_t world) {
    for (int i = 0; i < 3; i++)
        world[i] = local[0] * o.axis[0][i] + local[1] * o.axis[1][i] + local[2] * o.axis[2][i] + o.origin[i];
}

void R_LocalPointToWorld(const vec3_t local, vec3_t world) { R_LocalPointToWorldFrom(trv.orientation, local, world); }

// Works through trv.orientation, so the caller must have set that to the space the bounds are in.
// A box is outside only when all eight corners lie on or behind one single plane; a box that
// misses the frustum without meeting that test is reported as clipped, which errs towards drawing.
int R_BoxCullLocal(const vec3_t bounds[2]) {
    if (r_nocull->integer) return CULLRESULT_CLIPPED;
    vec3_t corners[8];
    for (int i = 0; i < 8; i++) {
        // The low three bits of i choose minimum or maximum for x, y and z: i = 5 is binary 101
        // and takes maximum x, minimum y and maximum z.
        const vec3_t local = {bounds[i & 1][0], bounds[(i >> 1) & 1][1], bounds[(i >> 2) & 1][2]};
        R_LocalPointToWorld(local, corners[i]);
    }
    bool anyBehind = false;
    for (const clipPlane_t &plane : trv.view.frustumPlanes) {
        bool front = false, back = false;
        for (int i = 0; i < 8 && !(front && back); i++) {
            if (Vec3_Dot(corners[i], plane.normal) > plane.dist) front = true;
            else back = true;
        }
        if (!front) return CULLRESULT_OUTSIDE;
        if (back) anyBehind = true;
    }
    return anyBehind ? CULLRESULT_CLIPPED : CULLRESULT_INSIDE;
}

// Compares the signed distance to each plane with the radius. For radius 10, a distance of -12 is
// outside, 5 is clipped and 12 is inside that plane. A clipped plane does not end the loop, as a
// later one may still reject the sphere.
int R_SphereCullWorld(const vec3_t point, float radius) {
    if (r_nocull->integer) return CULLRESULT_CLIPPED;
    bool clipped = false;
    for (const clipPlane_t &plane : trv.view.frustumPlanes) {
        const float d = Vec3_Dot(point, plane.normal) - plane.dist;
        if (d < -radius) return CULLRESULT_OUTSIDE;
        if (d <= radius) clipped = true;
    }
    return clipped ? CULLRESULT_CLIPPED : CULLRESULT_INSIDE;
}

// Only the centre is transformed; the radius is used as given, so it must already be in world
// units when the entity's axes are scaled.
int R_SphereCullLocal(const vec3_t point, float radius) {
    if (r_nocull->integer) return CULLRESULT_CLIPPED;
    vec3_t world;
    R_LocalPointToWorld(point, world);
    return R_SphereCullWorld(world, radius);
}

// Picks the far clip distance and then builds the projection. Without r_zfar it depends on
// view.visibleBounds, which the world walk widens leaf by leaf, so it must come after
// R_CollectWorldSurfaces.
void R_ComputeFarClip() {
    viewParams_t &view = trv.view;
    if (trv.scene.flags & RDF_NOWORLDMODEL) {
        view.farClip = NO_WORLD_FAR_CLIP;
    } else if (r_zfar->integer) {
        view.farClip = static_cast<float>(r_zfar->integer);
        R_FarClipFromFog();
        if (r_speeds->integer == 5) ri.printMessage(PRINT_ALL, "r_zfar value forcing farclip at: %f\n", view.farClip);
    } else {
        float farthest = 0;
        for (int i = 0; i < 8; i++) {
            const vec3_t corner = {view.visibleBounds[i & 1][0], view.visibleBounds[(i >> 1) & 1][1],
                                   view.visibleBounds[(i >> 2) & 1][2]};
            vec3_t v;
            Vec3_Subtract(corner, view.orientation.origin, v);
            // Squared distances are enough to find the farthest corner of the box, and the one
            // square root is taken after the loop.
            const float distance = Vec3_LengthSquared(v);
            if (distance > farthest) farthest = distance;
        }
        view.farClip = std::sqrt(farthest);
        R_FarClipFromFog();
    }

    const float zNear = r_znear->value;
    // When r_zfar is set, the projection uses that value directly, even if view.farClip holds
    // something else by now.
    const float zFar = r_zfar->integer ? r_zfar->value : view.farClip;
    // Degrees times pi over 360 is half the angle in radians. For a fovX of 90 the tangent is 1,
    // so xmax equals zNear and p[0] is 1. The extents are symmetric, which makes p[8] and p[9]
    // zero.
    const float ymax = zNear * std::tan(view.fovY * static_cast<float>(M_PI) / 360.0f);
    const float xmax = zNear * std::tan(view.fovX * static_cast<float>(M_PI) / 360.0f);
    const float ymin = -ymax, xmin = -xmax;
    float *p = view.projection;
    std::memset(view.projection, 0, sizeof(view.projection));
    p[0] = 2 * zNear / (xmax - xmin);
    p[5] = 2 * zNear / (ymax - ymin);
    p[8] = (xmax + xmin) / (xmax - xmin);
    p[9] = (ymax + ymin) / (ymax - ymin);
    // Together with p[14] this sends eye depth -zNear to -1 and -zFar to 1 after the divide by w.
    // p[11] supplies that w as the negated eye z. zFar must differ from zNear.
    p[10] = -(zFar + zNear) / (zFar - zNear);
    p[11] = -1;
    p[14] = -2 * zFar * zNear / (zFar - zNear);
}

void R_QueueDrawSurface(void *surface, shaderRecord_t *shader, int fogNumber, int dlightFlag, int headFlag) {
    // The frame's array holds MAX_DRAWSURFS records; beyond them a view
    // would overwrite records already sorted and queued.
    if (trv.numDrawSurfs >= MAX_DRAWSURFS) {
        // Stepping the counter one past the limit makes this equality fail from then on, so the
        // warning is printed once. The counter can therefore read MAX_DRAWSURFS + 1, and code that
        // uses it as an index bound has to clamp it.
        if (trv.numDrawSurfs == MAX_DRAWSURFS) {
            ri.printMessage(PRINT_DEVELOPER, "WARNING: more than %i draw surfaces in a frame\n", MAX_DRAWSURFS);
            trv.numDrawSurfs++;
        }
        return;
    }
    drawSurfaceRecord_t &record = tr.frameData->drawSurfs[trv.numDrawSurfs++];
    // The entity field is packed as 0 and filled by the OR, so trv.shiftedEntityNum must already
    // belong to the entity or world that owns the surface.
    record.sort = R_PackSortKey(R_ShaderSortedIndex(shader), 0, fogNumber, dlightFlag, headFlag) | trv.shiftedEntityNum;
    record.surface = surface;
}

void R_SplitSortKey(uint32_t key, int *entityNumber, shaderRecord_t **shader, int *fogNumber, int *dlightFlag,
                    int *headFlag) {
    const sortKeyFields_t fields = R_SplitSortKeyFields(key);
    // The head flag is the one optional output; PortalPass leaves it out.
    if (headFlag) *headFlag = fields.headFlag;
    *entityNumber = fields.entityNumber;
    *shader = R_ShaderAtSortedIndex(fields.sortedShader);
    *fogNumber = fields.fogNumber;
    *dlightFlag = fields.dlightFlag;
}

// Publishes each entity as the current one, with its shifted number, before anything is queued for
// it, because R_QueueDrawSurface takes the entity from that state and not from an argument.
void R_AddEntitySurfaces() {
    if (!r_drawentities->integer) return;
    const bool portal = trv.view.throughPortal != 0;
    for (int i = 0; i < trv.scene.numEntities; i++) {
        trRefEntity_t *entity = &trv.scene.entities[i];
        trv.currentEntity = entity;
        trv.currentEntityNum = i;
        entity->needDlights = 0;
        entity->dlightMask = 0;
        trv.shiftedEntityNum = static_cast<uint32_t>(i) << SORT_KEY.entityShift;
        const renderEntity_t &e = entity->e;
        if ((e.renderFlags & RENDERFLAG_NOT_IN_PORTALS) && portal) continue;
        // Tested here just for bad models and the sprite-like types; the collectors for brush,
        // MD3, MDS and MDC models are called regardless.
        const bool portalViewsOnly = (e.renderFlags & RENDERFLAG_PORTAL_VIEWS_ONLY) && !portal;
        switch (e.reType) {
        case REFTYPE_MODEL: {
            // Orientation and trv.currentModel must be set before the collectors run:
            // R_CollectBrushModelSurfaces reads both to find its surfaces and cull their box.
            R_SetupEntityOrientation(entity, &trv.view, &trv.orientation);
            modelRecord_t *model = R_ModelForHandle(e.modelHandle);
            trv.currentModel = model;
            if (!model) {
                R_QueueDrawSurface(&entitySurface, tr.defaultShader, 0, 0);
                break;
            }
            switch (model->kind) {
            case MODEL_BAD:
                if (portalViewsOnly) break;
                R_GetShaderByHandle(e.customShader);
                R_QueueDrawSurface(&entitySurface, tr.defaultShader, 0, 0);
                break;
            case MODEL_BRUSH: R_CollectBrushModelSurfaces(entity); break;
            case MODEL_MD3: R_AddMD3Surfaces(entity); break;
            case MODEL_MDS: R_AddMDSSurfaces(entity); break;
            case MODEL_MDC: R_AddMDCSurfaces(entity); break;
            default: R_Error(ERRLVL_DROP, "R_AddEntitySurfaces: Bad modeltype");
            }
            break;
        }
        case REFTYPE_SPRITE:
        case REFTYPE_FLAT_SPRITE:
        case REFTYPE_BEAM:
        case REFTYPE_RAIL_CORE:
        case REFTYPE_AXIS:
        case REFTYPE_RAIL_RINGS:
        case REFTYPE_LIGHTNING: {
            if (portalViewsOnly) break;
            shaderRecord_t *shader = R_GetShaderByHandle(e.customShader);
            // A scene without a world model has no fog volumes to search, so fog 0, meaning none,
            // is used.
            const int fog = (trv.scene.flags & RDF_NOWORLDMODEL) ? 0 : R_FogNumForSphere(e.origin, e.radius);
            R_QueueDrawSurface(&entitySurface, shader, fog, 0);
            break;
        }
        case REFTYPE_NOTHING: break;
        default: R_Error(ERRLVL_DROP, "R_AddEntitySurfaces: Bad reType");
        }
    }
}

// Sorts in place by ascending key, without recursion. Records with equal keys may change their
// relative order. recordSize is only tested for zero; the element size comes from the type.
void R_QuickSortDrawSurfaces(drawSurfaceRecord_t *records, int count, int recordSize) {
    if (count < 2 || recordSize == 0) return;
    constexpr int STACK_DEPTH = 30;
    int stackLo[STACK_DEPTH], stackHi[STACK_DEPTH];
    int depth = 0;
    int lo = 0, hi = count - 1;
    auto key = [records](int i) { return records[i].sort; };
    auto swap = [records](int a, int b) {
        const drawSurfaceRecord_t t = records[a];
        records[a] = records[b];
        records[b] = t;
    };
    for (;;) {
        const int n = hi - lo + 1;
        bool haveRange = false;
        if (n <= 8) {
            // Repeated selection of the largest key into the top slot.
            for (int top = hi; top > lo; top--) {
                int largest = lo;
                for (int i = lo + 1; i <= top; i++) {
                    if (key(i) > key(largest)) largest = i;
                }
                swap(largest, top);
            }
        } else {
            // The middle record becomes the pivot, so a list that is already in order splits
            // evenly instead of degrading to quadratic time.
            swap(lo + n / 2, lo);
            const uint32_t pivot = key(lo);
            int loGuy = lo, hiGuy = hi + 1;
            for (;;) {
                // Both scans pass over keys equal to the pivot and test the range limit before
                // reading a key. When all keys are equal, loGuy ends at hi + 1 and hiGuy at lo,
                // both parts are empty and the range is done in one pass.
                do loGuy++;
                while (loGuy <= hi && key(loGuy) <= pivot);
                do hiGuy--;
                while (hiGuy > lo && key(hiGuy) >= pivot);
                if (hiGuy < loGuy) break;
                swap(loGuy, hiGuy);
            }
            // hiGuy now marks the last key not above the pivot, so this swap puts the pivot in its
            // final place and neither part needs to include it.
            swap(lo, hiGuy);
            // The larger part waits on the stack; the smaller goes on now,
            // so the stack never holds more than log2(count) ranges.
            int pushLo, pushHi, nextLo, nextHi;
            if (hiGuy - 1 - lo >= hi - loGuy) {
                pushLo = lo, pushHi = hiGuy - 1, nextLo = loGuy, nextHi = hi;
            } else {
                pushLo = loGuy, pushHi = hi, nextLo = lo, nextHi = hiGuy - 1;
            }
            if (pushHi - pushLo >= 1) {
                stackLo[depth] = pushLo;
                stackHi[depth] = pushHi;
                depth++;
            }
            if (nextHi - nextLo >= 1) {
                lo = nextLo;
                hi = nextHi;
                haveRange = true;
            }
        }
        if (haveRange) continue;
        if (depth == 0) return;
        depth--;
        lo = stackLo[depth];
        hi = stackHi[depth];
    }
}

// The scene and view are copied into the command, so later views may overwrite trv. The records
// are passed by pointer and must stay in place until the command has been carried out. If no
// command space is available, the list is dropped.
void R_QueueDrawSurfaces(drawSurfaceRecord_t *drawSurfs, int count) {
    auto *cmd = static_cast<drawSurfsCommand_t *>(R_GetCommandBuffer(static_cast<int>(sizeof(drawSurfsCommand_t))));
    if (!cmd) return;
    cmd->commandId = RCMD_DRAW_SURFACES;
    cmd->scene = trv.scene;
    cmd->view = trv.view;
    cmd->drawSurfs = drawSurfs;
    cmd->numDrawSurfs = count;
}

drawSurfaceRecord_t *R_DrawSurfacesOfCommand(const void *command, int *count) {
    const auto *cmd = static_cast<const drawSurfsCommand_t *>(command);
    *count = cmd->numDrawSurfs;
    return cmd->drawSurfs;
}

int R_DrawSurfacesCommandSize() { return static_cast<int>(sizeof(drawSurfsCommand_t)); }

void R_DrawView(const viewParams_t *params) {
    if (params->viewportWidth < 1 || params->viewportHeight < 1) return;
    PurgeCaches();
    trv.viewCount++;
    trv.view = *params;
    trv.view.sceneNumber = tr.sceneCount;
    trv.view.frameNumber = tr.frameCount;
    // Clamped because the counter may stand one past the limit after an overflow; the view then
    // starts at the array's end with no records.
    trv.firstViewDrawSurf = trv.numDrawSurfs < MAX_DRAWSURFS ? trv.numDrawSurfs : MAX_DRAWSURFS;
    // The count must change before surfaces are collected: R_CollectWorldSurface skips a surface
    // already stamped with the current value.
    trv.viewCount++;

    // The order matters: the world walk culls with the matrix and planes set up first, the far
    // clip uses the bounds that walk gathered, and the entities build on view.world.
    R_SetupViewerMatrix();
    SetupFrustum();
    R_CollectWorldSurfaces();
    R_SubmitScenePolys();
    R_ComputeFarClip();
    R_AddEntitySurfaces();

    const int end = trv.numDrawSurfs < MAX_DRAWSURFS ? trv.numDrawSurfs : MAX_DRAWSURFS;
    drawSurfaceRecord_t *records = tr.frameData->drawSurfs + trv.firstViewDrawSurf;
    const int count = end - trv.firstViewDrawSurf;
    if (count >= 1) {
        // Sorts only what this view added; earlier records may belong to lists already queued by
        // pointer.
        R_QuickSortDrawSurfaces(records, count, static_cast<int>(sizeof(drawSurfaceRecord_t)));
        bool portalOnly = false;
        PortalPass(records, count, &portalOnly);
        // Leaves before queuing, so with r_portalOnly this view's own surfaces are not drawn once
        // a portal view has been.
        if (portalOnly) return;
    }
    // An empty list is queued as well, so the back end still receives the view.
    R_QueueDrawSurfaces(records, count > 0 ? count : 0);

    R_DisableGLFog();
    if (r_debugSurface->integer) {
        DrawDebugSurfaces();
        R_EnableGLFog();
    }
}

// Reads points as packed x, y, z triples and the low three bits of colour as red, green and blue,
// so 5 gives magenta. The polygon is drawn twice with additive blending: filled in that colour,
// then as white lines.
void R_ShowDebugPolygon(int colour, int pointCount, const float *points) {
    if (pointCount < 1) return;
    const float rgb[3] = {static_cast<float>(colour & 1), static_cast<float>((colour >> 1) & 1),
                          static_cast<float>((colour >> 2) & 1)};
    const bool glsl = glPath == GLPATH_GLSL;
    auto drawPolygon = [&](const float *c) {
        if (glsl) {
            // A fan through the streamed ring; the colour is the primary one.
            const int n = pointCount < STREAM_VERTEXES ? pointCount : STREAM_VERTEXES;
            // A polygon with more points than the stream holds loses the excess ones.
            for (int i = 0; i < n; i++) {
                std::memcpy(streamArrays.xyz[i], points + 3 * i, 3 * sizeof(float));
                streamArrays.xyz[i][3] = 1;
            }
            oglUniforms.setPrimaryColour(c[0], c[1], c[2], 1);
            oglUniforms.commit();
            RB_DrawStreamed(GL_TRIANGLE_FAN, n, false, false);
            return;
        }
        glColor3f(c[0], c[1], c[2]);
        glBegin(GL_POLYGON);
        for (int i = 0; i < pointCount; i++) glVertex3fv(points + 3 * i);
        glEnd();
    };
    GL_State(GLS_DEPTHMASK_TRUE | GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE);
    drawPolygon(rgb);
    GL_State(GLS_POLYMODE_LINE | GLS_DEPTHMASK_TRUE | GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE);
    // Collapsing the depth range to 0 puts the outline at the nearest depth, so scene geometry
    // does not hide it. The full range is restored afterwards for later drawing.
    glDepthRange(0, 0);
    static const float white[3] = {1, 1, 1};
    drawPolygon(white);
    glDepthRange(0, 1);
}
