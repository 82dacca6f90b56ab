// The renderer's entry and lifecycle: the interface tables, start-up and the
// GL path, the default GL state, GL error checks, setting clamps, shutdown,
// the start and end of a registration cycle, and the gfxinfo and modelist
// commands.
#include "renderer/tr_flares.h"
#include "renderer/tr_glsl.h"
#include "renderer/tr_bsp.h"

#include <cmath>
#include <cstring>

// Hands the host a table of renderer functions and brings the renderer up and down.
// RE_GetInterface must run first, because the rest prints, allocates and raises errors through the
// imports it copies into ri. RE_StartRegistration then runs R_Init, which zeroes tr, backEnd and
// glState and, through R_StartOpenGL, picks glPath, the switch between uniforms and fixed-function
// calls. R_Init leaves glConfig alone, so a window can outlive a restart. RE_Shutdown reads
// tr.registered to tell whether there are images to cache or delete.
rendererImports_t ri;
glConfigRecord_t glConfig;
glFeatures_t glFeatures;
int glPath;
trGlobals_t tr;
cvarEntry_t *sys_cpustring;

namespace {

rendererExports_t exports;

// One period of each wave spans FUNCTABLE_SIZE entries. The sine divides by the size less one, so
// its last entry is back at 360 degrees; the sawtooth divides by the size itself and stops short
// of 1.
void BuildWaveformTables() {
    for (int i = 0; i < FUNCTABLE_SIZE; i++) {
        tr.sinTable[i] = static_cast<float>(std::sin(i * 360.0 / (FUNCTABLE_SIZE - 1) * M_PI / 180.0));
        tr.squareTable[i] = i < FUNCTABLE_SIZE / 2 ? 1.0f : -1.0f;
        tr.sawToothTable[i] = static_cast<float>(i) / FUNCTABLE_SIZE;
        tr.inverseSawToothTable[i] = 1.0f - tr.sawToothTable[i];
        // Needs the ascending order, as later quarters read entries already written. With a size
        // of 1024, entry 128 is 0.5, entry 256 is 1 minus entry 0 = 1, and entry 768 is minus
        // entry 256 = -1.
        if (i < FUNCTABLE_SIZE / 4) {
            tr.triangleTable[i] = static_cast<float>(i) / (FUNCTABLE_SIZE / 4);
        } else if (i < FUNCTABLE_SIZE / 2) {
            tr.triangleTable[i] = 1.0f - tr.triangleTable[i - FUNCTABLE_SIZE / 4];
        } else {
            tr.triangleTable[i] = -tr.triangleTable[i - FUNCTABLE_SIZE / 2];
        }
    }
}

// The largest texture the driver takes: GL's own limit, halved while a proxy
// image of that size is refused. The halving ends at 0 when none is taken.
int ProbeMaxTextureSize() {
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    while (size > 0) {
        // A proxy texture reads no pixels and stores no image; a size it cannot take shows as a
        // level width of 0. If 4096 is refused, the next pass tries 2048.
        glTexImage2D(GL_PROXY_TEXTURE_2D, 0, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        GLint width = 0;
        glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        if (width > 0) break;
        size /= 2;
    }
    return size > 0 ? size : 0;
}

const char *EnabledText(int flag) { return flag ? "enabled" : "disabled"; }

void PrintExtensionWords() {
    ri.printMessage(PRINT_ALL, "GL_EXTENSIONS:\n");
    const GLubyte *all = glGetString(GL_EXTENSIONS);
    const char *cursor = all ? reinterpret_cast<const char *>(all) : "";
    bool any = false;
    while (*cursor) {
        while (*cursor == ' ') cursor++;
        const char *end = cursor;
        while (*end && *end != ' ') end++;
        // Trailing spaces leave cursor and end both on the terminator, an empty word that is not
        // printed.
        if (end > cursor) {
            ri.printMessage(PRINT_ALL, "  %.*s\n", static_cast<int>(end - cursor), cursor);
            any = true;
        }
        cursor = end;
    }
    if (!any) ri.printMessage(PRINT_ALL, "  none\n");
}

void PrintPrimitives() {
    ri.printMessage(PRINT_ALL, "rendering primitives: ");
    int primitives = r_primitives->integer;
    // A setting of 0 means choose by driver: 2 with compiled vertex arrays, otherwise 1. The
    // choice goes into a local copy, so the cvar keeps its 0.
    if (primitives == 0) primitives = glFeatures.compiledVertexArray ? 2 : 1;
    switch (primitives) {
    case -1: ri.printMessage(PRINT_ALL, "none\n"); break;
    case 1: ri.printMessage(PRINT_ALL, "multiple glArrayElement\n"); break;
    case 2: ri.printMessage(PRINT_ALL, "single glDrawElements\n"); break;
    case 3: ri.printMessage(PRINT_ALL, "multiple glColor4ubv + glTexCoord2fv + glVertex3fv\n"); break;
    default: break;
    }
}

}  // namespace

void R_Error(int level, const char *format, ...) {
    char text[MAXPRINTMSG];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // Passed as an argument to %s, so that percent signs in the finished text are not read as
    // format directives again.
    ri.raiseError(level, "%s", text);
    // The import never returns; should a broken one, nothing may go on.
    std::abort();
}

void RE_EmptyOperation(int, void *, void *) {}

// Copies the imports before the version check, since the mismatch message already prints through
// them. A mismatch returns null; otherwise the caller gets a pointer to the one static table,
// which a later call refills in place.
rendererExports_t *RE_GetInterface(int apiVersion, const rendererImports_t *imports) {
    ri = *imports;
    std::memset(&exports, 0, sizeof(exports));
    if (apiVersion != REF_API_VERSION) {
        ri.printMessage(PRINT_ALL, "Mismatched REF_API_VERSION: expected %i, got %i\n", REF_API_VERSION, apiVersion);
        return nullptr;
    }
    R_FillPlaceholderExports(&exports);
#define ZALN_FILL_EXPORT(member, function, mpSlot, spSlot) exports.member = function;
    ZALN_RENDERER_EXPORTS(ZALN_FILL_EXPORT)
#undef ZALN_FILL_EXPORT
    return &exports;
}

// The order carries dependencies: tr is zeroed before the tables inside it are built, cvars are
// registered before the poly limits read them, and OpenGL starts before the built-in images are
// made.
void R_Init() {
    ri.printMessage(PRINT_ALL, "----- R_Init -----\n");

    std::memset(&tr, 0, sizeof(tr));
    std::memset(&backEnd, 0, sizeof(backEnd));
    std::memset(&glState, 0, sizeof(glState));
    R_InitTess();
    BuildWaveformTables();
    R_InitNoiseTable();
    // The 2D entity: white, the world's number, with the identity as its
    // own orientation and the view's.
    std::memset(backEnd.entity2D.e.colour, 255, sizeof(backEnd.entity2D.e.colour));
    backEnd.entity2D.e.entityNumber = ENTITYNUM_WORLD;
    for (orientationR_t *orientation : {&backEnd.orientation, &backEnd.viewOrientation}) {
        for (int i = 0; i < 3; i++) orientation->axis[i][i] = 1;
        // Steps of five walk the diagonal of the 4 x 4 matrix: 0, 5, 10 and 15. The other elements
        // are 0 from the memset above.
        for (int i = 0; i < 4; i++) orientation->modelMatrix[i * 5] = 1;
    }
    backEnd.currentEntity = &backEnd.entity2D;

    R_PlaceholderStartup();
    R_ClearWorld();
    // The single-player program reserves the model cache only once the
    // settings say whether it is kept.
    if constexpr (!zaln::kIsSinglePlayer) R_Hunk_Begin();
    R_MDC_BuildNormalTable();
    R_BuildFogTable();
    R_RegisterCvarsAndCommands();
    if constexpr (zaln::kIsSinglePlayer) R_Hunk_Begin();

    // A floor, not a cap: a setting of 1000 gives 4096, while 6000 stays 6000.
    tr.maxPolys = r_maxpolys->integer < 4096 ? 4096 : r_maxpolys->integer;
    tr.maxPolyVerts = r_maxpolyverts->integer < 8192 ? 8192 : r_maxpolyverts->integer;
    tr.frameData = static_cast<frameData_t *>(ri.hunkAlloc(static_cast<int>(sizeof(frameData_t)), 1));
    R_InitScene();

    R_StartOpenGL();

    R_MakeBuiltinImages();
    R_InitShaderSystem();
    R_CreateDefaultSkin();
    R_PrecacheModels();
    R_ForgetFonts();

    const GLenum error = glGetError();
    if (error != GL_NO_ERROR) ri.printMessage(PRINT_ALL, "glGetError() = 0x%x\n", error);
    ri.printMessage(PRINT_ALL, "----- finished R_Init -----\n");
}

void R_StartOpenGL() {
    // A width of 0 means no window has been set up. With the width still set from an earlier
    // start, window creation and the texture probe are skipped, while the path is chosen afresh
    // below.
    if (glConfig.vidWidth == 0) {
        GLWin_Init();
        glConfig.maxTextureSize = ProbeMaxTextureSize();
    }
    glPath = GLPATH_FIXED;
    if (glFeatures.glslCapable && R_ProbeGlsl()) {
        glPath = GLPATH_GLSL;
        ri.printMessage(PRINT_ALL, "\nUsing OpenGL 2.0+ path...\n");
    } else {
        // Also when the driver offers no GLSL at all, so that the log always
        // says which path draws.
        ri.printMessage(PRINT_WARNING, "\nFalling back to OpenGL 1.1+ path...");
    }
    if (glPath == GLPATH_GLSL) {
        R_ReloadPrograms_f();
        R_CreateStreamBuffers();
        // The program emulates the fog distance modes.
        ri.cvarSetValue("r_ext_NV_fog_dist", "1");
        ri.printMessage(PRINT_ALL, "Emulating %s...\n", "GL_NV_fog_distance");
    }
    R_PrintGLInfo_f();
    // Has to follow the choice of path, because it sets either uniforms or fixed-function state by
    // glPath.
    GL_ResetDefaults();
}

void GL_ResetDefaults() {
    if (glConfig.anisotropicAvailable) glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &glConfig.maxAnisotropy);
    // 1 means no anisotropic filtering, so it also serves where the extension is absent and
    // nothing was queried.
    if (glConfig.maxAnisotropy < 1.0f) glConfig.maxAnisotropy = 1.0f;

