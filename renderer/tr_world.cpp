// The world of one view: leaves are stamped potentially visible from the
// view's cluster (its visibility row and the scene's area mask), the stamped
// tree is walked against the frustum, and each surface reached is culled by
// its kind, given the dynamic lights that touch it and queued once. Brush
// models (doors, platforms) go through the same surface step with their own
// box cull, fog volume and light mask. The fog volumes that scene polygons
// and sprites fall into are found here too.
#include "renderer/tr_world.h"

#include <cstddef>
#include <cstring>
#include <vector>

namespace {

// Decision nodes are the only records with this contents value; leaves keep
// 0. Marking without visibility passes over solid records.
constexpr int NODE_CONTENTS = -1;
constexpr int SOLID_CONTENTS = 1;
// Faces seen nearly edge-on are kept: their plane test has this margin.
constexpr float FACE_CULL_EPSILON = 8;
constexpr int ALL_FRUSTUM_PLANES = 15;

bool AreaHidden(const byte areaMask[32], int area) {
    // A leaf outside every area has no bit in the mask to hide it.
    if (area < 0 || area >= MAX_MAP_AREAS) return false;
    return (areaMask[area >> 3] & (1 << (area & 7))) != 0;
}

// Stamps the node and its ancestors, stopping at the first one stamped.
void MarkWithAncestors(worldNode_t *node, int visCount) {
    for (; node && node->visFrame != visCount; node = node->parent) node->visFrame = visCount;
}

void MarkEveryNode(bspWorld_t &world, int visCount) {
    for (int i = 0; i < world.numNodes; i++) {
        if (world.nodes[i].contents != SOLID_CONTENTS) world.nodes[i].visFrame = visCount;
    }
}

void WidenBounds(vec3_t bounds[2], const vec3_t mins, const vec3_t maxs) {
    for (int k = 0; k < 3; k++) {
        if (mins[k] < bounds[0][k]) bounds[0][k] = mins[k];
        if (maxs[k] > bounds[1][k]) bounds[1][k] = maxs[k];
    }
}

// Whether the point lies inside the box on all three axes (edges count).
bool PointInBox(const vec3_t point, const float bounds[2][3]) {
    for (int k = 0; k < 3; k++) {
        if (point[k] < bounds[0][k] || point[k] > bounds[1][k]) return false;
    }
    return true;
}

bool CullGrid(const gridMesh_t *grid) {
    if (r_nocurves->integer) return true;
    frameCounters_t &pc = backEnd.pc;
    const int sphere = trv.currentEntityNum == ENTITYNUM_WORLD ? R_SphereCullWorld(grid->localOrigin, grid->meshRadius)
                                                               : R_SphereCullLocal(grid->localOrigin, grid->meshRadius);
    if (sphere == CULLRESULT_OUTSIDE) {
        pc.patchSphereOut++;
        return true;
    }
    if (sphere == CULLRESULT_INSIDE) {
        pc.patchSphereIn++;
        return false;
    }
    pc.patchSphereClip++;
    const int box = R_BoxCullLocal(grid->meshBounds);
    if (box == CULLRESULT_OUTSIDE) {
        pc.patchBoxOut++;
        return true;
    }
    if (box == CULLRESULT_CLIPPED) pc.patchBoxClip++;
    else pc.patchBoxIn++;
    return false;
}

bool CullFace(const surfaceFace_t *face, const shaderRecord_t *shader) {
    if (!r_facePlaneCull->integer || shader->cullType == CT_TWO_SIDED) return false;
    const float d = Vec3_Dot(trv.orientation.viewOrigin, face->plane.normal);
    if (shader->cullType == CT_FRONT_SIDED) return d < face->plane.dist - FACE_CULL_EPSILON;
    return d > face->plane.dist + FACE_CULL_EPSILON;
}

bool CullSurface(const int32_t *body, const shaderRecord_t *shader) {
    switch (*body) {
    case ST_GRID: return CullGrid(reinterpret_cast<const gridMesh_t *>(body));
    case ST_TRIANGLES:
        return R_BoxCullLocal(reinterpret_cast<const triangleSoup_t *>(body)->bounds) == CULLRESULT_OUTSIDE;
    case ST_FACE: return CullFace(reinterpret_cast<const surfaceFace_t *>(body), shader);
    default: return false;
    }
}

// One bit for each of the scene's dynamic lights.
int SceneLightBits() {
    const int count = trv.scene.numDlights;
    return count >= 32 ? ~0 : static_cast<int>((1u << count) - 1);
}

// Counts a light mask that became empty, stores and returns it.
int KeepLightMask(int32_t *stored, int bits) {
    if (!bits) backEnd.pc.dlightSurfacesCulled++;
    *stored = bits;
    return bits;
}

// The first world fog from 1 up that the test accepts, 0 for none.
template <class Test>
int FirstFog(Test accepts) {
    if (!tr_world) return 0;
    for (int i = 1; i < tr_world->numFogs; i++) {
        if (accepts(tr_world->fogs[i])) return i;
    }
    return 0;
}

}  // namespace

