// The back end of a 3D view: the view's projection, viewport and clears,
// then the sorted draw surfaces in batches, where a batch ends only when
// the shader, fog or dynamic-light map changes (or the entity, for shaders
// that do not merge entities).
#include "renderer/tr_flares.h"
#include "renderer/tr_fog.h"
#include "renderer/tr_glsl.h"
#include "renderer/tr_sky.h"

#include <cstring>

// Holds the scene and view being drawn. RB_RenderDrawSurfs copies both out of the command, then
// RB_RenderSurfaceList has RB_BeginView set projection and clears from them, draws the batches and
// puts the world's state back for the sun, shadows and flares. The copy has to come first, or the
// clears and the projection would still be those of the preceding view.
backEndView_t backEndView;

namespace {

// Column-major, it turns (x, y, z) into (-y, z, -x): x forward, y left and z up become GL's axes,
// so (1, 0, 0) maps to (0, 0, -1), straight into the screen.
constexpr float FLIP_MATRIX[16] = {0, 0, -1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};
constexpr float WEAPON_DEPTH_RANGE = 0.3f;

// On the GLSL path the matrix goes to a uniform and GL's own model-view matrix stays untouched,
// which is why RB_BeginView loads the flip separately for the clip plane.
void LoadModelView(const float *matrix) {
    if (glPath == GLPATH_GLSL) {
        oglModelView.load(matrix);
        R_CommitMatrix(OglTessUniforms::MODEL_VIEW, oglModelView);
    } else {
        glLoadMatrixf(matrix);
    }
}

void LoadProjection(const float *matrix) {
    if (glPath == GLPATH_GLSL) {
        oglProjection.load(matrix);
        R_CommitMatrix(OglTessUniforms::PROJECTION, oglProjection);
    } else {
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(matrix);
        // LoadModelView calls glLoadMatrixf without choosing a mode, so model-view must be the
        // current mode again when this returns.
        glMatrixMode(GL_MODELVIEW);
    }
}

// The colour is set in GL even when no clear is asked for; only the flag decides whether the
// caller's glClear touches the colour buffer.
void ClearTo(const float colour[4], GLbitfield *bits, bool clear) {
    glClearColor(colour[0], colour[1], colour[2], colour[3]);
    if (clear) *bits |= GL_COLOR_BUFFER_BIT;
}

// The colour clear of a view, from the fog in use or the sky scene's fog.
void ClearColour(GLbitfield *bits) {
    const sceneState_t &scene = backEndView.scene;
    const bool noWorld = (scene.flags & RDF_NOWORLDMODEL) != 0;
    const bool skyScene = (scene.flags & RDF_SKYSCENE) != 0;
    const fogSettings_t &current = fogVars.records[FOGVAR_CURRENT];
    const fogSettings_t &skyFog = fogVars.records[FOGVAR_SKY_SCENE];
    const bool currentInForce = fogVars.lastSwitched > 0 && current.registered;
    static const float dark[4] = {0.05f, 0.05f, 0.05f, 1}, grey[4] = {0.5f, 0.5f, 0.5f, 1};
    // Three cases follow: no sky scene seen, an ordinary scene once one has been seen, and the sky
    // scene itself. A path that returns or falls through without ClearTo leaves the colour buffer
    // as it was.
    if (!trv.skySceneSeen) {
        if (noWorld) return;
        // The single-player program clears a fast sky without fog to grey.
        const float *fastSky = zaln::kIsSinglePlayer ? grey : dark;
        if (r_fastsky->integer) ClearTo(current.registered ? current.colour : fastSky, bits, true);
        else if (current.registered) ClearTo(current.colour, bits, current.clearScreen != 0);
    } else if (!skyScene) {
        if (!currentInForce) return;
        // With RDF_FOGCLEAR only a linear fog clears; without it the clear depends on r_skybox
        // being 0. Otherwise the colour is set but the pixels already drawn are kept.
        const bool clear = (scene.flags & RDF_FOGCLEAR) ? current.mode == GL_LINEAR : r_skybox->integer == 0;
        ClearTo(current.colour, bits, clear);
    } else if (!r_fastsky->integer && !noWorld) {
        if (skyFog.registered) ClearTo(skyFog.colour, bits, skyFog.clearScreen != 0);
    } else {
        // This path clears in every case, taking the first colour available: the sky scene's fog,
        // then the current fog if it is in force, then grey.
        ClearTo(skyFog.registered ? skyFog.colour : currentInForce ? current.colour : grey, bits, true);
    }
}

}  // namespace

