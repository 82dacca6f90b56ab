/*
 * Serialises a skeletal model into the bytes of an MDS file and describes a small sample figure to
 * feed it. The encoder appends header, frames, bones, tags and surfaces in that order. Offsets are
 * known only once the parts are written, so the file header and each surface header are put down
 * first to hold their place and overwritten afterwards. The sample figure is made of boxes, each
 * weighed on a single bone.
 */
#include "tools/mds_writer.h"

#include <cmath>

#include "renderer/model_formats.h"
#include "tools/record_writer.h"

namespace zaln::tools {
namespace {

// Converts degrees to 65536ths of a turn, wrapping whole turns away: 90 gives 16384, -90 gives
// -16384 and 360 gives 0.
int16_t ShortAngle(float degrees) {
    return static_cast<int16_t>(static_cast<int32_t>(std::lround(degrees * 65536.0 / 360.0)) & 0xffff);
}

}  // namespace

// Returns the file's bytes and, when layout is not null, the absolute offsets of its parts. Counts
// are taken from the vectors, but lists that carry no count of their own must already match.
std::vector<uint8_t> MDS_Encode(const MdsModel &model, MdsLayout *layout) {
    RecordWriter w;
    MdsLayout l;
    mdsFileHeader_t h{};
    std::memcpy(h.ident, "MDSK", 4);
    h.version = model.version;
    // Copying one byte less than the field into a zeroed struct keeps the name terminated; longer
    // names are cut.
    std::strncpy(h.name, model.name.c_str(), sizeof(h.name) - 1);
    h.lodScale = model.lodScale;
    h.lodBias = model.lodBias;
    h.numFrames = static_cast<int32_t>(model.frames.size());
    h.numBones = static_cast<int32_t>(model.bones.size());
    h.torsoParent = model.torsoParent;
    h.numSurfaces = static_cast<int32_t>(model.surfaces.size());
    h.numTags = static_cast<int32_t>(model.tags.size());
    // Holds the header's place; its offsets are still 0 until the rewrite at the end.
    w.Put(h);

    h.ofsFrames = l.frames = w.Size();
    for (const MdsFrame &frame : model.frames) {
        for (float v : frame.bounds) w.Put(v);
        for (float v : frame.parentOffset) w.Put(v);
        // No bone count is stored per frame, so every frame needs as many entries as model.bones,
        // or readers stepping by numBones lose their place.
        for (const MdsBoneFrame &bone : frame.bones) {
            mdsBoneFrame_t record{};
            for (int k = 0; k < 3; k++) record.angles[k] = ShortAngle(bone.angles[static_cast<size_t>(k)]);
            for (int k = 0; k < 2; k++) record.offsetAngles[k] = ShortAngle(bone.offsetAngles[static_cast<size_t>(k)]);
            w.Put(record);
        }
    }
    h.ofsBones = l.bones = w.Size();
    for (const MdsBone &bone : model.bones) {
        w.Name(bone.name, MAX_QPATH);
        w.Put(bone.parent);
        w.Put(bone.torsoWeight);
        w.Put(bone.parentDist);
        w.Put(bone.flags);
    }
    h.ofsTags = l.tags = w.Size();
    for (const MdsTag &tag : model.tags) {
        w.Name(tag.name, MAX_QPATH);
        w.Put(tag.torsoWeight);
        w.Put(tag.bone);
    }
    h.ofsSurfaces = w.Size();
    for (const MdsSurface &s : model.surfaces) {
        const int start = w.Size();
        l.surfaces.push_back(start);
        mdsSurfaceHeader_t sh{};
        sh.ident = MDS_SURFACE_TYPE;
        std::strncpy(sh.name, s.name.c_str(), sizeof(sh.name) - 1);
        std::strncpy(sh.shader, s.shader.c_str(), sizeof(sh.shader) - 1);
        sh.minLod = s.minLod;
        // Negative because it leads from the surface back to the start of the file.
        sh.ofsHeader = -start;
        sh.numVerts = static_cast<int32_t>(s.vertices.size());
        sh.numTriangles = static_cast<int32_t>(s.triangles.size());
        sh.numBoneReferences = static_cast<int32_t>(s.boneReferences.size());
        w.Put(sh);
        // Offsets inside a surface count from its own start, whereas the layout records absolute
        // positions.
        sh.ofsVerts = w.Size() - start;
        l.vertices.push_back(w.Size());
        for (const MdsVertex &v : s.vertices) {
            mdsVertexRecord_t record{};
            for (int k = 0; k < 3; k++) record.normal[k] = v.normal[static_cast<size_t>(k)];
            record.texCoords[0] = v.st[0];
            record.texCoords[1] = v.st[1];
            // Vertex records vary in length: this count tells a reader how many weights to step
            // over to reach the next vertex.
            record.numWeights = static_cast<int32_t>(v.weights.size());
            w.Put(record);
            for (const MdsWeight &weight : v.weights) {
                w.Put(weight.bone);
                w.Put(weight.weight);
                for (float o : weight.offset) w.Put(o);
            }
        }
        sh.ofsTriangles = w.Size() - start;
        for (const auto &t : s.triangles)
            for (int32_t i : t) w.Put(i);
        sh.ofsCollapseMap = w.Size() - start;
        // Stored without a count, so the map needs one entry for each vertex.
        for (int32_t entry : s.collapseMap) w.Put(entry);
        sh.ofsBoneReferences = w.Size() - start;
        for (int32_t bone : s.boneReferences) w.Put(bone);
        sh.ofsEnd = w.Size() - start;
        // Overwrites the place-holding header now that the offsets are known; ofsEnd also leads to
        // the next surface.
        w.At(start, sh);
    }
    h.ofsEnd = w.Size();
    w.At(0, h);
    if (layout) *layout = l;
    return w.bytes;
}

namespace {

// A box of half sizes e about the centre c, all its vertices weighed on one
// bone whose place is origin: four vertices a face, each face's last three
// collapsing onto its first and each face's first onto the previous face's.
void AddBox(MdsSurface *s, int bone, const std::array<float, 3> &origin, const std::array<float, 3> &c,
            const std::array<float, 3> &e) {
    // Each row names the normal axis and the two face axes in cyclic order, once for the positive
    // and once for the negative side.
    static const int axes[6][3] = {{0, 1, 2}, {0, 1, 2}, {1, 2, 0}, {1, 2, 0}, {2, 0, 1}, {2, 0, 1}};
    static const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int face = 0; face < 6; face++) {
        const auto first = static_cast<int32_t>(s->vertices.size());
        const int n = axes[face][0], u = axes[face][1], v = axes[face][2];
        const float side = face % 2 ? -1.0f : 1.0f;
        for (int k = 0; k < 4; k++) {
            MdsVertex vertex;
            std::array<float, 3> p{};
            p[static_cast<size_t>(n)] = c[static_cast<size_t>(n)] + side * e[static_cast<size_t>(n)];
            // Multiplying by side mirrors the negative face, so the same triangle order runs
            // clockwise seen from outside on both.
            p[static_cast<size_t>(u)] = c[static_cast<size_t>(u)] + corners[k][0] * side * e[static_cast<size_t>(u)];
            p[static_cast<size_t>(v)] = c[static_cast<size_t>(v)] + corners[k][1] * e[static_cast<size_t>(v)];
            vertex.normal = {0, 0, 0};
            vertex.normal[static_cast<size_t>(n)] = side;
            vertex.st = {k == 1 || k == 2 ? 1.0f : 0.0f, k >= 2 ? 1.0f : 0.0f};
            MdsWeight weight;
            weight.bone = bone;
            for (int a = 0; a < 3; a++)
                weight.offset[static_cast<size_t>(a)] = p[static_cast<size_t>(a)] - origin[static_cast<size_t>(a)];
            vertex.weights.push_back(weight);
            s->vertices.push_back(vertex);
            // Entries point to earlier vertices, except that vertex 0 keeps itself. On the second
            // face 5, 6 and 7 go to 4, and 4 goes to 0. A later box chains on to the one before:
            // 24 goes to 20.
            s->collapseMap.push_back(k ? first : (first ? first - 4 : 0));
        }
        s->triangles.push_back({first, first + 2, first + 1});
        s->triangles.push_back({first, first + 3, first + 2});
    }
}

}  // namespace

