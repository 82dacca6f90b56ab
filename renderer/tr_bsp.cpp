// Loads a compiled map file into the renderer's world. Every index and range
// the file gives is checked before it is followed, and the world becomes
// visible (tr_world) only once it is whole: a refused map leaves none.
#include "renderer/tr_bsp.h"

#include <cmath>
#include <cstring>

#include "common/cm.h"
#include "common/cmd.h"
#include "common/text.h"
#include "renderer/tr_curve.h"

// Null until a load has succeeded, then the address of the static record below. RE_LoadWorldMap
// clears it, has LoadFromBuffer run the lump readers in order, and sets it only after the last one
// returns. The entity and fog lookups at the end test it first, so they do not serve a half-filled
// world.
bspWorld_t *tr_world;
worldGlobals_t worldGlobals;

namespace {

// The one world record, zeroed at the start of each load. The readers fill it and check the file's
// indexes against the counts that earlier readers stored here.
bspWorld_t world;
const byte *attachedVis;
// The file being loaded and the lump table read from its header.
const byte *fileBase;
// An entry is copied here only after its offset and length are known to lie inside the file, so
// the readers can use them without testing again.
mapLump_t lumps[MAP_LUMP_COUNT];

// The surface block allocator: faces and soups are packed into large blocks.
byte *surfaceBlock;
// Bytes handed out from the current block. It means something only while surfaceBlock is set, and
// both are reset for each map.
int surfaceBlockUsed;

// Hunk memory of the world, counted for its data size.
void *WorldAlloc(int size, int preference) {
    // The count rounds each request up to 32 bytes, so 100 bytes add 128, while the allocator
    // itself is asked for the exact size.
    world.dataSize += (size + 31) & ~31;
    return ri.hunkAlloc(size, preference);
}

// Callers go on to use the value they just tested, so this must not return. The catch blocks
// further down release zone grids and the file buffer as the error passes through.
[[noreturn]] void LoadMapError(const char *what) {
    R_Error(ERRLVL_DROP, "LoadMap: %s in %s", what, world.name);
}

void UpdateScreen() { ri.commandBufferExec(EXEC_WHEN_NOW, "updatescreen\n"); }

// The lump's records; a length that is not a whole number of them is refused.
template <typename T>
int LumpCount(int lump) {
    // For four-byte indexes a length of 12 gives 3 records and a length of 10 is refused, as the
    // last record would be cut short.
    if (lumps[lump].fileLength % static_cast<int>(sizeof(T))) {
        R_Error(ERRLVL_DROP, "LoadMap: funny lump size in %s", world.name);
    }
    return lumps[lump].fileLength / static_cast<int>(sizeof(T));
}

// Record i of a lump; the file may place lumps at any offset, so records are
// copied out rather than read in place.
template <typename T>
T Record(int lump, int i) {
    T out;
    // The index is not checked here, so callers must keep it below LumpCount. Widening it before
    // the multiplication keeps the offset from overflowing an int.
    std::memcpy(&out, fileBase + lumps[lump].fileOffset + static_cast<size_t>(i) * sizeof(T), sizeof(T));
    return out;
}

// Whether first .. first + count - 1 lies in 0 .. total - 1.
bool RangeInside(int64_t first, int64_t count, int64_t total) {
    // The 64-bit parameters keep the sum from wrapping: first 2147483647 with count 1 would turn
    // negative in an int and pass. An empty range that starts exactly at total is accepted.
    return first >= 0 && count >= 0 && first + count <= total;
}

// Hands out 32-byte aligned pieces of a shared block. Pieces are never freed one by one, and when
// a block cannot hold the next piece its remaining tail is simply abandoned.
void *SurfaceAlloc(int64_t wanted) {
    // The limit comes before the narrowing to int, so a huge vertex or index count cannot wrap
    // into a small allocation.
    if (wanted > (int64_t(1) << 30)) LoadMapError("surface too large");
    const int size = static_cast<int>((wanted + 31) & ~int64_t(31));
    // A body larger than a block gets a block of its own.
    if (size > SURFACE_BLOCK_BYTES) return WorldAlloc(size, 1);
    // The comparison is >=, so a piece that would exactly fill the rest of a block opens a new
    // one. A piece of exactly SURFACE_BLOCK_BYTES still works, since it starts a fresh block at
    // offset 0.
    if (!surfaceBlock || surfaceBlockUsed + size >= SURFACE_BLOCK_BYTES) {
        surfaceBlock = static_cast<byte *>(WorldAlloc(SURFACE_BLOCK_BYTES, 1));
        surfaceBlockUsed = 0;
    }
    byte *out = surfaceBlock + surfaceBlockUsed;
    surfaceBlockUsed += size;
    return out;
}

// Types 0 to 2 are given only to normals of exactly +1 along an axis; a normal of -1 gets type 3
// like any sloping plane. Signbits has one bit per negative component: signs (-, +, -) give 1 + 4
// = 5.
void SetPlaneTypeAndSigns(clipPlane_t *plane) {
    if (plane->normal[0] == 1.0f) {
        plane->type = 0;
    } else if (plane->normal[1] == 1.0f) {
        plane->type = 1;
    } else if (plane->normal[2] == 1.0f) {
        plane->type = 2;
    } else {
        plane->type = 3;
    }
    plane->signbits = 0;
    for (int i = 0; i < 3; i++)
        if (plane->normal[i] < 0) plane->signbits |= static_cast<byte>(1 << i);
}

// Positive values brighten the map's colours and negative ones darken them; ShiftRGB handles both
// directions.
int ColorShift() { return r_mapOverBrightBits->integer - tr.overbrightBits; }

// Brightens without changing the hue: at shift 2, (100, 50, 25) becomes (400, 200, 100), which is
// scaled by 255/400 to (255, 127, 63). Clamping each channel alone would bleach the colour. All
// input is read before output is written, so in and out may be the same bytes, as ReadLightGrid
// needs.
void ShiftRGB(const byte in[3], byte out[3]) {
    const int shift = ColorShift();
    int c[3];
    for (int i = 0; i < 3; i++) c[i] = shift >= 0 ? in[i] << shift : in[i] >> -shift;
    // A value above 255 has a bit set beyond the low eight, so the combined bits exceed 255
    // exactly when at least one channel does.
    if ((c[0] | c[1] | c[2]) > 255) {
        int largest = c[0] > c[1] ? c[0] : c[1];
        if (c[2] > largest) largest = c[2];
        for (int &v : c) v = v * 255 / largest;
    }
    for (int i = 0; i < 3; i++) out[i] = static_cast<byte>(c[i]);
}

// Step L: lightmap images.
void ReadLightmaps() {
    const int length = lumps[MAPLUMP_LIGHTMAPS].fileLength;
    if (length <= 0) return;
    R_FlushCommands();
    // Whole division: a partial block at the end is ignored, and a lump shorter than one block
    // counts as having no lightmaps.
    const int blocks = length / MAP_LIGHTMAP_BYTES;
    if (blocks == 0) return;
    // A single lightmap is given a second image too; with only one block in
    // the file the second is made from that same block.
    tr.numLightmaps = blocks == 1 ? 2 : blocks;
    // With vertex lighting the count is kept but no images are made, so tr.lightmaps stays null
    // although tr.numLightmaps is not zero.
    if (r_vertexLight->integer) return;
    tr.lightmaps = static_cast<textureImage_t **>(
        WorldAlloc(static_cast<int>(sizeof(textureImage_t *)) * tr.numLightmaps, 1));
    const byte *lump = fileBase + lumps[MAPLUMP_LIGHTMAPS].fileOffset;
    // One buffer serves every image in turn. File texels have three bytes and image texels four,
    // so the source steps by 3 and the destination by 4, with alpha set to 255.
    static byte image[MAP_LIGHTMAP_SIZE * MAP_LIGHTMAP_SIZE * 4];
    float brightest = 0;
    for (int i = 0; i < tr.numLightmaps; i++) {
        const byte *in = lump + static_cast<size_t>(i < blocks ? i : blocks - 1) * MAP_LIGHTMAP_BYTES;
        for (int t = 0; t < MAP_LIGHTMAP_SIZE * MAP_LIGHTMAP_SIZE; t++) {
            byte *out = image + t * 4;
            const byte *texel = in + t * 3;
            if (r_lightmap->integer == 2) {
                // The weights add up to 1.078, so a white texel sums to about 275; the next line
                // caps that at full intensity.
                const float sum = 0.33f * texel[0] + 0.685f * texel[1] + 0.063f * texel[2];
                const float intensity = sum > 255 ? 1.0f : sum / 255.0f;
                if (intensity > brightest) brightest = intensity;
                // Intensity picks one of five colour bands, and f is the position within it. An
                // intensity of 0.5 gives v = 2.5, band 2 and f = 0.5: green 0.5 and blue 0.25,
                // stored as 127 and 63. Full intensity gives exactly 5 and lands in the default
                // case.
                const float v = intensity * 5;
                const int k = static_cast<int>(std::floor(v));
                const float f = v - static_cast<float>(k);
                float rgb[3] = {0, 0, 0};
                switch (k) {
                    case 0: rgb[0] = 0.5f, rgb[1] = 0.5f * f; break;
                    case 1: rgb[0] = 0.5f * (1 - f), rgb[1] = 0.5f; break;
                    case 2: rgb[1] = 0.5f, rgb[2] = 0.5f * f; break;
                    case 3: rgb[1] = 0.5f * (1 - f), rgb[2] = 0.5f; break;
                    case 4: rgb[0] = 0.5f * f, rgb[2] = 0.5f; break;
                    default: rgb[0] = 0.5f, rgb[2] = 0.5f * (1 - f); break;
                }
                for (int c = 0; c < 3; c++) out[c] = static_cast<byte>(rgb[c] * 255);
            } else {
                ShiftRGB(texel, out);
            }
            out[3] = 255;
        }
        tr.lightmaps[i] = R_CreateImage(va("*lightmap%d", i), image, MAP_LIGHTMAP_SIZE, MAP_LIGHTMAP_SIZE, 0, 0,
                                        R_ClampWrapMode());
    }
    if (r_lightmap->integer == 2) {
        ri.printMessage(PRINT_ALL, "Brightest lightmap value: %d\n", static_cast<int>(brightest * 255));
    }
}

void ReadShaders() {
    world.numShaders = LumpCount<worldShader_t>(MAPLUMP_SHADERS);
    world.shaders = static_cast<worldShader_t *>(
        WorldAlloc(static_cast<int>(sizeof(worldShader_t)) * world.numShaders, 1));
    for (int i = 0; i < world.numShaders; i++) {
        world.shaders[i] = Record<worldShader_t>(MAPLUMP_SHADERS, i);
        // A name may fill its whole field in the file; the forced terminator lets later lookups
        // read it as a C string.
        world.shaders[i].shader[sizeof(world.shaders[i].shader) - 1] = '\0';
    }
}

void ReadPlanes() {
    world.numPlanes = LumpCount<mapPlane_t>(MAPLUMP_PLANES);
    world.planes = static_cast<clipPlane_t *>(WorldAlloc(static_cast<int>(sizeof(clipPlane_t)) * world.numPlanes, 1));
    for (int i = 0; i < world.numPlanes; i++) {
        const mapPlane_t in = Record<mapPlane_t>(MAPLUMP_PLANES, i);
        clipPlane_t *out = &world.planes[i];
        for (int j = 0; j < 3; j++) out->normal[j] = in.normal[j];
        out->dist = in.dist;
        SetPlaneTypeAndSigns(out);
    }
}

// Checks the plane number but not the side, which the caller must already have tested. ReadPlanes
// has to run before this.
const clipPlane_t &SidePlane(int side) {
    const int planeNum = Record<mapBrushSide_t>(MAPLUMP_BRUSHSIDES, side).planeNum;
    if (planeNum < 0 || planeNum >= world.numPlanes) LoadMapError("fog brush side plane out of range");
    return world.planes[planeNum];
}

// Step F: fog volumes, from their brushes' axial sides.
void ReadFogs() {
    int records = LumpCount<mapFog_t>(MAPLUMP_FOGS);
    if (records > MAX_WORLD_FOGS - 1) {
        ri.printMessage(PRINT_WARNING, "WARNING: %d fogs, only %d kept\n", records, MAX_WORLD_FOGS - 1);
        records = MAX_WORLD_FOGS - 1;
    }
    // Slot 0 stands for no fog, so file record i is stored at i + 1. ReadSurface applies the same
    // shift, and R_FogVolume returns null for 0.
    world.numFogs = records + 1;
    world.fogs = static_cast<fogVolume_t *>(WorldAlloc(static_cast<int>(sizeof(fogVolume_t)) * world.numFogs, 1));
    if (!records) return;
    const int numBrushes = LumpCount<mapBrush_t>(MAPLUMP_BRUSHES);
    const int numSides = LumpCount<mapBrushSide_t>(MAPLUMP_BRUSHSIDES);
    for (int i = 0; i < records; i++) {
        const mapFog_t in = Record<mapFog_t>(MAPLUMP_FOGS, i);
        fogVolume_t *out = &world.fogs[i + 1];
        if (in.brushNum < 0 || in.brushNum >= numBrushes) R_Error(ERRLVL_DROP, "fog brushNumber out of range");
        out->originalBrushNumber = in.brushNum;
        const mapBrush_t brush = Record<mapBrush_t>(MAPLUMP_BRUSHES, in.brushNum);
        // The bounds below read the first six sides whatever number of sides the brush states, so
        // all six must exist in the lump.
        if (!RangeInside(brush.firstSide, 6, numSides)) R_Error(ERRLVL_DROP, "fog brush sideNumber out of range");
        for (int j = 0; j < 3; j++) {
            // The first six sides are taken as pairs per axis, lower side first. For a brush from
            // x = 64 to 128, the lower side faces -x with dist -64, which is negated to 64, and
            // the upper side has dist 128.
            out->bounds[0][j] = -SidePlane(brush.firstSide + 2 * j).dist;
            out->bounds[1][j] = SidePlane(brush.firstSide + 2 * j + 1).dist;
        }
        // The extra byte leaves room for a terminator when the name fills its field in the record.
        char name[sizeof(in.shader) + 1];
        std::memcpy(name, in.shader, sizeof(in.shader));
        name[sizeof(in.shader)] = '\0';
        const shaderRecord_t *shader = R_LookupShader(name, LIGHTMAP_NONE, 1);
        for (int c = 0; c < 3; c++) out->fogColour[c] = shader->fogColour[c];
        out->fogDepthForOpaque = shader->fogDepthForOpaque;
        out->colorInt = Color_PackRGBA(shader->fogColour[0] * tr.identityLight, shader->fogColour[1] * tr.identityLight,
                                       shader->fogColour[2] * tr.identityLight, 1.0f);
        // Depths below 1 count as 1, which keeps the division below away from zero. A depth of 512
        // gives a scale of 1/4096, so a distance equal to the opaque depth maps to 1/8.
        const float depth = shader->fogDepthForOpaque < 1 ? 1 : shader->fogDepthForOpaque;
        out->tcScale = 1.0f / (depth * 8);
        // A visible side of -1 means the fog has no boundary surface. It must be handled before
        // the range check, which refuses negative numbers.
        if (in.visibleSide == -1) {
            out->hasSurface = 0;
            continue;
        }
        if (in.visibleSide < 0 || in.visibleSide >= brush.numSides ||
            !RangeInside(int64_t(brush.firstSide) + in.visibleSide, 1, numSides)) {
            LoadMapError("fog visible side out of range");
        }
        const clipPlane_t &plane = SidePlane(brush.firstSide + in.visibleSide);
        out->hasSurface = 1;
        // The plane is stored facing the other way, normal and distance both negated: (0, 0, 1) at
        // 100 becomes (0, 0, -1) at -100, which is the same plane in space.
        for (int c = 0; c < 3; c++) out->surface[c] = -plane.normal[c];
        out->surface[3] = -plane.dist;
    }
}

// The vertex of a draw-vertex record, colour shifted.
void ReadDrawVertex(int index, drawVertex_t *out) {
    const mapDrawVert_t in = Record<mapDrawVert_t>(MAPLUMP_DRAWVERTS, index);
    for (int j = 0; j < 3; j++) out->xyz[j] = in.xyz[j], out->normal[j] = in.normal[j];
    for (int j = 0; j < 2; j++) out->st[j] = in.st[j], out->lightmap[j] = in.lightmap[j];
    R_ColorShiftLightingBytes(in.color, out->colour);
}

int DrawIndex(int i) { return Record<int32_t>(MAPLUMP_DRAWINDEXES, i); }

// Establishes that the vertex and index runs can be read. The index values are not looked at here,
// so each parser still has to test them against the surface's own vertex count.
void CheckVertexAndIndexRanges(const mapSurface_t &in, int numVerts, int numIndexes) {
    if (!RangeInside(in.firstVert, in.numVerts, numVerts)) LoadMapError("surface vertexes out of range");
    if (!RangeInside(in.firstIndex, in.numIndexes, numIndexes)) LoadMapError("surface indexes out of range");
    if (in.numIndexes % 3) LoadMapError("surface indexes not whole triangles");
}

struct surfaceCounts_t {
    int faces, meshes, triangles, flares;
};

// Goes over the indexes twice: once to check them and count the triangles that stay, then, after
// allocating for that count, once more to copy them. Both passes must drop the same triangles, or
// the copy would overrun the block.
void ParsePlanarFace(const mapSurface_t &in, worldSurface_t *surf, int numVerts, int numIndexes) {
    CheckVertexAndIndexRanges(in, numVerts, numIndexes);
    surf->shader = ShaderForShaderNum(in.shaderNum, in.lightmapNum);
    int numPoints = in.numVerts;
    // An oversized face is cut down rather than refused, and takes the default shader so that it
    // stands out in the game.
    if (numPoints > MAX_FACE_POINTS) {
        ri.printMessage(PRINT_WARNING, "WARNING: MAX_FACE_POINTS exceeded: %i\n", numPoints);
        numPoints = MAX_FACE_POINTS;
        surf->shader = tr.defaultShader;
    }
    // Triangles of dropped points are dropped with them.
    int kept = 0;
    for (int i = 0; i < in.numIndexes; i += 3) {
        bool inside = true;
        for (int k = 0; k < 3; k++) {
            const int index = DrawIndex(in.firstIndex + i + k);
            // Tested against the file's vertex count, not the reduced one: an index past the cap
            // is valid and only drops its triangle, while one past the file's count refuses the
            // map.
            if (index < 0 || index >= in.numVerts) LoadMapError("bad index in planar face");
            if (index >= numPoints) inside = false;
        }
        if (inside) kept += 3;
    }
    // Header, points and indexes share one allocation, in that order; indexOffset records where
    // the indexes begin. The sum is 64-bit so that SurfaceAlloc sees the true size.
    const int64_t size = int64_t(offsetof(surfaceFace_t, points)) + int64_t(numPoints) * FACE_POINT_FLOATS * 4 +
                         int64_t(kept) * 4;
    auto *face = static_cast<surfaceFace_t *>(SurfaceAlloc(size));
    face->surfaceType = ST_FACE;
    face->numPoints = numPoints;
    face->numIndexes = kept;
    face->indexOffset = static_cast<int32_t>(offsetof(surfaceFace_t, points) + size_t(numPoints) * FACE_POINT_FLOATS * 4);
    for (int i = 0; i < numPoints; i++) {
        drawVertex_t v;
        ReadDrawVertex(in.firstVert + i, &v);
        float *p = face->points[i];
        for (int j = 0; j < 3; j++) p[j] = v.xyz[j];
        p[3] = v.st[0], p[4] = v.st[1], p[5] = v.lightmap[0], p[6] = v.lightmap[1];
        // The four colour bytes are stored unchanged in the space of one float, so slot 7 must be
        // read back as bytes and not as a number.
        std::memcpy(&p[7], v.colour, 4);
    }
    auto *indexes = reinterpret_cast<int32_t *>(reinterpret_cast<byte *>(face) + face->indexOffset);
    int out = 0;
    for (int i = 0; i < in.numIndexes; i += 3) {
        int tri[3];
        for (int k = 0; k < 3; k++) tri[k] = DrawIndex(in.firstIndex + i + k);
        if (tri[0] >= numPoints || tri[1] >= numPoints || tri[2] >= numPoints) continue;
        for (int k = 0; k < 3; k++) indexes[out++] = tri[k];
    }
    for (int j = 0; j < 3; j++) face->plane.normal[j] = in.normal[j];
    // The file gives only the normal, so the distance is taken from the first point. A face
    // without points has none to read and gets 0.
    face->plane.dist = numPoints ? Vec3_Dot(face->points[0], face->plane.normal) : 0;
    SetPlaneTypeAndSigns(&face->plane);
    surf->data = &face->surfaceType;
}

// The shared body of patches that are never drawn.
int32_t skipSurface = ST_SKIP;

// The patch's grid, built on the zone (stitching replaces grids) with the
// level of detail the file gives: the patch's group bounds.
void ParsePatch(const mapSurface_t &in, worldSurface_t *surf, int numVerts) {
    // This lookup also refuses a bad shader number, so it has to stay ahead of the direct use of
    // world.shaders below.
    surf->shader = ShaderForShaderNum(in.shaderNum, in.lightmapNum);
    if (world.shaders[in.shaderNum].surfaceFlags & SURFACE_FLAG_NODRAW) {
        surf->data = &skipSurface;
        return;
    }
    const int width = in.patchWidth, height = in.patchHeight;
    // A grid is built in a working grid of 65 x 65 vertexes.
    if (width < 3 || height < 3 || !(width & 1) || !(height & 1) || width > MAX_GRID_SIZE ||
        height > MAX_GRID_SIZE || int64_t{width} * height > MAX_PATCH_CONTROL_POINTS) {
        LoadMapError("bad patch size");
    }
    // The size check above has already limited both sides, so width * height cannot overflow here
    // or run past the points array.
    if (in.numVerts != width * height || !RangeInside(in.firstVert, in.numVerts, numVerts)) {
        LoadMapError("patch vertexes out of range");
    }
    static drawVertex_t points[MAX_PATCH_CONTROL_POINTS];
    for (int i = 0; i < width * height; i++) ReadDrawVertex(in.firstVert + i, &points[i]);
    gridMesh_t *grid = R_BuildPatchGrid(width, height, points);
    // The level-of-detail sphere is centred in the given bounds and reaches to a corner: bounds
    // (0, 0, 0) to (64, 64, 0) give the centre (32, 32, 0) and a radius of about 45.3. Patches
    // given the same bounds therefore get the same sphere.
    for (int j = 0; j < 3; j++) grid->lodOrigin[j] = 0.5f * (in.bounds0[j] + in.bounds1[j]);
    vec3_t d;
    Vec3_Subtract(in.bounds0, grid->lodOrigin, d);
    grid->lodRadius = Vec3_Length(d);
    surf->data = &grid->surfaceType;
}

// A refused map must not leave its grids on the zone.
void ReleaseZoneGrids(int first, int end) {
    // Covers first up to but not including end, and passes over surfaces that are not grids. The
    // data pointers are cleared so that none is left aimed at a released grid.
    for (int i = first; i < end; i++) {
        if (gridMesh_t *grid = R_SurfaceGrid(world.surfaces[i])) R_ReleaseGridMesh(grid);
        world.surfaces[i].data = nullptr;
    }
}

// Grids move from the zone onto the hunk once stitching is done.
void MoveGridsToHunk() {
    // Declared outside the try so that the handler knows how far the move got: grids before i are
    // already on the hunk, while i and later ones are still on the zone and must be released.
    int i = 0;
    try {
        for (; i < world.numSurfaces; i++) {
            gridMesh_t *grid = R_SurfaceGrid(world.surfaces[i]);
            if (!grid) continue;
            const int size = static_cast<int>(offsetof(gridMesh_t, vertexes) +
                                              sizeof(drawVertex_t) * size_t(grid->width) * size_t(grid->height));
            auto *copy = static_cast<gridMesh_t *>(WorldAlloc(size, 1));
            std::memcpy(copy, grid, static_cast<size_t>(size));
            // The plain copy above also took the pointers to the zone's error arrays. Both are
            // replaced with hunk copies before the grid is released, or they would dangle.
            copy->widthLodError = static_cast<float *>(WorldAlloc(grid->width * 4, 1));
            std::memcpy(copy->widthLodError, grid->widthLodError, static_cast<size_t>(grid->width) * 4);
            copy->heightLodError = static_cast<float *>(WorldAlloc(grid->height * 4, 1));
            std::memcpy(copy->heightLodError, grid->heightLodError, static_cast<size_t>(grid->height) * 4);
            R_ReleaseGridMesh(grid);
            world.surfaces[i].data = &copy->surfaceType;
        }
    } catch (...) {
        ReleaseZoneGrids(i, world.numSurfaces);
        throw;
    }
}

// The structure, its vertexes and its indexes form one block in that order, and the two pointers
// are set into it. The record's lightmap number is ignored, as soups are lit by their vertexes.
void ParseTriangleSoup(const mapSurface_t &in, worldSurface_t *surf, int numVerts, int numIndexes) {
    CheckVertexAndIndexRanges(in, numVerts, numIndexes);
    surf->shader = ShaderForShaderNum(in.shaderNum, LIGHTMAP_BY_VERTEX);
    const int64_t size = int64_t(sizeof(triangleSoup_t)) + int64_t(in.numVerts) * int64_t(sizeof(drawVertex_t)) +
                         int64_t(in.numIndexes) * 4;
    auto *soup = static_cast<triangleSoup_t *>(SurfaceAlloc(size));
    soup->surfaceType = ST_TRIANGLES;
    soup->numVertexes = in.numVerts;
    soup->vertexes = reinterpret_cast<drawVertex_t *>(soup + 1);
    soup->numIndexes = in.numIndexes;
    soup->indexes = reinterpret_cast<int32_t *>(soup->vertexes + in.numVerts);
    Bounds_Clear(soup->bounds[0], soup->bounds[1]);
    for (int i = 0; i < in.numVerts; i++) {
        ReadDrawVertex(in.firstVert + i, &soup->vertexes[i]);
        Bounds_AddPoint(soup->vertexes[i].xyz, soup->bounds[0], soup->bounds[1]);
    }
    for (int i = 0; i < in.numIndexes; i++) {
        const int index = DrawIndex(in.firstIndex + i);
        // Indexes count from the soup's own first vertex, so they are tested against its vertex
        // count and not against the whole lump.
        if (index < 0 || index >= in.numVerts) R_Error(ERRLVL_DROP, "Bad index in triangle surface");
        soup->indexes[i] = index;
    }
    surf->data = &soup->surfaceType;
}

void ParseFlare(const mapSurface_t &in, worldSurface_t *surf) {
    surf->shader = ShaderForShaderNum(in.shaderNum, LIGHTMAP_BY_VERTEX);
    auto *flare = static_cast<flareSurface_t *>(WorldAlloc(static_cast<int>(sizeof(flareSurface_t)), 1));
    flare->surfaceType = ST_FLARE;
    for (int j = 0; j < 3; j++) {
        flare->origin[j] = in.flareOrigin[j];
        flare->normal[j] = in.normal[j];
        // Flare records carry their colour in the field that patches use for the lower corner of
        // their bounds.
        flare->colour[j] = in.bounds0[j];
    }
    surf->data = &flare->surfaceType;
}

void ReadSurface(int i, int numVerts, int numIndexes, surfaceCounts_t *counts) {
    const mapSurface_t in = Record<mapSurface_t>(MAPLUMP_SURFACES, i);
    worldSurface_t *surf = &world.surfaces[i];
    // A fog number the world does not have (or one beyond the kept fogs)
    // means no fog.
    surf->fogIndex = in.fogNum >= 0 && in.fogNum < world.numFogs - 1 ? in.fogNum + 1 : 0;
    switch (in.surfaceType) {
        case MAPSURF_PLANAR: ParsePlanarFace(in, surf, numVerts, numIndexes), counts->faces++; break;
        case MAPSURF_PATCH: ParsePatch(in, surf, numVerts), counts->meshes++; break;
        case MAPSURF_TRIANGLE_SOUP: ParseTriangleSoup(in, surf, numVerts, numIndexes), counts->triangles++; break;
        case MAPSURF_FLARE: ParseFlare(in, surf), counts->flares++; break;
        default: R_Error(ERRLVL_DROP, "Bad surfaceType");
    }
    // Sky surfaces keep their shader under r_singleShader; everything else takes the default one.
    if (r_singleShader->integer && !surf->shader->isSky) surf->shader = tr.defaultShader;
}

// Step S: surfaces with their vertexes and indexes.
void ReadSurfaces() {
    const int count = LumpCount<mapSurface_t>(MAPLUMP_SURFACES);
    const int numVerts = LumpCount<mapDrawVert_t>(MAPLUMP_DRAWVERTS);
    const int numIndexes = LumpCount<int32_t>(MAPLUMP_DRAWINDEXES);
    world.numSurfaces = count;
    world.surfaces = static_cast<worldSurface_t *>(WorldAlloc(static_cast<int>(sizeof(worldSurface_t)) * count, 1));
    // The block left from an earlier map belongs to that map's memory, so packing must begin
    // afresh.
    surfaceBlock = nullptr;
    surfaceBlockUsed = 0;
    surfaceCounts_t counts{};
    // Kept outside the try so that the handler releases grids only from surfaces that were fully
    // parsed.
    int parsed = 0;
    try {
        for (; parsed < count; parsed++) ReadSurface(parsed, numVerts, numIndexes, &counts);
        // Stitching compares patches with each other, so it waits until all of them have been
        // built.
        const int fixes = R_StitchAllPatches(world.surfaces, count);
        ri.printMessage(PRINT_ALL, "stitched %d LoD cracks\n", fixes);
        for (int i = 0; i < count; i++) {
            gridMesh_t *grid = R_SurfaceGrid(world.surfaces[i]);
            if (!grid || grid->lodFixed) continue;
            // Marks the grid as settled before its errors are shared with the surfaces after it.
            // Grids already marked are skipped, so each group is handled once, from its first
            // member.
            grid->lodFixed = 2;
            R_ShareGridLodErrors(world.surfaces, count, i + 1, grid);
        }
    } catch (...) {
        ReleaseZoneGrids(0, parsed);
        throw;
    }
    // Comes after stitching, which may replace grids on the zone, and stays outside the try above:
    // that handler would release grids already moved to the hunk as though they were still zone
    // memory.
    MoveGridsToHunk();
    ri.printMessage(PRINT_ALL, "...loaded %d faces, %i meshes, %i trisurfs, %i flares\n", counts.faces, counts.meshes,
                    counts.triangles, counts.flares);
}

void ReadMarkSurfaces() {
    // Leaves name runs in this list and not surfaces directly, so one surface can appear under
    // several leaves.
    world.numMarkSurfaces = LumpCount<int32_t>(MAPLUMP_LEAFSURFACES);
    world.markSurfaces = static_cast<worldSurface_t **>(
        WorldAlloc(static_cast<int>(sizeof(worldSurface_t *)) * world.numMarkSurfaces, 1));
    for (int i = 0; i < world.numMarkSurfaces; i++) {
        const int32_t surface = Record<int32_t>(MAPLUMP_LEAFSURFACES, i);
        if (surface < 0 || surface >= world.numSurfaces) LoadMapError("mark surface out of range");
        world.markSurfaces[i] = &world.surfaces[surface];
    }
}

// Step N: the node tree; every child is reached at most once and every
// decision node from the root, so the tree has no loops. Map compilers also
// write leaves that no node names (the first leaf, one per inline model):
// those keep a null parent and are never drawn.
void ReadNodesAndLeaves() {
    const int numNodes = LumpCount<mapNode_t>(MAPLUMP_NODES);
    const int numLeafs = LumpCount<mapLeaf_t>(MAPLUMP_LEAFS);
    if (numNodes + numLeafs == 0) LoadMapError("no nodes");
    world.numDecisionNodes = numNodes;
    world.numNodes = numNodes + numLeafs;
    // Decision nodes come first and leaves after them in one array, so leaf n is at numNodes + n.
    // The parent and visFrame tests below need this memory to start out zeroed.
    world.nodes = static_cast<worldNode_t *>(WorldAlloc(static_cast<int>(sizeof(worldNode_t)) * world.numNodes, 1));
    for (int i = 0; i < numNodes; i++) {
        const mapNode_t in = Record<mapNode_t>(MAPLUMP_NODES, i);
        worldNode_t *out = &world.nodes[i];
        for (int j = 0; j < 3; j++) out->mins[j] = static_cast<float>(in.mins[j]), out->maxs[j] = static_cast<float>(in.maxs[j]);
        // Marks a decision node, as opposed to a leaf.
        out->contents = -1;
        if (in.planeNum < 0 || in.planeNum >= world.numPlanes) LoadMapError("node plane out of range");
        out->plane = &world.planes[in.planeNum];
        for (int j = 0; j < 2; j++) {
            const int64_t c = in.children[j];
            // Negative children name leaves: with 10 decision nodes, -1 is leaf 0 at index 10 and
            // -3 is leaf 2 at index 12. The arithmetic is 64-bit so that an extreme value reaches
            // the range check below without overflowing.
            const int64_t index = c >= 0 ? c : numNodes + (-1 - c);
            if (c >= 0 ? c >= numNodes : -1 - c >= numLeafs) LoadMapError("node child out of range");
            // The root is no one's child; any other node has one parent.
            if (index == 0 || world.nodes[index].parent) LoadMapError("node tree is not a tree");
            out->children[j] = &world.nodes[index];
            out->children[j]->parent = out;
        }
    }
    int numClusters = 0;
    for (int i = 0; i < numLeafs; i++) {
        const mapLeaf_t in = Record<mapLeaf_t>(MAPLUMP_LEAFS, i);
        worldNode_t *out = &world.nodes[numNodes + i];
        for (int j = 0; j < 3; j++) out->mins[j] = static_cast<float>(in.mins[j]), out->maxs[j] = static_cast<float>(in.maxs[j]);
        // Clusters group leaves, so there are never more of them than leaves.
        if (in.cluster < -1 || in.cluster >= numLeafs) LoadMapError("leaf cluster out of range");
        if (in.area < -1 || in.area >= MAX_MAP_AREAS) LoadMapError("leaf area out of range");
        if (!RangeInside(in.firstLeafSurface, in.numLeafSurfaces, world.numMarkSurfaces)) {
            LoadMapError("leaf surfaces out of range");
        }
        out->cluster = in.cluster;
        out->area = in.area;
        // The cluster count is one more than the highest number used, so clusters -1, 0 and 3 give
        // 4. A leaf with cluster -1 does not raise it.
        if (in.cluster >= numClusters) numClusters = in.cluster + 1;
        out->firstMarkSurface = world.markSurfaces + in.firstLeafSurface;
        out->numMarkSurfaces = in.numLeafSurfaces;
    }
    // With one parent at most per node, the parent chain of a decision node
    // either ends at the root or runs in a loop of nodes the root never
    // reaches; a chain longer than the node count is such a loop. Chains
    // already found to end at the root are marked, so each node is walked
    // once.
    if (numNodes > 0) world.nodes[0].visFrame = 1;
    for (int i = 1; i < numNodes; i++) {
        int steps = 0;
        worldNode_t *n = &world.nodes[i];
        for (; n && !n->visFrame; n = n->parent)
            if (++steps > numNodes) break;
        // Two failures end up here: the chain ran out at a node that is not the root, or it was
        // cut off after too many steps and n is still unmarked.
        if (!n || !n->visFrame) LoadMapError("node without a parent");
        for (n = &world.nodes[i]; !n->visFrame; n = n->parent) n->visFrame = 1;
    }
    // visFrame was only borrowed as a mark for the walk, so it is set back to 0 before the
    // renderer uses the nodes.
    for (int i = 0; i < numNodes; i++) world.nodes[i].visFrame = 0;
    world.numClusters = numClusters;
}

void ReadInlineModels() {
    const int count = LumpCount<mapModel_t>(MAPLUMP_MODELS);
    // Model 0 is the world itself, and ReadLightGrid takes its bounds without asking whether it
    // exists.
    if (count < 1) LoadMapError("no world model");
    world.numInlineModels = count;
    world.inlineModels = static_cast<inlineModel_t *>(WorldAlloc(static_cast<int>(sizeof(inlineModel_t)) * count, 1));
    // Checked whole before any model is registered.
    for (int j = 0; j < count; j++) {
        const mapModel_t in = Record<mapModel_t>(MAPLUMP_MODELS, j);
        if (!RangeInside(in.firstSurface, in.numSurfaces, world.numSurfaces)) LoadMapError("model surfaces out of range");
        inlineModel_t *out = &world.inlineModels[j];
        for (int k = 0; k < 3; k++) out->bounds[0][k] = in.mins[k], out->bounds[1][k] = in.maxs[k];
        out->firstSurface = world.surfaces + in.firstSurface;
        out->numSurfaces = in.numSurfaces;
    }
    for (int j = 0; j < count; j++) {
        modelRecord_t *model = R_AllocModel();
        if (!model) LoadMapError("too many inline models");
        model->kind = MODEL_BRUSH;
        // Inline models are registered under the names *0, *1 and so on, matching their order in
        // the lump.
        Com_sprintf(model->name, sizeof(model->name), "*%d", j);
        model->brushModel = &world.inlineModels[j];
    }
}

// Step 14: visibility rows.
void ReadVisibility() {
    const int length = lumps[MAPLUMP_VISIBILITY].fileLength;
    // Without a visibility lump the count found from the leaves stands and world.vis stays null,
    // but the noVis row is still made.
    int numClusters = world.numClusters;
    int clusterBytes = 0;
    if (length > 0) {
        if (length < MAP_VIS_HEADER_BYTES) LoadMapError("visibility too short");
        numClusters = Record<int32_t>(MAPLUMP_VISIBILITY, 0);
        // The header holds the cluster count and the bytes per row. For 100 clusters a row needs
        // at least (100 + 7) / 8 = 13 bytes, and the 100 rows then need 1300 bytes after the
        // header.
        clusterBytes = Record<int32_t>(MAPLUMP_VISIBILITY, 1);
        // Every leaf's cluster needs a row, and every row a bit per cluster.
        if (numClusters < world.numClusters || clusterBytes < (int64_t(numClusters) + 7) / 8 ||
            int64_t(numClusters) * clusterBytes > length - MAP_VIS_HEADER_BYTES) {
            LoadMapError("visibility size out of range");
        }
    }
    // Rounded up to a multiple of 64, so 100 clusters give 128 bytes, and no clusters still give
    // 64. Filled with ones, it is a row in which every cluster is visible.
    const int noVisBytes = (numClusters + 63) & ~63;
    world.noVis = static_cast<byte *>(WorldAlloc(noVisBytes ? noVisBytes : 64, 1));
    std::memset(world.noVis, 0xff, static_cast<size_t>(noVisBytes ? noVisBytes : 64));
    if (length > 0) {
        world.numClusters = numClusters;
        world.clusterBytes = clusterBytes;
        // Attached rows are used in place, so the caller's memory must last as long as the world.
        // Their layout has to match the counts just read from this file, which are the only ones
        // checked.
        if (attachedVis) {
            world.vis = attachedVis;
        } else {
            const int bytes = length - MAP_VIS_HEADER_BYTES;
            byte *copy = static_cast<byte *>(WorldAlloc(bytes ? bytes : 1, 1));
            std::memcpy(copy, fileBase + lumps[MAPLUMP_VISIBILITY].fileOffset + MAP_VIS_HEADER_BYTES,
                        static_cast<size_t>(bytes));
            world.vis = copy;
        }
    }
    // The attached rows belonged to this level.
    attachedVis = nullptr;
}

// Step E: the entity text, and the first entity's keys.
void ReadEntities() {
    // Default cell sizes, set before the text is read so that they hold when the first entity has
    // no usable gridsize key.
    world.lightGridSize[0] = 64, world.lightGridSize[1] = 64, world.lightGridSize[2] = 128;
    const int length = lumps[MAPLUMP_ENTITIES].fileLength;
    // The extra byte is for a terminator, because the lump need not end in one and the parser
    // reads the text as a C string.
    world.entityString = static_cast<char *>(WorldAlloc(length + 1, 1));
    std::memcpy(world.entityString, fileBase + lumps[MAPLUMP_ENTITIES].fileOffset, static_cast<size_t>(length));
    world.entityString[length] = '\0';
    world.entityParsePoint = world.entityString;

    const char *p = world.entityString;
    const char *token = Com_ReadToken(&p, 1);
    // Text that does not open with a brace has no first entity to read; the string is kept and the
    // defaults remain.
    if (!*token || *token != '{') return;
    for (;;) {
        char key[1024], value[1024];
        Ko_strncpyz(key, Com_ReadToken(&p, 1), sizeof(key));
        if (!key[0] || key[0] == '}') break;
        Ko_strncpyz(value, Com_ReadToken(&p, 1), sizeof(value));
        if (!value[0] || value[0] == '}') break;
        // Only the first 17 characters are compared, so keys with a suffix such as
        // vertexremapshader2 match too and one entity can hold several. A value of a;b is split at
        // the semicolon into the two names.
        if (!Ko_strncmpnocase(key, "vertexremapshader", 17)) {
            char *semi = std::strchr(value, ';');
            if (!semi) {
                ri.printMessage(PRINT_WARNING, "WARNING: no semi colon in vertexshaderremap '%s'\n", value);
                break;
            }
            *semi = '\0';
            // The single-player program remaps for vertex lighting.
            if (zaln::kIsSinglePlayer && r_vertexLight->integer) R_RemapShader(value, semi + 1, "0");
            continue;
        }
        if (!Ko_strncmpnocase(key, "remapshader", 11)) {
            char *semi = std::strchr(value, ';');
            if (!semi) {
                ri.printMessage(PRINT_WARNING, "WARNING: no semi colon in shaderremap '%s'\n", value);
                break;
            }
            *semi = '\0';
            R_RemapShader(value, semi + 1, "0");
            continue;
        }
        if (!Ko_strcmpnocase(key, "gridsize")) {
            float size[3];
            // Fewer than three numbers leave the default size in place, and reading goes on with
            // the next key.
            if (std::sscanf(value, "%f %f %f", &size[0], &size[1], &size[2]) != 3) continue;
            // A size that would divide by zero keeps the default.
            bool sound = true;
            for (float s : size) sound = sound && std::isfinite(s) && s > 0;
            if (sound) Vec3_Copy(size, world.lightGridSize);
        }
    }
}

// Step G: the light grid, sized from the world model's bounds.
void ReadLightGrid() {
    int64_t cells = 1;
    bool sized = true;
    const inlineModel_t &model = world.inlineModels[0];
    for (int i = 0; i < 3; i++) {
        const double size = world.lightGridSize[i];
        world.lightGridInverseSize[i] = static_cast<float>(1.0 / size);
        // Grid points lie on multiples of the cell size inside the model. With size 64 and bounds
        // -100 to 200, the origin is -64 and the top 192, which gives (192 + 64) / 64 + 1 = 5
        // points.
        const double origin = size * std::ceil(model.bounds[0][i] / size);
        const double top = size * std::floor(model.bounds[1][i] / size);
        const double n = std::floor((top - origin) / size) + 1;
        // The comparison is written so that a NaN fails it as well. Capping each axis at 2^20
        // keeps the product of the three within 64 bits and the conversion to int in range.
        if (!std::isfinite(origin) || !(n >= 1 && n <= (1 << 20))) {
            sized = false;
            world.lightGridBounds[i] = 0;
            continue;
        }
        world.lightGridOrigin[i] = static_cast<float>(origin);
        world.lightGridBounds[i] = static_cast<int>(n);
        cells *= world.lightGridBounds[i];
    }
    const int length = lumps[MAPLUMP_LIGHTGRID].fileLength;
    // The lump must hold exactly the computed number of cells. A mismatch does not refuse the map:
    // it warns and leaves the data null, which users of the grid must expect.
    if (!sized || cells * MAP_LIGHTGRID_CELL_BYTES != length) {
        ri.printMessage(PRINT_WARNING, "WARNING: light grid mismatch\n");
        world.lightGridData = nullptr;
        return;
    }
    world.lightGridData = static_cast<byte *>(WorldAlloc(length, 1));
    std::memcpy(world.lightGridData, fileBase + lumps[MAPLUMP_LIGHTGRID].fileOffset, static_cast<size_t>(length));
    for (int64_t c = 0; c < cells; c++) {
        byte *cell = world.lightGridData + c * MAP_LIGHTGRID_CELL_BYTES;
        // Each cell starts with two RGB triples, and both are shifted in place; the bytes after
        // them stay as the file has them.
        ShiftRGB(cell, cell);
        ShiftRGB(cell + 3, cell + 3);
    }
}

void LoadFromBuffer(const byte *buffer, int size) {
    // Must come before the header is copied, which would otherwise read past the end of a short
    // file.
    if (size < static_cast<int>(sizeof(mapHeader_t))) LoadMapError("file shorter than its header");
    mapHeader_t header;
    std::memcpy(&header, buffer, sizeof(header));
    if (header.version != MAP_FILE_VERSION) {
        R_Error(ERRLVL_DROP, "RE_LoadWorldMap: %s has wrong version number (%i should be %i)", world.name,
                header.version, MAP_FILE_VERSION);
    }
    for (int i = 0; i < MAP_LUMP_COUNT; i++) {
        if (!RangeInside(header.lumps[i].fileOffset, header.lumps[i].fileLength, size)) {
            LoadMapError(va("lump %d out of range", i));
        }
        lumps[i] = header.lumps[i];
    }
    // The buffer belongs to RE_LoadWorldMap, which frees it after the load, so whatever the world
    // keeps has to be copied out of it.
    fileBase = buffer;

    UpdateScreen();
    // The order matters, as each step tests indexes against counts set earlier: fogs and nodes
    // need planes, surfaces need shaders and fogs, mark surfaces need surfaces, leaves need mark
    // surfaces, visibility needs the leaves' clusters, and the light grid needs model 0 and the
    // gridsize key.
    ReadShaders();
    UpdateScreen();
    ReadLightmaps();
    UpdateScreen();
    ReadPlanes();
    UpdateScreen();
    ReadFogs();
    UpdateScreen();
    ReadSurfaces();
    UpdateScreen();
    ReadMarkSurfaces();
    UpdateScreen();
    ReadNodesAndLeaves();
    UpdateScreen();
    ReadInlineModels();
    UpdateScreen();
    ReadVisibility();
    UpdateScreen();
    ReadEntities();
    UpdateScreen();
    ReadLightGrid();
    UpdateScreen();
}

}  // namespace

