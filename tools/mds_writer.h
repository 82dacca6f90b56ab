// Skeletal model files (MDS, "MDSK") byte for byte, written as given:
// nothing is checked, so a test can give bones after their children, bone
// and vertex indexes outside the model, collapse entries at or above their
// vertex, or any count; the layout says where each record went, for the
// fields that must lie in other ways (PatchInt32).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/model_writer.h"

namespace zaln::tools {

struct MdsBone {
    std::string name;
    int32_t parent = -1;
    float torsoWeight = 0;
    float parentDist = 0;
    int32_t flags = 0;
};

// Degrees; stored as int16 of 65536 to the turn.
struct MdsBoneFrame {
    std::array<float, 3> angles{};  // pitch, yaw, roll
    std::array<float, 2> offsetAngles{};  // pitch, yaw of the direction from the parent
};

struct MdsFrame {
    std::array<float, 10> bounds{};  // mins, maxs, local origin, radius
    std::array<float, 3> parentOffset{};
    std::vector<MdsBoneFrame> bones;  // one per bone
};

struct MdsWeight {
    int32_t bone = 0;
    float weight = 1;
    std::array<float, 3> offset{};
};

struct MdsVertex {
    std::array<float, 3> normal{0, 0, 1};
    std::array<float, 2> st{};
    std::vector<MdsWeight> weights;
};

struct MdsSurface {
    std::string name;
    std::string shader;
    int32_t minLod = 0;
    std::vector<MdsVertex> vertices;  // the most important first
    std::vector<std::array<int32_t, 3>> triangles;
    std::vector<int32_t> collapseMap;  // one per vertex
    std::vector<int32_t> boneReferences;
};

struct MdsTag {
    std::string name;
    float torsoWeight = 0;
    int32_t bone = 0;
};

struct MdsModel {
    std::string name;
    int32_t version = 4;
    float lodScale = 1;
    float lodBias = 0;
    int32_t torsoParent = 0;
    std::vector<MdsBone> bones;
    std::vector<MdsFrame> frames;
    std::vector<MdsSurface> surfaces;
    std::vector<MdsTag> tags;
};

struct MdsLayout {
    int frames = 0;
    int bones = 0;
    int tags = 0;
    std::vector<int> surfaces;
    std::vector<int> vertices;  // of each surface
};

std::vector<uint8_t> MDS_Encode(const MdsModel &model, MdsLayout *layout = nullptr);

// The sample game's skeletal model, models/sample/skeleton.mds: the bones
// root, spine (torso weight 0.5) and head (torso weight 1), two frames, one
// surface of legs, body and head boxes with a collapse map and a minimum
// vertex count, and the tag "tag_head" on the head bone.
MdsModel SampleModels_Skeleton();

}  // namespace zaln::tools
