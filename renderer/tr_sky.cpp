// The sky: sky surfaces are clipped into the six sides of a cube centred on
// the viewer and only widen each side's visible bounds; the visible quarter
// cells of each side are then drawn as the outer box, cloud layers (through
// the generic stage iterator) and the inner box, all at the far end of the
// depth range. The sun is a quad in the sun's direction after the sky.
#include "renderer/tr_sky.h"

#include <cmath>

#include "renderer/tr_bsp.h"
#include "renderer/tr_fog.h"
#include "renderer/tr_glsl.h"

// Working state shared by all sky passes. The bounds are gathered once per sky batch and read by
// both boxes and the clouds, while points and texCoords are refilled for each side, so a side has
// to be used before the next one is computed.
skyState_t sky;

namespace {

constexpr float SKY_EPSILON = 0.1f;
constexpr float WORLD_RADIUS = 4096;
// A cube's corner is √3, about 1.732, times as far away as the middle of its side. Dividing by
// 1.75 keeps the corners inside the far plane: 1024 gives a side at 585 and corners at about 1013.
constexpr float BOX_DISTANCE_DIVISOR = 1.75f;

// Plane normals through the origin that split the cube's sides.
const float CLIP_NORMALS[6][3] = {{1, 1, 0}, {1, -1, 0}, {0, -1, 1}, {0, 1, 1}, {1, 0, 1}, {-1, 0, 1}};
// Signed 1-based axes: a point's s, t and depth on each side, and back.
const int POINT_TO_ST[6][3] = {{-2, 3, 1}, {2, 3, -1}, {1, 3, 2}, {-1, 3, -2}, {-2, -1, 3}, {-2, 1, -3}};
// Each row must undo the same row of POINT_TO_ST. On side 0, s = 50, t = 25 and depth 100 give the
// point (100, -50, 25); going back, -y is 50, z is 25 and x is 100.
const int ST_TO_POINT[6][3] = {{3, -1, 2}, {-3, 1, 2}, {1, 3, 2}, {-1, -3, 2}, {-2, -1, 3}, {2, -1, -3}};
// The box image drawn on each side.
const int SIDE_IMAGE[6] = {0, 2, 1, 3, 4, 5};

// Axes count from 1 so that the first one can carry a sign too; -2 reads -v[1].
float Axis(const float *v, int signedAxis) { return signedAxis < 0 ? -v[-signedAxis - 1] : v[signedAxis - 1]; }

bool Fixed() { return glPath != GLPATH_GLSL; }

// Rounds side k's bounds out to quarters; false when nothing of it shows.
// The grid range is the bounds in quarters, inside -4..4.
bool SideRange(int k, int mins[2], int maxs[2]) {
    // Minimums round down and maximums up, so the cells cover all that was seen: 0.3 becomes 0.25
    // as a minimum and 0.5 as a maximum. The result is stored back, and rounding it again changes
    // nothing, so every pass gets the same range.
    for (int a = 0; a < 2; a++) {
        sky.mins[a][k] = std::floor(sky.mins[a][k] * SKY_SUBDIVISIONS / 2) / (SKY_SUBDIVISIONS / 2);
        sky.maxs[a][k] = std::ceil(sky.maxs[a][k] * SKY_SUBDIVISIONS / 2) / (SKY_SUBDIVISIONS / 2);
    }
    // A side that no polygon touched still has its reset bounds, minimum above maximum, and drops
    // out here.
    if (sky.mins[0][k] >= sky.maxs[0][k] || sky.mins[1][k] >= sky.maxs[1][k]) return false;
    constexpr int half = SKY_SUBDIVISIONS / 2;
    for (int a = 0; a < 2; a++) {
        const int lo = static_cast<int>(sky.mins[a][k] * half), hi = static_cast<int>(sky.maxs[a][k] * half);
        // Points accepted within the clip tolerance can project slightly beyond 1. A maximum of
        // 1.01 rounds up to 5 quarters and must come back to 4 to stay inside the grid arrays.
        mins[a] = lo < -half ? -half : lo > half ? half : lo;
        maxs[a] = hi < -half ? -half : hi > half ? half : hi;
    }
    return true;
}

// Expects the grid points and texture coordinates of the given range to be filled in already.
// Adding half turns a grid number of -4..4 into an array index of 0..8.
void DrawSkySide(textureImage_t *image, const int mins[2], const int maxs[2]) {
    constexpr int half = SKY_SUBDIVISIONS / 2;
    GL_Bind(image);
    if (Fixed()) {
        for (int t = mins[1]; t < maxs[1]; t++) {
            glBegin(GL_TRIANGLE_STRIP);
            for (int s = mins[0]; s <= maxs[0]; s++) {
                for (int row : {t, t + 1}) {
                    glTexCoord2fv(sky.texCoords[row + half][s + half]);
                    glVertex3fv(sky.points[row + half][s + half]);
                }
            }
            glEnd();
        }
        return;
    }
    // One strip for the side; rows are joined by repeating the last vertex
    // of a row and the first of the next, so the join draws nothing.
    int n = 0;
    // Appends one grid vertex to the stream and advances the count that is finally drawn.
    auto emit = [&n](int row, int s) {
        for (int k = 0; k < 3; k++) streamArrays.xyz[n][k] = sky.points[row + half][s + half][k];
        streamArrays.xyz[n][3] = 1;
        streamArrays.texCoords[n][0] = sky.texCoords[row + half][s + half][0];
        streamArrays.texCoords[n][1] = sky.texCoords[row + half][s + half][1];
        n++;
    };
    for (int t = mins[1]; t < maxs[1]; t++) {
        // Each row adds an even number of vertexes, two per column plus two for a join, so the
        // strip's winding is the same in every row. A full side takes 8 rows of 18 and 7 joins of
        // 2, 158 vertexes.
        if (t > mins[1]) emit(t, mins[0]);
        for (int s = mins[0]; s <= maxs[0]; s++) {
            emit(t, s);
            emit(t + 1, s);
        }
        if (t + 1 < maxs[1]) emit(t + 1, maxs[0]);
    }
    RB_DrawStreamed(GL_TRIANGLE_STRIP, n, true, false);
}

void DrawBox(textureImage_t *const images[6]) {
    constexpr int half = SKY_SUBDIVISIONS / 2;
    for (int k = 0; k < 6; k++) {
        int mins[2], maxs[2];
        if (!SideRange(k, mins, maxs)) continue;
        // Both ends are included, as a run of cells has one more vertex than it has cells.
        for (int t = mins[1]; t <= maxs[1]; t++) {
            for (int s = mins[0]; s <= maxs[0]; s++) {
                R_MakeSkyVertex(static_cast<float>(s) / half, static_cast<float>(t) / half, k,
                                sky.texCoords[t + half][s + half], sky.points[t + half][s + half]);
            }
        }
        DrawSkySide(images[SIDE_IMAGE[k]], mins, maxs);
    }
}

// Draws one box translated to the view origin at the identity light level.
void DrawBoxAtViewer(const shaderRecord_t *shader, void (*draw)(const shaderRecord_t *)) {
    const float light = tr.identityLight;
    const float *origin = backEndView.view.orientation.origin;
    if (Fixed()) {
        glColor3f(light, light, light);
        glPushMatrix();
        GL_State(0);
        glTranslatef(origin[0], origin[1], origin[2]);
        draw(shader);
        glPopMatrix();
        return;
    }
    float translated[16];
    // The box points are relative to the viewer, so the view origin is added through the matrix.
    R_TranslateMatrix(translated, oglModelView.current.data(), origin);
    oglModelView.pushMatrix(translated);
    oglUniforms.setMatrix(OglTessUniforms::MODEL_VIEW, oglModelView.current.data());
    oglUniforms.setPrimaryColour(light, light, light, 1);
    oglUniforms.commit();
    GL_State(0);
    draw(shader);
    oglModelView.pop();
    // The popped matrix must be committed again, or later draws would still use the translated
    // one.
    R_CommitMatrix(OglTessUniforms::MODEL_VIEW, oglModelView);
}

// The first image speaks for all six: a box without it, or with the default image in its place,
// isn't drawn.
bool HasBox(textureImage_t *const images[6]) { return images[0] && images[0] != tr.defaultImage; }

// Whether the fog in use lets the sky be drawn. A current fog not yet set
// (no view with a world has run the switch) forbids nothing.
bool FogAllowsSky() {
    const fogSettings_t &current = fogVars.records[FOGVAR_CURRENT];
    if (fogVars.lastSwitched > 0 && current.registered) return current.drawSky != 0;
    return true;
}

// Each quad is a batch of its own, begun and ended here, because the sun and its flare use
// different shaders.
void AddSunQuad(shaderRecord_t *shader, const vec3_t origin, const vec3_t edgeA, const vec3_t edgeB) {
    static const byte white[4] = {255, 255, 255, 255};
    RB_StartSurface(shader, tess.fogNum);
    RB_AddQuad(origin, edgeA, edgeB, white);
    RB_EndSurface();
}

}  // namespace

