// Stands in for the image manager and the shader registry until they are
// built: the built-in images are plain textures ("*default", "*white" and
// the scratch images that raw pictures fill), and every shader, whatever its
// name, draws the white image as one plain stage.
#include "renderer/tr_local.h"

#include <cstring>

namespace {

constexpr int MAX_STANDIN_SHADERS = 1024;
// The stage state of a stand-in: blended by its alpha, without depth.
constexpr uint32_t STANDIN_STATE_BITS = GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA;

textureImage_t *CreatePlainImage(const char *name, const byte *pixels, int width, int height, int wrap) {
    if (tr.numImages == MAX_DRAWIMAGES) R_Error(ERRLVL_DROP, "R_CreateImage: MAX_DRAWIMAGES hit");
    auto *image = static_cast<textureImage_t *>(ri.hunkAlloc(static_cast<int>(sizeof(textureImage_t)), 1));
    Ko_strncpyz(image->name, name, sizeof(image->name));
    image->width = image->uploadWidth = width;
    image->height = image->uploadHeight = height;
    image->internalFormat = GL_RGBA8;
    image->wrapClampMode = wrap;
    glGenTextures(1, &image->textureObject);
    GL_Bind(image);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLfloat>(wrap));
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLfloat>(wrap));
    tr.images[tr.numImages++] = image;
    return image;
}

shaderRecord_t *CreateStandinShader(const char *name) {
    auto *shader = static_cast<shaderRecord_t *>(ri.hunkAlloc(static_cast<int>(sizeof(shaderRecord_t)), 1));
    Ko_strncpyz(shader->name, name, sizeof(shader->name));
    shader->index = tr.numShaders;
    shader->numStages = 1;
    shader->stageIterator = R_PlainStageIterator();
    shader->image = tr.whiteImage;
    shader->stateBits = STANDIN_STATE_BITS;
    tr.shaders[tr.numShaders++] = shader;
    return shader;
}

}  // namespace

int R_ClampWrapMode() {
    const bool edgeClamp = GLAD_GL_VERSION_1_2 || GLWin_HasExtension("GL_EXT_texture_edge_clamp") ||
                           GLWin_HasExtension("GL_SGIS_texture_edge_clamp");
    return edgeClamp ? GL_CLAMP_TO_EDGE : GL_CLAMP;
}

void R_MakeBuiltinImages() {
    byte pixels[16][16][4];
    std::memset(pixels, 32, sizeof(pixels));
    for (int i = 0; i < 16; i++) {
        const byte black[4] = {0, 0, 0, 255};
        std::memcpy(pixels[0][i], black, 4);
        std::memcpy(pixels[15][i], black, 4);
        std::memcpy(pixels[i][0], black, 4);
        std::memcpy(pixels[i][15], black, 4);
    }
    tr.defaultImage = CreatePlainImage("*default", &pixels[0][0][0], 16, 16, GL_REPEAT);

    std::memset(pixels, 255, sizeof(pixels));
    tr.whiteImage = CreatePlainImage("*white", &pixels[0][0][0], 8, 8, GL_REPEAT);

    std::memset(pixels, 0, sizeof(pixels));
    for (textureImage_t *&scratch : tr.scratchImage)
        scratch = CreatePlainImage("*scratch", &pixels[0][0][0], 16, 16, R_ClampWrapMode());

    tr.identityLight = 1.0f;
    tr.identityLightByte = 255;
}

void R_DeleteAllImages() {
    for (int i = 0; i < tr.numImages; i++) glDeleteTextures(1, &tr.images[i]->textureObject);
    tr.numImages = 0;
    std::memset(glState.currentTextures, 0, sizeof(glState.currentTextures));
}

void GL_TextureMode(const char *) {}
void GL_TextureAnisotropy(float) {}
void R_BuildGammaTables() {}

void R_InitShaderSystem() {
    tr.shaders = static_cast<shaderRecord_t **>(
        ri.hunkAlloc(static_cast<int>(sizeof(shaderRecord_t *) * MAX_STANDIN_SHADERS), 1));
    tr.numShaders = 0;
    tr.defaultShader = CreateStandinShader("<default>");
}

shaderRecord_t *R_GetShaderByHandle(int handle) {
    if (handle < 0 || handle >= tr.numShaders) {
        ri.printMessage(PRINT_DEVELOPER, "R_GetShaderByHandle: out of range hShader '%d'\n", handle);
        return tr.defaultShader;
    }
    return tr.shaders[handle];
}

int RE_LoadShader(const char *name) {
    if (!name || !*name) return 0;
    if (std::strlen(name) >= static_cast<size_t>(MAX_QPATH)) {
        ri.printMessage(PRINT_ALL, "Shader name exceeds MAX_QPATH\n");
        return 0;
    }
    for (int i = 0; i < tr.numShaders; i++) {
        if (!Ko_strcmpnocase(tr.shaders[i]->name, name)) return i;
    }
    if (tr.numShaders == MAX_STANDIN_SHADERS) return 0;
    return CreateStandinShader(name)->index;
}

int RE_LoadShaderWithoutMips(const char *name) { return RE_LoadShader(name); }

void R_ListImages_f() {}
void R_ListShaders_f() {}
void R_CropImageDir_f() {}
void R_SaveScreenshotTGA_f() {}
void R_SaveScreenshotJPEG_f() {}
void R_ReloadPrograms_f() {}
