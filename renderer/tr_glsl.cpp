// The GLSL path: one program emulates vertex transformation, the texture
// environments of two units, the alpha test and fog; the uniforms are a
// shadow copy of that state uploaded only where it changed; two matrix
// stacks stand in for GL's; a ring of 8000 vertices in a buffer object
// stands in for immediate-mode drawing.
#include "renderer/tr_glsl.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

// Setters change values in memory; commit() then picks the build of the live program that fits the
// current state and uploads what that build has not had yet. RB_DrawStreamed commits, points the
// attribute arrays at the ring, copies the vertices in and draws. The matrix stacks reach the
// program through R_CommitMatrix. Drawing needs both a loaded live program and the buffers of
// R_CreateStreamBuffers, and returns without a draw when one is missing. R_DestroyGlsl gives
// program and buffers back and has to run while the GL context still exists.
OglTessUniforms oglUniforms;
OglMatrixStack oglProjection, oglModelView;
zaln::OglTessProgram *oglLiveProgram;
GLuint oglStreamBuffers[2];
// Index of the vertex at which the next draw writes, not a byte offset; the parts of the ring
// multiply it by their own element size.
int oglStreamPosition;
streamArrays_t streamArrays;

namespace {

// #version has to stay on the first line, since Compile puts the defines of a build right behind
// it. Without defines the macros fall back to the uniforms; with them the compiler sees constants
// and can drop the branches not taken. The hex numbers are GL's own enum values, because the
// uniforms carry GL enums unchanged. gl_ClipVertex keeps user clip planes working in eye
// coordinates.
const char *const kVertexSource = R"(#version 110
attribute vec4 pos_vec4;
attribute vec4 col_vec4;
attribute vec2 tc0_vec2;
attribute vec2 tc1_vec2;
uniform mat4 projection_mat4;
uniform mat4 model_view_mat4;
uniform bool use_fog;
uniform int fog_dist_mode;
uniform int fog_hint;
#ifndef USE_FOG
#define USE_FOG use_fog
#define FOG_DIST_MODE fog_dist_mode
#define FOG_HINT fog_hint
#endif
varying vec4 color;
varying vec2 tc0;
varying vec2 tc1;
varying vec4 eye_position;
varying float fog_distance;
void main() {
    color = col_vec4;
    tc0 = tc0_vec2;
    tc1 = tc1_vec2;
    eye_position = model_view_mat4 * pos_vec4;
    gl_Position = projection_mat4 * eye_position;
    gl_ClipVertex = eye_position;
    fog_distance = 0.0;
    if (USE_FOG && FOG_HINT == 0x1101) {
        if (FOG_DIST_MODE == 0x855B) fog_distance = length(eye_position.xyz);
        else if (FOG_DIST_MODE == 0x2502) fog_distance = eye_position.z;
        else fog_distance = abs(eye_position.z);
    }
}
)";

// Fog comes before the alpha test but leaves alpha alone, so it cannot change what is discarded.
// Linear fog from 100 to 500 gives at distance 300 a factor of (500 - 300) / 400 = 0.5, half
// colour and half fog; equal start and end give 1, no fog, in place of a division by zero. An
// unknown environment or alpha function shows as a red or green tint.
const char *const kFragmentSource = R"(#version 110
uniform bool use_alpha_test;
uniform int alpha_test_func;
uniform float alpha_test_ref;
uniform int tex_env_mode[2];
uniform bool use_multitexturing;
uniform sampler2D tex_2d[2];
uniform vec4 primary_color;
uniform bool use_fog;
uniform int fog_mode;
uniform int fog_dist_mode;
uniform int fog_hint;
uniform vec4 fog_color;
uniform float fog_density;
uniform float fog_start;
uniform float fog_end;
#ifndef TEX_ENV0
#define TEX_ENV0 tex_env_mode[0]
#define USE_MULTITEXTURING use_multitexturing
#define TEX_ENV1 tex_env_mode[1]
#endif
#ifndef USE_FOG
#define USE_FOG use_fog
#define FOG_MODE fog_mode
#define FOG_DIST_MODE fog_dist_mode
#define FOG_HINT fog_hint
#endif
#ifndef USE_ALPHA_TEST
#define USE_ALPHA_TEST use_alpha_test
#define ALPHA_TEST_FUNC alpha_test_func
#endif
varying vec4 color;
varying vec2 tc0;
varying vec2 tc1;
varying vec4 eye_position;
varying float fog_distance;
vec4 apply_env(int mode, vec4 c, vec4 t) {
    if (mode == 0x1E01) return t;
    if (mode == 0x2100) return c * t;
    if (mode == 0x2101) return vec4(mix(c.rgb, t.rgb, t.a), c.a);
    if (mode == 0x0104) return vec4(c.rgb + t.rgb, c.a * t.a);
    return c * vec4(0.5, 0.0, 0.0, 1.0);
}
void main() {
    vec4 c = primary_color * color;
    c = apply_env(TEX_ENV0, c, texture2D(tex_2d[0], tc0));
    if (USE_MULTITEXTURING) c = apply_env(TEX_ENV1, c, texture2D(tex_2d[1], tc1));
    if (USE_FOG) {
        float d;
        if (FOG_HINT == 0x1101) d = fog_distance;
        else if (FOG_DIST_MODE == 0x855B) d = length(eye_position.xyz) / eye_position.w;
        else if (FOG_DIST_MODE == 0x2502) d = eye_position.z;
        else d = abs(eye_position.z);
        float f;
        if (FOG_MODE == 0x2601) f = fog_end == fog_start ? 1.0 : (fog_end - d) / (fog_end - fog_start);
        else f = exp(-fog_density * d);
        f = clamp(f, 0.0, 1.0);
        c = vec4(mix(fog_color.rgb, c.rgb, f), c.a);
    }
    if (USE_ALPHA_TEST) {
        float ref = clamp(alpha_test_ref, 0.0, 1.0);
        if (ALPHA_TEST_FUNC == 0x0206) {
            if (c.a < ref) discard;
        } else if (ALPHA_TEST_FUNC == 0x0204) {
            if (c.a <= ref) discard;
        } else if (ALPHA_TEST_FUNC == 0x0201) {
            if (c.a >= ref) discard;
        } else {
            c = c * vec4(0.0, 0.5, 0.0, 1.0);
        }
    }
    gl_FragColor = c;
}
)";