// Multiplies a column-major matrix by a translation on its right. The first three columns stay as
// they are; the fourth becomes the matrix applied to v, so v is in the matrix's own source space.
void R_TranslateMatrix(float out[16], const float matrix[16], const vec3_t v) {
    for (int i = 0; i < 12; i++) out[i] = matrix[i];
    for (int i = 0; i < 4; i++) out[12 + i] = matrix[i] * v[0] + matrix[4 + i] * v[1] + matrix[8 + i] * v[2] + matrix[12 + i];
}

// The bounds start inside out, so the first projected point sets both the minimum and the maximum.
void R_ResetSkyBounds() {
    for (int k = 0; k < 6; k++) {
        sky.mins[0][k] = sky.mins[1][k] = 9999;
        sky.maxs[0][k] = sky.maxs[1][k] = -9999;
    }
}

// Expects points relative to the viewer, already clipped to a single side. The largest component
// of their sum then names that side: (300, -50, 20) belongs to side 0, (-300, -50, 20) to side 1.
void R_ProjectSkyPolygon(int count, vec3_t points[]) {
    vec3_t v = {0, 0, 0};
    for (int i = 0; i < count; i++) Vec3_Add(v, points[i], v);
    const float ax = std::fabs(v[0]), ay = std::fabs(v[1]), az = std::fabs(v[2]);
    int side;
    if (ax > ay && ax > az) side = v[0] < 0 ? 1 : 0;
    else if (ay > az && ay > ax) side = v[1] < 0 ? 3 : 2;
    else side = v[2] < 0 ? 5 : 4;
    const int *axes = POINT_TO_ST[side];
    for (int i = 0; i < count; i++) {
        const float depth = Axis(points[i], axes[2]);
        // A point at almost no depth would divide into a huge coordinate and blow up the bounds,
        // so it is left out.
        if (depth < 0.001f) continue;
        // On side 0 the point (100, -50, 25) gives s = 0.5 and t = 0.25.
        const float st[2] = {Axis(points[i], axes[0]) / depth, Axis(points[i], axes[1]) / depth};
        for (int a = 0; a < 2; a++) {
            if (st[a] < sky.mins[a][side]) sky.mins[a][side] = st[a];
            if (st[a] > sky.maxs[a][side]) sky.maxs[a][side] = st[a];
        }
    }
}

