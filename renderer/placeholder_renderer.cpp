// Stands in for the renderer until it is built: there is no renderer and no
// game window, and nothing is drawn.
#include "renderer/renderer.h"

rendererExports_t *RE_GetInterface(int, const rendererImports_t *) { return nullptr; }

SDL_Window *GLWin_GetWindow() { return nullptr; }
uint32_t GLWin_GetWindowID() { return 0; }
bool GLWin_SetFullscreenInPlace(bool) { return false; }

void R_ShowDebugPolygon(int, int, const float *) {}
