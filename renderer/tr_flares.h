// Light flares: screen-space glows over a view at the window position of its
// coronas and dynamic lights, each remembered from frame to frame in a pool
// so that it fades in and out.
#pragma once

#include "renderer/tr_local.h"

inline constexpr int MAX_FLARE_RECORDS = 128;

struct flareRecord_t {
    flareRecord_t *next;
    int addedFrame;  // frame of the view that last added it, -1 when just taken
    int inPortal;
    int sceneNumber;
    const void *source;  // the corona or light it was made for
    int fogNumber;
    int fadeTime;  // ms, start of the current fade
    int requestedVisible;
    int shownVisible;
    float drawIntensity;
    int windowX, windowY;
    float eyeZ;
    vec3_t colour;
    float scale;
    int identifier;
};

struct flarePool_t {
    flareRecord_t records[MAX_FLARE_RECORDS];
    flareRecord_t *active;
    flareRecord_t *free;
};
extern flarePool_t flarePool;

void R_ResetFlarePool();
// Adds or refreshes one flare of the back end's view; normal may be null.
void RB_QueueFlare(const void *source, int fogNumber, const vec3_t point, const vec3_t colour, float scale,
                   const float *normal, int identifier, int visible);
void RB_RenderAllFlares();
void RB_DrawFlare(const flareRecord_t *flare);