// Only the colour is shifted; alpha passes through unchanged, since it is not a light level.
void R_ColorShiftLightingBytes(const byte in[4], byte out[4]) {
    ShiftRGB(in, out);
    out[3] = in[3];
}

// Settles the lighting before the lookup, because the same shader name with another lightmap index
// is a separate request. A later override wins, so r_fullbright in single-player replaces the
// vertex lighting chosen just before it.
shaderRecord_t *ShaderForShaderNum(int shaderNum, int lightmapIndex) {
    if (shaderNum < 0 || shaderNum >= world.numShaders) {
        R_Error(ERRLVL_DROP, "ShaderForShaderNum: bad num %i", shaderNum);
    }
    // Below the renderer's own kinds an index would pick an image before the
    // first lightmap: such surfaces are lit by their vertexes.
    if (r_vertexLight->integer || lightmapIndex < LIGHTMAP_2D) lightmapIndex = LIGHTMAP_BY_VERTEX;
    // The single-player program lights every world surface white with
    // r_fullbright.
    if (zaln::kIsSinglePlayer && r_fullbright->integer) lightmapIndex = LIGHTMAP_WHITE;
    shaderRecord_t *shader = R_LookupShader(world.shaders[shaderNum].shader, lightmapIndex, 1);
    // Shaders flagged as defaulted are all swapped for the one shared default record, so surfaces
    // using them carry the same shader pointer.
    if (shader->defaulted) shader = tr.defaultShader;
    return shader;
}

