// What a batch's shader makes of its vertexes at draw time: waveforms
// against the shader time, vertex deformations, each stage's colours and
// alpha, and each stage's texture coordinates with their modifiers. All
// per-vertex work reads 1024-entry tables with a 10-bit mask.
#include "renderer/tr_local.h"

#include <cmath>
#include <cstring>

namespace {

// Turns the shared batch in tess into what a stage draws. RB_ApplyDeforms edits positions and
// normals in place, or empties the batch and rebuilds its quads; RB_StageColors and
// RB_StageTexCoords then fill svarsColors and svarsTexcoords from the result, so the deforms have
// to run first. Waveforms go through a function table and a masked index, while noise uses its own
// lattice, which R_InitNoiseTable must fill beforehand. The current entity, its orientation and
// the view come from backEnd. Fog coordinates serve both as a texture source and as the input for
// fading colours.
constexpr int NOISE_SIZE = 256;
constexpr int NOISE_MASK = NOISE_SIZE - 1;
float noiseTable[NOISE_SIZE];
int noisePermutation[NOISE_SIZE];

// A table index of a scaled phase (1024 a turn). Shader times and script
// values are unbounded, so the conversion is held inside the range first.
inline int IndexOf(double scaled) {
    // Written as a negated range test so that NaN, which fails both comparisons, also gives index
    // 0. The bound of 4e18 lies inside the 64-bit range of about 9.2e18, beyond which the cast
    // below would be undefined.
    if (!(scaled > -4.0e18 && scaled < 4.0e18)) return 0;
    // The mask wraps negative phases as well as large ones: 1.25 turns is 1280, which wraps to
    // 256, and -0.25 turns is -256, which wraps to 768. Going through 64 bits keeps long shader
    // times from overflowing an int.
    return static_cast<int>(static_cast<int64_t>(scaled) & (FUNCTABLE_SIZE - 1));
}
inline int TableIndex(double turns) { return IndexOf(turns * FUNCTABLE_SIZE); }

inline int Clamp255(double value) {
    // Negated so that NaN becomes 0 along with zero and the negatives; the cast at the end then
    // sees only values between 0 and 255.
    if (!(value > 0)) return 0;
    if (value >= 255) return 255;
    return static_cast<int>(value);
}

float *TableForFunc(int func) {
    switch (func) {
    case GENFUNC_SIN: return tr.sinTable;
    case GENFUNC_TRIANGLE: return tr.triangleTable;
    case GENFUNC_SQUARE: return tr.squareTable;
    case GENFUNC_SAWTOOTH: return tr.sawToothTable;
    case GENFUNC_INVERSE_SAWTOOTH: return tr.inverseSawToothTable;
    // GENFUNC_NOISE has no table and would end up here, which is why the colour waveform in
    // RB_StageColors tests for it before it evaluates a wave.
    default:
        R_Error(ERRLVL_DROP, "TableForFunc called with invalid function '%d' in shader '%s'\n", func,
                tess.shader ? tess.shader->name : "");
    }
}

// Phase is counted in turns and frequency in turns per unit of shader time. With the sine table,
// base 0.5, amplitude 0.5, phase 0.25 and time 0, the index is 256, the table gives 1 and the
// result is 1.0.
float WaveValue(const float *table, float base, float amplitude, float phase, float frequency) {
    return table[TableIndex(phase + tess.shaderTime * frequency)] * amplitude + base;
}

float EvalWaveForm(const waveform_t &wave) {
    return WaveValue(TableForFunc(wave.func), wave.base, wave.amplitude, wave.phase, wave.frequency);
}

float EvalWaveFormClamped(const waveform_t &wave) {
    const float value = EvalWaveForm(wave);
    if (value < 0) return 0;
    if (value > 1) return 1;
    return value;
}

bool CurrentEntityIsWorld() {
    // No entity at all and the 2D entity both count as the world here, so callers use the view
    // axes unrotated for them and may rely on a non-null entity when this returns false.
    return !backEnd.currentEntity || backEnd.currentEntity->e.entityNumber == ENTITYNUM_WORLD ||
           backEnd.currentEntity == &backEnd.entity2D;
}

// A world-space direction in the current entity's model space.
void ToModelSpace(const vec3_t in, vec3_t out) {
    const orientationR_t &orientation = backEnd.orientation;
    // Dotting with the three axes undoes the entity's rotation without building an inverse matrix.
    // That holds for perpendicular axes of unit length; longer axes lengthen the result as well.
    for (int i = 0; i < 3; i++) out[i] = Vec3_Dot(in, orientation.axis[i]);
}

// The current entity's rise direction, a zero one first made (0, 0, 1).
float *RiseDirection() {
    // Returns a pointer into the entity itself, so the default written below stays there for later
    // deforms and stages. Callers must have checked that there is a current entity.
    float *rise = backEnd.currentEntity->e.riseDirection;
    if (rise[0] == 0 && rise[1] == 0 && rise[2] == 0) rise[2] = 1;
    return rise;
}

// ---------------------------------------------------------------------------
// Deformations

void DeformWave(const vertexDeform_t &deform) {
    const waveform_t &wave = deform.wave;
    // A negative frequency is a flag: the vertexes are pushed along the entity's rise direction
    // instead of along their own normals, and the sign is dropped before the wave is evaluated.
    if (wave.frequency < 0) {
        if (!backEnd.currentEntity) return;
        const float *rise = RiseDirection();
        vec3_t direction = {rise[0], rise[1], rise[2]};
        // Only an entity with a model has its direction rotated; otherwise the rise direction is
        // used as it stands, in the same space as the vertexes.
        if (backEnd.currentEntity->e.modelHandle) ToModelSpace(rise, direction);
        // The push is weaker the further the rise direction leans from vertical: a unit direction
        // straight up or down keeps the full 1.0, a horizontal one gets 0.4. The unrotated z is
        // used, so the entity's own rotation does not alter the strength.
        const float scale = 0.4f + 0.6f * std::fabs(rise[2]);
        for (float &d : direction) d *= scale;
        float frequency = -wave.frequency;
        bool reversed = false;
        // A second flag is packed into the magnitude: -1001 becomes 1001, which is above 999, so
        // the wave runs at frequency 2 with its push reversed.
        if (frequency > 999) {
            frequency -= 999;
            reversed = true;
        }
        const float *table = TableForFunc(wave.func);
        for (int i = 0; i < tess.numVertexes; i++) {
            float *xyz = tess.xyz[i];
            // The coordinate sum shifts the phase per vertex, so the wave travels across the
            // surface. Vertexes at the same position get the same offset and so the same wave
            // value. The sum is read before this vertex is moved.
            const float offset = (xyz[0] + xyz[1] + xyz[2]) * deform.spread;
            const float w = WaveValue(table, wave.base, wave.amplitude, wave.phase + offset, frequency);
            const float d = Vec3_Dot(tess.normal[i], direction);
            // Only vertexes whose normal and wave value agree in sign are moved, so at a given
            // wave value one side of the shape stretches while the other stays put. The test comes
            // before the reversal, which changes the direction of the push but not the choice of
            // vertexes.
            if (d * w <= 0) continue;
            const float amount = reversed ? d * -w : d * w;
            for (int k = 0; k < 3; k++) xyz[k] += direction[k] * amount;
        }
        return;
    }
    // With no frequency the wave depends on neither time nor position, so it is evaluated once and
    // the whole batch is pushed out along its normals by one amount.
    if (wave.frequency == 0) {
        const float scale = EvalWaveForm(wave);
        for (int i = 0; i < tess.numVertexes; i++)
            for (int k = 0; k < 3; k++) tess.xyz[i][k] += tess.normal[i][k] * scale;
        return;
    }
    const float *table = TableForFunc(wave.func);
    for (int i = 0; i < tess.numVertexes; i++) {
        float *xyz = tess.xyz[i];
        const float offset = (xyz[0] + xyz[1] + xyz[2]) * deform.spread;
        const float scale = WaveValue(table, wave.base, wave.amplitude, wave.phase + offset, wave.frequency);
        for (int k = 0; k < 3; k++) xyz[k] += tess.normal[i][k] * scale;
    }
}

void DeformNormals(const vertexDeform_t &deform) {
    for (int i = 0; i < tess.numVertexes; i++) {
        const float *xyz = tess.xyz[i];
        float *normal = tess.normal[i];
        const float t = tess.shaderTime * deform.wave.frequency;
        for (int k = 0; k < 3; k++) {
            // The three components sample the noise 100 units apart in x, so they do not all get
            // the same value and the normal is tilted rather than just scaled. The noise's fourth
            // axis is time, which makes the tilt drift smoothly.
            normal[k] += R_NoiseValue(0.98f * xyz[0] + 100.0f * static_cast<float>(k), 0.98f * xyz[1],
                                      0.98f * xyz[2], t) *
                         deform.wave.amplitude;
        }
        // Adding noise changes the length, and later lighting and environment mapping use the
        // normal as a unit vector.
        Vec3_NormalizeFast(normal);
    }
}

void DeformBulge(const vertexDeform_t &deform) {
    // Milliseconds become seconds here. The clock is the scene's and not tess.shaderTime, and the
    // sum is kept in double so that a large time does not swallow the small per-vertex offset.
    const double now = static_cast<double>(backEnd.sceneTimeMs) * deform.bulgeSpeed * 0.001;
    for (int i = 0; i < tess.numVertexes; i++) {
        const double offset = tess.texCoords0[i][0] * deform.bulgeWidth + now;
        // The offset is in radians: 162.97466 is 1024 / (2 * pi), so an offset of 2 * pi comes to
        // 1024 and wraps to index 0. The bulge therefore follows the first texture coordinate
        // along the surface.
        const float scale = tr.sinTable[IndexOf(offset * 162.97466)] * deform.bulgeHeight;
        for (int k = 0; k < 3; k++) tess.xyz[i][k] += tess.normal[i][k] * scale;
    }
}

void DeformMove(const vertexDeform_t &deform) {
    const float scale = EvalWaveForm(deform.wave);
    for (int i = 0; i < tess.numVertexes; i++)
        for (int k = 0; k < 3; k++) tess.xyz[i][k] += deform.moveVector[k] * scale;
}

// The counts of a batch of quads: warnings only.
void CheckQuadCounts(const char *kind) {
    // Four vertexes and six indexes make a quad, so 8 vertexes call for 12 indexes. The sprite
    // deforms carry on after a warning, and their loop bounds pass over an incomplete last quad.
    if (tess.numVertexes & 3)
        ri.printMessage(PRINT_WARNING, "%s shader %s had odd vertex count", kind, tess.shader->name);
    if (tess.numIndexes != (tess.numVertexes >> 2) * 6)
        ri.printMessage(PRINT_WARNING, "%s shader %s had odd index count", kind, tess.shader->name);
}

void AutospriteDeform() {
    CheckQuadCounts("Autosprite");
    const int oldVertexes = tess.numVertexes;
    // Only the counts are cleared, so RB_AddQuad refills the batch from its start while the loop
    // still reads the old data. This works because a quad is read in full before its replacement
    // is added.
    tess.numVertexes = tess.numIndexes = 0;
    vec3_t left, up;
    if (!CurrentEntityIsWorld()) {
        ToModelSpace(backEnd.viewOrientation.axis[1], left);
        ToModelSpace(backEnd.viewOrientation.axis[2], up);
    } else {
        for (int k = 0; k < 3; k++) {
            left[k] = backEnd.viewOrientation.axis[1][k];
            up[k] = backEnd.viewOrientation.axis[2][k];
        }
    }
    // The quads are rebuilt from their old vertexes, which stay in place
    // ahead of the new ones.
    for (int i = 0; i + 3 < oldVertexes; i += 4) {
        vec3_t centre;
        for (int k = 0; k < 3; k++)
            centre[k] = (tess.xyz[i][k] + tess.xyz[i + 1][k] + tess.xyz[i + 2][k] + tess.xyz[i + 3][k]) * 0.25f;
        vec3_t delta = {tess.xyz[i][0] - centre[0], tess.xyz[i][1] - centre[1], tess.xyz[i][2] - centre[2]};
        // The distance from centre to corner is half a diagonal, and 0.707 turns it into half a
        // side. A square of side 2 has corners 1.414 from its centre, which gives a radius of 1.
        const float radius = std::sqrt(Vec3_Dot(delta, delta)) * 0.707f;
        vec3_t l, u;
        for (int k = 0; k < 3; k++) {
            l[k] = left[k] * radius;
            u[k] = up[k] * radius;
        }
        // A mirrored view reverses handedness, so the left vector is flipped to keep the quad's
        // winding facing the viewer.
        if (backEnd.viewIsMirror)
            for (float &v : l) v = -v;
        if (backEnd.currentEntity && backEnd.currentEntity->e.nonNormalizedAxes) {
            const float *axis0 = backEnd.currentEntity->e.axis[0];
            const float length = std::sqrt(Vec3_Dot(axis0, axis0));
            // An axis of length 2 halves both quad vectors. A zero axis gives 0 rather than a
            // division by zero, and the quad collapses to its centre.
            const float inverse = length ? 1.0f / length : 0.0f;
            for (int k = 0; k < 3; k++) {
                l[k] *= inverse;
                u[k] *= inverse;
            }
        }
        byte colour[4];
        // Copied out first because the new quad is written into the same batch arrays this colour
        // is read from.
        std::memcpy(colour, tess.vertexColors[i], 4);
        RB_AddQuad(centre, l, u, colour);
    }
}

void Autosprite2Deform() {
    // The six vertex pairs of a quad, sides and diagonals alike. The order of the corners is not
    // assumed, so the search below has to consider all of them.
    static const int edgeVerts[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    CheckQuadCounts("Autosprite2");
    vec3_t forward;
    if (!CurrentEntityIsWorld()) ToModelSpace(backEnd.viewOrientation.axis[0], forward);
    else for (int k = 0; k < 3; k++) forward[k] = backEnd.viewOrientation.axis[0][k];

    // Turns long quads about their long axis to face the viewer. Vertexes are moved in place and
    // the indexes are left alone, so unlike the plain autosprite the batch keeps its counts,
    // texture coordinates and colours.
    for (int quad = 0, first = 0; quad + 3 < tess.numVertexes && first + 5 < tess.numIndexes; quad += 4, first += 6) {
        float lengths[2] = {999999, 999999};
        int nums[2] = {0, 0};
        for (int e = 0; e < 6; e++) {
            const float *a = tess.xyz[quad + edgeVerts[e][0]], *b = tess.xyz[quad + edgeVerts[e][1]];
            const vec3_t d = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
            // Squared lengths are enough for finding the two shortest edges, and the root is taken
            // later for those two alone. For an 8 by 2 quad the squares are 4, 4, 64, 64, 68 and
            // 68, so the two short ends win.
            const float length = Vec3_Dot(d, d);
            if (length < lengths[0]) {
                nums[1] = nums[0];
                lengths[1] = lengths[0];
                nums[0] = e;
                lengths[0] = length;
            } else if (length < lengths[1]) {
                nums[1] = e;
                lengths[1] = length;
            }
        }
        vec3_t mid[2];
        for (int j = 0; j < 2; j++) {
            const float *a = tess.xyz[quad + edgeVerts[nums[j]][0]], *b = tess.xyz[quad + edgeVerts[nums[j]][1]];
            for (int k = 0; k < 3; k++) mid[j][k] = (a[k] + b[k]) * 0.5f;
        }
        // The line between the midpoints of the short ends is the axis that stays fixed. Crossing
        // it with the view direction gives the sideways direction that shows the quad at its
        // widest.
        const vec3_t major = {mid[1][0] - mid[0][0], mid[1][1] - mid[0][1], mid[1][2] - mid[0][2]};
        vec3_t minor = {major[1] * forward[2] - major[2] * forward[1], major[2] * forward[0] - major[0] * forward[2],
                        major[0] * forward[1] - major[1] * forward[0]};
        Vec3_Normalize(minor);
        for (int j = 0; j < 2; j++) {
            const int a = edgeVerts[nums[j]][0], b = edgeVerts[nums[j]][1];
            // Each end keeps its own length, so a tapered quad stays tapered.
            const float half = std::sqrt(lengths[j]) * 0.5f;
            // Whether A then B runs along the quad's indexes.
            bool along = false;
            for (int k = 0; k < 5; k++) {
                if (tess.indexes[first + k] == quad + a && tess.indexes[first + k + 1] == quad + b) along = true;
            }
            // The direction in which the triangles use this edge decides which vertex goes to
            // which side. Without it the two ends could be swapped against each other and the quad
            // would twist or face away.
            const float sign = along ? 1.0f : -1.0f;
            for (int k = 0; k < 3; k++) {
                tess.xyz[quad + a][k] = mid[j][k] - sign * minor[k] * half;
                tess.xyz[quad + b][k] = mid[j][k] + sign * minor[k] * half;
            }
        }
    }
}

// Replaces the batch's first quad with a row of character quads. Position, size and facing come
// from the first four vertexes and the first normal, all read before the counts are cleared; an
// empty text leaves an empty batch.
void DeformText(const char *field) {
    const vec3_t heightDirection = {0, 0, -1};
    const float *n = tess.normal[0];
    vec3_t width = {n[1] * heightDirection[2] - n[2] * heightDirection[1],
                    n[2] * heightDirection[0] - n[0] * heightDirection[2],
                    n[0] * heightDirection[1] - n[1] * heightDirection[0]};
    float bottom = 999999, top = -999999;
    vec3_t origin = {0, 0, 0};
    for (int i = 0; i < 4; i++) {
        const float z = tess.xyz[i][2];
        if (z < bottom) bottom = z;
        if (z > top) top = z;
        for (int k = 0; k < 3; k++) origin[k] += tess.xyz[i][k] * 0.25f;
    }
    const vec3_t height = {0, 0, (top - bottom) * 0.5f};
    // Characters are three quarters as wide as they are high. Width and height are both half
    // extents, so a quad 16 units high gives a height of 8 and a width of 6.
    for (float &w : width) w *= height[2] * -0.75f;
    tess.numVertexes = tess.numIndexes = 0;
    const byte colour[4] = {255, 255, 255, 255};
    // A scene's text fills its field when it has no terminator.
    const int length = static_cast<int>(strnlen(field, 32));
    // Centres the row: the pen starts (length - 1) half widths to one side and moves two half
    // widths per character. Three characters sit at +2, 0 and -2 widths from the centre.
    for (int k = 0; k < 3; k++) origin[k] += width[k] * static_cast<float>(length - 1);
    for (int i = 0; i < length; i++) {
        // Made unsigned first, since a negative char would give a negative row in the font image.
        const int ch = static_cast<unsigned char>(field[i]);
        if (ch != ' ') {
            // The font image is a 16 by 16 grid in character order, with cells 0.0625 wide. 'A' is
            // 65, so column 1 and row 4 give 0.0625 and 0.25.
            const float column = static_cast<float>(ch & 15) * 0.0625f, row = static_cast<float>(ch >> 4) * 0.0625f;
            RB_AddBillboardQuad(origin, width, height, colour, column, row, column + 0.0625f, row + 0.0625f);
        }
        for (int k = 0; k < 3; k++) origin[k] -= width[k] * 2;
    }
}

// ---------------------------------------------------------------------------
// Texture coordinates

void EnvironmentCoords(float (*st)[2], const float *viewer0, bool fixedViewer) {
    // viewer0 is read only when fixedViewer is set, so it may be null otherwise. It is copied for
    // each vertex because the normalize below works in place.
    for (int i = 0; i < tess.numVertexes; i++) {
        vec3_t viewer;
        if (fixedViewer) {
            for (int k = 0; k < 3; k++) viewer[k] = viewer0[k];
        } else {
            for (int k = 0; k < 3; k++) viewer[k] = backEnd.orientation.viewOrigin[k] - tess.xyz[i][k];
        }
        Vec3_Normalize(viewer);
        const float *normal = tess.normal[i];
        const float d = Vec3_Dot(normal, viewer);
        // Reflects the viewer direction about the normal, 2(n.v)n - v. Only y and z are used: a
        // reflection along x lands on the centre (0.5, 0.5), and the range -1 to 1 maps to 0 to 1,
        // with z flipped.
        const float reflected[3] = {normal[0] * 2 * d - viewer[0], normal[1] * 2 * d - viewer[1],
                                    normal[2] * 2 * d - viewer[2]};
        st[i][0] = 0.5f + reflected[1] * 0.5f;
        st[i][1] = 0.5f - reflected[2] * 0.5f;
    }
}

void ApplyTcMod(const tcModRecord_t &mod, float (*st)[2]) {
    const int count = tess.numVertexes;
    switch (mod.kind) {
    case TCMOD_TRANSFORM:
        for (int i = 0; i < count; i++) {
            // Both old coordinates are saved first, as the second result needs the s that the
            // first assignment overwrites.
            const float s = st[i][0], t = st[i][1];
            st[i][0] = s * mod.matrix[0][0] + t * mod.matrix[1][0] + mod.translate[0];
            st[i][1] = s * mod.matrix[0][1] + t * mod.matrix[1][1] + mod.translate[1];
        }
        break;
    case TCMOD_TURB: {
        const double now = mod.wave.phase + tess.shaderTime * mod.wave.frequency;
        for (int i = 0; i < count; i++) {
            const float *xyz = tess.xyz[i];
            // 1/128 * 0.125 is 1/1024, so one full ripple spans 1024 units. At time and phase 0, x
            // + z = 256 is a quarter turn and shifts s by the full amplitude.
            st[i][0] += tr.sinTable[TableIndex((xyz[0] + xyz[2]) * (1.0 / 128 * 0.125) + now)] * mod.wave.amplitude;
            st[i][1] += tr.sinTable[TableIndex(xyz[1] * (1.0 / 128 * 0.125) + now)] * mod.wave.amplitude;
        }
        break;
    }
    case TCMOD_SCROLL:
    case TCMOD_ENTITY_TRANSLATE: {
        const float *scroll = mod.scroll;
        float entityScroll[2] = {0, 0};
        if (mod.kind == TCMOD_ENTITY_TRANSLATE) {
            if (backEnd.currentEntity) {
                // The entity's two texture coordinates act as scroll speeds here, in place of the
                // ones in the shader. Without an entity the speeds stay 0 and nothing moves.
                entityScroll[0] = backEnd.currentEntity->e.textureCoordinates[0];
                entityScroll[1] = backEnd.currentEntity->e.textureCoordinates[1];
            }
            scroll = entityScroll;
        }
        double adjust[2];
        for (int k = 0; k < 2; k++) {
            const double a = static_cast<double>(scroll[k]) * tess.shaderTime;
            // Only the fraction is kept, which looks the same on a repeating texture and saves
            // float precision as time grows. Because floor rounds down, -0.25 becomes 0.75, so the
            // shift stays between 0 and 1.
            adjust[k] = a - std::floor(a);
        }
        for (int i = 0; i < count; i++) {
            st[i][0] += static_cast<float>(adjust[0]);
            st[i][1] += static_cast<float>(adjust[1]);
        }
        break;
    }
    case TCMOD_SCALE:
        for (int i = 0; i < count; i++) {
            st[i][0] *= mod.scale[0];
            st[i][1] *= mod.scale[1];
        }
        break;
    case TCMOD_STRETCH: {
        const float p = 1.0f / EvalWaveForm(mod.wave);
        for (int i = 0; i < count; i++) {
            // Scales about the texture's centre. A wave value of 2 makes p 0.5, so 0 maps to 0.25,
            // 1 maps to 0.75 and 0.5 stays where it is; a larger wave value makes the image look
            // larger.
            st[i][0] = st[i][0] * p + 0.5f - 0.5f * p;
            st[i][1] = st[i][1] * p + 0.5f - 0.5f * p;
        }
        break;
    }
    case TCMOD_ROTATE: {
        const double degrees = -mod.rotateSpeed * tess.shaderTime;
        const int index = IndexOf(degrees * FUNCTABLE_SIZE / 360);
        // Cosine is sine a quarter turn on, 256 entries, masked to wrap at the end of the table.
        // At 90 degrees the index is 256 for sine and 512 for cosine, giving 1 and 0.
        const float sine = tr.sinTable[index], cosine = tr.sinTable[(index + FUNCTABLE_SIZE / 4) & (FUNCTABLE_SIZE - 1)];
        for (int i = 0; i < count; i++) {
            const float s = st[i][0], t = st[i][1];
            // The constant terms keep the centre fixed: for s = t = 0.5 the sine and cosine parts
            // cancel and leave 0.5.
            st[i][0] = s * cosine - t * sine + 0.5f - 0.5f * cosine + 0.5f * sine;
            st[i][1] = s * sine + t * cosine + 0.5f - 0.5f * sine - 0.5f * cosine;
        }
        break;
    }
    case TCMOD_SWAP:
        for (int i = 0; i < count; i++) {
            const float s = st[i][0];
            st[i][0] = st[i][1];
            st[i][1] = 1.0f - s;
        }
        break;
    default:
        R_Error(ERRLVL_DROP, "ERROR: unknown texmod '%d' in shader '%s'\n", mod.kind, tess.shader->name);
    }
}

}  // namespace

// Must run before noise is wanted, since the zeroed tables would make R_NoiseValue return 0
// everywhere. The fixed seed gives the same noise on every run, and the two draws per entry are
// interleaved, so reordering them changes the whole pattern.
void R_InitNoiseTable() {
    uint32_t state = 1001;
    const auto next = [&state]() {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 0x7fff);
    };
    for (int i = 0; i < NOISE_SIZE; i++) {
        noiseTable[i] = static_cast<float>(next() / 32767.0 * 2 - 1);
        noisePermutation[i] = static_cast<int>(next() / 32767.0 * 255) & NOISE_MASK;
    }
}

