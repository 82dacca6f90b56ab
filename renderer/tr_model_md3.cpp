// Vertex-animated models: MD3 and MDC files checked and loaded in place,
// MD3 converted to MDC on load when asked, tags interpolated between frames
// for the client game, and a model entity's surfaces submitted to the view.
#include "renderer/tr_model_check.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

// Loading tests the header, checks the whole file, copies it and edits only the copy, so the
// drawing and tag code can follow stored offsets without testing them again. An MD3 may then be
// rebuilt as an MDC, where some frames stay whole as bases and the others become one 32-bit word
// per vertex: three offset bytes and an index into this table of normals. R_MDC_BuildNormalTable
// must fill the table before a vertex is packed or decoded. Drawing picks a level of detail,
// settles the frames, culls and queues the surfaces.
float mdcNormalTable[256][3];

namespace {

// An offset is stored in steps of 1/20 unit around 127, so 127 steps, or 6.35 units, is as far as
// one byte reaches either way.
constexpr float MDC_MAX_OFFSET = 6.35f;
// FrameCompressible refuses a frame when a decoded coordinate ends up farther than this from the
// true one.
constexpr float MDC_MAX_ERROR = 0.1f;

// Each record is 68 bytes and begins with its name. The caller must have passed the same records
// through Span first, since nothing here checks that they lie inside the file.
bool CheckShaderRefs(fileCheck_t &check, int64_t at, int count) {
    for (int i = 0; i < count; i++) {
        if (!check.Name(reinterpret_cast<const char *>(check.data + at + i * 68), MAX_QPATH, "shader name"))
            return false;
    }
    return true;
}

// Everything an MD3 load reads lies inside the file, every index is in
// range and every name ends.
bool CheckMD3(fileCheck_t &check, int64_t length) {
    // LoadChecked has already made sure that the buffer holds a full header and that numFrames is
    // at least 1.
    const md3FileHeader_t h = ReadRecord<md3FileHeader_t>(check.data);
    // LoadChecked copies exactly ofsEnd bytes, so every later span is held to this size and not to
    // the file's length; bytes after it are ignored.
    if (h.ofsEnd < static_cast<int>(sizeof(md3FileHeader_t)) || h.ofsEnd > length)
        return check.Fail("total size outside the file");
    check.size = h.ofsEnd;
    const int64_t end = h.ofsEnd;
    if (!check.Name(h.name, MAX_QPATH, "model name")) return false;
    if (!check.Span(h.ofsFrames, h.numFrames, sizeof(md3FrameInfo_t), sizeof(h), end, 4, "frames")) return false;
    // The product is taken in 64 bits so that two large counts cannot wrap to a small one. As
    // numFrames is at least 1, a negative numTags makes the product negative, and Span refuses it.
    if (!check.Span(h.ofsTags, static_cast<int64_t>(h.numFrames) * h.numTags, sizeof(md3TagRecord_t), sizeof(h), end,
                    4, "tags"))
        return false;
    // MD3 repeats the tag names in every frame, so all numFrames * numTags records of 112 bytes
    // are looked at.
    for (int64_t i = 0; i < static_cast<int64_t>(h.numFrames) * h.numTags; i++) {
        if (!check.Name(reinterpret_cast<const char *>(check.data + h.ofsTags + i * 112), MAX_QPATH, "tag name"))
            return false;
    }
    if (h.numSurfaces < 0) return check.Fail("negative surface count");
    int64_t at = h.ofsSurfaces;
    for (int i = 0; i < h.numSurfaces; i++) {
        // The surface header must lie wholly inside the file before it is read. This also checks
        // the alignment of each link of the chain, because `at` comes from the previous surface's
        // ofsEnd.
        if (!check.Span(at, 1, sizeof(md3SurfaceHeader_t), sizeof(h), end, 4, "surface")) return false;
        const md3SurfaceHeader_t s = ReadRecord<md3SurfaceHeader_t>(check.data + at);
        const int64_t surfaceEnd = at + s.ofsEnd;
        // A surface must be at least as long as its own header. A zero or negative ofsEnd would
        // make ForEachSurface visit the same bytes again or walk backwards.
        if (s.ofsEnd < static_cast<int>(sizeof(s)) || surfaceEnd > end) return check.Fail("surface chain broken");
        if (!check.Name(s.name, MAX_QPATH, "surface name")) return false;
        // Vertices are found as frame * numVerts + v with the model's frame numbers, so a surface
        // with fewer frames would be read past its end.
        if (s.numFrames != h.numFrames) return check.Fail("surface frame count differs from the model's");
        if (s.numVerts < 0 || s.numTriangles < 0) return check.Fail("negative vertex or triangle count");
        // Offsets here count from the surface's start, and each block must end before the surface
        // does. The triangle and shader name checks below read these blocks, so the spans have to
        // come first.
        if (!check.Span(at + s.ofsTriangles, s.numTriangles, 12, at, surfaceEnd, 4, "triangles") ||
            !check.Span(at + s.ofsShaders, s.numShaders, sizeof(md3ShaderRef_t), at, surfaceEnd, 4, "shaders") ||
            !check.Span(at + s.ofsSt, s.numVerts, 8, at, surfaceEnd, 4, "texture coordinates") ||
            !check.Span(at + s.ofsXyzNormals, static_cast<int64_t>(s.numVerts) * s.numFrames,
                        sizeof(md3VertexRecord_t), at, surfaceEnd, 4, "vertices"))
            return false;
        if (!check.Triangles(at + s.ofsTriangles, s.numTriangles, s.numVerts)) return false;
        if (!CheckShaderRefs(check, at + s.ofsShaders, s.numShaders)) return false;
        at = surfaceEnd;
    }
    return true;
}

// Follows the same plan as CheckMD3, but a surface's vertices come in two blocks, whole base
// frames and packed frames, joined by two tables of 16-bit frame numbers. Those tables are checked
// entry by entry, since R_MDC_DecodeVertex uses them as indexes without a test.
bool CheckMDC(fileCheck_t &check, int64_t length) {
    const mdcFileHeader_t h = ReadRecord<mdcFileHeader_t>(check.data);
    if (h.ofsEnd < static_cast<int>(sizeof(mdcFileHeader_t)) || h.ofsEnd > length)
        return check.Fail("total size outside the file");
    check.size = h.ofsEnd;
    const int64_t end = h.ofsEnd;
    if (!check.Name(h.name, MAX_QPATH, "model name")) return false;
    // Tag names are stored once for the whole model, apart from the poses, which are stored for
    // each frame. A negative numTags is caught by the span of the names.
    if (!check.Span(h.ofsFrames, h.numFrames, sizeof(md3FrameInfo_t), sizeof(h), end, 4, "frames") ||
        !check.Span(h.ofsTagNames, h.numTags, MAX_QPATH, sizeof(h), end, 4, "tag names") ||
        !check.Span(h.ofsTags, static_cast<int64_t>(h.numFrames) * h.numTags, sizeof(mdcTagRecord_t), sizeof(h), end,
                    4, "tags"))
        return false;
    for (int i = 0; i < h.numTags; i++) {
        if (!check.Name(reinterpret_cast<const char *>(check.data + h.ofsTagNames + i * MAX_QPATH), MAX_QPATH,
                        "tag name"))
            return false;
    }
    if (h.numSurfaces < 0) return check.Fail("negative surface count");
    int64_t at = h.ofsSurfaces;
    for (int i = 0; i < h.numSurfaces; i++) {
        if (!check.Span(at, 1, sizeof(mdcSurfaceHeader_t), sizeof(h), end, 4, "surface")) return false;
        const mdcSurfaceHeader_t s = ReadRecord<mdcSurfaceHeader_t>(check.data + at);
        const int64_t surfaceEnd = at + s.ofsEnd;
        if (s.ofsEnd < static_cast<int>(sizeof(s)) || surfaceEnd > end) return check.Fail("surface chain broken");
        if (!check.Name(s.name, MAX_QPATH, "surface name")) return false;
        if (s.numVerts < 0 || s.numTriangles < 0) return check.Fail("negative vertex or triangle count");
        // Decoding starts from a base frame in every case, so there must be at least one; having
        // no packed frames is fine.
        if (s.numBaseFrames < 1 || s.numCompFrames < 0) return check.Fail("bad frame counts");
        if (!check.Span(at + s.ofsTriangles, s.numTriangles, 12, at, surfaceEnd, 4, "triangles") ||
            !check.Span(at + s.ofsShaders, s.numShaders, sizeof(md3ShaderRef_t), at, surfaceEnd, 4, "shaders") ||
            !check.Span(at + s.ofsSt, s.numVerts, 8, at, surfaceEnd, 4, "texture coordinates") ||
            !check.Span(at + s.ofsXyzNormals, static_cast<int64_t>(s.numVerts) * s.numBaseFrames,
                        sizeof(md3VertexRecord_t), at, surfaceEnd, 4, "base vertices") ||
            !check.Span(at + s.ofsXyzCompressed, static_cast<int64_t>(s.numVerts) * s.numCompFrames, 4, at,
                        surfaceEnd, 4, "packed vertices") ||
            !check.Span(at + s.ofsFrameBaseFrames, h.numFrames, 2, at, surfaceEnd, 2, "base-frame table") ||
            !check.Span(at + s.ofsFrameCompFrames, h.numFrames, 2, at, surfaceEnd, 2, "compressed-frame table"))
            return false;
        // The tables have one entry for each frame of the model, so the count comes from the file
        // header and not from the surface.
        for (int f = 0; f < h.numFrames; f++) {
            const int16_t base = ReadRecord<int16_t>(check.data + at + s.ofsFrameBaseFrames + 2 * f);
            const int16_t comp = ReadRecord<int16_t>(check.data + at + s.ofsFrameCompFrames + 2 * f);
            if (base < 0 || base >= s.numBaseFrames) return check.Fail("a frame's base frame out of range");
            // A negative entry is allowed and means that the frame is its base frame as it stands.
            // With numCompFrames at 0, only negative entries pass.
            if (comp >= s.numCompFrames) return check.Fail("a frame's compressed frame out of range");
        }
        if (!check.Triangles(at + s.ofsTriangles, s.numTriangles, s.numVerts)) return false;
        if (!CheckShaderRefs(check, at + s.ofsShaders, s.numShaders)) return false;
        at = surfaceEnd;
    }
    return true;
}

// Walks the chain by each surface's ofsEnd and tests nothing, so the file must have passed its
// check. A visitor cannot end the walk early; those that want to stop keep a flag and do nothing
// for the remaining surfaces. It must leave ofsEnd alone, which is read after the visit.
template <class Header, class Surface, class Visit>
void ForEachSurface(Header *header, const Visit &visit) {
    using Byte = std::conditional_t<std::is_const_v<Header>, const byte, byte>;
    Byte *at = reinterpret_cast<Byte *>(header) + header->ofsSurfaces;
    for (int i = 0; i < header->numSurfaces; i++) {
        auto *surface = reinterpret_cast<Surface *>(at);
        visit(surface);
        at += surface->ofsEnd;
    }
}

// Surface names are kept in lower case, and a level-of-detail suffix such
// as "_1" is dropped: "torso_1" is the surface "torso".
void NormaliseSurfaceName(char *name) {
    // Only the letters A to Z are changed, and the loop relies on the name being terminated, which
    // the file check has proved.
    for (char *c = name; *c; c++) {
        if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
    }
    const size_t n = std::strlen(name);
    // Whatever single character follows the underscore is dropped with it, so "arm_l" becomes
    // "arm" just as "torso_1" becomes "torso". The length test keeps a bare "_1" from turning into
    // an empty name.
    if (n > 2 && name[n - 2] == '_') name[n - 2] = '\0';
}

// Models known to be drawn far outside their stored bounds get a generous
// box instead.
void WidenFrames(md3FrameInfo_t *frames, int count, const char *name, bool radiusRule) {
    // The match is on any part of the name, directories included, and it is case-sensitive. It
    // widens all frames of the model whatever radiusRule says.
    const bool byName = std::strstr(name, "sherman") || std::strstr(name, "mg42");
    for (int i = 0; i < count; i++) {
        if (!byName && !(radiusRule && frames[i].radius == 1.0f)) continue;
        Vec3_Set(frames[i].bounds[0], -128, -128, -128);
        Vec3_Set(frames[i].bounds[1], 128, 128, 128);
        // The corners of the box are about 221.7 units from its middle (128 times the square root
        // of 3), so a sphere of 256 about that middle holds the whole box. localOrigin is left as
        // the file gave it.
        frames[i].radius = 256;
    }
}

// The offset is in bytes from base, whatever T is. Base is the file header for frames and tags,
// but the surface header for a surface's own blocks.
template <class T>
T *At(void *base, int64_t offset) {
    return reinterpret_cast<T *>(static_cast<byte *>(base) + offset);
}
template <class T>
const T *At(const void *base, int64_t offset) {
    return reinterpret_cast<const T *>(static_cast<const byte *>(base) + offset);
}


// Positions are 16-bit fixed point and the normal is a packed pair of angles; both are expanded to
// floats.
void DecodeMD3Vertex(const md3VertexRecord_t &v, vec3_t xyz, vec3_t normal) {
    for (int k = 0; k < 3; k++) xyz[k] = v.xyz[k] * MD3_XYZ_SCALE;
    R_DecodeLatLongNormal(normal, v.normal);
}

// Whether frame j of every surface packs against base frame b.
bool FrameCompressible(const md3FileHeader_t *md3, int base, int frame) {
    bool fits = true;
    ForEachSurface<const md3FileHeader_t, const md3SurfaceHeader_t>(md3, [&](const md3SurfaceHeader_t *s) {
        const auto *verts = At<md3VertexRecord_t>(s, s->ofsXyzNormals);
        // Once one vertex fails, this test ends the loop at once for the surfaces still to be
        // visited. All surfaces share one choice of base frames, so a single misfit decides for
        // the model.
        for (int v = 0; v < s->numVerts && fits; v++) {
            vec3_t baseXyz, baseNormal, xyz, normal, offset;
            DecodeMD3Vertex(verts[static_cast<ptrdiff_t>(base) * s->numVerts + v], baseXyz, baseNormal);
            DecodeMD3Vertex(verts[static_cast<ptrdiff_t>(frame) * s->numVerts + v], xyz, normal);
            Vec3_Subtract(xyz, baseXyz, offset);
            uint32_t packed;
            // Fails when a coordinate has moved 6.35 units or more from the base.
            if (!R_MDC_PackVertex(offset, normal, &packed)) {
                fits = false;
                break;
            }
            for (int k = 0; k < 3; k++) {
                // Unpacks the word just as R_MDC_DecodeVertex does and compares the result with
                // the true position, so rounding is judged by what will be drawn.
                const float decoded = baseXyz[k] + (static_cast<int>((packed >> (8 * k)) & 255) - 127) * MDC_OFFSET_SCALE;
                if (std::fabs(decoded - xyz[k]) > MDC_MAX_ERROR) fits = false;
            }
        }
    });
    return fits;
}

// A tag in one frame, expanded from either file form so that RE_InterpolateTag can blend both in
// the same way.
struct tagPose_t {
    vec3_t origin;
    vec3_t axis[3];
};

// Finds the first tag of that name at or after start in one frame, which must be in range. When
// there is none, it returns false and leaves the pose unwritten.
bool FindMD3Tag(const md3FileHeader_t *h, int frame, const char *name, int start, tagPose_t *pose) {
    // Records run frame by frame: with 5 tags, frame 3 begins at record 15.
    const auto *tags = At<md3TagRecord_t>(h, h->ofsTags) + static_cast<ptrdiff_t>(frame) * h->numTags;
    for (int i = start; i < h->numTags; i++) {
        if (!std::strcmp(tags[i].name, name)) {
            Vec3_Copy(tags[i].origin, pose->origin);
            for (int k = 0; k < 3; k++) Vec3_Copy(tags[i].axis[k], pose->axis[k]);
            return true;
        }
    }
    return false;
}

// One search serves all frames, since the names are stored only once; the index is then valid for
// DecodeMDCTag with any frame. Returns -1 when the name is not found.
int FindMDCTagIndex(const mdcFileHeader_t *h, const char *name, int start) {
    const auto *names = At<char>(h, h->ofsTagNames);
    for (int i = start; i < h->numTags; i++) {
        if (!std::strcmp(names + static_cast<ptrdiff_t>(i) * MAX_QPATH, name)) return i;
    }
    return -1;
}

// The pose holds three angles in place of the nine axis numbers of an MD3 tag, so the axes are
// rebuilt from them here. Neither frame nor index is checked.
void DecodeMDCTag(const mdcFileHeader_t *h, int frame, int index, tagPose_t *pose) {
    const mdcTagRecord_t &tag = At<mdcTagRecord_t>(h, h->ofsTags)[static_cast<ptrdiff_t>(frame) * h->numTags + index];
    vec3_t angles;
    for (int k = 0; k < 3; k++) {
        pose->origin[k] = tag.xyz[k] * MD3_XYZ_SCALE;
        angles[k] = tag.angles[k] * MDC_TAG_ANGLE_SCALE;
    }
    Angles_BuildAxis(angles, pose->axis);
}

// Leaves the caller a usable pose, the origin with unturned axes, and returns the -1 that
// RE_InterpolateTag passes on.
int NoTag(orientationRecord_t *tag) {
    Vec3_Clear(tag->origin);
    Axis_SetIdentity(tag->axis);
    return -1;
}

// The packed form of a tag holds 16 bits: a tag farther than 512 units (or
// not a number) in the file is held at the end of the range.
int16_t ToInt16(float value) {
    // Only a NaN differs from itself. It has to be caught before the cast, which is undefined for
    // a value that does not fit the integer type.
    if (value != value) return 0;
    if (value <= -32768.0f) return INT16_MIN;
    // A tag at 600 units arrives as 600 * 64 = 38400, is held at 32767 and reads back as about
    // 511.98.
    if (value >= 32767.0f) return INT16_MAX;
    return static_cast<int16_t>(value);
}

// Needs count to be at least 1, as a count of 0 would give -1; LoadChecked refuses models without
// frames.
int ClampFrame(int frame, int count) { return frame < 0 ? 0 : frame >= count ? count - 1 : frame; }

// The common steps of submitting an MD3 or MDC entity.
constexpr int ENTITYFLAG_COARSEST_LEVEL = 0x08;

// The level of detail an entity draws: the coarsest with the entity's
// override flag, else by the projected size of its current frame, shifted
// by r_lodbias.
template <class Header>
int ChooseLevel(const renderEntity_t &e, Header *const *levels, int numLods) {
    // Brings a level into 0 to numLods - 1, so that neither the computed level nor the bias can
    // index outside the level array.
    const auto clamp = [numLods](int level) { return level < 0 ? 0 : level >= numLods ? numLods - 1 : level; };
    if (numLods < 2) return clamp(r_lodbias->integer);
    if (e.entityFlags & ENTITYFLAG_COARSEST_LEVEL) return numLods - 1;
    const Header *h = levels[0];
    // This runs before AddModelSurfaces wraps or resets the frame numbers, so the frame may still
    // be out of range here; frame 0 then supplies the radius.
    const int frame = e.frame >= 0 && e.frame < h->numFrames ? e.frame : 0;
    const float radius = At<md3FrameInfo_t>(h, h->ofsFrames)[frame].radius;
    const orientationR_t &view = trv.view.orientation;
    // Distance from the eye measured along the view's forward axis. At zero or behind the eye the
    // fraction stays 0, which is the finest level before the bias.
    const float depth = Vec3_Dot(view.axis[0], e.origin) - Vec3_Dot(view.axis[0], view.origin);
    float fraction = 0;
    if (depth > 0) {
        const float *m = trv.view.projection;
        const float r = std::fabs(radius);
        // Puts the point at height r and distance depth through the projection matrix and divides
        // by w. With a plain perspective this is m[5] * r / depth: for m[5] = 1, r = 32 and depth
        // = 256 it gives 0.125.
        float projected = (m[5] * r - m[9] * depth + m[13]) / (m[7] * r - m[11] * depth + m[15]);
        if (projected > 1) projected = 1;
        const float scale = r_lodscale->value < 20 ? r_lodscale->value : 20;
        // A larger image gives a smaller fraction and so a finer level. With projected at 0.125
        // and a scale of 5 the fraction is 0.375, and of 3 levels that picks 1.125, cut to level
        // 1.
        if (projected != 0) fraction = 1 - projected * scale;
    }
    // A damaged frame's radius may make it no number at all.
    if (!(fraction > 0)) fraction = 0;
    if (fraction > 1) fraction = 1;
    // The level is clamped before the bias as well as after. A fraction of 1 with 3 levels gives
    // 3, which must become 2 first, or a bias of -1 would still end at level 2 and change nothing.
    return clamp(clamp(static_cast<int>(fraction * static_cast<float>(numLods))) + r_lodbias->integer);
}

// Single-player heads draw their eyelid surfaces only while they blink.
template <class Surface>
bool SkippedBlink(const Surface *surface, const renderEntity_t &e) {
    if constexpr (!zaln::kIsSinglePlayer) return false;
    // The suffix has been dropped at load, so "h_blink_1" is recognised too.
    return !(e.renderFlags & RENDERFLAG_WRAP_FRAMES) && !Ko_strcmpnocase(surface->name, "h_blink");
}

// Settles the entity's frames, culls it, lights it, and then queues each surface with the shader
// chosen for it. Corrected frame numbers are written back into the entity. The caller must have
// set trv.currentModel to the model that owns the header.
template <class Header, class Surface>
void AddModelSurfaces(trRefEntity_t *entity, Header *header, const char *caller, bool warnSkins) {
    renderEntity_t &e = entity->e;
    // Such an entity is not drawn in the direct view, but it still goes through the steps below so
    // that its shadows can be queued.
    const bool personal = (e.renderFlags & RENDERFLAG_PORTAL_VIEWS_ONLY) && !trv.view.throughPortal;
    const int frames = header->numFrames;
    if (e.renderFlags & RENDERFLAG_WRAP_FRAMES) {
        // The remainder keeps the sign, so frame -1 of 10 stays -1 and is caught by the range test
        // below. Division by zero cannot happen, as a model without frames is never loaded.
        e.frame %= frames;
        e.oldFrame %= frames;
    }
    if (e.frame < 0 || e.frame >= frames || e.oldFrame < 0 || e.oldFrame >= frames) {
        ri.printMessage(PRINT_DEVELOPER, "%s: no such frame %d to %d for '%s'\n", caller, e.oldFrame, e.frame,
                        trv.currentModel->name);
        // Both are reset even if only one was bad, so the model stands still in frame 0 and is not
        // blended with an unrelated pose.
        e.frame = e.oldFrame = 0;
    }
    const auto *frameInfo = At<md3FrameInfo_t>(header, header->ofsFrames);
    const md3FrameInfo_t &now = frameInfo[e.frame];
    const md3FrameInfo_t &old = frameInfo[e.oldFrame];

    // Returns before any lighting or queueing is done. The frame numbers must be settled by now,
    // because both frames' bounds are read.
    if (!R_ModelFramesVisible(e, now, old)) return;

    // An entity kept out of the direct view needs lighting only for its shadows, and so only when
    // r_shadows is above 1.
    if (!personal || r_shadows->integer > 1) R_EntityLighting(&trv.scene, entity);
    const int fog = R_ModelFogNum(e, now);

    // Handles below 1 or past the last skin count as no skin, and the surface's own shader list is
    // used.
    const bool skinned = e.customSkin >= 1 && e.customSkin < R_SkinCount();
    ForEachSurface<Header, Surface>(header, [&](Surface *surface) {
        // Leaves only this visit; the walk goes on with the next surface.
        if (SkippedBlink(surface, e)) return;
        shaderRecord_t *shader;
        // A custom shader overrides everything, then comes the skin, then the surface's own list,
        // and the default shader serves a surface that lists none.
        if (e.customShader) {
            shader = R_GetShaderByHandle(e.customShader);
        } else if (skinned) {
            shader = R_SkinSurfaceShader(R_SkinForHandle(e.customSkin), surface->name, e.renderFlags, warnSkins);
        } else if (surface->numShaders > 0) {
            // A negative skin number picks from the end, never before the list.
            int pick = e.skinNumber % surface->numShaders;
            // With 3 shaders, skin number -4 leaves a remainder of -1, and adding 3 makes it 2,
            // the last one.
            if (pick < 0) pick += surface->numShaders;
            shader = R_GetShaderByHandle(At<md3ShaderRef_t>(surface, surface->ofsShaders)[pick].shaderIndex);
        } else {
            shader = tr.defaultShader;
        }
        R_QueueModelShadows(surface, shader, e, personal, fog, trv.currentModel->headModel);
        if (!personal) R_QueueDrawSurface(surface, shader, fog, 0, trv.currentModel->headModel);
    });
}


}  // namespace

