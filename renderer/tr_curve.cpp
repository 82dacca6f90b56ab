// Patch grids: a quadratic patch becomes a grid subdivided only where its
// curves bend more than r_subdivisions allows, and neighbouring grids are
// stitched so that they meet without cracks.
#include "renderer/tr_curve.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace {

// The grid being built: rows of MAX_GRID_SIZE vertexes, and its errors
// (0 columns, 1 rows). One at a time: grids are built on the main thread,
// and no step that uses it calls another.
drawVertex_t working[MAX_GRID_SIZE][MAX_GRID_SIZE];
float workingErrors[2][MAX_GRID_SIZE];

constexpr float FLAT_ERROR = 999;

// Positions that coincide (a tolerance on each axis).
bool Coincide(const vec3_t a, const vec3_t b) {
    for (int i = 0; i < 3; i++)
        if (std::fabs(a[i] - b[i]) > 0.1f) return false;
    return true;
}

bool Identical(const vec3_t a, const vec3_t b) {
    for (int i = 0; i < 3; i++)
        if (std::fabs(a[i] - b[i]) >= 0.01f) return false;
    return true;
}

// Rows become columns; cells outside the old or the new shape are left alone.
void TransposeGrid(int width, int height) {
    const int size = width > height ? width : height;
    for (int a = 0; a < size; a++) {
        for (int b = a + 1; b < size; b++) {
            const bool abOld = a < height && b < width;
            const bool baOld = b < height && a < width;
            if (abOld && baOld) {
                std::swap(working[a][b], working[b][a]);
            } else if (abOld) {
                working[b][a] = working[a][b];
            } else if (baOld) {
                working[a][b] = working[b][a];
            }
        }
    }
}

// Moves the approximating points of the subdivision onto the curve.
void SmoothGridOntoCurve(int width, int height) {
    for (int i = 0; i < width; i++) {
        for (int j = 1; j < height; j += 2) {
            drawVertex_t prev, next;
            R_AverageDrawVerts(working[j][i], working[j + 1][i], &prev);
            R_AverageDrawVerts(working[j][i], working[j - 1][i], &next);
            R_AverageDrawVerts(prev, next, &working[j][i]);
        }
    }
    for (int j = 0; j < height; j++) {
        for (int i = 1; i < width; i += 2) {
            drawVertex_t prev, next;
            R_AverageDrawVerts(working[j][i], working[j][i + 1], &prev);
            R_AverageDrawVerts(working[j][i], working[j][i - 1], &next);
            R_AverageDrawVerts(prev, next, &working[j][i]);
        }
    }
}

// One pass of subdivision across the width: each span of three columns is
// split in two while its curve strays from the chord by more than allowed.
void SubdivideColumns(int *widthInOut, int height, float *errors) {
    int width = *widthInOut;
    for (int i = 0; i < MAX_GRID_SIZE; i++) errors[i] = 0;
    for (int j = 0; j + 2 < width; j += 2) {
        float maxLenSq = 0;
        for (int i = 0; i < height; i++) {
            const drawVertex_t *p = &working[i][j];
            vec3_t mid, dir, v, offset;
            for (int k = 0; k < 3; k++) mid[k] = (p[0].xyz[k] + 2 * p[1].xyz[k] + p[2].xyz[k]) * 0.25f;
            Vec3_Subtract(p[2].xyz, p[0].xyz, dir);
            Vec3_Normalize(dir);
            Vec3_Subtract(mid, p[0].xyz, v);
            Vec3_MA(v, -Vec3_Dot(v, dir), dir, offset);
            const float lenSq = Vec3_LengthSquared(offset);
            if (lenSq > maxLenSq) maxLenSq = lenSq;
        }
        const float maxLen = std::sqrt(maxLenSq);
        if (maxLen < 0.1f) {
            errors[j + 1] = FLAT_ERROR;
            continue;
        }
        if (width + 2 > MAX_GRID_SIZE || maxLen <= r_subdivisions->value) {
            errors[j + 1] = 1.0f / maxLen;
            continue;
        }
        errors[j + 2] = 1.0f / maxLen;
        width += 2;
        for (int i = 0; i < height; i++) {
            drawVertex_t prev, next, mid;
            R_AverageDrawVerts(working[i][j], working[i][j + 1], &prev);
            R_AverageDrawVerts(working[i][j + 1], working[i][j + 2], &next);
            R_AverageDrawVerts(prev, next, &mid);
            for (int k = width - 1; k > j + 3; k--) working[i][k] = working[i][k - 2];
            working[i][j + 1] = prev;
            working[i][j + 2] = mid;
            working[i][j + 3] = next;
        }
        // Measure the first half of the split span again.
        j -= 2;
    }
    *widthInOut = width;
}

