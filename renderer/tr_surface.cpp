// Tessellation: every surface body starts with its type, and the handler of
// that type appends its vertexes and indexes to the open batch: world
// faces, curved grids with their level of detail, triangle soups, scene
// polygons, the frame pairs of vertex-animated models, and the procedural
// shapes of sprites, beams, rails and lightning.
#include "renderer/tr_glsl.h"

#include <cmath>
#include <cstring>

// Fills tess, the shared batch, through RB_SurfaceHandlers, a table indexed by surface type.
// Handlers that add geometry make room first, take tess.numVertexes as the base for their indexes,
// write the arrays and then raise the counts. Model and entity handlers also read
// backEnd.currentEntity, which must be set before they run. Beam tubes, axis lines and display
// lists bypass the batch and draw at once. The variable here is a body made of nothing but its
// type, because TessEntity takes all it needs from the current entity.
int32_t entitySurface = ST_ENTITY;

namespace {

// A batch never fills its last slot: the end of a batch reads it to catch
// an overrun.
int VertexRoom() { return tess.maxShaderVerts - 1; }
int IndexRoom() { return tess.maxShaderIndicies - 1; }

// Call this before reading tess.numVertexes as a base, since RB_CheckOverflow may change the
// batch. With maxShaderVerts at 1000 the room is 999: 995 + 4 still fits, 996 + 4 does not.
void MakeRoom(int vertexes, int indexes) {
    if (tess.numVertexes + vertexes > VertexRoom() || tess.numIndexes + indexes > IndexRoom())
        RB_CheckOverflow(vertexes, indexes);
}

const renderEntity_t &CurrentEntity() { return backEnd.currentEntity->e; }

void SetColour(int v, const byte colour[4]) { std::memcpy(tess.vertexColors[v], colour, 4); }

// Two triangles over the four vertexes just written from v, in the order
// given, and the quad counted.
void AppendQuadIndexes(int v, const int (&order)[6]) {
    // v must be the value of numVertexes before the four vertexes, because the count is raised
    // here and not by the caller.
    int32_t *index = tess.indexes + tess.numIndexes;
    for (int i = 0; i < 6; i++) index[i] = v + order[i];
    tess.numVertexes += 4;
    tess.numIndexes += 6;
}
// For corners written in zigzag, two at each end: triangles 0-1-2 and 2-1-3 share the edge 1-2 and
// wind the same way.
constexpr int STRIP_ORDER[6] = {0, 1, 2, 2, 1, 3};
// For corners written around the rim, where the shared edge is the diagonal 1-3. Swapping the two
// orders would give overlapping triangles.
constexpr int DISC_ORDER[6] = {0, 1, 3, 3, 1, 2};

void TessBad(void *) { ri.printMessage(PRINT_ALL, "Bad surface tesselated.\n"); }
void TessSkip(void *) {}

void TessFace(void *body) {
    auto *face = static_cast<surfaceFace_t *>(body);
    MakeRoom(face->numPoints, face->numIndexes);
    // The batch has one light mask for all its surfaces, so bits are added and never replaced.
    tess.dlightBits |= face->dlightBits;
    // The indexes lie indexOffset bytes from the start of the face, in the same block of memory,
    // so copying the struct alone would lose them.
    const auto *indexes =
        reinterpret_cast<const int32_t *>(reinterpret_cast<const byte *>(face) + face->indexOffset);
    const int first = tess.numVertexes;
    // Stored indexes count from the face's own first point; with 100 vertexes already in the
    // batch, index 2 becomes 102.
    for (int i = 0; i < face->numIndexes; i++) tess.indexes[tess.numIndexes + i] = indexes[i] + first;
    tess.numIndexes += face->numIndexes;
    for (int i = 0; i < face->numPoints; i++) {
        const float *p = face->points[i];
        const int v = first + i;
        Vec3_Copy(p, tess.xyz[v]);
        // A face is flat, so the plane normal serves every vertex.
        Vec3_Copy(face->plane.normal, tess.normal[v]);
        tess.texCoords0[v][0] = p[3];
        tess.texCoords0[v][1] = p[4];
        tess.texCoords1[v][0] = p[5];
        tess.texCoords1[v][1] = p[6];
        // The eighth float of a point is really four colour bytes, so it is reinterpreted; a
        // numeric conversion would destroy them.
        SetColour(v, reinterpret_cast<const byte *>(&p[7]));
    }
    tess.numVertexes += face->numPoints;
}

// Shared by soups and grids. It checks no room and raises no count; both are left to the caller.
void EmitDrawVertex(int v, const drawVertex_t &dv) {
    Vec3_Copy(dv.xyz, tess.xyz[v]);
    Vec3_Copy(dv.normal, tess.normal[v]);
    tess.texCoords0[v][0] = dv.st[0];
    tess.texCoords0[v][1] = dv.st[1];
    tess.texCoords1[v][0] = dv.lightmap[0];
    tess.texCoords1[v][1] = dv.lightmap[1];
    SetColour(v, dv.colour);
}

void TessTriangles(void *body) {
    auto *soup = static_cast<triangleSoup_t *>(body);
    MakeRoom(soup->numVertexes, soup->numIndexes);
    tess.dlightBits |= soup->dlightBits;
    const int first = tess.numVertexes;
    for (int i = 0; i < soup->numIndexes; i++) tess.indexes[tess.numIndexes + i] = soup->indexes[i] + first;
    tess.numIndexes += soup->numIndexes;
    for (int i = 0; i < soup->numVertexes; i++) EmitDrawVertex(first + i, soup->vertexes[i]);
    tess.numVertexes += soup->numVertexes;
}

void TessPolygon(void *body) {
    auto *poly = static_cast<scenePoly_t *>(body);
    const int n = poly->numVerts;
    // A fan of n points has n - 2 triangles: 5 points give 0-1-2, 0-2-3 and 0-3-4, which is 9
    // indexes. A fan covers the outline correctly only if the polygon is convex.
    MakeRoom(n, 3 * (n - 2));
    const int first = tess.numVertexes;
    for (int i = 0; i < n; i++) {
        const polyVertex_t &pv = poly->verts[i];
        const int v = first + i;
        // Normals and the second texture coordinates are not written for polygons, so those slots
        // keep whatever they held before.
        Vec3_Copy(pv.xyz, tess.xyz[v]);
        tess.texCoords0[v][0] = pv.st[0];
        tess.texCoords0[v][1] = pv.st[1];
        SetColour(v, pv.modulate);
    }
    for (int i = 0; i < n - 2; i++) {
        int32_t *index = tess.indexes + tess.numIndexes;
        index[0] = first;
        index[1] = first + i + 1;
        index[2] = first + i + 2;
        tess.numIndexes += 3;
    }
    tess.numVertexes += n;
}

// Which rows or columns a grid keeps at this distance: the first, the last
// and every inner one whose error is within the threshold.
int KeptLines(const float *errors, int count, float threshold, int *kept) {
    int n = 0;
    // Needs a count of at least 2, which TessGrid checks; with exactly 2 the result is just the
    // two edges.
    kept[n++] = 0;
    for (int i = 1; i < count - 1; i++) {
        if (errors[i] <= threshold) kept[n++] = i;
    }
    kept[n++] = count - 1;
    return n;
}

void TessGrid(void *body) {
    auto *grid = static_cast<gridMesh_t *>(body);
    tess.dlightBits |= grid->dlightBits;
    float threshold = r_lodCurveError->value;
    // A negative setting gives threshold 0, so only inner lines with an error of 0 or less remain.
    if (threshold < 0) {
        threshold = 0;
    } else {
        vec3_t lodOrigin, delta;
        R_LocalPointToWorldFrom(backEnd.orientation, grid->lodOrigin, lodOrigin);
        Vec3_Subtract(lodOrigin, backEnd.viewOrientation.origin, delta);
        // Distance is measured along the view direction rather than straight to the eye, and fabs
        // treats a grid behind the viewer like one in front.
        float d = std::fabs(Vec3_Dot(delta, backEnd.viewOrientation.axis[0])) - grid->lodRadius;
        // Stops a division by zero or a negative number when the viewer is within the radius, and
        // caps the threshold at the setting itself. A setting of 250 with the origin 600 ahead and
        // radius 100 gives 250 / 500 = 0.5.
        if (d < 1) d = 1;
        threshold /= d;
    }
    int columns[65], rows[65];
    // The two arrays above hold 65 entries, so this test must precede KeptLines. A grid outside
    // the limits is left out silently.
    if (grid->width > 65 || grid->height > 65 || grid->width < 2 || grid->height < 2) return;
    const int lodWidth = KeptLines(grid->widthLodError, grid->width, threshold, columns);
    const int lodHeight = KeptLines(grid->heightLodError, grid->height, threshold, rows);

    int used = 0;
    // used counts finished strips between rows, and n rows have n - 1 strips. A grid too big for
    // the open batch is split into chunks; the last row of one chunk is written again as the first
    // of the next, because indexes cannot reach into another batch.
    while (used < lodHeight - 1) {
        int vrows = (VertexRoom() - tess.numVertexes) / lodWidth;
        // Six indexes per kept column is slightly more than a strip needs, as it has one quad
        // fewer than columns, so the estimate errs on the small side.
        int irows = (IndexRoom() - tess.numIndexes) / (lodWidth * 6);
        if (vrows < 2 || irows < 1) {
            // Saved before the batch ends, so that the new one opens with the same shader and fog.
            shaderRecord_t *shader = tess.shader;
            const int fog = tess.fogNum;
            RB_EndSurface();
            RB_StartSurface(shader, fog);
            vrows = (VertexRoom() - tess.numVertexes) / lodWidth;
            irows = (IndexRoom() - tess.numIndexes) / (lodWidth * 6);
            if (vrows < 2 || irows < 1) return;  // a single row pair larger than a batch
        }
        // Rows of vertexes make one strip fewer than their number: vrows 5 and irows 6 give 4
        // strips, vrows 10 and irows 6 give 6. The checks above ensure at least 1, so the loop
        // always advances.
        int chunkRows = vrows < irows + 1 ? vrows - 1 : irows;
        if (chunkRows > lodHeight - 1 - used) chunkRows = lodHeight - 1 - used;
        const int first = tess.numVertexes;
        // Runs one past the strip count, since the last strip needs its lower row too.
        for (int r = 0; r <= chunkRows; r++) {
            for (int c = 0; c < lodWidth; c++)
                EmitDrawVertex(tess.numVertexes++, grid->vertexes[rows[used + r] * grid->width + columns[c]]);
        }
        for (int r = 0; r < chunkRows; r++) {
            for (int c = 0; c < lodWidth - 1; c++) {
                // With first 0, lodWidth 3, r 1 and c 0 the corners are 3, 4, 6 and 7, giving
                // triangles 3-6-4 and 4-6-7.
                const int a = first + r * lodWidth + c, b = a + 1, cc = a + lodWidth, d = cc + 1;
                int32_t *index = tess.indexes + tess.numIndexes;
                index[0] = a;
                index[1] = cc;
                index[2] = b;
                index[3] = b;
                index[4] = cc;
                index[5] = d;
                tess.numIndexes += 6;
            }
        }
        used += chunkRows;
    }
}

// Works for both model formats because their headers use the same field names. It must run after
// the vertexes are blended: the blending functions also start at tess.numVertexes, and the count
// is raised only here.
template <class Surface>
void AppendModelTriangles(const Surface *surface) {
    const auto *base = reinterpret_cast<const byte *>(surface);
    const auto *triangles = reinterpret_cast<const int32_t *>(base + surface->ofsTriangles);
    const auto *st = reinterpret_cast<const float *>(base + surface->ofsSt);
    const int first = tess.numVertexes;
    for (int i = 0; i < surface->numTriangles * 3; i++) tess.indexes[tess.numIndexes + i] = triangles[i] + first;
    tess.numIndexes += surface->numTriangles * 3;
    for (int i = 0; i < surface->numVerts; i++) {
        tess.texCoords0[first + i][0] = st[2 * i];
        tess.texCoords0[first + i][1] = st[2 * i + 1];
    }
    tess.numVertexes += surface->numVerts;
}

bool SkipsHands(const char *surfaceName) {
    // The match is case-sensitive and may fall anywhere in the name, so "lefthand" and "handle"
    // both count.
    return (CurrentEntity().entityFlags & ENTITYFLAG_NO_HANDS) && std::strstr(surfaceName, "hand");
}

void LerpMD3Vertices(const md3SurfaceHeader_t *surface) {
    const renderEntity_t &e = CurrentEntity();
    const auto *verts = reinterpret_cast<const md3VertexRecord_t *>(reinterpret_cast<const byte *>(surface) +
                                                                    surface->ofsXyzNormals);
    // Frames follow one another, numVerts records each: with 100 vertexes, frame 2 starts at
    // record 200. Neither frame number is checked here, so both must exist in the model. The cast
    // makes the multiplication wide enough for large models on 64-bit builds.
    const md3VertexRecord_t *now = verts + static_cast<ptrdiff_t>(e.frame) * surface->numVerts;
    const md3VertexRecord_t *old = verts + static_cast<ptrdiff_t>(e.oldFrame) * surface->numVerts;
    const float back = e.backLerp, front = 1 - back;
    const int first = tess.numVertexes;
    for (int i = 0; i < surface->numVerts; i++) {
        float *xyz = tess.xyz[first + i];
        float *normal = tess.normal[first + i];
        // With no blending the old frame is not read and its normals are not decoded.
        if (back == 0) {
            for (int k = 0; k < 3; k++) xyz[k] = now[i].xyz[k] * MD3_XYZ_SCALE;
            R_DecodeLatLongNormal(normal, now[i].normal);
            continue;
        }
        vec3_t oldNormal, newNormal;
        R_DecodeLatLongNormal(oldNormal, old[i].normal);
        R_DecodeLatLongNormal(newNormal, now[i].normal);
        for (int k = 0; k < 3; k++) {
            // backLerp is the share of the old frame: 0.25 takes a quarter of the old position and
            // three quarters of the new.
            xyz[k] = old[i].xyz[k] * back * MD3_XYZ_SCALE + now[i].xyz[k] * front * MD3_XYZ_SCALE;
            normal[k] = oldNormal[k] * back + newNormal[k] * front;
        }
    }
}

void TessMD3(void *body) {
    auto *surface = static_cast<md3SurfaceHeader_t *>(body);
    if (SkipsHands(surface->name)) return;
    MakeRoom(surface->numVerts, surface->numTriangles * 3);
    LerpMD3Vertices(surface);
    AppendModelTriangles(surface);
}

void LerpMDCVertices(const mdcSurfaceHeader_t *surface) {
    const renderEntity_t &e = CurrentEntity();
    const float back = e.backLerp, front = 1 - back;
    const int first = tess.numVertexes;
    for (int i = 0; i < surface->numVerts; i++) {
        float *xyz = tess.xyz[first + i];
        float *normal = tess.normal[first + i];
        vec3_t nowXyz, nowNormal;
        R_MDC_DecodeVertex(surface, e.frame, i, nowXyz, nowNormal);
        if (back == 0) {
            Vec3_Copy(nowXyz, xyz);
            Vec3_Copy(nowNormal, normal);
            continue;
        }
        vec3_t oldXyz, oldNormal;
        // Decoded only when blending is needed, since each vertex of a frame has to be unpacked
        // separately.
        R_MDC_DecodeVertex(surface, e.oldFrame, i, oldXyz, oldNormal);
        vec3_t blended;
        for (int k = 0; k < 3; k++) {
            xyz[k] = oldXyz[k] * back + nowXyz[k] * front;
            blended[k] = oldNormal[k] * back + nowNormal[k] * front;
        }
        // A mix of two unit normals is shorter than 1; equal parts of two at right angles have
        // length about 0.71.
        Vec3_Normalize(blended);
        Vec3_Copy(blended, normal);
    }
}

void TessMDC(void *body) {
    auto *surface = static_cast<mdcSurfaceHeader_t *>(body);
    if (SkipsHands(surface->name)) return;
    MakeRoom(surface->numVerts, surface->numTriangles * 3);
    LerpMDCVertices(surface);
    AppendModelTriangles(surface);
}

// The list runs at once with whatever GL state is current and adds nothing to tess.
void TessDisplayList(void *body) { glCallList(static_cast<GLuint>(static_cast<displayListSurface_t *>(body)->listNumber)); }

// A two-triangle strip between two points, as wide as 2 w along up.
void EmitBeamStrip(const vec3_t start, const vec3_t end, const vec3_t up, float length, float w) {
    const renderEntity_t &e = CurrentEntity();
    const int v = tess.numVertexes;
    // The texture repeats every 256 units along the beam, so a length of 512 runs from 0 to 2.
    // Callers must already have made room for the 4 vertexes and 6 indexes.
    const float corners[4][2] = {{0, 0}, {0, 1}, {length / 256.0f, 0}, {length / 256.0f, 1}};
    for (int k = 0; k < 4; k++) {
        const float *from = k < 2 ? start : end;
        Vec3_MA(from, (k & 1) ? -w : w, up, tess.xyz[v + k]);
        tess.texCoords0[v + k][0] = corners[k][0];
        tess.texCoords0[v + k][1] = corners[k][1];
        // The first corner gets a quarter of the entity colour, 200 becoming 50, and interpolation
        // spreads that across the triangle it belongs to.
        const float scale = k == 0 ? 0.25f : 1.0f;
        for (int c = 0; c < 3; c++) tess.vertexColors[v + k][c] = static_cast<byte>(e.colour[c] * scale);
    }
    AppendQuadIndexes(v, STRIP_ORDER);
}

void EmitRailDiscs(int segments, const vec3_t start, const vec3_t step, const vec3_t right, const vec3_t up) {
    const renderEntity_t &e = CurrentEntity();
    const float w = static_cast<float>(r_railWidth->integer);
    // 5 segments give 4 discs, while 1 or 2 give a single one.
    const int n = segments > 1 ? segments - 1 : segments;
    if (n <= 0) return;
    vec3_t points[4];
    for (int k = 0; k < 4; k++) {
        // Corners sit at 45, 135, 225 and 315 degrees around the rail, a quarter of the width
        // setting from its centre.
        const double angle = (45.0 + 90.0 * k) * M_PI / 180.0;
        const float c = static_cast<float>(std::cos(angle)), s = static_cast<float>(std::sin(angle));
        for (int i = 0; i < 3; i++) points[k][i] = start[i] + (right[i] * c + up[i] * s) * 0.25f * w;
        // With several discs the first moves one step off the start, so 5 segments place discs at
        // steps 1 to 4. A lone disc stays at the start.
        if (n > 1) Vec3_Add(points[k], step, points[k]);
    }
    static const float st[4][2] = {{1, 0}, {1, 1}, {0, 1}, {0, 0}};
    for (int disc = 0; disc < n; disc++) {
        // Room is made for one disc at a time, so a long rail can spread over several batches; v
        // is therefore read again after each call.
        MakeRoom(4, 6);
        const int v = tess.numVertexes;
        for (int k = 0; k < 4; k++) {
            Vec3_Copy(points[k], tess.xyz[v + k]);
            tess.texCoords0[v + k][0] = st[k][0];
            tess.texCoords0[v + k][1] = st[k][1];
            for (int c = 0; c < 3; c++) tess.vertexColors[v + k][c] = e.colour[c];
            Vec3_Add(points[k], step, points[k]);
        }
        AppendQuadIndexes(v, DISC_ORDER);
    }
}

// Drawn at once with the white image, outside the batch.
void DrawImmediate(GLenum mode, int count, const float (*points)[3], const float (*colours)[3]) {
    if (glPath == GLPATH_GLSL) {
        for (int i = 0; i < count; i++) {
            Vec3_Copy(points[i], streamArrays.xyz[i]);
            streamArrays.xyz[i][3] = 1;
            // Colours are expected between 0 and 1 and are not clamped: 1 becomes 255 and 0.5
            // becomes 127.
            for (int c = 0; c < 3; c++) streamArrays.colours[i][c] = static_cast<byte>(colours[i][c] * 255);
            streamArrays.colours[i][3] = 255;
        }
        oglUniforms.setPrimaryColour(1, 1, 1, 1);
        oglUniforms.commit();
        RB_DrawStreamed(mode, count, false, true);
        return;
    }
    glBegin(mode);
    for (int i = 0; i < count; i++) {
        glColor3fv(colours[i]);
        glVertex3fv(points[i]);
    }
    glEnd();
}

void DrawBeamTube() {
    const renderEntity_t &e = CurrentEntity();
    vec3_t dir;
    Vec3_Subtract(e.oldOrigin, e.origin, dir);
    // Equal end points give no direction to build a ring around, so nothing is drawn.
    if (Vec3_Normalize(dir) == 0) return;
    vec3_t perpendicular;
    Vec3_PerpendicularTo(perpendicular, dir);
    Vec3_Scale(perpendicular, 4, perpendicular);
    vec3_t ringA[6], ringB[6];
    for (int i = 0; i < 6; i++) {
        vec3_t p;
        // One offset of length 4 turned in steps of 60 degrees gives a hexagon, reused at both
        // ends so the sides run parallel to the beam.
        Vec3_RotateAroundAxis(p, dir, perpendicular, 60.0f * i);
        Vec3_Add(p, e.origin, ringA[i]);
        Vec3_Add(p, e.oldOrigin, ringB[i]);
    }
    float strip[14][3], colours[14][3];
    // Goes to 6 inclusive and wraps back to corner 0 to close the tube: 7 pairs make the 14 strip
    // vertexes.
    for (int i = 0; i <= 6; i++) {
        Vec3_Copy(ringA[i % 6], strip[2 * i]);
        Vec3_Copy(ringB[i % 6], strip[2 * i + 1]);
    }
    for (auto &c : colours) Vec3_Set(c, 1, 0, 0);
    GL_Bind(tr.whiteImage);
    // The colours are added to the picture, and without GLS_DEPTHMASK_TRUE no depth is written.
    // The entity's own colour is not used; the tube is pure red.
    GL_State(GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE);
    DrawImmediate(GL_TRIANGLE_STRIP, 14, strip, colours);
}

void DrawAxisLines() {
    GL_Bind(tr.whiteImage);
    GL_State(GLS_DEFAULT);
    float points[6][3], colours[6][3];
    for (int axis = 0; axis < 3; axis++) {
        Vec3_Clear(points[2 * axis]);
        Vec3_Clear(points[2 * axis + 1]);
        // Each axis runs 16 units from the local origin, with x red, y green and z blue.
        points[2 * axis + 1][axis] = 16;
        Vec3_Clear(colours[2 * axis]);
        colours[2 * axis][axis] = 1;
        Vec3_Copy(colours[2 * axis], colours[2 * axis + 1]);
    }
    if (glPath != GLPATH_GLSL) glLineWidth(3);
    DrawImmediate(GL_LINES, 6, points, colours);
    // Line width is not part of the GL state cache, so it is put back by hand.
    if (glPath != GLPATH_GLSL) glLineWidth(1);
}

// Given the directions from the viewer to both ends of a beam, the result is at right angles to
// the plane through viewer and beam, so a strip widened along it faces the viewer.
void UnitCross(const vec3_t a, const vec3_t b, vec3_t out) {
    vec3_t ua, ub;
    Vec3_NormalizeTo(a, ua);
    Vec3_NormalizeTo(b, ub);
    Vec3_Cross(ua, ub, out);
    Vec3_Normalize(out);
}

void TessEntity(void *) {
    const renderEntity_t &e = CurrentEntity();
    const orientationR_t &view = backEnd.viewOrientation;
    const float *viewOrigin = view.origin;
    switch (e.reType) {
    case REFTYPE_SPRITE:
    case REFTYPE_FLAT_SPRITE: {
        const float r = e.radius;
        vec3_t left, up;
        // Uses the fixed x and y axes, so this sprite does not turn with the view as the other
        // kinds do.
        if (e.reType == REFTYPE_FLAT_SPRITE) {
            Vec3_Set(left, -r, 0, 0);
            Vec3_Set(up, 0, r, 0);
        } else if (e.rotation != 0) {
            const float a = e.rotation * static_cast<float>(M_PI) / 180.0f;
            const float c = std::cos(a) * r, s = std::sin(a) * r;
            // Turns both view axes together, keeping the sprite square: at 90 degrees left becomes
            // -r along axis[2] and up becomes r along axis[1].
            Vec3_Scale(view.axis[1], c, left);
            Vec3_MA(left, -s, view.axis[2], left);
            Vec3_Scale(view.axis[1], s, up);
            Vec3_MA(up, c, view.axis[2], up);
        } else {
            Vec3_Scale(view.axis[1], r, left);
            Vec3_Scale(view.axis[2], r, up);
        }
        // Mirrored views reverse winding; flipping one side vector reverses the quad to match.
        if (backEnd.viewIsMirror) Vec3_NegateInPlace(left);
        RB_AddBillboardQuad(e.origin, left, up, e.colour, 0, 0, 1, 1);
        break;
    }
    case REFTYPE_BEAM: DrawBeamTube(); break;
    case REFTYPE_RAIL_CORE: {
        vec3_t dir, toStart, toEnd, right;
        Vec3_Subtract(e.origin, e.oldOrigin, dir);
        // Vec3_Normalize returns the length from before it scales the vector, so one call yields
        // both.
        const float length = Vec3_Normalize(dir);
        Vec3_Subtract(e.oldOrigin, viewOrigin, toStart);
        Vec3_Subtract(e.origin, viewOrigin, toEnd);
        UnitCross(toStart, toEnd, right);
        MakeRoom(4, 6);
        EmitBeamStrip(e.oldOrigin, e.origin, right, static_cast<float>(static_cast<int>(length)),
                      static_cast<float>(r_railCoreWidth->integer));
        break;
    }
    case REFTYPE_RAIL_RINGS: {
        vec3_t dir, right, up, step;
        Vec3_Subtract(e.origin, e.oldOrigin, dir);
        const float length = static_cast<float>(static_cast<int>(Vec3_Normalize(dir)));
        Vec3_MakeNormalPair(dir, right, up);
        const float segmentLength = r_railSegmentLength->value;
        Vec3_Scale(dir, segmentLength, step);
        // A length of 500 with segments of 32 gives 15, from which EmitRailDiscs draws 14 discs. A
        // setting of zero or less falls back to one segment instead of dividing by it.
        int segments = segmentLength > 0 ? static_cast<int>(length / segmentLength) : 1;
        if (segments < 1) segments = 1;
        EmitRailDiscs(segments, e.oldOrigin, step, right, up);
        break;
    }
    case REFTYPE_LIGHTNING: {
        vec3_t dir, toStart, toEnd, right;
        // Lightning starts at origin and ends at oldOrigin, the reverse of the rail types.
        Vec3_Subtract(e.oldOrigin, e.origin, dir);
        const float length = static_cast<float>(static_cast<int>(Vec3_Normalize(dir)));
        Vec3_Subtract(e.origin, viewOrigin, toStart);
        Vec3_Subtract(e.oldOrigin, viewOrigin, toEnd);
        UnitCross(toStart, toEnd, right);
        // Covers all four strips at once, 4 vertexes and 6 indexes each, because EmitBeamStrip
        // makes no room itself.
        MakeRoom(16, 24);
        // Four strips at 0, 45, 90 and 135 degrees around the bolt give it width from every side;
        // a further turn to 180 would repeat the first.
        for (int i = 0; i < 4; i++) {
            EmitBeamStrip(e.origin, e.oldOrigin, right, length, 8);
            vec3_t turned;
            Vec3_RotateAroundAxis(turned, dir, right, 45);
            Vec3_Copy(turned, right);
        }
        break;
    }
    default: DrawAxisLines(); break;
    }
}

}  // namespace

