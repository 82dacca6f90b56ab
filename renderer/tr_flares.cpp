// Light flares: the pool of flare records, the queueing of the view's
// coronas and dynamic lights at their window positions, the fade of each
// flare of the view towards the visibility the client game asks for, and
// the glow quads drawn over the view in window coordinates.
#include "renderer/tr_flares.h"

#include "renderer/tr_bsp.h"
#include "renderer/tr_glsl.h"

// Each rendered view queues its lights as records in this pool, then ages, fades and draws them in
// one pass. Records move between two linked lists, active and free, threaded through the fixed
// array, so nothing is allocated. Identifier, scene number and portal flag together find a record
// again in the next frame, which is how a fade carries on. R_ResetFlarePool has to run before the
// first flare is queued: in a zeroed pool the free list is empty and new flares would be dropped.
flarePool_t flarePool;

namespace {

constexpr float ORTHO_DEPTH = 99999;
// A flare that was not queued in the previous frame gets a fade start this far back, so as a
// hidden flare it counts as long gone: with r_flareFade at 5 its intensity is 1 - 2000 * 0.005 =
// -9, clamped to 0.
constexpr int NEW_FLARE_FADE_MS = 2000;

// The same light can be queued by the direct view and by a portal view of one scene, at different
// window positions, so the scene number alone does not tell the records apart.
bool OfThisView(const flareRecord_t &flare) {
    return flare.sceneNumber == backEndView.view.sceneNumber && flare.inPortal == backEndView.view.throughPortal;
}

// The first world fog volume holding the point, 0 for none.
int FogNumForPoint(const vec3_t point) {
    for (int i = 1; i < tr_world->numFogs; i++) {
        const fogVolume_t &fog = tr_world->fogs[i];
        bool inside = true;
        for (int k = 0; k < 3 && inside; k++) inside = fog.bounds[0][k] <= point[k] && point[k] <= fog.bounds[1][k];
        if (inside) return i;
    }
    return 0;
}

// Takes the address of the pointer that leads to the record, so the list head and a middle link
// are cut the same way. Afterwards *link already holds the next record, and a loop must not
// advance past it.
void Release(flareRecord_t **link) {
    flareRecord_t *flare = *link;
    *link = flare->next;
    flare->next = flarePool.free;
    flarePool.free = flare;
}

// Fades one flare of this view; false when it has faded out.
bool Fade(flareRecord_t &flare, int now) {
    const float rate = r_flareFade->value / 1000.0f;
    float intensity;
    if (flare.requestedVisible & 1) {
        if (!flare.shownVisible) {
            flare.shownVisible = 1;
            // One millisecond back, so that the first step of a fade in is already above 0. At
            // exactly 0 Fade would return false and the record would be freed before it could
            // brighten.
            flare.fadeTime = now - 1;
        }
        intensity = static_cast<float>(now - flare.fadeTime) * rate;
    } else {
        if (flare.shownVisible) {
            flare.shownVisible = 0;
            flare.fadeTime = now - 1;
        }
        intensity = 1.0f - static_cast<float>(now - flare.fadeTime) * rate;
    }
    flare.drawIntensity = intensity < 0 ? 0 : intensity > 1 ? 1 : intensity;
    return flare.drawIntensity != 0;
}

// Column-major, with the same result as glOrtho. For left 0 and right 640, out[0] is 2/640 and
// out[12] is -1, so x = 320 lands at 0, the middle of the view.
void OrthoMatrix(float left, float right, float bottom, float top, float nearZ, float farZ, float out[16]) {
    for (int i = 0; i < 16; i++) out[i] = 0;
    out[0] = 2 / (right - left);
    out[5] = 2 / (top - bottom);
    out[10] = -2 / (farZ - nearZ);
    out[12] = -(right + left) / (right - left);
    out[13] = -(top + bottom) / (top - bottom);
    out[14] = -(farZ + nearZ) / (farZ - nearZ);
    out[15] = 1;
}

void EnterWindowProjection() {
    const viewParams_t &view = backEndView.view;
    const float x0 = static_cast<float>(view.viewportX), y0 = static_cast<float>(view.viewportY);
    const float x1 = x0 + static_cast<float>(view.viewportWidth), y1 = y0 + static_cast<float>(view.viewportHeight);
    if (glPath == GLPATH_GLSL) {
        float ortho[16];
        OrthoMatrix(x0, x1, y0, y1, -ORTHO_DEPTH, ORTHO_DEPTH, ortho);
        oglProjection.pushMatrix(ortho);
        oglModelView.pushIdentity();
        R_CommitMatrix(OglTessUniforms::PROJECTION, oglProjection);
        R_CommitMatrix(OglTessUniforms::MODEL_VIEW, oglModelView);
        return;
    }
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(x0, x1, y0, y1, -ORTHO_DEPTH, ORTHO_DEPTH);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}

void LeaveWindowProjection() {
    if (glPath == GLPATH_GLSL) {
        oglProjection.pop();
        oglModelView.pop();
        R_CommitMatrix(OglTessUniforms::PROJECTION, oglProjection);
        R_CommitMatrix(OglTessUniforms::MODEL_VIEW, oglModelView);
        return;
    }
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

}  // namespace

void R_ResetFlarePool() {
    flarePool = flarePool_t{};
    for (int i = 0; i < MAX_FLARE_RECORDS; i++) {
        flarePool.records[i].next = i ? &flarePool.records[i - 1] : nullptr;
    }
    flarePool.free = &flarePool.records[MAX_FLARE_RECORDS - 1];
    flarePool.active = nullptr;
}

void RB_QueueFlare(const void *source, int fogNumber, const vec3_t point, const vec3_t colour, float scale,
                   const float *normal, int identifier, int visible) {
    const viewParams_t &view = backEndView.view;
    backEnd.pc.flareAdds++;
    vec4_t eye, clip, normalized, window;
    R_ModelToClip(point, backEnd.orientation.modelMatrix, view.projection, eye, clip);
    // Also drops points behind the viewer: with clip[3] at or below 0 no value can pass both
    // tests. What gets through has a positive clip[3].
    for (int k = 0; k < 3; k++) {
        if (clip[k] >= clip[3] || clip[k] <= -clip[3]) return;
    }
    R_ClipToWindow(clip, &view, normalized, window);
    if (window[0] < 0 || window[0] >= static_cast<float>(view.viewportWidth) || window[1] < 0 ||
        window[1] >= static_cast<float>(view.viewportHeight))
        return;

    flareRecord_t *flare = flarePool.active;
    while (flare && !(flare->identifier == identifier && OfThisView(*flare))) flare = flare->next;
    if (!flare) {
        flare = flarePool.free;
        if (!flare) return;
        flarePool.free = flare->next;
        flare->next = flarePool.active;
        flarePool.active = flare;
        flare->source = source;
        flare->sceneNumber = view.sceneNumber;
        flare->inPortal = view.throughPortal;
        flare->addedFrame = -1;
        flare->identifier = identifier;
    }
    flare->requestedVisible = visible;
    // Having missed the previous frame, the flare starts hidden, and Fade then begins a fresh fade
    // in if bit 0 of visible is set. A flare queued without a gap keeps its fade state.
    if (flare->addedFrame != view.frameNumber - 1) {
        flare->shownVisible = 0;
        flare->fadeTime = backEndView.scene.time - NEW_FLARE_FADE_MS;
    }
    flare->addedFrame = view.frameNumber;
    flare->fogNumber = fogNumber;
    Vec3_Copy(colour, flare->colour);
    flare->scale = scale;
    // Scales the colour by the cosine of the angle between the normal and the direction to the
    // viewer: seen from 60 degrees off, half the colour is left. The normal has to be of unit
    // length for that.
    if (normal) {
        vec3_t towardsViewer;
        Vec3_Subtract(view.orientation.origin, point, towardsViewer);
        Vec3_Normalize(towardsViewer);
        Vec3_Scale(flare->colour, Vec3_Dot(towardsViewer, normal), flare->colour);
    }
    flare->windowX = view.viewportX + static_cast<int>(window[0]);
    flare->windowY = view.viewportY + static_cast<int>(window[1]);
    flare->eyeZ = eye[2];
}

void RB_RenderAllFlares() {
    if (!r_flares->integer) return;
    const sceneState_t &scene = backEndView.scene;
    const viewParams_t &view = backEndView.view;
    if (tr_world) {
        // r_flares picks the sources: 1 coronas, 2 dynamic lights, 3 both, more than 3 dynamic
        // lights alone.
        if (r_flares->integer > 1) {
            for (int i = 0; i < scene.numDlights; i++) {
                const dlight_t &light = scene.dlights[i];
                RB_QueueFlare(&light, FogNumForPoint(light.origin), light.origin, light.colour, 1, nullptr, i, 1);
            }
        }
        if (r_flares->integer == 1 || r_flares->integer == 3) {
            for (int i = 0; i < scene.numCoronas; i++) {
                const corona_t &corona = scene.coronas[i];
                RB_QueueFlare(&corona, FogNumForPoint(corona.origin), corona.origin, corona.colour, corona.scale,
                              nullptr, corona.id, corona.visible);
            }
        }
    }

    // A flare missing from the last frame is stale whatever view owns it;
    // only this view's own flares fade, and only they are freed once faded
    // out (another view's have not been queued yet this frame).
    bool anyShown = false;
    for (flareRecord_t **link = &flarePool.active; *link;) {
        flareRecord_t &flare = **link;
        if (flare.addedFrame < view.frameNumber - 1) {
            Release(link);
            continue;
        }
        flare.drawIntensity = 0;
        if (OfThisView(flare)) {
            backEnd.pc.flareTests++;
            if (!Fade(flare, scene.time)) {
                Release(link);
                continue;
            }
            anyShown = true;
        }
        link = &flare.next;
    }
    if (!anyShown) return;

    // User clip planes work in eye coordinates, which for the quads are now window positions, so a
    // portal's plane would cut them in the wrong place.
    if (view.throughPortal) glDisable(GL_CLIP_PLANE0);
    EnterWindowProjection();
    for (const flareRecord_t *flare = flarePool.active; flare; flare = flare->next) {
        if (OfThisView(*flare) && flare->drawIntensity != 0) RB_DrawFlare(flare);
    }
    LeaveWindowProjection();
}

void RB_DrawFlare(const flareRecord_t *flare) {
    const viewParams_t &view = backEndView.view;
    backEnd.pc.flareRenders++;
    byte colour[4];
    for (int k = 0; k < 3; k++) colour[k] = static_cast<byte>(static_cast<int>(tr.identityLight * flare->colour[k] * 255));
    colour[3] = static_cast<byte>(static_cast<int>(flare->drawIntensity * 255));
    // Half the edge of the quad in pixels: a fixed share of the view's width plus a part that
    // grows as the light comes nearer. With width 640, r_flareSize 40, scale 1 and eyeZ -100 it is
    // 640 * (40 / 640 + 8 / 100) = 91.2.
    const float size = static_cast<float>(view.viewportWidth) * (r_flareSize->value * flare->scale / 640.0f + 8 / -flare->eyeZ);

    // A single-player flare with the flag 2 is a spot light.
    constexpr int FLARE_SPOT_LIGHT = 2;
    const bool spot = zaln::kIsSinglePlayer && (flare->requestedVisible & FLARE_SPOT_LIGHT);
    RB_StartSurface(spot ? tr.spotLightShader : tr.flareShader, flare->fogNumber);
    const float x = static_cast<float>(flare->windowX), y = static_cast<float>(flare->windowY);
    const float corners[4][4] = {
        {x - size, y - size, 0, 0}, {x - size, y + size, 0, 1}, {x + size, y + size, 1, 1}, {x + size, y - size, 1, 0}};
    for (int i = 0; i < 4; i++) {
        tess.xyz[i][0] = corners[i][0];
        tess.xyz[i][1] = corners[i][1];
        tess.xyz[i][2] = 0;
        tess.texCoords0[i][0] = corners[i][2];
        tess.texCoords0[i][1] = corners[i][3];
        for (int k = 0; k < 4; k++) tess.vertexColors[i][k] = colour[k];
    }
    static const int32_t quad[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; i++) tess.indexes[i] = quad[i];
    tess.numVertexes = 4;
    tess.numIndexes = 6;
    RB_EndSurface();
}