// Removes the columns whose curve was found flat.
void DropFlatColumns(int *widthInOut, int height, float *errors) {
    int width = *widthInOut;
    for (int i = 1; i < width - 1; i++) {
        if (errors[i] != FLAT_ERROR) continue;
        for (int j = i + 1; j < width; j++) {
            for (int row = 0; row < height; row++) working[row][j - 1] = working[row][j];
            errors[j - 1] = errors[j];
        }
        width--;
    }
    *widthInOut = width;
}

void DropFlatRows(int width, int *heightInOut, float *errors) {
    int height = *heightInOut;
    for (int i = 1; i < height - 1; i++) {
        if (errors[i] != FLAT_ERROR) continue;
        for (int j = i + 1; j < height; j++) {
            for (int column = 0; column < width; column++) working[j - 1][column] = working[j][column];
            errors[j - 1] = errors[j];
        }
        height--;
    }
    *heightInOut = height;
}

constexpr int NEIGHBOURS[8][2] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};

// Whether the first and last line of the grid meet, across its width
// (columns) or its height (rows).
bool WrapsAcross(int width, int height, bool acrossWidth) {
    const int lines = acrossWidth ? height : width;
    for (int i = 0; i < lines; i++) {
        const float *first = acrossWidth ? working[i][0].xyz : working[0][i].xyz;
        const float *last = acrossWidth ? working[i][width - 1].xyz : working[height - 1][i].xyz;
        vec3_t d;
        Vec3_Subtract(first, last, d);
        if (Vec3_LengthSquared(d) > 1.0f) return false;
    }
    return true;
}

// Vertex normals from the directions to the neighbours around each vertex;
// a grid whose edges meet takes its neighbours across the seam.
void ComputeGridNormals(int width, int height) {
    const bool wrapWidth = WrapsAcross(width, height, true);
    const bool wrapHeight = WrapsAcross(width, height, false);
    for (int i = 0; i < width; i++) {
        for (int j = 0; j < height; j++) {
            drawVertex_t &vertex = working[j][i];
            vec3_t around[8];
            bool good[8];
            for (int k = 0; k < 8; k++) {
                good[k] = false;
                for (int step = 1; step <= 3; step++) {
                    int x = i + NEIGHBOURS[k][0] * step;
                    int y = j + NEIGHBOURS[k][1] * step;
                    if (wrapWidth) {
                        if (x < 0) x = width - 1 + x;
                        else if (x >= width) x = 1 + x - width;
                    }
                    if (wrapHeight) {
                        if (y < 0) y = height - 1 + y;
                        else if (y >= height) y = 1 + y - height;
                    }
                    if (x < 0 || x >= width || y < 0 || y >= height) break;
                    vec3_t towards;
                    Vec3_Subtract(working[y][x].xyz, vertex.xyz, towards);
                    if (Vec3_Normalize(towards) == 0) continue;  // the same point: look further
                    Vec3_Copy(towards, around[k]);
                    good[k] = true;
                    break;
                }
            }
            vec3_t sum = {0, 0, 0};
            for (int k = 0; k < 8; k++) {
                const int next = (k + 1) & 7;
                if (!good[k] || !good[next]) continue;
                vec3_t normal;
                Vec3_Cross(around[next], around[k], normal);
                if (Vec3_Normalize(normal) == 0) continue;
                Vec3_Add(sum, normal, sum);
            }
            Vec3_Normalize(sum);
            Vec3_Copy(sum, vertex.normal);
        }
    }
}

gridMesh_t *AllocGridMesh(int width, int height) {
    const size_t bytes = offsetof(gridMesh_t, vertexes) + sizeof(drawVertex_t) * size_t(width) * size_t(height);
    auto *grid = static_cast<gridMesh_t *>(R_ZoneAlloc(static_cast<int>(bytes)));
    std::memset(grid, 0, bytes);
    grid->widthLodError = static_cast<float *>(R_ZoneAlloc(width * 4));
    std::memcpy(grid->widthLodError, workingErrors[0], static_cast<size_t>(width) * 4);
    grid->heightLodError = static_cast<float *>(R_ZoneAlloc(height * 4));
    std::memcpy(grid->heightLodError, workingErrors[1], static_cast<size_t>(height) * 4);
    grid->surfaceType = ST_GRID;
    grid->width = width;
    grid->height = height;
    Bounds_Clear(grid->meshBounds[0], grid->meshBounds[1]);
    for (int j = 0; j < height; j++) {
        for (int i = 0; i < width; i++) {
            drawVertex_t &out = grid->vertexes[j * width + i];
            out = working[j][i];
            Bounds_AddPoint(out.xyz, grid->meshBounds[0], grid->meshBounds[1]);
        }
    }
    for (int k = 0; k < 3; k++) grid->localOrigin[k] = 0.5f * (grid->meshBounds[0][k] + grid->meshBounds[1][k]);
    vec3_t d;
    Vec3_Subtract(grid->meshBounds[0], grid->localOrigin, d);
    grid->meshRadius = Vec3_Length(d);
    Vec3_Copy(grid->localOrigin, grid->lodOrigin);
    grid->lodRadius = grid->meshRadius;
    return grid;
}