// Fills the table with rings of unit normals, one ring for each step of height. The lower half has
// 32+28+24+20+16+12+8+4 = 144 entries and the upper half the same without the 32, which is 112, so
// the 256 slots are filled exactly.
void R_MDC_BuildNormalTable() {
    int index = 0;
    // R_MDC_NormalIndex depends on this order: the horizon and the rings below it take slots 0 to
    // 143, those above take 144 to 255, and each half moves steadily away from the horizon. A
    // packed word stores a slot number, so another order would also change the normals of existing
    // MDC files.
    const int rings[15] = {0, -1, -2, -3, -4, -5, -6, -7, 1, 2, 3, 4, 5, 6, 7};
    for (int k : rings) {
        const double elevation = k * 11.25 * M_PI / 180.0;
        // Rings get smaller towards the poles, from 32 normals at the horizon to 4 at 78.75
        // degrees.
        const int count = 32 - 4 * (k < 0 ? -k : k);
        for (int j = 0; j < count; j++) {
            const double azimuth = j * 2.0 * M_PI / count;
            const double v[3] = {std::cos(elevation) * std::cos(azimuth), std::cos(elevation) * std::sin(azimuth),
                                 std::sin(elevation)};
            // All normals of one ring get exactly the same z, which is how R_MDC_NormalIndex tells
            // where a ring ends.
            for (int c = 0; c < 3; c++) {
                double rounded = std::round(v[c] * 1e6) / 1e6;
                if (rounded == 0) rounded = 0;  // no negative zeros
                mdcNormalTable[index][c] = static_cast<float>(rounded);
            }
            index++;
        }
    }
}

