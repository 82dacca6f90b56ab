// What the renderer's own files share: the imported engine services, the GL
// configuration and path, the GL state cache, the renderer and back-end
// state, the command records of a frame, the tessellation batch, images and
// shaders, and the settings.
#pragma once

#include <glad/gl.h>

#include <cstdint>
#include <string>

#include "common/common.h"
#include "common/flavour.h"
#include "renderer/renderer.h"

// ---------------------------------------------------------------------------
// Imports, configuration, GL path

extern rendererImports_t ri;
extern glConfigRecord_t glConfig;

// Blocks the renderer frees itself (images, shader stages, patch grids,
// scratch): from the engine's zone through the import table, or in the
// single-player program, which has no zone, from the heap (tr_memory.cpp of
// singleplayer/). R_ZoneFreeAll releases every block still held, at
// shutdown.
void *R_ZoneAlloc(int size);
void R_ZoneFree(void *block);
void R_ZoneFreeAll();

// Print levels of the print import.
enum printLevel_t { PRINT_ALL = 0, PRINT_DEVELOPER = 1, PRINT_WARNING = 2 };

// Formats and raises an error through the import table; never returns.
[[noreturn]] void R_Error(int level, const char *format, ...) ZALN_PRINTF(2, 3);

// GL capabilities found by the window layer, kept beside the record.
struct glFeatures_t {
    int multitexture;
    int compiledVertexArray;
    int framebufferObject;       // the two framebuffer flags are set together:
    int framebufferKeepsSize;    // hardware mipmaps and non-power-of-two sizes
    int baseVertex;
    int swapControl;
    int tearControl;
    int glslCapable;
};
extern glFeatures_t glFeatures;

// 0 no GL context, 1 fixed function, 2 GLSL.
enum glPath_t { GLPATH_NONE = 0, GLPATH_FIXED = 1, GLPATH_GLSL = 2 };
extern int glPath;

// ---------------------------------------------------------------------------
// GL state cache

// State-bit word of a stage.
inline constexpr uint32_t GLS_SRCBLEND_ZERO = 0x1;
inline constexpr uint32_t GLS_SRCBLEND_ONE = 0x2;
inline constexpr uint32_t GLS_SRCBLEND_DST_COLOR = 0x3;
inline constexpr uint32_t GLS_SRCBLEND_ONE_MINUS_DST_COLOR = 0x4;
inline constexpr uint32_t GLS_SRCBLEND_SRC_ALPHA = 0x5;
inline constexpr uint32_t GLS_SRCBLEND_ONE_MINUS_SRC_ALPHA = 0x6;
inline constexpr uint32_t GLS_SRCBLEND_DST_ALPHA = 0x7;
inline constexpr uint32_t GLS_SRCBLEND_ONE_MINUS_DST_ALPHA = 0x8;
inline constexpr uint32_t GLS_SRCBLEND_ALPHA_SATURATE = 0x9;
inline constexpr uint32_t GLS_SRCBLEND_BITS = 0xf;
inline constexpr uint32_t GLS_DSTBLEND_ZERO = 0x10;
inline constexpr uint32_t GLS_DSTBLEND_ONE = 0x20;
inline constexpr uint32_t GLS_DSTBLEND_SRC_COLOR = 0x30;
inline constexpr uint32_t GLS_DSTBLEND_ONE_MINUS_SRC_COLOR = 0x40;
inline constexpr uint32_t GLS_DSTBLEND_SRC_ALPHA = 0x50;
inline constexpr uint32_t GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA = 0x60;
inline constexpr uint32_t GLS_DSTBLEND_DST_ALPHA = 0x70;
inline constexpr uint32_t GLS_DSTBLEND_ONE_MINUS_DST_ALPHA = 0x80;
inline constexpr uint32_t GLS_DSTBLEND_BITS = 0xf0;
inline constexpr uint32_t GLS_DEPTHMASK_TRUE = 0x100;
inline constexpr uint32_t GLS_POLYMODE_LINE = 0x1000;
inline constexpr uint32_t GLS_DEPTHTEST_DISABLE = 0x10000;
inline constexpr uint32_t GLS_DEPTHFUNC_EQUAL = 0x20000;
inline constexpr uint32_t GLS_ATEST_GT_0 = 0x10000000;
inline constexpr uint32_t GLS_ATEST_LT_80 = 0x20000000;
inline constexpr uint32_t GLS_ATEST_GE_80 = 0x40000000;
inline constexpr uint32_t GLS_ATEST_BITS = 0x70000000;
inline constexpr uint32_t GLS_DEFAULT = GLS_DEPTHMASK_TRUE;

// Face culling of GL_SetCull.
enum cullType_t { CT_FRONT_SIDED = 0, CT_BACK_SIDED = 1, CT_TWO_SIDED = 2 };

struct glStateCache_t {
    GLuint currentTextures[2];
    int currentTmu;
    int finishCalled;
    int texEnv[2];
    int faceCulling;
    uint32_t glStateBits;
};
extern glStateCache_t glState;

struct textureImage_t;
struct drawSurfaceRecord_t;
void GL_Bind(textureImage_t *image);
void GL_SetCull(int cullType);
void GL_SelectTexture(int unit);
void GL_State(uint32_t stateBits);
void GL_TexEnv(int env);

// ---------------------------------------------------------------------------
// Images and shaders

inline constexpr int MAX_DRAWIMAGES = 2048;
inline constexpr int NUM_SCRATCH_IMAGES = 32;

struct textureImage_t {
    char name[MAX_QPATH];
    int width, height;
    int uploadWidth, uploadHeight;
    GLuint textureObject;
    int frameUsed;
    int internalFormat;
    int textureUnit;
    int mipmap;
    int allowPicmip;
    int characterMip;  // reduced by r_picmip2 in place of r_picmip
    int wrapClampMode;
    int hashBucket;
    textureImage_t *hashNext;
    int fromHeap;  // allocated from the zone (kept across a hunk clear)
};

// ---------------------------------------------------------------------------
// Shader records

inline constexpr int MAX_SHADER_STAGES = 8;
inline constexpr int NUM_TEXTURE_BUNDLES = 2;
inline constexpr int MAX_IMAGE_ANIMATIONS = 16;
inline constexpr int MAX_SHADER_DEFORMS = 3;
inline constexpr int TR_MAX_TEXMODS = 4;
inline constexpr int MAX_SHADERS = zaln::kIsSinglePlayer ? 2048 : 8192;
inline constexpr int SHADER_HASH_SIZE = 4096;

