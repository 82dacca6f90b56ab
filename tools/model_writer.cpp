/*
 * Builds model files in memory as byte vectors and can put a small sample set of them on disk.
 * Both encoders take the same path: a header goes out with its offsets still zero, the records are
 * appended while the writer's size gives each offset, and the finished header is then written over
 * the first one. Surfaces repeat that scheme inside the file, with offsets counted from their own
 * start. The box, texture and skin helpers supply content, SampleModels_Build runs it through the
 * encoders, and SampleModels_Write saves the result. Calls share no changing state, since each
 * encoder has its own writer.
 */
#include "tools/model_writer.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "renderer/model_formats.h"
#include "tools/image_writers.h"
#include "tools/mds_writer.h"
#include "tools/record_writer.h"

namespace zaln::tools {
namespace {

constexpr double TURN = 2.0 * M_PI;

using Writer = RecordWriter;

// Gives mins, maxs, the box's middle and a radius, in that order, over the vertices of the listed
// surfaces. Takes two passes, because the radius is measured from a middle that is known only once
// the box is complete.
std::array<float, 10> BoundsOf(const std::vector<const std::vector<ModelVertex> *> &frames) {
    std::array<float, 10> b{1e9f, 1e9f, 1e9f, -1e9f, -1e9f, -1e9f, 0, 0, 0, 0};
    bool any = false;
    for (const auto *verts : frames) {
        for (const ModelVertex &v : *verts) {
            any = true;
            for (int k = 0; k < 3; k++) {
                b[k] = std::min(b[k], v.xyz[k]);
                b[3 + k] = std::max(b[3 + k], v.xyz[k]);
            }
        }
    }
    // With no vertex the starting values of 1e9 and -1e9 would still stand, so an empty frame
    // becomes ten zeros.
    if (!any) b.fill(0);
    float radius = 0;
    for (int k = 0; k < 3; k++) b[6 + k] = (b[k] + b[3 + k]) / 2;
    for (const auto *verts : frames) {
        for (const ModelVertex &v : *verts) {
            float d = 0;
            for (int k = 0; k < 3; k++) d += (v.xyz[k] - b[6 + k]) * (v.xyz[k] - b[6 + k]);
            radius = std::max(radius, std::sqrt(d));
        }
    }
    // The distance from the middle to the farthest vertex, not to the box's corner, so the sphere
    // may be smaller than one drawn around the box.
    b[9] = radius;
    return b;
}

// The ten floats are written in the order BoundsOf returns them, followed by an empty frame name
// in a field of 16.
void PutFrameInfo(Writer &w, const std::array<float, 10> &b) {
    for (float v : b) w.Put(v);
    w.Name("", 16);
}

// Each frame's bounds as given, else from the vertices of that frame.
template <class VerticesOf>
void PutFrames(Writer &w, int numFrames, const std::vector<std::array<float, 10>> &given, const VerticesOf &verticesOf) {
    // numFrames decides how many records are written: given bounds beyond it are ignored, and
    // frames past the end of the given list are computed.
    for (int f = 0; f < numFrames; f++) {
        if (f < static_cast<int>(given.size())) PutFrameInfo(w, given[static_cast<size_t>(f)]);
        else PutFrameInfo(w, BoundsOf(verticesOf(f)));
    }
}

// Positions are stored in 1/64 units, so 1.5 becomes 96. An int16 holds -512 up to just below 512
// units; nothing here limits a coordinate to that range.
void PutVertex(Writer &w, const ModelVertex &v) {
    for (int k = 0; k < 3; k++) w.Put(static_cast<int16_t>(std::lround(v.xyz[k] * 64)));
    w.Put(MD3_NormalCode(v.normal));
}

// Writes the three arrays that MD3 and MDC surfaces have in common, and works for either type
// because it uses just their triangles, shaders and st members. The offsets it hands back count
// from the surface's start, so the caller must write its surface header again afterwards.
template <class Surface>
void PutCommonArrays(Writer &w, const Surface &s, int start, int32_t *ofsTriangles, int32_t *ofsShaders,
                     int32_t *ofsSt) {
    *ofsTriangles = w.Size() - start;
    for (const auto &t : s.triangles)
        for (int32_t i : t) w.Put(i);
    *ofsShaders = w.Size() - start;
    for (const std::string &shader : s.shaders) {
        w.Name(shader, MAX_QPATH);
        w.Put(int32_t{0});
    }
    *ofsSt = w.Size() - start;
    for (const auto &st : s.st) {
        w.Put(st[0]);
        w.Put(st[1]);
    }
}

}  // namespace

// Puts the angle from +z in the low byte and the angle around z in the high byte, each in 256
// steps to the turn. For (0, -1, 0) the polar angle is a quarter turn, 64, and the azimuth of -90
// degrees becomes 270, 192, giving 0xC040.
uint16_t MD3_NormalCode(const std::array<float, 3> &n) {
    // Rounding can leave a unit normal's z slightly beyond 1, where acos returns NaN; the clamp
    // prevents that.
    const double polar = std::acos(std::max(-1.0, std::min(1.0, static_cast<double>(n[2]))));
    double azimuth = std::atan2(n[1], n[0]);
    if (azimuth < 0) azimuth += TURN;
    const int lat = static_cast<int>(std::lround(polar / TURN * 256)) & 255;
    // An azimuth just under a full turn rounds to 256, which the mask brings back to 0, the same
    // direction.
    const int lng = static_cast<int>(std::lround(azimuth / TURN * 256)) & 255;
    return static_cast<uint16_t>(lat | lng << 8);
}

std::vector<uint8_t> MD3_Encode(const Md3Model &model, ModelLayout *layout) {
    Writer w;
    ModelLayout l;
    md3FileHeader_t h{};
    std::memcpy(h.ident, "VXP3", 4);
    h.version = model.version;
    // The header starts zeroed and one byte is held back, so a name that is too long is cut and
    // still ends in a zero.
    std::strncpy(h.name, model.name.c_str(), sizeof(h.name) - 1);
    h.flags = model.flags;
    h.numFrames = model.numFrames;
    // The count comes from the first frame's tags, while the loop below writes whatever each frame
    // holds. Frames with differing numbers of tags therefore produce a file whose count does not
    // fit its records.
    h.numTags = model.tags.empty() ? 0 : static_cast<int32_t>(model.tags[0].size());
    h.numSurfaces = static_cast<int32_t>(model.surfaces.size());
    w.Put(h);

    h.ofsFrames = l.frames = w.Size();
    // Collects frame f of each surface that has one. If no surface reaches frame f, the list is
    // empty and the bounds come out as zeros.
    PutFrames(w, model.numFrames, model.frameBounds, [&](int f) {
        std::vector<const std::vector<ModelVertex> *> frames;
        for (const Md3Surface &s : model.surfaces)
            if (f < static_cast<int>(s.frames.size())) frames.push_back(&s.frames[static_cast<size_t>(f)]);
        return frames;
    });
    h.ofsTags = l.tags = w.Size();
    for (const auto &frameTags : model.tags) {
        for (const ModelTag &tag : frameTags) {
            w.Name(tag.name, MAX_QPATH);
            for (float v : tag.origin) w.Put(v);
            for (const auto &row : tag.axis)
                for (float v : row) w.Put(v);
        }
    }
    h.ofsSurfaces = w.Size();
    for (const Md3Surface &s : model.surfaces) {
        const int start = w.Size();
        l.surfaces.push_back(start);
        md3SurfaceHeader_t sh{};
        std::memcpy(&sh.ident, "VXP3", 4);
        std::strncpy(sh.name, s.name.c_str(), sizeof(sh.name) - 1);
        sh.numFrames = static_cast<int32_t>(s.frames.size());
        sh.numShaders = static_cast<int32_t>(s.shaders.size());
        // Taken from the first frame; vertices are written frame after frame, so a reader finds
        // vertex v of frame f at index f * numVerts + v only if the frames are equally long.
        sh.numVerts = s.frames.empty() ? 0 : static_cast<int32_t>(s.frames[0].size());
        sh.numTriangles = static_cast<int32_t>(s.triangles.size());
        w.Put(sh);
        PutCommonArrays(w, s, start, &sh.ofsTriangles, &sh.ofsShaders, &sh.ofsSt);
        sh.ofsXyzNormals = w.Size() - start;
        for (const auto &frame : s.frames)
            for (const ModelVertex &v : frame) PutVertex(w, v);
        sh.ofsEnd = w.Size() - start;
        // Replaces the header written at the surface's start, now that its offsets are known. It
        // must keep the same size, or it would overwrite the triangles behind it.
        w.At(start, sh);
    }
    h.ofsEnd = w.Size();
    w.At(0, h);
    if (layout) *layout = l;
    return w.bytes;
}

// Each axis takes one byte in steps of 0.05 with 127 as zero, x lowest, and the normal index fills
// the top byte. An offset of (1, 0, 0) with normal 5 gives 20 + 127 = 147, so the word is
// 0x057F7F93. Values outside the range wrap round in their byte instead of being clamped.
uint32_t MDC_PackWord(const std::array<float, 3> &offset, int normalIndex) {
    uint32_t word = 0;
    for (int k = 0; k < 3; k++) {
        const auto b = static_cast<uint32_t>(std::lround(offset[k] / 0.05 + 127)) & 255;
        word |= b << (8 * k);
    }
    return word | static_cast<uint32_t>(normalIndex & 255) << 24;
}

// Unlike MD3, tag names are stored once and the per-frame records hold just position and angles,
// so the tag count comes from the names.
std::vector<uint8_t> MDC_Encode(const MdcModel &model, ModelLayout *layout) {
    Writer w;
    ModelLayout l;
    mdcFileHeader_t h{};
    std::memcpy(h.ident, "VXPC", 4);
    h.version = model.version;
    std::strncpy(h.name, model.name.c_str(), sizeof(h.name) - 1);
    h.numFrames = model.numFrames;
    h.numTags = static_cast<int32_t>(model.tagNames.size());
    h.numSurfaces = static_cast<int32_t>(model.surfaces.size());
    w.Put(h);
    h.ofsFrames = l.frames = w.Size();
    // The frame number is ignored: computed bounds come from each surface's first base frame and
    // are the same for every model frame. A model whose other frames reach further needs its
    // bounds given.
    PutFrames(w, model.numFrames, model.frameBounds, [&](int) {
        std::vector<const std::vector<ModelVertex> *> frames;
        for (const MdcSurface &s : model.surfaces)
            if (!s.baseFrames.empty()) frames.push_back(&s.baseFrames[0]);
        return frames;
    });
    h.ofsTagNames = l.tagNames = w.Size();
    for (const std::string &name : model.tagNames) w.Name(name, MAX_QPATH);
    h.ofsTags = l.tags = w.Size();
    for (const auto &frameTags : model.tags) {
        for (const MdcTag &tag : frameTags) {
            for (int16_t v : tag.xyz) w.Put(v);
            for (int16_t v : tag.angles) w.Put(v);
        }
    }
    h.ofsSurfaces = w.Size();
    for (const MdcSurface &s : model.surfaces) {
        const int start = w.Size();
        l.surfaces.push_back(start);
        mdcSurfaceHeader_t sh{};
        std::memcpy(&sh.ident, "VXPC", 4);
        std::strncpy(sh.name, s.name.c_str(), sizeof(sh.name) - 1);
        sh.numBaseFrames = static_cast<int32_t>(s.baseFrames.size());
        sh.numCompFrames = static_cast<int32_t>(s.packedFrames.size());
        sh.numShaders = static_cast<int32_t>(s.shaders.size());
        sh.numVerts = s.baseFrames.empty() ? 0 : static_cast<int32_t>(s.baseFrames[0].size());
        sh.numTriangles = static_cast<int32_t>(s.triangles.size());
        w.Put(sh);
        PutCommonArrays(w, s, start, &sh.ofsTriangles, &sh.ofsShaders, &sh.ofsSt);
        sh.ofsXyzNormals = w.Size() - start;
        for (const auto &frame : s.baseFrames)
            for (const ModelVertex &v : frame) PutVertex(w, v);
        sh.ofsXyzCompressed = w.Size() - start;
        for (const auto &frame : s.packedFrames)
            for (uint32_t word : frame) w.Put(word);
        sh.ofsFrameBaseFrames = w.Size() - start;
        for (int16_t v : s.frameBase) w.Put(v);
        sh.ofsFrameCompFrames = w.Size() - start;
        // Both tables hold 2-byte entries, so tables of 3 and 2 entries take 10 bytes and need two
        // zero bytes after them. The padding comes before ofsEnd is taken, which keeps the next
        // surface on a 4-byte boundary.
        for (int16_t v : s.frameCompressed) w.Put(v);
        while (w.Size() % 4) w.Put(uint8_t{0});
        sh.ofsEnd = w.Size() - start;
        w.At(start, sh);
    }
    h.ofsEnd = w.Size();
    w.At(0, h);
    if (layout) *layout = l;
    return w.bytes;
}

// Overwrites four bytes in the machine's own byte order; the caller must keep offset + 4 within
// the file.
void PatchInt32(std::vector<uint8_t> &file, int offset, int32_t value) {
    std::memcpy(file.data() + offset, &value, sizeof(value));
}

// Overwrites in place without growing the file or adding a closing zero, so a shorter name leaves
// the tail of the old one behind it.
void PatchBytes(std::vector<uint8_t> &file, int offset, const std::string &bytes) {
    std::memcpy(file.data() + offset, bytes.data(), bytes.size());
}

// An empty second part still leaves its comma: "tag_top" with nothing becomes the line "tag_top,".
std::string SKIN_Text(const std::vector<std::pair<std::string, std::string>> &lines) {
    std::string text;
    for (const auto &[first, second] : lines) text += first + "," + second + "\n";
    return text;
}

namespace {

// A box of half extent e centred on c: four vertices a face, so each face
// has its own normal.
Md3Surface BoxSurface(const std::string &name, const std::string &shader, const std::vector<float> &extents,
                      const std::array<float, 3> &centre) {
    Md3Surface s;
    s.name = name;
    s.shaders = {shader};
    // Each row is the normal axis followed by the two axes across the face, in cyclic order. Rows
    // come in pairs, the even face on the positive side and the odd one on the negative.
    static const int axes[6][3] = {{0, 1, 2}, {0, 1, 2}, {1, 2, 0}, {1, 2, 0}, {2, 0, 1}, {2, 0, 1}};
    // One frame per extent, so {8, 16} makes two frames of 24 vertices; triangles and texture
    // coordinates are added once and serve both.
    for (float e : extents) {
        std::vector<ModelVertex> frame;
        for (int face = 0; face < 6; face++) {
            const int n = axes[face][0], u = axes[face][1], v = axes[face][2];
            const float side = face % 2 ? -1.0f : 1.0f;
            static const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (int c = 0; c < 4; c++) {
                ModelVertex vert{};
                vert.xyz[static_cast<size_t>(n)] = centre[static_cast<size_t>(n)] + side * e;
                // Mirrored faces run their corners the other way, so that
                // every face winds the same way seen from outside.
                const float cu = corners[c][0] * side, cv = corners[c][1];
                vert.xyz[static_cast<size_t>(u)] = centre[static_cast<size_t>(u)] + cu * e;
                vert.xyz[static_cast<size_t>(v)] = centre[static_cast<size_t>(v)] + cv * e;
                vert.normal[static_cast<size_t>(n)] = side;
                frame.push_back(vert);
            }
        }
        s.frames.push_back(frame);
    }
    for (int face = 0; face < 6; face++) {
        // Vertices were pushed face by face, so face 2 owns 8 to 11 and its triangles are 8, 10, 9
        // and 8, 11, 10.
        const int b = face * 4;
        // Clockwise seen from outside: the renderer's front faces.
        s.triangles.push_back({b, b + 2, b + 1});
        s.triangles.push_back({b, b + 3, b + 2});
        for (int c = 0; c < 4; c++) s.st.push_back({c == 1 || c == 2 ? 1.0f : 0.0f, c >= 2 ? 1.0f : 0.0f});
    }
    return s;
}

// Makes an opaque 16 by 16 image in one colour, with the border at half brightness: 220 becomes
// 110.
std::vector<uint8_t> Texture(uint8_t r, uint8_t g, uint8_t b) {
    constexpr int side = 16;
    std::vector<uint8_t> rgba(side * side * 4);
    for (int y = 0; y < side; y++) {
        for (int x = 0; x < side; x++) {
            // A darker border shows each face's edges.
            const bool edge = x == 0 || y == 0 || x == side - 1 || y == side - 1;
            uint8_t *p = &rgba[static_cast<size_t>((y * side + x) * 4)];
            p[0] = edge ? r / 2 : r;
            p[1] = edge ? g / 2 : g;
            p[2] = edge ? b / 2 : b;
            p[3] = 255;
        }
    }
    return TGA_Encode(side, side, rgba.data());
}

std::vector<uint8_t> Bytes(const std::string &text) { return {text.begin(), text.end()}; }

}  // namespace

Md3Model SampleModels_Box() {
    Md3Model box;
    box.name = "models/sample/box.md3";
    box.numFrames = 2;
    box.surfaces.push_back(BoxSurface("box", "models/sample/box.tga", {8, 16}, {0, 0, 0}));
    // The tag sits on the box's top face in both frames, so its heights must follow the extents 8
    // and 16 above.
    box.tags = {{ModelTag{"tag_top", {0, 0, 8}, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}}},
                {ModelTag{"tag_top", {0, 0, 16}, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}}}};
    return box;
}

