// The renderer's public face: the two function tables the client reaches it
// through (the engine services it imports, the entry points it exports), the
// GL configuration record handed on to the game modules, the game window of
// its window layer, and the few direct calls made from outside (full-screen
// switching, collision debug drawing).
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/flavour.h"
#include "common/types.h"
#include "renderer/model_formats.h"

struct SDL_Window;
struct cvarEntry_t;

// A piece of a mark: its points in the caller's point buffer (5 floats
// each: position, s, t). A negative count marks points that carry their own
// texture coordinates; the count is then its absolute value.
struct markFragment_t {
    int32_t firstPoint;
    int32_t numPoints;
};
static_assert(sizeof(markFragment_t) == 8);

// Records the game modules fill and the renderer reads (or fills, for a
// tag) unchanged; their layouts cross into the modules, so they are fixed.
// The engine outside the renderer reads none of their fields.

// Kinds of scene entity (reType).
enum renderEntityType_t {
    REFTYPE_MODEL = 0,
    REFTYPE_POLY = 1,  // refused when its surfaces are added
    REFTYPE_SPRITE = 2,
    REFTYPE_FLAT_SPRITE = 3,
    REFTYPE_BEAM = 4,
    REFTYPE_RAIL_CORE = 5,
    REFTYPE_AXIS = 6,  // drawn as axis lines
    REFTYPE_RAIL_RINGS = 7,
    REFTYPE_LIGHTNING = 8,
    REFTYPE_NOTHING = 9,  // accepted, draws nothing
    REFTYPE_COUNT = 10
};

// Bits of renderFlags.
inline constexpr int RENDERFLAG_MIN_LIGHT = 0x1;
inline constexpr int RENDERFLAG_PORTAL_VIEWS_ONLY = 0x2;  // drawn only in portal and mirror views
inline constexpr int RENDERFLAG_NOT_IN_PORTALS = 0x4;  // not drawn in portal and mirror views
inline constexpr int RENDERFLAG_DEPTH_HACK = 0x8;
inline constexpr int RENDERFLAG_NO_SHADOW = 0x40;
inline constexpr int RENDERFLAG_LIGHTING_POINT = 0x80;
inline constexpr int RENDERFLAG_SHADOW_PLANE = 0x100;
inline constexpr int RENDERFLAG_WRAP_FRAMES = 0x200;  // frames modulo the count; "_b" skin surfaces
// Bit of entityFlags: vertex-animated surfaces named "...hand..." are skipped.
inline constexpr int ENTITYFLAG_NO_HANDS = 0x1;