inline constexpr int LIGHTMAP_NONE = -1;
inline constexpr int LIGHTMAP_WHITE = -2;
inline constexpr int LIGHTMAP_BY_VERTEX = -3;
inline constexpr int LIGHTMAP_2D = -4;

// Sort values: the draw order of shaders.
inline constexpr float SS_BAD = 0, SS_PORTAL = 1, SS_SKY = 2, SS_OPAQUE = 3, SS_DECAL = 4, SS_SEE_THROUGH = 5,
                       SS_BANNER = 6, SS_FOG = 7, SS_UNDERWATER = 8, SS_BLEND = 9, SS_ADDITIVE = 10,
                       SS_STENCIL_SHADOW = 14, SS_NEAREST = 16;
enum genFunc_t {
    GENFUNC_NONE, GENFUNC_SIN, GENFUNC_SQUARE, GENFUNC_TRIANGLE, GENFUNC_SAWTOOTH, GENFUNC_INVERSE_SAWTOOTH,
    GENFUNC_NOISE
};
enum deformKind_t {
    DEFORMV_NONE, DEFORMV_WAVE, DEFORMV_NORMALS, DEFORMV_BULGE, DEFORMV_MOVE, DEFORMV_PROJECTION_SHADOW,
    DEFORMV_AUTOSPRITE, DEFORMV_AUTOSPRITE2, DEFORMV_TEXT0, DEFORMV_TEXT7 = DEFORMV_TEXT0 + 7
};
enum tcModKind_t {
    TCMOD_NONE, TCMOD_TRANSFORM, TCMOD_TURB, TCMOD_SCROLL, TCMOD_SCALE, TCMOD_STRETCH, TCMOD_ROTATE,
    TCMOD_ENTITY_TRANSLATE, TCMOD_SWAP
};
enum tcGen_t {
    TCGEN_BAD, TCGEN_IDENTITY, TCGEN_LIGHTMAP, TCGEN_TEXTURE, TCGEN_ENVIRONMENT, TCGEN_FIRERISE_ENV, TCGEN_FOG,
    TCGEN_VECTOR
};
enum rgbGen_t {
    RGBGEN_BAD, RGBGEN_IDENTITY_LIGHTING, RGBGEN_IDENTITY, RGBGEN_ENTITY, RGBGEN_ONE_MINUS_ENTITY,
    RGBGEN_EXACT_VERTEX, RGBGEN_VERTEX, RGBGEN_ONE_MINUS_VERTEX, RGBGEN_WAVEFORM, RGBGEN_LIGHTING_DIFFUSE,
    RGBGEN_FOG, RGBGEN_CONST
};
enum alphaGen_t {
    ALPHAGEN_IDENTITY, ALPHAGEN_SKIP, ALPHAGEN_ENTITY, ALPHAGEN_ONE_MINUS_ENTITY, ALPHAGEN_NORMALZFADE,
    ALPHAGEN_VERTEX, ALPHAGEN_ONE_MINUS_VERTEX, ALPHAGEN_LIGHTING_SPECULAR, ALPHAGEN_WAVEFORM, ALPHAGEN_PORTAL,
    ALPHAGEN_CONST
};
enum fogPass_t { FOGPASS_NONE = 0, FOGPASS_EQUAL = 1, FOGPASS_LEQUAL = 2 };
enum fogAdjust_t { FOGADJUST_NONE = 0, FOGADJUST_RGB = 1, FOGADJUST_RGBA = 2, FOGADJUST_ALPHA = 3 };

struct waveform_t {
    int func;  // genFunc_t
    float base, amplitude, phase, frequency;
};

struct vertexDeform_t {
    int kind;  // deformKind_t
    float moveVector[3];
    waveform_t wave;
    float spread;
    float bulgeWidth, bulgeHeight, bulgeSpeed;
};

struct tcModRecord_t {
    int kind;  // tcModKind_t
    waveform_t wave;
    float matrix[2][2];
    float translate[2];
    float scale[2];
    float scroll[2];
    float rotateSpeed;
};

struct stageTexture_t {
    textureImage_t *images[MAX_IMAGE_ANIMATIONS];
    int numImageAnimations;
    float imageAnimationSpeed;
    int tcGen;  // tcGen_t
    float tcGenVectors[2][3];
    int numTcMods;
    tcModRecord_t *tcMods;
    int videoMapHandle;
    int isLightmap;
    int isVideoMap;
};

struct shaderStage_t {
    int active;
    stageTexture_t textures[NUM_TEXTURE_BUNDLES];
    waveform_t rgbWave;
    int rgbGen;  // rgbGen_t
    waveform_t alphaWave;
    int alphaGen;  // alphaGen_t
    byte constantColour[4];
    uint32_t stateBits;
    int fogAdjust;  // fogAdjust_t
    float zFadeBounds[2];
    int isDetail;
    int fogOn;
};

typedef void (*stageIterator_t)();

struct shaderRecord_t {
    char name[MAX_QPATH];
    int lightmapIndex;
    int index;
    int sortedIndex;
    float sort;
    int defaulted;
    int fromScript;
    int surfaceFlags;
    int contents;
    int entityMergable;
    int isSky;
    float cloudHeight;
    textureImage_t *outerBox[6];
    textureImage_t *innerBox[6];
    float fogColour[3];
    float fogDepthForOpaque;
    float portalRange;
    int multitextureEnv;
    int cullType;
    int polygonOffset;
    int noMipMaps;
    int noPicMip;
    int picmip2;  // images reduced by r_picmip2 (single-player "picmip2")
    int fogPass;
    int noFog;
    int numDeforms;
    vertexDeform_t deforms[MAX_SHADER_DEFORMS];
    int numStages;
    shaderStage_t *stages[MAX_SHADER_STAGES];
    stageIterator_t stageIterator;
    float clampTime;
    float timeOffset;
    shaderRecord_t *remappedShader;
    shaderRecord_t *hashNext;
};

// Sets the minification and magnification filters of every image by name
// (r_textureMode) and, with anisotropic filtering, their anisotropy.
void GL_TextureMode(const char *mode);
void GL_TextureAnisotropy(float anisotropy);
// GL_CLAMP_TO_EDGE, or GL_CLAMP where edge clamping is missing.
int R_ClampWrapMode();
void R_MakeBuiltinImages();
void R_DeleteAllImages();
int R_ImageNameHash(const char *name);
// characterMip (the single-player program's "picmip2" shaders) reduces an
// image by r_picmip2 in place of r_picmip.
textureImage_t *R_CreateImage(const char *name, const byte *pixels, int width, int height, int mipmap,
                              int allowPicmip, int wrap, int characterMip = 0);