// Scales the vertices towards the origin by a quarter per level: level 1 turns the extents 8 and
// 16 into 6 and 12, level 2 into 4 and 8. Vertex count, name and tags stay those of the full box,
// and at level 4 the box shrinks to a point.
Md3Model SampleModels_BoxLevel(int level) {
    Md3Model box = SampleModels_Box();
    for (Md3Surface &surface : box.surfaces)
        for (auto &frame : surface.frames)
            for (ModelVertex &vertex : frame)
                for (float &c : vertex.xyz) c *= 1.0f - 0.25f * static_cast<float>(level);
    return box;
}

std::vector<SampleFile> SampleModels_Build() {
    std::vector<SampleFile> files;
    files.push_back({"models/sample/box.md3", MD3_Encode(SampleModels_Box())});
    // Two coarser levels of detail of the box, which the single-player
    // program loads beside it.
    for (int level = 1; level <= 2; level++)
        files.push_back({"models/sample/box_" + std::to_string(level) + ".md3", MD3_Encode(SampleModels_BoxLevel(level))});

    Md3Model torso;
    torso.name = "models/sample/torso.md3";
    // Centred at its own half extent, the torso stands on z = 0 and reaches 24, which is where
    // tag_head is placed. The head below is built the same way, so its origin is at its base and
    // it rests on the torso when attached there.
    torso.surfaces.push_back(BoxSurface("torso", "models/sample/torso.tga", {12}, {0, 0, 12}));
    torso.tags = {{ModelTag{"tag_head", {0, 0, 24}, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}}}};
    files.push_back({"models/sample/torso.md3", MD3_Encode(torso)});

    Md3Model head;
    head.name = "models/sample/head.md3";
    head.surfaces.push_back(BoxSurface("head", "models/sample/head.tga", {6}, {0, 0, 6}));
    files.push_back({"models/sample/head.md3", MD3_Encode(head)});

    files.push_back({"models/sample/skeleton.mds", MDS_Encode(SampleModels_Skeleton())});
    files.push_back({"models/sample/box.skin", Bytes(SKIN_Text({{"box", "models/sample/box.tga"},
                                                                {"box_b", "models/sample/box_b.tga"},
                                                                {"tag_top", ""},
                                                                {"playerscale", "1.1"}}))});
    // The first two lines pair surface names with textures, the last two pair body parts with
    // model files. These names and paths must agree with the surfaces and files built above.
    files.push_back({"models/sample/player.skin", Bytes(SKIN_Text({{"torso", "models/sample/torso.tga"},
                                                                   {"head", "models/sample/head.tga"},
                                                                   {"md3_torso", "models/sample/torso.md3"},
                                                                   {"md3_head", "models/sample/head.md3"}}))});
    files.push_back({"models/sample/box.tga", Texture(220, 60, 40)});
    files.push_back({"models/sample/box_b.tga", Texture(240, 200, 40)});
    files.push_back({"models/sample/torso.tga", Texture(40, 180, 60)});
    files.push_back({"models/sample/head.tga", Texture(60, 90, 230)});
    files.push_back({"models/sample/skeleton.tga", Texture(230, 230, 230)});
    return files;
}

// Replaces files that already exist and stops at the first failure, leaving those written before
// it in place.
bool SampleModels_Write(const std::string &gameFolder) {
    for (const SampleFile &file : SampleModels_Build()) {
        const std::filesystem::path path = std::filesystem::path(gameFolder) / file.path;
        std::error_code error;
        // The error is not examined here: if the folder could not be made, opening the file fails
        // and the stream test below returns false.
        std::filesystem::create_directories(path.parent_path(), error);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char *>(file.bytes.data()), static_cast<std::streamsize>(file.bytes.size()));
        if (!out) return false;
    }
    return true;
}

}  // namespace zaln::tools
