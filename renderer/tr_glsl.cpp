// The GLSL path: one program emulates vertex transformation, the texture
// environments of two units, the alpha test and fog; the uniforms are a
// shadow copy of that state uploaded only where it changed; two matrix
// stacks stand in for GL's; a ring of 8000 vertices in a buffer object
// stands in for immediate-mode drawing.
#include "renderer/tr_glsl.h"

#include <cmath>
#include <cstring>
#include <vector>

OglTessUniforms oglUniforms;
OglMatrixStack oglProjection, oglModelView;
zaln::OglTessProgram *oglLiveProgram;
GLuint oglStreamBuffers[2];
int oglStreamPosition;
streamArrays_t streamArrays;

namespace {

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
    if (use_fog && fog_hint == 0x1101) {
        if (fog_dist_mode == 0x855B) fog_distance = length(eye_position.xyz);
        else if (fog_dist_mode == 0x2502) fog_distance = eye_position.z;
        else fog_distance = abs(eye_position.z);
    }
}
)";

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
    c = apply_env(tex_env_mode[0], c, texture2D(tex_2d[0], tc0));
    if (use_multitexturing) c = apply_env(tex_env_mode[1], c, texture2D(tex_2d[1], tc1));
    if (use_fog) {
        float d;
        if (fog_hint == 0x1101) d = fog_distance;
        else if (fog_dist_mode == 0x855B) d = length(eye_position.xyz) / eye_position.w;
        else if (fog_dist_mode == 0x2502) d = eye_position.z;
        else d = abs(eye_position.z);
        float f;
        if (fog_mode == 0x2601) f = fog_end == fog_start ? 1.0 : (fog_end - d) / (fog_end - fog_start);
        else f = exp(-fog_density * d);
        f = clamp(f, 0.0, 1.0);
        c = vec4(mix(fog_color.rgb, c.rgb, f), c.a);
    }
    if (use_alpha_test) {
        float ref = clamp(alpha_test_ref, 0.0, 1.0);
        if (alpha_test_func == 0x0206) {
            if (c.a < ref) discard;
        } else if (alpha_test_func == 0x0204) {
            if (c.a <= ref) discard;
        } else if (alpha_test_func == 0x0201) {
            if (c.a >= ref) discard;
        } else {
            c = c * vec4(0.0, 0.5, 0.0, 1.0);
        }
    }
    gl_FragColor = c;
}
)";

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

// Compiles one shader; 0 on failure (with its log printed).
GLuint Compile(GLenum type, const char *source, const char *what, bool fromFile) {
    if (!source || !*source) return 0;
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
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

template <class T>
bool Change(OglTessUniforms::value_t<T> &slot, const T &value) {
    if (slot.value == value) return false;
    slot.value = value;
    slot.dirty = true;
    return true;
}

bool ChangeFloats(float *slot, bool *dirty, const float *values, int count) {
    bool differs = false;
    for (int i = 0; i < count; i++) {
        // A NaN never equals itself: it counts as a change.
        if (!(slot[i] == values[i])) differs = true;
    }
    if (!differs) return false;
    std::memcpy(slot, values, sizeof(float) * static_cast<size_t>(count));
    *dirty = true;
    return true;
}

}  // namespace

namespace zaln {

OglProgram::~OglProgram() {}

bool OglProgram::reload() {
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
    if (locations_[A_COLOUR] >= 0) glVertexAttrib4f(static_cast<GLuint>(locations_[A_COLOUR]), 1, 1, 1, 1);
    if (locations_[A_TEXCOORD0] >= 0) glVertexAttrib2f(static_cast<GLuint>(locations_[A_TEXCOORD0]), 0, 0);
    if (locations_[A_TEXCOORD1] >= 0) glVertexAttrib2f(static_cast<GLuint>(locations_[A_TEXCOORD1]), 0, 0);
    return true;
}

void OglTessProgram::unload() {
    ResetLocations();
    OglProgram::unload();
}

}  // namespace zaln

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

void OglTessUniforms::bindProgram(zaln::OglTessProgram *bound) {
    program = bound;
    for (auto &m : matrices) m.dirty = true;
    useMultitexturing.dirty = samplerUnit[0].dirty = samplerUnit[1].dirty = texEnv[0].dirty = texEnv[1].dirty = true;
    primaryColour.dirty = useAlphaTest.dirty = alphaTestFunction.dirty = alphaTestReference.dirty = true;
    useFog.dirty = fogMode.dirty = fogDistanceMode.dirty = fogHint.dirty = true;
    fogDensity.dirty = fogStart.dirty = fogEnd.dirty = fogColour.dirty = true;
}

