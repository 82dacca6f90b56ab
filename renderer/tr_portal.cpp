// Portals and mirrors: the offscreen test of a portal surface, the surface
// and camera orientations from the nearest portal entity (a mirror when the
// entity's camera is its own origin), and the nested view seen through it.
#include "renderer/tr_portal.h"

#include <cmath>

namespace {

// Decides whether a portal or mirror surface needs a nested view, works out that view and draws
// it. R_RenderPortalView drives the work: it asks R_PortalSurfaceOffscreen, which fills the shared
// tess batch and empties it again, then gets two frames from R_ComputePortalFrames and carries the
// eye from one to the other with R_PortalTransformVector. The offscreen test reads trv.view, so it
// has to run while the outer view is still in place. The test and the frames both find their
// entity through PortalEntityNear and know a mirror by exact equality of its two origins.
bool IsMirrorEntity(const renderEntity_t &e) {
    return e.oldOrigin[0] == e.origin[0] && e.oldOrigin[1] == e.origin[1] && e.oldOrigin[2] == e.origin[2];
}

// The first portal entity within range of the plane, or null.
const renderEntity_t *PortalEntityNear(const clipPlane_t &plane) {
    for (int i = 0; i < trv.scene.numEntities; i++) {
        const renderEntity_t &e = trv.scene.entities[i].e;
        if (e.reType != REFTYPE_NOTHING) continue;
        const float d = Vec3_Dot(e.origin, plane.normal) - plane.dist;
        // The distance is to the endless plane, so an entity far off to the side still matches.
        // With plane.dist 100, a projection of 40 gives d = -60 and passes, while 170 gives 70 and
        // is skipped.
        if (d > PORTAL_ENTITY_RANGE || d < -PORTAL_ENTITY_RANGE) continue;
        return &e;
    }
    return nullptr;
}

// Empties the batch the offscreen test filled, so that no later batch
// draws its vertexes.
int DiscardBatch(int result) {
    tess.numIndexes = tess.numVertexes = 0;
    return result;
}

}  // namespace

// The body must begin with its 32-bit surface type. Types without a case, and soups or polygons
// with fewer than three corners, get the plane with normal (1,0,0) and distance 0, so callers
// still receive a unit normal.
void R_SurfacePlane(const void *surfaceBody, clipPlane_t *plane) {
    const int type = *static_cast<const int32_t *>(surfaceBody);
    switch (type) {
        case ST_FACE: *plane = static_cast<const surfaceFace_t *>(surfaceBody)->plane; return;
        case ST_TRIANGLES: {
            const auto *soup = static_cast<const triangleSoup_t *>(surfaceBody);
            if (soup->numIndexes >= 3) {
                Plane_Through3Points(plane, soup->vertexes[soup->indexes[0]].xyz, soup->vertexes[soup->indexes[1]].xyz,
                                     soup->vertexes[soup->indexes[2]].xyz);
                return;
            }
            break;
        }
        case ST_POLYGON: {
            const auto *poly = static_cast<const scenePoly_t *>(surfaceBody);
            if (poly->numVerts >= 3) {
                Plane_Through3Points(plane, poly->verts[0].xyz, poly->verts[1].xyz, poly->verts[2].xyz);
                return;
            }
            break;
        }
        default: break;
    }
    *plane = clipPlane_t{};
    plane->normal[0] = 1;
}

// Measures the vector along the surface axes and rebuilds it on the camera axes. out is cleared
// before vector is read, so the two must not be the same array.
void R_PortalTransformVector(const vec3_t vector, const orientationRecord_t &surface,
                             const orientationRecord_t &camera, vec3_t out) {
    Vec3_Clear(out);
    for (int i = 0; i < 3; i++) Vec3_MA(out, Vec3_Dot(vector, surface.axis[i]), camera.axis[i], out);
}

