// Stands in for the shader registry until shader scripts are built: every
// shader is its named image (the name with ".tga" when it has no extension,
// or a built-in "*" image) drawn as one plain stage, or the default image
// when there is none.
#include "renderer/tr_local.h"

#include <cstring>

namespace {

constexpr int MAX_STANDIN_SHADERS = 1024;
// The stage state of a stand-in: blended by its alpha, without depth.
constexpr uint32_t STANDIN_STATE_BITS = GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA;

textureImage_t *StandinImage(const char *name, bool mipmaps) {
    char file[MAX_QPATH];
    Ko_strncpyz(file, name, sizeof(file));
    if (file[0] != '*' && !std::strchr(file, '.')) Com_EnsureExtension(file, sizeof(file), ".tga");
    textureImage_t *image = R_FindImageFile(file, mipmaps, mipmaps, mipmaps ? GL_REPEAT : R_ClampWrapMode());
    return image ? image : tr.defaultImage;
}

shaderRecord_t *CreateStandinShader(const char *name, textureImage_t *image) {
    auto *shader = static_cast<shaderRecord_t *>(ri.hunkAlloc(static_cast<int>(sizeof(shaderRecord_t)), 1));
    Ko_strncpyz(shader->name, name, sizeof(shader->name));
    shader->index = tr.numShaders;
    shader->numStages = 1;
    shader->stageIterator = R_PlainStageIterator();
    shader->image = image;
    shader->stateBits = STANDIN_STATE_BITS;
    tr.shaders[tr.numShaders++] = shader;
    return shader;
}

int LoadStandin(const char *name, bool mipmaps) {
    if (!name || !*name) return 0;
    if (std::strlen(name) >= static_cast<size_t>(MAX_QPATH)) {
        ri.printMessage(PRINT_ALL, "Shader name exceeds MAX_QPATH\n");
        return 0;
    }
    for (int i = 0; i < tr.numShaders; i++) {
        if (!Ko_strcmpnocase(tr.shaders[i]->name, name)) return i;
    }
    if (tr.numShaders == MAX_STANDIN_SHADERS) return 0;
    return CreateStandinShader(name, StandinImage(name, mipmaps))->index;
}

}  // namespace

void R_InitShaderSystem() {
    tr.shaders = static_cast<shaderRecord_t **>(
        ri.hunkAlloc(static_cast<int>(sizeof(shaderRecord_t *) * MAX_STANDIN_SHADERS), 1));
    tr.numShaders = 0;
    tr.defaultShader = CreateStandinShader("<default>", tr.defaultImage);
}

shaderRecord_t *R_GetShaderByHandle(int handle) {
    if (handle < 0 || handle >= tr.numShaders) {
        ri.printMessage(PRINT_DEVELOPER, "R_GetShaderByHandle: out of range hShader '%d'\n", handle);
        return tr.defaultShader;
    }
    return tr.shaders[handle];
}

int RE_LoadShader(const char *name) { return LoadStandin(name, true); }
int RE_LoadShaderWithoutMips(const char *name) { return LoadStandin(name, false); }

void R_ListShaders_f() {}