    const bool glsl = glPath == GLPATH_GLSL;
    if (glsl) oglUniforms.resetToDefaults();

    glClearDepth(1.0);
    glCullFace(GL_FRONT);
    if (glsl) oglUniforms.setPrimaryColour(1, 1, 1, 1);
    else glColor4f(1, 1, 1, 1);

    if (glFeatures.multitexture) {
        // Unit 1 is set up first and unit 0 selected again after it, so the calls below this block
        // act on unit 0. On the fixed path texturing ends up off for unit 1 and on for unit 0.
        GL_SelectTexture(1);
        GL_TextureMode(r_textureMode->string);
        GL_TextureAnisotropy(r_textureAnisotropy->value);
        GL_TexEnv(GL_MODULATE);
        if (!glsl) glDisable(GL_TEXTURE_2D);
        GL_SelectTexture(0);
    }
    if (!glsl) glEnable(GL_TEXTURE_2D);
    GL_TextureMode(r_textureMode->string);
    if (glsl) {
        oglUniforms.setMultitexturing(false);
        oglUniforms.setSamplerUnit(0, 0);
        oglUniforms.setSamplerUnit(1, 1);
    }
    GL_TexEnv(GL_MODULATE);
    if (!glsl) glShadeModel(GL_SMOOTH);
    glDepthFunc(GL_LEQUAL);
    if (!glsl) glEnableClientState(GL_VERTEX_ARRAY);