void RB_BeginView() {
    const viewParams_t &view = backEndView.view;
    if (r_finish->integer == 1 && !glState.finishCalled) {
        glFinish();
        glState.finishCalled = 1;
    }
    if (r_finish->integer == 0) glState.finishCalled = 1;
    backEnd.projection2D = 0;

    LoadProjection(view.projection);
    glViewport(view.viewportX, view.viewportY, view.viewportWidth, view.viewportHeight);
    // glClear is limited by the scissor box and the write masks, not by the viewport, so the
    // scissor and the default state are set before the clears below.
    glScissor(view.viewportX, view.viewportY, view.viewportWidth, view.viewportHeight);
    GL_State(GLS_DEFAULT);

    GLbitfield bits = GL_DEPTH_BUFFER_BIT;
    if (r_uifullscreen->integer) {
        glClear(bits);
    } else {
        if (r_measureOverdraw->integer || r_shadows->integer == 2) bits |= GL_STENCIL_BUFFER_BIT;
        ClearColour(&bits);
        glClear(bits);
    }

    const sceneState_t &scene = backEndView.scene;
    if (scene.flags & RDF_GREYCLEAR) {
        // The grey level follows the low eight bits of the scene time: at time 1000, 1000 & 255 is
        // 232, giving about 0.91. It climbs to white and starts again every 256 units.
        const float grey = static_cast<float>(scene.time & 255) / 255.0f;
        glClearColor(grey, grey, grey, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    glState.faceCulling = -1;
    backEndView.skyRenderedThisView = 0;

    if (view.throughPortal) {
        const clipPlane_t &plane = view.portalClipPlane;
        // The portal plane expressed along the view's axes. The last term is the eye's signed
        // distance from it: normal (1, 0, 0), dist 10 and an eye at x = 4 give -6. GL keeps points
        // where the plane equation is not negative.
        const double eyePlane[4] = {Vec3_Dot(view.orientation.axis[0], plane.normal),
                                    Vec3_Dot(view.orientation.axis[1], plane.normal),
                                    Vec3_Dot(view.orientation.axis[2], plane.normal),
                                    Vec3_Dot(plane.normal, view.orientation.origin) - plane.dist};
        LoadModelView(FLIP_MATRIX);
        // GL takes the plane through its own model-view matrix; the
        // program clips its eye positions (gl_ClipVertex) against it, so on
        // that path too the plane must pass through the flip.
        if (glPath == GLPATH_GLSL) glLoadMatrixf(FLIP_MATRIX);
        glClipPlane(GL_CLIP_PLANE0, eyePlane);
        glEnable(GL_CLIP_PLANE0);
    } else {
        // The enable outlives a view, so without this a portal's plane would go on clipping the
        // next ordinary view.
        glDisable(GL_CLIP_PLANE0);
    }
}

void RB_RenderSurfaceList(drawSurfaceRecord_t *drawSurfs, int count) {
    RB_BeginView();
    if (backEndView.scene.flags & RDF_GREYCLEAR) return;
    backEnd.pc.surfaces += count;

    sceneState_t &scene = backEndView.scene;
    backEnd.currentEntity = &trv.worldEntity;
    backEnd.shaderTime = scene.floatTime;
    // A null shader means no batch is open, so the first record starts one without ending another,
    // and an empty list ends none.
    shaderRecord_t *oldShader = nullptr;
    int oldEntity = -1, oldFog = -1, oldDlight = -1, oldHead = -1;
    uint32_t oldSort = ~0U;
    bool depthHack = false;

    for (int i = 0; i < count; i++) {
        const drawSurfaceRecord_t &record = drawSurfs[i];
        // Records with an equal key share all batch state, so a run of them skips the decoding and
        // goes straight to the surface handler.
        if (record.sort != oldSort) {
            oldSort = record.sort;
            int entityNum, fog, dlight, head;
            shaderRecord_t *shader;
            R_SplitSortKey(record.sort, &entityNum, &shader, &fog, &dlight, &head);
            // The single-player key's head flag parts batches too.
            const bool sameState = shader == oldShader && fog == oldFog && dlight == oldDlight && head == oldHead;
            if (!sameState || entityNum != oldEntity) {
                // With the same shader and fog on entities 3 and 5, a mergeable shader keeps one
                // batch open across both. Otherwise entity 3's batch must be ended here, before
                // entity 5's matrix and lights replace the ones it is drawn with.
                if (!sameState || !shader->entityMergable) {
                    if (oldShader) RB_EndSurface();
                    RB_StartSurface(shader, fog);
                    oldShader = shader;
                    oldFog = fog;
                    oldDlight = dlight;
                    oldHead = head;
                }
                if (entityNum != oldEntity) {
                    backEnd.shaderTime = scene.floatTime;
                    bool hack = false;
                    if (entityNum == ENTITYNUM_WORLD) {
                        backEnd.currentEntity = &trv.worldEntity;
                        backEnd.orientation = backEndView.view.world;
                        // The scene's one list of lights is shared by all entities, so it is
                        // transformed again on returning to the world; otherwise the lights would
                        // stay placed for the last entity.
                        R_DlightsToEntitySpace(scene.numDlights, scene.dlights, &backEnd.orientation);
                    } else {
                        trRefEntity_t *entity = &trv.lists->entities[entityNum];
                        backEnd.currentEntity = entity;
                        R_SetupEntityOrientation(entity, &backEndView.view, &backEnd.orientation);
                        if (entity->needDlights)
                            R_DlightsToEntitySpace(scene.numDlights, scene.dlights, &backEnd.orientation);
                        hack = (entity->e.renderFlags & RENDERFLAG_DEPTH_HACK) != 0;
                    }
                    LoadModelView(backEnd.orientation.modelMatrix);
                    if (hack != depthHack) {
                        // Squeezing depth into the nearest 0.3 of the range keeps such entities
                        // from sinking into nearby walls. The range is touched only when the flag
                        // changes between entities.
                        glDepthRange(0, hack ? WEAPON_DEPTH_RANGE : 1);
                        depthHack = hack;
                    }
                    oldEntity = entityNum;
                }
            }
        }
        // Each surface body begins with its 32-bit type, which picks the handler; a new surface
        // structure must keep that field first.
        RB_SurfaceHandlers[*static_cast<const int32_t *>(record.surface)](record.surface);
    }
    if (oldShader) RB_EndSurface();
    // Pictures after the view start a batch of their own.
    tess.shader = nullptr;

    // The last record may have left another entity's orientation, lights and depth range behind;
    // the sun, shadow and flare passes below start from the world's.
    backEnd.currentEntity = &trv.worldEntity;
    backEnd.orientation = backEndView.view.world;
    R_DlightsToEntitySpace(scene.numDlights, scene.dlights, &backEnd.orientation);
    LoadModelView(backEndView.view.world.modelMatrix);
    if (depthHack) glDepthRange(0, 1);

    RB_DrawSunQuad();
    RB_DarkenShadowedPixels();
    RB_RenderAllFlares();
}

void RB_RenderDrawSurfs(const drawSurfsCommand_t *cmd) {
    // Surfaces still waiting belong to what was drawn before, so they are flushed before the view
    // and scene they depend on are overwritten.
    if (tess.numIndexes) RB_EndSurface();
    backEndView.scene = cmd->scene;
    backEndView.view = cmd->view;
    // What the shading of a batch reads of its view.
    backEnd.viewOrientation = cmd->view.orientation;
    backEnd.viewIsMirror = cmd->view.mirrored;
    backEnd.viewThroughPortal = cmd->view.throughPortal;
    backEnd.sceneFlags = cmd->scene.flags;
    std::memcpy(backEnd.deformTexts, cmd->scene.deformTexts, sizeof(backEnd.deformTexts));
    // These are the same lights that RB_RenderSurfaceList transforms for each entity, so a batch's
    // shading sees them in the current entity's space.
    backEnd.dlights = backEndView.scene.dlights;
    backEnd.numDlights = backEndView.scene.numDlights;
    backEnd.skySceneSeen = trv.skySceneSeen;
    backEnd.skySceneDrawsAll = trv.skySceneDrawsAll;
    RB_RenderSurfaceList(cmd->drawSurfs, cmd->numDrawSurfs);
}