struct renderEntity_t {
    int32_t reType;
    int32_t renderFlags;
    int32_t modelHandle;
    vec3_t lightingPoint;
    float shadowPlane;
    vec3_t axis[3];
    vec3_t torsoAxis[3];
    int32_t nonNormalizedAxes;
    vec3_t origin;
    int32_t frame;
    int32_t torsoFrame;
#if defined(ZALN_FLAVOUR_SP)
    byte unread[12];  // the single-player record's, not read by the renderer
#endif
    vec3_t oldOrigin;  // the end point of beams
    int32_t oldFrame;
    int32_t oldTorsoFrame;
    float backLerp;  // 0 the current frame, 1 the previous one
    float torsoBackLerp;
    int32_t skinNumber;
    int32_t customSkin;
    int32_t customShader;
    byte colour[4];
    float textureCoordinates[2];
    float alphaFadeBound;
    float radius;
    float rotation;  // degrees
    vec3_t riseDirection;
    int32_t fadeStartTime;
    int32_t fadeEndTime;
    float highlightIntensity;
    int32_t entityFlags;
    int32_t entityNumber;
};
// The single-player record has 12 bytes more after the torso frame.
inline constexpr size_t RENDER_ENTITY_SP_BYTES = zaln::kIsSinglePlayer ? 12 : 0;
static_assert(sizeof(renderEntity_t) == (zaln::kIsSinglePlayer ? 232 : 220));
static_assert(offsetof(renderEntity_t, modelHandle) == 8);
static_assert(offsetof(renderEntity_t, lightingPoint) == 12);
static_assert(offsetof(renderEntity_t, shadowPlane) == 24);
static_assert(offsetof(renderEntity_t, axis) == 28);
static_assert(offsetof(renderEntity_t, torsoAxis) == 64);
static_assert(offsetof(renderEntity_t, nonNormalizedAxes) == 100);
static_assert(offsetof(renderEntity_t, origin) == 104);
static_assert(offsetof(renderEntity_t, frame) == 116);
static_assert(offsetof(renderEntity_t, oldOrigin) == 124 + RENDER_ENTITY_SP_BYTES);
static_assert(offsetof(renderEntity_t, oldFrame) == 136 + RENDER_ENTITY_SP_BYTES);
static_assert(offsetof(renderEntity_t, backLerp) == 144 + RENDER_ENTITY_SP_BYTES);
static_assert(offsetof(renderEntity_t, skinNumber) == 152 + RENDER_ENTITY_SP_BYTES);
static_assert(offsetof(renderEntity_t, customSkin) == 156 + RENDER_ENTITY_SP_BYTES);
static_assert(offsetof(renderEntity_t, customShader) == 160 + RENDER_ENTITY_SP_BYTES);
static_assert(offsetof(renderEntity_t, colour) == 164 + RENDER_ENTITY_SP_BYTES);
static_assert(offsetof(renderEntity_t, textureCoordinates) == 168 + RENDER_ENTITY_SP_BYTES);
static_assert(offsetof(renderEntity_t, alphaFadeBound) == 176 + RENDER_ENTITY_SP_BYTES);
static_assert(offsetof(renderEntity_t, radius) == 180 + RENDER_ENTITY_SP_BYTES);
static_assert(offsetof(renderEntity_t, rotation) == 184 + RENDER_ENTITY_SP_BYTES);
static_assert(offsetof(renderEntity_t, riseDirection) == 188 + RENDER_ENTITY_SP_BYTES);
static_assert(offsetof(renderEntity_t, fadeStartTime) == 200 + RENDER_ENTITY_SP_BYTES);
static_assert(offsetof(renderEntity_t, highlightIntensity) == 208 + RENDER_ENTITY_SP_BYTES);
static_assert(offsetof(renderEntity_t, entityFlags) == 212 + RENDER_ENTITY_SP_BYTES);
static_assert(offsetof(renderEntity_t, entityNumber) == 216 + RENDER_ENTITY_SP_BYTES);

// Bits of sceneDef_t::flags.
inline constexpr int RDF_NOWORLDMODEL = 0x1;
inline constexpr int RDF_GREYCLEAR = 0x4;  // a grey clear and nothing else
inline constexpr int RDF_SKYSCENE = 0x8;
inline constexpr int RDF_FOGCLEAR = 0x10;  // the clear rule of the current fog
inline constexpr int RDF_DRAWINGSKY = 0x20;  // the back end's own, while it draws the sky
inline constexpr int RDF_NOLIGHTMAPS = 0x40;

inline constexpr int SCENE_DEFORM_TEXTS = 8;
inline constexpr int SCENE_DEFORM_TEXT_LENGTH = 32;

struct sceneDef_t {
    int32_t x, y, width, height;  // window pixels, y downwards
    float fovX, fovY;             // degrees
    vec3_t viewOrigin;
    vec3_t viewAxis[3];  // forward, left, up
    int32_t time;        // milliseconds
    int32_t flags;
    byte areaMask[32];  // a set bit: the view cannot see into that area
    char deformTexts[SCENE_DEFORM_TEXTS][SCENE_DEFORM_TEXT_LENGTH];
};
static_assert(sizeof(sceneDef_t) == 368);
static_assert(offsetof(sceneDef_t, fovX) == 16);
static_assert(offsetof(sceneDef_t, viewOrigin) == 24);
static_assert(offsetof(sceneDef_t, viewAxis) == 36);
static_assert(offsetof(sceneDef_t, time) == 72);
static_assert(offsetof(sceneDef_t, flags) == 76);
static_assert(offsetof(sceneDef_t, areaMask) == 80);
static_assert(offsetof(sceneDef_t, deformTexts) == 112);

struct polyVertex_t {
    vec3_t xyz;
    float st[2];
    byte modulate[4];
};
static_assert(sizeof(polyVertex_t) == 24);
static_assert(offsetof(polyVertex_t, st) == 12);
static_assert(offsetof(polyVertex_t, modulate) == 20);

