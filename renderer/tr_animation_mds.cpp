// Skeletal models: MDS files checked and loaded in place, the bones of an
// entity evaluated for its frame pair with the torso frames blended in by
// each bone's torso weight and turned by the torso axis, tags through the
// bone chain, the surfaces submitted to the view, and tessellated with a
// level of detail that drops trailing vertices through the collapse map.
#include "renderer/tr_glsl.h"
#include "renderer/tr_model_check.h"

#include <cmath>
#include <cstring>

namespace {

// Takes a skeletal model from file bytes to batch triangles. R_LoadMDS validates the whole file
// once, so the later code can follow its offsets without testing them again. R_AddMDSSurfaces
// queues the surfaces, and RB_TessellateMDS later poses the bones each one references and appends
// the skinned vertices to tess. R_GetMDSTag poses a single bone chain through the same
// R_EvaluateBoneList. The pose lives in file-level arrays that are reused while the entity and
// model stay the same, so a result holds just until the next evaluation, and the code is not
// reentrant.
constexpr float SHORT_TO_DEGREES = 360.0f / 65536.0f;
constexpr int MDS_FRAME_BYTES = static_cast<int>(sizeof(mdsFrameInfo_t));
constexpr int MDS_BONE_FRAME_BYTES = static_cast<int>(sizeof(mdsBoneFrame_t));
constexpr float BONE_AXIS_LENGTH = 5;
constexpr float BONE_LINK_GREY = 0.6f;
constexpr int ENTITYFLAG_HALF_DETAIL = 0x08;
constexpr int ENTITYFLAG_LOW_DETAIL = 0x20;
constexpr float LOW_DETAIL_FLOOR = 0.35f;

template <class T>
const T *At(const void *base, int64_t offset) {
    // The offset may be negative: RB_TessellateMDS steps back from a surface to its file header
    // this way. Nothing is bounds-checked here.
    return reinterpret_cast<const T *>(static_cast<const byte *>(base) + offset);
}

// The 64-bit product keeps large counts from wrapping, here and in FrameAt where it is multiplied
// by the frame number.
int64_t FrameBytes(int numBones) { return MDS_FRAME_BYTES + int64_t{MDS_BONE_FRAME_BYTES} * numBones; }

const mdsFrameInfo_t *FrameAt(const mdsFileHeader_t *h, int frame) {
    // Each frame is one info record followed directly by numBones bone records. The frame number
    // must already be in range.
    return At<mdsFrameInfo_t>(h, h->ofsFrames + frame * FrameBytes(h->numBones));
}
const mdsBoneFrame_t *BoneFramesOf(const mdsFrameInfo_t *frame) { return reinterpret_cast<const mdsBoneFrame_t *>(frame + 1); }
const mdsBoneInfo_t *BonesOf(const mdsFileHeader_t *h) { return At<mdsBoneInfo_t>(h, h->ofsBones); }

template <class Visit>
void ForEachMDSSurface(const mdsFileHeader_t *h, const Visit &visit) {
    const byte *at = At<byte>(h, h->ofsSurfaces);
    for (int i = 0; i < h->numSurfaces; i++) {
        const auto *surface = reinterpret_cast<const mdsSurfaceHeader_t *>(at);
        visit(surface);
        // The step is read after the visit, so a visitor may change other fields of the surface
        // but must leave ofsEnd alone.
        at += surface->ofsEnd;
    }
}

// ---------------------------------------------------------------------------
// Loading

// Everything the evaluation and the tessellator follow lies inside the file
// and every index names something that exists.
bool CheckSurface(fileCheck_t &check, int64_t at, int64_t end, const mdsFileHeader_t &h) {
    // The header has to lie inside the file before it can be read.
    if (!check.Span(at, 1, sizeof(mdsSurfaceHeader_t), sizeof(h), end, 4, "surface")) return false;
    const auto s = ReadRecord<mdsSurfaceHeader_t>(check.data + at);
    const int64_t surfaceEnd = at + s.ofsEnd;
    // An ofsEnd of at least the header size makes the chain move forward with each surface and
    // keeps two headers from overlapping.
    if (s.ofsEnd < static_cast<int>(sizeof(s)) || surfaceEnd > end) return check.Fail("surface chain broken");
    if (s.ident != MDS_SURFACE_TYPE) return check.Fail("surface of another kind");
    // ofsHeader is the negated place of the surface: one that starts at byte 5000 must hold -5000.
    // RB_TessellateMDS finds the bones through it.
    if (at + s.ofsHeader != 0) return check.Fail("surface does not lead back to its header");
    if (!check.Name(s.name, MAX_QPATH, "surface name") || !check.Name(s.shader, MAX_QPATH, "shader name"))
        return false;
    if (s.numVerts < 0 || s.numTriangles < 0) return check.Fail("negative vertex or triangle count");
    // A triangle is three 4-byte indexes, hence 12. The vertices vary in size, so here just their
    // start is tested, with a count of 0, and the walk below tests each one.
    if (!check.Span(at + s.ofsTriangles, s.numTriangles, 12, at, surfaceEnd, 4, "triangles") ||
        !check.Span(at + s.ofsCollapseMap, s.numVerts, 4, at, surfaceEnd, 4, "collapse map") ||
        !check.Span(at + s.ofsBoneReferences, s.numBoneReferences, 4, at, surfaceEnd, 4, "bone references") ||
        !check.Span(at + s.ofsVerts, 0, 1, at, surfaceEnd, 4, "vertices"))
        return false;
    if (!check.Triangles(at + s.ofsTriangles, s.numTriangles, s.numVerts)) return false;
    // A vertex beyond the kept ones collapses onto one before it.
    for (int i = 1; i < s.numVerts; i++) {
        const auto entry = ReadRecord<int32_t>(check.data + at + s.ofsCollapseMap + 4 * i);
        // Since each entry is below its own vertex, one forward pass in RB_TessellateMDS resolves
        // the whole map. Entry 0 needs no test: at least one vertex is kept whenever the map is
        // read.
        if (entry < 0 || entry >= i) return check.Fail("a collapse entry not below its vertex");
    }
    // Each referenced bone's parent is evaluated before it.
    if (s.numBoneReferences > MDS_MAX_BONES) return check.Fail("too many bone references");
    bool listed[MDS_MAX_BONES] = {};
    const mdsBoneInfo_t *bones = check.At<mdsBoneInfo_t>(h.ofsBones);
    for (int i = 0; i < s.numBoneReferences; i++) {
        const auto bone = ReadRecord<int32_t>(check.data + at + s.ofsBoneReferences + 4 * i);
        if (bone < 0 || bone >= h.numBones) return check.Fail("a bone reference outside the model");
        const int parent = ReadRecord<mdsBoneInfo_t>(reinterpret_cast<const byte *>(&bones[bone])).parent;
        // EvaluateBone places a bone from its parent's entry in bones, which may still hold the
        // torso-turned pose of an earlier call. Listing the parent first makes R_EvaluateBoneList
        // put its unturned pose back in time. CheckMDS has already shown that parent is below
        // bone, so the lookup stays inside listed.
        if (parent >= 0 && !listed[parent]) return check.Fail("a bone referenced before its parent");
        listed[bone] = true;
    }
    // A vertex record is followed by its own weights, 20 bytes each, so one with 3 weights has 60
    // bytes between it and the next record. Each piece is tested before it is read.
    int64_t v = at + s.ofsVerts;
    for (int i = 0; i < s.numVerts; i++) {
        if (!check.Span(v, 1, sizeof(mdsVertexRecord_t), at, surfaceEnd, 4, "vertex")) return false;
        const auto vertex = ReadRecord<mdsVertexRecord_t>(check.data + v);
        v += sizeof(mdsVertexRecord_t);
        if (!check.Span(v, vertex.numWeights, sizeof(mdsVertexWeight_t), at, surfaceEnd, 4, "vertex weights"))
            return false;
        for (int w = 0; w < vertex.numWeights; w++) {
            const auto weight = ReadRecord<mdsVertexWeight_t>(check.data + v + int64_t{w} * 20);
            if (weight.boneIndex < 0 || weight.boneIndex >= h.numBones)
                return check.Fail("a vertex weight's bone outside the model");
        }
        v += int64_t{vertex.numWeights} * sizeof(mdsVertexWeight_t);
    }
    return true;
}

bool CheckMDS(fileCheck_t &check, int64_t length) {
    const auto h = ReadRecord<mdsFileHeader_t>(check.data);
    if (h.ofsEnd < static_cast<int>(sizeof(mdsFileHeader_t)) || h.ofsEnd > length)
        return check.Fail("total size outside the file");
    // From here on the size stated in the header is the limit, and bytes after it are ignored.
    check.size = h.ofsEnd;
    const int64_t end = h.ofsEnd;
    if (!check.Name(h.name, MAX_QPATH, "model name")) return false;
    // This must come before the frame span is computed from the count. It also keeps bone numbers
    // inside the fixed arrays of MDS_MAX_BONES entries.
    if (h.numBones < 0 || h.numBones > MDS_MAX_BONES) return check.Fail("bone count outside 0 to 128");
    if (!check.Span(h.ofsFrames, h.numFrames, FrameBytes(h.numBones), sizeof(h), end, 4, "frames") ||
        !check.Span(h.ofsBones, h.numBones, sizeof(mdsBoneInfo_t), sizeof(h), end, 4, "bones") ||
        !check.Span(h.ofsTags, h.numTags, sizeof(mdsTagRecord_t), sizeof(h), end, 4, "tags"))
        return false;
    for (int i = 0; i < h.numBones; i++) {
        const auto bone = ReadRecord<mdsBoneInfo_t>(check.data + h.ofsBones + int64_t{i} * 80);
        if (!check.Name(bone.name, MAX_QPATH, "bone name")) return false;
        // A negative parent marks a root. Otherwise the parent has a lower number, so walks up the
        // chain and the recursion in EvaluateWithParents come to an end.
        if (bone.parent >= i) return check.Fail("a bone before its parent");
    }
    // The torso turns about this bone's position, so it must exist as soon as the model has bones.
    if (h.numBones > 0 && (h.torsoParent < 0 || h.torsoParent >= h.numBones))
        return check.Fail("torso parent outside the model");
    for (int i = 0; i < h.numTags; i++) {
        const auto tag = ReadRecord<mdsTagRecord_t>(check.data + h.ofsTags + int64_t{i} * 72);
        if (!check.Name(tag.name, MAX_QPATH, "tag name")) return false;
        if (tag.boneIndex < 0 || tag.boneIndex >= h.numBones) return check.Fail("a tag's bone outside the model");
    }
    if (h.numSurfaces < 0) return check.Fail("negative surface count");
    int64_t at = h.ofsSurfaces;
    for (int i = 0; i < h.numSurfaces; i++) {
        if (!CheckSurface(check, at, end, h)) return false;
        // The step is taken just after CheckSurface has accepted this ofsEnd.
        at += ReadRecord<int32_t>(check.data + at + offsetof(mdsSurfaceHeader_t, ofsEnd));
    }
    return true;
}

// ---------------------------------------------------------------------------
// Bone evaluation

boneTransform_t bones[MDS_MAX_BONES];     // the current bones
boneTransform_t rawBones[MDS_MAX_BONES];  // before the torso turned them
boneTransform_t oldBones[MDS_MAX_BONES];  // the last call's final bones
// These flags last across calls for as long as the entity record and model stay the same. Those of
// evaluatedThisCall are cleared at the start of each call, which tells freshly posed bones from
// reused ones.
bool evaluatedForEntity[MDS_MAX_BONES];
bool evaluatedThisCall[MDS_MAX_BONES];
renderEntity_t lastEntity;
const mdsFileHeader_t *lastHeader;
// Set when the torso parent is evaluated and kept for later calls on the same entity, which may
// reuse that bone without evaluating it.
vec3_t torsoParentOrigin;

// The frame pair and torso pair of the call being evaluated.
struct boneFrames_t {
    // The bone pointers lead to the records of four frames: body now and old, torso now and old.
    // Each front is 1 minus its back, and lerp is false when both backs are 0, in which case the
    // old frames are not read.
    const mdsFrameInfo_t *frame, *oldFrame;
    const mdsBoneFrame_t *now, *old, *torso, *oldTorso;
    float front, back, torsoFront, torsoBack;
    bool lerp;
};
boneFrames_t frames;

// The level-of-detail sums of the entity drawn last (r_bonesDebug 4).
struct lodStats_t {
    int verts, totalVerts, tris, totalTris;
    float lod;
};
lodStats_t entityStats;

void PrintLodLine(float lod, int verts, int totalVerts, int tris, int totalTris) {
    ri.printMessage(PRINT_ALL, "Lod %.2f  verts %4d/%4d  tris %4d/%4d  (%.2f%%)\n", lod, verts, totalVerts, tris,
                    totalTris, totalVerts ? 100.0 * verts / totalVerts : 0.0);
}

// Brings an angle difference to the short way round: 350 becomes -10. One turn is enough for the
// difference of two stored angles, which lies within 360 either way.
float Reduced(float d) {
    if (d > 180) return d - 360;
    if (d < -180) return d + 360;
    return d;
}

// A full turn is 65536 steps, so 16384 gives 90 degrees and -16384 gives -90.
float Angle(int16_t a) { return a * SHORT_TO_DEGREES; }

// new - back-lerp x (new - old), the short way round.
float LerpAngle(int16_t now, int16_t old, float back) {
    const float n = Angle(now);
    // With now 170, old -170 and back 0.25, the difference 340 is reduced to -20 and the result is
    // 175. Without the reduction the bone would swing the long way, to 85.
    return n - back * Reduced(n - Angle(old));
}

void OffsetDirection(const mdsBoneFrame_t &bone, vec3_t out) {
    // Two angles are enough for a direction. The distance along it comes from the bone's
    // parentDist.
    R_BoneAnglesToAxis(Angle(bone.offsetAngles[0]), Angle(bone.offsetAngles[1]), out);
}

void BlendDirections(const vec3_t a, float wa, const vec3_t b, float wb, vec3_t out) {
    // Each component is read before it is written, so out may be the same vector as a or b, as
    // EvaluateBone uses it. Normalizing keeps the bone's length: an even mix of two perpendicular
    // directions would otherwise be about 0.71 long.
    for (int k = 0; k < 3; k++) out[k] = wa * a[k] + wb * b[k];
    Vec3_Normalize(out);
}

// Poses one bone from the current frames, without the torso turn. The parent's unturned position
// must already be in bones. A torso weight of 0 takes the body frames, 1 the torso frames, and a
// value between mixes the two.
void EvaluateBone(const mdsFileHeader_t *h, int b) {
    const mdsBoneInfo_t &info = BonesOf(h)[b];
    const float w = info.torsoWeight;
    const bool torso = w != 0, full = w == 1;
    const boneFrames_t &f = frames;
    vec3_t angles;
    for (int k = 0; k < 3; k++) {
        if (!f.lerp) {
            if (full) {
                angles[k] = Angle(f.torso[b].angles[k]);
            } else {
                angles[k] = Angle(f.now[b].angles[k]);
                // The mix also goes the short way: body 10, torso 50 and weight 0.25 give 20
                // degrees.
                if (torso) angles[k] += w * Reduced(Angle(f.torso[b].angles[k]) - angles[k]);
            }
        } else if (full) {
            angles[k] = LerpAngle(f.torso[b].angles[k], f.oldTorso[b].angles[k], f.torsoBack);
        } else {
            angles[k] = LerpAngle(f.now[b].angles[k], f.old[b].angles[k], f.back);
            if (torso) {
                // Each pair is interpolated over time first with its own back-lerp, and the two
                // results are then mixed by weight. The direction below follows the same order.
                const float t = LerpAngle(f.torso[b].angles[k], f.oldTorso[b].angles[k], f.torsoBack);
                angles[k] += w * Reduced(t - angles[k]);
            }
        }
    }
    boneTransform_t &bone = bones[b];
    Angles_BuildAxis(angles, bone.axis);

    if (info.parent >= 0) {
        vec3_t dir, a, c;
        if (!f.lerp) {
            OffsetDirection(full ? f.torso[b] : f.now[b], dir);
            if (torso && !full) {
                OffsetDirection(f.torso[b], a);
                BlendDirections(a, w, dir, 1 - w, dir);
            }
        } else if (full) {
            OffsetDirection(f.torso[b], a);
            OffsetDirection(f.oldTorso[b], c);
            BlendDirections(a, f.torsoFront, c, f.torsoBack, dir);
        } else {
            OffsetDirection(f.now[b], a);
            OffsetDirection(f.old[b], c);
            BlendDirections(a, f.front, c, f.back, dir);
            if (torso) {
                vec3_t t;
                OffsetDirection(f.torso[b], a);
                OffsetDirection(f.oldTorso[b], c);
                BlendDirections(a, f.torsoFront, c, f.torsoBack, t);
                BlendDirections(dir, 1 - w, t, w, dir);
            }
        }
        // The bone sits parentDist along the direction from its parent: a parent at (1, 2, 3),
        // direction (0, 0, 1) and distance 8 give (1, 2, 11).
        Vec3_MA(bones[info.parent].translation, info.parentDist, dir, bone.translation);
    } else if (f.lerp) {
        // A root has no parent to hang from, so its place comes from the body frames alone,
        // whatever its torso weight.
        for (int k = 0; k < 3; k++)
            bone.translation[k] = f.front * f.frame->parentOffset[k] + f.back * f.oldFrame->parentOffset[k];
    } else {
        Vec3_Copy(f.frame->parentOffset, bone.translation);
    }
    if (b == h->torsoParent) Vec3_Copy(bone.translation, torsoParentOrigin);
    evaluatedForEntity[b] = evaluatedThisCall[b] = true;
    // This copy is taken before the torso turn, so later calls can hang children on the unturned
    // pose.
    rawBones[b] = bone;
}

void EvaluateWithParents(const mdsFileHeader_t *h, int b) {
    const int parent = BonesOf(h)[b].parent;
    // A parent posed in an earlier call for this entity is not computed again.
    if (parent >= 0 && !evaluatedForEntity[parent] && !evaluatedThisCall[parent]) EvaluateWithParents(h, parent);
    EvaluateBone(h, b);
}

// Frame 0 is a valid fallback because R_LoadMDS refuses models without frames.
int InRange(int frame, int count) { return frame >= 0 && frame < count ? frame : 0; }

// S·v for the 3x3 matrix s.
void Apply(const float s[3][3], const vec3_t v, vec3_t out) {
    // out must not be v, since out[0] is written before v[0] is last read.
    for (int i = 0; i < 3; i++) out[i] = s[i][0] * v[0] + s[i][1] * v[1] + s[i][2] * v[2];
}

// Turns a bone's axes and then its position about the torso parent. With the flag, the matrix is
// applied to each axis vector on its own; without it, the product mixes the three vectors with one
// another. For a pivot at (0, 0, 10), a matrix taking x to y moves a bone from (1, 0, 10) to (0,
// 1, 10).
void TurnByTorso(const mdsBoneInfo_t &info, const float s[3][3], boneTransform_t *bone) {
    vec3_t axis[3];
    if (info.flags & MDS_BONEFLAG_ROW_TORSO) {
        for (int r = 0; r < 3; r++) Apply(s, bone->axis[r], axis[r]);
    } else {
        R_BoneMatrixMultiply(s, bone->axis, axis);
    }
    for (int r = 0; r < 3; r++) Vec3_Copy(axis[r], bone->axis[r]);
    vec3_t relative, turned;
    Vec3_Subtract(bone->translation, torsoParentOrigin, relative);
    Apply(s, relative, turned);
    Vec3_Add(torsoParentOrigin, turned, bone->translation);
}

void DrawBoneAxes(const mdsFileHeader_t *h, const int32_t *list, int count) {
    GL_Bind(tr.whiteImage);
    GL_State(GLS_DEFAULT);
    for (int i = 0; i < count; i++) {
        const int b = list[i];
        const boneTransform_t &bone = bones[b];
        float points[6][3], colours[6][3];
        for (int r = 0; r < 3; r++) {
            Vec3_Copy(bone.translation, points[2 * r]);
            Vec3_MA(bone.translation, BONE_AXIS_LENGTH, bone.axis[r], points[2 * r + 1]);
            Vec3_Clear(colours[2 * r]);
            // Axis 0 comes out red, axis 1 green and axis 2 blue, with the same colour at both
            // ends of the line.
            colours[2 * r][r] = 1;
            Vec3_Copy(colours[2 * r], colours[2 * r + 1]);
        }
        glLineWidth(1);
        RB_DrawImmediate(GL_LINES, 6, points, colours);
        const int parent = BonesOf(h)[b].parent;
        // A parent not evaluated for this entity may still hold another entity's position, so no
        // link is drawn to it.
        if (parent >= 0 && evaluatedForEntity[parent]) {
            float link[2][3], grey[2][3];
            Vec3_Copy(bone.translation, link[0]);
            Vec3_Copy(bones[parent].translation, link[1]);
            Vec3_Set(grey[0], BONE_LINK_GREY, BONE_LINK_GREY, BONE_LINK_GREY);
            Vec3_Copy(grey[0], grey[1]);
            glLineWidth(2);
            RB_DrawImmediate(GL_LINES, 2, link, grey);
        }
    }
    glLineWidth(1);
}

// Starting at firstIndex leaves out the surfaces that were already in the batch.
void DrawKeptTriangles(int firstIndex) {
    GL_Bind(tr.whiteImage);
    GL_State(GLS_DEFAULT);
    constexpr int LINES_PER_DRAW = 1998;  // whole triangles, inside the stream ring
    static float points[LINES_PER_DRAW][3], colours[LINES_PER_DRAW][3];
    int n = 0;
    for (int i = firstIndex; i + 2 < tess.numIndexes; i += 3) {
        for (int k = 0; k < 3; k++) {
            Vec3_Copy(tess.xyz[tess.indexes[i + k]], points[n]);
            Vec3_Copy(tess.xyz[tess.indexes[i + (k + 1) % 3]], points[n + 1]);
            Vec3_Set(colours[n], 0, 0, 0.8f);
            Vec3_Copy(colours[n], colours[n + 1]);
            n += 2;
        }
        // Draws as soon as another triangle's 6 points would not fit. The limit of 1998 points is
        // exactly 333 triangles.
        if (n + 6 > LINES_PER_DRAW) {
            RB_DrawImmediate(GL_LINES, n, points, colours);
            n = 0;
        }
    }
    if (n) RB_DrawImmediate(GL_LINES, n, points, colours);
}

// The fraction of a surface's vertices to draw at this distance.
float LevelOfDetail(const mdsFileHeader_t *h, const renderEntity_t &e) {
    // The single-player program takes the flag as full detail; the others
    // halve the fraction with it.
    constexpr bool fullDetailFlag = zaln::kIsSinglePlayer;
    if (fullDetailFlag && (e.entityFlags & ENTITYFLAG_HALF_DETAIL)) return 1;
    const mdsFrameInfo_t *frame = FrameAt(h, InRange(e.frame, h->numFrames));
    vec3_t centre;
    Vec3_Add(frame->localOrigin, e.origin, centre);
    const orientationR_t &view = backEnd.viewOrientation;
    // The depth of the model's centre along the view direction. At or behind the eye it is not
    // positive, and the fraction stays 1 before flags and biases.
    const float d = Vec3_Dot(view.axis[0], centre) - Vec3_Dot(view.axis[0], view.origin);
    float f = 1;
    if (d > 0) {
        const float *m = backEndView.view.projection;
        const float r = std::fabs(frame->radius);
        // Projects a point at height r and depth d, which gives the model's radius as a share of
        // half the view height. With a usual perspective matrix this is m[5] * r / d: 1.5 * 40 /
        // 240 = 0.25.
        float p = (m[5] * r - m[9] * d + m[13]) / (m[7] * r - m[11] * d + m[15]);
        if (p > 1) p = 1;
        f = p != 0 ? p * r_lodscale->value * h->lodScale : 1;
    }
    if (!fullDetailFlag && (e.entityFlags & ENTITYFLAG_HALF_DETAIL)) f *= 0.5f;
    if (e.entityFlags & ENTITYFLAG_LOW_DETAIL) f *= 0.8f;
    // Both biases are subtracted: 0.6 with r_lodbias at 1 and a model bias of 0 becomes 0.35.
    f -= 0.25f * r_lodbias->value + h->lodBias;
    // Written as a negation so that a NaN also ends up as 0.
    if (!(f >= 0)) f = 0;
    if (f > 1) f = 1;
    return f;
}

int VerticesToDraw(const mdsSurfaceHeader_t *s, const renderEntity_t &e, float *lod) {
    int count;
    // With this flag the fixed floor replaces the surface's minLod, and the raised fraction goes
    // back to the caller, which reports it in the debug output. Otherwise minLod is the floor: 100
    // vertices at 0.5 give 50, or 60 if minLod is 60.
    if (e.entityFlags & ENTITYFLAG_LOW_DETAIL) {
        if (*lod < LOW_DETAIL_FLOOR) *lod = LOW_DETAIL_FLOOR;
        count = static_cast<int>(s->numVerts * *lod);
    } else {
        count = static_cast<int>(s->numVerts * *lod);
        if (count < s->minLod) count = s->minLod;
    }
    // minLod comes unchecked from the file and may exceed the vertex count.
    if (count > s->numVerts) count = s->numVerts;
    return count;
}

}  // namespace