float R_NoiseValue(float x, float y, float z, float t) {
    // Hashes four lattice coordinates into one table entry by chaining through the permutation, t
    // first and x last. The masks keep negative coordinates in range and make the noise repeat
    // every 256 units along each axis.
    const auto corner = [](int a, int b, int c, int d) {
        return noiseTable[(a + noisePermutation[(b + noisePermutation[(c + noisePermutation[d & NOISE_MASK]) &
                                                                      NOISE_MASK]) &
                                                 NOISE_MASK]) &
                          NOISE_MASK];
    };
    const auto floorInt = [](float v) {
        const float f = std::floor(v);
        // Values too large for an int, and NaN, use cell 0 instead of an undefined cast.
        return f > -1.0e9f && f < 1.0e9f ? static_cast<int>(f) : 0;
    };
    const int ix = floorInt(x), iy = floorInt(y), iz = floorInt(z), it = floorInt(t);
    const float fx = x - std::floor(x), fy = y - std::floor(y), fz = z - std::floor(z), ft = t - std::floor(t);
    float values[2];
    // Blends the eight corners of the cell at the two neighbouring time steps, then blends those
    // two. Table entries lie in -1 to 1 and blending cannot leave that range; at whole coordinates
    // the result is the corner's own value.
    for (int i = 0; i < 2; i++) {
        float front[4], back[4];
        for (int k = 0; k < 4; k++) {
            front[k] = corner(ix + (k & 1), iy + (k >> 1), iz, it + i);
            back[k] = corner(ix + (k & 1), iy + (k >> 1), iz + 1, it + i);
        }
        const auto lerp = [](float a, float b, float f) { return a + (b - a) * f; };
        const float v0 = lerp(lerp(front[0], front[1], fx), lerp(front[2], front[3], fx), fy);
        const float v1 = lerp(lerp(back[0], back[1], fx), lerp(back[2], back[3], fx), fy);
        values[i] = lerp(v0, v1, fz);
    }
    return values[0] + (values[1] - values[0]) * ft;
}