// A tag's place as RE_InterpolateTag hands it to the client game.
struct orientationRecord_t {
    vec3_t origin;
    vec3_t axis[3];
};
static_assert(sizeof(orientationRecord_t) == 48);
static_assert(offsetof(orientationRecord_t, axis) == 12);

inline constexpr int REF_API_VERSION = 8;
// The single-player program has no zone: its table lacks the three zone
// services (slots 7 to 9 of the others), and its renderer takes those
// blocks from the heap.
inline constexpr int RENDERER_IMPORT_SLOTS = zaln::kLimits.hasTaggedMainZone ? 28 : 25;
inline constexpr int RENDERER_ZONE_IMPORT_SLOTS = zaln::kLimits.hasTaggedMainZone ? 3 : 0;
inline constexpr int RENDERER_EXPORT_SLOTS = 34;

// The OpenGL configuration as the renderer found it; copied whole to the
// client and from there to the game modules, so its layout is fixed.
struct glConfigRecord_t {
    char rendererString[1024];
    char vendorString[1024];
    char versionString[1024];
    char extensionsString[4096];  // cut to 4095 characters
    int32_t maxTextureSize;
    int32_t maxActiveTextures;
    int32_t colorBits;
    int32_t depthBits;
    int32_t stencilBits;
    int32_t driverType;
    int32_t hardwareType;
    int32_t deviceSupportsGamma;
    int32_t textureCompression;   // 0 none, 1 GL_S3_s3tc, 2 EXT s3tc, 3 ARB compression
    int32_t textureEnvAddAvailable;
    int32_t anisotropicAvailable;
    float maxAnisotropy;
    int32_t NVFogAvailable;
    int32_t NVFogMode;
    int32_t reserved0[3];
    int32_t vidWidth;
    int32_t vidHeight;
    float windowAspect;
    int32_t displayFrequency;
    int32_t isFullscreen;
    int32_t stereoEnabled;
    int32_t reserved1[2];
};
static_assert(sizeof(glConfigRecord_t) == 7268);
static_assert(offsetof(glConfigRecord_t, rendererString) == 0);
static_assert(offsetof(glConfigRecord_t, vendorString) == 1024);
static_assert(offsetof(glConfigRecord_t, versionString) == 2048);
static_assert(offsetof(glConfigRecord_t, extensionsString) == 3072);
static_assert(offsetof(glConfigRecord_t, maxTextureSize) == 7168);
static_assert(offsetof(glConfigRecord_t, maxActiveTextures) == 7172);
static_assert(offsetof(glConfigRecord_t, colorBits) == 7176);
static_assert(offsetof(glConfigRecord_t, depthBits) == 7180);
static_assert(offsetof(glConfigRecord_t, stencilBits) == 7184);
static_assert(offsetof(glConfigRecord_t, driverType) == 7188);
static_assert(offsetof(glConfigRecord_t, hardwareType) == 7192);
static_assert(offsetof(glConfigRecord_t, deviceSupportsGamma) == 7196);
static_assert(offsetof(glConfigRecord_t, textureCompression) == 7200);
static_assert(offsetof(glConfigRecord_t, textureEnvAddAvailable) == 7204);
static_assert(offsetof(glConfigRecord_t, anisotropicAvailable) == 7208);
static_assert(offsetof(glConfigRecord_t, maxAnisotropy) == 7212);
static_assert(offsetof(glConfigRecord_t, NVFogAvailable) == 7216);
static_assert(offsetof(glConfigRecord_t, NVFogMode) == 7220);
static_assert(offsetof(glConfigRecord_t, reserved0) == 7224);
static_assert(offsetof(glConfigRecord_t, vidWidth) == 7236);
static_assert(offsetof(glConfigRecord_t, vidHeight) == 7240);
static_assert(offsetof(glConfigRecord_t, windowAspect) == 7244);
static_assert(offsetof(glConfigRecord_t, displayFrequency) == 7248);
static_assert(offsetof(glConfigRecord_t, isFullscreen) == 7252);
static_assert(offsetof(glConfigRecord_t, stereoEnabled) == 7256);
static_assert(offsetof(glConfigRecord_t, reserved1) == 7260);