// Gives the unit direction for two angles in degrees. Positive pitch points down: pitch 90 gives
// (0, 0, -1), while pitch 0 with yaw 90 gives (0, 1, 0).
void R_BoneAnglesToAxis(float pitch, float yaw, vec3_t out) {
    const float p = pitch * static_cast<float>(M_PI) / 180.0f, y = yaw * static_cast<float>(M_PI) / 180.0f;
    out[0] = std::cos(p) * std::cos(y);
    out[1] = std::cos(p) * std::sin(y);
    out[2] = -std::sin(p);
}

// Computes s times a. out must be separate from a, whose rows are all read for each row of the
// result.
void R_BoneMatrixMultiply(const float s[3][3], const vec3_t a[3], vec3_t out[3]) {
    for (int i = 0; i < 3; i++) {
        for (int k = 0; k < 3; k++) out[i][k] = s[i][0] * a[0][k] + s[i][1] * a[1][k] + s[i][2] * a[2][k];
    }
}

// Walks from the bone up to its root and then reverses the order, because R_EvaluateBoneList needs
// parents first. Bone 7 under 3 under 0 gives 0, 3, 7. list must have room for MDS_MAX_BONES
// entries.
int R_CollectBoneChain(const mdsFileHeader_t *h, int bone, int32_t *list) {
    int32_t reversed[MDS_MAX_BONES];
    int n = 0;
    for (int b = bone; b >= 0 && n < MDS_MAX_BONES; b = BonesOf(h)[b].parent) reversed[n++] = b;
    for (int i = 0; i < n; i++) list[i] = reversed[n - 1 - i];
    return n;
}

