// Entity lighting from the world's light grid.
#pragma once

#include "renderer/tr_bsp.h"

// Ambient and directed light (0..255 a channel, scaled by r_ambientScale,
// r_directedScale and the sky's grid multipliers) and the unit direction the
// light comes from, in world space, at the point. Needs a world with a grid.
void R_SampleLightGrid(const vec3_t point, vec3_t ambient, vec3_t directed, vec3_t direction);
// Whether the scene's models are lit from the world's grid.
bool R_WorldLightsEntities(const sceneState_t *scene);
