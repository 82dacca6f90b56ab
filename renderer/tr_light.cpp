// The light grid: entities are lit from the eight cells around their light
// point, weighted by how near each one is; cells inside solid are skipped.
#include "renderer/tr_light.h"

#include <cmath>

void R_SampleLightGrid(const vec3_t point, vec3_t ambient, vec3_t directed, vec3_t direction) {
    const bspWorld_t &w = *tr_world;
    Vec3_Clear(ambient);
    Vec3_Clear(directed);
    vec3_t sum = {0, 0, 0};
    int cell[3];
    float fraction[3];
    for (int i = 0; i < 3; i++) {
        // The fraction comes from the point itself; the cell is kept inside
        // the grid, in double precision so that far points cannot overflow.
        const double v = (static_cast<double>(point[i]) - w.lightGridOrigin[i]) * w.lightGridInverseSize[i];
        const double whole = std::floor(v);
        fraction[i] = static_cast<float>(v - whole);
        if (!(fraction[i] >= 0 && fraction[i] <= 1)) fraction[i] = 0;  // not finite
        const double last = w.lightGridBounds[i] - 1;
        cell[i] = static_cast<int>(!(whole > 0) ? 0 : whole > last ? last : whole);
    }
    const int64_t steps[3] = {MAP_LIGHTGRID_CELL_BYTES, int64_t{MAP_LIGHTGRID_CELL_BYTES} * w.lightGridBounds[0],
                              int64_t{MAP_LIGHTGRID_CELL_BYTES} * w.lightGridBounds[0] * w.lightGridBounds[1]};
    const byte *base = w.lightGridData + cell[0] * steps[0] + cell[1] * steps[1] + cell[2] * steps[2];
    float totalWeight = 0;
    for (int corner = 0; corner < 8; corner++) {
        float weight = 1;
        const byte *data = base;
        for (int i = 0; i < 3; i++) {
            if (corner & (1 << i)) {
                weight *= fraction[i];
                // At the far face the next cell is the last one again.
                if (cell[i] + 1 < w.lightGridBounds[i]) data += steps[i];
            } else {
                weight *= 1 - fraction[i];
            }
        }
        if (!(data[0] | data[1] | data[2])) continue;  // inside solid
        totalWeight += weight;
        for (int k = 0; k < 3; k++) {
            ambient[k] += weight * data[k];
            directed[k] += weight * data[3 + k];
        }
        const int fromUp = data[6] * (FUNCTABLE_SIZE / 256), around = data[7] * (FUNCTABLE_SIZE / 256);
        const float sinUp = tr.sinTable[fromUp & (FUNCTABLE_SIZE - 1)];
        const float cosUp = tr.sinTable[(fromUp + FUNCTABLE_SIZE / 4) & (FUNCTABLE_SIZE - 1)];
        const float sinAround = tr.sinTable[around & (FUNCTABLE_SIZE - 1)];
        const float cosAround = tr.sinTable[(around + FUNCTABLE_SIZE / 4) & (FUNCTABLE_SIZE - 1)];
        const vec3_t normal = {sinUp * cosAround, sinUp * sinAround, cosUp};
        Vec3_MA(sum, weight, normal, sum);
    }
    if (totalWeight > 0 && totalWeight < 0.99f) {
        Vec3_Scale(ambient, 1.0f / totalWeight, ambient);
        Vec3_Scale(directed, 1.0f / totalWeight, directed);
    }
    Vec3_Scale(ambient, r_ambientScale->value, ambient);
    Vec3_Scale(directed, r_directedScale->value, directed);
    if (shaderGlobals.lightGridDirectedScale != 0) Vec3_Scale(directed, shaderGlobals.lightGridDirectedScale, directed);
    if (shaderGlobals.lightGridAmbientScale != 0) Vec3_Scale(ambient, shaderGlobals.lightGridAmbientScale, ambient);
    Vec3_NormalizeTo(sum, direction);
}

bool R_WorldLightsEntities(const sceneState_t *scene) {
    return tr_world && tr_world->lightGridData && !(scene->flags & RDF_NOWORLDMODEL);
}