// The grid's vertexes into the working grid, transposed when asked, so that
// a row insertion is a column insertion of the transposed grid.
void LoadWorking(const gridMesh_t *grid, bool transposed) {
    for (int j = 0; j < grid->height; j++) {
        for (int i = 0; i < grid->width; i++) {
            const drawVertex_t &v = grid->vertexes[j * grid->width + i];
            (transposed ? working[i][j] : working[j][i]) = v;
        }
    }
}

// Inserts a line at `at` across the working grid's `count` lines of `length`
// vertexes each (lines are columns: working[*][line]); the vertex at `along`
// takes `point`.
void InsertWorkingColumn(int count, int length, int at, int along, const vec3_t point) {
    for (int r = 0; r < length; r++) {
        for (int c = count; c > at; c--) working[r][c] = working[r][c - 1];
        drawVertex_t averaged;
        R_AverageDrawVerts(working[r][at - 1], working[r][at + 1], &averaged);
        averaged.normal[0] = averaged.normal[1] = averaged.normal[2] = 0;
        working[r][at] = averaged;
    }
    Vec3_Copy(point, working[along][at].xyz);
}

gridMesh_t *GridAddLine(gridMesh_t *grid, bool row, int at, int along, const vec3_t point, float lodError) {
    const int lines = row ? grid->height : grid->width;
    const int length = row ? grid->width : grid->height;
    if (lines + 1 > MAX_GRID_SIZE || at < 1 || at >= lines || along < 0 || along >= length) return nullptr;
    LoadWorking(grid, row);
    InsertWorkingColumn(lines, length, at, along, point);
    // Errors of the inserted direction, then of the other one.
    float *inserted = workingErrors[row ? 1 : 0];
    float *other = workingErrors[row ? 0 : 1];
    const float *oldInserted = row ? grid->heightLodError : grid->widthLodError;
    const float *oldOther = row ? grid->widthLodError : grid->heightLodError;
    for (int i = 0, j = 0; i <= lines; i++) inserted[i] = i == at ? lodError : oldInserted[j++];
    for (int i = 0; i < length; i++) other[i] = oldOther[i];
    const int width = row ? grid->width : grid->width + 1;
    const int height = row ? grid->height + 1 : grid->height;
    if (row) TransposeGrid(height, width);
    ComputeGridNormals(width, height);
    vec3_t lodOrigin;
    Vec3_Copy(grid->lodOrigin, lodOrigin);
    const float lodRadius = grid->lodRadius;
    R_ReleaseGridMesh(grid);
    gridMesh_t *out = AllocGridMesh(width, height);
    Vec3_Copy(lodOrigin, out->lodOrigin);
    out->lodRadius = lodRadius;
    return out;
}

const drawVertex_t &GridVertex(const gridMesh_t *grid, int index) { return grid->vertexes[index]; }

// One edge line of a grid: its vertexes are start + k * stride.
struct gridEdge_t {
    int start, stride, count;
    int line;     // its row (for rows) or column (for columns)
    bool isRow;
};

gridEdge_t RowEdge(const gridMesh_t *g, int row) { return {row * g->width, 1, g->width, row, true}; }
gridEdge_t ColumnEdge(const gridMesh_t *g, int column) { return {column, g->width, g->height, column, false}; }
// Edges 0 and 1 are the first and last rows, 2 and 3 the first and last columns.
gridEdge_t EdgeOf(const gridMesh_t *g, int which) {
    if (which < 2) return RowEdge(g, which == 0 ? 0 : g->height - 1);
    return ColumnEdge(g, which == 2 ? 0 : g->width - 1);
}
// A row's vertexes are columns, whose errors are the width errors.
float *EdgeErrors(const gridMesh_t *g, const gridEdge_t &e) { return e.isRow ? g->widthLodError : g->heightLodError; }

