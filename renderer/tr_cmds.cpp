// The render command queue of the frame: the front end appends fixed-size
// records to one preallocated list, which R_IssueCommands hands to the back
// end on the same thread. The frame entry points and the 2D exports queue
// here; r_speeds prints the frame statistics.
#include "renderer/tr_local.h"

#include <cmath>

namespace {

// What every list keeps free: the swap record and the end marker, so that a
// frame can always end and empty the list however full it got.
constexpr int SWAP_RESERVE = static_cast<int>(sizeof(swapBuffersCommand_t) + sizeof(int32_t));

// Returns null before registration and when the list is full, so each caller must test the result.
// The reserve is only checked, never consumed: it is the room that must still be free behind the
// new record.
void *ReserveCommand(int bytes, int reserve) {
    if (!tr.registered) return nullptr;
    renderCommandList_t &list = tr.frameData->commands;
    // An exact fit passes: used + bytes + reserve may equal MAX_RENDER_COMMANDS.
    if (list.used + bytes + reserve > MAX_RENDER_COMMANDS) return nullptr;
    void *record = list.cmds + list.used;
    list.used += bytes;
    return record;
}

// Only the id is filled in here. The list's memory is reused from flush to flush, so the caller
// has to set every other field the back end reads.
template <class T>
T *NewCommand(renderCommandId_t id) {
    T *record = static_cast<T *>(R_GetCommandBuffer(static_cast<int>(sizeof(T))));
    if (record) record->commandId = id;
    return record;
}

// Drains the queue without the performance counters, so a flush in mid-frame neither prints nor
// zeroes the statistics.
void IssuePendingCommands() {
    if (tr.registered) R_IssueCommands(0);
}

// Fills the fields the picture records share; T must have them under these names. Fields of one
// kind only, such as the angle, are left to the caller, which must test for null first.
template <class T>
T *NewPicture(renderCommandId_t id, float x, float y, float w, float h, float s1, float t1, float s2, float t2,
              int shader) {
    T *cmd = NewCommand<T>(id);
    if (!cmd) return nullptr;
    cmd->shader = R_GetShaderByHandle(shader);
    cmd->x = x;
    cmd->y = y;
    cmd->w = w;
    cmd->h = h;
    cmd->s1 = s1;
    cmd->t1 = t1;
    cmd->s2 = s2;
    cmd->t2 = t2;
    return cmd;
}

// An unknown name falls back to the radial mode, and the cvar is then rewritten to name the mode
// really in use. No flush is needed, as only glConfig changes here.
void SetFogDistanceMode() {
    r_nv_fogdist_mode->modified = 0;
    const char *mode = r_nv_fogdist_mode->string;
    if (!Ko_strcmpnocase(mode, "GL_EYE_PLANE_ABSOLUTE_NV")) {
        glConfig.NVFogMode = GL_EYE_PLANE_ABSOLUTE_NV;
    } else if (!Ko_strcmpnocase(mode, "GL_EYE_PLANE")) {
        glConfig.NVFogMode = GL_EYE_PLANE;
    } else {
        glConfig.NVFogMode = GL_EYE_RADIAL_NV;
        if (Ko_strcmpnocase(mode, "GL_EYE_RADIAL_NV")) ri.cvarSetValue("r_nv_fogdist_mode", "GL_EYE_RADIAL_NV");
    }
}

// While measuring is on this runs in full at each frame start, because the stencil count has to
// begin again from zero. Switching off needs work only once, hence the test of the modified flag.
void SetOverdrawMeasurement() {
    if (r_measureOverdraw->integer) {
        if (glConfig.stencilBits < 4) {
            ri.printMessage(PRINT_ALL, "Warning: not enough stencil bits to measure overdraw: %d\n",
                            glConfig.stencilBits);
            ri.cvarSetValue("r_measureOverdraw", "0");
        } else if (r_shadows->integer == 2) {
            ri.printMessage(PRINT_ALL,
                            "Warning: stencil shadows and overdraw measurement are mutually exclusive\n");
            ri.cvarSetValue("r_measureOverdraw", "0");
        } else {
            // Commands still queued must draw under the old stencil state, before it is changed
            // and the counts are cleared.
            IssuePendingCommands();
            glEnable(GL_STENCIL_TEST);
            // glClear obeys the stencil mask, so all bits are opened before the clear.
            glStencilMask(~0U);
            glClearStencil(0);
            // Each frame counts its own pixels, 2D-only frames too (only a
            // view's start clears the stencil otherwise).
            glClear(GL_STENCIL_BUFFER_BIT);
            glStencilFunc(GL_ALWAYS, 0, ~0U);
            // The test always passes, so a fragment counts whether the depth test accepts it or
            // not. GL_INCR stops at the largest value: with 8 stencil bits a pixel stays at 255.
            glStencilOp(GL_KEEP, GL_INCR, GL_INCR);
        }
    } else if (r_measureOverdraw->modified) {
        IssuePendingCommands();
        glDisable(GL_STENCIL_TEST);
    }
    r_measureOverdraw->modified = 0;
}

}  // namespace