// Splits the polygon by one plane per stage and passes both halves on, so nothing is discarded;
// after the sixth plane each piece lies on one side of the cube and widens its bounds. Start at
// stage 0.
void ClipSkyPolygon(int count, vec3_t points[], int stage) {
    // A convex polygon crosses a plane at most twice, so a half can gain two split points. The
    // limit keeps that room in the arrays below.
    if (count > SKY_MAX_CLIP_POINTS - 2) R_Error(ERRLVL_DROP, "ClipSkyPolygon: MAX_CLIP_VERTS");
    if (stage == 6) {
        R_ProjectSkyPolygon(count, points);
        return;
    }
    const float *normal = CLIP_NORMALS[stage];
    enum { FRONT, BACK, ON };
    float dists[SKY_MAX_CLIP_POINTS];
    int sides[SKY_MAX_CLIP_POINTS];
    bool front = false, back = false;
    for (int i = 0; i < count; i++) {
        const float d = Vec3_Dot(points[i], normal);
        dists[i] = d;
        if (d > SKY_EPSILON) sides[i] = FRONT, front = true;
        else if (d < -SKY_EPSILON) sides[i] = BACK, back = true;
        else sides[i] = ON;
    }
    // With points on only one side of the plane there is nothing to cut, and the polygon goes on
    // whole.
    if (!front || !back) {
        ClipSkyPolygon(count, points, stage + 1);
        return;
    }
    vec3_t halves[2][SKY_MAX_CLIP_POINTS];
    int counts[2] = {0, 0};
    for (int i = 0; i < count; i++) {
        const int next = (i + 1) % count;
        switch (sides[i]) {
            case FRONT: Vec3_Copy(points[i], halves[0][counts[0]++]); break;
            case BACK: Vec3_Copy(points[i], halves[1][counts[1]++]); break;
            default:
                Vec3_Copy(points[i], halves[0][counts[0]++]);
                Vec3_Copy(points[i], halves[1][counts[1]++]);
                break;
        }
        // An edge needs a split point only when its ends lie strictly on opposite sides. An end on
        // the plane has already been copied into both halves.
        if (sides[i] == ON || sides[next] == ON || sides[next] == sides[i]) continue;
        // Distances of 3 and -1 give 3 / 4 = 0.75 of the way to the next point. The signs differ
        // here, so the divisor can't be zero.
        const float f = dists[i] / (dists[i] - dists[next]);
        vec3_t split;
        for (int k = 0; k < 3; k++) split[k] = points[i][k] + f * (points[next][k] - points[i][k]);
        Vec3_Copy(split, halves[0][counts[0]++]);
        Vec3_Copy(split, halves[1][counts[1]++]);
    }
    ClipSkyPolygon(counts[0], halves[0], stage + 1);
    ClipSkyPolygon(counts[1], halves[1], stage + 1);
}