void RB_ApplyDeforms() {
    const shaderRecord_t *shader = tess.shader;
    // Deforms run in the shader's order and build on one another, so swapping them changes the
    // shape. The sprite and text kinds may also change the vertex count, which the following
    // deforms read afresh.
    for (int i = 0; i < shader->numDeforms; i++) {
        const vertexDeform_t &deform = shader->deforms[i];
        switch (deform.kind) {
        case DEFORMV_NONE: break;
        case DEFORMV_WAVE: DeformWave(deform); break;
        case DEFORMV_NORMALS: DeformNormals(deform); break;
        case DEFORMV_BULGE: DeformBulge(deform); break;
        case DEFORMV_MOVE: DeformMove(deform); break;
        case DEFORMV_PROJECTION_SHADOW: RB_DeformToShadowPlane(); break;
        case DEFORMV_AUTOSPRITE: AutospriteDeform(); break;
        case DEFORMV_AUTOSPRITE2: Autosprite2Deform(); break;
        default:
            if (deform.kind >= DEFORMV_TEXT0 && deform.kind <= DEFORMV_TEXT7)
                DeformText(backEnd.deformTexts[deform.kind - DEFORMV_TEXT0]);
            break;
        }
    }
}

void RB_ComputeDiffuseColours(byte (*colours)[4]) {
    const trRefEntity_t *entity = backEnd.currentEntity;
    if (!entity) return;
    const int ambientInt = entity->ambientLightInt;
    for (int i = 0; i < tess.numVertexes; i++) {
        const float d = Vec3_Dot(tess.normal[i], entity->lightDir);
        if (d <= 0) {
            // A surface facing away gets the ambient colour in its packed form, all four bytes at
            // once, so its alpha comes from there too. Lit vertexes have their alpha set to 255.
            std::memcpy(colours[i], &ambientInt, 4);
            continue;
        }
        // With ambient 60 and directed 200, d = 0.5 gives 160, while d = 1 gives 260 and is held
        // at 255. The light direction has to be in the same space as the batch's normals.
        for (int k = 0; k < 3; k++)
            colours[i][k] = static_cast<byte>(Clamp255(entity->ambientLight[k] + entity->directedLight[k] * d));
        colours[i][3] = 255;
    }
}