// Poses the listed bones and returns the shared bones array, indexed by bone number and not by
// place in the list. Entries outside the list may be stale. Parents must be listed before their
// children.
const boneTransform_t *R_EvaluateBoneList(const mdsFileHeader_t *h, const renderEntity_t *e, const int32_t *list,
                                          int count) {
    // The whole entity record is compared byte by byte, so a change in a field that does not
    // affect the pose also discards the cached bones.
    if (h != lastHeader || std::memcmp(e, &lastEntity, sizeof(lastEntity)) != 0) {
        for (int i = 0; i < h->numBones; i++) evaluatedForEntity[i] = false;
        lastEntity = *e;
        lastHeader = h;
        // The sums of the previous entity are complete only once another one begins, so they are
        // printed here.
        if (r_bonesDebug->integer == 4 && entityStats.tris > 0)
            PrintLodLine(entityStats.lod, entityStats.verts, entityStats.totalVerts, entityStats.tris,
                         entityStats.totalTris);
        entityStats = {};
    }
    for (int i = 0; i < h->numBones; i++) evaluatedThisCall[i] = false;

    boneFrames_t &f = frames;
    const int frame = InRange(e->frame, h->numFrames), oldFrame = InRange(e->oldFrame, h->numFrames);
    const int torsoFrame = InRange(e->torsoFrame, h->numFrames);
    const int oldTorsoFrame = InRange(e->oldTorsoFrame, h->numFrames);
    f.frame = FrameAt(h, frame);
    f.oldFrame = FrameAt(h, oldFrame);
    f.now = BoneFramesOf(f.frame);
    f.old = BoneFramesOf(f.oldFrame);
    f.torso = BoneFramesOf(FrameAt(h, torsoFrame));
    f.oldTorso = BoneFramesOf(FrameAt(h, oldTorsoFrame));
    // When both frames are the same there is nothing to blend, and a back of 0 allows the cheaper
    // path without interpolation.
    f.back = oldFrame == frame ? 0 : e->backLerp;
    f.torsoBack = oldTorsoFrame == torsoFrame ? 0 : e->torsoBackLerp;
    f.front = 1 - f.back;
    f.torsoFront = 1 - f.torsoBack;
    f.lerp = f.back != 0 || f.torsoBack != 0;

    for (int i = 0; i < count; i++) {
        const int b = list[i];
        if (b < 0 || b >= h->numBones) continue;
        if (evaluatedForEntity[b]) {
            // The last call may have left this bone turned. Children evaluated later in this list
            // need its unturned place, or the torso turn would reach them twice.
            bones[b] = rawBones[b];
            continue;
        }
        EvaluateWithParents(h, list[i]);
    }

    // The torso turns the bones it weighs on about the torso parent.
    const mdsBoneInfo_t *info = BonesOf(h);
    float torsoMatrix[3][3];
    // Transposed: the entity's torso axis vectors become the columns of the matrix.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) torsoMatrix[r][c] = e->torsoAxis[c][r];
    float s[3][3];
    // Bones reach the comparison below with a weight above 0, so -1 forces the first of them to
    // build the matrix. Neighbours of equal weight then share it.
    float weightOfS = -1;
    bool turned[MDS_MAX_BONES] = {};
    for (int i = 0; i < count; i++) {
        const int b = list[i];
        // A bone listed twice must not be turned twice.
        if (b < 0 || b >= h->numBones || turned[b]) continue;
        const float w = info[b].torsoWeight;
        if (!(w > 0)) continue;
        turned[b] = true;
        if (!evaluatedThisCall[b]) {
            // The bone was posed and turned in an earlier call for the same entity, so its
            // finished transform is taken back in place of the unturned one restored above.
            bones[b] = oldBones[b];
            continue;
        }
        if (w != weightOfS) {
            // Mixes the torso matrix with the identity by weight: 1 gives the full turn, and at
            // 0.5 a diagonal entry of 0 becomes 0.5. The mix is linear, so a partial weight does
            // not give a pure rotation.
            for (int r = 0; r < 3; r++)
                for (int c = 0; c < 3; c++) s[r][c] = w * torsoMatrix[r][c] + (r == c ? 1 - w : 0);
            weightOfS = w;
        }
        TurnByTorso(info[b], s, &bones[b]);
    }
    // All bones of the model are saved, not just the listed ones, so finished transforms survive
    // calls that list other bones.
    std::memcpy(oldBones, bones, sizeof(boneTransform_t) * static_cast<size_t>(h->numBones));
    return bones;
}