worldNode_t *R_PointInLeaf(const vec3_t point) {
    if (!tr_world) R_Error(ERRLVL_DROP, "R_PointInLeaf: bad model");
    worldNode_t *node = tr_world->nodes;
    while (node->contents == NODE_CONTENTS) {
        const clipPlane_t *plane = node->plane;
        const float d = Vec3_Dot(point, plane->normal) - plane->dist;
        node = node->children[d > 0 ? 0 : 1];
    }
    return node;
}

void R_MarkVisibleLeaves() {
    if (r_lockpvs->integer) return;
    const worldNode_t *leaf = R_PointInLeaf(trv.view.pvsPoint);
    const int cluster = leaf->cluster;
    backEnd.pc.viewCluster = cluster;
    if (cluster == tr.viewCluster && !trv.scene.areaMaskModified && !r_showcluster->modified) return;
    if (r_showcluster->modified || r_showcluster->integer) {
        r_showcluster->modified = 0;
        if (r_showcluster->integer) ri.printMessage(PRINT_ALL, "cluster:%i  area:%i\n", cluster, leaf->area);
    }

    bspWorld_t &world = *tr_world;
    const int visCount = ++trv.visCount;
    tr.viewCluster = cluster;
    if (r_novis->integer || cluster == -1) {
        MarkEveryNode(world, visCount);
        return;
    }
    const byte *row = world.vis && cluster >= 0 && cluster < world.numClusters
                          ? world.vis + static_cast<ptrdiff_t>(cluster) * world.clusterBytes
                          : world.noVis;
    for (int i = 0; i < world.numNodes; i++) {
        worldNode_t *node = &world.nodes[i];
        const int c = node->cluster;
        if (c < 0 || c >= world.numClusters) continue;
        if (!(row[c >> 3] & (1 << (c & 7)))) continue;
        if (AreaHidden(trv.scene.areaMask, node->area)) continue;
        MarkWithAncestors(node, visCount);
    }
}

namespace {

// Subtrees still to walk: a map's tree may be as deep as it has nodes, too
// deep for the call stack.
struct pendingNode_t {
    worldNode_t *node;
    int planeBits;
};
std::vector<pendingNode_t> pendingNodes;

}  // namespace

// Child 0's subtree is walked before child 1's, as a recursive walk would.
void R_WalkWorldNodes(worldNode_t *root, int planeBits) {
    pendingNodes.clear();
    pendingNodes.push_back({root, planeBits});
    while (!pendingNodes.empty()) {
        worldNode_t *node = pendingNodes.back().node;
        int bits = pendingNodes.back().planeBits;
        pendingNodes.pop_back();
        if (node->visFrame != trv.visCount) continue;
        bool outside = false;
        if (!r_nocull->integer) {
            for (int i = 0; i < 4 && !outside; i++) {
                if (!(bits & (1 << i))) continue;
                const int side = Bounds_PlaneSide(node->mins, node->maxs, &trv.view.frustumPlanes[i]);
                if (side == 2) outside = true;
                else if (side == 1) bits &= ~(1 << i);
            }
        }
        if (outside) continue;
        if (node->contents == NODE_CONTENTS) {
            pendingNodes.push_back({node->children[1], bits});
            pendingNodes.push_back({node->children[0], bits});
            continue;
        }
        backEnd.pc.leafs++;
        WidenBounds(trv.view.visibleBounds, node->mins, node->maxs);
        const int everyLight = SceneLightBits();
        for (int i = 0; i < node->numMarkSurfaces; i++) {
            worldSurface_t *surface = node->firstMarkSurface[i];
            R_CollectWorldSurface(surface, surface->shader, everyLight);
        }
    }
}

int R_FaceDlightMask(surfaceFace_t *face, int dlightBits) {
    for (int i = 0; i < trv.scene.numDlights; i++) {
        if (!(dlightBits & (1 << i))) continue;
        const dlight_t &light = trv.scene.dlights[i];
        const float d = Vec3_Dot(light.origin, face->plane.normal) - face->plane.dist;
        if (d < -light.radius || d > light.radius) dlightBits &= ~(1 << i);
    }
    return KeepLightMask(&face->dlightBits, dlightBits);
}

int R_GridDlightMask(gridMesh_t *grid, int dlightBits) {
    for (int i = 0; i < trv.scene.numDlights; i++) {
        if (!(dlightBits & (1 << i))) continue;
        const dlight_t &light = trv.scene.dlights[i];
        for (int k = 0; k < 3; k++) {
            if (light.origin[k] - light.radius > grid->meshBounds[1][k] ||
                light.origin[k] + light.radius < grid->meshBounds[0][k]) {
                dlightBits &= ~(1 << i);
                break;
            }
        }
    }
    return KeepLightMask(&grid->dlightBits, dlightBits);
}