void RB_ComputeFogTexCoords(float (*st)[2]) {
    const fogVolume_t *fog = R_FogVolume(tess.fogNum);
    if (!fog) return;
    const orientationR_t &orientation = backEnd.orientation;
    const orientationR_t &view = backEnd.viewOrientation;
    vec3_t local = {orientation.origin[0] - view.origin[0], orientation.origin[1] - view.origin[1],
                    orientation.origin[2] - view.origin[2]};
    // Entries 2, 6 and 10 are the z row of the column-major model-view matrix. Negated, because
    // the view looks down -z, they give a vertex's distance ahead of the eye; the fourth term adds
    // the offset between the model's origin and the eye.
    float distanceVector[4] = {-orientation.modelMatrix[2], -orientation.modelMatrix[6], -orientation.modelMatrix[10],
                               Vec3_Dot(local, view.axis[0])};
    for (float &v : distanceVector) v *= fog->tcScale;

    float depthVector[4] = {0, 0, 0, 0};
    // Fog without a surface has no outside, so the eye counts as inside it.
    float eyeT = 1;
    if (fog->hasSurface) {
        // The surface plane is moved into model space once, so that a vertex's depth takes just
        // one dot product and an addition.
        for (int k = 0; k < 3; k++) depthVector[k] = Vec3_Dot(fog->surface, orientation.axis[k]);
        depthVector[3] = Vec3_Dot(orientation.origin, fog->surface) - fog->surface[3];
        eyeT = Vec3_Dot(orientation.viewOrigin, depthVector) + depthVector[3];
    }
    const bool eyeOutside = eyeT < 0;
    for (int i = 0; i < tess.numVertexes; i++) {
        const float *xyz = tess.xyz[i];
        st[i][0] = Vec3_Dot(xyz, distanceVector) + distanceVector[3] + 1.0f / 512;
        if (!fog->hasSurface) {
            st[i][1] = 31.0f / 32;
            continue;
        }
        const float t = Vec3_Dot(xyz, depthVector) + depthVector[3];
        if (!eyeOutside) {
            st[i][1] = t < 0 ? 1.0f / 32 : 31.0f / 32;
        } else {
            // The factor t / (t - eyeT) is the part of the line from eye to vertex that lies in
            // the fog. With t = 3 and eyeT = -1 it is 0.75, which gives about 0.734. The divisor
            // cannot be zero here, as t is at least 1 and eyeT is negative.
            st[i][1] = t < 1 ? 1.0f / 32 : 1.0f / 32 + 30.0f / 32 * t / (t - eyeT);
        }
    }
}