void R_ForgetEvaluatedBones() {
    // No model has a null header, so the next evaluation starts afresh.
    lastHeader = nullptr;
    std::memset(&lastEntity, 0, sizeof(lastEntity));
}

// Finds the first tag of that name from startIndex on and returns its index, so a caller can
// search on from the index after it. The result is in the model's space, since the entity's origin
// and axis are not applied. If nothing matches, out is zeroed and -1 returned.
int R_GetMDSTag(orientationRecord_t *out, const mdsFileHeader_t *h, int startIndex, const renderEntity_t *e,
                const char *tagName) {
    if (startIndex >= 0 && h->numTags >= startIndex) {
        const auto *tags = At<mdsTagRecord_t>(h, h->ofsTags);
        for (int i = startIndex; i < h->numTags; i++) {
            if (std::strcmp(tags[i].name, tagName) != 0) continue;
            int32_t chain[MDS_MAX_BONES];
            const int n = R_CollectBoneChain(h, tags[i].boneIndex, chain);
            // The chain holds the bone's parents as well, so the tag's bone is posed even if no
            // surface has been drawn.
            R_EvaluateBoneList(h, e, chain, n);
            const boneTransform_t &bone = bones[tags[i].boneIndex];
            Vec3_Copy(bone.translation, out->origin);
            for (int r = 0; r < 3; r++) Vec3_Copy(bone.axis[r], out->axis[r]);
            return i;
        }
    }
    std::memset(out, 0, sizeof(*out));
    return -1;
}