// Indexed by the program's location enum, so the order here has to match it: the attributes up to
// A_TEXCOORD1 first, then the uniforms. The lookups depend on that split to choose between
// glGetAttribLocation and glGetUniformLocation.
const char *const kLocationNames[zaln::OglTessProgram::NUM_LOCATIONS] = {
    "pos_vec4",         "col_vec4",       "tc0_vec2",       "tc1_vec2",       "projection_mat4",
    "model_view_mat4",  "use_alpha_test", "alpha_test_func", "alpha_test_ref", "tex_env_mode[0]",
    "tex_env_mode[1]",  "use_multitexturing", "tex_2d[0]",  "tex_2d[1]",      "primary_color",
    "use_fog",          "fog_mode",       "fog_dist_mode",  "fog_hint",       "fog_color",
    "fog_density",      "fog_start",      "fog_end",
};

std::string InfoLog(GLuint object, bool shader) {
    GLint length = 0;
    if (shader) glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    else glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    if (length <= 1) return "";
    std::vector<char> text(static_cast<size_t>(length) + 1, 0);
    if (shader) glGetShaderInfoLog(object, length, nullptr, text.data());
    else glGetProgramInfoLog(object, length, nullptr, text.data());
    return text.data();
}

// Compiles one shader; 0 on failure (with its log printed). `defines`, when
// given, go in right after the source's first line (its #version).
GLuint Compile(GLenum type, const char *source, const char *what, bool fromFile, const char *defines = nullptr) {
    // A missing file reaches this point as an empty string, so reload fails here without a compile
    // log.
    if (!source || !*source) return 0;
    GLuint shader = glCreateShader(type);
    // GLSL wants #version ahead of everything but comments and blanks, so the source is split
    // after its first line. That line gets an explicit length, while the defines and the rest run
    // to their terminators (-1).
    const char *afterVersion = std::strchr(source, '\n');
    if (defines && afterVersion) {
        afterVersion++;
        const char *parts[3] = {source, defines, afterVersion};
        const GLint lengths[3] = {static_cast<GLint>(afterVersion - source), -1, -1};
        glShaderSource(shader, 3, parts, lengths);
    } else {
        glShaderSource(shader, 1, &source, nullptr);
    }
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    const std::string log = InfoLog(shader, true);
    if (!ok) {
        ri.printMessage(PRINT_ALL, fromFile ? "Failed to compile a shader \"%s\":\n%s\n" : "Failed to compile a \"%s\" shader:\n%s\n",
                        what, log.c_str());
        glDeleteShader(shader);
        return 0;
    }
    if (!log.empty())
        ri.printMessage(PRINT_ALL, fromFile ? "Compilation log of \"%s\":\n%s\n" : "Compilation log of \"%s\" shader:\n%s\n",
                        what, log.c_str());
    return shader;
}

// Two marks are left on a changed value. dirty tells the next commit that there is work at all;
// changed takes the next number of a counter shared by all values, which a build compares with the
// number it was last synced at. Setting an equal value costs no upload.
template <class T>
bool Change(OglTessUniforms::value_t<T> &slot, const T &value, uint64_t &changes) {
    if (slot.value == value) return false;
    slot.value = value;
    slot.dirty = true;
    slot.changed = ++changes;
    return true;
}

template <int N>
bool ChangeFloats(OglTessUniforms::value_t<float[N]> &slot, const float *values, uint64_t &changes) {
    bool differs = false;
    for (int i = 0; i < N; i++) {
        // A NaN never equals itself: it counts as a change.
        if (!(slot.value[i] == values[i])) differs = true;
    }
    if (!differs) return false;
    std::memcpy(slot.value, values, sizeof(float) * N);
    slot.dirty = true;
    slot.changed = ++changes;
    return true;
}

// The state key (OglTessUniforms::stateKey) packs, in this order: the
// environment of unit 0 (3 bits), multitexturing (1), the environment of
// unit 1 (3, with multitexturing only), the alpha function (3, 0 without
// the test), fog on (1), and with fog its mode, hint and distance mode (1, 1
// and 2 bits). Values the program does not know keep their own class, which
// the specialised build draws with the program's tints.
constexpr int kEnvValues[5] = {0, GL_REPLACE, GL_MODULATE, GL_DECAL, GL_ADD};
// Index 0 is the test switched off and index 4 a function the shader does not know; the 0 they
// share matches none of its cases, so index 4 draws the tint.
constexpr int kAlphaFunctions[5] = {0, GL_GEQUAL, GL_GREATER, GL_LESS, 0};

