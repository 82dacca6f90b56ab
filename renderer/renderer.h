// The renderer's public face: the function table the client reaches it
// through, the game window of its window layer, and the few direct calls made
// from outside (full-screen switching, collision debug drawing).
#pragma once

#include <cstdint>

#include "common/types.h"

struct SDL_Window;

// Records passed between the game modules and the renderer unchanged; the
// engine outside the renderer reads none of their fields (except the video
// size, maximum texture size and full-screen flag of glConfigRecord_t, which
// the renderer issue defines).
struct renderEntity_t;
struct sceneDef_t;
struct polyVertex_t;
struct fontRecord_t;
struct orientationRecord_t;
struct glConfigRecord_t;
struct markFragment_t;
struct rendererImports_t;

inline constexpr int REF_API_VERSION = 8;
inline constexpr int RENDERER_EXPORT_SLOTS = 34;

// The renderer's export table, slot by slot.
struct rendererExports_t {
    void (*Shutdown)(int destroyWindow);                                              // 0
    void (*StartRegistration)(glConfigRecord_t *config);                              // 1
    int (*RegisterModel)(const char *name);                                           // 2
    int (*RegisterSkin)(const char *name);                                            // 3
    int (*LoadShader)(const char *name);                                              // 4
    int (*LoadShaderWithoutMips)(const char *name);                                   // 5
    void (*RegisterFont)(const char *name, int pointSize, fontRecord_t *font);        // 6
    void (*LoadWorldMap)(const char *path);                                           // 7
    int (*QuerySkinModel)(int skin, const char *key, char *buffer64);                 // 8
    int (*ModelSurfaceShader)(int model, int surface);                                // 9
    void *reserved10;                                                                 // 10
    void (*FinishRegistration)();                                                     // 11
    void (*ResetScene)();                                                             // 12
    void (*AddRefEntityToScene)(const renderEntity_t *entity);                        // 13
    void *reserved14;                                                                 // 14 (stays empty)
    void (*AddPolyToScene)(int shader, int vertexCount, const polyVertex_t *verts);   // 15
    void (*AddPolysToScene)(int shader, int vertexCount, const polyVertex_t *verts, int polyCount);  // 16
    void (*AddDynamicLight)(const vec3_t origin, float radius, float r, float g, float b, int flags); // 17
    void (*AddCoronaFlare)(const vec3_t origin, float r, float g, float b, float scale, int id, int visible);  // 18
    void (*ConfigureFog)(int fogVar, int a, int b, float c, float d, float e, float f);  // 19
    void (*RenderScene)(const sceneDef_t *scene);                                     // 20
    void (*SetDrawColor)(const float *rgba);                                          // 21
    void (*QueueStretchPic)(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                            int shader);                                              // 22
    void (*QueueRotatedPic)(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                            int shader, float angle);                                 // 23
    void (*QueueGradientPic)(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                             int shader, const float *gradientColour, int gradientKind);  // 24
    void (*StretchRaw)(int x, int y, int w, int h, int cols, int rows, const byte *data, int slot,
                       int dirty);                                                    // 25
    void (*UpdateCinematicTexture)(int w, int h, int cols, int rows, const byte *data, int slot,
                                   int dirty);                                        // 26
    void (*BeginFrame)(int stereoFrame);                                              // 27
    void (*FinishFrame)(int *frontEndMsec, int *backEndMsec);                         // 28
    int (*ProjectMarkFragments)(int pointCount, const vec3_t *points, const vec3_t projection, int maxPoints,
                                vec3_t *pointBuffer, int maxFragments, markFragment_t *fragments);  // 29
    int (*InterpolateTag)(orientationRecord_t *tag, const renderEntity_t *entity, const char *tagName,
                          int startIndex);                                            // 30
    void (*GetModelBounds)(int model, vec3_t mins, vec3_t maxs);                      // 31
    void (*RemapShader)(const char *name, const char *newName, const char *timeOffset);  // 32
    int (*NextEntityToken)(char *buffer, int size);                                   // 33
};
static_assert(sizeof(rendererExports_t) == RENDERER_EXPORT_SLOTS * sizeof(void *));

// The renderer's entry: the filled export table for REF_API_VERSION, null
// for any other version (or while no renderer is built in).
rendererExports_t *RE_GetInterface(int apiVersion, const rendererImports_t *imports);

// The game window of the renderer's window layer: null and identifier 0
// while none exists. The event pump and the input layer compare each SDL
// event's window identifier with it.
SDL_Window *GLWin_GetWindow();
uint32_t GLWin_GetWindowID();
// Asks the window layer to switch full screen without a video restart;
// whether it did.
bool GLWin_SetFullscreenInPlace(bool fullscreen);

// Draws a collision debug polygon (colour bits 0-2: red, green, blue).
void R_ShowDebugPolygon(int colour, int pointCount, const float *points);