// Returns 0 for another format, a wrong version or a model without frames, and 1 once the model is
// stored. Damaged files go through R_ModelFileDamaged. Hunk memory is taken only after the checks
// have passed.
int R_LoadMDS(modelRecord_t *model, const void *buffer, int length, const char *name) {
    constexpr const char *LOADER = "R_LoadMDS";
    if (length < 4 || std::memcmp(buffer, "MDSK", 4) != 0) return 0;
    if (length < static_cast<int>(sizeof(mdsFileHeader_t))) return R_ModelFileDamaged(LOADER, name, "shorter than its header");
    const auto h = ReadRecord<mdsFileHeader_t>(static_cast<const byte *>(buffer));
    if (h.version != MDS_VERSION) {
        ri.printMessage(PRINT_WARNING, "R_LoadMDS: %s has wrong version (%i should be %i)\n", name, h.version,
                        MDS_VERSION);
        return 0;
    }
    if (h.numFrames < 1) {
        ri.printMessage(PRINT_WARNING, "R_LoadMDS: %s has no frames\n", name);
        return 0;
    }
    fileCheck_t check{static_cast<const byte *>(buffer), 0, {}};
    if (!CheckMDS(check, length)) return R_ModelFileDamaged(LOADER, name, check.fault);
    // Walking the surface chain relies on CheckMDS having accepted it.
    ForEachMDSSurface(static_cast<const mdsFileHeader_t *>(buffer), [&](const mdsSurfaceHeader_t *s) {
        const std::string fault = R_ModelSurfaceLimitFault(LOADER, name, s->numVerts, s->numTriangles);
        if (!fault.empty()) R_Error(ERRLVL_DROP, "%s", fault.c_str());
    });

    model->kind = MODEL_MDS;
    model->dataSize += h.ofsEnd;
    auto *data = static_cast<mdsFileHeader_t *>(ri.hunkAlloc(h.ofsEnd, 1));
    std::memcpy(data, buffer, static_cast<size_t>(h.ofsEnd));
    ForEachMDSSurface(data, [&](const mdsSurfaceHeader_t *constSurface) {
        auto *s = const_cast<mdsSurfaceHeader_t *>(constSurface);
        // The index stored in the file is overwritten. It stays 0 when the surface names no shader
        // or when the lookup ends in the default one.
        s->shaderIndex = 0;
        if (!s->shader[0]) return;
        shaderRecord_t *shader = R_FindModelShader(s->shader);
        if (!R_ShaderIsDefault(shader)) s->shaderIndex = shader->index;
    });
    model->mdsData = data;
    // A new model may lie where an old one did: forget the cached bones.
    R_ForgetEvaluatedBones();
    return 1;
}