uint32_t EnvClass(int env) {
    for (uint32_t i = 1; i < 5; i++) {
        if (kEnvValues[i] == env) return i;
    }
    return 0;
}

uint32_t AlphaClass(bool on, int function) {
    if (!on) return 0;
    for (uint32_t i = 1; i < 4; i++) {
        if (kAlphaFunctions[i] == function) return i;
    }
    return 4;
}

// The #defines of a key's build: the choosing values as constants.
std::string DefinesOf(uint32_t key) {
    char text[512];
    const uint32_t fog = (key >> 10) & 1, dist = (key >> 13) & 3;
    // Only keys made by stateKey may come in: their 3-bit fields stay at 4 or below, while the
    // tables have five entries and a field could hold 7. Without multitexturing TEX_ENV1 becomes
    // 0, which goes unused because USE_MULTITEXTURING is false.
    std::snprintf(text, sizeof(text),
                  "#define TEX_ENV0 %d\n#define USE_MULTITEXTURING %s\n#define TEX_ENV1 %d\n"
                  "#define USE_ALPHA_TEST %s\n#define ALPHA_TEST_FUNC %d\n"
                  "#define USE_FOG %s\n#define FOG_MODE %d\n#define FOG_HINT %d\n#define FOG_DIST_MODE %d\n",
                  kEnvValues[key & 7], (key >> 3) & 1 ? "true" : "false", kEnvValues[(key >> 4) & 7],
                  (key >> 7) & 7 ? "true" : "false", kAlphaFunctions[(key >> 7) & 7], fog ? "true" : "false",
                  (key >> 11) & 1 ? GL_LINEAR : GL_EXP, (key >> 12) & 1 ? GL_FASTEST : GL_DONT_CARE,
                  dist == 1 ? GL_EYE_RADIAL_NV : dist == 2 ? GL_EYE_PLANE : 0);
    return text;
}

// The ring's arrays as the last draw left them: the ring bound, the
// attribute arrays enabled (bit per location) and what each location points
// at (an attribute kind, -1 nothing).
struct ringState_t {
    bool bound;
    uint64_t enabled;
    signed char pointsAt[64];
    bool constantWhite;  // the colour attribute's constant value is white
};
// Mirrors GL state so that draws can skip calls that would change nothing. Code that binds another
// array buffer or alters these attribute arrays has to keep it in step, or a later draw skips a
// call it needed.
ringState_t ring;

// Resets the record alone and makes no GL call, so GL's own state has to be put back as well or be
// known to match.
void ForgetRing() {
    ring.bound = false;
    ring.enabled = 0;
    std::memset(ring.pointsAt, -1, sizeof(ring.pointsAt));
    ring.constantWhite = false;
}

}  // namespace