// Turns side coordinates of -1..1 into a point relative to the viewer. When texCoord is given, the
// clamp limits in sky must have been set by the calling pass.
void R_MakeSkyVertex(float s, float t, int side, float *texCoord, float *position) {
    const fogSettings_t &skyFog = fogVars.records[FOGVAR_SKY];
    // A registered sky fog sets the box distance by its end instead of the far plane.
    float size = skyFog.registered ? skyFog.end : backEndView.view.farClip / BOX_DISTANCE_DIVISOR;
    // Keeps the box clear of the near plane, which would otherwise cut it away.
    if (size < 2 * r_znear->value) size = 2 * r_znear->value;
    const float b[3] = {s * size, t * size, size};
    for (int j = 0; j < 3; j++) position[j] = Axis(b, ST_TO_POINT[side][j]);
    if (!texCoord) return;
    auto clamp = [](float x) { return x < sky.texCoordMin ? sky.texCoordMin : x > sky.texCoordMax ? sky.texCoordMax : x; };
    const float u = clamp((s + 1) * 0.5f), w = clamp((t + 1) * 0.5f);
    texCoord[0] = u;
    // The vertical coordinate is flipped: s = 0.5 and t = 0.25 give (0.75, 0.375).
    texCoord[1] = 1 - w;
}

void RB_DrawOuterSkyBox(const shaderRecord_t *shader) {
    for (auto &row : sky.texCoords)
        for (auto &st : row) st[0] = st[1] = 0;
    sky.texCoordMin = 0;
    sky.texCoordMax = 1;
    DrawBox(shader->outerBox);
}

// Sets no clamp limits of its own, so it uses those left by RB_BuildCloudBox, which runs just
// before it. Blending by alpha lets the clouds and the outer box show through.
void RB_DrawInnerSkyBox(const shaderRecord_t *shader) {
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
    GL_TexEnv(GL_MODULATE);
    DrawBox(shader->innerBox);
    glDisable(GL_BLEND);
}