void RB_StageColors(const shaderStage_t *stage) {
    byte (*colours)[4] = tess.svarsColors;
    const int count = tess.numVertexes;
    const trRefEntity_t *entity = backEnd.currentEntity;
    const bool identityLightIsOne = tr.identityLight == 1.0f;

    // Colours come first and alpha second, because several colour sources write all four bytes and
    // the alpha switch then overrides or keeps the last one. Entity sources leave the array
    // untouched when there is no entity.
    switch (stage->rgbGen) {
    case RGBGEN_IDENTITY: std::memset(colours, 0xff, static_cast<size_t>(count) * 4); break;
    case RGBGEN_ENTITY:
        if (entity)
            for (int i = 0; i < count; i++) std::memcpy(colours[i], entity->e.colour, 4);
        break;
    case RGBGEN_ONE_MINUS_ENTITY:
        if (entity)
            for (int i = 0; i < count; i++)
                for (int k = 0; k < 4; k++) colours[i][k] = static_cast<byte>(255 - entity->e.colour[k]);
        break;
    case RGBGEN_EXACT_VERTEX: std::memcpy(colours, tess.vertexColors, static_cast<size_t>(count) * 4); break;
    case RGBGEN_VERTEX:
        if (identityLightIsOne) {
            std::memcpy(colours, tess.vertexColors, static_cast<size_t>(count) * 4);
        } else {
            for (int i = 0; i < count; i++) {
                for (int k = 0; k < 3; k++)
                    colours[i][k] = static_cast<byte>(static_cast<int>(tess.vertexColors[i][k] * tr.identityLight));
                colours[i][3] = tess.vertexColors[i][3];
            }
        }
        break;
    case RGBGEN_ONE_MINUS_VERTEX:
        for (int i = 0; i < count; i++) {
            // Only the three colour channels are written here; alpha is left to the alpha switch
            // below.
            for (int k = 0; k < 3; k++) {
                const int inverse = 255 - tess.vertexColors[i][k];
                colours[i][k] = static_cast<byte>(identityLightIsOne ? inverse
                                                                     : static_cast<int>(inverse * tr.identityLight));
            }
        }
        break;
    case RGBGEN_WAVEFORM: {
        const waveform_t &wave = stage->rgbWave;
        float v;
        if (wave.func == GENFUNC_NOISE) {
            // Noise is sampled along its time axis alone, so the whole batch flickers together.
            // Phase is added to the time before the frequency is applied, unlike in the table
            // waves, and the result is not scaled by identityLight.
            v = R_NoiseValue(0, 0, 0, (tess.shaderTime + wave.phase) * wave.frequency) * wave.amplitude + wave.base;
        } else {
            v = EvalWaveForm(wave) * tr.identityLight;
        }
        if (!(v > 0)) v = 0;
        if (v > 1) v = 1;
        const byte value = static_cast<byte>(static_cast<int>(v * 255));
        for (int i = 0; i < count; i++) {
            colours[i][0] = colours[i][1] = colours[i][2] = value;
            colours[i][3] = 255;
        }
        break;
    }
    case RGBGEN_LIGHTING_DIFFUSE: RB_ComputeDiffuseColours(colours); break;
    case RGBGEN_FOG: {
        const fogVolume_t *fog = R_FogVolume(tess.fogNum);
        if (fog)
            for (int i = 0; i < count; i++) std::memcpy(colours[i], &fog->colorInt, 4);
        break;
    }
    case RGBGEN_CONST:
        for (int i = 0; i < count; i++) std::memcpy(colours[i], stage->constantColour, 4);
        break;
    default:
        std::memset(colours, tr.identityLightByte, static_cast<size_t>(count) * 4);
        break;
    }

    switch (stage->alphaGen) {
    case ALPHAGEN_SKIP: break;
    case ALPHAGEN_IDENTITY:
        // Skipped for identity colours, whose alpha is 255 already. Vertex colours copied whole
        // under an identity light of 1 are passed over too and keep the vertex alpha.
        if (stage->rgbGen != RGBGEN_IDENTITY && !(stage->rgbGen == RGBGEN_VERTEX && identityLightIsOne))
            for (int i = 0; i < count; i++) colours[i][3] = 255;
        break;
    case ALPHAGEN_ENTITY:
        if (entity)
            for (int i = 0; i < count; i++) colours[i][3] = entity->e.colour[3];
        break;
    case ALPHAGEN_ONE_MINUS_ENTITY:
        if (entity)
            for (int i = 0; i < count; i++) colours[i][3] = static_cast<byte>(255 - entity->e.colour[3]);
        break;
    case ALPHAGEN_VERTEX:
        // Both ways of producing vertex colours above have already copied the alpha.
        if (stage->rgbGen != RGBGEN_VERTEX)
            for (int i = 0; i < count; i++) colours[i][3] = tess.vertexColors[i][3];
        break;
    case ALPHAGEN_ONE_MINUS_VERTEX:
        for (int i = 0; i < count; i++) colours[i][3] = static_cast<byte>(255 - tess.vertexColors[i][3]);
        break;
    case ALPHAGEN_LIGHTING_SPECULAR: {
        static const vec3_t lightOrigin = {-960, 1980, 96};
        for (int i = 0; i < count; i++) {
            const float *xyz = tess.xyz[i], *normal = tess.normal[i];
            vec3_t light = {lightOrigin[0] - xyz[0], lightOrigin[1] - xyz[1], lightOrigin[2] - xyz[2]};
            Vec3_NormalizeFast(light);
            const float d = Vec3_Dot(normal, light);
            const vec3_t reflected = {normal[0] * 2 * d - light[0], normal[1] * 2 * d - light[1],
                                      normal[2] * 2 * d - light[2]};
            const vec3_t viewer = {backEnd.orientation.viewOrigin[0] - xyz[0], backEnd.orientation.viewOrigin[1] - xyz[1],
                                   backEnd.orientation.viewOrigin[2] - xyz[2]};
            const float length = Math_FastInvSqrt(Vec3_Dot(viewer, viewer));
            const float l = Vec3_Dot(reflected, viewer) * length;
            // The highlight faces away from the viewer. This has to be caught before the fourth
            // power, which would turn a negative value into a positive one.
            if (l < 0) {
                colours[i][3] = 0;
            } else {
                // The fourth power narrows the highlight: 0.5 becomes 0.0625 and an alpha of 15.
                // The clamp also covers an l slightly above 1, which the approximate normalization
                // can produce.
                const float l4 = l * l * l * l;
                colours[i][3] = static_cast<byte>(Clamp255(l4 * 255));
            }
        }
        break;
    }
    case ALPHAGEN_WAVEFORM: {
        const byte alpha = static_cast<byte>(static_cast<int>(EvalWaveFormClamped(stage->alphaWave) * 255));
        for (int i = 0; i < count; i++) colours[i][3] = alpha;
        break;
    }
    case ALPHAGEN_PORTAL: {
        const float range = tess.shader->portalRange;
        for (int i = 0; i < count; i++) {
            // No range: the portal is opaque.
            if (!(range > 0)) {
                colours[i][3] = 255;
                continue;
            }
            const vec3_t v = {tess.xyz[i][0] - backEnd.viewOrientation.origin[0],
                              tess.xyz[i][1] - backEnd.viewOrientation.origin[1],
                              tess.xyz[i][2] - backEnd.viewOrientation.origin[2]};
            const float a = std::sqrt(Vec3_Dot(v, v)) / range;
            // Alpha grows with distance from the eye, so the surface is clear up close and opaque
            // from the range onwards. With a range of 256, a vertex 64 away gets 0.25 and an alpha
            // of 63.
            colours[i][3] = a < 0 ? 0 : a > 1 ? 255 : static_cast<byte>(static_cast<int>(a * 255));
        }
        break;
    }
    case ALPHAGEN_CONST:
        if (stage->rgbGen != RGBGEN_CONST)
            for (int i = 0; i < count; i++) colours[i][3] = stage->constantColour[3];
        break;
    case ALPHAGEN_NORMALZFADE: {
        if (!entity) break;
        const float *rise = RiseDirection();
        vec3_t direction = {rise[0], rise[1], rise[2]};
        if (entity->e.modelHandle) ToModelSpace(rise, direction);
        float lower = stage->zFadeBounds[0], upper = stage->zFadeBounds[1];
        // A bound of -1000 is a marker that takes the value from the entity, and one marked bound
        // is enough to select the entity's own blend below.
        const bool lowerFromEntity = lower == -1000, upperFromEntity = upper == -1000;
        if (lowerFromEntity) lower = entity->e.alphaFadeBound;
        if (upperFromEntity) upper = entity->e.alphaFadeBound;
        const float half = (upper - lower) / 2;
        const float entityAlpha = entity->e.colour[3];
        for (int i = 0; i < count; i++) {
            const float d = Vec3_Dot(tess.normal[i], direction);
            float v;
            if (lowerFromEntity || upperFromEntity) {
                const float a = entityAlpha;
                // Blends from twice the entity's alpha, where the normal opposes the rise
                // direction, down to the alpha itself where they agree. An alpha of 100 gives 200
                // at d = -1, 150 at 0 and 100 at 1; higher ones are clamped to 255.
                v = (1 - (d + 1) / 2) * 2 * a + a * (d + 1) / 2;
            } else if (d >= upper || d <= lower) {
                v = 0;
            } else {
                const float stageAlpha = stage->constantColour[3];
                // A tent that peaks midway between the bounds. With bounds 0 and 1, d = 0.5 gives
                // the full stage alpha, while 0.25 and 0.75 both give half of it.
                v = d >= lower + half ? (1 - ((d - lower) - half) / half) * stageAlpha : (d - lower) / half * stageAlpha;
                if (entity->e.modelHandle) v *= entityAlpha / 255.0f;
            }
            colours[i][3] = static_cast<byte>(Clamp255(v));
        }
        break;
    }
    default: break;
    }

    // Has to follow both switches, since it scales the bytes they wrote. A fog number of 0 means
    // the batch is in no fog.
    if (tess.fogNum && stage->fogAdjust != FOGADJUST_NONE && R_FogVolume(tess.fogNum)) {
        // Static to keep a buffer for the largest batch off the stack, which makes this function
        // unsuitable for calls from several threads at once.
        static float fogCoords[SHADER_MAX_VERTEXES][2];
        RB_ComputeFogTexCoords(fogCoords);
        for (int i = 0; i < count; i++) {
            const float f = 1.0f - R_FogDensityAt(fogCoords[i][0], fogCoords[i][1]);
            // Picks the channel range: alpha alone is 3 to 3, colour alone 0 to 2, and the
            // remaining mode covers 0 to 3.
            const int first = stage->fogAdjust == FOGADJUST_ALPHA ? 3 : 0;
            const int last = stage->fogAdjust == FOGADJUST_RGB ? 2 : 3;
            for (int k = first; k <= last; k++) colours[i][k] = static_cast<byte>(static_cast<int>(colours[i][k] * f));
        }
    }
}

