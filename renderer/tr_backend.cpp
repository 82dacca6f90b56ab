// The back end: runs a frame's command list with OpenGL on the fixed-function
// path. 2D pictures become quads of the tessellation batch, drawn when the
// shader changes or the list ends; raw pictures (cinematics) are uploaded to
// a scratch image and drawn at once.
#include "renderer/tr_glsl.h"

#include <cmath>
#include <cstring>

backEndState_t backEnd;

namespace {

// A colour component of the caller's as a byte; values outside 0..1 are
// held at the ends instead of wrapping.
byte ColourByte(float value) {
    if (!(value > 0.0f)) return 0;
    if (value >= 1.0f) return 255;
    return static_cast<byte>(value * 255);
}

bool IsPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

// Ends the open batch, if it holds anything, so that what it has is drawn
// now rather than after whatever comes next.
void FinishBatch() {
    if (tess.numIndexes) RB_EndSurface();
}

void BeginPictureBatch(shaderRecord_t *shader) {
    if (!backEnd.projection2D) RB_Enter2D();
    if (shader != tess.shader) {
        FinishBatch();
        backEnd.currentEntity = &backEnd.entity2D;
        RB_StartSurface(shader, 0);
    }
    if (tess.numVertexes + 4 >= tess.maxShaderVerts || tess.numIndexes + 6 >= tess.maxShaderIndicies)
        RB_CheckOverflow(4, 6);
}

// Appends the quad's indexes and returns its first vertex.
int AppendQuad() {
    const int v = tess.numVertexes;
    int32_t *index = tess.indexes + tess.numIndexes;
    index[0] = v + 3;
    index[1] = v;
    index[2] = v + 2;
    index[3] = v + 2;
    index[4] = v;
    index[5] = v + 1;
    tess.numVertexes += 4;
    tess.numIndexes += 6;
    return v;
}

void SetVertex(int v, float x, float y, float s, float t, const byte colour[4]) {
    tess.xyz[v][0] = x;
    tess.xyz[v][1] = y;
    tess.xyz[v][2] = 0;
    tess.texCoords0[v][0] = s;
    tess.texCoords0[v][1] = t;
    std::memcpy(tess.vertexColors[v], colour, 4);
}

template <class T>
void StretchQuad(const T *cmd, const byte top[4], const byte bottom[4]) {
    BeginPictureBatch(cmd->shader);
    const int v = AppendQuad();
    SetVertex(v, cmd->x, cmd->y, cmd->s1, cmd->t1, top);
    SetVertex(v + 1, cmd->x + cmd->w, cmd->y, cmd->s2, cmd->t1, top);
    SetVertex(v + 2, cmd->x + cmd->w, cmd->y + cmd->h, cmd->s2, cmd->t2, bottom);
    SetVertex(v + 3, cmd->x, cmd->y + cmd->h, cmd->s1, cmd->t2, bottom);
}

const void *DrawStretchPic(const void *data) {
    const auto *cmd = static_cast<const stretchPicCommand_t *>(data);
    StretchQuad(cmd, backEnd.color2D, backEnd.color2D);
    return cmd + 1;
}

const void *DrawGradientPic(const void *data) {
    const auto *cmd = static_cast<const gradientPicCommand_t *>(data);
    StretchQuad(cmd, backEnd.color2D, cmd->gradientColor);
    return cmd + 1;
}

const void *DrawRotatedPic(const void *data) {
    const auto *cmd = static_cast<const rotatedPicCommand_t *>(data);
    BeginPictureBatch(cmd->shader);
    const int v = AppendQuad();
    const float st[4][2] = {{cmd->s1, cmd->t1}, {cmd->s2, cmd->t1}, {cmd->s2, cmd->t2}, {cmd->s1, cmd->t2}};
    for (int k = 0; k < 4; k++) {
        const double a = cmd->angle * 2.0 * M_PI + k * M_PI / 2.0;
        SetVertex(v + k, cmd->x + static_cast<float>(std::cos(a)) * cmd->w,
                  cmd->y + static_cast<float>(std::sin(a)) * cmd->w, st[k][0], st[k][1], backEnd.color2D);
    }
    return cmd + 1;
}

const void *SetColour(const void *data) {
    const auto *cmd = static_cast<const setColorCommand_t *>(data);
    for (int i = 0; i < 4; i++) backEnd.color2D[i] = ColourByte(cmd->color[i]);
    return cmd + 1;
}

const void *DrawBuffer(const void *data) {
    const auto *cmd = static_cast<const drawBufferCommand_t *>(data);
    glDrawBuffer(static_cast<GLenum>(cmd->buffer));
    if (r_clear->integer) {
        glClearColor(1, 0, 0.5f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    return cmd + 1;
}

// Adds up the stencil buffer, which counted every pixel written this frame.
void CountOverdraw() {
    const int width = glConfig.vidWidth, height = glConfig.vidHeight;
    if (width <= 0 || height <= 0) return;
    byte *stencil = static_cast<byte *>(ri.hunkAllocTemp(width * height));
    // Rows of single bytes: with GL's default alignment of 4 a width that
    // is not a multiple of 4 would write past the block.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    long sum = 0;
    for (int i = 0; i < width * height; i++) sum += stencil[i];
    backEnd.pc.overdraw += static_cast<int>(sum);
    ri.hunkFreeTemp(stencil);
}

const void *SwapBuffers(const void *data) {
    const auto *cmd = static_cast<const swapBuffersCommand_t *>(data);
    FinishBatch();
    if (r_showImages->integer) RB_DrawImageGrid();
    if (r_measureOverdraw->integer) CountOverdraw();
    if (!glState.finishCalled) glFinish();
    GLWin_EndFrame();
    backEnd.projection2D = 0;
    return cmd + 1;
}

// A textured quad drawn at once: an immediate quad on the fixed-function
// path, a streamed triangle strip on the GLSL path.
void DrawQuad(float x, float y, float w, float h, float s0, float t0, float s1, float t1) {
    if (glPath == GLPATH_GLSL) {
        const float corners[4][4] = {{x, y, s0, t0}, {x + w, y, s1, t0}, {x, y + h, s0, t1}, {x + w, y + h, s1, t1}};
        for (int k = 0; k < 4; k++) {
            streamArrays.xyz[k][0] = corners[k][0];
            streamArrays.xyz[k][1] = corners[k][1];
            streamArrays.xyz[k][2] = 0;
            streamArrays.xyz[k][3] = 1;
            streamArrays.texCoords[k][0] = corners[k][2];
            streamArrays.texCoords[k][1] = corners[k][3];
        }
        RB_DrawStreamed(GL_TRIANGLE_STRIP, 4, true, false);
        return;
    }
    glBegin(GL_QUADS);
    glTexCoord2f(s0, t0);
    glVertex2f(x, y);
    glTexCoord2f(s1, t0);
    glVertex2f(x + w, y);
    glTexCoord2f(s1, t1);
    glVertex2f(x + w, y + h);
    glTexCoord2f(s0, t1);
    glVertex2f(x, y + h);
    glEnd();
}

textureImage_t *ScratchImage(const char *caller, int slot) {
    if (slot < 0 || slot >= NUM_SCRATCH_IMAGES)
        R_Error(ERRLVL_DROP, "%s: scratch image %i out of range", caller, slot);
    return tr.scratchImage[slot];
}

// Makes the scratch image hold the picture: a new texture when its size
// changed, else new pixels when they are marked dirty.
void UploadScratch(textureImage_t *image, int cols, int rows, const byte *data, int dirty) {
    GL_Bind(image);
    if (cols != image->width || rows != image->height) {
        image->width = image->uploadWidth = cols;
        image->height = image->uploadHeight = rows;
        glTexImage2D(GL_TEXTURE_2D, 0, 3, cols, rows, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLfloat>(R_ClampWrapMode()));
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLfloat>(R_ClampWrapMode()));
    } else if (dirty) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, cols, rows, GL_RGBA, GL_UNSIGNED_BYTE, data);
    }
}

}  // namespace