void FillCloudySkySide(const int mins[2], const int maxs[2], bool addIndexes) {
    constexpr int half = SKY_SUBDIVISIONS / 2;
    const int first = tess.numVertexes;
    const float *origin = backEndView.view.orientation.origin;
    for (int t = mins[1]; t <= maxs[1]; t++) {
        for (int s = mins[0]; s <= maxs[0]; s++) {
            // The last slot stays empty: the end of a batch checks it.
            if (tess.numVertexes >= tess.maxShaderVerts - 1)
                R_Error(ERRLVL_DROP, "tess.maxShaderVerts(%i) hit in FillCloudySkySide()\n", tess.maxShaderVerts);
            const int v = tess.numVertexes++;
            // Clouds are drawn without the viewer translation of the boxes, so the origin is added
            // to each vertex instead.
            for (int k = 0; k < 3; k++) tess.xyz[v][k] = sky.points[t + half][s + half][k] + origin[k];
            tess.xyz[v][3] = 1;
            tess.texCoords0[v][0] = sky.texCoords[t + half][s + half][0];
            tess.texCoords0[v][1] = sky.texCoords[t + half][s + half][1];
        }
    }
    const int width = maxs[0] - mins[0] + 1, height = maxs[1] - mins[1] + 1;
    // Fewer than two columns or rows of vertexes enclose no cell.
    if (!addIndexes || width < 2 || height < 2) return;
    for (int t = 0; t < height - 1; t++) {
        for (int s = 0; s < width - 1; s++) {
            const int v = first + s + t * width;
            // Two triangles per cell. With width 3 and first 0, the first cell gives 0, 3, 1 and
            // 3, 4, 1.
            const int quad[6] = {v, v + width, v + 1, v + width, v + width + 1, v + 1};
            for (int index : quad) tess.indexes[tess.numIndexes++] = index;
        }
    }
}

// The input must be the global tess, since FillCloudySkySide appends there.
void RB_BuildCloudBox(tessBuffer_t *input) {
    constexpr int half = SKY_SUBDIVISIONS / 2;
    // Drops the sky surface's own triangles, which have served their purpose once the bounds are
    // known. Without a cloud height the batch stays empty, and the caller skips the generic
    // stages.
    input->numVertexes = input->numIndexes = 0;
    sky.texCoordMin = 1.0f / 256;
    sky.texCoordMax = 255.0f / 256;
    const shaderRecord_t *shader = input->shader;
    if (shader->cloudHeight == 0) return;
    for (int i = 0; i < MAX_SHADER_STAGES && shader->stages[i]; i++) {
        // Side 5, straight down, never gets clouds.
        for (int k = 0; k < 5; k++) {
            int mins[2], maxs[2];
            if (!SideRange(k, mins, maxs)) continue;
            for (int t = mins[1]; t <= maxs[1]; t++) {
                for (int s = mins[0]; s <= maxs[0]; s++) {
                    R_MakeSkyVertex(static_cast<float>(s) / half, static_cast<float>(t) / half, k, nullptr,
                                    sky.points[t + half][s + half]);
                    sky.texCoords[t + half][s + half][0] = sky.cloudTexCoords[k][t + half][s + half][0];
                    sky.texCoords[t + half][s + half][1] = sky.cloudTexCoords[k][t + half][s + half][1];
                }
            }
            // Only the first stage adds indexes; repeating them for each stage would draw the same
            // triangles several times over.
            FillCloudySkySide(mins, maxs, i == 0);
        }
    }
}

// Fills the cloud coordinates for the whole grid in advance, as seen from a viewer standing on a
// sphere of radius R with the clouds h above its surface.
void R_BuildSkyTexCoords(float cloudHeight) {
    constexpr int half = SKY_SUBDIVISIONS / 2;
    const float R = WORLD_RADIUS, h = cloudHeight;
    // R_MakeSkyVertex may take its size from here. The size itself doesn't affect the result,
    // since p shrinks as v grows.
    backEndView.view.farClip = 1024;
    for (int k = 0; k < 6; k++) {
        for (int t = 0; t < SKY_GRID; t++) {
            for (int s = 0; s < SKY_GRID; s++) {
                vec3_t v;
                R_MakeSkyVertex(static_cast<float>(s - half) / half, static_cast<float>(t - half) / half, k, nullptr, v);
                const float len2 = Vec3_LengthSquared(v);
                // The positive root of |p * v + (0, 0, R)| = R + h, the point where the view ray
                // meets the cloud sphere. For a unit vector straight up it comes to exactly h.
                const float p = (2 * std::sqrt(v[2] * v[2] * R * R + 2 * len2 * R * h + len2 * h * h) - 2 * v[2] * R) /
                                (2 * len2);
                vec3_t e;
                Vec3_Scale(v, p, e);
                // Moves the hit point from the viewer to the sphere's centre, so that normalizing
                // gives the direction there. Its angles to the x and y axes are the coordinates;
                // straight up gives about 1.57 for both.
                e[2] += R;
                Vec3_Normalize(e);
                sky.cloudTexCoords[k][t][s][0] = Math_ClampedAcos(e[0]);
                sky.cloudTexCoords[k][t][s][1] = Math_ClampedAcos(e[1]);
            }
        }
    }
}