namespace zaln {

OglProgram::~OglProgram() {}

bool OglProgram::reload() {
    // The old program goes first, so a failure further down leaves no program at all;
    // R_ReloadPrograms_f therefore calls tryReload beforehand.
    unload();
    std::string vertexText, fragmentText;
    const char *vertex = nullptr, *fragment = nullptr;
    std::string base;
    if (kind_ == KIND_FILES) {
        base = firstName_ + secondName_;
        ri.printMessage(PRINT_ALL, "\"%s\"\n", base.c_str());
        for (int i = 0; i < 2; i++) {
            void *buffer = nullptr;
            const std::string name = base + (i == 0 ? "_vs.txt" : "_fs.txt");
            if (ri.fileRead(name.c_str(), &buffer) > 0 && buffer) (i == 0 ? vertexText : fragmentText) = static_cast<const char *>(buffer);
            if (buffer) ri.fileFree(buffer);
        }
        vertex = vertexText.c_str();
        fragment = fragmentText.c_str();
    } else if (kind_ == KIND_SOURCES) {
        vertex = vertexSource_;
        fragment = fragmentSource_;
    } else {
        return false;
    }
    const bool files = kind_ == KIND_FILES;
    vertexShader_ = Compile(GL_VERTEX_SHADER, vertex, files ? (base + "_vs.txt").c_str() : "vertex", files);
    if (vertexShader_)
        fragmentShader_ = Compile(GL_FRAGMENT_SHADER, fragment, files ? (base + "_fs.txt").c_str() : "fragment", files);
    if (!vertexShader_ || !fragmentShader_) {
        unload();
        return false;
    }
    program_ = glCreateProgram();
    glAttachShader(program_, vertexShader_);
    glAttachShader(program_, fragmentShader_);
    glLinkProgram(program_);
    GLint ok = 0;
    glGetProgramiv(program_, GL_LINK_STATUS, &ok);
    const std::string log = InfoLog(program_, false);
    if (!ok) {
        ri.printMessage(PRINT_ALL, "Failed to link:\n%s\n", log.c_str());
        unload();
        return false;
    }
    if (!log.empty()) ri.printMessage(PRINT_ALL, "Linkage log:\n%s\n", log.c_str());
    return true;
}

// Loads a throwaway program from the same sources and deletes it again, so a broken source shows
// up while this program is still usable. It costs a full compile and link on top of the reload
// that follows.
bool OglProgram::tryReload() {
    OglProgram *fresh = nullptr;
    if (kind_ == KIND_FILES) fresh = createFromFiles(firstName_.c_str(), secondName_.c_str());
    else if (kind_ == KIND_SOURCES) fresh = createFromSources(vertexSource_, fragmentSource_);
    if (!fresh) return false;
    const bool ok = fresh->reload();
    delete fresh;
    return ok;
}

void OglProgram::unload() {
    if (program_) glDeleteProgram(program_);
    if (vertexShader_) glDeleteShader(vertexShader_);
    if (fragmentShader_) glDeleteShader(fragmentShader_);
    program_ = vertexShader_ = fragmentShader_ = 0;
}

OglTessProgram::~OglTessProgram() { unload(); }

// Keeps the pointers and copies no text, so the sources have to outlive the program, as the
// embedded literals do. The new program belongs to the caller and has no GL objects until its
// reload.
OglProgram *OglTessProgram::createFromSources(const char *vertexSource, const char *fragmentSource) const {
    auto *program = new OglTessProgram;
    program->kind_ = KIND_SOURCES;
    program->vertexSource_ = vertexSource;
    program->fragmentSource_ = fragmentSource;
    return program;
}

OglProgram *OglTessProgram::createFromFiles(const char *firstName, const char *secondName) const {
    auto *program = new OglTessProgram;
    program->kind_ = KIND_FILES;
    program->firstName_ = firstName;
    program->secondName_ = secondName;
    return program;
}

OglTessProgram *OglTessProgram::CreateEmbedded() {
    OglTessProgram prototype;
    return static_cast<OglTessProgram *>(prototype.createFromSources(kVertexSource, kFragmentSource));
}

void OglTessProgram::ResetLocations() {
    for (int &location : locations_) location = -1;
}

bool OglTessProgram::reload() {
    ResetLocations();
    if (!OglProgram::reload()) return false;
    for (int i = 0; i < NUM_LOCATIONS; i++) {
        locations_[i] = i <= A_TEXCOORD1 ? glGetAttribLocation(program_, kLocationNames[i])
                                         : glGetUniformLocation(program_, kLocationNames[i]);
    }
    // Values a vertex gets while the attribute's array is off: white, so the primary colour passes
    // unchanged, and texture coordinates of 0. The colour's location may be a new one after a
    // link, so constantWhite is dropped and the next draw without colours sets it again.
    if (locations_[A_COLOUR] >= 0) glVertexAttrib4f(static_cast<GLuint>(locations_[A_COLOUR]), 1, 1, 1, 1);
    if (locations_[A_TEXCOORD0] >= 0) glVertexAttrib2f(static_cast<GLuint>(locations_[A_TEXCOORD0]), 0, 0);
    if (locations_[A_TEXCOORD1] >= 0) glVertexAttrib2f(static_cast<GLuint>(locations_[A_TEXCOORD1]), 0, 0);
    ring.constantWhite = false;
    own_.program = program_;
    std::memcpy(own_.locations, locations_, sizeof(locations_));
    own_.fresh = true;
    return true;
}

void OglTessProgram::unload() {
    // A program in use is only marked for deletion by GL, and its name may
    // come back for another: nothing of this one stays in use.
    if (oglUniforms.inUse && owns(oglUniforms.inUse)) {
        glUseProgram(0);
        oglUniforms.inUse = 0;
    }
    // committed may point at a build that is about to be freed or cleared. This and the check
    // above have to come before ForgetBuilds, which empties the list that owns searches.
    if (oglUniforms.committed && oglUniforms.program == this) oglUniforms.committed = nullptr;
    ForgetBuilds();
    ResetLocations();
    OglProgram::unload();
}

// The general program is not deleted here although own_ forgets its name: OglProgram::unload does
// that through program_. last_ goes too, as it may point into the list.
void OglTessProgram::ForgetBuilds() {
    for (const auto &variant : variants_) {
        if (variant->build.program) glDeleteProgram(variant->build.program);
        if (variant->vertexShader) glDeleteShader(variant->vertexShader);
        if (variant->fragmentShader) glDeleteShader(variant->fragmentShader);
    }
    variants_.clear();
    last_ = nullptr;
    own_ = build_t{};
    for (int &location : own_.locations) location = -1;
}

void OglTessProgram::refresh() {
    own_.fresh = true;
    for (const auto &variant : variants_) variant->build.fresh = true;
}

bool OglTessProgram::owns(GLuint name) const {
    if (name == program_) return true;
    for (const auto &variant : variants_) {
        if (variant->build.program == name) return true;
    }
    return false;
}

// Tries the build of the previous call, then searches the list, then compiles a new one. The first
// draw with a new combination of state therefore pays for a compile and link, later ones for a
// lookup. Null comes back only when the general program itself is not loaded.
OglTessProgram::build_t *OglTessProgram::buildFor(uint32_t key) {
    if (!program_) return nullptr;
    if (last_ && lastKey_ == key) return last_;
    variant_t *found = nullptr;
    for (const auto &variant : variants_) {
        if (variant->key == key) found = variant.get();
    }
    if (!found) {
        // Only the embedded sources are specialised (nothing builds from
        // files); a build that fails draws with this program instead.
        auto variant = std::make_unique<variant_t>();
        variant->key = key;
        variant->build = build_t{};
        for (int &location : variant->build.locations) location = -1;
        variant->build.fresh = true;
        if (kind_ == KIND_SOURCES) {
            const std::string defines = DefinesOf(key);
            variant->vertexShader = Compile(GL_VERTEX_SHADER, vertexSource_, "vertex", false, defines.c_str());
            variant->fragmentShader =
                variant->vertexShader ? Compile(GL_FRAGMENT_SHADER, fragmentSource_, "fragment", false, defines.c_str())
                                      : 0;
        }
        if (variant->vertexShader && variant->fragmentShader) {
            const GLuint program = glCreateProgram();
            glAttachShader(program, variant->vertexShader);
            glAttachShader(program, variant->fragmentShader);
            // The attributes where the general program has them, so that
            // the ring's arrays serve every build alike.
            for (int i = A_POSITION; i <= A_TEXCOORD1; i++) {
                // glBindAttribLocation takes effect at the next link, so it has to come before
                // glLinkProgram.
                if (locations_[i] >= 0) glBindAttribLocation(program, static_cast<GLuint>(locations_[i]), kLocationNames[i]);
            }
            glLinkProgram(program);
            GLint ok = 0;
            glGetProgramiv(program, GL_LINK_STATUS, &ok);
            if (ok) {
                variant->build.program = program;
                for (int i = 0; i < NUM_LOCATIONS; i++) {
                    variant->build.locations[i] = i <= A_TEXCOORD1 ? glGetAttribLocation(program, kLocationNames[i])
                                                                   : glGetUniformLocation(program, kLocationNames[i]);
                }
            } else {
                ri.printMessage(PRINT_ALL, "Failed to link:\n%s\n", InfoLog(program, false).c_str());
                glDeleteProgram(program);
            }
        }
        found = variant.get();
        // A failed build is kept as well, with program 0, so it is not compiled again at the next
        // draw. The list holds pointers, so a build stays at its address when the list grows,
        // which last_ and committed rely on.
        variants_.push_back(std::move(variant));
    }
    lastKey_ = key;
    last_ = found->build.program ? &found->build : &own_;
    return last_;
}

}  // namespace zaln