void RB_RunCommands(const void *list) {
    const int start = ri.scaledMilliseconds();
    const void *data = list;
    for (bool running = true; running;) {
        switch (*static_cast<const int32_t *>(data)) {
        case RCMD_SET_COLOR: data = SetColour(data); break;
        case RCMD_STRETCH_PIC: data = DrawStretchPic(data); break;
        case RCMD_ROTATED_PIC: data = DrawRotatedPic(data); break;
        case RCMD_GRADIENT_PIC: data = DrawGradientPic(data); break;
        case RCMD_DRAW_SURFACES:
            RB_RenderDrawSurfs(static_cast<const drawSurfsCommand_t *>(data));
            data = static_cast<const drawSurfsCommand_t *>(data) + 1;
            break;
        case RCMD_DRAW_BUFFER: data = DrawBuffer(data); break;
        case RCMD_SWAP_BUFFERS: data = SwapBuffers(data); break;
        default:
            // The end of the list: what is batched is drawn now, before any
            // raw picture or later list can come first.
            FinishBatch();
            running = false;
            break;
        }
    }
    backEnd.backEndMsec = Com_ElapsedMs(ri.scaledMilliseconds(), start);
}

void RB_Enter2D() {
    backEnd.projection2D = 1;
    const int width = glConfig.vidWidth, height = glConfig.vidHeight;
    glViewport(0, 0, width, height);
    glScissor(0, 0, width, height);
    if (glPath == GLPATH_GLSL) {
        // glOrtho(0, width, height, 0, 0, 1) in column order.
        const float ortho[16] = {2.0f / width, 0, 0, 0, 0, -2.0f / height, 0, 0, 0, 0, -2, 0, -1, 1, -1, 1};
        static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        oglProjection.load(ortho);
        oglModelView.load(identity);
        oglUniforms.setMatrix(OglTessUniforms::PROJECTION, oglProjection.current.data());
        R_CommitMatrix(OglTessUniforms::MODEL_VIEW, oglModelView);
    } else {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, width, height, 0, 0, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    GL_State(GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    glDisable(GL_CLIP_PLANE0);
    // The single-player program draws pictures over a fogged view unfogged.
    if constexpr (zaln::kIsSinglePlayer) R_DisableGLFog();
    backEnd.sceneTimeMs = static_cast<float>(ri.scaledMilliseconds());
    backEnd.shaderTime = backEnd.sceneTimeMs / 1000.0f;
}

void RB_DrawImageGrid() {
    if (!backEnd.projection2D) RB_Enter2D();
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    const int start = ri.scaledMilliseconds();
    for (int i = 0; i < tr.numImages; i++) {
        textureImage_t *image = tr.images[i];
        float w = static_cast<float>(glConfig.vidWidth / 40);
        float h = static_cast<float>(glConfig.vidHeight / 30);
        if (r_showImages->integer == 2) {
            w *= image->uploadWidth / 512.0f;
            h *= image->uploadHeight / 512.0f;
        }
        // Forty tiles a row, one row after another.
        const float x = static_cast<float>(glConfig.vidWidth / 40 * (i % 40));
        const float y = static_cast<float>(glConfig.vidHeight / 30 * (i / 40));
        GL_Bind(image);
        DrawQuad(x, y, w, h, 0, 0, 1, 1);
    }
    glFinish();
    ri.printMessage(PRINT_ALL, "%i msec to draw all images\n", Com_ElapsedMs(ri.scaledMilliseconds(), start));
}

void Draw_StretchRaw(int x, int y, int w, int h, int cols, int rows, const byte *data, int slot, int dirty) {
    if (!tr.registered) return;
    R_FlushCommands();
    glFinish();
    const int start = r_speeds->integer ? ri.scaledMilliseconds() : 0;
    if (!IsPowerOfTwo(cols) || !IsPowerOfTwo(rows))
        R_Error(ERRLVL_DROP, "Draw_StretchRaw: size not a power of 2: %i by %i", cols, rows);
    UploadScratch(ScratchImage("Draw_StretchRaw", slot), cols, rows, data, dirty);
    if (r_speeds->integer) {
        ri.printMessage(PRINT_ALL, "::glTexSubImage2D %i, %i: %i msec\n", cols, rows,
                        Com_ElapsedMs(ri.scaledMilliseconds(), start));
    }

    RB_Enter2D();
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    if (glPath == GLPATH_GLSL) {
        oglUniforms.setPrimaryColour(tr.identityLight, tr.identityLight, tr.identityLight, 1);
        oglUniforms.commit();
        DrawQuad(fx, fy, static_cast<float>(w), static_cast<float>(h), 0, 0, 1, 1);
        return;
    }
    glColor3f(tr.identityLight, tr.identityLight, tr.identityLight);
    // Texture coordinates inset by half a texel, so the edges do not blend
    // with the texels across the clamp.
    DrawQuad(fx, fy, static_cast<float>(w), static_cast<float>(h), 0.5f / cols, 0.5f / rows, (cols - 0.5f) / cols,
             (rows - 0.5f) / rows);
}

void RE_UpdateCinematicTexture(int, int, int cols, int rows, const byte *data, int slot, int dirty) {
    if (!tr.registered) return;
    UploadScratch(ScratchImage("RE_UpdateCinematicTexture", slot), cols, rows, data, dirty);
}