// The engine services the renderer uses, slot by slot. The renderer copies
// the table at RE_GetInterface and calls only its copy.
struct rendererImports_t {
    void (*printMessage)(int level, const char *format, ...) ZALN_PRINTF(2, 3);  // 0
    void (*raiseError)(int level, const char *format, ...) ZALN_PRINTF(2, 3);  // 1
    int (*scaledMilliseconds)();                                                 // 2
    void (*hunkClearToMark)();                                                   // 3
    void *(*hunkAlloc)(int size, int preference);                                // 4
    void *(*hunkAllocTemp)(int size);                                            // 5
    void (*hunkFreeTemp)(void *block);                                           // 6
#if !defined(ZALN_FLAVOUR_SP)
    void *(*zoneAlloc)(int size);                                                // 7
    void (*zoneFree)(void *block);                                               // 8
    void (*zoneFreeRendererBlocks)();                                            // 9
#endif
    // The slot numbers from here on are those with the zone services; the
    // single-player table has each three lower.
    cvarEntry_t *(*cvarRegister)(const char *name, const char *value, unsigned int flags);  // 10
    cvarEntry_t *(*cvarSetValue)(const char *name, const char *value);           // 11
    void (*commandAdd)(const char *name, void (*handler)());                     // 12
    void (*commandRemove)(const char *name);                                     // 13
    int (*commandArgCount)();                                                    // 14
    const char *(*commandArg)(int index);                                        // 15
    void (*commandBufferExec)(int mode, const char *text);                       // 16
    void (*collisionDebugDraw)(void (*drawPolygon)(int colour, int pointCount, float *points));  // 17
    int (*fileInPak)(const char *name, int *checksum);                           // 18
    int (*fileRead)(const char *path, void **buffer);                            // 19
    void (*fileFree)(void *buffer);                                              // 20
    char **(*fileList)(const char *directory, const char *extension, int *count);  // 21
    void (*fileListFree)(char **list);                                           // 22
    void (*fileWrite)(const char *path, const void *data, int length);           // 23
    int (*fileExists)(const char *path);                                         // 24
    void (*cinematicUpload)(int handle);                                         // 25
    int (*cinematicStart)(const char *name, int x, int y, int w, int h, int flags);  // 26
    int (*cinematicRun)(int handle);                                             // 27
};
static_assert(sizeof(rendererImports_t) == RENDERER_IMPORT_SLOTS * sizeof(void *));
static_assert(offsetof(rendererImports_t, scaledMilliseconds) == 2 * sizeof(void *));
static_assert(offsetof(rendererImports_t, hunkFreeTemp) == 6 * sizeof(void *));
static_assert(offsetof(rendererImports_t, cvarRegister) == (7 + RENDERER_ZONE_IMPORT_SLOTS) * sizeof(void *));
static_assert(offsetof(rendererImports_t, collisionDebugDraw) == (14 + RENDERER_ZONE_IMPORT_SLOTS) * sizeof(void *));
static_assert(offsetof(rendererImports_t, cinematicRun) == (24 + RENDERER_ZONE_IMPORT_SLOTS) * sizeof(void *));

// A pre-rendered font: 256 glyphs, the glyph scale and the font's name. The
// layout is the font file's and the game modules', so it is fixed.
inline constexpr int GLYPHS_PER_FONT = 256;
struct fontGlyph_t {
    int32_t metrics[7];   // height, top, bottom, pitch, x skip, image width, image height
    float rectangle[4];   // s, t, s2, t2 on the glyph's page
    int32_t shader;       // handle of the page's shader
    char shaderName[32];  // the page
};
struct fontRecord_t {
    fontGlyph_t glyphs[GLYPHS_PER_FONT];
    float glyphScale;
    char name[MAX_QPATH];
};
static_assert(sizeof(fontGlyph_t) == 80);
static_assert(offsetof(fontGlyph_t, rectangle) == 28);
static_assert(offsetof(fontGlyph_t, shader) == 44);
static_assert(offsetof(fontGlyph_t, shaderName) == 48);
static_assert(sizeof(fontRecord_t) == 20548);
static_assert(offsetof(fontRecord_t, glyphScale) == 20480);
static_assert(offsetof(fontRecord_t, name) == 20484);