void RE_LoadWorldMap(const char *name) {
    trv.skySceneSeen = 0;
    // One map per renderer start: worldMapLoaded must have been cleared before another load is
    // asked for.
    if (tr.worldMapLoaded) R_Error(ERRLVL_DROP, "ERROR: attempted to redundantly load world map\n");
    const vec3_t sun = {0.45f, 0.3f, 0.9f};
    Vec3_Copy(sun, worldGlobals.sunDirection);
    // The vector has length 1.05, so it becomes about (0.429, 0.286, 0.857).
    Vec3_Normalize(worldGlobals.sunDirection);
    worldGlobals.sunShader = nullptr;
    for (int fog : {1, 2, 3, 4, 7, 9, 5, 6}) RE_ConfigureFog(fog, 0, 0, 0, 0, 0, 0);
    tr.worldMapLoaded = 1;

    void *buffer = nullptr;
    const int size = ri.fileRead(name, &buffer);
    if (!buffer) R_Error(ERRLVL_DROP, "RE_LoadWorldMap: %s not found", name);

    // Unpublished before the record is wiped, so that a failure further on leaves no world instead
    // of a partly filled one.
    tr_world = nullptr;
    std::memset(&world, 0, sizeof(world));
    // The lightmap fields live outside the world record, so the wipe above does not reach them;
    // ReadLightmaps relies on finding them empty.
    tr.numLightmaps = 0;
    tr.lightmaps = nullptr;
    Ko_strncpyz(world.name, name, sizeof(world.name));
    Ko_strncpyz(world.baseName, Com_SkipDirectory(world.name), sizeof(world.baseName));
    // Cuts at the first dot, so a file called a.b.bsp gets the base name a.
    if (char *dot = std::strchr(world.baseName, '.')) *dot = '\0';

    try {
        LoadFromBuffer(static_cast<const byte *>(buffer), size);
    } catch (...) {
        // The file buffer is not the hunk's, so it is freed here before the error travels on; the
        // normal path frees it at the end.
        ri.fileFree(buffer);
        throw;
    }

    tr_world = &world;
    Ko_strncpyz(tr.worldBaseName, world.baseName, sizeof(tr.worldBaseName));
    // The single-player program leaves the current fog as it was.
    if constexpr (!zaln::kIsSinglePlayer) RE_ConfigureFog(10, 4, 20, 0, 0, 0, 0);
    if (shaderGlobals.sunShaderName) worldGlobals.sunShader = R_LookupShader(shaderGlobals.sunShaderName, LIGHTMAP_NONE, 1);
    ri.fileFree(buffer);
}