// Finds the ring nearest in height first and then the best direction within it, without comparing
// all 256 normals. For a z of 0.5 it passes 0.195 and 0.383, settles on 0.556, whose ring starts
// at slot 196, and searches the 20 normals there. The result is from 0 to 255 and so fits the top
// byte of a packed vertex.
int R_MDC_NormalIndex(const vec3_t n) {
    // The limit is half the height of the first upper ring (0.19509), midway between it and the
    // horizon.
    const bool upper = n[2] > 0.097545f;
    const int first = upper ? 144 : 0, last = upper ? 255 : 143;
    int ring = first;
    float best = 1e30f;
    for (int i = first; i <= last; i++) {
        // Only the first slot of each ring is compared, since the others have the same z.
        if (i != first && mdcNormalTable[i][2] == mdcNormalTable[i - 1][2]) continue;
        const float z = mdcNormalTable[i][2];
        const float diff = std::fabs(n[2] - z);
        if (diff < best) {
            best = diff;
            ring = i;
        }
        // Heights within a half run one way, so once a ring lies beyond the wanted z, the later
        // ones are only farther off. The test follows the comparison so that this ring is still
        // considered.
        if (upper ? z > n[2] : z < n[2]) break;
    }
    int pick = ring;
    float bestDot = -1e30f;
    // Both normals have about unit length, so the largest dot product marks the smallest angle.
    for (int i = ring; i <= 255 && mdcNormalTable[i][2] == mdcNormalTable[ring][2]; i++) {
        const float d = Vec3_Dot(mdcNormalTable[i], n);
        if (d > bestDot) {
            bestDot = d;
            pick = i;
        }
    }
    return pick;
}