    // This record has to agree with the GL calls that follow: depth test off, depth writes on, no
    // blend bits. Change one side and the other must change with it.
    glState.glStateBits = GLS_DEPTHTEST_DISABLE | GLS_DEPTHMASK_TRUE;
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDepthMask(GL_TRUE);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_SCISSOR_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    if (glsl) oglUniforms.commit();
}

void GL_CheckErrors() {
    const GLenum error = glGetError();
    // The error is fetched before the cvar is looked at, so an ignored error is still taken off
    // GL's flags and does not surface at a later check.
    if (error == GL_NO_ERROR || r_ignoreGLErrors->integer) return;
    const char *name;
    char number[16];
    switch (error) {
    case GL_INVALID_ENUM: name = "GL_INVALID_ENUM"; break;
    case GL_INVALID_VALUE: name = "GL_INVALID_VALUE"; break;
    case GL_INVALID_OPERATION: name = "GL_INVALID_OPERATION"; break;
    case GL_STACK_OVERFLOW: name = "GL_STACK_OVERFLOW"; break;
    case GL_STACK_UNDERFLOW: name = "GL_STACK_UNDERFLOW"; break;
    case GL_OUT_OF_MEMORY: name = "GL_OUT_OF_MEMORY"; break;
    default:
        Com_sprintf(number, sizeof(number), "%i", static_cast<int>(error));
        name = number;
        break;
    }
    R_Error(ERRLVL_FATAL, "GL_CheckErrors: %s", name);
}

