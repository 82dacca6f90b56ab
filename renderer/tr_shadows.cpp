// Shadows of model entities. Stencil volumes: a surface's silhouette, as
// seen from its light, is extruded away from the light and counted into the
// stencil buffer, front faces up and back faces down, so that the pixels
// left inside a volume stay non-zero; the end of the view darkens those.
// Projection shadows: a second copy of the surface flattened onto the
// entity's shadow plane along the light.
#include "renderer/tr_glsl.h"

namespace {

// A volume doubles the surface's vertexes inside one batch.
constexpr int SHADOW_MAX_VERTEXES = 500;
constexpr int MAX_VERTEX_EDGES = 32;
constexpr float EXTRUDE_DISTANCE = 512;
constexpr int MIN_STENCIL_BITS = 4;
constexpr float SHADOW_DARKNESS = 0.6f;

struct shadowEdge_t {
    int32_t other;
    int32_t facing;  // 1 when the triangle that gave the edge faces the light
};

shadowEdge_t edges[SHADER_MAX_VERTEXES][MAX_VERTEX_EDGES];
int numEdges[SHADER_MAX_VERTEXES];

void AddEdge(int from, int to, int facing) {
    if (numEdges[from] == MAX_VERTEX_EDGES) return;
    edges[from][numEdges[from]++] = {to, facing};
}

void DrawQuadStrip(const float *a, const float *b, const float *c, const float *d) {
    const float *corners[4] = {a, b, c, d};
    if (glPath == GLPATH_GLSL) {
        for (int k = 0; k < 4; k++) {
            Vec3_Copy(corners[k], streamArrays.xyz[k]);
            streamArrays.xyz[k][3] = 1;
        }
        RB_DrawStreamed(GL_TRIANGLE_STRIP, 4, false, false);
        return;
    }
    glBegin(GL_TRIANGLE_STRIP);
    for (const float *corner : corners) glVertex3fv(corner);
    glEnd();
}

bool EnoughStencil() { return glConfig.stencilBits >= MIN_STENCIL_BITS; }

void CullFace(GLenum face) {
    glCullFace(face);
    // The cache no longer knows which side is culled.
    glState.faceCulling = -1;
}

}  // namespace

void RB_DrawShadowEdges(int numVertexes) {
    for (int i = 0; i < numVertexes; i++) {
        for (int k = 0; k < numEdges[i]; k++) {
            if (!edges[i][k].facing) continue;
            const int j = edges[i][k].other;
            int backLit = 0, backUnlit = 0;
            for (int m = 0; m < numEdges[j]; m++) {
                if (edges[j][m].other != i) continue;
                (edges[j][m].facing ? backLit : backUnlit)++;
            }
            // An edge shared with another lit triangle lies inside the
            // lit side: not part of the silhouette.
            if (backLit) continue;
            DrawQuadStrip(tess.xyz[i], tess.xyz[i + numVertexes], tess.xyz[j], tess.xyz[j + numVertexes]);
        }
    }
}

void RB_ShadowTessEnd() {
    const int n = tess.numVertexes;
    if (n >= SHADOW_MAX_VERTEXES || !EnoughStencil()) {
        tess.numIndexes = 0;
        return;
    }
    const float *light = backEnd.currentEntity->lightDir;
    for (int i = 0; i < n; i++) Vec3_MA(tess.xyz[i], -EXTRUDE_DISTANCE, light, tess.xyz[i + n]);

    for (int i = 0; i < n; i++) numEdges[i] = 0;
    for (int t = 0; t + 2 < tess.numIndexes; t += 3) {
        const int a = tess.indexes[t], b = tess.indexes[t + 1], c = tess.indexes[t + 2];
        // Indexes of another batch's vertexes cannot be here, but a bad one
        // must not reach the edge table.
        if (a < 0 || a >= n || b < 0 || b >= n || c < 0 || c >= n) continue;
        vec3_t ab, ac, normal;
        Vec3_Subtract(tess.xyz[b], tess.xyz[a], ab);
        Vec3_Subtract(tess.xyz[c], tess.xyz[a], ac);
        Vec3_Cross(ab, ac, normal);
        const int facing = Vec3_Dot(normal, light) > 0 ? 1 : 0;
        AddEdge(a, b, facing);
        AddEdge(b, c, facing);
        AddEdge(c, a, facing);
    }

    GL_Bind(tr.whiteImage);
    glEnable(GL_CULL_FACE);
    GL_State(GLS_SRCBLEND_ONE | GLS_DSTBLEND_ZERO);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 1, 255);

    const bool mirror = backEnd.viewIsMirror != 0;
    CullFace(mirror ? GL_FRONT : GL_BACK);
    glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
    RB_DrawShadowEdges(n);
    CullFace(mirror ? GL_BACK : GL_FRONT);
    glStencilOp(GL_KEEP, GL_KEEP, GL_DECR);
    RB_DrawShadowEdges(n);

    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    tess.numIndexes = 0;
}

