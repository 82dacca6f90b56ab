// Shader scripts: one body of keyword lines and stage blocks is read into
// the shader under construction. Keywords and word arguments ignore case;
// arguments are read without crossing a line end, so a missing one shows as
// an empty word. Most mistakes only warn; those that cannot be drawn fail
// the body, which keeps what was parsed before the failure.
#include "renderer/tr_local.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Reads one shader script body into a set of shared records. R_ParseShaderBody is the outer loop:
// general keywords write to the shader record or to shaderGlobals, and a nested brace hands the
// cursor to R_ParseShaderStage, which fills one entry of the stage array. The readers share one
// cursor and consume their own arguments from it, so a handler that stops short leaves words that
// the loops would take for keywords. Images are looked up while their stage is being read, so the
// order of lines in a body matters. Nothing here clears the records first: counters and defaults
// are taken as they stand on entry.
shaderRecord_t shaderUnderConstruction;
// Filled from index 0 in script order. An entry must come in with rgbGen at RGBGEN_BAD for the
// colour default at the end of R_ParseShaderStage to apply.
shaderStage_t stagesUnderConstruction[MAX_SHADER_STAGES];
// Holds what outlives a single shader: the sun, the light grid scales and the compression
// preference. A later body that sets the same value replaces it.
shaderScriptGlobals_t shaderGlobals;