// Tries the crack between vertexes a and b of g1's edge (with the vertex
// that lies between them) against every edge of g2; on a fix surface j gets
// the new grid.
bool FixCrackAgainst(worldSurface_t *surfaces, int j, const gridMesh_t *g1, const gridEdge_t &e1, int a, int b,
                     int between, float lodError) {
    gridMesh_t *g2 = R_SurfaceGrid(surfaces[j]);
    const float *pa = GridVertex(g1, e1.start + a * e1.stride).xyz;
    const float *pb = GridVertex(g1, e1.start + b * e1.stride).xyz;
    vec3_t point;
    Vec3_Copy(GridVertex(g1, e1.start + between * e1.stride).xyz, point);
    for (int which = 0; which < 4; which++) {
        const gridEdge_t e2 = EdgeOf(g2, which);
        const bool rows = e2.isRow;
        const int line = e2.line;
        // Along a row of g2 a column is inserted, and the other way round.
        if ((rows ? g2->width : g2->height) >= MAX_GRID_SIZE) continue;
        for (int l = 0; l + 1 < e2.count; l++) {
            const float *q0 = GridVertex(g2, e2.start + l * e2.stride).xyz;
            const float *q1 = GridVertex(g2, e2.start + (l + 1) * e2.stride).xyz;
            if (!Coincide(pa, q0) || !Coincide(pb, q1) || Identical(q0, q1)) continue;
            gridMesh_t *fixed = rows ? R_GridAddColumn(g2, l + 1, line, point, lodError)
                                     : R_GridAddRow(g2, l + 1, line, point, lodError);
            if (!fixed) continue;
            fixed->lodStitched = 0;
            surfaces[j].data = &fixed->surfaceType;
            return true;
        }
    }
    return false;
}

bool EdgeDegenerate(const gridMesh_t *g, const gridEdge_t &e) {
    for (int k = 1; k < e.count - 2; k++) {
        if (Coincide(GridVertex(g, e.start + k * e.stride).xyz, GridVertex(g, e.start + (k + 1) * e.stride).xyz)) {
            return true;
        }
    }
    return false;
}

// Walks g1's first and last rows (or columns), forwards or backwards, and
// fixes the first crack found.
bool StitchPass(worldSurface_t *surfaces, int i, int j, bool rows, bool backwards) {
    const gridMesh_t *g1 = R_SurfaceGrid(surfaces[i]);
    for (int side = 0; side < 2; side++) {
        const gridEdge_t e1 = EdgeOf(g1, (rows ? 0 : 2) + side);
        if (EdgeDegenerate(g1, e1)) continue;
        const float *errors = EdgeErrors(g1, e1);
        if (!backwards) {
            for (int k = 0; k < e1.count - 2; k += 2) {
                if (FixCrackAgainst(surfaces, j, g1, e1, k, k + 2, k + 1, errors[k + 1])) return true;
            }
        } else {
            for (int k = e1.count - 1; k > 1; k -= 2) {
                if (FixCrackAgainst(surfaces, j, g1, e1, k, k - 2, k - 1, errors[k - 1])) return true;
            }
        }
    }
    return false;
}

bool SameLodGroup(const gridMesh_t *a, const gridMesh_t *b) {
    return a->lodRadius == b->lodRadius && a->lodOrigin[0] == b->lodOrigin[0] && a->lodOrigin[1] == b->lodOrigin[1] &&
           a->lodOrigin[2] == b->lodOrigin[2];
}

// Gives g2's errors of the inner vertexes of its non-degenerate edges that
// coincide with vertex `point` the error `error`; true when any was given.
bool ShareOntoEdges(gridMesh_t *g2, const float *point, float error) {
    bool copied = false;
    for (int which = 0; which < 4; which++) {
        const gridEdge_t e2 = EdgeOf(g2, which);
        if (EdgeDegenerate(g2, e2)) continue;
        float *errors = EdgeErrors(g2, e2);
        for (int l = 1; l < e2.count - 1; l++) {
            if (!Coincide(point, GridVertex(g2, e2.start + l * e2.stride).xyz)) continue;
            errors[l] = error;
            copied = true;
        }
    }
    return copied;
}

}  // namespace