int R_ComputePortalFrames(const drawSurfaceRecord_t *record, int entityNumber, orientationRecord_t *surface,
                          orientationRecord_t *camera, vec3_t pvsPoint, int *mirrored) {
    clipPlane_t plane, matching;
    R_SurfacePlane(record->surface, &plane);
    matching = plane;
    // An entity's surface is stored in model space. matching keeps the stored normal, which the
    // loop reads while plane.normal is rebuilt. trv.currentEntity and trv.orientation stay set to
    // this entity after the return.
    if (entityNumber != ENTITYNUM_WORLD) {
        trv.currentEntity = &trv.scene.entities[entityNumber];
        R_SetupEntityOrientation(trv.currentEntity, &trv.view, &trv.orientation);
        const orientationR_t &o = trv.orientation;
        Vec3_Clear(plane.normal);
        for (int i = 0; i < 3; i++) Vec3_MA(plane.normal, matching.normal[i], o.axis[i], plane.normal);
        plane.dist = matching.dist + Vec3_Dot(plane.normal, o.origin);
        matching.dist += Vec3_Dot(matching.normal, o.origin);
    }
    Vec3_Copy(plane.normal, surface->axis[0]);
    Vec3_PerpendicularTo(surface->axis[1], surface->axis[0]);
    Vec3_Cross(surface->axis[0], surface->axis[1], surface->axis[2]);

    const renderEntity_t *portal = PortalEntityNear(matching);
    // None yet: the server may not have sent the portal entity.
    if (!portal) return 0;
    Vec3_Copy(portal->oldOrigin, pvsPoint);
    if (IsMirrorEntity(*portal)) {
        // Normal times distance is a point on the plane. Reversing only axis 0 makes the later
        // transform a reflection: with normal (1,0,0) and dist 100, an eye at (150,20,0) is
        // (50,20,0) from the surface origin, becomes (-50,20,0), and ends at (50,20,0).
        Vec3_Scale(plane.normal, plane.dist, surface->origin);
        Vec3_Copy(surface->origin, camera->origin);
        Vec3_Scale(surface->axis[0], -1, camera->axis[0]);
        Vec3_Copy(surface->axis[1], camera->axis[1]);
        Vec3_Copy(surface->axis[2], camera->axis[2]);
        *mirrored = 1;
        return 1;
    }
    // Drops the entity's origin onto the plane: with normal (1,0,0) and dist 100, an entity at
    // (110,5,0) has d = 10 and gives the surface origin (100,5,0).
    const float d = Vec3_Dot(portal->origin, plane.normal) - plane.dist;
    Vec3_MA(portal->origin, -d, surface->axis[0], surface->origin);
    Vec3_Copy(portal->oldOrigin, camera->origin);
    Vec3_Scale(portal->axis[0], -1, camera->axis[0]);
    Vec3_Scale(portal->axis[1], -1, camera->axis[1]);
    Vec3_Copy(portal->axis[2], camera->axis[2]);
    bool rotate = false;
    float angle = 0;
    const float now = static_cast<float>(trv.scene.time);
    // With oldFrame set, a non-zero frame is a steady turning speed per second (frame 30 at time
    // 2000 gives 60), and a zero frame swings the angle by up to 4 either side of skinNumber.
    // Without oldFrame, skinNumber is a fixed angle.
    if (portal->oldFrame) {
        rotate = true;
        if (portal->frame) angle = now / 1000 * static_cast<float>(portal->frame);
        else angle = static_cast<float>(portal->skinNumber) + 4 * std::sin(now * 0.003f);
    } else if (portal->skinNumber) {
        rotate = true;
        angle = static_cast<float>(portal->skinNumber);
    }
    if (rotate) {
        vec3_t turned;
        Vec3_RotateAroundAxis(turned, camera->axis[0], camera->axis[1], angle);
        Vec3_Copy(turned, camera->axis[1]);
        Vec3_Cross(camera->axis[0], camera->axis[1], camera->axis[2]);
    }
    *mirrored = 0;
    return 1;
}