// Example: GL_MODULATE on unit 0 (2), a GL_GEQUAL test (1 << 7) and linear fog (1 << 10 and 1 <<
// 11) with no special hint or distance mode give 2 + 128 + 1024 + 2048 = 3202. Unit 1's
// environment stays out without multitexturing, and the fog values without fog, so states that
// would draw alike share one build.
uint32_t OglTessUniforms::stateKey() const {
    uint32_t key = EnvClass(texEnv[0].value);
    if (useMultitexturing.value) key |= 1u << 3 | EnvClass(texEnv[1].value) << 4;
    key |= AlphaClass(useAlphaTest.value, alphaTestFunction.value) << 7;
    if (useFog.value) {
        const int dist = fogDistanceMode.value;
        key |= 1u << 10;
        if (fogMode.value == GL_LINEAR) key |= 1u << 11;
        if (fogHint.value == GL_FASTEST) key |= 1u << 12;
        key |= (dist == GL_EYE_RADIAL_NV ? 1u : dist == GL_EYE_PLANE ? 2u : 0u) << 13;
    }
    return key;
}

// Goes through the setters, so values that already match cost nothing, and nothing reaches GL
// until the next commit. The fog and alpha values are GL's own initial ones.
void OglTessUniforms::resetToDefaults() {
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    setMatrix(PROJECTION, identity);
    setMatrix(MODEL_VIEW, identity);
    setMultitexturing(false);
    setSamplerUnit(0, 0);
    setSamplerUnit(1, 1);
    setTexEnv(0, GL_MODULATE);
    setTexEnv(1, GL_MODULATE);
    setPrimaryColour(1, 1, 1, 1);
    setAlphaTest(false, GL_ALWAYS, 0);
    const float black[4] = {0, 0, 0, 0};
    setFog(false, GL_EXP, 0, GL_DONT_CARE, 1, 0, 1, black);
}

// Takes a non-null program without putting it in use: the build is not known until commit has the
// state key. With null the program in use is let go at once, which a caller needs before deleting
// it.
void OglTessUniforms::bindProgram(zaln::OglTessProgram *bound) {
    if (!bound && inUse) {
        glUseProgram(0);
        inUse = 0;
    }
    program = bound;
    committed = nullptr;
    // Every value goes to the program again, whatever it holds.
    if (bound) bound->refresh();
    for (auto &m : matrices) m.dirty = true;
    useMultitexturing.dirty = samplerUnit[0].dirty = samplerUnit[1].dirty = texEnv[0].dirty = texEnv[1].dirty = true;
    primaryColour.dirty = useAlphaTest.dirty = alphaTestFunction.dirty = alphaTestReference.dirty = true;
    useFog.dirty = fogMode.dirty = fogDistanceMode.dirty = fogHint.dirty = true;
    fogDensity.dirty = fogStart.dirty = fogEnd.dirty = fogColour.dirty = true;
}

