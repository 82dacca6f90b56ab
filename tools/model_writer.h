// Vertex-animated model files byte for byte (MD3, and MDC written as its
// parts are given), skin files, and the sample game's models. A written
// file's layout is returned too, so that a test can make any field lie:
// counts, offsets, indexes or names (PatchInt32, PatchBytes).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zaln::tools {

struct ModelVertex {
    std::array<float, 3> xyz;
    std::array<float, 3> normal;  // unit length
};

struct Md3Surface {
    std::string name;
    std::vector<std::string> shaders;
    std::vector<std::array<int32_t, 3>> triangles;
    std::vector<std::array<float, 2>> st;           // one per vertex
    std::vector<std::vector<ModelVertex>> frames;   // every frame holds every vertex
};

struct ModelTag {
    std::string name;
    std::array<float, 3> origin;
    std::array<std::array<float, 3>, 3> axis;  // forward, left, up
};

struct Md3Model {
    std::string name;
    int32_t version = 15;
    int32_t flags = 0;
    int numFrames = 1;
    std::vector<std::vector<ModelTag>> tags;  // per frame, the same names in each
    std::vector<Md3Surface> surfaces;
    // Frame bounds and spheres; computed from the vertices when empty.
    std::vector<std::array<float, 10>> frameBounds;  // mins, maxs, local origin, radius
};

// Where the written records lie (byte offsets from the start of the file).
struct ModelLayout {
    int header = 0;
    int frames = 0;
    int tags = 0;
    int tagNames = 0;  // MDC
    std::vector<int> surfaces;
};

std::vector<uint8_t> MD3_Encode(const Md3Model &model, ModelLayout *layout = nullptr);

// The 16-bit polar and azimuth code of a unit normal.
uint16_t MD3_NormalCode(const std::array<float, 3> &normal);

// An MDC written as given: base frames of whole vertices, packed words of
// the other frames, and each model frame's base and packed frame.
struct MdcSurface {
    std::string name;
    std::vector<std::string> shaders;
    std::vector<std::array<int32_t, 3>> triangles;
    std::vector<std::array<float, 2>> st;
    std::vector<std::vector<ModelVertex>> baseFrames;
    std::vector<std::vector<uint32_t>> packedFrames;
    std::vector<int16_t> frameBase;    // one per model frame
    std::vector<int16_t> frameCompressed;  // one per model frame, -1 for a base frame
};

struct MdcTag {
    std::array<int16_t, 3> xyz;     // 1/64 units
    std::array<int16_t, 3> angles;  // 360/32700 degree
};

struct MdcModel {
    std::string name;
    int32_t version = 2;
    int numFrames = 1;
    std::vector<std::string> tagNames;
    std::vector<std::vector<MdcTag>> tags;  // per frame
    std::vector<MdcSurface> surfaces;
    std::vector<std::array<float, 10>> frameBounds;  // one per frame
};

std::vector<uint8_t> MDC_Encode(const MdcModel &model, ModelLayout *layout = nullptr);
// The packed word of an offset (each axis -6.35..6.35) and a normal index.
uint32_t MDC_PackWord(const std::array<float, 3> &offset, int normalIndex);

void PatchInt32(std::vector<uint8_t> &file, int offset, int32_t value);
void PatchBytes(std::vector<uint8_t> &file, int offset, const std::string &bytes);

// A skin file: one "first,second" line per pair (second may be empty).
std::string SKIN_Text(const std::vector<std::pair<std::string, std::string>> &lines);

// The sample game's models and skins:
//   models/sample/box.md3       a box of 8 units, frame 1 twice as large
//   models/sample/torso.md3     a torso with the tag "tag_head" on top
//   models/sample/head.md3      a head
//   models/sample/box.skin      "box" and its "_b" surface, "playerscale" 1.1
//   models/sample/player.skin   torso and head surfaces and model parts
//   models/sample/skeleton.mds  a skeletal model (tools/mds_writer.h)
// with their textures (TGA).
struct SampleFile {
    std::string path;
    std::vector<uint8_t> bytes;
};
std::vector<SampleFile> SampleModels_Build();
Md3Model SampleModels_Box();
// The box at a level of detail (0 the box itself), smaller at each level.
Md3Model SampleModels_BoxLevel(int level);
bool SampleModels_Write(const std::string &gameFolder);

}  // namespace zaln::tools