// Puts the x, y and z offsets into the three low bytes and the normal's slot into the top one. On
// false, *packed is not written.
bool R_MDC_PackVertex(const vec3_t offset, const vec3_t normal, uint32_t *packed) {
    uint32_t word = 0;
    for (int k = 0; k < 3; k++) {
        // Written as a negated "less than" so that a NaN is refused as well.
        if (!(std::fabs(offset[k]) < MDC_MAX_OFFSET)) return false;
        // Adding 0.025, half a step, makes the cut to an integer round to the nearest step: 1.0
        // gives 147.5, stored as 147, which is 20 steps above 127. Within the allowed offsets the
        // value stays between 0.5 and 254.5, so it fits a byte.
        const auto b = static_cast<uint32_t>(std::fabs((offset[k] + 0.025f) * 20 + 127));
        word |= (b & 255) << (8 * k);
    }
    *packed = word | static_cast<uint32_t>(R_MDC_NormalIndex(normal)) << 24;
    return true;
}

// Decodes vertex v of one frame, first from its base frame and then, where the frame is packed, by
// adding the small offsets. The frame and vertex numbers must be in range, since only the tables'
// contents were checked at load.
void R_MDC_DecodeVertex(const mdcSurfaceHeader_t *s, int frame, int v, vec3_t xyz, vec3_t normal) {
    const int base = At<int16_t>(s, s->ofsFrameBaseFrames)[frame];
    const int comp = At<int16_t>(s, s->ofsFrameCompFrames)[frame];
    DecodeMD3Vertex(At<md3VertexRecord_t>(s, s->ofsXyzNormals)[static_cast<ptrdiff_t>(base) * s->numVerts + v], xyz,
                    normal);
    // A base frame has a negative entry here and keeps the exact position and normal just read.
    if (s->numCompFrames > 0 && comp >= 0) {
        const uint32_t packed = At<uint32_t>(s, s->ofsXyzCompressed)[static_cast<ptrdiff_t>(comp) * s->numVerts + v];
        for (int k = 0; k < 3; k++)
            xyz[k] += (static_cast<int>((packed >> (8 * k)) & 255) - 127) * MDC_OFFSET_SCALE;
        // The packed form holds a whole normal of its own, not a change to the base's, so it
        // replaces the one decoded above.
        Vec3_Copy(mdcNormalTable[packed >> 24], normal);
    }
}