void R_AverageDrawVerts(const drawVertex_t &a, const drawVertex_t &b, drawVertex_t *out) {
    for (int k = 0; k < 3; k++) out->xyz[k] = (a.xyz[k] + b.xyz[k]) * 0.5f;
    for (int k = 0; k < 2; k++) {
        out->st[k] = (a.st[k] + b.st[k]) * 0.5f;
        out->lightmap[k] = (a.lightmap[k] + b.lightmap[k]) * 0.5f;
    }
    for (int k = 0; k < 4; k++) out->colour[k] = static_cast<byte>((a.colour[k] + b.colour[k]) >> 1);
}

gridMesh_t *R_BuildPatchGrid(int width, int height, const drawVertex_t *controlVertexes) {
    for (int j = 0; j < height; j++) {
        for (int i = 0; i < width; i++) working[j][i] = controlVertexes[j * width + i];
    }
    for (int pass = 0; pass < 2; pass++) {
        SubdivideColumns(&width, height, workingErrors[pass]);
        TransposeGrid(width, height);
        std::swap(width, height);
    }
    SmoothGridOntoCurve(width, height);
    DropFlatColumns(&width, height, workingErrors[0]);
    DropFlatRows(width, &height, workingErrors[1]);

    // Finished grids are wider than tall.
    if (height > width) {
        TransposeGrid(width, height);
        float columns[MAX_GRID_SIZE] = {}, rows[MAX_GRID_SIZE] = {};
        for (int i = 0; i < width; i++) rows[i] = workingErrors[0][i];
        for (int i = 0; i < height; i++) columns[i] = workingErrors[1][height - 1 - i];
        std::memcpy(workingErrors[0], columns, sizeof(columns));
        std::memcpy(workingErrors[1], rows, sizeof(rows));
        std::swap(width, height);
        for (int j = 0; j < height; j++) {
            for (int i = 0; i < width / 2; i++) std::swap(working[j][i], working[j][width - 1 - i]);
        }
    }
    ComputeGridNormals(width, height);
    return AllocGridMesh(width, height);
}

void R_ReleaseGridMesh(gridMesh_t *grid) {
    R_ZoneFree(grid->widthLodError);
    R_ZoneFree(grid->heightLodError);
    R_ZoneFree(grid);
}

gridMesh_t *R_GridAddColumn(gridMesh_t *grid, int column, int row, const vec3_t point, float lodError) {
    return GridAddLine(grid, false, column, row, point, lodError);
}

gridMesh_t *R_GridAddRow(gridMesh_t *grid, int row, int column, const vec3_t point, float lodError) {
    return GridAddLine(grid, true, row, column, point, lodError);
}

int R_StitchPatchPair(worldSurface_t *surfaces, int i, int j) {
    // Rows forwards, columns forwards, then both backwards.
    for (int pass = 0; pass < 4; pass++) {
        if (StitchPass(surfaces, i, j, pass % 2 == 0, pass >= 2)) return 1;
    }
    return 0;
}

int R_StitchAllPatches(worldSurface_t *surfaces, int count) {
    int fixes = 0;
    for (bool visited = true; visited;) {
        visited = false;
        for (int i = 0; i < count; i++) {
            gridMesh_t *grid = R_SurfaceGrid(surfaces[i]);
            if (!grid || grid->lodStitched) continue;
            grid->lodStitched = 1;
            visited = true;
            for (int j = 0; j < count; j++) {
                // Surface i's grid is looked up again: a fix to i itself replaces it.
                for (;;) {
                    const gridMesh_t *g1 = R_SurfaceGrid(surfaces[i]);
                    const gridMesh_t *g2 = R_SurfaceGrid(surfaces[j]);
                    if (!g2 || !SameLodGroup(g1, g2) || !R_StitchPatchPair(surfaces, i, j)) break;
                    fixes++;
                }
            }
        }
    }
    return fixes;
}

void R_ShareGridLodErrors(worldSurface_t *surfaces, int count, int start, gridMesh_t *g1) {
    for (int s = start; s < count; s++) {
        gridMesh_t *g2 = R_SurfaceGrid(surfaces[s]);
        if (!g2 || g2->lodFixed == 2 || !SameLodGroup(g1, g2)) continue;
        bool copied = false;
        for (int which = 0; which < 4; which++) {
            const gridEdge_t e1 = EdgeOf(g1, which);
            if (EdgeDegenerate(g1, e1)) continue;
            const float *errors = EdgeErrors(g1, e1);
            for (int k = 1; k < e1.count - 1; k++) {
                copied |= ShareOntoEdges(g2, GridVertex(g1, e1.start + k * e1.stride).xyz, errors[k]);
            }
        }
        if (!copied) continue;
        g2->lodFixed = 2;
        R_ShareGridLodErrors(surfaces, count, start, g2);
    }
}