void RB_DarkenShadowedPixels() {
    if (r_shadows->integer != 2 || !EnoughStencil()) return;
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_NOTEQUAL, 0, 255);
    glDisable(GL_CLIP_PLANE0);
    glDisable(GL_CULL_FACE);
    glState.faceCulling = CT_TWO_SIDED;
    GL_Bind(tr.whiteImage);
    static const float corners[4][3] = {{-100, 100, -10}, {100, 100, -10}, {-100, -100, -10}, {100, -100, -10}};
    if (glPath == GLPATH_GLSL) {
        oglModelView.pushIdentity();
        R_CommitMatrix(OglTessUniforms::MODEL_VIEW, oglModelView);
        oglUniforms.setPrimaryColour(SHADOW_DARKNESS, SHADOW_DARKNESS, SHADOW_DARKNESS, 1);
        oglUniforms.commit();
        GL_State(GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_DST_COLOR | GLS_DSTBLEND_ZERO);
        for (int k = 0; k < 4; k++) {
            Vec3_Copy(corners[k], streamArrays.xyz[k]);
            streamArrays.xyz[k][3] = 1;
        }
        RB_DrawStreamed(GL_TRIANGLE_STRIP, 4, false, false);
        oglModelView.pop();
        R_CommitMatrix(OglTessUniforms::MODEL_VIEW, oglModelView);
        oglUniforms.setPrimaryColour(1, 1, 1, 1);
        oglUniforms.commit();
    } else {
        glLoadIdentity();
        glColor3f(SHADOW_DARKNESS, SHADOW_DARKNESS, SHADOW_DARKNESS);
        GL_State(GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_DST_COLOR | GLS_DSTBLEND_ZERO);
        glBegin(GL_QUADS);
        glVertex3fv(corners[0]);
        glVertex3fv(corners[1]);
        glVertex3fv(corners[3]);
        glVertex3fv(corners[2]);
        glEnd();
        glColor4f(1, 1, 1, 1);
    }
    glDisable(GL_STENCIL_TEST);
}

void RB_DeformToShadowPlane() {
    const trRefEntity_t *entity = backEnd.currentEntity;
    const orientationR_t &o = backEnd.orientation;
    const vec3_t ground = {o.axis[0][2], o.axis[1][2], o.axis[2][2]};
    const float groundDist = o.origin[2] - entity->e.shadowPlane;
    vec3_t light;
    Vec3_Copy(entity->lightDir, light);
    float d = Vec3_Dot(light, ground);
    // A light near the horizon would stretch the shadow without end.
    if (d < 0.5f) {
        Vec3_MA(light, 0.5f - d, ground, light);
        d = Vec3_Dot(light, ground);
    }
    if (d == 0) return;
    Vec3_Scale(light, 1.0f / d, light);
    for (int i = 0; i < tess.numVertexes; i++) {
        const float h = Vec3_Dot(tess.xyz[i], ground) + groundDist;
        Vec3_MA(tess.xyz[i], -h, light, tess.xyz[i]);
    }
}

void R_QueueModelShadows(void *surface, const shaderRecord_t *shader, const renderEntity_t &e, bool personal,
                         int fog, int headFlag) {
    const bool opaque = shader->sort == SS_OPAQUE;
    switch (r_shadows->integer) {
    case 2:
        if (!personal && fog == 0 && !(e.renderFlags & (RENDERFLAG_NO_SHADOW | RENDERFLAG_DEPTH_HACK)) && opaque)
            R_QueueDrawSurface(surface, tr.stencilShadowShader, 0, 0, headFlag);
        break;
    // The single-player program has no projection shadows.
    case 3:
        if (!zaln::kIsSinglePlayer && fog == 0 && (e.renderFlags & RENDERFLAG_SHADOW_PLANE) && opaque)
            R_QueueDrawSurface(surface, tr.projectionShadowShader, 0, 0);
        break;
    case 4:
        if (!zaln::kIsSinglePlayer) R_QueueDrawSurface(surface, tr.projectionShadowShader, 0, 0);
        break;
    default: break;
    }
}