namespace {

// What differs between loading the two forms.
struct loaderKind_t {
    const char *loader;
    int version;
    // On false the reason is left in the check's fault text, which LoadChecked prints.
    bool (*check)(fileCheck_t &, int64_t);
    // Overwrites the ident of every surface in the loaded copy.
    int surfaceType;
    bool radiusRule;  // frames of radius 1.0 are widened (MD3 only)
};

// Checks the file and copies it (onto the engine hunk, or a temporary
// block when it is to be converted); null when it cannot be used.
template <class Header, class Surface>
Header *LoadChecked(modelRecord_t *model, const void *buffer, int length, const char *name, const loaderKind_t &kind,
                    bool temporary) {
    // Must come before the header is read, or a short buffer would be read past its end.
    if (length < static_cast<int>(sizeof(Header))) {
        R_ModelFileDamaged(kind.loader, name, "shorter than its header");
        return nullptr;
    }
    const Header h = ReadRecord<Header>(static_cast<const byte *>(buffer));
    if (h.version != kind.version) {
        ri.printMessage(PRINT_WARNING, "%s: %s has wrong version (%i should be %i)\n", kind.loader, name, h.version,
                        kind.version);
        return nullptr;
    }
    // Frame clamping, the wrapping of frame numbers and the conversion, which takes frame 0 as its
    // first base, all need at least one frame.
    if (h.numFrames < 1) {
        ri.printMessage(PRINT_WARNING, "%s: %s has no frames\n", kind.loader, name);
        return nullptr;
    }
    fileCheck_t check{static_cast<const byte *>(buffer), 0, {}};
    // From here on the chain of surfaces and all the offsets can be followed.
    if (!kind.check(check, length)) {
        R_ModelFileDamaged(kind.loader, name, check.fault);
        return nullptr;
    }
    // A surface too large to draw makes the model unusable, not the game:
    // the registration fails and those after it go on.
    std::string fault;
    ForEachSurface<const Header, const Surface>(static_cast<const Header *>(buffer), [&](const Surface *s) {
        // The walk cannot be stopped, so only the first surface that is too large is reported.
        if (fault.empty()) fault = R_ModelSurfaceLimitFault(kind.loader, name, s->numVerts, s->numTriangles);
    });
    if (!fault.empty()) {
        ri.printMessage(PRINT_WARNING, "WARNING: %s\n", fault.c_str());
        return nullptr;
    }

    // Counted only once nothing can refuse the file any more, so a failed load leaves the model
    // unchanged.
    model->dataSize += h.ofsEnd;
    // A temporary block belongs to R_MDC_ConvertMD3, which frees it when the MDC is built.
    void *data = temporary ? ri.hunkAllocTemp(h.ofsEnd) : ri.hunkAlloc(h.ofsEnd, 1);
    std::memcpy(data, buffer, static_cast<size_t>(h.ofsEnd));
    auto *header = static_cast<Header *>(data);
    // The edits from here on are made on the copy; the caller's buffer is const and stays as it
    // was read.
    WidenFrames(At<md3FrameInfo_t>(data, header->ofsFrames), header->numFrames, name, kind.radiusRule);
    ForEachSurface<Header, Surface>(header, [&](Surface *surface) {
        surface->ident = kind.surfaceType;
        NormaliseSurfaceName(surface->name);
    });
    return header;
}

constexpr loaderKind_t MD3_LOADER = {"R_LoadMD3", MD3_VERSION, CheckMD3, ST_MD3, true};
constexpr loaderKind_t MDC_LOADER = {"R_LoadMDC", MDC_VERSION, CheckMDC, ST_MDC, false};

}  // namespace