void OglTessUniforms::setMatrix(Matrix which, const float matrix[16]) { ChangeFloats(matrices[which], matrix, changes); }
void OglTessUniforms::setMultitexturing(bool on) { Change(useMultitexturing, on, changes); }
void OglTessUniforms::setSamplerUnit(int unit, int value) { Change(samplerUnit[unit], value, changes); }
void OglTessUniforms::setTexEnv(int unit, int env) { Change(texEnv[unit], env, changes); }
void OglTessUniforms::setPrimaryColour(float r, float g, float b, float a) {
    const float colour[4] = {r, g, b, a};
    ChangeFloats(primaryColour, colour, changes);
}
void OglTessUniforms::setAlphaTest(bool on, int function, float reference) {
    Change(useAlphaTest, on, changes);
    Change(alphaTestFunction, function, changes);
    Change(alphaTestReference, reference, changes);
}
void OglTessUniforms::setFog(bool on, int mode, int distanceMode, int hint, float density, float start, float end,
                             const float colour[4]) {
    Change(useFog, on, changes);
    Change(fogMode, mode, changes);
    Change(fogDistanceMode, distanceMode, changes);
    Change(fogHint, hint, changes);
    Change(fogDensity, density, changes);
    Change(fogStart, start, changes);
    Change(fogEnd, end, changes);
    ChangeFloats(fogColour, colour, changes);
}

// Puts the build for the current values in use and gives it every value it
// has not had yet (each GL program keeps its own uniforms). The values that
// the build has as constants have no location there and cost nothing.
void OglTessUniforms::commit() {
    // Every value with a dirty flag has to be listed: a change to one left out would not stop the
    // early return below.
    bool *const flags[] = {&matrices[0].dirty, &matrices[1].dirty, &useMultitexturing.dirty, &samplerUnit[0].dirty,
                           &samplerUnit[1].dirty, &texEnv[0].dirty, &texEnv[1].dirty, &primaryColour.dirty,
                           &useAlphaTest.dirty, &alphaTestFunction.dirty, &alphaTestReference.dirty, &useFog.dirty,
                           &fogMode.dirty, &fogDistanceMode.dirty, &fogHint.dirty, &fogDensity.dirty,
                           &fogStart.dirty, &fogEnd.dirty, &fogColour.dirty};
    bool any = false;
    for (bool *flag : flags) any = any || *flag;
    zaln::OglTessProgram::build_t *const target = program && program->program() ? program->buildFor(stateKey()) : nullptr;
    // Clean flags are not enough to return: after an unload committed is null, and a build found
    // now has to be set up again.
    if (!any && target == committed) return;
    if (target) {
        using P = zaln::OglTessProgram;
        // glUniform calls go to the program in use, so the switch has to come before the uploads.
        if (inUse != target->program) {
            glUseProgram(target->program);
            inUse = target->program;
        }
        auto at = [&](P::Location which, uint64_t changed) {
            const int location = target->locations[which];
            // Works per build, not from the dirty flags. Say build A was synced at 40, the colour
            // then gets 41 and build B is committed: B takes the colour and the flags are cleared,
            // but when A comes back 41 > 40 still sends it. A location of -1 is a value this build
            // holds as a constant or does not use.
            if (location < 0 || !(target->fresh || changed > target->synced)) return -1;
            uploads++;
            return location;
        };
        int l;
        if ((l = at(P::U_PROJECTION, matrices[0].changed)) >= 0) glUniformMatrix4fv(l, 1, GL_FALSE, matrices[0].value);
        if ((l = at(P::U_MODEL_VIEW, matrices[1].changed)) >= 0) glUniformMatrix4fv(l, 1, GL_FALSE, matrices[1].value);
        if ((l = at(P::U_USE_MULTITEXTURING, useMultitexturing.changed)) >= 0) glUniform1i(l, useMultitexturing.value);
        if ((l = at(P::U_TEX_2D0, samplerUnit[0].changed)) >= 0) glUniform1i(l, samplerUnit[0].value);
        if ((l = at(P::U_TEX_2D1, samplerUnit[1].changed)) >= 0) glUniform1i(l, samplerUnit[1].value);
        if ((l = at(P::U_TEX_ENV0, texEnv[0].changed)) >= 0) glUniform1i(l, texEnv[0].value);
        if ((l = at(P::U_TEX_ENV1, texEnv[1].changed)) >= 0) glUniform1i(l, texEnv[1].value);
        if ((l = at(P::U_PRIMARY_COLOR, primaryColour.changed)) >= 0) glUniform4fv(l, 1, primaryColour.value);
        if ((l = at(P::U_USE_ALPHA_TEST, useAlphaTest.changed)) >= 0) glUniform1i(l, useAlphaTest.value);
        if ((l = at(P::U_ALPHA_TEST_FUNC, alphaTestFunction.changed)) >= 0) glUniform1i(l, alphaTestFunction.value);
        if ((l = at(P::U_ALPHA_TEST_REF, alphaTestReference.changed)) >= 0) glUniform1f(l, alphaTestReference.value);
        if ((l = at(P::U_USE_FOG, useFog.changed)) >= 0) glUniform1i(l, useFog.value);
        if ((l = at(P::U_FOG_MODE, fogMode.changed)) >= 0) glUniform1i(l, fogMode.value);
        if ((l = at(P::U_FOG_DIST_MODE, fogDistanceMode.changed)) >= 0) glUniform1i(l, fogDistanceMode.value);
        if ((l = at(P::U_FOG_HINT, fogHint.changed)) >= 0) glUniform1i(l, fogHint.value);
        if ((l = at(P::U_FOG_DENSITY, fogDensity.changed)) >= 0) glUniform1f(l, fogDensity.value);
        if ((l = at(P::U_FOG_START, fogStart.changed)) >= 0) glUniform1f(l, fogStart.value);
        if ((l = at(P::U_FOG_END, fogEnd.changed)) >= 0) glUniform1f(l, fogEnd.value);
        if ((l = at(P::U_FOG_COLOR, fogColour.changed)) >= 0) glUniform4fv(l, 1, fogColour.value);
        target->synced = changes;
        target->fresh = false;
    }
    // Cleared even without a build; the changed numbers stay, and a new build starts fresh, so the
    // values still get uploaded later.
    for (bool *flag : flags) *flag = false;
    committed = target;
}