void *R_GetCommandBuffer(int bytes) { return ReserveCommand(bytes, SWAP_RESERVE); }

// Closes the list, empties it and runs it before returning. The end marker needs no room check,
// since each reservation left space for it.
void R_IssueCommands(int runPerformanceCounters) {
    if (!tr.registered) return;
    renderCommandList_t &list = tr.frameData->commands;
    *reinterpret_cast<int32_t *>(list.cmds + list.used) = RCMD_END;
    list.used = 0;
    // Printing also zeroes the counters, and it comes before the run: whatever the back end counts
    // in this last list appears in the next frame's figures.
    if (runPerformanceCounters) R_PrintFrameStats();
    // When the back end is skipped the commands are dropped, as the list has already been marked
    // empty.
    if (!r_skipBackEnd->integer) RB_RunCommands(list.cmds);
}

void R_FlushCommands() { IssuePendingCommands(); }

void R_PrintFrameStats() {
    frameCounters_t &pc = backEnd.pc;
    switch (r_speeds->integer) {
    case 1: {
        const float pixels = static_cast<float>(glConfig.vidWidth) * static_cast<float>(glConfig.vidHeight);
        // Three indexes make a triangle. The last figure is overdraw per screen pixel: 614400 at
        // 640 by 480 (307200 pixels) prints 2.00.
        ri.printMessage(PRINT_ALL, "%i/%i shaders/surfs %i leafs %i verts %i/%i tris %.2f mtex %.2f dc\n",
                        pc.shaders, pc.surfaces, pc.leafs, pc.vertexes, pc.indexes / 3, pc.totalIndexes / 3,
                        static_cast<float>(R_FrameImageBytes()) / 1000000.0f,
                        pixels > 0 ? static_cast<float>(pc.overdraw) / pixels : 0.0f);
        break;
    }
    case 2:
        ri.printMessage(PRINT_ALL, "(patch) %i sin %i sclip  %i sout %i bin %i bclip %i bout\n", pc.patchSphereIn,
                        pc.patchSphereClip, pc.patchSphereOut, pc.patchBoxIn, pc.patchBoxClip, pc.patchBoxOut);
        ri.printMessage(PRINT_ALL, "(md3) %i sin %i sclip  %i sout %i bin %i bclip %i bout\n", pc.md3SphereIn,
                        pc.md3SphereClip, pc.md3SphereOut, pc.md3BoxIn, pc.md3BoxClip, pc.md3BoxOut);
        break;
    case 3: ri.printMessage(PRINT_ALL, "viewcluster: %i\n", pc.viewCluster); break;
    case 4:
        if (pc.dlightSurfaces) {
            ri.printMessage(PRINT_ALL, "dlight srf:%i  culled:%i  verts:%i  tris:%i\n", pc.dlightSurfaces,
                            pc.dlightSurfacesCulled, pc.dlightVertexes, pc.dlightIndexes / 3);
        }
        break;
    case 6:
        ri.printMessage(PRINT_ALL, "flare adds:%i tests:%i renders:%i\n", pc.flareAdds, pc.flareTests,
                        pc.flareRenders);
        break;
    default: break;
    }
    // Cleared whatever r_speeds says, so turning it on never shows a sum over many frames.
    pc = frameCounters_t{};
}

// A null colour means opaque white.
void RE_SetDrawColor(const float *rgba) {
    setColorCommand_t *cmd = NewCommand<setColorCommand_t>(RCMD_SET_COLOR);
    if (!cmd) return;
    for (int i = 0; i < 4; i++) cmd->color[i] = rgba ? rgba[i] : 1.0f;
}

void RE_QueueStretchPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2, int shader) {
    NewPicture<stretchPicCommand_t>(RCMD_STRETCH_PIC, x, y, w, h, s1, t1, s2, t2, shader);
}

void RE_QueueRotatedPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2, int shader,
                        float angle) {
    // The single-player program has no rotated picture (its table does
    // not reach this).
    if constexpr (zaln::kIsSinglePlayer) return;
    // The record holds the centre and the radius of the corners' circle.
    const float radius = std::sqrt(w * w / 4 + h * h / 4);
    // A 6 by 8 picture at (10, 20) is queued with centre (13, 24) and radius sqrt(9 + 16) = 5,
    // which takes the place of both width and height.
    rotatedPicCommand_t *cmd =
        NewPicture<rotatedPicCommand_t>(RCMD_ROTATED_PIC, x + w / 2, y + h / 2, radius, radius, s1, t1, s2, t2, shader);
    if (cmd) cmd->angle = angle;
}