void R_AddMDSSurfaces(trRefEntity_t *entity) {
    renderEntity_t &e = entity->e;
    const auto *h = static_cast<const mdsFileHeader_t *>(trv.currentModel->mdsData);
    // An entity meant for portal views is not queued in the main view. It still gets its lighting
    // there if r_shadows is above 1.
    const bool personal = (e.renderFlags & RENDERFLAG_PORTAL_VIEWS_ONLY) && !trv.view.throughPortal;
    const int frames = h->numFrames;
    // Frames beyond the model would be read past its frame records.
    auto outside = [frames](int frame) { return frame < 0 || frame >= frames; };
    if (outside(e.frame) || outside(e.oldFrame) || outside(e.torsoFrame) || outside(e.oldTorsoFrame)) {
        ri.printMessage(PRINT_DEVELOPER, "R_AddMDSSurfaces: no such frame %d to %d for '%s'\n", e.oldFrame, e.frame,
                        trv.currentModel->name);
        // Both frames of a pair are reset together, so no blend with an unrelated frame remains:
        // frame 3 with old frame 99 in a 50-frame model becomes 0 and 0. The change is written to
        // the entity itself.
        if (outside(e.frame) || outside(e.oldFrame)) e.frame = e.oldFrame = 0;
        if (outside(e.torsoFrame) || outside(e.oldTorsoFrame)) e.torsoFrame = e.oldTorsoFrame = 0;
    }
    const mdsFrameInfo_t &now = *FrameAt(h, e.frame);
    const mdsFrameInfo_t &old = *FrameAt(h, e.oldFrame);
    if (!R_ModelFramesVisible(e, now, old)) return;
    if (!personal || r_shadows->integer > 1) R_EntityLighting(&trv.scene, entity);
    const int fog = R_ModelFogNum(e, now);
    const bool skinned = e.customSkin >= 1 && e.customSkin < R_SkinCount();
    ForEachMDSSurface(h, [&](const mdsSurfaceHeader_t *surface) {
        shaderRecord_t *shader;
        // A custom shader wins over a custom skin, and the skin over the shader found at load
        // time.
        if (e.customShader) shader = R_GetShaderByHandle(e.customShader);
        else if (skinned) shader = R_SkinSurfaceShader(R_SkinForHandle(e.customSkin), surface->name, e.renderFlags, true);
        else shader = R_GetShaderByHandle(surface->shaderIndex);
        // Skeletal surfaces always carry the single-player key's head flag.
        if (!personal) R_QueueDrawSurface(const_cast<mdsSurfaceHeader_t *>(surface), shader, fog, 0, 1);
    });
}