void RB_StageTexCoords(const shaderStage_t *stage) {
    for (int b = 0; b < NUM_TEXTURE_BUNDLES; b++) {
        const stageTexture_t &unit = stage->textures[b];
        float (*st)[2] = tess.svarsTexcoords[b];
        const int count = tess.numVertexes;
        switch (unit.tcGen) {
        // Ends the function and not just this bundle, so the later bundles keep the coordinates
        // they had.
        case TCGEN_BAD: return;
        case TCGEN_IDENTITY: std::memset(st, 0, sizeof(float) * 2 * static_cast<size_t>(count)); break;
        case TCGEN_TEXTURE: std::memcpy(st, tess.texCoords0, sizeof(float) * 2 * static_cast<size_t>(count)); break;
        case TCGEN_LIGHTMAP: std::memcpy(st, tess.texCoords1, sizeof(float) * 2 * static_cast<size_t>(count)); break;
        case TCGEN_ENVIRONMENT: EnvironmentCoords(st, nullptr, false); break;
        case TCGEN_FIRERISE_ENV: {
            vec3_t viewer = {0, 0, 1};
            if (backEnd.currentEntity) {
                const float *rise = RiseDirection();
                // The negated rise direction stands in for the eye, so the mapping follows the
                // entity's rise and not the camera. It is used as stored, without a turn into
                // model space.
                for (int k = 0; k < 3; k++) viewer[k] = -rise[k];
            }
            EnvironmentCoords(st, viewer, true);
            break;
        }
        case TCGEN_FOG: RB_ComputeFogTexCoords(st); break;
        case TCGEN_VECTOR:
            for (int i = 0; i < count; i++) {
                st[i][0] = Vec3_Dot(tess.xyz[i], unit.tcGenVectors[0]);
                st[i][1] = Vec3_Dot(tess.xyz[i], unit.tcGenVectors[1]);
            }
            break;
        default: break;
        }
        // Modifiers work in place on the previous one's result, so their order matters: scaling
        // and then scrolling differs from the reverse. The list ends at its count or at the first
        // TCMOD_NONE.
        for (int m = 0; m < unit.numTcMods && unit.tcMods; m++) {
            if (unit.tcMods[m].kind == TCMOD_NONE) break;
            ApplyTcMod(unit.tcMods[m], st);
        }
    }
}