// The order must match the values of the surface types. The compiler rejects too many entries, but
// one too few would just leave a null handler at the end.
surfaceHandler_t RB_SurfaceHandlers[ST_NUM_SURFACE_TYPES] = {
    TessBad, TessSkip, TessFace, TessGrid, TessTriangles, TessPolygon, TessMD3, TessMDC,
    RB_TessellateMDS,
    TessSkip,  // flares are drawn on their own
    TessEntity, TessDisplayList,
};

void R_DecodeLatLongNormal(vec3_t out, int code) {
    // A normal is packed as two angles of one byte each, the low one measured from the z axis. 256
    // steps make a full circle, so times 4 gives a place in the 1024-entry sine table.
    const int lat = ((code & 255) * 4) & (FUNCTABLE_SIZE - 1);
    const int lng = (((code >> 8) & 255) * 4) & (FUNCTABLE_SIZE - 1);
    // A quarter turn is 256 entries, so the cosine is read that far ahead and the mask wraps it
    // round. Code 0 gives (0, 0, 1), and code 64 gives lat 256 and so (1, 0, 0).
    const float sinLat = tr.sinTable[lat], cosLat = tr.sinTable[(lat + 256) & 1023];
    const float sinLng = tr.sinTable[lng], cosLng = tr.sinTable[(lng + 256) & 1023];
    out[0] = cosLng * sinLat;
    out[1] = sinLng * sinLat;
    out[2] = cosLat;
}

// Opens the drawing routine of the unnamed namespace to other callers. They choose the image and
// blend state first, as DrawBeamTube does, and both arrays need count entries.
void RB_DrawImmediate(GLenum mode, int count, const float (*points)[3], const float (*colours)[3]) {
    DrawImmediate(mode, count, points, colours);
}