void R_CollectWorldSurface(worldSurface_t *surface, shaderRecord_t *shader, int dlightBits) {
    if (surface->viewCount == trv.viewCount) return;
    surface->viewCount = trv.viewCount;
    int32_t *body = surface->data;
    if (!r_nocull->integer && CullSurface(body, shader)) return;

    if (dlightBits) {
        switch (*body) {
        case ST_FACE: dlightBits = R_FaceDlightMask(reinterpret_cast<surfaceFace_t *>(body), dlightBits); break;
        case ST_GRID: dlightBits = R_GridDlightMask(reinterpret_cast<gridMesh_t *>(body), dlightBits); break;
        case ST_TRIANGLES: reinterpret_cast<triangleSoup_t *>(body)->dlightBits = dlightBits; break;
        default: dlightBits = 0;
        }
        if (dlightBits) backEnd.pc.dlightSurfaces++;
    }
    R_QueueDrawSurface(body, shader, surface->fogIndex, dlightBits ? 1 : 0);
}

void R_CollectWorldSurfaces() {
    if (!r_drawworld->integer || (trv.scene.flags & RDF_NOWORLDMODEL)) return;
    trv.currentEntity = &trv.worldEntity;
    trv.currentEntityNum = ENTITYNUM_WORLD;
    trv.shiftedEntityNum = static_cast<uint32_t>(ENTITYNUM_WORLD) << SORT_KEY.entityShift;
    R_MarkVisibleLeaves();
    Bounds_Clear(trv.view.visibleBounds[0], trv.view.visibleBounds[1]);
    if (trv.scene.numDlights > MAX_DLIGHTS) trv.scene.numDlights = MAX_DLIGHTS;
    R_WalkWorldNodes(tr_world->nodes, ALL_FRUSTUM_PLANES);
}

int R_BrushModelDlightMask(const inlineModel_t *model) {
    R_DlightsToEntitySpace(trv.scene.numDlights, trv.scene.dlights, &trv.orientation);
    int mask = 0;
    for (int i = 0; i < trv.scene.numDlights; i++) {
        const dlight_t &light = trv.scene.dlights[i];
        bool inside = true;
        for (int k = 0; k < 3 && inside; k++) {
            inside = light.transformed[k] - model->bounds[1][k] <= light.radius &&
                     model->bounds[0][k] - light.transformed[k] <= light.radius;
        }
        if (inside) mask |= 1 << i;
    }
    trv.currentEntity->dlightMask = mask;
    for (int i = 0; i < model->numSurfaces; i++) {
        int32_t *body = model->firstSurface[i].data;
        switch (*body) {
        case ST_FACE: reinterpret_cast<surfaceFace_t *>(body)->dlightBits = mask; break;
        case ST_GRID: reinterpret_cast<gridMesh_t *>(body)->dlightBits = mask; break;
        case ST_TRIANGLES: reinterpret_cast<triangleSoup_t *>(body)->dlightBits = mask; break;
        default: break;
        }
    }
    return mask;
}

void R_CollectBrushModelSurfaces(trRefEntity_t *entity) {
    const auto *model = static_cast<const inlineModel_t *>(trv.currentModel->brushModel);
    if (!model || R_BoxCullLocal(model->bounds) == CULLRESULT_OUTSIDE) return;
    R_BrushModelDlightMask(model);

    vec3_t low, high;
    Vec3_Add(entity->e.origin, model->bounds[0], low);
    Vec3_Add(entity->e.origin, model->bounds[1], high);
    int fog = FirstFog([&](const fogVolume_t &f) { return PointInBox(low, f.bounds); });
    if (!fog) fog = FirstFog([&](const fogVolume_t &f) { return PointInBox(high, f.bounds); });

    // The single-player program always draws brush models with their own
    // surfaces' shaders.
    const bool customShaders = !zaln::kIsSinglePlayer && entity->e.customShader;
    shaderRecord_t *custom = customShaders ? R_GetShaderByHandle(entity->e.customShader) : nullptr;
    for (int i = 0; i < model->numSurfaces; i++) {
        worldSurface_t *surface = &model->firstSurface[i];
        surface->fogIndex = fog;
        R_CollectWorldSurface(surface, custom ? custom : surface->shader, entity->dlightMask);
    }
}

int R_FogNumForSphere(const vec3_t centre, float radius) {
    return FirstFog([&](const fogVolume_t &f) {
        for (int k = 0; k < 3; k++) {
            if (centre[k] - radius >= f.bounds[1][k] || centre[k] + radius <= f.bounds[0][k]) return false;
        }
        return true;
    });
}

int R_FogNumForBounds(const vec3_t mins, const vec3_t maxs) {
    return FirstFog([&](const fogVolume_t &f) {
        for (int k = 0; k < 3; k++) {
            if (maxs[k] < f.bounds[0][k] || mins[k] > f.bounds[1][k]) return false;
        }
        return true;
    });
}