// The renderer's export table, slot by slot. The single-player program
// orders the same operations otherwise: it has no rotated picture, keeps
// the font registration at slot 30 and an empty operation at slot 32.
// ZALN_RENDERER_EXPORTS below is the one list of both orders.
struct rendererExports_t {
    void (*Shutdown)(int destroyWindow);
    void (*StartRegistration)(glConfigRecord_t *config);
    int (*RegisterModel)(const char *name);
    int (*RegisterSkin)(const char *name);
    int (*LoadShader)(const char *name);
    int (*LoadShaderWithoutMips)(const char *name);
#if !defined(ZALN_FLAVOUR_SP)
    void (*RegisterFont)(const char *name, int pointSize, fontRecord_t *font);
#endif
    void (*LoadWorldMap)(const char *path);
    int (*QuerySkinModel)(int skin, const char *key, char *buffer64);
    int (*ModelSurfaceShader)(int model, int surface);
    void (*AttachVisData)(const byte *vis);
    void (*FinishRegistration)();
    void (*ResetScene)();
    void (*AddRefEntityToScene)(const renderEntity_t *entity);
    void *reserved;  // stays empty
    void (*AddPolyToScene)(int shader, int vertexCount, const polyVertex_t *verts);
    void (*AddPolysToScene)(int shader, int vertexCount, const polyVertex_t *verts, int polyCount);
    void (*AddDynamicLight)(const vec3_t origin, float radius, float r, float g, float b, int flags);
    void (*AddCoronaFlare)(const vec3_t origin, float r, float g, float b, float scale, int id, int flags);
    void (*ConfigureFog)(int fogVar, int a, int b, float c, float d, float e, float f);
    void (*RenderScene)(const sceneDef_t *scene);
    void (*SetDrawColor)(const float *rgba);
    void (*QueueStretchPic)(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                            int shader);
#if !defined(ZALN_FLAVOUR_SP)
    void (*QueueRotatedPic)(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                            int shader, float angle);
#endif
    void (*QueueGradientPic)(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                             int shader, const float *gradientColour, int gradientKind);
    void (*StretchRaw)(int x, int y, int w, int h, int cols, int rows, const byte *data, int slot,
                       int dirty);
    void (*UpdateCinematicTexture)(int w, int h, int cols, int rows, const byte *data, int slot,
                                   int dirty);
    void (*BeginFrame)(int stereoFrame);
    void (*FinishFrame)(int *frontEndMsec, int *backEndMsec);
    // The mark's square (4 points) turned by angle degrees about each face it
    // hits; a negative maxFragments asks for the older mapping.
    int (*ProjectMarkFragments)(int angle, const vec3_t *points, const vec3_t projection, int maxPoints,
                                float *pointBuffer, int maxFragments, markFragment_t *fragments);
    int (*InterpolateTag)(orientationRecord_t *tag, const renderEntity_t *entity, const char *tagName,
                          int startIndex);
    void (*GetModelBounds)(int model, vec3_t mins, vec3_t maxs);
#if defined(ZALN_FLAVOUR_SP)
    void (*RegisterFont)(const char *name, int pointSize, fontRecord_t *font);
#endif
    void (*RemapShader)(const char *name, const char *newName, const char *timeOffset);
#if defined(ZALN_FLAVOUR_SP)
    // Does nothing; the client game's call that reaches it gets 0.
    void (*EmptyOperation)(int value, void *first, void *second);
#endif
    int (*NextEntityToken)(char *buffer, int size);
};
static_assert(sizeof(rendererExports_t) == RENDERER_EXPORT_SLOTS * sizeof(void *));