void R_ClampCvarRange(cvarEntry_t *cvar, float minimum, float maximum, bool integral) {
    if (integral && cvar->value != static_cast<float>(static_cast<int>(cvar->value))) {
        ri.printMessage(PRINT_WARNING, "WARNING: cvar '%s' must be integral (%f)\n", cvar->name, cvar->value);
        // The cast cuts towards zero: 2.7 is set to 2 and -2.7 to -2.
        ri.cvarSetValue(cvar->name, va("%d", static_cast<int>(cvar->value)));
    }
    // Read after the integral step rather than before, so the range test sees the value as that
    // step left it.
    const float value = cvar->value;
    if (value < minimum) {
        ri.printMessage(PRINT_WARNING, "WARNING: cvar '%s' out of range (%f < %f)\n", cvar->name, value, minimum);
        ri.cvarSetValue(cvar->name, va("%f", minimum));
    } else if (value > maximum) {
        ri.printMessage(PRINT_WARNING, "WARNING: cvar '%s' out of range (%f > %f)\n", cvar->name, value, maximum);
        ri.cvarSetValue(cvar->name, va("%f", maximum));
    }
}

// With destroyWindow at 0 the window stays and, if r_cache is set, models, shaders and images are
// offered to the caches; otherwise the images are deleted.
void RE_Shutdown(int destroyWindow) {
    ri.printMessage(PRINT_ALL, "RE_Shutdown( %i )\n", destroyWindow);
    R_RemoveCommands();
    R_PurgeCachedShaders(9999999);
    if (glPath != GLPATH_NONE) R_PurgeCachedImages(9999999);
    R_Hunk_Reset();
    // Skipped when no registration has started since the last shutdown, as tr.registered is
    // cleared at the end.
    if (tr.registered) {
        R_FlushCommands();
        if (r_cache->integer && !destroyWindow) R_SaveModelsForCache();
        if (r_cache->integer && !destroyWindow) R_SaveShadersForCache();
        // Images the cache does not take are deleted, not left behind.
        if (!(r_cache->integer && !destroyWindow && R_SaveImagesForCache())) R_DeleteAllImages();
    }
    R_ForgetFonts();
    // Freed before the reset below, which overwrites the pointer.
    if (shaderGlobals.sunShaderName) R_ZoneFree(shaderGlobals.sunShaderName);
    shaderGlobals = {};
    // Comes before GLWin_Shutdown, because deleting GL objects takes a live context.
    if (glPath == GLPATH_GLSL) R_DestroyGlsl();
    if (destroyWindow) {
        GLWin_Shutdown();
        R_Hunk_Release();
        R_FreeImageScratch();
        R_ZoneFreeAll();
    }
    tr.registered = 0;
}