// Only the pointer is kept, for the next load. ReadVisibility uses it at most once and then
// forgets it, so it must be set before each load that wants it.
void RE_AttachVisData(const byte *vis) { attachedVis = vis; }

// Steps through the entity text one token per call, returning 1 with a token and 0 at the end.
// Reaching the end rewinds the text, so the next call begins again at the first token.
int RE_NextEntityToken(char *buffer, int size) {
    if (!tr_world || !world.entityParsePoint) {
        if (tr_world) world.entityParsePoint = world.entityString;
        if (buffer && size > 0) buffer[0] = '\0';
        return 0;
    }
    const char *s = world.entityParsePoint;
    const char *token = Com_ReadNextToken(&s);
    Ko_strncpyz(buffer, token, size);
    // An empty token counts as the end just as running out of text does, so the caller sees 0 in
    // both cases.
    if (!s || !token[0]) {
        world.entityParsePoint = world.entityString;
        return 0;
    }
    world.entityParsePoint = s;
    return 1;
}

// Valid numbers run from 1 to numFogs - 1; anything else, or no loaded world, gives null. The
// result points into the world, so it must not be kept across a load.
const fogVolume_t *R_FogVolume(int fogNum) {
    if (!tr_world || fogNum <= 0 || fogNum >= world.numFogs) return nullptr;
    return &world.fogs[fogNum];
}

// Only withdraws the world and drops rows attached but not yet used; the record itself stays as it
// is until the next load wipes it.
void R_ClearWorld() {
    tr_world = nullptr;
    attachedVis = nullptr;
}
