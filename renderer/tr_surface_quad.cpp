// Quads appended to the tessellation batch: billboards of sprites and of
// the text and sprite deformations.
#include "renderer/tr_local.h"

#include <cstring>

// Appends one quad to the batch as four vertices and two triangles, wound 0-1-3 and 3-1-2 from the
// corner at +left +up. Room for 4 vertices and 6 indexes is checked before the counts are read,
// and the counts advance last, so v stays the quad's base throughout. left and up are half
// extents, so the quad is twice as long as each. RB_AddQuad is the same path with the full 0 to 1
// texture range.
void RB_AddBillboardQuad(const vec3_t origin, const vec3_t left, const vec3_t up, const byte colour[4], float s1,
                         float t1, float s2, float t2) {
    if (tess.numVertexes + 4 >= tess.maxShaderVerts || tess.numIndexes + 6 >= tess.maxShaderIndicies)
        RB_CheckOverflow(4, 6);
    const int v = tess.numVertexes;
    int32_t *index = tess.indexes + tess.numIndexes;
    index[0] = v;
    index[1] = v + 1;
    index[2] = v + 3;
    index[3] = v + 3;
    index[4] = v + 1;
    index[5] = v + 2;
    for (int k = 0; k < 3; k++) {
        tess.xyz[v][k] = origin[k] + left[k] + up[k];
        tess.xyz[v + 1][k] = origin[k] - left[k] + up[k];
        tess.xyz[v + 2][k] = origin[k] - left[k] - up[k];
        tess.xyz[v + 3][k] = origin[k] + left[k] - up[k];
    }
    const float corners[4][2] = {{s1, t1}, {s2, t1}, {s2, t2}, {s1, t2}};
    for (int i = 0; i < 4; i++) {
        // The normal is the reversed view direction, the same at all four corners, whatever way
        // left and up turn the quad.
        for (int k = 0; k < 3; k++) tess.normal[v + i][k] = -backEnd.viewOrientation.axis[0][k];
        tess.texCoords0[v + i][0] = tess.texCoords1[v + i][0] = corners[i][0];
        tess.texCoords0[v + i][1] = tess.texCoords1[v + i][1] = corners[i][1];
        std::memcpy(tess.vertexColors[v + i], colour, 4);
    }
    tess.numVertexes += 4;
    tess.numIndexes += 6;
}

void RB_AddQuad(const vec3_t origin, const vec3_t left, const vec3_t up, const byte colour[4]) {
    RB_AddBillboardQuad(origin, left, up, colour, 0, 0, 1, 1);
}