textureImage_t *R_FindImageFile(const char *name, int mipmap, int allowPicmip, int wrap, int characterMip = 0);
void R_UploadImage(const byte *data, int width, int height, bool mipmap, bool allowPicmip, bool isLightmap,
                   bool noCompress, int *format, int *uploadWidth, int *uploadHeight, bool characterMip = false);
void ResampleTexture(const byte *source, int sourceWidth, int sourceHeight, byte *target, int targetWidth,
                     int targetHeight);
// Scratch buffer 0..2 of at least size bytes; its contents are not kept
// when it grows.
byte *R_GetImageScratch(int size, int index);
void R_FreeImageScratch();
void R_ApplyGammaTable(byte *bytes, int count);
void R_BuildFogTable();
float R_FogDensityAt(float s, float t);
// Whether the images went into the cache (r_cache and r_cacheShaders on).
bool R_SaveImagesForCache();
void R_PurgeCachedImages(int count);
int R_RestoreCachedImage(textureImage_t *image);
int R_CachedImageCount();
void R_PrecacheImages();
int R_FrameImageBytes();
// Pixels (RGBA, in scratch buffer 0) of the named file by its extension,
// or null; a missing TGA is looked for as a JPEG of the same name.
byte *R_LoadImageByExtension(const char *name, int *width, int *height);
void R_SaveLevelshot();
void RE_RegisterFont(const char *name, int pointSize, fontRecord_t *font);
// Empties the table of registered fonts.
void R_ForgetFonts();
// Writes the RGBA frame (bottom row first) as a JPEG file; false with a
// message when it could not be encoded.
bool R_WriteJPEG(const char *name, int quality, int width, int height, const byte *rgba);

// JPEG decoding from memory into RGBA rows, one static instance.
class JpegReader {
public:
    static JpegReader &Instance();
    bool open(const byte *data, int size, int *width, int *height);
    bool decode(byte *rgba);
    const std::string &error() const { return error_; }

private:
    void Reset();
    int width_ = 0, height_ = 0;
    bool grey_ = false;
    const byte *data_ = nullptr;
    int size_ = 0;
    std::string error_;
};

// Encodes an RGBA frame (bottom row first) as 3-component JPEG rows, top
// row first, into destination of Jpeg_CompressBound bytes.
bool Jpeg_Compress(std::string *error, int quality, const byte *rgba, int width, int height, byte *destination,
                   int *written);
int Jpeg_CompressBound(int width, int height);

// Shader scripts: the parser fills the shader under construction.
extern shaderRecord_t shaderUnderConstruction;
extern shaderStage_t stagesUnderConstruction[MAX_SHADER_STAGES];
int R_ParseShaderBody(const char **cursor);
int R_ParseShaderStage(shaderStage_t *stage, const char **cursor);
genFunc_t R_ParseGenFunc(const char *name);
// The sun's colour and direction of "vdmap_sun", the light grid's
// multipliers and the sun shader's name, as the last script set them.
struct shaderScriptGlobals_t {
    float sunLight[3];
    float sunDirection[3];
    float lightGridAmbientScale;
    float lightGridDirectedScale;
    char *sunShaderName;  // zone copy, null without one
    // 1 after "allowcompress", -1 after "nocompress", else 0; read by the
    // image manager while the shader's images load.
    int imageCompressionPreference;
};
extern shaderScriptGlobals_t shaderGlobals;

// The registry.
void R_InitShaderSystem();
shaderRecord_t *R_LookupShader(const char *name, int lightmapIndex, int mipRawImage);
shaderRecord_t *R_LookupShaderByName(const char *name);
shaderRecord_t *R_GetShaderByHandle(int handle);
int RE_LoadShader(const char *name);
int RE_LoadShaderWithoutMips(const char *name);
void R_RemapShader(const char *oldName, const char *newName, const char *timeOffsetText);
void R_SaveShadersForCache();
void R_PurgeCachedShaders(int count);
int R_CachedShaderCount();

// Stage iterators, chosen per shader when it is finished.
void RB_IterateGenericStages();
void RB_IterateVertexLit();
void RB_IterateLightmappedMultitexture();
void RB_IterateSkyStage();

// The draw surfaces of a queued draw-surfaces command, and the size of
// such a command; the registry re-keys them when the sorted table shifts.
drawSurfaceRecord_t *R_DrawSurfacesOfCommand(const void *command, int *count);
int R_DrawSurfacesCommandSize();

// Calls into parts built later; each stands in with its "none" answer.
void RE_ConfigureFog(int variable, int nearValue, int farValue, float r, float g, float b, float density);
void R_BuildSkyTexCoords(float cloudHeight);
int RE_RegisterModel(const char *name);
void R_BuildGammaTables();
void R_ListImages_f();
void R_CropImageDir_f();
void R_SaveScreenshotTGA_f();
void R_SaveScreenshotJPEG_f();
// Console commands of the parts built later (stand-ins meanwhile).
void R_ListShaders_f();
void R_ListSkins_f();
void R_ListModels_f();
void R_ShowTagInfo_f();
void R_ReloadPrograms_f();

// ---------------------------------------------------------------------------
// Tessellation batch

// A batch's room; the single-player program's is four times as large.
inline constexpr int SHADER_MAX_VERTEXES = zaln::kIsSinglePlayer ? 4000 : 1000;
inline constexpr int SHADER_MAX_INDEXES = zaln::kIsSinglePlayer ? 24000 : 6000;

struct tessBuffer_t {
    int32_t *indexes;
    float (*normal)[4];
    byte (*vertexColors)[4];
    float (*xyz)[4];
    float (*texCoords0)[2];
    float (*texCoords1)[2];
    byte svarsColors[SHADER_MAX_VERTEXES][4];
    float svarsTexcoords[2][SHADER_MAX_VERTEXES][2];
    byte constantColor255[SHADER_MAX_VERTEXES][4];
    int maxShaderVerts;
    int maxShaderIndicies;
    shaderRecord_t *shader;
    float shaderTime;
    int fogNum;
    int dlightBits;
    int numIndexes;
    int numVertexes;
    int numPasses;
    stageIterator_t currentStageIteratorFunc;
    shaderStage_t **xstages;
    int setArraysOnce;
};
extern tessBuffer_t tess;

