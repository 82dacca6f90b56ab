// Stands in for the shading back end: the tessellation batch with its
// start, overflow and end, where every batch is drawn as one plain stage
// (the image of its shader's first stage modulated by the vertex colours,
// under that stage's state bits).
#include "renderer/tr_glsl.h"

#include <cstdint>
#include <cstring>

// Collects triangles into one shared batch and draws it when it is full or finished. R_InitTess
// must run first, because it points tess at the static arrays below. RB_StartSurface then empties
// the batch and takes over a shader, callers append vertices and indexes and raise the counts, and
// RB_EndSurface checks, counts and draws them through the shader's iterator. RB_CheckOverflow,
// called before appending, flushes a batch without enough room and restarts it under the same
// shader and fog.
tessBuffer_t tess;

namespace {

// One slot past the usable range stays zero: RB_EndSurface reads it to
// catch a batch that overran.
struct tessArrays_t {
    alignas(16) float xyz[SHADER_MAX_VERTEXES][4];
    alignas(16) float normal[SHADER_MAX_VERTEXES][4];
    int32_t indexes[SHADER_MAX_INDEXES];
    byte vertexColors[SHADER_MAX_VERTEXES][4];
    float texCoords0[SHADER_MAX_VERTEXES][2];
    float texCoords1[SHADER_MAX_VERTEXES][2];
};
tessArrays_t tessArrays;

void RB_StageIteratorPlain() {
    // Later stages of the shader are not looked at here. Without a first stage the batch is
    // dropped silently.
    const shaderStage_t *stage = tess.shader->stages[0];
    if (!stage) return;
    GL_Bind(stage->textures[0].images[0]);
    GL_State(stage->stateBits);
    GL_TexEnv(GL_MODULATE);
    if (glPath == GLPATH_GLSL) {
        // The batch's triangles, one vertex per index, through the ring.
        for (int i = 0; i < tess.numIndexes; i++) {
            const int v = tess.indexes[i];
            std::memcpy(streamArrays.xyz[i], tess.xyz[v], sizeof(streamArrays.xyz[i]));
            // The copy above brings over all four floats, but tessellators such as
            // RB_TessellateMDS write just three, so w is set here.
            streamArrays.xyz[i][3] = 1;
            std::memcpy(streamArrays.texCoords[i], tess.texCoords0[v], sizeof(streamArrays.texCoords[i]));
            std::memcpy(streamArrays.colours[i], tess.vertexColors[v], 4);
        }
        RB_DrawStreamed(GL_TRIANGLES, tess.numIndexes, true, true);
        return;
    }
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, tess.vertexColors);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, 0, tess.texCoords0);
    // The stride of 16 bytes steps over the unused fourth float of each position.
    glVertexPointer(3, GL_FLOAT, 16, tess.xyz);
    glDrawElements(GL_TRIANGLES, tess.numIndexes, GL_UNSIGNED_INT, tess.indexes);
}

}  // namespace

void RB_IterateGenericStages() { RB_StageIteratorPlain(); }
void RB_IterateVertexLit() { RB_StageIteratorPlain(); }
void RB_IterateLightmappedMultitexture() { RB_StageIteratorPlain(); }
void RB_IterateSkyStage() { RB_StageIteratorPlain(); }

void R_InitTess() {
    std::memset(&tess, 0, sizeof(tess));
    // Zeroing the arrays also zeroes the last slots that RB_EndSurface tests.
    std::memset(&tessArrays, 0, sizeof(tessArrays));
    tess.xyz = tessArrays.xyz;
    tess.normal = tessArrays.normal;
    tess.indexes = tessArrays.indexes;
    tess.vertexColors = tessArrays.vertexColors;
    tess.texCoords0 = tessArrays.texCoords0;
    tess.texCoords1 = tessArrays.texCoords1;
    tess.maxShaderVerts = SHADER_MAX_VERTEXES;
    tess.maxShaderIndicies = SHADER_MAX_INDEXES;
    if (reinterpret_cast<uintptr_t>(tess.xyz) & 15) ri.printMessage(PRINT_ALL, "WARNING: tess.xyz not 16 byte aligned\n");
    std::memset(tess.constantColor255, 0xff, sizeof(tess.constantColor255));
}

void RB_StartSurface(shaderRecord_t *shader, int fogNum) {
    if (shader->remappedShader) shader = shader->remappedShader;
    tess.numIndexes = tess.numVertexes = 0;
    tess.dlightBits = 0;
    tess.shader = shader;
    tess.fogNum = fogNum;
    tess.numPasses = shader->numStages;
    tess.currentStageIteratorFunc = shader->stageIterator;
    tess.shaderTime = backEnd.shaderTime - shader->timeOffset;
    // A clampTime of 0 means no limit. With a back-end time of 12, an offset of 2 and a clamp of
    // 5, the time 10 becomes 5.
    if (shader->clampTime != 0.0f && tess.shaderTime >= shader->clampTime) tess.shaderTime = shader->clampTime;
}

void RB_EndSurface() {
    if (tess.numIndexes == 0) return;
    if (tess.indexes[tess.maxShaderIndicies - 1] != 0)
        R_Error(ERRLVL_DROP, "RB_EndSurface() - input->maxShaderIndicies(%i) hit", tess.maxShaderIndicies);
    if (tess.xyz[tess.maxShaderVerts - 1][0] != 0)
        R_Error(ERRLVL_DROP, "RB_EndSurface() - input->maxShaderVerts(%i) hit", tess.maxShaderVerts);
    backEnd.pc.shaders++;
    backEnd.pc.vertexes += tess.numVertexes;
    backEnd.pc.indexes += tess.numIndexes;
    backEnd.pc.totalIndexes += tess.numIndexes * tess.numPasses;
    tess.currentStageIteratorFunc();
    // Clearing the index count makes a second call return at once. The vertex count stays until
    // RB_StartSurface.
    tess.numIndexes = 0;
}

void RB_CheckOverflow(int vertexes, int indexes) {
    // The strict comparison keeps the last slot unused: with a limit of 1000, 990 + 9 fits but 990
    // + 10 flushes. After a flush the counts are 0, so callers must read their base vertex and
    // index after this call.
    if (tess.numVertexes + vertexes < tess.maxShaderVerts && tess.numIndexes + indexes < tess.maxShaderIndicies)
        return;
    RB_EndSurface();
    // A request this large would not fit an empty batch either, so flushing cannot help.
    if (vertexes >= tess.maxShaderVerts)
        R_Error(ERRLVL_DROP, "RB_CheckOverflow: verts > MAX (%d > %d)", vertexes, tess.maxShaderVerts);
    if (indexes >= tess.maxShaderIndicies)
        R_Error(ERRLVL_DROP, "RB_CheckOverflow: indices > MAX (%d > %d)", indexes, tess.maxShaderIndicies);
    RB_StartSurface(tess.shader, tess.fogNum);
}