// Returns 1 on success and 0 on failure, after a warning. With r_compressModels set, the MD3 lives
// only until its conversion and the model ends up as an MDC.
int R_LoadMD3(modelRecord_t *model, int lod, const void *buffer, int length, const char *name) {
    const bool compress = r_compressModels->integer != 0;
    md3FileHeader_t *header =
        LoadChecked<md3FileHeader_t, md3SurfaceHeader_t>(model, buffer, length, name, MD3_LOADER, compress);
    if (!header) return 0;
    model->kind = MODEL_MD3;
    model->md3[lod] = header;
    // Has to run before the conversion, which copies the shader records byte for byte and does not
    // resolve them again.
    R_ResolveModelShaders(model);
    if (compress) return R_MDC_ConvertMD3(model, lod, name);
    return 1;
}

// The file is already in its final form, so the copy goes straight to the permanent hunk and no
// conversion follows.
int R_LoadMDC(modelRecord_t *model, int lod, const void *buffer, int length, const char *name) {
    mdcFileHeader_t *header =
        LoadChecked<mdcFileHeader_t, mdcSurfaceHeader_t>(model, buffer, length, name, MDC_LOADER, false);
    if (!header) return 0;
    model->kind = MODEL_MDC;
    model->mdc[lod] = header;
    R_ResolveModelShaders(model);
    return 1;
}