void R_InitTess();
void RB_StartSurface(shaderRecord_t *shader, int fogNum);
void RB_EndSurface();
void RB_CheckOverflow(int vertexes, int indexes);
void RB_DrawShaderStages(tessBuffer_t *input);
void RB_BindStageImage(const stageTexture_t *unit);
void RB_DrawIndexedTriangles(int numIndexes, const int32_t *indexes);
void RB_DrawTriangleStrips(int numIndexes, const int32_t *indexes, void (*emitVertex)(GLint));
void RB_EmitStripVertex(GLint index);
void RB_ProjectDlights();
void RB_BlendFogPass();
void RB_DrawNormals(tessBuffer_t *input);

// What a shader makes of a batch's vertexes.
void R_InitNoiseTable();
float R_NoiseValue(float x, float y, float z, float t);
void RB_ApplyDeforms();
void RB_StageColors(const shaderStage_t *stage);
void RB_StageTexCoords(const shaderStage_t *stage);
void RB_ComputeFogTexCoords(float (*st)[2]);
void RB_ComputeDiffuseColours(byte (*colours)[4]);

// Appends one quad facing along left and up, with its texture corners (the
// whole texture for RB_AddQuad).
void RB_AddBillboardQuad(const vec3_t origin, const vec3_t left, const vec3_t up, const byte colour[4], float s1,
                         float t1, float s2, float t2);
void RB_AddQuad(const vec3_t origin, const vec3_t left, const vec3_t up, const byte colour[4]);

// Calls into parts built later (global fog, shadows); each stands in with
// its "none" answer.
bool R_FogVariableRegistered(int variable);
void R_ApplyGLFog(int variable);
void R_DisableGLFog();
void R_EnableGLFog();
int R_FogSwitchedToLast();
void RB_DeformToShadowPlane();
void RB_ShadowTessEnd();

// ---------------------------------------------------------------------------
// Commands of a frame

// The single-player program has no rotated picture: its numbers from the
// gradient picture on are one lower, and the rotated picture's number is
// one it never queues.
inline constexpr int RCMD_SP_SHIFT = zaln::kIsSinglePlayer ? 1 : 0;
enum renderCommandId_t {
    RCMD_END = 0,
    RCMD_SET_COLOR = 1,
    RCMD_STRETCH_PIC = 2,
    RCMD_ROTATED_PIC = zaln::kIsSinglePlayer ? -1 : 3,
    RCMD_GRADIENT_PIC = 4 - RCMD_SP_SHIFT,
    RCMD_DRAW_SURFACES = 5 - RCMD_SP_SHIFT,
    RCMD_DRAW_BUFFER = 6 - RCMD_SP_SHIFT,
    RCMD_SWAP_BUFFERS = 7 - RCMD_SP_SHIFT,
};

// Every record starts with its code and takes its own size; records are
// 8-byte aligned so the shader pointers inside them are.
struct alignas(8) setColorCommand_t {
    int32_t commandId;
    float color[4];
};
struct alignas(8) stretchPicCommand_t {
    int32_t commandId;
    shaderRecord_t *shader;
    float x, y, w, h;
    float s1, t1, s2, t2;
};
struct alignas(8) rotatedPicCommand_t {
    int32_t commandId;
    shaderRecord_t *shader;
    float x, y, w, h;  // centre x, centre y, radius, radius
    float s1, t1, s2, t2;
    float angle;       // in turns
};
struct alignas(8) gradientPicCommand_t {
    int32_t commandId;
    shaderRecord_t *shader;
    float x, y, w, h;
    float s1, t1, s2, t2;
    byte gradientColor[4];
    int32_t gradientType;
};
struct alignas(8) drawBufferCommand_t {
    int32_t commandId;
    int32_t buffer;
};
struct alignas(8) swapBuffersCommand_t {
    int32_t commandId;
};

inline constexpr int MAX_RENDER_COMMANDS = 0x40000;
inline constexpr int MAX_DRAWSURFS = 0x10000;

struct drawSurfaceRecord_t {
    uint32_t sort;
    void *surface;
};

struct renderCommandList_t {
    alignas(8) byte cmds[MAX_RENDER_COMMANDS];
    int used;
};

struct frameData_t {
    drawSurfaceRecord_t drawSurfs[MAX_DRAWSURFS];
    renderCommandList_t commands;
};

// Room for a record of that size at the end of the list, or null (the
// command is then dropped). Every list keeps room for the swap and the end
// marker, so that a full list can still end its frame.
void *R_GetCommandBuffer(int bytes);
void R_IssueCommands(int runPerformanceCounters);
void R_FlushCommands();
void R_PrintFrameStats();
void RE_BeginFrame(int stereoFrame);
void RE_FinishFrame(int *frontEndMsec, int *backEndMsec);
void RE_SetDrawColor(const float *rgba);
void RE_QueueStretchPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2, int shader);
void RE_QueueRotatedPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2, int shader,
                        float angle);
void RE_EmptyOperation(int value, void *first, void *second);
void RE_QueueGradientPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2, int shader,
                         const float *gradientRgba, int gradientKind);

// ---------------------------------------------------------------------------
// Renderer and back-end state

inline constexpr int FUNCTABLE_SIZE = 1024;

// Frame statistics, printed and zeroed by R_PrintFrameStats.
struct frameCounters_t {
    int shaders, surfaces, leafs, vertexes, indexes, totalIndexes;
    int overdraw;
    int patchSphereIn, patchSphereClip, patchSphereOut, patchBoxIn, patchBoxClip, patchBoxOut;
    int md3SphereIn, md3SphereClip, md3SphereOut, md3BoxIn, md3BoxClip, md3BoxOut;
    int viewCluster;
    int dlightSurfaces, dlightSurfacesCulled, dlightVertexes, dlightIndexes;
    int flareAdds, flareTests, flareRenders;
};

struct trGlobals_t {
    int registered;
    int frameCount;
    int sceneCount;
    int frontEndMsec;
    int viewCluster;

    frameData_t *frameData;
    int maxPolys, maxPolyVerts;

    float sinTable[FUNCTABLE_SIZE];
    float squareTable[FUNCTABLE_SIZE];
    float triangleTable[FUNCTABLE_SIZE];
    float sawToothTable[FUNCTABLE_SIZE];
    float inverseSawToothTable[FUNCTABLE_SIZE];

    textureImage_t *images[MAX_DRAWIMAGES];
    int numImages;
    textureImage_t *defaultImage;
    textureImage_t *whiteImage;
    textureImage_t *dlightImage;
    textureImage_t *identityLightImage;
    textureImage_t *fogImage;
    textureImage_t *scratchImage[NUM_SCRATCH_IMAGES];

