// The vertex-animated model files as they lie on disk and in memory: MD3
// ("VXP3", version 15: every frame stores every vertex) and MDC ("VXPC",
// version 2: base frames store whole vertices, the other frames a packed
// offset per vertex). Little-endian; offsets inside a surface count from
// the start of that surface's header. The renderer reads the files in
// place, and tools/ writes them from the same records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/types.h"

inline constexpr int MD3_VERSION = 15;
inline constexpr int MDC_VERSION = 2;
inline constexpr float MD3_XYZ_SCALE = 1.0f / 64;
inline constexpr float MDC_OFFSET_SCALE = 0.05f;
inline constexpr float MDC_TAG_ANGLE_SCALE = 360.0f / 32700.0f;

struct md3FileHeader_t {
    char ident[4];  // "VXP3"
    int32_t version;
    char name[MAX_QPATH];
    int32_t flags;
    int32_t numFrames;
    int32_t numTags;
    int32_t numSurfaces;
    int32_t numSkins;
    int32_t ofsFrames;
    int32_t ofsTags;
    int32_t ofsSurfaces;
    int32_t ofsEnd;  // the total size
};
static_assert(sizeof(md3FileHeader_t) == 108);
static_assert(offsetof(md3FileHeader_t, flags) == 72);
static_assert(offsetof(md3FileHeader_t, ofsFrames) == 92);
static_assert(offsetof(md3FileHeader_t, ofsEnd) == 104);

struct md3FrameInfo_t {
    vec3_t bounds[2];
    vec3_t localOrigin;  // centre of the bounding sphere
    float radius;
    char name[16];
};
static_assert(sizeof(md3FrameInfo_t) == 56);

struct md3TagRecord_t {
    char name[MAX_QPATH];
    vec3_t origin;
    vec3_t axis[3];
};
static_assert(sizeof(md3TagRecord_t) == 112);
static_assert(offsetof(md3TagRecord_t, origin) == 64);

struct md3SurfaceHeader_t {
    int32_t ident;  // becomes the surface type at load
    char name[MAX_QPATH];
    int32_t flags;
    int32_t numFrames;
    int32_t numShaders;
    int32_t numVerts;
    int32_t numTriangles;
    int32_t ofsTriangles;  // 3 int32 vertex indexes each
    int32_t ofsShaders;
    int32_t ofsSt;  // 2 floats per vertex
    int32_t ofsXyzNormals;  // numVerts md3VertexRecord_t per frame
    int32_t ofsEnd;  // the next surface
};
static_assert(sizeof(md3SurfaceHeader_t) == 108);
static_assert(offsetof(md3SurfaceHeader_t, flags) == 68);
static_assert(offsetof(md3SurfaceHeader_t, ofsTriangles) == 88);
static_assert(offsetof(md3SurfaceHeader_t, ofsEnd) == 104);

struct md3ShaderRef_t {
    char name[MAX_QPATH];
    int32_t shaderIndex;  // filled at load
};
static_assert(sizeof(md3ShaderRef_t) == 68);

// Position in 1/64 units; the normal's low byte is the polar angle from +Z,
// the high byte the azimuth, each in 1/256 of a turn.
struct md3VertexRecord_t {
    int16_t xyz[3];
    uint16_t normal;
};
static_assert(sizeof(md3VertexRecord_t) == 8);

struct mdcFileHeader_t {
    char ident[4];  // "VXPC"
    int32_t version;
    char name[MAX_QPATH];
    int32_t flags;
    int32_t numFrames;
    int32_t numTags;
    int32_t numSurfaces;
    int32_t numSkins;
    int32_t ofsFrames;  // md3FrameInfo_t
    int32_t ofsTagNames;  // 64 bytes each, one set for all frames
    int32_t ofsTags;  // mdcTagRecord_t, numTags per frame
    int32_t ofsSurfaces;
    int32_t ofsEnd;
};
static_assert(sizeof(mdcFileHeader_t) == 112);
static_assert(offsetof(mdcFileHeader_t, ofsFrames) == 92);
static_assert(offsetof(mdcFileHeader_t, ofsEnd) == 108);

// Position in 1/64 units, angles in units of 360/32700 degree.
struct mdcTagRecord_t {
    int16_t xyz[3];
    int16_t angles[3];
};
static_assert(sizeof(mdcTagRecord_t) == 12);