// Picks the base frames, adds up the exact size, fills one block with the MDC and then releases
// the MD3. The MD3 in the given slot must be a temporary block that has been checked and had its
// shaders resolved.
int R_MDC_ConvertMD3(modelRecord_t *model, int lod, const char *name) {
    md3FileHeader_t *md3 = model->md3[lod];
    const int frames = md3->numFrames, tags = md3->numTags;

    // Frame 0 is a base; a later frame that some surface cannot express
    // against the latest base becomes one.
    std::vector<int> baseOf(static_cast<size_t>(frames));
    std::vector<bool> isBase(static_cast<size_t>(frames), false);
    int latestBase = 0, numBase = 1;
    isBase[0] = true;
    for (int j = 1; j < frames; j++) {
        // A frame is tried against the latest base only, never an older one. If frame 3 of 5 does
        // not fit base 0 but frame 4 fits frame 3, baseOf is 0, 0, 0, 3, 3, with 2 base frames and
        // 3 packed ones.
        if (!FrameCompressible(md3, latestBase, j)) {
            latestBase = j;
            isBase[static_cast<size_t>(j)] = true;
            numBase++;
        }
        baseOf[static_cast<size_t>(j)] = latestBase;
    }
    const int numComp = frames - numBase;

    // The header, the frames, one name for each tag, and a 12-byte pose for each tag in each
    // frame. This sum must agree with the offsets set below, since it is the size of the block
    // they are written into.
    int64_t size = 112 + 56LL * frames + 64LL * tags + 12LL * frames * tags;
    ForEachSurface<md3FileHeader_t, md3SurfaceHeader_t>(md3, [&](md3SurfaceHeader_t *s) {
        // In units of 4 bytes: two 16-bit table entries per frame, 17 for a shader, 3 for a
        // triangle. A vertex takes 2 for texture coordinates, 2 in each base frame and 1 in each
        // packed one, which is numBase + frames + 2. With 5 frames, 2 of them bases, that is 9, or
        // 36 bytes.
        size += 124 + 4LL * (frames + 17LL * s->numShaders + static_cast<int64_t>(numBase + frames + 2) * s->numVerts +
                             3LL * s->numTriangles);
    });
    ri.printMessage(PRINT_ALL, "Compressed %s. Old = %i, New = %i\n", name, md3->ofsEnd, static_cast<int>(size));
    void *data = ri.hunkAlloc(static_cast<int>(size), 1);
    auto *mdc = static_cast<mdcFileHeader_t *>(data);
    std::memcpy(mdc->ident, "VXPC", 4);
    mdc->version = MDC_VERSION;
    std::memcpy(mdc->name, md3->name, sizeof(mdc->name));
    mdc->flags = md3->flags;
    mdc->numFrames = frames;
    mdc->numTags = tags;
    mdc->numSurfaces = md3->numSurfaces;
    mdc->numSkins = md3->numSkins;
    mdc->ofsFrames = static_cast<int32_t>(sizeof(mdcFileHeader_t));
    mdc->ofsTagNames = mdc->ofsFrames + 56 * frames;
    mdc->ofsTags = mdc->ofsTagNames + 64 * tags;
    mdc->ofsSurfaces = mdc->ofsTags + 12 * frames * tags;
    mdc->ofsEnd = static_cast<int32_t>(size);

    // These are the frames as LoadChecked left them, so widened bounds carry over.
    std::memcpy(At<byte>(data, mdc->ofsFrames), At<byte>(md3, md3->ofsFrames), 56 * static_cast<size_t>(frames));
    const auto *md3Tags = At<md3TagRecord_t>(md3, md3->ofsTags);
    // The names come from frame 0 and stand for tag t of every frame from now on.
    for (int t = 0; t < tags; t++) std::memcpy(At<char>(data, mdc->ofsTagNames + 64 * t), md3Tags[t].name, 64);
    auto *mdcTags = At<mdcTagRecord_t>(data, mdc->ofsTags);
    // Poses keep the MD3's order, all tags of frame 0 and then those of frame 1, which is what
    // DecodeMDCTag expects.
    for (int i = 0; i < frames * tags; i++) {
        vec3_t angles;
        Axis_ExtractAngles(md3Tags[i].axis, angles);
        for (int k = 0; k < 3; k++) {
            // Kept in steps of 1/64 unit, the same as vertex positions.
            mdcTags[i].xyz[k] = ToInt16(md3Tags[i].origin[k] * 64);
            mdcTags[i].angles[k] = ToInt16(angles[k] / MDC_TAG_ANGLE_SCALE);
        }
    }

    byte *out = At<byte>(data, mdc->ofsSurfaces);
    ForEachSurface<md3FileHeader_t, md3SurfaceHeader_t>(md3, [&](md3SurfaceHeader_t *s) {
        auto *d = reinterpret_cast<mdcSurfaceHeader_t *>(out);
        const int verts = s->numVerts;
        d->ident = ST_MDC;
        std::memcpy(d->name, s->name, sizeof(d->name));
        d->flags = s->flags;
        d->numBaseFrames = numBase;
        d->numCompFrames = numComp;
        d->numShaders = s->numShaders;
        d->numVerts = verts;
        d->numTriangles = s->numTriangles;
        // The blocks follow one another without gaps, each offset being the last one plus the size
        // of the block before it.
        d->ofsTriangles = static_cast<int32_t>(sizeof(mdcSurfaceHeader_t));
        d->ofsShaders = d->ofsTriangles + 12 * s->numTriangles;
        d->ofsSt = d->ofsShaders + 68 * s->numShaders;
        d->ofsXyzNormals = d->ofsSt + 8 * verts;
        d->ofsXyzCompressed = d->ofsXyzNormals + 8 * verts * numBase;
        d->ofsFrameBaseFrames = d->ofsXyzCompressed + 4 * verts * numComp;
        d->ofsFrameCompFrames = d->ofsFrameBaseFrames + 2 * frames;
        // The two 16-bit tables together take 4 bytes per frame, so the next surface starts
        // aligned to 4 whether the frame count is odd or even.
        d->ofsEnd = d->ofsFrameCompFrames + 2 * frames;
        std::memcpy(out + d->ofsTriangles, At<byte>(s, s->ofsTriangles), 12 * static_cast<size_t>(s->numTriangles));
        std::memcpy(out + d->ofsShaders, At<byte>(s, s->ofsShaders), 68 * static_cast<size_t>(s->numShaders));
        std::memcpy(out + d->ofsSt, At<byte>(s, s->ofsSt), 8 * static_cast<size_t>(verts));
        const auto *source = At<md3VertexRecord_t>(s, s->ofsXyzNormals);
        auto *bases = reinterpret_cast<md3VertexRecord_t *>(out + d->ofsXyzNormals);
        auto *packed = reinterpret_cast<uint32_t *>(out + d->ofsXyzCompressed);
        auto *baseTable = reinterpret_cast<int16_t *>(out + d->ofsFrameBaseFrames);
        auto *compTable = reinterpret_cast<int16_t *>(out + d->ofsFrameCompFrames);
        // Slots count the frames as stored, not as numbered in the model. With 5 frames and bases
        // at 0 and 3, the base table reads 0, 0, 0, 1, 1 and the packed table -1, 0, 1, -1, 2.
        int baseSlot = -1, compSlot = 0;
        for (int j = 0; j < frames; j++) {
            const md3VertexRecord_t *frame = source + static_cast<ptrdiff_t>(j) * verts;
            if (isBase[static_cast<size_t>(j)]) {
                baseSlot++;
                // Base frames are copied unchanged and lose no precision.
                std::memcpy(bases + static_cast<ptrdiff_t>(baseSlot) * verts, frame, 8 * static_cast<size_t>(verts));
                baseTable[j] = static_cast<int16_t>(baseSlot);
                compTable[j] = -1;
                continue;
            }
            // Offsets are taken from the same source frame that FrameCompressible tried, which is
            // also the one last copied into baseSlot.
            const md3VertexRecord_t *base = source + static_cast<ptrdiff_t>(baseOf[static_cast<size_t>(j)]) * verts;
            for (int v = 0; v < verts; v++) {
                vec3_t baseXyz, baseNormal, xyz, normal, offset;
                DecodeMD3Vertex(base[v], baseXyz, baseNormal);
                DecodeMD3Vertex(frame[v], xyz, normal);
                Vec3_Subtract(xyz, baseXyz, offset);
                // FrameCompressible has already packed these same vertices with success, so a
                // failure here would mean that the two no longer agree.
                if (!R_MDC_PackVertex(offset, normal, &packed[static_cast<ptrdiff_t>(compSlot) * verts + v]))
                    R_Error(ERRLVL_DROP, "R_MDC_ConvertMD3: tried to compress an unsuitable frame\n");
            }
            baseTable[j] = static_cast<int16_t>(baseSlot);
            compTable[j] = static_cast<int16_t>(compSlot++);
        }
        // Moves on by the size just written, so the surfaces form the chain that ForEachSurface
        // walks.
        out += d->ofsEnd;
    });

    model->kind = MODEL_MDC;
    model->mdc[lod] = mdc;
    ri.hunkFreeTemp(md3);
    // RE_InterpolateTag looks at md3[0] before mdc[0], so a pointer left here would lead it into
    // the freed block.
    model->md3[lod] = nullptr;
    return 1;
}

