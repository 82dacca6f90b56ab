// The window layer's calls into SDL, gathered in one table so that tests can
// stand in for the video driver: display modes, gamma ramps, swap intervals
// and full-screen windows that a virtual X server lacks, and a GL context
// whose entry points are recording stubs.
#pragma once

#include <SDL.h>

struct glwSdlCalls_t {
    // Brings SDL's video up if needed and loads the GL library.
    int (*LoadLibrary)();
    void (*UnloadLibrary)();
    int (*GetCurrentDisplayMode)(int display, SDL_DisplayMode *mode);
    int (*SetAttribute)(SDL_GLattr attribute, int value);
    int (*GetAttribute)(SDL_GLattr attribute, int *value);
    SDL_Window *(*CreateWindow)(const char *title, int x, int y, int w, int h, Uint32 flags);
    void (*DestroyWindow)(SDL_Window *window);
    void (*ShowWindow)(SDL_Window *window);
    Uint32 (*GetWindowID)(SDL_Window *window);
    int (*GetWindowGammaRamp)(SDL_Window *window, Uint16 *red, Uint16 *green, Uint16 *blue);
    int (*SetWindowGammaRamp)(SDL_Window *window, const Uint16 *red, const Uint16 *green, const Uint16 *blue);
    SDL_GLContext (*CreateContext)(SDL_Window *window);
    void (*DeleteContext)(SDL_GLContext context);
    int (*MakeCurrent)(SDL_Window *window, SDL_GLContext context);
    int (*SetSwapInterval)(int interval);
    int (*GetSwapInterval)();
    void (*SwapWindow)(SDL_Window *window);
    // The X visual the window was made on, 0 when unknown (another video
    // driver, or no X library in the process).
    unsigned long (*GetWindowVisual)(SDL_Window *window);
    void *(*GetProcAddress)(const char *name);
    const char *(*GetError)();
};

// The calls in use; SDL's own unless a test replaced them.
extern glwSdlCalls_t glwSdl;
// SDL's own calls.
glwSdlCalls_t GLWin_SdlCalls();