struct mdcSurfaceHeader_t {
    int32_t ident;
    char name[MAX_QPATH];
    int32_t flags;
    int32_t numCompFrames;
    int32_t numBaseFrames;
    int32_t numShaders;
    int32_t numVerts;
    int32_t numTriangles;
    int32_t ofsTriangles;
    int32_t ofsShaders;
    int32_t ofsSt;
    int32_t ofsXyzNormals;  // md3VertexRecord_t, numVerts per base frame
    int32_t ofsXyzCompressed;  // uint32 per vertex, numVerts per compressed frame
    int32_t ofsFrameBaseFrames;  // int16 per model frame
    int32_t ofsFrameCompFrames;  // int16 per model frame, -1 for a base frame
    int32_t ofsEnd;
};
static_assert(sizeof(mdcSurfaceHeader_t) == 124);
static_assert(offsetof(mdcSurfaceHeader_t, numCompFrames) == 72);
static_assert(offsetof(mdcSurfaceHeader_t, ofsTriangles) == 92);
static_assert(offsetof(mdcSurfaceHeader_t, ofsEnd) == 120);

// The skeletal model file ("MDSK", version 4): per frame, compressed bone
// angles; each vertex a weighted sum of offsets in its bones' frames.
// Offsets inside a surface count from that surface's header.
inline constexpr int MDS_VERSION = 4;
inline constexpr int MDS_MAX_BONES = 128;
inline constexpr int MDS_SURFACE_TYPE = 8;  // the skeletal surface kind of the draw dispatch

struct mdsFileHeader_t {
    char ident[4];  // "MDSK"
    int32_t version;
    char name[MAX_QPATH];
    float lodScale;
    float lodBias;
    int32_t numFrames;
    int32_t numBones;
    int32_t ofsFrames;
    int32_t ofsBones;  // mdsBoneInfo_t
    int32_t torsoParent;  // the bone the torso turns about
    int32_t numSurfaces;
    int32_t ofsSurfaces;
    int32_t numTags;
    int32_t ofsTags;  // mdsTagRecord_t
    int32_t ofsEnd;
};
static_assert(sizeof(mdsFileHeader_t) == 120);
static_assert(offsetof(mdsFileHeader_t, lodScale) == 72);
static_assert(offsetof(mdsFileHeader_t, numFrames) == 80);
static_assert(offsetof(mdsFileHeader_t, torsoParent) == 96);
static_assert(offsetof(mdsFileHeader_t, ofsEnd) == 116);

// Angles as int16, a x 360/65536 degrees: pitch, yaw, roll and a fourth
// value not read; then pitch and yaw of the direction from the parent.
struct mdsBoneFrame_t {
    int16_t angles[4];
    int16_t offsetAngles[2];
};
static_assert(sizeof(mdsBoneFrame_t) == 12);

// Followed by one mdsBoneFrame_t per bone.
struct mdsFrameInfo_t {
    vec3_t bounds[2];
    vec3_t localOrigin;
    float radius;
    vec3_t parentOffset;  // the position of a bone without parent
};
static_assert(sizeof(mdsFrameInfo_t) == 52);

inline constexpr int MDS_BONEFLAG_ROW_TORSO = 0x1;  // the torso turns each axis row

struct mdsBoneInfo_t {
    char name[MAX_QPATH];
    int32_t parent;  // negative for none
    float torsoWeight;
    float parentDist;
    int32_t flags;
};
static_assert(sizeof(mdsBoneInfo_t) == 80);

struct mdsTagRecord_t {
    char name[MAX_QPATH];
    float torsoWeight;  // not read
    int32_t boneIndex;
};
static_assert(sizeof(mdsTagRecord_t) == 72);

struct mdsSurfaceHeader_t {
    int32_t ident;  // MDS_SURFACE_TYPE
    char name[MAX_QPATH];
    char shader[MAX_QPATH];
    int32_t shaderIndex;  // filled at load
    int32_t minLod;  // the fewest vertices the level of detail keeps
    int32_t ofsHeader;  // from this surface back to the file header
    int32_t numVerts;
    int32_t ofsVerts;
    int32_t numTriangles;
    int32_t ofsTriangles;  // 3 int32 vertex indexes each
    int32_t ofsCollapseMap;  // int32 per vertex
    int32_t numBoneReferences;
    int32_t ofsBoneReferences;  // int32 bone indexes, each bone's parent before it
    int32_t ofsEnd;
};
static_assert(sizeof(mdsSurfaceHeader_t) == 176);
static_assert(offsetof(mdsSurfaceHeader_t, shaderIndex) == 132);
static_assert(offsetof(mdsSurfaceHeader_t, ofsVerts) == 148);
static_assert(offsetof(mdsSurfaceHeader_t, ofsCollapseMap) == 160);
static_assert(offsetof(mdsSurfaceHeader_t, ofsEnd) == 172);

struct mdsVertexWeight_t {
    int32_t boneIndex;
    float boneWeight;
    vec3_t offset;  // in the bone's frame
};
static_assert(sizeof(mdsVertexWeight_t) == 20);

// Followed by numWeights mdsVertexWeight_t. Stored in level-of-detail
// order: the most important first.
struct mdsVertexRecord_t {
    vec3_t normal;
    float texCoords[2];
    int32_t numWeights;
    int32_t fixedParent;  // not read
    float fixedDist;      // not read
};
static_assert(sizeof(mdsVertexRecord_t) == 32);