// The hunk is cleared before R_Init, which allocates its frame data there; clearing later would
// take that memory away again.
void RE_StartRegistration(glConfigRecord_t *config) {
    ri.hunkClearToMark();
    R_Init();
    *config = glConfig;
    R_FlushCommands();
    // R_Init left this 0, which could pass for a real cluster number.
    tr.viewCluster = -1;
    R_ResetFlarePool();
    RE_ResetScene();
    tr.registered = 1;
    // A picture of no size: the first frame starts with the 2D state set up.
    RE_QueueStretchPic(0, 0, 0, 0, 0, 0, 1, 1, 0);
}

void RE_FinishRegistration() {
    R_FlushCommands();
    if (glPath != GLPATH_NONE) RB_DrawImageGrid();
}

void R_PrintGLInfo_f() {
    ri.printMessage(PRINT_ALL, "\nGL_VENDOR: %s\n", glConfig.vendorString);
    ri.printMessage(PRINT_ALL, "GL_RENDERER: %s\n", glConfig.rendererString);
    ri.printMessage(PRINT_ALL, "GL_VERSION: %s\n", glConfig.versionString);
    PrintExtensionWords();
    ri.printMessage(PRINT_ALL, "GL_MAX_TEXTURE_SIZE: %d\n", glConfig.maxTextureSize);
    ri.printMessage(PRINT_ALL, "GL_MAX_TEXTURE_UNITS_ARB: %d\n", glConfig.maxActiveTextures);
    ri.printMessage(PRINT_ALL, "\nPIXELFORMAT: color(%d-bits) Z(%d-bit) stencil(%d-bits)\n", glConfig.colorBits,
                    glConfig.depthBits, glConfig.stencilBits);
    // Values of r_fullscreen other than 1 are printed as windowed, and a frequency of 0 as N/A.
    ri.printMessage(PRINT_ALL, "MODE: %d, %d x %d %s hz:", r_mode->integer, glConfig.vidWidth, glConfig.vidHeight,
                    r_fullscreen->integer == 1 ? "fullscreen" : "windowed");
    if (glConfig.displayFrequency) ri.printMessage(PRINT_ALL, "%d\n", glConfig.displayFrequency);
    else ri.printMessage(PRINT_ALL, "N/A\n");
    ri.printMessage(PRINT_ALL, glConfig.deviceSupportsGamma ? "GAMMA: hardware w/ %d overbright bits\n"
                                                            : "GAMMA: software w/ %d overbright bits\n",
                    tr.overbrightBits);
    sys_cpustring = ri.cvarRegister("sys_cpustring", "", 0);
    ri.printMessage(PRINT_ALL, "CPU: %s\n", sys_cpustring->string);
    PrintPrimitives();
    ri.printMessage(PRINT_ALL, "texturemode: %s\n", r_textureMode->string);
    ri.printMessage(PRINT_ALL, "picmip: %d\n", r_picmip->integer);
    if constexpr (zaln::kIsSinglePlayer) ri.printMessage(PRINT_ALL, "picmip2: %d\n", r_picmip2->integer);
    ri.printMessage(PRINT_ALL, "texture bits: %d\n", r_texturebits->integer);
    ri.printMessage(PRINT_ALL, "multitexture: %s\n", EnabledText(glFeatures.multitexture));
    ri.printMessage(PRINT_ALL, "compiled vertex arrays: %s\n", EnabledText(glFeatures.compiledVertexArray));
    ri.printMessage(PRINT_ALL, "texenv add: %s\n", EnabledText(glConfig.textureEnvAddAvailable));
    ri.printMessage(PRINT_ALL, "compressed textures: %s\n", EnabledText(glConfig.textureCompression != 0));
    ri.printMessage(PRINT_ALL, "anisotropy: %s\n", r_textureAnisotropy->string);
    if (r_finish->integer) ri.printMessage(PRINT_ALL, "Forcing glFinish\n");
}

void R_ListModes_f() {
    ri.printMessage(PRINT_ALL, "\n");
    for (const videoMode_t &mode : r_videoModes) ri.printMessage(PRINT_ALL, "%s\n", mode.description);
    ri.printMessage(PRINT_ALL, "\n");
}