    shaderRecord_t *defaultShader;
    shaderRecord_t *stencilShadowShader;
    shaderRecord_t *projectionShadowShader;
    shaderRecord_t *flareShader;
    shaderRecord_t *spotLightShader;  // flares with the flag 2 (single-player program)
    shaderRecord_t *sunflareShader;
    shaderRecord_t *dlightShader;
    int numShaders;
    shaderRecord_t *shaders[MAX_SHADERS];
    shaderRecord_t *sortedShaders[MAX_SHADERS];

    // The world's lightmaps (none without a world map).
    int numLightmaps;
    textureImage_t **lightmaps;

    int overbrightBits;
    float identityLight;
    int identityLightByte;

    char worldBaseName[MAX_QPATH];  // of the loaded world map, "" without one
    int worldMapLoaded;  // set when a load starts, until the renderer restarts
};
extern trGlobals_t tr;

// An entity slot of the frame: the module's record and its lighting.
struct trRefEntity_t {
    renderEntity_t e;
    float axisLength;        // of the first axis, for entities with scaled axes
    int needDlights;
    int dlightMask;          // bit i: scene light i touches a brush model
    int lightingCalculated;
    vec3_t lightDir;         // towards the light, in entity space
    vec3_t ambientLight;     // 0..255 per channel
    int ambientLightInt;     // the ambient light packed as RGBA bytes
    vec3_t directedLight;
};
inline constexpr int ENTITYNUM_WORLD = 1022;
inline constexpr int MAX_DLIGHTS = 32;

// Model matrix, axes and origin of the entity being drawn, with the view
// origin in its space.
struct orientationR_t {
    vec3_t origin;
    vec3_t axis[3];
    vec3_t viewOrigin;
    float modelMatrix[16];
};

// A dynamic light of the scene.
struct dlight_t {
    vec3_t origin;
    vec3_t colour;
    float radius;
    vec3_t transformed;  // origin in the current entity's space
    int flags;
    shaderRecord_t *shader;
    int overdraw;
};

// A fog volume of the world.
struct fogVolume_t {
    int originalBrushNumber;
    float bounds[2][3];
    unsigned colorInt;  // RGBA bytes
    float tcScale;      // texture coordinates per unit of distance
    int hasSurface;
    float surface[4];   // plane normal and distance
    float fogColour[3];  // of the fog's shader
    float fogDepthForOpaque;
};
// The world's fog volume of that number, or null.
const fogVolume_t *R_FogVolume(int fogNum);

struct backEndState_t {
    byte color2D[4];
    int projection2D;
    int viewIsMirror;
    int viewThroughPortal;
    // The view: the camera's orientation and the scene's flags, texts and
    // lights; the entity being drawn and its orientation.
    orientationR_t viewOrientation;
    orientationR_t orientation;
    trRefEntity_t *currentEntity;
    trRefEntity_t entity2D;
    int sceneFlags;
    char deformTexts[8][32];
    dlight_t *dlights;
    int numDlights;
    int skySceneSeen;
    int skySceneDrawsAll;  // the last scene asked sky views to draw everything (flag 16)
    float sceneTimeMs;   // back end's scene time, milliseconds
    float shaderTime;    // seconds
    frameCounters_t pc;
    int backEndMsec;
};
extern backEndState_t backEnd;

void RB_RunCommands(const void *list);
void RB_Enter2D();
void RB_DrawImageGrid();
void Draw_StretchRaw(int x, int y, int w, int h, int cols, int rows, const byte *data, int slot, int dirty);
void RE_UpdateCinematicTexture(int w, int h, int cols, int rows, const byte *data, int slot, int dirty);

// ---------------------------------------------------------------------------
// Start-up and shutdown

void R_Init();
void R_StartOpenGL();
void GL_ResetDefaults();
void GL_CheckErrors();
void R_ClampCvarRange(cvarEntry_t *cvar, float minimum, float maximum, bool integral);
void RE_Shutdown(int destroyWindow);
void RE_StartRegistration(glConfigRecord_t *config);
void RE_FinishRegistration();
void R_PrintGLInfo_f();
void R_ListModes_f();
void R_RegisterCvarsAndCommands();
// Removes the console commands R_RegisterCvarsAndCommands added.
void R_RemoveCommands();

// Stand-ins of the parts built later (scene, world, models, skins, fonts,
// marks, model cache); each names what it does meanwhile.
void R_PlaceholderStartup();
void R_FillPlaceholderExports(rendererExports_t *exports);

// ---------------------------------------------------------------------------
// Window layer

// One row of the mode table.
struct videoMode_t {
    const char *description;
    int width, height;
    float pixelAspect;
};
inline constexpr int NUM_VIDEO_MODES = 12;
extern const videoMode_t r_videoModes[NUM_VIDEO_MODES];
// Width, height and aspect of a mode (-1: the custom size); false for an
// invalid index.
bool R_GetModeInfo(int *width, int *height, float *aspect, int mode);

void GLWin_Init();
void GLWin_InitExtensions();
void GLWin_EndFrame();
// Whether the window's context has a back buffer to draw into and swap.
bool GLWin_HasBackBuffer();
void GLWin_SetGammaRamps(const byte red[256], const byte green[256], const byte blue[256]);
void GLWin_Shutdown();
void GLWin_ReportExtensionFound(const char *name);
void GLWin_ReportExtensionIgnored(const char *name);
// Whether the full extension string holds the name as a whole word.
bool GLWin_HasExtension(const char *name);

// ---------------------------------------------------------------------------
// Settings

extern cvarEntry_t *r_allowExtensions, *r_ext_compressed_textures, *r_ext_multitexture,
    *r_ext_compiled_vertex_array, *r_ext_texture_filter_anisotropic, *r_ext_NV_fog_dist, *r_nv_fogdist_mode,
    *r_ext_texture_env_add, *r_picmip, *r_picmip2, *r_dlightScale, *r_fullbright, *r_roundImagesDown, *r_colorMipLevels, *r_detailtextures,
    *r_texturebits, *r_stereo, *r_overBrightBits, *r_ignorehwgamma, *r_mode, *r_fullscreen, *r_customwidth,
    *r_customheight, *r_customaspect, *r_simpleMipMaps, *r_vertexLight, *r_uifullscreen, *r_subdivisions,
    *r_ignoreFastPath, *r_mapOverBrightBits, *r_intensity, *r_singleShader, *r_lodCurveError, *r_lodbias,
    *r_flares, *r_znear, *r_zfar, *r_ignoreGLErrors, *r_fastsky, *r_drawSun, *r_dynamiclight, *r_finish,
    *r_textureMode, *r_textureAnisotropy, *r_swapInterval, *r_gamma, *r_facePlaneCull, *r_railWidth,
    *r_railCoreWidth, *r_railSegmentLength, *r_primitives, *r_ambientScale, *r_directedScale, *r_showImages,
    *r_debuglight, *r_debugSort, *r_printShaders, *r_cache, *r_cacheShaders, *r_cacheModels,
    *r_compressModels, *r_exportCompressedModels, *r_cacheGathering, *r_buildScript, *r_bonesDebug,
    *r_kestfog, *r_nocurves, *r_drawworld, *r_lightmap, *r_portalOnly, *r_flareSize, *r_flareFade,
    *r_showSmp, *r_skipBackEnd, *r_measureOverdraw, *r_lodscale, *r_norefresh, *r_drawentities, *r_nocull,
    *r_novis, *r_showcluster, *r_speeds, *r_debugSurface, *r_nobind, *r_showtris, *r_showsky,
    *r_shownormals, *r_clear, *r_offsetfactor, *r_offsetunits, *r_drawBuffer, *r_lockpvs, *r_noportals,
    *r_shadows, *r_skybox, *r_maxpolys, *r_maxpolyverts;