namespace {

// A short name for the same object, not a copy, so the helpers below can write to the record
// without having it passed to them.
shaderRecord_t &shader = shaderUnderConstruction;

bool Is(const char *token, const char *keyword) { return !Ko_strcmpnocase(token, keyword); }
bool StartsWith(const char *token, const char *prefix) {
    // Compares as many characters as the prefix has, so "qer_editorimage" matches "qer" while a
    // token shorter than the prefix does not match.
    return !Ko_strncmpnocase(token, prefix, static_cast<int>(std::strlen(prefix)));
}

void Warn(const char *format, ...) ZALN_PRINTF(1, 2);
void Warn(const char *format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    // Text beyond 1023 characters is cut, since vsnprintf bounds its output and still terminates
    // it.
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // The finished text goes through "%s" because it can contain script words, and a '%' in one of
    // them must not be read as a format.
    ri.printMessage(PRINT_WARNING, "%s", text);
}

// A missing word gives 0 without a warning, because atof of an empty string is 0. Callers that
// must tell a missing number from a zero use ReadWordOrWarn instead.
float ReadFloat(const char **cursor) { return static_cast<float>(std::atof(Com_ReadToken(cursor, 0))); }

// The next word of the line, or null once the message is warned when the
// line has none. A message that names the shader does so with its one '%s'.
const char *ReadWordOrWarn(const char **cursor, const char *message) {
    const char *token = Com_ReadToken(cursor, 0);
    if (token[0]) return token;
    // The name is passed even for messages that have no '%s', as printf-style formatting ignores
    // surplus arguments. A message with a second conversion would read an argument that is not
    // there.
    Warn(message, shader.name);
    return nullptr;
}

// Reads count numbers of the line into values, as far as they go; false,
// with the message warned, at the first missing.
bool ReadNumbersOrWarn(const char **cursor, int count, float *values, const char *message) {
    for (int i = 0; i < count; i++) {
        const char *token = ReadWordOrWarn(cursor, message);
        if (!token) return false;
        // Values are stored one by one, so on failure the earlier elements are already
        // overwritten. Callers that need all or nothing read into a local array first.
        values[i] = static_cast<float>(std::atof(token));
    }
    return true;
}

// The integer part of a script number, held inside the int range (a NaN
// counts as 0): numbers in scripts are outside input.
int IntegerPart(double value) {
    // NaN is the one value that does not equal itself. It has to be caught first, because it would
    // fail both range tests and reach the cast.
    if (!(value == value)) return 0;
    // Converting a double outside the int range is undefined in C++, so both ends are clamped
    // before the cast. Inside the range the fraction is dropped towards zero: 3.9 gives 3 and -3.9
    // gives -3.
    if (value >= 2147483647.0) return 2147483647;
    // The lowest int is written as a subtraction because 2147483648 does not fit an int literal.
    if (value <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(value);
}
// Maps 0 to 1 onto 0 to 255 by truncation: 0.5 becomes 127.5 and is kept as 127, and 1 becomes
// 255. The clamp inside IntegerPart is to the int range, not to the byte range.
byte ColourByte(double value) { return static_cast<byte>(IntegerPart(value * 255)); }

// ---------------------------------------------------------------------------
// Shared argument readers

int R_ParseShaderVector(const char **cursor, int count, float *values) {
    // Expects "( a b c )" with each parenthesis as a word of its own. On a 0 return the elements
    // read before the failure are already in values, and if just the closing parenthesis is
    // missing all of them are.
    const char *token = Com_ReadToken(cursor, 0);
    if (std::strcmp(token, "(")) {
        Warn("WARNING: missing parenthesis in shader '%s'\n", shader.name);
        return 0;
    }
    if (!ReadNumbersOrWarn(cursor, count, values, "WARNING: missing vector element in shader '%s'\n")) return 0;
    token = Com_ReadToken(cursor, 0);
    if (std::strcmp(token, ")")) {
        Warn("WARNING: missing parenthesis in shader '%s'\n", shader.name);
        return 0;
    }
    return 1;
}

// Expects a function name, then base, amplitude, phase and frequency. There is no result to test:
// with "sin 0.5 0.5 0" the first three numbers are stored, the frequency keeps its earlier value,
// and a warning is the one sign of it.
void R_ParseWaveKeyword(const char **cursor, waveform_t *wave) {
    static const char missing[] = "WARNING: missing waveform parm in shader '%s'\n";
    const char *token = ReadWordOrWarn(cursor, missing);
    if (!token) return;
    wave->func = R_ParseGenFunc(token);
    // Each field is kept as it is read: a short line keeps those before the gap.
    float *fields[4] = {&wave->base, &wave->amplitude, &wave->phase, &wave->frequency};
    for (float *field : fields) {
        token = ReadWordOrWarn(cursor, missing);
        if (!token) return;
        *field = static_cast<float>(std::atof(token));
    }
}

// ---------------------------------------------------------------------------
// Stage keywords

int SourceBlend(const char *name) {
    // The source and destination tables are separate because the accepted factors differ. The
    // destination colour factors and GL_SRC_ALPHA_SATURATE appear here alone, so GL_SRC_COLOR as a
    // source falls through to the warning.
    static const struct { const char *name; int bits; } table[] = {
        {"GL_ONE", GLS_SRCBLEND_ONE},
        {"GL_ZERO", GLS_SRCBLEND_ZERO},
        {"GL_DST_COLOR", GLS_SRCBLEND_DST_COLOR},
        {"GL_ONE_MINUS_DST_COLOR", GLS_SRCBLEND_ONE_MINUS_DST_COLOR},
        {"GL_SRC_ALPHA", GLS_SRCBLEND_SRC_ALPHA},
        {"GL_ONE_MINUS_SRC_ALPHA", GLS_SRCBLEND_ONE_MINUS_SRC_ALPHA},
        {"GL_DST_ALPHA", GLS_SRCBLEND_DST_ALPHA},
        {"GL_ONE_MINUS_DST_ALPHA", GLS_SRCBLEND_ONE_MINUS_DST_ALPHA},
        {"GL_SRC_ALPHA_SATURATE", GLS_SRCBLEND_ALPHA_SATURATE},
    };
    for (const auto &row : table)
        if (Is(name, row.name)) return row.bits;
    Warn("WARNING: unknown blend mode '%s' in shader '%s', substituting GL_ONE\n", name, shader.name);
    return GLS_SRCBLEND_ONE;
}

int DestinationBlend(const char *name) {
    // The source colour factors belong to this side, so GL_DST_COLOR as a destination is warned
    // about and replaced by GL_ONE.
    static const struct { const char *name; int bits; } table[] = {
        {"GL_ONE", GLS_DSTBLEND_ONE},
        {"GL_ZERO", GLS_DSTBLEND_ZERO},
        {"GL_SRC_ALPHA", GLS_DSTBLEND_SRC_ALPHA},
        {"GL_ONE_MINUS_SRC_ALPHA", GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA},
        {"GL_DST_ALPHA", GLS_DSTBLEND_DST_ALPHA},
        {"GL_ONE_MINUS_DST_ALPHA", GLS_DSTBLEND_ONE_MINUS_DST_ALPHA},
        {"GL_SRC_COLOR", GLS_DSTBLEND_SRC_COLOR},
        {"GL_ONE_MINUS_SRC_COLOR", GLS_DSTBLEND_ONE_MINUS_SRC_COLOR},
    };
    for (const auto &row : table)
        if (Is(name, row.name)) return row.bits;
    Warn("WARNING: unknown blend mode '%s' in shader '%s', substituting GL_ONE\n", name, shader.name);
    return GLS_DSTBLEND_ONE;
}

// The values a stage block builds its state bits from.
struct stageState_t {
    // The defaults describe an opaque stage: depth is written, no blend bits are set and there is
    // no alpha test. A depthFunction of 0 is what "lequal" selects.
    uint32_t depthWrite = GLS_DEPTHMASK_TRUE;
    // Remembers that the script asked for depth writes, so that a blendfunc line coming later does
    // not turn them off.
    bool explicitDepthWrite = false;
    uint32_t sourceBlend = 0, destinationBlend = 0;
    uint32_t alphaTest = 0;
    uint32_t depthFunction = 0;
};

void ParseBlendFunc(const char **cursor, stageState_t *state) {
    static const char missing[] = "WARNING: missing parm for blendFunc in shader '%s'\n";
    const char *token = ReadWordOrWarn(cursor, missing);
    if (!token) return;
    // The three shorthands stand for fixed pairs, for example "filter" for GL_DST_COLOR with
    // GL_ZERO. A word that is none of them is taken as a source factor, and a destination factor
    // must follow.
    if (Is(token, "add")) {
        state->sourceBlend = GLS_SRCBLEND_ONE;
        state->destinationBlend = GLS_DSTBLEND_ONE;
    } else if (Is(token, "filter")) {
        state->sourceBlend = GLS_SRCBLEND_DST_COLOR;
        state->destinationBlend = GLS_DSTBLEND_ZERO;
    } else if (Is(token, "blend")) {
        state->sourceBlend = GLS_SRCBLEND_SRC_ALPHA;
        state->destinationBlend = GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA;
    } else {
        // Held in a local until the destination has been read, so that a line cut short leaves
        // both blend fields as they were.
        const uint32_t source = static_cast<uint32_t>(SourceBlend(token));
        token = ReadWordOrWarn(cursor, missing);
        // A source without a destination cannot be drawn blended (the state
        // cache refuses it): the stage keeps drawing as if the line were
        // not there.
        if (!token) return;
        state->sourceBlend = source;
        state->destinationBlend = static_cast<uint32_t>(DestinationBlend(token));
    }
    // Blending turns depth writes off unless "depthwrite" was already seen. If "depthwrite" comes
    // after this line it sets the mask again, so both orders end with depth being written.
    if (!state->explicitDepthWrite) state->depthWrite = 0;
}

void ParseRgbGen(const char **cursor, shaderStage_t *stage) {
    const char *token = ReadWordOrWarn(cursor, "WARNING: missing parameters for rgbGen in shader '%s'\n");
    if (!token) return;
    if (Is(token, "wave")) {
        // The mode is set below even when the waveform line was short, so the fields that were not
        // read keep what the record held.
        R_ParseWaveKeyword(cursor, &stage->rgbWave);
        stage->rgbGen = RGBGEN_WAVEFORM;
    } else if (Is(token, "const")) {
        // Starts as black because the vector result is not tested: "const ( 1 0.5" warns, then
        // stores 255, 127 and 0.
        float colour[3] = {0, 0, 0};
        R_ParseShaderVector(cursor, 3, colour);
        for (int i = 0; i < 3; i++) stage->constantColour[i] = ColourByte(colour[i]);
        stage->rgbGen = RGBGEN_CONST;
    } else if (Is(token, "identity")) {
        stage->rgbGen = RGBGEN_IDENTITY;
    } else if (Is(token, "identityLighting")) {
        stage->rgbGen = RGBGEN_IDENTITY_LIGHTING;
    } else if (Is(token, "entity")) {
        stage->rgbGen = RGBGEN_ENTITY;
    } else if (Is(token, "oneMinusEntity")) {
        stage->rgbGen = RGBGEN_ONE_MINUS_ENTITY;
    } else if (Is(token, "vertex")) {
        stage->rgbGen = RGBGEN_VERTEX;
        // Vertex colour brings vertex alpha along unless another alphaGen is in place. An
        // "alphaGen identity" line before this one is therefore replaced, while one after it
        // holds. "exactVertex" does not do this.
        if (stage->alphaGen == ALPHAGEN_IDENTITY) stage->alphaGen = ALPHAGEN_VERTEX;
    } else if (Is(token, "exactVertex")) {
        stage->rgbGen = RGBGEN_EXACT_VERTEX;
    } else if (Is(token, "lightingDiffuse")) {
        stage->rgbGen = RGBGEN_LIGHTING_DIFFUSE;
    } else if (Is(token, "oneMinusVertex")) {
        stage->rgbGen = RGBGEN_ONE_MINUS_VERTEX;
    } else {
        // rgbGen stays as it was, so a stage with no other rgbGen line still gets the default
        // chosen at the end of the stage.
        Warn("WARNING: unknown rgbGen parameter '%s' in shader '%s'\n", token, shader.name);
    }
}

void ParseAlphaGen(const char **cursor, shaderStage_t *stage) {
    const char *token = ReadWordOrWarn(cursor, "WARNING: missing parameters for alphaGen in shader '%s'\n");
    if (!token) return;
    if (Is(token, "wave")) {
        R_ParseWaveKeyword(cursor, &stage->alphaWave);
        stage->alphaGen = ALPHAGEN_WAVEFORM;
    } else if (Is(token, "const")) {
        // Alpha shares the array with "rgbGen const", which writes elements 0 to 2, so the two
        // lines can come in either order. A missing number gives alpha 0.
        stage->constantColour[3] = ColourByte(ReadFloat(cursor));
        stage->alphaGen = ALPHAGEN_CONST;
    } else if (Is(token, "identity")) {
        stage->alphaGen = ALPHAGEN_IDENTITY;
    } else if (Is(token, "entity")) {
        stage->alphaGen = ALPHAGEN_ENTITY;
    } else if (Is(token, "oneMinusEntity")) {
        stage->alphaGen = ALPHAGEN_ONE_MINUS_ENTITY;
    } else if (Is(token, "normalzfade")) {
        // The arguments are optional from the right, so the defaults go in first. "normalzfade
        // 0.5" stores alpha 127 and keeps the bounds -1 to 1.
        stage->constantColour[3] = 255;
        stage->zFadeBounds[0] = -1.0f;
        stage->zFadeBounds[1] = 1.0f;
        token = Com_ReadToken(cursor, 0);
        if (token[0]) {
            stage->constantColour[3] = ColourByte(std::atof(token));
            token = Com_ReadToken(cursor, 0);
            // The two bounds are replaced together: once a first bound is present, a missing
            // second one is read as 0 and not left at 1.
            if (token[0]) {
                stage->zFadeBounds[0] = static_cast<float>(std::atof(token));
                stage->zFadeBounds[1] = ReadFloat(cursor);
            }
        }
        stage->alphaGen = ALPHAGEN_NORMALZFADE;
    } else if (Is(token, "vertex")) {
        stage->alphaGen = ALPHAGEN_VERTEX;
    } else if (Is(token, "lightingSpecular")) {
        stage->alphaGen = ALPHAGEN_LIGHTING_SPECULAR;
    } else if (Is(token, "oneMinusVertex")) {
        stage->alphaGen = ALPHAGEN_ONE_MINUS_VERTEX;
    } else if (Is(token, "portal")) {
        stage->alphaGen = ALPHAGEN_PORTAL;
        token = ReadWordOrWarn(
            cursor, "WARNING: missing range parameter for alphaGen portal in shader '%s', defaulting to 256\n");
        // The range belongs to the whole shader and not to the stage, so if several stages use
        // "portal" the last one read decides it.
        shader.portalRange = token ? static_cast<float>(std::atof(token)) : 256;
    } else {
        Warn("WARNING: unknown alphaGen parameter '%s' in shader '%s'\n", token, shader.name);
    }
}

void ParseTcGen(const char **cursor, shaderStage_t *stage) {
    // Script keywords fill texture unit 0 of the stage, here as in the image and tcMod readers.
    stageTexture_t &unit = stage->textures[0];
    const char *token = ReadWordOrWarn(cursor, "WARNING: missing texgen parm in shader '%s'\n");
    if (!token) return;
    if (Is(token, "environment")) {
        unit.tcGen = TCGEN_ENVIRONMENT;
    } else if (Is(token, "firerisenv")) {
        unit.tcGen = TCGEN_FIRERISE_ENV;
    } else if (Is(token, "lightmap")) {
        unit.tcGen = TCGEN_LIGHTMAP;
    } else if (Is(token, "texture") || Is(token, "base")) {
        unit.tcGen = TCGEN_TEXTURE;
    } else if (Is(token, "vector")) {
        // The two vectors go to separate rows, and the mode is set afterwards whatever the reads
        // returned. A vector that fails to parse leaves the elements it did not reach unchanged.
        R_ParseShaderVector(cursor, 3, unit.tcGenVectors[0]);
        R_ParseShaderVector(cursor, 3, unit.tcGenVectors[1]);
        unit.tcGen = TCGEN_VECTOR;
    } else {
        Warn("WARNING: unknown texgen parm in shader '%s'\n", shader.name);
    }
}

void R_ParseTcModKeyword(const char *text, shaderStage_t *stage) {
    stageTexture_t &unit = stage->textures[0];
    // Unlike the limit on deforms, this one raises a drop error. The code relies on R_Error not
    // returning, as the next statement would otherwise take a slot past the end of the array.
    if (unit.numTcMods == TR_MAX_TEXMODS)
        R_Error(ERRLVL_DROP, "ERROR: too many tcMod stages in shader '%s'\n", shader.name);
    // The slot is counted before the arguments are checked. In the branches below kind is set
    // last, after the arguments have been read.
    tcModRecord_t *mod = &unit.tcMods[unit.numTcMods++];
    // Points at the local copy of the pointer, so reading advances that copy and the caller's own
    // text pointer does not move.
    const char **cursor = &text;
    const char *token = Com_ReadToken(cursor, 0);
    // Room for the longest form, "transform" with six numbers. Numbers are collected here first
    // and copied to the record once the whole group is present.
    float v[6];
    if (Is(token, "swap")) {
        mod->kind = TCMOD_SWAP;
    } else if (Is(token, "turb")) {
        token = ReadWordOrWarn(cursor, "WARNING: missing tcMod turb parms in shader '%s'\n");
        if (!token) return;
        // The base is stored before the other three are known, so a short turb line can change it
        // alone. The wave function is not set for this kind.
        mod->wave.base = static_cast<float>(std::atof(token));
        if (!ReadNumbersOrWarn(cursor, 3, v, "WARNING: missing tcMod turb in shader '%s'\n")) return;
        mod->wave.amplitude = v[0];
        mod->wave.phase = v[1];
        mod->wave.frequency = v[2];
        mod->kind = TCMOD_TURB;
    } else if (Is(token, "scale")) {
        if (!ReadNumbersOrWarn(cursor, 2, v, "WARNING: missing scale parms in shader '%s'\n")) return;
        mod->scale[0] = v[0];
        mod->scale[1] = v[1];
        mod->kind = TCMOD_SCALE;
    } else if (Is(token, "scroll")) {
        if (!ReadNumbersOrWarn(cursor, 2, v, "WARNING: missing scale scroll parms in shader '%s'\n")) return;
        mod->scroll[0] = v[0];
        mod->scroll[1] = v[1];
        mod->kind = TCMOD_SCROLL;
    } else if (Is(token, "stretch")) {
        const char *name = ReadWordOrWarn(cursor, "WARNING: missing stretch parms in shader '%s'\n");
        if (!name) return;
        // An unknown function name does not stop the line: R_ParseGenFunc warns and gives
        // GENFUNC_SIN, and the four numbers are still read.
        mod->wave.func = R_ParseGenFunc(name);
        if (!ReadNumbersOrWarn(cursor, 4, v, "WARNING: missing stretch parms in shader '%s'\n")) return;
        mod->wave.base = v[0];
        mod->wave.amplitude = v[1];
        mod->wave.phase = v[2];
        mod->wave.frequency = v[3];
        mod->kind = TCMOD_STRETCH;
    } else if (Is(token, "transform")) {
        if (!ReadNumbersOrWarn(cursor, 6, v, "WARNING: missing transform parms in shader '%s'\n")) return;
        // The numbers arrive as the first matrix row, the second row, then the translation: "1 0 0
        // 1 0.5 0" keeps the identity matrix and translates by 0.5 and 0.
        mod->matrix[0][0] = v[0];
        mod->matrix[0][1] = v[1];
        mod->matrix[1][0] = v[2];
        mod->matrix[1][1] = v[3];
        mod->translate[0] = v[4];
        mod->translate[1] = v[5];
        mod->kind = TCMOD_TRANSFORM;
    } else if (Is(token, "rotate")) {
        if (!ReadNumbersOrWarn(cursor, 1, v, "WARNING: missing tcMod rotate parms in shader '%s'\n")) return;
        mod->rotateSpeed = v[0];
        mod->kind = TCMOD_ROTATE;
    } else if (Is(token, "entityTranslate")) {
        mod->kind = TCMOD_ENTITY_TRANSLATE;
    } else {
        Warn("WARNING: unknown tcMod '%s' in shader '%s'\n", token, shader.name);
    }
}

// Joins the rest of the line, each word followed by one blank. A line
// longer than the buffer is cut at a word boundary inside it.
void JoinRestOfLine(const char **cursor, char *buffer, int size) {
    int used = 0;
    buffer[0] = '\0';
    for (;;) {
        const char *token = Com_ReadToken(cursor, 0);
        if (!token[0]) break;
        const int length = static_cast<int>(std::strlen(token));
        // One byte is kept for the blank and at least one for the terminator. A word that does not
        // fit is passed over with continue, not break, so the line is still consumed and its
        // remaining words are not taken for stage keywords.
        if (used + length + 1 >= size) continue;
        std::memcpy(buffer + used, token, static_cast<size_t>(length));
        buffer[used + length] = ' ';
        used += length + 1;
        buffer[used] = '\0';
    }
}

textureImage_t *FindStageImage(const char *name, int wrap) {
    // The flags are read at the moment of the lookup, so nomipmaps, nopicmip and picmip2 affect
    // the stages that follow them in the body and not those already parsed. The record stores the
    // prohibitions and the call takes permissions, hence the negations.
    return R_FindImageFile(name, !shader.noMipMaps, !shader.noPicMip, wrap, shader.picmip2);
}

// "map" and "clampmap": false when the stage fails.
bool ParseMap(const char **cursor, shaderStage_t *stage, bool clamp) {
    const char *token =
        ReadWordOrWarn(cursor, clamp ? "WARNING: missing parameter for 'clampmap' keyword in shader '%s'\n"
                                     : "WARNING: missing parameter for 'map' keyword in shader '%s'\n");
    if (!token) return false;
    stageTexture_t &unit = stage->textures[0];
    // The built-in names are recognised for "map" alone. After "clampmap" the same words are
    // looked up as image files.
    if (!clamp) {
        if (Is(token, "$whiteimage") || Is(token, "*white")) {
            unit.images[0] = tr.whiteImage;
            return true;
        }
        if (Is(token, "$dlight")) {
            unit.images[0] = tr.dlightImage;
            return true;
        }
        if (Is(token, "$lightmap")) {
            // Marked as a lightmap stage even when the white image is substituted below.
            unit.isLightmap = 1;
            // The index must lie within 0 to numLightmaps - 1 and the array must exist. Otherwise
            // the white image stands in, so that the stage still has something to sample.
            if (shader.lightmapIndex < 0 || shader.lightmapIndex >= tr.numLightmaps || !tr.lightmaps)
                unit.images[0] = tr.whiteImage;
            else
                unit.images[0] = tr.lightmaps[shader.lightmapIndex];
            return true;
        }
    }
    char name[MAX_QPATH];
    Ko_strncpyz(name, token, sizeof(name));
    unit.images[0] = FindStageImage(name, clamp ? R_ClampWrapMode() : GL_REPEAT);
    // A missing image ends the stage, and through it the whole body, unlike an unknown generator
    // name, which just warns.
    if (!unit.images[0]) {
        Warn("WARNING: R_FindImageFile could not find '%s' in shader '%s'\n", name, shader.name);
        return false;
    }
    return true;
}

bool ParseAnimMap(const char **cursor, shaderStage_t *stage) {
    const char *token = ReadWordOrWarn(cursor, "WARNING: missing parameter for 'animMmap' keyword in shader '%s'\n");
    if (!token) return false;
    stageTexture_t &unit = stage->textures[0];
    // The first word is the speed and the remaining words are frames: "animMap 10 a.tga b.tga"
    // gives speed 10, images 0 and 1, and a count of 2.
    unit.imageAnimationSpeed = static_cast<float>(std::atof(token));
    for (;;) {
        token = Com_ReadToken(cursor, 0);
        if (!token[0]) break;
        // Frames beyond the limit are still read and then dropped, so that the outer loop resumes
        // on the next line.
        if (unit.numImageAnimations >= MAX_IMAGE_ANIMATIONS) continue;
        char name[MAX_QPATH];
        Ko_strncpyz(name, token, sizeof(name));
        textureImage_t *image = FindStageImage(name, GL_REPEAT);
        if (!image) {
            Warn("WARNING: R_FindImageFile could not find '%s' in shader '%s'\n", name, shader.name);
            return false;
        }
        // The count moves on after a successful lookup, so entries below it hold images that were
        // found.
        unit.images[unit.numImageAnimations++] = image;
    }
    return true;
}

bool ParseVideoMap(const char **cursor, shaderStage_t *stage) {
    const char *token = ReadWordOrWarn(cursor, "WARNING: missing parameter for 'videoMmap' keyword in shader '%s'\n");
    if (!token) return false;
    stageTexture_t &unit = stage->textures[0];
    char name[MAX_QPATH];
    Ko_strncpyz(name, token, sizeof(name));
    // Looping, silent, shader-driven.
    unit.videoMapHandle = ri.cinematicStart ? ri.cinematicStart(name, 0, 0, 256, 256, 26) : -1;
    // -1 means no video was started, either by the call or because there is no cinematicStart
    // hook. The stage is still accepted, without the video flag and without an image from here.
    if (unit.videoMapHandle != -1) {
        unit.isVideoMap = 1;
        // The handle doubles as an index into the scratch images, so it is checked against their
        // number. A handle outside them still marks the stage as video.
        if (unit.videoMapHandle >= 0 && unit.videoMapHandle < NUM_SCRATCH_IMAGES)
            unit.images[0] = tr.scratchImage[unit.videoMapHandle];
    }
    return true;
}

// Needs both the GL support and the cvar, whereas the "nocomp" keywords test the GL support alone.
// With support present and the cvar off, neither kind of line is used.
bool CompressedTexturesInUse() { return glConfig.textureCompression != 0 && r_ext_compressed_textures->integer; }

}  // namespace

genFunc_t R_ParseGenFunc(const char *name) {
    static const struct { const char *name; genFunc_t func; } table[] = {
        {"sin", GENFUNC_SIN},           {"square", GENFUNC_SQUARE},
        {"triangle", GENFUNC_TRIANGLE}, {"sawtooth", GENFUNC_SAWTOOTH},
        {"inversesawtooth", GENFUNC_INVERSE_SAWTOOTH}, {"noise", GENFUNC_NOISE},
    };
    for (const auto &row : table)
        if (Is(name, row.name)) return row.func;
    // Falls back to a sine with a warning, so callers always get a usable function and need no
    // error path.
    Warn("WARNING: invalid genfunc name '%s' in shader '%s'\n", name, shader.name);
    return GENFUNC_SIN;
}

int R_ParseShaderStage(shaderStage_t *stage, const char **cursor) {
    // Set at the start, so a stage that fails halfway is already marked active.
    stage->active = 1;
    // Blend, depth and alpha test settings are gathered here and merged after the closing brace,
    // because the keywords can come in any order and affect one another.
    stageState_t state;
    for (;;) {
        // The 1 lets this read cross line ends, which the argument reads do not. An empty word
        // here therefore means that the text has run out.
        const char *token = Com_ReadToken(cursor, 1);
        if (!token[0]) {
            Warn("WARNING: no matching '}' found\n");
            return 0;
        }
        if (!std::strcmp(token, "}")) break;

        // Image keywords that hold only for some GL configurations.
        bool asMap = false, asAnimMap = false;
        if (Is(token, "map16") || Is(token, "map32") || Is(token, "mapcomp") || Is(token, "mapnocomp")) {
            bool use;
            // The two depth variants exclude each other: at 16 bits "map16" is used, at 17 or more
            // "map32" is. A script can list both and one of them takes effect.
            if (Is(token, "map16")) use = glConfig.colorBits <= 16;
            else if (Is(token, "map32")) use = glConfig.colorBits >= 17;
            else if (Is(token, "mapcomp")) use = CompressedTexturesInUse();
            else use = glConfig.textureCompression == 0;
            if (!use) {
                // An unused variant still has its argument on the line, and it must be read away
                // or it would be taken for a stage keyword and fail the stage.
                Com_ReadToken(cursor, 0);
                continue;
            }
            asMap = true;
        } else if (Is(token, "animmapcomp") || Is(token, "animmapnocomp")) {
            const bool use = Is(token, "animmapcomp") ? CompressedTexturesInUse() : glConfig.textureCompression == 0;
            if (!use) {
                // An animation line has a speed and any number of names, so the whole line is
                // skipped and not just one word.
                Com_SkipLine(cursor);
                continue;
            }
            asAnimMap = true;
        }

        if (asMap || Is(token, "map")) {
            if (!ParseMap(cursor, stage, false)) return 0;
        } else if (Is(token, "clampmap")) {
            if (!ParseMap(cursor, stage, true)) return 0;
        } else if (asAnimMap || Is(token, "animMap")) {
            if (!ParseAnimMap(cursor, stage)) return 0;
        } else if (Is(token, "videoMap")) {
            if (!ParseVideoMap(cursor, stage)) return 0;
        } else if (Is(token, "alphaFunc")) {
            token = ReadWordOrWarn(cursor, "WARNING: missing parameter for 'alphaFunc' keyword in shader '%s'\n");
            // A missing argument fails the stage here and for "depthfunc", while a wrong one only
            // warns. A wrong alphaFunc also clears an earlier test, but a wrong depthfunc leaves
            // the earlier setting alone.
            if (!token) return 0;
            if (Is(token, "GT0")) state.alphaTest = GLS_ATEST_GT_0;
            else if (Is(token, "LT128")) state.alphaTest = GLS_ATEST_LT_80;
            else if (Is(token, "GE128")) state.alphaTest = GLS_ATEST_GE_80;
            else {
                Warn("WARNING: invalid alphaFunc name '%s' in shader '%s'\n", token, shader.name);
                state.alphaTest = 0;
            }
        } else if (Is(token, "depthfunc")) {
            token = ReadWordOrWarn(cursor, "WARNING: missing parameter for 'depthfunc' keyword in shader '%s'\n");
            if (!token) return 0;
            if (Is(token, "lequal")) state.depthFunction = 0;
            else if (Is(token, "equal")) state.depthFunction = GLS_DEPTHFUNC_EQUAL;
            else Warn("WARNING: unknown depthfunc '%s' in shader '%s'\n", token, shader.name);
        } else if (Is(token, "detail")) {
            stage->isDetail = 1;
        } else if (Is(token, "fog")) {
            token = ReadWordOrWarn(cursor, "WARNING: missing parm for fog in shader '%s'\n");
            // Any word other than "on" switches fog off for the stage. With no word at all the
            // flag keeps its value.
            if (token) stage->fogOn = Is(token, "on") ? 1 : 0;
        } else if (Is(token, "blendfunc")) {
            ParseBlendFunc(cursor, &state);
        } else if (Is(token, "rgbGen")) {
            ParseRgbGen(cursor, stage);
        } else if (Is(token, "alphaGen")) {
            ParseAlphaGen(cursor, stage);
        } else if (Is(token, "texgen") || Is(token, "tcGen")) {
            ParseTcGen(cursor, stage);
        } else if (Is(token, "tcMod")) {
            // R_ParseTcModKeyword works on a text of its own, so the arguments are first joined
            // back into one line. That also consumes the line whatever the tcMod reader makes of
            // it.
            char line[1024];
            JoinRestOfLine(cursor, line, sizeof(line));
            R_ParseTcModKeyword(line, stage);
        } else if (Is(token, "depthwrite")) {
            state.depthWrite = GLS_DEPTHMASK_TRUE;
            state.explicitDepthWrite = true;
        } else {
            Warn("WARNING: unknown parameter '%s' in shader '%s'\n", token, shader.name);
            // An unknown stage keyword fails the whole body, because R_ParseShaderBody returns 0
            // as soon as a stage does.
            return 0;
        }
    }

    // No rgbGen was accepted, so one is derived from the source blend. No blending, "add" and
    // "blend" have source 0, GL_ONE and GL_SRC_ALPHA and get identity lighting; "filter" has
    // GL_DST_COLOR and gets plain identity.
    if (stage->rgbGen == RGBGEN_BAD) {
        const bool lit = state.sourceBlend == 0 || state.sourceBlend == GLS_SRCBLEND_ONE ||
                         state.sourceBlend == GLS_SRCBLEND_SRC_ALPHA;
        stage->rgbGen = lit ? RGBGEN_IDENTITY_LIGHTING : RGBGEN_IDENTITY;
    }
    // One times the source plus zero times the destination simply replaces the pixel, so the stage
    // is treated as opaque. The blend bits go, and the depth write that ParseBlendFunc took away
    // comes back.
    if (state.sourceBlend == GLS_SRCBLEND_ONE && state.destinationBlend == GLS_DSTBLEND_ZERO) {
        state.sourceBlend = state.destinationBlend = 0;
        state.depthWrite = GLS_DEPTHMASK_TRUE;
    }
    // Must follow the rgbGen default above, since a stage that was just given RGBGEN_IDENTITY
    // qualifies too. With other colour modes, such as vertex, the entity alpha stays.
    if (stage->alphaGen == ALPHAGEN_ENTITY &&
        (stage->rgbGen == RGBGEN_IDENTITY || stage->rgbGen == RGBGEN_LIGHTING_DIFFUSE))
        stage->alphaGen = ALPHAGEN_SKIP;
    // The parts are merged with a plain OR, which relies on each group of GLS bits having its own
    // place in the word.
    stage->stateBits =
        state.depthFunction | state.alphaTest | state.destinationBlend | state.sourceBlend | state.depthWrite;
    return 1;
}

namespace {

void R_ParseDeformKeyword(const char **cursor) {
    const char *token = ReadWordOrWarn(cursor, "WARNING: missing deform parm in shader '%s'\n");
    if (!token) return;
    // Checked before a slot is taken, so numDeforms never goes past the array here. The extra
    // deform is dropped and the body goes on.
    if (shader.numDeforms == MAX_SHADER_DEFORMS) {
        // The line's arguments must not be read as keywords.
        Warn("WARNING: MAX_SHADER_DEFORMS in '%s'\n", shader.name);
        Com_SkipLine(cursor);
        return;
    }
    vertexDeform_t *deform = &shader.deforms[shader.numDeforms++];
    float v[3];
    if (Is(token, "projectionShadow")) {
        deform->kind = DEFORMV_PROJECTION_SHADOW;
    } else if (Is(token, "autosprite")) {
        deform->kind = DEFORMV_AUTOSPRITE;
    } else if (Is(token, "autosprite2")) {
        deform->kind = DEFORMV_AUTOSPRITE2;
    } else if (StartsWith(token, "text")) {
        // The digit follows directly after "text": "text3" gives 3. Plain "text" has the
        // terminator there, and "text9" is out of range, so both give 0. Adding the digit needs
        // the eight text kinds to be consecutive values.
        const int n = token[4] - '0';
        deform->kind = DEFORMV_TEXT0 + (n >= 0 && n <= 7 ? n : 0);
    } else if (Is(token, "bulge")) {
        if (!ReadNumbersOrWarn(cursor, 3, v, "WARNING: missing deformVertexes bulge parm in shader '%s'\n")) return;
        deform->bulgeWidth = v[0];
        deform->bulgeHeight = v[1];
        deform->bulgeSpeed = v[2];
        deform->kind = DEFORMV_BULGE;
    } else if (Is(token, "wave")) {
        token = ReadWordOrWarn(cursor, "WARNING: missing deformVertexes parm in shader '%s'\n");
        if (!token) return;
        // The script gives a divisor and the record keeps its reciprocal: 100 is stored as 0.01.
        // Zero, which is also what atof gives for a word that is no number, would divide by zero,
        // so a spread of 100 is used instead.
        const float divisor = static_cast<float>(std::atof(token));
        if (divisor == 0.0f) {
            deform->spread = 100.0f;
            Warn("WARNING: illegal div value of 0 in deformVertexes command for shader '%s'\n", shader.name);
        } else {
            deform->spread = 1.0f / divisor;
        }
        R_ParseWaveKeyword(cursor, &deform->wave);
        deform->kind = DEFORMV_WAVE;
    } else if (Is(token, "normal")) {
        if (!ReadNumbersOrWarn(cursor, 2, v, "WARNING: missing deformVertexes parm in shader '%s'\n")) return;
        deform->wave.amplitude = v[0];
        deform->wave.frequency = v[1];
        deform->kind = DEFORMV_NORMALS;
    } else if (Is(token, "move")) {
        if (!ReadNumbersOrWarn(cursor, 3, v, "WARNING: missing deformVertexes parm in shader '%s'\n")) return;
        // The three direction numbers come first on the line and the waveform after them. The
        // vector is copied once it is complete, while the waveform may be filled in part.
        for (int i = 0; i < 3; i++) deform->moveVector[i] = v[i];
        R_ParseWaveKeyword(cursor, &deform->wave);
        deform->kind = DEFORMV_MOVE;
    } else {
        Warn("WARNING: unknown deformVertexes subtype '%s' found in shader '%s'\n", token, shader.name);
    }
}

void R_ParseSortKeyword(const char **cursor) {
    const char *token = ReadWordOrWarn(cursor, "WARNING: missing sort parameter in shader '%s'\n");
    if (!token) return;
    static const struct { const char *name; float sort; } table[] = {
        {"portal", SS_PORTAL},         {"sky", SS_SKY},         {"opaque", SS_OPAQUE},
        {"decal", SS_DECAL},           {"seeThrough", SS_SEE_THROUGH}, {"banner", SS_BANNER},
        {"additive", SS_ADDITIVE},     {"nearest", SS_NEAREST}, {"underwater", SS_UNDERWATER},
    };
    for (const auto &row : table) {
        if (Is(token, row.name)) {
            shader.sort = row.sort;
            return;
        }
    }
    // A word that is no known name is taken as a number, so a script can sort between the named
    // values. A word that is not numeric either gives 0 without a warning.
    shader.sort = static_cast<float>(std::atof(token));
}

void LoadSkyBox(const char *base, textureImage_t *box[6], int wrap) {
    static const char *const sides[6] = {"rt", "bk", "lf", "ft", "up", "dn"};
    for (int i = 0; i < 6; i++) {
        // Cut to a name's size, as any name is.
        char joined[MAX_QPATH * 2], name[MAX_QPATH];
        // Joined in a buffer of twice the name size, which has room for any base the callers pass
        // together with its suffix: "env/a" becomes "env/a_rt.tga".
        std::snprintf(joined, sizeof(joined), "%s_%s.tga", base, sides[i]);
        Ko_strncpyz(name, joined, sizeof(name));
        // Both image flags are fixed at 1, so nomipmaps and nopicmip in the same body do not reach
        // the sky sides.
        box[i] = R_FindImageFile(name, 1, 1, wrap);
        // A missing side gets the default image instead of failing, so all six entries are set
        // when the loop ends.
        if (!box[i]) box[i] = tr.defaultImage;
    }
}

void ParseSkyParms(const char **cursor) {
    static const char missing[] = "WARNING: 'skyParms' missing parameter in shader '%s'\n";
    const char *token = ReadWordOrWarn(cursor, missing);
    if (!token) return;
    // "-" means no outer box. The comparison is skipped over for the height, where "-" simply
    // reads as the number 0.
    if (std::strcmp(token, "-")) {
        char base[MAX_QPATH];
        Ko_strncpyz(base, token, sizeof(base));
        LoadSkyBox(base, shader.outerBox, R_ClampWrapMode());
    }
    token = ReadWordOrWarn(cursor, missing);
    if (!token) return;
    shader.cloudHeight = static_cast<float>(std::atof(token));
    // A height of 0, or a "-" in its place, becomes 512. This has to happen before the sky
    // coordinates are built from it.
    if (shader.cloudHeight == 0.0f) shader.cloudHeight = 512;
    R_BuildSkyTexCoords(shader.cloudHeight);
    token = ReadWordOrWarn(cursor, missing);
    if (!token) return;
    if (std::strcmp(token, "-")) {
        char base[MAX_QPATH];
        Ko_strncpyz(base, token, sizeof(base));
        LoadSkyBox(base, shader.innerBox, GL_REPEAT);
    }
    // Set once all three arguments were present. A shorter line can already have loaded the outer
    // box and set the height, yet the shader does not count as sky, and without stages its body
    // then fails.
    shader.isSky = 1;
}

void ParseSurfaceParm(const char **cursor) {
    // Each row adds surface bits, content bits or both. Two names can share a value, as "metal"
    // and "metalsteps" do. "sky" here sets a surface bit and not isSky, which comes from skyParms,
    // while the 0x40 of "fog" is tested again when the body closes.
    static const struct { const char *name; int surfaceFlags, contents; } table[] = {
        {"water", 0, 0x20}, {"slag", 0, 0x10}, {"lava", 0, 0x8}, {"playerclip", 0, 0x10000},
        {"monsterclip", 0, 0x20000}, {"nodrop", 0, static_cast<int>(0x80000000u)}, {"nonsolid", 0x4000, 0},
        {"origin", 0, 0x1000000}, {"trans", 0, 0x20000000}, {"detail", 0, 0x8000000},
        {"structural", 0, 0x10000000}, {"areaportal", 0, 0x8000}, {"clusterportal", 0, 0x100000},
        {"donotenter", 0, 0x200000}, {"donotenterlarge", 0, 0x400000}, {"fog", 0, 0x40}, {"sky", 0x4, 0},
        {"lightfilter", 0x8000, 0}, {"alphashadow", 0x10000, 0}, {"hint", 0x100, 0}, {"slick", 0x2, 0},
        {"noimpact", 0x10, 0}, {"nomarks", 0x20, 0}, {"ladder", 0x8, 0}, {"nodamage", 0x1, 0},
        {"monsterslick", 0x4000000, 0}, {"glass", 0x200000, 0}, {"ceramic", 0x40, 0}, {"metal", 0x1000, 0},
        {"metalsteps", 0x1000, 0}, {"nosteps", 0x2000, 0}, {"woodsteps", 0x40000, 0},
        {"grasssteps", 0x80000, 0}, {"gravelsteps", 0x100000, 0}, {"carpetsteps", 0x2000000, 0},
        {"snowsteps", 0x400000, 0}, {"roofsteps", 0x800000, 0}, {"rubble", 0x1000000, 0}, {"nodraw", 0x80, 0},
        {"pointlight", 0x800, 0}, {"nolightmap", 0x400, 0}, {"nodlight", 0x20000, 0},
        {"monsterslicknorth", 0x10000000, 0}, {"monsterslickeast", 0x20000000, 0},
        {"monsterslicksouth", 0x40000000, 0}, {"monsterslickwest", 0x8000000, 0}, {"clipmissile", 0, 0x80},
    };
    // The single-player program's two more, after "clipmissile".
    static const struct { const char *name; int surfaceFlags, contents; } singlePlayerTable[] = {
        {"ai_nosight", 0, 0x1000}, {"clipshot", 0, 0x2000}};
    const char *token = Com_ReadToken(cursor, 0);
    // A generic lambda, because the two tables are arrays of different unnamed struct types. The
    // bits are ORed in, so several surfaceParm lines add up.
    const auto apply = [token](const auto &rows) {
        for (const auto &row : rows) {
            if (Is(token, row.name)) {
                shader.surfaceFlags |= row.surfaceFlags;
                shader.contents |= row.contents;
                return true;
            }
        }
        return false;
    };
    // A word found in neither table is passed over without a warning or a failure, and so is a
    // missing one.
    if (apply(table)) return;
    if constexpr (zaln::kIsSinglePlayer) apply(singlePlayerTable);
}

// "( r g b ) value" of the fog variables: false when the vector is bad.
bool ParseFogColour(const char **cursor, float colour[3]) { return R_ParseShaderVector(cursor, 3, colour) != 0; }

// Passed as the first argument of RE_ConfigureFog to name the fog being set. FOGCMD_SWITCH goes in
// the same place, with the fog it applies to as the second argument.
constexpr int FOGVAR_SKY = 1;
constexpr int FOGVAR_MAP = 4;
constexpr int FOGVAR_WATER = 5;
constexpr int FOGCMD_SWITCH = 10;

}  // namespace

// Returns 1 once the closing brace is accepted and 0 on failure. The cursor is then left where
// reading stopped, which after a failure can be in the middle of the body.
int R_ParseShaderBody(const char **cursor) {
    const char *token = Com_ReadToken(cursor, 1);
    if (std::strcmp(token, "{")) {
        Warn("WARNING: expecting '{', found '%s' instead in shader '%s'\n", token, shader.name);
        return 0;
    }
    int numStages = 0;
    for (;;) {
        token = Com_ReadToken(cursor, 1);
        if (!token[0]) {
            Warn("WARNING: no concluding '}' in shader %s\n", shader.name);
            return 0;
        }
        if (!std::strcmp(token, "}")) {
            // A body without stages is accepted only for a sky or for a shader with the fog
            // content bit 0x40. An empty one of any other kind returns 0 without a warning.
            if (numStages == 0 && !shader.isSky && !(shader.contents & 0x40)) return 0;
            shader.fromScript = 1;
            return 1;
        }
        if (!std::strcmp(token, "{")) {
            // Eight slots: a ninth stage cannot be kept.
            if (numStages == MAX_SHADER_STAGES) {
                Warn("WARNING: too many stages in shader '%s'\n", shader.name);
                return 0;
            }
            if (!R_ParseShaderStage(&stagesUnderConstruction[numStages], cursor)) return 0;
            stagesUnderConstruction[numStages].active = 1;
            // Counted after the stage has parsed, so the index of a failed stage is not included.
            numStages++;
            continue;
        }
        if (StartsWith(token, "qer")) {
            Com_SkipLine(cursor);
        } else if (Is(token, "vdmap_sun")) {
            // The six values are red, green, blue, intensity and two angles in degrees. A missing
            // one counts as 0. This branch has to come before the general "vdmap" prefix test,
            // which would otherwise skip the line.
            float v[6] = {0, 0, 0, 0, 0, 0};
            for (float &value : v) value = ReadFloat(cursor);
            float colour[3] = {v[0], v[1], v[2]};
            // The colour is normalised so that the intensity alone sets the strength: "1 0 0 100"
            // gives a sun light of 100, 0, 0.
            Vec3_Normalize(colour);
            // The first angle turns about the vertical axis and the second raises the direction:
            // 90 and 0 point along +y, while a second angle of 90 points straight up.
            const float a = v[4] * 3.1415927f / 180, e = v[5] * 3.1415927f / 180;
            for (int i = 0; i < 3; i++) shaderGlobals.sunLight[i] = colour[i] * v[3];
            shaderGlobals.sunDirection[0] = std::cos(a) * std::cos(e);
            shaderGlobals.sunDirection[1] = std::sin(a) * std::cos(e);
            shaderGlobals.sunDirection[2] = std::sin(e);
        } else if (Is(token, "deformVertexes")) {
            R_ParseDeformKeyword(cursor);
        } else if (Is(token, "tesssize")) {
            // Accepted and discarded. The line must still be recognised here, because an unknown
            // keyword fails the body.
            Com_SkipLine(cursor);
        } else if (Is(token, "clampTime")) {
            token = Com_ReadToken(cursor, 0);
            if (token[0]) shader.clampTime = static_cast<float>(std::atof(token));
        } else if (StartsWith(token, "vdmap")) {
            Com_SkipLine(cursor);
        } else if (Is(token, "surfaceParm")) {
            ParseSurfaceParm(cursor);
        } else if (Is(token, "nomipmaps") || (!zaln::kIsSinglePlayer && Is(token, "nomipmap"))) {
            // Turning off mipmaps also turns off picmip, while "nopicmip" leaves mipmaps alone.
            // The singular spelling is accepted outside the single-player build; inside it the
            // word is unknown and fails the body.
            shader.noMipMaps = 1;
            shader.noPicMip = 1;
        } else if (zaln::kIsSinglePlayer && Is(token, "picmip2")) {
            // Known to the single-player build alone. In the other build the word reaches the
            // unknown keyword branch and the body fails.
            shader.picmip2 = 1;
        } else if (Is(token, "nopicmip")) {
            shader.noPicMip = 1;
        } else if (Is(token, "polygonOffset")) {
            shader.polygonOffset = 1;
        } else if (Is(token, "entityMergable")) {
            shader.entityMergable = 1;
        } else if (Is(token, "fogParms")) {
            // A bad colour fails the body, but a missing depth just warns and keeps the earlier
            // value.
            if (!R_ParseShaderVector(cursor, 3, shader.fogColour)) return 0;
            token = ReadWordOrWarn(cursor, "WARNING: missing parm for 'fogParms' keyword in shader '%s'\n");
            if (token) shader.fogDepthForOpaque = static_cast<float>(std::atof(token));
            // Drops whatever follows the depth on the line, so that extra numbers are not taken
            // for keywords.
            Com_SkipLine(cursor);
        } else if (Is(token, "portal")) {
            // The same effect as "sort portal". If both this and a sort line appear, the later one
            // counts.
            shader.sort = SS_PORTAL;
        } else if (Is(token, "skyparms")) {
            ParseSkyParms(cursor);
        } else if (Is(token, "skyfogvars")) {
            float colour[3];
            if (!ParseFogColour(cursor, colour)) return 0;
            token = ReadWordOrWarn(cursor, "WARNING: missing density value for sky fog\n");
            if (token) {
                const float density = static_cast<float>(std::atof(token));
                // A density above 1 is rejected with a warning and the sky fog is left as it was,
                // but the body goes on.
                if (density > 1) Warn("WARNING: last value for skyfogvars is 'density' which needs to be 0.0-1.0\n");
                else RE_ConfigureFog(FOGVAR_SKY, 0, 5, colour[0], colour[1], colour[2], density);
            }
        } else if (Is(token, "sunshader")) {
            token = ReadWordOrWarn(cursor, "WARNING: missing shader name for 'sunshader'\n");
            if (token) {
                const size_t size = std::strlen(token) + 1;
                // The name is owned by shaderGlobals, so the earlier copy is freed before the new
                // one is stored. The size includes the terminator, which the memcpy relies on.
                if (shaderGlobals.sunShaderName) R_ZoneFree(shaderGlobals.sunShaderName);
                shaderGlobals.sunShaderName = static_cast<char *>(R_ZoneAlloc(static_cast<int>(size)));
                std::memcpy(shaderGlobals.sunShaderName, token, size);
            }
        } else if (Is(token, "lightgridmulamb") || Is(token, "lightgridmuldir")) {
            // Worked out before token is overwritten by the argument, since the choice is needed
            // both for the message and for the target.
            const bool ambient = Is(token, "lightgridmulamb");
            token = ReadWordOrWarn(cursor, ambient ? "WARNING: missing value for 'lightgrid ambient multiplier'\n"
                                                   : "WARNING: missing value for 'lightgrid directional multiplier'\n");
            if (token) {
                const float value = static_cast<float>(std::atof(token));
                // Zero, a negative number or a word that is no number leaves the present scale in
                // force.
                if (value > 0)
                    (ambient ? shaderGlobals.lightGridAmbientScale : shaderGlobals.lightGridDirectedScale) = value;
            }
        } else if (Is(token, "waterfogvars")) {
            float colour[3];
            if (!ParseFogColour(cursor, colour)) return 0;
            token = ReadWordOrWarn(cursor, "WARNING: missing density/distance value for water fog\n");
            if (token) {
                const float value = static_cast<float>(std::atof(token));
                if constexpr (zaln::kIsSinglePlayer) {
                    // Published for the game modules; the fog slots stay.
                    if (value != 0.0f) {
                        char text[64];
                        // A value above 1 is a distance and one up to 1 a density: 300 is
                        // published as "0 300 1.1" and 0.5 as "0 5 0.5", both followed by the
                        // colour and 200. A value of 0 publishes nothing.
                        if (value > 1)
                            std::snprintf(text, sizeof(text), "0 %d 1.1 %f %f %f 200", IntegerPart(value), colour[0],
                                          colour[1], colour[2]);
                        else
                            std::snprintf(text, sizeof(text), "0 5 %f %f %f %f 200", value, colour[0], colour[1],
                                          colour[2]);
                        ri.cvarSetValue("r_waterFogColor", text);
                    }
                } else if (value == 0.0f) {
                } else if (value <= 1) {
                    // The same split as in the single-player text: up to 1 the value is the
                    // density with a distance of 5, and above 1 it is the distance with a density
                    // of 1.1. The empty branch before it makes 0 a no-op.
                    RE_ConfigureFog(FOGVAR_WATER, 0, 5, colour[0], colour[1], colour[2], value);
                } else {
                    RE_ConfigureFog(FOGVAR_WATER, 0, IntegerPart(value), colour[0], colour[1], colour[2], 1.1f);
                }
            }
        } else if (Is(token, "fogvars")) {
            float colour[3];
            if (!ParseFogColour(cursor, colour)) return 0;
            token = ReadWordOrWarn(cursor, "WARNING: missing density value for the fog\n");
            if (token) {
                const float value = static_cast<float>(std::atof(token));
                if constexpr (zaln::kIsSinglePlayer) {
                    // Published for the game modules; the fog slots stay.
                    char text[128];
                    // Here 1 itself already counts as a distance, where the other build needs more
                    // than 1. The value is also published unchanged in the density place: 2000
                    // gives "0 2000 2000.000000", and 0.5 gives "0 5 0.500000".
                    std::snprintf(text, sizeof(text), "0 %d %f %f %f %f 0", value >= 1 ? IntegerPart(value) : 5, value,
                                  colour[0], colour[1], colour[2]);
                    ri.cvarSetValue("r_mapFogColor", text);
                } else {
                    const int far = value > 1 ? IntegerPart(value) : 5;
                    RE_ConfigureFog(FOGVAR_MAP, 0, far, colour[0], colour[1], colour[2], value);
                    // Sent after the map fog has been configured, so the switch refers to the
                    // values just stored.
                    RE_ConfigureFog(FOGCMD_SWITCH, FOGVAR_MAP, 50, 0, 0, 0, 0);
                }
            }
        } else if (Is(token, "nofog")) {
            shader.noFog = 1;
        } else if (Is(token, "allowcompress")) {
            // Kept outside the shader record, and nothing in this parser resets it, so the
            // preference carries on past the end of the body until another line changes it.
            shaderGlobals.imageCompressionPreference = 1;
        } else if (Is(token, "nocompress")) {
            shaderGlobals.imageCompressionPreference = -1;
        } else if (Is(token, "light")) {
            // The argument is read and thrown away, since left in place it would be taken for an
            // unknown keyword.
            Com_ReadToken(cursor, 0);
        } else if (Is(token, "cull")) {
            token = ReadWordOrWarn(cursor, "WARNING: missing cull parms in shader '%s'\n");
            // Goes on with the next keyword: a cull line without an argument keeps the present
            // cull type and does not fail the body.
            if (!token) continue;
            if (Is(token, "none") || Is(token, "twosided") || Is(token, "disable")) shader.cullType = CT_TWO_SIDED;
            else if (Is(token, "back") || Is(token, "backside") || Is(token, "backsided")) shader.cullType = CT_BACK_SIDED;
            else Warn("WARNING: invalid cull parm '%s' in shader '%s'\n", token, shader.name);
        } else if (Is(token, "sort")) {
            R_ParseSortKeyword(cursor);
        } else {
            Warn("WARNING: unknown general shader parameter '%s' in '%s'\n", token, shader.name);
            // An unknown word fails the body at once, and the stages and settings parsed so far
            // stay in the records without fromScript being set by this call.
            return 0;
        }
    }
}