// Receives a surface queued by R_AddMDSSurfaces and appends it to the current batch, posed for the
// back end's current entity.
void RB_TessellateMDS(void *body) {
    const auto *s = static_cast<const mdsSurfaceHeader_t *>(body);
    const auto *h = At<mdsFileHeader_t>(s, s->ofsHeader);
    const renderEntity_t &e = backEnd.currentEntity->e;
    const auto *references = At<int32_t>(s, s->ofsBoneReferences);
    R_EvaluateBoneList(h, &e, references, s->numBoneReferences);

    float lod = LevelOfDetail(h, e);
    const int render = VerticesToDraw(s, e, &lod);
    if (render <= 0) return;
    // Room is asked for all triangles, because the number that survives the collapse is not known
    // yet. The bases below are read after this call, since a flush resets the counts.
    RB_CheckOverflow(render, s->numTriangles * 3);

    const int baseVertex = tess.numVertexes, baseIndex = tess.numIndexes;
    const auto *triangles = At<int32_t>(s, s->ofsTriangles);
    int32_t *index = tess.indexes + tess.numIndexes;
    int drawnTriangles = 0;
    if (render == s->numVerts) {
        for (int i = 0; i < s->numTriangles * 3; i++) index[i] = triangles[i] + baseVertex;
        drawnTriangles = s->numTriangles;
    } else {
        // Each dropped vertex falls onto the kept vertex its chain leads to.
        static int collapse[SHADER_MAX_VERTEXES];
        const auto *map = At<int32_t>(s, s->ofsCollapseMap);
        for (int i = 0; i < render; i++) collapse[i] = i;
        // Map entries point to lower vertices, so the looked-up value is already final. With 4
        // vertices kept, map[4] = 2 and map[5] = 4, both 4 and 5 end at 2.
        for (int i = render; i < s->numVerts; i++) collapse[i] = collapse[map[i]];
        for (int t = 0; t < s->numTriangles; t++) {
            const int a = collapse[triangles[3 * t]], b = collapse[triangles[3 * t + 1]];
            const int c = collapse[triangles[3 * t + 2]];
            // A triangle with two corners on the same vertex has no area: (2, 4, 3) becomes (2, 2,
            // 3) in that example and is left out.
            if (a == b || b == c || a == c) continue;
            int32_t *out = index + 3 * drawnTriangles++;
            out[0] = a + baseVertex;
            out[1] = b + baseVertex;
            out[2] = c + baseVertex;
        }
    }
    tess.numIndexes += 3 * drawnTriangles;

    const byte *v = At<byte>(s, s->ofsVerts);
    // The dropped vertices are the last ones, so the walk stops after the kept ones. It has to go
    // in order because the records differ in length.
    for (int i = 0; i < render; i++) {
        const auto *vertex = reinterpret_cast<const mdsVertexRecord_t *>(v);
        const auto *weights = reinterpret_cast<const mdsVertexWeight_t *>(vertex + 1);
        float *xyz = tess.xyz[baseVertex + i];
        float *normal = tess.normal[baseVertex + i];
        Vec3_Clear(xyz);
        for (int w = 0; w < vertex->numWeights; w++) {
            const boneTransform_t &bone = bones[weights[w].boneIndex];
            // Each weight carries its own offset in its bone's space. The offset is turned and
            // moved by the bone and then weighted: two halves that land at x = 2 and x = 4 give x
            // = 3.
            for (int k = 0; k < 3; k++)
                xyz[k] += weights[w].boneWeight * (Vec3_Dot(weights[w].offset, bone.axis[k]) + bone.translation[k]);
        }
        // The normal follows the first weight's bone alone and is not blended. A vertex without
        // weights stays at the origin with its normal as stored.
        if (vertex->numWeights > 0) {
            const boneTransform_t &bone = bones[weights[0].boneIndex];
            for (int k = 0; k < 3; k++) normal[k] = Vec3_Dot(vertex->normal, bone.axis[k]);
        } else {
            Vec3_Copy(vertex->normal, normal);
        }
        tess.texCoords0[baseVertex + i][0] = vertex->texCoords[0];
        tess.texCoords0[baseVertex + i][1] = vertex->texCoords[1];
        v += sizeof(mdsVertexRecord_t) + sizeof(mdsVertexWeight_t) * static_cast<size_t>(vertex->numWeights);
    }
    tess.numVertexes += render;

    const int debug = r_bonesDebug->integer;
    if (!debug) return;
    if (debug == 1 || debug == 2) DrawBoneAxes(h, references, s->numBoneReferences);
    if (debug == 3 || debug == 4) {
        // Reads positions and indexes back from tess, so it has to follow the loops above and come
        // before the batch is rolled back.
        DrawKeptTriangles(baseIndex);
        if (debug == 4) {
            entityStats.verts += render;
            entityStats.totalVerts += s->numVerts;
            entityStats.tris += drawnTriangles;
            entityStats.totalTris += s->numTriangles;
            entityStats.lod = lod;
        } else {
            PrintLodLine(lod, render, s->numVerts, drawnTriangles, s->numTriangles);
        }
    }
    // From 2 up the surface itself is not drawn: only its debug lines.
    if (debug >= 2) {
        // Going back to the bases removes this surface alone and keeps earlier ones in the batch.
        tess.numIndexes = baseIndex;
        tess.numVertexes = baseVertex;
    }
}