// Registered by the window layer.
extern cvarEntry_t *r_allowSoftwareGL, *r_maskMinidriver, *r_lastValidRenderer, *vid_xpos, *vid_ypos;
// Registered by gfxinfo.
extern cvarEntry_t *sys_cpustring;

// ---------------------------------------------------------------------------
// Scenes, views, draw surfaces, skins and models

// The first field of every surface body; the index into RB_SurfaceHandlers.
enum surfaceType_t {
    ST_BAD = 0,
    ST_SKIP = 1,
    ST_FACE = 2,
    ST_GRID = 3,
    ST_TRIANGLES = 4,
    ST_POLYGON = 5,
    ST_MD3 = 6,
    ST_MDC = 7,
    ST_MDS = 8,
    ST_FLARE = 9,
    ST_ENTITY = 10,
    ST_DISPLAY_LIST = 11,
    ST_NUM_SURFACE_TYPES = 12
};

// World surface bodies, as the world loader lays them out.
struct drawVertex_t {
    vec3_t xyz;
    float st[2];
    float lightmap[2];
    vec3_t normal;
    byte colour[4];
};
inline constexpr int FACE_POINT_FLOATS = 8;  // xyz, st, lightmap st, the colour bytes
struct surfaceFace_t {
    int32_t surfaceType;
    clipPlane_t plane;
    int32_t dlightBits;
    int32_t numPoints;
    int32_t numIndexes;
    int32_t indexOffset;  // bytes from the start of the block
    float points[1][FACE_POINT_FLOATS];  // numPoints of them, then the indexes
};
struct triangleSoup_t {
    int32_t surfaceType;
    int32_t dlightBits;
    vec3_t bounds[2];
    vec3_t localOrigin;
    float radius;
    int32_t numIndexes;
    int32_t *indexes;
    int32_t numVertexes;
    drawVertex_t *vertexes;
};
struct gridMesh_t {
    int32_t surfaceType;
    int32_t dlightBits;
    vec3_t meshBounds[2];
    vec3_t localOrigin;
    float meshRadius;
    vec3_t lodOrigin;
    float lodRadius;
    int32_t lodFixed;
    int32_t lodStitched;
    int32_t width, height;
    float *widthLodError;
    float *heightLodError;
    drawVertex_t vertexes[1];  // width x height, row after row
};
struct displayListSurface_t {
    int32_t surfaceType;
    int32_t listNumber;
};

// The frame's lists.
inline constexpr int MAX_CORONAS = 32;
inline constexpr int MAX_SCENE_ENTITIES = ENTITYNUM_WORLD;  // slot 1022 is the world's number
inline constexpr int ENTITY_SLOTS = ENTITYNUM_WORLD + 1;

struct scenePoly_t {
    int32_t surfaceType;  // ST_POLYGON
    int32_t hShader;
    int32_t fogIndex;
    int32_t numVerts;
    polyVertex_t *verts;
};
struct corona_t {
    vec3_t origin;
    vec3_t colour;
    float scale;
    int32_t id;
    int32_t visible;
};

// The scene as R_RenderScene copied it, with its part of the frame lists.
struct sceneState_t {
    int x, y, width, height;
    float fovX, fovY;
    vec3_t viewOrigin;
    vec3_t viewAxis[3];
    int time;
    int flags;
    byte areaMask[32];
    int areaMaskModified;
    char deformTexts[SCENE_DEFORM_TEXTS][SCENE_DEFORM_TEXT_LENGTH];
    float floatTime;  // seconds
    int numEntities;
    trRefEntity_t *entities;
    int numDlights;
    dlight_t *dlights;
    int numCoronas;
    corona_t *coronas;
    int numPolys;
    scenePoly_t *polys;
};

struct frameLists_t {
    dlight_t dlights[MAX_DLIGHTS];
    corona_t coronas[MAX_CORONAS];
    trRefEntity_t entities[ENTITY_SLOTS];
    scenePoly_t *polys;       // maxPolys
    polyVertex_t *polyVerts;  // maxPolyVerts
    int numDlights, numCoronas, numEntities, numPolys, numPolyVerts;
    int firstDlight, firstCorona, firstEntity, firstPoly;
    int firstSceneDrawSurf;
};

// Views.
enum cullResult_t { CULLRESULT_INSIDE = 0, CULLRESULT_CLIPPED = 1, CULLRESULT_OUTSIDE = 2 };

struct viewParams_t {
    orientationR_t orientation;
    orientationR_t world;
    vec3_t pvsPoint;
    int throughPortal;
    int mirrored;
    int sceneNumber, frameNumber;
    clipPlane_t portalClipPlane;
    int viewportX, viewportY, viewportWidth, viewportHeight;
    float fovX, fovY;
    float projection[16];
    clipPlane_t frustumPlanes[4];
    vec3_t visibleBounds[2];
    float farClip;
};

struct alignas(8) drawSurfsCommand_t {
    int32_t commandId;
    sceneState_t scene;
    viewParams_t view;
    drawSurfaceRecord_t *drawSurfs;
    int32_t numDrawSurfs;
};

// The sort key: from bit 0 the dynamic-light flag (2 bits), the fog number
// (5), the entity number (10) and the shader's sorted index (13). The
// single-player program moves the entity number to bits 11-20 and the
// sorted index (11 bits, for its 2048 shaders) to bits 21-31, and marks the
// surfaces of head models and skeletal models in bit 8; the multiplayer key
// has no such bit. One pair of helpers packs and splits it for every
// producer and the back end.
struct sortKeyLayout_t {
    int entityShift;
    int shaderShift;
    uint32_t shaderMask;
    uint32_t headBit;
};
inline constexpr sortKeyLayout_t SORT_KEY = zaln::kIsSinglePlayer ? sortKeyLayout_t{11, 21, 0x7ff, 0x100}
                                                                  : sortKeyLayout_t{7, 18, 0x1fff, 0};
