// The global distance fog: a table of fog records filled by sky shaders and
// the client game, one of which is the fog in use and moves towards a target
// over time; it may end the view sooner than the world does.
#pragma once

#include "renderer/tr_local.h"

struct fogSettings_t {
    int mode;  // GL_LINEAR distance fog, GL_EXP density fog
    int hint;
    int startTime, finishTime;  // ms, of a transition
    float colour[4];
    float start, end;
    float density;
    int registered;
    int drawSky;
    int clearScreen;
};

enum fogVariable_t {
    FOGVAR_SKY = 1,
    FOGVAR_SKY_SCENE = 2,
    FOGVAR_3 = 3,
    FOGVAR_MAP = 4,
    FOGVAR_WATER = 5,
    FOGVAR_6 = 6,
    FOGVAR_CURRENT = 7,
    FOGVAR_PREVIOUS = 8,
    FOGVAR_TARGET = 9,
    FOGCMD_SWITCH = 10,
    NUM_FOG_VARIABLES = 11
};

struct fogVariables_t {
    fogSettings_t records[NUM_FOG_VARIABLES];
    int lastSwitched;  // the fog variable switched to last, 0 for none
    int glFogOn;       // mirrors GL_FOG (or the program's fog switch)
};
extern fogVariables_t fogVars;

// Advances the transition of the view being built and ends its far clip at
// the end of a current distance fog.
void R_FarClipFromFog();
// Forgets which fog was switched to (at shader start-up).
void R_ResetFogSwitch();