void RB_IterateSkyStage() {
    if (r_fastsky->integer) return;
    // Once a sky scene has been seen, only scenes flagged as such draw the sky.
    if (backEnd.skySceneSeen && !(backEnd.sceneFlags & RDF_SKYSCENE)) return;
    if (!FogAllowsSky()) return;
    const shaderRecord_t *shader = tess.shader;
    backEnd.sceneFlags |= RDF_DRAWINGSKY;
    R_ResetSkyBounds();
    const float *origin = backEndView.view.orientation.origin;
    for (int i = 0; i + 2 < tess.numIndexes; i += 3) {
        vec3_t points[3];
        // The clip planes pass through the origin, so the points must be relative to the viewer.
        for (int j = 0; j < 3; j++) Vec3_Subtract(tess.xyz[tess.indexes[i + j]], origin, points[j]);
        ClipSkyPolygon(3, points, 0);
    }
    glDepthRange(1, 1);
    if (HasBox(shader->outerBox)) DrawBoxAtViewer(shader, RB_DrawOuterSkyBox);
    // Has to follow the clipping loop, because it empties the batch that loop reads.
    RB_BuildCloudBox(&tess);
    if (tess.numIndexes) RB_IterateGenericStages();
    if (HasBox(shader->innerBox)) DrawBoxAtViewer(shader, RB_DrawInnerSkyBox);
    glDepthRange(0, 1);
    backEnd.sceneFlags &= ~RDF_DRAWINGSKY;
    // RB_DrawSunQuad tests this; the early returns above leave it untouched.
    backEndView.skyRenderedThisView = 1;
}

void RB_DrawSunQuad() {
    shaderRecord_t *sun = worldGlobals.sunShader;
    if (!sun || !backEndView.skyRenderedThisView || !r_drawSun->integer) return;
    const viewParams_t &view = backEndView.view;
    const float *origin = view.orientation.origin;
    if (Fixed()) {
        glPushMatrix();
        // Starts from the world's matrix and not the current one, which may belong to an entity.
        glLoadMatrixf(view.world.modelMatrix);
        glTranslatef(origin[0], origin[1], origin[2]);
    } else {
        float translated[16];
        R_TranslateMatrix(translated, view.world.modelMatrix, origin);
        oglModelView.pushMatrix(translated);
        R_CommitMatrix(OglTessUniforms::MODEL_VIEW, oglModelView);
    }
    // A far plane at 3500 puts the sun 2000 away with edge vectors 400 long, so its apparent size
    // doesn't depend on the far plane.
    const float dist = view.farClip / BOX_DISTANCE_DIVISOR, size = dist * 0.2f;
    const float *direction = worldGlobals.sunDirection;
    vec3_t centre, edgeA, edgeB;
    Vec3_Scale(direction, dist, centre);
    Vec3_PerpendicularTo(edgeA, direction);
    Vec3_Cross(direction, edgeA, edgeB);
    Vec3_Scale(edgeA, size, edgeA);
    Vec3_Scale(edgeB, size, edgeB);
    glDepthRange(1, 1);
    AddSunQuad(sun, centre, edgeA, edgeB);
    // The flare is half as large, sits at 0.7 of the distance and is pushed 500 units along the
    // direction halfway between the view axis and the sun, so it shifts against the sun as the
    // viewer turns.
    if (r_drawSun->integer >= 2) {
        vec3_t towards;
        Vec3_Scale(direction, dist * 0.7f, centre);
        Vec3_Scale(edgeA, 0.5f, edgeA);
        Vec3_Scale(edgeB, 0.5f, edgeB);
        Vec3_Add(view.orientation.axis[0], direction, towards);
        Vec3_Normalize(towards);
        Vec3_MA(centre, 500, towards, centre);
        AddSunQuad(tr.sunflareShader, centre, edgeA, edgeB);
    }
    // Restores the full depth range; otherwise whatever is drawn next would also land at the far
    // end.
    glDepthRange(0, 1);
    if (Fixed()) {
        glPopMatrix();
    } else {
        oglModelView.pop();
        R_CommitMatrix(OglTessUniforms::MODEL_VIEW, oglModelView);
    }
}