inline constexpr int SORT_FOG_SHIFT = 2;
inline constexpr uint32_t SORT_FOG_MASK = 0x1f;
inline constexpr uint32_t SORT_ENTITY_MASK = 0x3ff;
inline constexpr uint32_t SORT_DLIGHT_MASK = 3;
inline uint32_t R_PackSortKey(int sortedShader, int entityNumber, int fogNumber, int dlightFlag, int headFlag = 0) {
    return (static_cast<uint32_t>(sortedShader) << SORT_KEY.shaderShift) |
           (static_cast<uint32_t>(entityNumber) << SORT_KEY.entityShift) | (headFlag ? SORT_KEY.headBit : 0) |
           (static_cast<uint32_t>(fogNumber) << SORT_FOG_SHIFT) | static_cast<uint32_t>(dlightFlag);
}
struct sortKeyFields_t {
    int sortedShader, entityNumber, fogNumber, dlightFlag, headFlag;
};
inline sortKeyFields_t R_SplitSortKeyFields(uint32_t key) {
    return {static_cast<int>((key >> SORT_KEY.shaderShift) & SORT_KEY.shaderMask),
            static_cast<int>((key >> SORT_KEY.entityShift) & SORT_ENTITY_MASK),
            static_cast<int>((key >> SORT_FOG_SHIFT) & SORT_FOG_MASK), static_cast<int>(key & SORT_DLIGHT_MASK),
            (key & SORT_KEY.headBit) ? 1 : 0};
}
// Every sorted index of the flavour's shader table fits the key.
static_assert(SORT_KEY.shaderMask >= static_cast<uint32_t>(MAX_SHADERS - 1));
void R_SplitSortKey(uint32_t key, int *entityNumber, shaderRecord_t **shader, int *fogNumber, int *dlightFlag,
                    int *headFlag = nullptr);

// What the front end keeps while it builds views.
struct frontEndView_t {
    frameLists_t *lists;
    sceneState_t scene;
    viewParams_t view;
    orientationR_t orientation;  // of the current entity
    trRefEntity_t *currentEntity;
    int currentEntityNum;
    uint32_t shiftedEntityNum;
    struct modelRecord_t *currentModel;
    int viewCount;
    int visCount;
    int sceneCount;  // scenes of all frames
    int numDrawSurfs;  // runs on across the views of a frame
    int firstViewDrawSurf;
    int lastPurgeTime;
    int skySceneSeen;
    int skySceneDrawsAll;
    byte previousAreaMask[32];
    trRefEntity_t worldEntity;
};
extern frontEndView_t trv;

// Shader facts the scene code needs, whatever the registry keeps.
int R_ShaderSortedIndex(const shaderRecord_t *shader);
shaderRecord_t *R_ShaderAtSortedIndex(int sortedIndex);
// The shader a model or skin names (no lightmap, mipmapped).
shaderRecord_t *R_FindModelShader(const char *name);
bool R_ShaderIsDefault(const shaderRecord_t *shader);

// Scene submission.
void R_InitScene();
void R_ResetFrameLists();
void R_SubmitScenePolys();
void RE_ResetScene();
void RE_AddRefEntityToScene(const renderEntity_t *entity);
void RE_AddPolyToScene(int hShader, int vertexCount, const polyVertex_t *vertices);
void RE_AddPolysToScene(int hShader, int vertexCount, const polyVertex_t *vertices, int polygonCount);
void RE_AddDynamicLight(const vec3_t origin, float radius, float red, float green, float blue, int flags);
void RE_AddCoronaFlare(const vec3_t origin, float red, float green, float blue, float scale, int id, int visible);
void R_RenderScene(const sceneDef_t *scene);

// The view front end.
void R_DrawView(const viewParams_t *view);
// The head flag marks the surface in the single-player key (bit 8); the
// multiplayer key has no such bit.
void R_QueueDrawSurface(void *surface, shaderRecord_t *shader, int fogNumber, int dlightFlag, int headFlag = 0);
void R_QueueDrawSurfaces(drawSurfaceRecord_t *drawSurfs, int count);
void R_AddEntitySurfaces();
void R_SetupEntityOrientation(const trRefEntity_t *entity, const viewParams_t *view, orientationR_t *out);
void R_SetupViewerMatrix();
int R_BoxCullLocal(const vec3_t bounds[2]);
int R_SphereCullLocal(const vec3_t point, float radius);
int R_SphereCullWorld(const vec3_t point, float radius);
// A point of the current entity's space (or of the orientation's) in the world.
void R_LocalPointToWorld(const vec3_t local, vec3_t world);
void R_LocalPointToWorldFrom(const orientationR_t &o, const vec3_t local, vec3_t world);
void R_ComputeFarClip();
void R_ModelToClip(const vec3_t point, const float *modelMatrix, const float *projection, vec4_t eye, vec4_t clip);
void R_ClipToWindow(const vec4_t clip, const viewParams_t *view, vec4_t normalized, vec4_t window);
void R_MultiplyMatrix4(const float *a, const float *b, float *out);
void R_QuickSortDrawSurfaces(drawSurfaceRecord_t *records, int count, int recordSize);
// The fog volume a sphere or box overlaps, 0 for none (no world: none).
int R_FogNumForSphere(const vec3_t centre, float radius);
int R_FogNumForBounds(const vec3_t mins, const vec3_t maxs);
void R_EntityLighting(const sceneState_t *scene, trRefEntity_t *entity);
void R_DlightsToEntitySpace(int count, dlight_t *lights, const orientationR_t *orientation);

// The back end's copies of the view being drawn.
struct backEndView_t {
    sceneState_t scene;
    viewParams_t view;
    int skyRenderedThisView;
};
extern backEndView_t backEndView;
void RB_RenderDrawSurfs(const drawSurfsCommand_t *cmd);
void RB_BeginView();
void RB_RenderSurfaceList(drawSurfaceRecord_t *drawSurfs, int count);

// Tessellation of the surface bodies.
typedef void (*surfaceHandler_t)(void *surface);
extern surfaceHandler_t RB_SurfaceHandlers[ST_NUM_SURFACE_TYPES];
// The body shared by every sprite, beam, rail and model-less entity.
extern int32_t entitySurface;
void RB_AddBillboardQuad(const vec3_t origin, const vec3_t left, const vec3_t up, const byte colour[4], float s1,
                         float t1, float s2, float t2);