void OglTessUniforms::setMatrix(Matrix which, const float matrix[16]) {
    ChangeFloats(matrices[which].value, &matrices[which].dirty, matrix, 16);
}
void OglTessUniforms::setMultitexturing(bool on) { Change(useMultitexturing, on); }
void OglTessUniforms::setSamplerUnit(int unit, int value) { Change(samplerUnit[unit], value); }
void OglTessUniforms::setTexEnv(int unit, int env) { Change(texEnv[unit], env); }
void OglTessUniforms::setPrimaryColour(float r, float g, float b, float a) {
    const float colour[4] = {r, g, b, a};
    ChangeFloats(primaryColour.value, &primaryColour.dirty, colour, 4);
}
void OglTessUniforms::setAlphaTest(bool on, int function, float reference) {
    Change(useAlphaTest, on);
    Change(alphaTestFunction, function);
    Change(alphaTestReference, reference);
}
void OglTessUniforms::setFog(bool on, int mode, int distanceMode, int hint, float density, float start, float end,
                             const float colour[4]) {
    Change(useFog, on);
    Change(fogMode, mode);
    Change(fogDistanceMode, distanceMode);
    Change(fogHint, hint);
    Change(fogDensity, density);
    Change(fogStart, start);
    Change(fogEnd, end);
    ChangeFloats(fogColour.value, &fogColour.dirty, colour, 4);
}

void OglTessUniforms::commit() {
    bool *const flags[] = {&matrices[0].dirty, &matrices[1].dirty, &useMultitexturing.dirty, &samplerUnit[0].dirty,
                           &samplerUnit[1].dirty, &texEnv[0].dirty, &texEnv[1].dirty, &primaryColour.dirty,
                           &useAlphaTest.dirty, &alphaTestFunction.dirty, &alphaTestReference.dirty, &useFog.dirty,
                           &fogMode.dirty, &fogDistanceMode.dirty, &fogHint.dirty, &fogDensity.dirty,
                           &fogStart.dirty, &fogEnd.dirty, &fogColour.dirty};
    bool any = false;
    for (bool *flag : flags) any = any || *flag;
    if (!any) return;
    const bool use = program && program->program();
    if (use) {
        using P = zaln::OglTessProgram;
        glUseProgram(program->program());
        auto at = [&](P::Location which, bool dirty) {
            const int location = program->location(which);
            if (dirty && location >= 0) uploads++;
            return dirty ? location : -1;
        };
        int l;
        if ((l = at(P::U_PROJECTION, matrices[0].dirty)) >= 0) glUniformMatrix4fv(l, 1, GL_FALSE, matrices[0].value);
        if ((l = at(P::U_MODEL_VIEW, matrices[1].dirty)) >= 0) glUniformMatrix4fv(l, 1, GL_FALSE, matrices[1].value);
        if ((l = at(P::U_USE_MULTITEXTURING, useMultitexturing.dirty)) >= 0) glUniform1i(l, useMultitexturing.value);
        if ((l = at(P::U_TEX_2D0, samplerUnit[0].dirty)) >= 0) glUniform1i(l, samplerUnit[0].value);
        if ((l = at(P::U_TEX_2D1, samplerUnit[1].dirty)) >= 0) glUniform1i(l, samplerUnit[1].value);
        if ((l = at(P::U_TEX_ENV0, texEnv[0].dirty)) >= 0) glUniform1i(l, texEnv[0].value);
        if ((l = at(P::U_TEX_ENV1, texEnv[1].dirty)) >= 0) glUniform1i(l, texEnv[1].value);
        if ((l = at(P::U_PRIMARY_COLOR, primaryColour.dirty)) >= 0) glUniform4fv(l, 1, primaryColour.value);
        if ((l = at(P::U_USE_ALPHA_TEST, useAlphaTest.dirty)) >= 0) glUniform1i(l, useAlphaTest.value);
        if ((l = at(P::U_ALPHA_TEST_FUNC, alphaTestFunction.dirty)) >= 0) glUniform1i(l, alphaTestFunction.value);
        if ((l = at(P::U_ALPHA_TEST_REF, alphaTestReference.dirty)) >= 0) glUniform1f(l, alphaTestReference.value);
        if ((l = at(P::U_USE_FOG, useFog.dirty)) >= 0) glUniform1i(l, useFog.value);
        if ((l = at(P::U_FOG_MODE, fogMode.dirty)) >= 0) glUniform1i(l, fogMode.value);
        if ((l = at(P::U_FOG_DIST_MODE, fogDistanceMode.dirty)) >= 0) glUniform1i(l, fogDistanceMode.value);
        if ((l = at(P::U_FOG_HINT, fogHint.dirty)) >= 0) glUniform1i(l, fogHint.value);
        if ((l = at(P::U_FOG_DENSITY, fogDensity.dirty)) >= 0) glUniform1f(l, fogDensity.value);
        if ((l = at(P::U_FOG_START, fogStart.dirty)) >= 0) glUniform1f(l, fogStart.value);
        if ((l = at(P::U_FOG_END, fogEnd.dirty)) >= 0) glUniform1f(l, fogEnd.value);
        if ((l = at(P::U_FOG_COLOR, fogColour.dirty)) >= 0) glUniform4fv(l, 1, fogColour.value);
    }
    for (bool *flag : flags) *flag = false;
    if (use) glUseProgram(0);
}