void OglMatrixStack::load(const float matrix[16]) { std::memcpy(current.data(), matrix, sizeof(float) * 16); }
void OglMatrixStack::loadRows(const float rows[4][4]) { std::memcpy(current.data(), rows, sizeof(float) * 16); }
void OglMatrixStack::push() {
    // Holds one saved matrix at most: a second push before the pop keeps the first one.
    if (!saved.empty()) return;
    saved.push_back(current);
}
void OglMatrixStack::pop() {
    // Every caller pairs a push with a pop; an unpaired pop keeps the matrix.
    if (saved.empty()) return;
    current = saved.back();
    saved.pop_back();
}
void OglMatrixStack::pushIdentity() {
    push();
    current = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}
void OglMatrixStack::pushMatrix(const float matrix[16]) {
    push();
    load(matrix);
}

void R_CommitMatrix(OglTessUniforms::Matrix which, const OglMatrixStack &stack) {
    oglUniforms.setMatrix(which, stack.current.data());
    oglUniforms.commit();
}

// Brings the attribute arrays in line with a draw that uses the kinds in used, one bit per kind,
// by comparing with what the last draw left; a run of like draws makes no GL calls here. Leaves
// the ring bound, which the glBufferSubData calls after it need.
void R_StreamArrays(const zaln::OglTessProgram::build_t &build, unsigned used) {
    using P = zaln::OglTessProgram;
    if (!ring.bound) {
        // glVertexAttribPointer records the buffer bound at the time, so the ring is bound before
        // any pointer is set.
        glBindBuffer(GL_ARRAY_BUFFER, oglStreamBuffers[0]);
        ring.bound = true;
    }
    uint64_t wanted = 0;
    for (int kind = P::A_POSITION; kind <= P::A_TEXCOORD1; kind++) {
        const int location = build.locations[kind];
        if (!(used & 1u << kind) || location < 0 || location >= 64) continue;
        wanted |= uint64_t{1} << location;
        if (ring.pointsAt[location] == kind) continue;
        ring.pointsAt[location] = static_cast<signed char>(kind);
        const GLuint index = static_cast<GLuint>(location);
        // The ring is split by kind, for 8000 vertices: positions of 16 bytes from 0, first
        // texture coordinates of 8 from 128000, second ones from 192000, colours of 4 from 256000.
        // Three floats are read of each position, and GL fills w with 1.
        switch (kind) {
        case P::A_POSITION: glVertexAttribPointer(index, 3, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<void *>(0)); break;
        case P::A_COLOUR:
            glVertexAttribPointer(index, 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, reinterpret_cast<void *>(256000));
            break;
        case P::A_TEXCOORD0: glVertexAttribPointer(index, 2, GL_FLOAT, GL_FALSE, 0, reinterpret_cast<void *>(128000)); break;
        default: glVertexAttribPointer(index, 2, GL_FLOAT, GL_FALSE, 0, reinterpret_cast<void *>(192000)); break;
        }
    }
    // Walks the bits that differ; change & (change - 1) clears the lowest. With locations 0 and 1
    // enabled and 0 and 2 wanted, change is binary 110: location 1 is turned off and 2 on.
    for (uint64_t change = wanted ^ ring.enabled; change; change &= change - 1) {
        const int location = std::countr_zero(change);
        if (wanted & uint64_t{1} << location) glEnableVertexAttribArray(static_cast<GLuint>(location));
        else glDisableVertexAttribArray(static_cast<GLuint>(location));
    }
    ring.enabled = wanted;
    // Without its array the colour is the constant white, and the primary
    // colour alone colours the draw. Drawing from an array may leave the
    // constant undefined, so it is set again after such a draw.
    const int colour = build.locations[P::A_COLOUR];
    if (colour >= 0 && colour < 64) {
        if (wanted & uint64_t{1} << colour) {
            ring.constantWhite = false;
        } else if (!ring.constantWhite) {
            glVertexAttrib4f(static_cast<GLuint>(colour), 1, 1, 1, 1);
            ring.constantWhite = true;
        }
    }
}