void RB_AddQuad(const vec3_t origin, const vec3_t left, const vec3_t up, const byte colour[4]);
void R_DecodeLatLongNormal(vec3_t out, int code);

// Skins.
inline constexpr int MAX_SKINS = 1024;
inline constexpr int MAX_SKIN_SURFACES = 32;
inline constexpr int MAX_SKIN_PARTS = 5;
struct skinSurfaceEntry_t {
    char name[MAX_QPATH];  // lower case
    shaderRecord_t *shader;
};
struct skinModelPart_t {
    char key[MAX_QPATH];
    char model[MAX_QPATH];
};
struct skinRecord_t {
    char name[MAX_QPATH];
    int numSurfaces;
    int numModelParts;
    skinSurfaceEntry_t *surfaces[MAX_SKIN_SURFACES];
    skinModelPart_t *modelParts[MAX_SKIN_PARTS];
    float playerScale[3];
};
void R_CreateDefaultSkin();
skinRecord_t *R_SkinForHandle(int handle);
int R_SkinCount();
int RE_RegisterSkin(const char *name);
int RE_QuerySkinModel(int skin, const char *key, char *buffer64);
int RE_ModelSurfaceShader(int model, int surface);
const char *R_ParseCommaToken(const char **text);
// The shader a skin gives a model surface (the default shader when none);
// warnings are the MD3 and skeletal submissions' only.
shaderRecord_t *R_SkinSurfaceShader(const skinRecord_t *skin, const char *surfaceName, int renderFlags, bool warn);

// Models.
enum modelKind_t { MODEL_BAD = 0, MODEL_BRUSH = 1, MODEL_MD3 = 2, MODEL_MDS = 3, MODEL_MDC = 4 };
inline constexpr int MAX_MOD_KNOWN = 2048;
// Levels of detail of a vertex-animated model: the single-player program
// keeps up to three (0 the finest), the others one.
inline constexpr int MD3_MAX_LODS = 3;
inline constexpr int MODEL_LEVELS = zaln::kIsSinglePlayer ? MD3_MAX_LODS : 1;
struct modelRecord_t {
    char name[MAX_QPATH];
    modelKind_t kind;
    int handle;
    int dataSize;
    void *brushModel;
    md3FileHeader_t *md3[MD3_MAX_LODS];
    void *mdsData;
    mdcFileHeader_t *mdc[MD3_MAX_LODS];
    int numLods;
    int headModel;  // the name holds "head": its surfaces set the key's head flag
};
modelRecord_t *R_ModelForHandle(int handle);
modelRecord_t *R_AllocModel();
int RE_RegisterModel(const char *name);
void RE_GetModelBounds(int handle, vec3_t mins, vec3_t maxs);
void R_PrecacheModels();
void R_Hunk_Begin();
void *R_Hunk_Alloc(int size);
void R_Hunk_Reset();
void R_Hunk_Release();
void R_SaveModelsForCache();
bool R_RestoreCachedModel(const char *name, modelRecord_t *model);
// Points every surface's shader references at this cycle's shaders.
void R_ResolveModelShaders(modelRecord_t *model);
int R_LoadMD3(modelRecord_t *model, int lod, const void *buffer, int length, const char *name);
int R_LoadMDC(modelRecord_t *model, int lod, const void *buffer, int length, const char *name);
int R_MDC_ConvertMD3(modelRecord_t *model, int lod, const char *name);
// One vertex packed against its base: false when it cannot be.
bool R_MDC_PackVertex(const vec3_t offset, const vec3_t normal, uint32_t *packed);
int R_MDC_NormalIndex(const vec3_t normal);
extern float mdcNormalTable[256][3];
void R_MDC_BuildNormalTable();
// Decoded position and normal of vertex v of frame `frame` of an MDC surface.
void R_MDC_DecodeVertex(const mdcSurfaceHeader_t *surface, int frame, int v, vec3_t xyz, vec3_t normal);
int RE_InterpolateTag(orientationRecord_t *tag, const renderEntity_t *entity, const char *tagName, int startIndex);
void R_AddMD3Surfaces(trRefEntity_t *entity);
void R_AddMDCSurfaces(trRefEntity_t *entity);

// ---------------------------------------------------------------------------
// Skeletal models, shadows and marks

// One evaluated bone: its axis rows and its place in the model.
struct boneTransform_t {
    vec3_t axis[3];
    vec3_t translation;
};
int R_LoadMDS(modelRecord_t *model, const void *buffer, int length, const char *name);
// Evaluates the listed bones of the entity's frames (reusing those already
// evaluated for a byte-identical entity record); the model's bones.
const boneTransform_t *R_EvaluateBoneList(const mdsFileHeader_t *header, const renderEntity_t *entity,
                                          const int32_t *list, int count);
// The bone and its ancestors, root first; returns the count.
int R_CollectBoneChain(const mdsFileHeader_t *header, int bone, int32_t *list);
void R_BoneAnglesToAxis(float pitch, float yaw, vec3_t out);
void R_BoneMatrixMultiply(const float s[3][3], const vec3_t a[3], vec3_t out[3]);
void R_ForgetEvaluatedBones();
// The tag's place through its bone chain, or -1 with everything zero.
int R_GetMDSTag(orientationRecord_t *out, const mdsFileHeader_t *header, int startIndex, const renderEntity_t *entity,
                const char *tagName);
void R_AddMDSSurfaces(trRefEntity_t *entity);
void RB_TessellateMDS(void *surface);
// Lines (or any primitive) with a colour per point, drawn at once with the
// white image outside the batch.
void RB_DrawImmediate(GLenum mode, int count, const float (*points)[3], const float (*colours)[3]);

// The shadow copies a model surface gets by cg_shadows.
void R_QueueModelShadows(void *surface, const shaderRecord_t *shader, const renderEntity_t &e, bool personal, int fog,
                         int headFlag = 0);
void RB_DrawShadowEdges(int numVertexes);
void RB_DarkenShadowedPixels();

int RE_ProjectMarkFragments(int angle, const vec3_t *points, const vec3_t projection, int maxPoints,
                            float *pointBuffer, int maxFragments, markFragment_t *fragments);
// Keeps the part of the polygon in front of the plane.
void R_ClipMarkPolygon(int numIn, const vec3_t *in, int *numOut, vec3_t *out, const vec3_t normal, float dist,
                       float epsilon);