void OglMatrixStack::load(const float matrix[16]) { std::memcpy(current.data(), matrix, sizeof(float) * 16); }
void OglMatrixStack::loadRows(const float rows[4][4]) { std::memcpy(current.data(), rows, sizeof(float) * 16); }
void OglMatrixStack::push() {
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

void RB_DrawStreamed(GLenum mode, int count, bool useTexCoords, bool useColours) {
    using P = zaln::OglTessProgram;
    if (count < 1 || !oglLiveProgram || !oglLiveProgram->program() || !oglStreamBuffers[0]) return;
    const int position = oglLiveProgram->location(P::A_POSITION);
    const int texCoord = useTexCoords ? oglLiveProgram->location(P::A_TEXCOORD0) : -1;
    const int colour = useColours ? oglLiveProgram->location(P::A_COLOUR) : -1;
    if (position < 0 && texCoord < 0 && colour < 0) return;
    if (oglStreamPosition + count > STREAM_VERTEXES) oglStreamPosition = 0;
    const GLintptr at = oglStreamPosition;

    glUseProgram(oglLiveProgram->program());
    glBindBuffer(GL_ARRAY_BUFFER, oglStreamBuffers[0]);
    if (position >= 0) {
        glBufferSubData(GL_ARRAY_BUFFER, at * 16, count * 16, streamArrays.xyz);
        glVertexAttribPointer(static_cast<GLuint>(position), 3, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<void *>(0));
        glEnableVertexAttribArray(static_cast<GLuint>(position));
    }
    if (texCoord >= 0) {
        glBufferSubData(GL_ARRAY_BUFFER, 128000 + at * 8, count * 8, streamArrays.texCoords);
        glVertexAttribPointer(static_cast<GLuint>(texCoord), 2, GL_FLOAT, GL_FALSE, 0, reinterpret_cast<void *>(128000));
        glEnableVertexAttribArray(static_cast<GLuint>(texCoord));
    }
    if (colour >= 0) {
        glBufferSubData(GL_ARRAY_BUFFER, 256000 + at * 4, count * 4, streamArrays.colours);
        glVertexAttribPointer(static_cast<GLuint>(colour), 4, GL_UNSIGNED_BYTE, GL_TRUE, 0,
                              reinterpret_cast<void *>(256000));
        glEnableVertexAttribArray(static_cast<GLuint>(colour));
    }
    glDrawArrays(mode, static_cast<GLint>(at), count);
    glUseProgram(0);
    for (int location : {position, texCoord, colour}) {
        if (location >= 0) glDisableVertexAttribArray(static_cast<GLuint>(location));
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    oglStreamPosition += count;
}

bool R_ProbeGlsl() {
    zaln::OglTessProgram *probe = zaln::OglTessProgram::CreateEmbedded();
    ri.printMessage(PRINT_ALL, "\n======== GLSL probe ========\n");
    ri.printMessage(PRINT_ALL, "%s...\n", "Trying to reload programs");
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
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    oglStreamPosition = 0;
}

void R_DestroyGlsl() {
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
    oglUniforms.bindProgram(oglLiveProgram);
    oglUniforms.commit();
    ri.printMessage(PRINT_ALL, "======== GLSL ========\n");
}