// Every operation of the export table with its multiplayer and its
// single-player slot (-1: not in that program's table), and the function
// that fills it: X(member, function, multiplayer slot, single-player slot).
// The renderer fills its table from this list, and the layout above is
// checked against it for the flavour being built.
#define ZALN_RENDERER_SHARED_EXPORTS(X)                          \
    X(Shutdown, RE_Shutdown, 0, 0)                               \
    X(StartRegistration, RE_StartRegistration, 1, 1)             \
    X(RegisterModel, RE_RegisterModel, 2, 2)                     \
    X(RegisterSkin, RE_RegisterSkin, 3, 3)                       \
    X(LoadShader, RE_LoadShader, 4, 4)                           \
    X(LoadShaderWithoutMips, RE_LoadShaderWithoutMips, 5, 5)     \
    X(RegisterFont, RE_RegisterFont, 6, 30)                      \
    X(LoadWorldMap, RE_LoadWorldMap, 7, 6)                       \
    X(QuerySkinModel, RE_QuerySkinModel, 8, 7)                   \
    X(ModelSurfaceShader, RE_ModelSurfaceShader, 9, 8)           \
    X(AttachVisData, RE_AttachVisData, 10, 9)                    \
    X(FinishRegistration, RE_FinishRegistration, 11, 10)         \
    X(ResetScene, RE_ResetScene, 12, 11)                         \
    X(AddRefEntityToScene, RE_AddRefEntityToScene, 13, 12)       \
    X(AddPolyToScene, RE_AddPolyToScene, 15, 14)                 \
    X(AddPolysToScene, RE_AddPolysToScene, 16, 15)               \
    X(AddDynamicLight, RE_AddDynamicLight, 17, 16)               \
    X(AddCoronaFlare, RE_AddCoronaFlare, 18, 17)                 \
    X(ConfigureFog, RE_ConfigureFog, 19, 18)                     \
    X(RenderScene, R_RenderScene, 20, 19)                        \
    X(SetDrawColor, RE_SetDrawColor, 21, 20)                     \
    X(QueueStretchPic, RE_QueueStretchPic, 22, 21)               \
    X(QueueGradientPic, RE_QueueGradientPic, 24, 22)             \
    X(StretchRaw, Draw_StretchRaw, 25, 23)                       \
    X(UpdateCinematicTexture, RE_UpdateCinematicTexture, 26, 24) \
    X(BeginFrame, RE_BeginFrame, 27, 25)                         \
    X(FinishFrame, RE_FinishFrame, 28, 26)                       \
    X(ProjectMarkFragments, RE_ProjectMarkFragments, 29, 27)     \
    X(InterpolateTag, RE_InterpolateTag, 30, 28)                 \
    X(GetModelBounds, RE_GetModelBounds, 31, 29)                 \
    X(RemapShader, R_RemapShader, 32, 31)                        \
    X(NextEntityToken, RE_NextEntityToken, 33, 33)
#if defined(ZALN_FLAVOUR_SP)
#define ZALN_RENDERER_EXPORTS(X) \
    ZALN_RENDERER_SHARED_EXPORTS(X) X(EmptyOperation, RE_EmptyOperation, -1, 32)
#else
#define ZALN_RENDERER_EXPORTS(X) \
    ZALN_RENDERER_SHARED_EXPORTS(X) X(QueueRotatedPic, RE_QueueRotatedPic, 23, -1)
#endif
// The empty slot: 14 in the multiplayer table, 13 in the single-player one.
inline constexpr int RENDERER_EMPTY_EXPORT_SLOT = zaln::kIsSinglePlayer ? 13 : 14;

#define ZALN_CHECK_EXPORT_SLOT(member, function, mpSlot, spSlot)                                     \
    static_assert(offsetof(rendererExports_t, member) ==                                              \
                  static_cast<size_t>(zaln::kIsSinglePlayer ? (spSlot) : (mpSlot)) * sizeof(void *));
ZALN_RENDERER_EXPORTS(ZALN_CHECK_EXPORT_SLOT)
#undef ZALN_CHECK_EXPORT_SLOT
static_assert(offsetof(rendererExports_t, reserved) == RENDERER_EMPTY_EXPORT_SLOT * sizeof(void *));

// The renderer's entry: it copies the imports and returns the filled export
// table for REF_API_VERSION, null for any other version.
rendererExports_t *RE_GetInterface(int apiVersion, const rendererImports_t *imports);

// The game window of the renderer's window layer: null and identifier 0
// while none exists. The event pump and the input layer compare each SDL
// event's window identifier with it.
SDL_Window *GLWin_GetWindow();
uint32_t GLWin_GetWindowID();
// Asks the window layer to switch full screen without a video restart; it
// never can, so it answers false and the caller restarts the video.
bool GLWin_SetFullscreenInPlace(bool fullscreen);

// Draws a collision debug polygon (colour bits 0-2: red, green, blue).
void R_ShowDebugPolygon(int colour, int pointCount, const float *points);