// Builds three bones, two frames and one surface of three boxes, 72 vertices and 36 triangles in
// all.
MdsModel SampleModels_Skeleton() {
    MdsModel m;
    m.name = "models/sample/skeleton.mds";
    m.torsoParent = 1;
    // Straight up from the parent: pitch -90.
    m.bones = {{"root", -1, 0, 0, 0}, {"spine", 0, 0.5f, 8, 0}, {"head", 1, 1, 20, 0}};
    // These places must agree with the bone distances above: 24 + 8 = 32 for the spine and 32 + 20
    // = 52 for the head. AddBox subtracts them to get offsets relative to the bone.
    const std::array<float, 3> hip = {0, 0, 24}, spine = {0, 0, 32}, head = {0, 0, 52};
    for (int f = 0; f < 2; f++) {
        MdsFrame frame;
        // Two corners, the centre and a radius; the farthest corner is about 36.2 from the centre,
        // within the 40.
        frame.bounds = {-12, -12, 0, 12, 12, 64, 0, 0, 32, 40};
        frame.parentOffset = hip;
        // The second frame leans the spine forward and turns the head.
        frame.bones = {{{0, 0, 0}, {0, 0}}, {{f ? 10.0f : 0.0f, 0, 0}, {-90, 0}}, {{0, f ? 30.0f : 0.0f, 0}, {-90, 0}}};
        m.frames.push_back(frame);
    }
    MdsSurface s;
    s.name = "skeleton";
    s.shader = "models/sample/skeleton.tga";
    // The legs must be added first: minLod below counts vertices from the start, and 6 faces of 4
    // make its 24.
    AddBox(&s, 0, hip, {0, 0, 15}, {6, 4, 15});      // legs
    AddBox(&s, 1, spine, {0, 0, 40}, {10, 5, 10});   // body
    AddBox(&s, 2, head, {4, 0, 56}, {4, 4, 4});      // head, its face forward
    s.minLod = 24;  // the legs' box
    // Must cover the bone numbers passed to AddBox above.
    s.boneReferences = {0, 1, 2};
    m.surfaces.push_back(s);
    m.tags = {{"tag_head", 1, 2}};
    return m;
}

}  // namespace zaln::tools