// Draws the first count entries of streamArrays, which the caller has filled. count may not exceed
// STREAM_VERTEXES, since a draw has to lie in the ring in one piece.
void RB_DrawStreamed(GLenum mode, int count, bool useTexCoords, bool useColours) {
    using P = zaln::OglTessProgram;
    if (count < 1 || !oglLiveProgram || !oglLiveProgram->program() || !oglStreamBuffers[0]) return;
    // Commit first: it decides the build, and the attribute locations below are that build's.
    oglUniforms.commit();
    if (!oglUniforms.committed) return;
    const P::build_t &build = *oglUniforms.committed;
    const int position = build.locations[P::A_POSITION];
    const int texCoord = useTexCoords ? build.locations[P::A_TEXCOORD0] : -1;
    const int colour = useColours ? build.locations[P::A_COLOUR] : -1;
    if (position < 0 && texCoord < 0 && colour < 0) return;
    // A draw that would run over the end starts again at 0: 20 vertices at 7990 wrap, 10 still fit
    // exactly.
    if (oglStreamPosition + count > STREAM_VERTEXES) oglStreamPosition = 0;
    const GLintptr at = oglStreamPosition;

    unsigned used = 0;
    if (position >= 0) used |= 1u << P::A_POSITION;
    if (texCoord >= 0) used |= 1u << P::A_TEXCOORD0;
    if (colour >= 0) used |= 1u << P::A_COLOUR;
    R_StreamArrays(build, used);
    if (position >= 0) glBufferSubData(GL_ARRAY_BUFFER, at * 16, count * 16, streamArrays.xyz);
    if (texCoord >= 0) glBufferSubData(GL_ARRAY_BUFFER, 128000 + at * 8, count * 8, streamArrays.texCoords);
    if (colour >= 0) glBufferSubData(GL_ARRAY_BUFFER, 256000 + at * 4, count * 4, streamArrays.colours);
    // The array pointers stay at the start of their parts of the ring and the first vertex picks
    // the position, so they need no new setup per draw.
    glDrawArrays(mode, static_cast<GLint>(at), count);
    oglStreamPosition += count;
}

bool R_ProbeGlsl() {
    zaln::OglTessProgram *probe = zaln::OglTessProgram::CreateEmbedded();
    ri.printMessage(PRINT_ALL, "\n======== GLSL probe ========\n");
    ri.printMessage(PRINT_ALL, "%s...\n", "Trying to reload programs");
    // tryReload builds and deletes a second program; the probe itself is never loaded, and the
    // live program is not touched.
    const bool ok = probe->tryReload();
    ri.printMessage(PRINT_ALL, "======== GLSL probe ========\n");
    delete probe;
    return ok;
}

void R_CreateStreamBuffers() {
    glGenBuffers(2, oglStreamBuffers);
    for (GLuint buffer : oglStreamBuffers) {
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, STREAM_BUFFER_BYTES, nullptr, GL_STREAM_DRAW);
    }
    // Unbound again so that the ring state reset below, with bound false, is true of GL.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    oglStreamPosition = 0;
    ForgetRing();
}

void R_DestroyGlsl() {
    // The context may live on into a fixed-function start: no attribute
    // array stays enabled and no buffer bound behind the client arrays.
    for (uint64_t enabled = ring.enabled; enabled; enabled &= enabled - 1)
        glDisableVertexAttribArray(static_cast<GLuint>(std::countr_zero(enabled)));
    if (ring.bound) glBindBuffer(GL_ARRAY_BUFFER, 0);
    ForgetRing();
    // Has to come before the delete: it takes the program out of use and clears the pointers
    // oglUniforms keeps to it.
    oglUniforms.bindProgram(nullptr);
    delete oglLiveProgram;
    oglLiveProgram = nullptr;
    if (oglStreamBuffers[0] || oglStreamBuffers[1]) glDeleteBuffers(2, oglStreamBuffers);
    oglStreamBuffers[0] = oglStreamBuffers[1] = 0;
    oglStreamPosition = 0;
}

void R_ReloadPrograms_f() {
    if (glPath != GLPATH_GLSL) {
        ri.printMessage(PRINT_WARNING, "No OpenGL 2.1+.");
        ri.printMessage(PRINT_WARNING, "\n");
        return;
    }
    ri.printMessage(PRINT_ALL, "\n======== GLSL ========\n");
    ri.printMessage(PRINT_ALL, "%s...\n", "Trying to reload programs");
    oglUniforms.bindProgram(nullptr);
    if (oglLiveProgram) {
        // The trial load decides: when it fails, the program that worked so far stays loaded and
        // goes on drawing.
        if (oglLiveProgram->tryReload()) {
            ri.printMessage(PRINT_ALL, "\n%s...\n", "Reloading programs");
            oglLiveProgram->reload();
        }
    } else {
        oglLiveProgram = zaln::OglTessProgram::CreateEmbedded();
        if (!oglLiveProgram) {
            ri.printMessage(PRINT_ALL, "%s.\n", "Out of memory");
        } else if (oglLiveProgram->tryReload()) {
            ri.printMessage(PRINT_ALL, "\n%s...\n", "Reloading programs");
            oglLiveProgram->reload();
        }
    }
    // Marks all values for upload, as a reloaded program starts without them. When a new program
    // failed its trial it is bound unloaded; commit then finds no build and RB_DrawStreamed
    // returns early.
    oglUniforms.bindProgram(oglLiveProgram);
    oglUniforms.commit();
    ri.printMessage(PRINT_ALL, "======== GLSL ========\n");
}