// Writes the tag's pose, blended between the entity's two frames, and returns its index. When the
// tag is not found in an MD3 or MDC, or the model has none of the three forms, the pose is reset
// and the result is -1.
int RE_InterpolateTag(orientationRecord_t *tag, const renderEntity_t *entity, const char *tagName, int startIndex) {
    char name[MAX_QPATH];
    Ko_strncpyz(name, tagName, sizeof(name));
    // A negative first index would read before the tags.
    if (startIndex < 0) startIndex = 0;
    const modelRecord_t *model = R_ModelForHandle(entity->modelHandle);
    // backLerp is the old frame's share: at 0.25, an old origin of 10 and a new one of 20 give
    // 17.5.
    const float back = entity->backLerp, front = 1 - back;
    tagPose_t now, old;
    int found = -1;
    // Tags are read from level 0 whatever level is drawn, so an attached model does not jump when
    // the level changes.
    if (model->md3[0]) {
        const md3FileHeader_t *h = model->md3[0];
        // Frame numbers outside the model are held at its first or last frame and not refused.
        const int frame = ClampFrame(entity->frame, h->numFrames), oldFrame = ClampFrame(entity->oldFrame, h->numFrames);
        if (h->numTags < startIndex) return NoTag(tag);
        // Each frame is searched by name on its own, since an MD3 repeats the names and could
        // order them differently. Both searches must succeed, as the blend needs both poses.
        if (!FindMD3Tag(h, oldFrame, name, startIndex, &old) || !FindMD3Tag(h, frame, name, startIndex, &now))
            return NoTag(tag);
        const auto *tags = At<md3TagRecord_t>(h, h->ofsTags) + static_cast<ptrdiff_t>(frame) * h->numTags;
        // FindMD3Tag reports only the pose, so the index to return is looked up again in the
        // current frame.
        for (int i = startIndex; i < h->numTags; i++) {
            if (!std::strcmp(tags[i].name, name)) {
                found = i;
                break;
            }
        }
    } else if (model->mdc[0]) {
        const mdcFileHeader_t *h = model->mdc[0];
        const int frame = ClampFrame(entity->frame, h->numFrames), oldFrame = ClampFrame(entity->oldFrame, h->numFrames);
        // The single list of names makes one index good for both frames.
        found = FindMDCTagIndex(h, name, startIndex);
        if (found < 0) return NoTag(tag);
        DecodeMDCTag(h, oldFrame, found, &old);
        DecodeMDCTag(h, frame, found, &now);
    } else if (model->mdsData) {
        // The skeleton answers for its own frames.
        renderEntity_t clamped = *entity;
        const auto *h = static_cast<const mdsFileHeader_t *>(model->mdsData);
        // The entity is const, so its frame numbers are clamped in a copy; the torso has a frame
        // pair of its own.
        clamped.frame = ClampFrame(entity->frame, h->numFrames);
        clamped.oldFrame = ClampFrame(entity->oldFrame, h->numFrames);
        clamped.torsoFrame = ClampFrame(entity->torsoFrame, h->numFrames);
        clamped.oldTorsoFrame = ClampFrame(entity->oldTorsoFrame, h->numFrames);
        // The tag is filled in by this call, so the blending below is skipped.
        const int index = R_GetMDSTag(tag, h, startIndex, &clamped, name);
        return index < 0 ? -1 : index;
    } else {
        return NoTag(tag);
    }
    for (int k = 0; k < 3; k++) {
        tag->origin[k] = old.origin[k] * back + now.origin[k] * front;
        for (int r = 0; r < 3; r++) tag->axis[r][k] = old.axis[r][k] * back + now.axis[r][k] * front;
    }
    // A weighted mean of two unit axes is shorter than either unless they agree: halfway between
    // two at right angles it is about 0.707 long. Without this step the attached model would
    // shrink.
    for (int r = 0; r < 3; r++) Vec3_Normalize(tag->axis[r]);
    return found;
}

// The level is chosen from the frame number the client sent, before AddModelSurfaces corrects it.
void R_AddMD3Surfaces(trRefEntity_t *entity) {
    const modelRecord_t *model = trv.currentModel;
    AddModelSurfaces<md3FileHeader_t, md3SurfaceHeader_t>(
        entity, model->md3[ChooseLevel(entity->e, model->md3, model->numLods)], "R_AddMD3Surfaces", true);
}

void R_AddMDCSurfaces(trRefEntity_t *entity) {
    const modelRecord_t *model = trv.currentModel;
    AddModelSurfaces<mdcFileHeader_t, mdcSurfaceHeader_t>(
        entity, model->mdc[ChooseLevel(entity->e, model->mdc, model->numLods)], "R_AddMDCSurfaces",
                                                          false);
}

// Looks at the vertex count first and reports only the first limit broken. Text that does not fit
// the buffer is cut off.
std::string R_ModelSurfaceLimitFault(const char *loader, const char *name, int numVerts, int numTriangles) {
    char text[MAX_QPATH * 4];
    if (numVerts > MAX_SURFACE_VERTEXES) {
        std::snprintf(text, sizeof(text), "%s: %s has more than %i verts on a surface (%i)", loader, name,
                      MAX_SURFACE_VERTEXES, numVerts);
        return text;
    }
    // Multiplied in 64 bits, because three times a large triangle count from a file could overflow
    // an int and slip under the limit.
    if (static_cast<int64_t>(numTriangles) * 3 > MAX_SURFACE_INDEXES) {
        std::snprintf(text, sizeof(text), "%s: %s has more than %i triangles on a surface (%i)", loader, name,
                      MAX_SURFACE_INDEXES / 3, numTriangles);
        return text;
    }
    return {};
}

// Always returning 0 lets a loader warn and report failure in a single return statement.
int R_ModelFileDamaged(const char *loader, const char *name, const std::string &why) {
    ri.printMessage(PRINT_WARNING, "WARNING: %s: %s is damaged (%s)\n", loader, name, why.c_str());
    return 0;
}