void RE_QueueGradientPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2, int shader,
                         const float *gradientRgba, int gradientKind) {
    gradientPicCommand_t *cmd =
        NewPicture<gradientPicCommand_t>(RCMD_GRADIENT_PIC, x, y, w, h, s1, t1, s2, t2, shader);
    // Components run from 0 to 1 and are cut, not rounded, to bytes: 0.5 becomes 127. A null
    // gradient colour gives 255 in all four.
    if (!cmd) return;
    for (int i = 0; i < 4; i++)
        cmd->gradientColor[i] = static_cast<byte>((gradientRgba ? gradientRgba[i] : 1.0f) * 255);
    cmd->gradientType = gradientKind;
}

// Applies changed settings before queueing the frame's first record. Those that touch GL drain the
// queue first, so that earlier drawing keeps the state it was queued under.
void RE_BeginFrame(int stereoFrame) {
    if (!tr.registered) return;
    tr.frameCount++;
    glState.finishCalled = 0;
    tr.sceneCount = 0;

    SetOverdrawMeasurement();
    if (r_textureMode->modified) {
        IssuePendingCommands();
        GL_TextureMode(r_textureMode->string);
        r_textureMode->modified = 0;
    }
    if (r_textureAnisotropy->modified) {
        IssuePendingCommands();
        GL_TextureAnisotropy(r_textureAnisotropy->value);
        r_textureAnisotropy->modified = 0;
    }
    if (glConfig.NVFogAvailable && r_nv_fogdist_mode->modified) SetFogDistanceMode();
    if (r_gamma->modified) {
        r_gamma->modified = 0;
        IssuePendingCommands();
        R_BuildGammaTables();
    }
    if (!r_ignoreGLErrors->integer) {
        // Running the queue first lets errors raised by its commands be caught here too.
        IssuePendingCommands();
        const GLenum error = glGetError();
        if (error != GL_NO_ERROR) R_Error(ERRLVL_FATAL, "RE_BeginFrame() - glGetError() failed (0x%x)!\n", error);
    }

    drawBufferCommand_t *cmd = NewCommand<drawBufferCommand_t>(RCMD_DRAW_BUFFER);
    if (!cmd) return;
    // A window without a back buffer is drawn in its front buffer, the only
    // one it has (and the frame's end flushes it in place of a swap).
    const bool back = GLWin_HasBackBuffer();
    if (glConfig.stereoEnabled) {
        if (stereoFrame == 1) cmd->buffer = back ? GL_BACK_LEFT : GL_FRONT_LEFT;
        else if (stereoFrame == 2) cmd->buffer = back ? GL_BACK_RIGHT : GL_FRONT_RIGHT;
        else R_Error(ERRLVL_FATAL, "RE_BeginFrame: Stereo is enabled, but stereoFrame was %i", stereoFrame);
    } else {
        if (stereoFrame != 0)
            R_Error(ERRLVL_FATAL, "RE_BeginFrame: Stereo is disabled, but stereoFrame was %i", stereoFrame);
        // The comparison is zero on a match, so the back buffer is chosen unless r_drawBuffer
        // names GL_FRONT or the window has none.
        cmd->buffer = back && Ko_strcmpnocase(r_drawBuffer->string, "GL_FRONT") ? GL_BACK : GL_FRONT;
    }
}

// Ends the frame. It asks for only the end marker as reserve, and so may use the swap room that
// R_GetCommandBuffer withholds from all others.
void RE_FinishFrame(int *frontEndMsec, int *backEndMsec) {
    if (!tr.registered) return;
    // The reserve of every list guarantees the swap room.
    auto *cmd = static_cast<swapBuffersCommand_t *>(
        ReserveCommand(static_cast<int>(sizeof(swapBuffersCommand_t)), static_cast<int>(sizeof(int32_t))));
    if (!cmd) return;
    cmd->commandId = RCMD_SWAP_BUFFERS;

    // The back end has finished with the list when this returns; only then are the frame lists
    // reset.
    R_IssueCommands(1);
    R_ResetFrameLists();
    // Read after the run and zeroed below even if the caller passes null, so each frame's times
    // start afresh.
    if (frontEndMsec) *frontEndMsec = tr.frontEndMsec;
    if (backEndMsec) *backEndMsec = backEnd.backEndMsec;
    tr.frontEndMsec = 0;
    backEnd.backEndMsec = 0;
}