int R_PortalSurfaceOffscreen(const drawSurfaceRecord_t *record) {
    R_SetupViewerMatrix();
    int entityNumber, fogNumber, dlight;
    shaderRecord_t *shader;
    R_SplitSortKey(record->sort, &entityNumber, &shader, &fogNumber, &dlight);
    RB_StartSurface(shader, fogNumber);
    const int type = *static_cast<const int32_t *>(record->surface);
    // Scene polygons carry no vertex normals: they face by their plane.
    clipPlane_t plane;
    R_SurfacePlane(record->surface, &plane);
    // Clearing first means a handler that writes no normals leaves zero length, which the facing
    // test below takes as the sign to use the plane's normal.
    for (int i = 0; i < tess.maxShaderVerts; i++) Vec3_Clear(tess.normal[i]);
    RB_SurfaceHandlers[type](record->surface);

    // Each axis has two bits, one per side of the clip volume, and a bit survives only if every
    // vertex is beyond that same side. Flags 1 and 5 leave 1, so the surface is out of view; flags
    // 1 and 2 leave 0 and it stays.
    unsigned pointAnd = ~0u;
    for (int i = 0; i < tess.numVertexes; i++) {
        vec4_t eye, clip;
        R_ModelToClip(tess.xyz[i], trv.orientation.modelMatrix, trv.view.projection, eye, clip);
        unsigned flags = 0;
        for (int a = 0; a < 3; a++) {
            if (clip[a] >= clip[3]) flags |= 1u << (2 * a);
            if (clip[a] <= -clip[3]) flags |= 1u << (2 * a + 1);
        }
        pointAnd &= flags;
    }
    if (tess.numVertexes == 0 || pointAnd) return DiscardBatch(1);

    // Distances stay squared and are compared with the squared portalRange, so a range of 256 is
    // tested as 65536. Only the first corner of each triangle is measured.
    float shortest = 1e30f;
    int facingAway = 0, triangles = 0;
    for (int i = 0; i + 2 < tess.numIndexes; i += 3) {
        const int v = tess.indexes[i];
        vec3_t delta;
        Vec3_Subtract(tess.xyz[v], trv.view.orientation.origin, delta);
        const float length = Vec3_LengthSquared(delta);
        if (length < shortest) shortest = length;
        const float *normal = Vec3_LengthSquared(tess.normal[v]) > 0 ? tess.normal[v] : plane.normal;
        if (Vec3_Dot(delta, normal) >= 0) facingAway++;
        triangles++;
    }
    if (triangles && facingAway == triangles) return DiscardBatch(1);

    if (entityNumber != ENTITYNUM_WORLD) plane.dist += Vec3_Dot(plane.normal, trv.scene.entities[entityNumber].e.origin);
    // Mirrors are never culled by distance.
    const renderEntity_t *portal = PortalEntityNear(plane);
    if (portal && IsMirrorEntity(*portal)) return DiscardBatch(0);
    return DiscardBatch(shortest > shader->portalRange * shader->portalRange ? 1 : 0);
}

// Returns 1 only when a nested view was drawn. Views nest one level deep, because throughPortal is
// set on the inner view and refused on entry.
int R_RenderPortalView(const drawSurfaceRecord_t *record, int entityNumber) {
    if (trv.view.throughPortal) {
        ri.printMessage(PRINT_DEVELOPER, "WARNING: recursive mirror/portal found\n");
        return 0;
    }
    if (r_noportals->integer || r_fastsky->integer) return 0;
    if (R_PortalSurfaceOffscreen(record)) return 0;
    const viewParams_t kept = trv.view;
    viewParams_t next = kept;
    next.throughPortal = 1;
    orientationRecord_t surface, camera;
    if (!R_ComputePortalFrames(record, entityNumber, &surface, &camera, next.pvsPoint, &next.mirrored)) return 0;

    vec3_t local;
    Vec3_Subtract(kept.orientation.origin, surface.origin, local);
    vec3_t origin;
    R_PortalTransformVector(local, surface, camera, origin);
    Vec3_Add(origin, camera.origin, next.orientation.origin);
    for (int i = 0; i < 3; i++) R_PortalTransformVector(kept.orientation.axis[i], surface, camera, next.orientation.axis[i]);
    // The clip plane passes through the camera origin and faces against camera axis 0; for a
    // mirror that is the mirror's own plane.
    Vec3_Scale(camera.axis[0], -1, next.portalClipPlane.normal);
    next.portalClipPlane.dist = Vec3_Dot(camera.origin, next.portalClipPlane.normal);

    R_DrawView(&next);
    trv.view = kept;
    return 1;
}
