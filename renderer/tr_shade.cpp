// The shading back end: a batch of tessellated vertexes with one shader,
// fog volume and light map is drawn stage by stage by the shader's stage
// iterator, with dynamic-light and fog passes, on either GL path. The
// fixed-function path points client arrays at the batch; the GLSL path
// copies the arrays in use into the streamed-drawing ring.
#include "renderer/tr_glsl.h"

#include <cstdint>
#include <cstring>
#include <vector>

// Collects triangles in one global batch, tess, and draws them through the stage iterator of the
// batch's shader. RB_StartSurface empties the batch and takes over the shader, RB_CheckOverflow
// flushes and restarts it when room runs out, and RB_EndSurface runs the iterator. The iterators
// record their arrays through small setters and draw with RB_DrawIndexedTriangles, which issues
// fixed-function calls or streams the recorded arrays. Dynamic lights and then volume fog are
// blended over the result. R_InitTess has to come first, as it gives tess its storage.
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

// The arrays the next draw reads, on both paths: what the fixed-function
// client arrays point at, and what the GLSL path streams.
struct drawArrays_t {
    int count;  // vertexes to stream
    const float (*xyz)[4];
    const byte (*colours)[4];
    bool useColours;
    const float (*texCoords[2])[2];
    bool useTexCoords[2];
};
drawArrays_t arrays;
// Set while a lock is held, so that UnlockArrays can be called without knowing whether LockArrays
// did anything.
bool locked;
std::vector<int32_t> shiftedIndexes;

bool Fixed() { return glPath != GLPATH_GLSL; }

// Keeps the pointer and copies nothing, so the array must outlive the draw. Values written after
// this call but before the draw are the ones drawn; DrawFadedStage and RB_BlendFogPass rely on
// that.
void SetColourArray(const byte (*colours)[4]) {
    arrays.colours = colours;
    if (Fixed()) glColorPointer(4, GL_UNSIGNED_BYTE, 0, colours);
}

// Unit's coordinates; on the fixed-function path into the client unit that
// is selected.
void SetTexCoordArray(int unit, const float (*st)[2]) {
    arrays.texCoords[unit] = st;
    if (Fixed()) glTexCoordPointer(2, GL_FLOAT, 0, st);
}

void EnableColourArray(bool on) {
    arrays.useColours = on;
    if (!Fixed()) return;
    if (on) glEnableClientState(GL_COLOR_ARRAY);
    else glDisableClientState(GL_COLOR_ARRAY);
}

void EnableTexCoordArray(int unit, bool on) {
    arrays.useTexCoords[unit] = on;
    if (!Fixed()) return;
    if (on) glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    else glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

void SetPositionArray() {
    // The vertex count is taken at this moment, so the batch must be complete before the call. The
    // stride of 16 steps over the fourth float of each position.
    arrays.xyz = tess.xyz;
    arrays.count = tess.numVertexes;
    if (Fixed()) glVertexPointer(3, GL_FLOAT, 16, tess.xyz);
}

void LockArrays() {
    if (Fixed() && glFeatures.compiledVertexArray && glLockArraysEXT) {
        // The lock promises OpenGL that the enabled arrays stay unchanged over this range until
        // the unlock, which lets the driver reuse transformed vertexes between passes.
        glLockArraysEXT(0, tess.numVertexes);
        locked = true;
    }
}

void UnlockArrays() {
    if (locked) {
        glUnlockArraysEXT();
        locked = false;
    }
}

// Texturing of unit 1 on or off; the unit is selected.
void EnableUnit1(bool on) {
    if (Fixed()) {
        if (on) glEnable(GL_TEXTURE_2D);
        else glDisable(GL_TEXTURE_2D);
    } else {
        oglUniforms.setMultitexturing(on);
        oglUniforms.commit();
    }
}

// Streams the batch's vertexes into the ring and draws them from there. The ring holds separate
// blocks for positions, two sets of coordinates and colours, all indexed by the same vertex
// number.
void DrawWithGlsl(int numIndexes, const int32_t *indexes) {
    using P = zaln::OglTessProgram;
    const int count = arrays.count;
    if (count <= 0 || !oglLiveProgram || !oglLiveProgram->program() || !oglStreamBuffers[0]) return;
    // Committing comes before the locations are read, because it settles which build of the
    // program the current state needs.
    oglUniforms.commit();
    if (!oglUniforms.committed) return;
    // The build in use reads only the attributes its state needs (no second
    // unit's coordinates without multitexturing): only those are streamed.
    const P::build_t &build = *oglUniforms.committed;
    // Minus one stands for an attribute that is switched off, has no array or is not read by this
    // build; it is neither copied nor marked as used.
    const int position = arrays.xyz ? build.locations[P::A_POSITION] : -1;
    const int tc0 = arrays.useTexCoords[0] && arrays.texCoords[0] ? build.locations[P::A_TEXCOORD0] : -1;
    const int tc1 = arrays.useTexCoords[1] && arrays.texCoords[1] ? build.locations[P::A_TEXCOORD1] : -1;
    const int colour = arrays.useColours && arrays.colours ? build.locations[P::A_COLOUR] : -1;
    if (position < 0 && tc0 < 0 && tc1 < 0 && colour < 0) return;
    // A batch is not split across the end of the ring: if it does not fit behind the last one, it
    // starts again at vertex 0.
    if (oglStreamPosition + count > STREAM_VERTEXES) oglStreamPosition = 0;
    const GLintptr at = oglStreamPosition;

    unsigned used = 0;
    if (position >= 0) used |= 1u << P::A_POSITION;
    if (tc0 >= 0) used |= 1u << P::A_TEXCOORD0;
    if (tc1 >= 0) used |= 1u << P::A_TEXCOORD1;
    if (colour >= 0) used |= 1u << P::A_COLOUR;
    R_StreamArrays(build, used);
    // The offsets leave each block room for 8000 vertexes: 8000 positions of 16 bytes end at
    // 128000, where the first coordinates begin. With at 100 and count 50, positions fill bytes
    // 1600 to 2399 and colours start at 256400.
    if (position >= 0) glBufferSubData(GL_ARRAY_BUFFER, at * 16, count * 16, arrays.xyz);
    if (tc0 >= 0) glBufferSubData(GL_ARRAY_BUFFER, 128000 + at * 8, count * 8, arrays.texCoords[0]);
    if (tc1 >= 0) glBufferSubData(GL_ARRAY_BUFFER, 192000 + at * 8, count * 8, arrays.texCoords[1]);
    if (colour >= 0) glBufferSubData(GL_ARRAY_BUFFER, 256000 + at * 4, count * 4, arrays.colours);
    // The indexes count from the batch's first vertex, but its data lies at position at in the
    // ring. Either OpenGL adds that offset, or the indexes are copied with it added: with at 100,
    // index 5 reads vertex 105.
    if (glFeatures.baseVertex && glDrawElementsBaseVertex) {
        glDrawElementsBaseVertex(GL_TRIANGLES, numIndexes, GL_UNSIGNED_INT, indexes, static_cast<GLint>(at));
    } else {
        shiftedIndexes.resize(static_cast<size_t>(numIndexes));
        for (int i = 0; i < numIndexes; i++) shiftedIndexes[static_cast<size_t>(i)] = indexes[i] + static_cast<int32_t>(at);
        glDrawElements(GL_TRIANGLES, numIndexes, GL_UNSIGNED_INT, shiftedIndexes.data());
    }
    // Moves past the data just used, so that the next draw does not overwrite vertexes the GPU may
    // still be reading.
    oglStreamPosition += count;
}

// The arrays' own values of vertex i, as an immediate vertex.
void EmitStripVertex(GLint i) { RB_EmitStripVertex(i); }
void EmitArrayElement(GLint i) { glArrayElement(i); }

// A map's vertexes may hold NaN: it fades to nothing.
int ClampFadeByte(float value) { return value > 255 ? 255 : value > 0 ? static_cast<int>(value) : 0; }

// Which global fog the batch draws under.
void SelectViewFog() {
    constexpr int FOGVAR_SKY = 1, FOGVAR_SKY_SCENE = 2, FOGVAR_CURRENT = 7;
    // Zero stands for no global fog. A view without a world model comes first and has none,
    // whatever its other flags; the sky cases take their fog only if it is registered, and do not
    // fall back to the current one.
    int variable = 0;
    if (backEnd.sceneFlags & RDF_NOWORLDMODEL) {
        variable = 0;
    } else if (backEnd.sceneFlags & RDF_DRAWINGSKY) {
        variable = R_FogVariableRegistered(FOGVAR_SKY) ? FOGVAR_SKY : 0;
    } else if ((backEnd.sceneFlags & RDF_SKYSCENE) && backEnd.skySceneSeen) {
        variable = R_FogVariableRegistered(FOGVAR_SKY_SCENE) ? FOGVAR_SKY_SCENE : 0;
    } else {
        variable = R_FogSwitchedToLast() > 0 ? FOGVAR_CURRENT : 0;
    }
    if (variable) R_ApplyGLFog(variable);
    else R_DisableGLFog();
}

void StageFog(const shaderStage_t *stage) {
    // Both outcomes are set explicitly, because the stage before may have left fog in the other
    // state.
    if (tess.shader->noFog && !stage->fogOn) R_DisableGLFog();
    else R_EnableGLFog();
}

bool Lightmapped(const shaderStage_t *stage) {
    return stage->textures[0].isLightmap || stage->textures[1].isLightmap;
}

// Draws a single-unit stage, faded with the current entity when it fades;
// false when the fade has ended and nothing was drawn.
bool DrawFadedStage(const shaderStage_t *stage) {
    const trRefEntity_t *entity = backEnd.currentEntity;
    const int start = entity ? entity->e.fadeStartTime : 0;
    const int end = entity ? entity->e.fadeEndTime : 0;
    const int now = static_cast<int>(backEnd.sceneTimeMs);
    // A start of zero means that the entity does not fade. Before the start the stage is drawn
    // normally, with its own state bits and the culling already set.
    if (start == 0 || now < start) {
        GL_State(stage->stateBits);
        RB_DrawIndexedTriangles(tess.numIndexes, tess.indexes);
        return true;
    }
    // A fade that ends where it starts (or before) has nothing to blend
    // over: the stage is gone from its start.
    if (end <= start || now > end) return false;
    // The share of the fade still to go: from 1000 to 3000, at 2500, it is 500 / 2000 = 0.25, and
    // a colour byte of 200 becomes 50. At the end itself it is 0, which is still drawn.
    const float f = static_cast<float>(end - now) / static_cast<float>(end - start);
    // Whatever the stage asked for, the lowest nine bits end up as 0x65; the bits above them keep
    // the stage's values.
    GL_State((stage->stateBits & 0xFFFFFE65u) | 0x65u);
    GL_SetCull(CT_FRONT_SIDED);
    // Alpha is scaled as well as colour. The colour array already points at svarsColors, so the
    // draw picks up the faded values without setting it again.
    for (int i = 0; i < tess.numVertexes; i++)
        for (int k = 0; k < 4; k++) tess.svarsColors[i][k] = static_cast<byte>(ClampFadeByte(tess.svarsColors[i][k] * f));
    RB_DrawIndexedTriangles(tess.numIndexes, tess.indexes);
    return true;
}

void DrawMultitextureStage(const shaderStage_t *stage) {
    StageFog(stage);
    GL_State(stage->stateBits);
    if (backEnd.viewThroughPortal) glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    GL_SelectTexture(0);
    SetTexCoordArray(0, tess.svarsTexcoords[0]);
    RB_BindStageImage(&stage->textures[0]);
    // The calls that follow act on the selected unit, so unit 1 is selected before its texturing
    // and coordinates are switched on, and stays so until both are off again.
    GL_SelectTexture(1);
    EnableUnit1(true);
    EnableTexCoordArray(1, true);
    // With r_lightmap set, replacing instead of combining shows the second texture alone.
    GL_TexEnv(r_lightmap->integer ? GL_REPLACE : tess.shader->multitextureEnv);
    SetTexCoordArray(1, tess.svarsTexcoords[1]);
    RB_BindStageImage(&stage->textures[1]);
    RB_DrawIndexedTriangles(tess.numIndexes, tess.indexes);
    EnableUnit1(false);
    EnableTexCoordArray(1, false);
    // Later passes and stages set coordinates and textures without selecting a unit, so unit 0 has
    // to be current again.
    GL_SelectTexture(0);
}

void DynamicLightsAndFog() {
    const shaderRecord_t *shader = tess.shader;
    // Lights go on surfaces up to the opaque sort order that carry neither of the two flags. Fog
    // comes second, so that it covers the added light as well.
    if (tess.dlightBits && shader->sort <= SS_OPAQUE && !(shader->surfaceFlags & (0x4 | 0x20000))) RB_ProjectDlights();
    if (tess.fogNum && shader->fogPass) RB_BlendFogPass();
}

void ShowTris() {
    GL_Bind(tr.whiteImage);
    if (Fixed()) {
        glColor3f(1, 1, 1);
    } else {
        oglUniforms.setPrimaryColour(1, 1, 1, 1);
        oglUniforms.commit();
    }
    GL_State(GLS_POLYMODE_LINE | GLS_DEPTHMASK_TRUE);
    // The single-player program depth-tests the outline from the value 2 on.
    if (!zaln::kIsSinglePlayer || r_showtris->integer == 1) glDepthRange(0, 0);
    // Without colour and texture arrays the lines take the constant white set above.
    EnableColourArray(false);
    EnableTexCoordArray(0, false);
    SetPositionArray();
    LockArrays();
    RB_DrawIndexedTriangles(tess.numIndexes, tess.indexes);
    UnlockArrays();
    glDepthRange(0, 1);
    arrays.useTexCoords[0] = true;
}

}  // namespace

void R_InitTess() {
    // Clears the pointers along with everything else, so the storage is attached only afterwards.
    std::memset(&tess, 0, sizeof(tess));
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
    // Opaque white for each vertex, which RB_IterateLightmappedMultitexture uses as its colour
    // array so that the textures come out unchanged.
    std::memset(tess.constantColor255, 0xff, sizeof(tess.constantColor255));
    // Reserved in advance, so that shifting indexes for a batch within the limit does not allocate
    // during a draw.
    shiftedIndexes.reserve(SHADER_MAX_INDEXES);
    arrays = {};
    locked = false;
}

void RB_StartSurface(shaderRecord_t *shader, int fogNum) {
    // Done before anything is read from the shader, so that stages, iterator and times all come
    // from the replacement. One step is followed: a replacement's own remapping is not looked at.
    if (shader->remappedShader) shader = shader->remappedShader;
    tess.numIndexes = tess.numVertexes = 0;
    tess.dlightBits = 0;
    tess.shader = shader;
    tess.fogNum = fogNum;
    tess.numPasses = shader->numStages;
    tess.xstages = shader->stages;
    tess.currentStageIteratorFunc = shader->stageIterator;
    tess.shaderTime = backEnd.shaderTime - shader->timeOffset;
    // A clamp time of zero means no limit. With a batch time of 12, an offset of 2 and a clamp of
    // 5, the shader time of 10 is held at 5.
    if (shader->clampTime != 0.0f && tess.shaderTime >= shader->clampTime) tess.shaderTime = shader->clampTime;
}

namespace {

// Once a sky-portal view was rendered, the single-player program keeps sky
// and the rest apart: ordinary views draw no sky, and sky views only sky
// unless the last scene asked them to draw everything.
bool SkyPortalDropsBatch() {
    if (!backEnd.skySceneSeen) return false;
    const bool skyBatch = tess.currentStageIteratorFunc == RB_IterateSkyStage;
    if (!(backEnd.sceneFlags & RDF_SKYSCENE)) return skyBatch;
    return !backEnd.skySceneDrawsAll && !skyBatch;
}

}  // namespace

void RB_EndSurface() {
    // An empty batch draws nothing, which also makes a second call after a flush harmless.
    if (tess.numIndexes == 0) return;
    // RB_CheckOverflow keeps the last slot of both arrays free, so a value other than zero there
    // means that something wrote past the room it had asked for.
    if (tess.indexes[tess.maxShaderIndicies - 1] != 0)
        R_Error(ERRLVL_DROP, "RB_EndSurface() - input->maxShaderIndicies(%i) hit", tess.maxShaderIndicies);
    if (tess.xyz[tess.maxShaderVerts - 1][0] != 0)
        R_Error(ERRLVL_DROP, "RB_EndSurface() - input->maxShaderVerts(%i) hit", tess.maxShaderVerts);
    // Shadow volumes have their own drawing and skip the counters, the iterator and the debug
    // views.
    if (tess.shader == tr.stencilShadowShader) {
        RB_ShadowTessEnd();
        return;
    }
    if (r_debugSort->integer && r_debugSort->integer < tess.shader->sort) return;
    if (zaln::kIsSinglePlayer && SkyPortalDropsBatch()) {
        tess.numIndexes = 0;
        return;
    }
    backEnd.pc.shaders++;
    backEnd.pc.vertexes += tess.numVertexes;
    backEnd.pc.indexes += tess.numIndexes;
    backEnd.pc.totalIndexes += tess.numIndexes * tess.numPasses;
    // The index count must stay set through this call and the debug views after it, as they draw
    // from the same batch. Clearing it at the end marks the batch as done.
    tess.currentStageIteratorFunc();
    if (r_showtris->integer) ShowTris();
    if (r_shownormals->integer) RB_DrawNormals(&tess);
    tess.numIndexes = 0;
}

void RB_CheckOverflow(int vertexes, int indexes) {
    // The comparison is strict, to keep the last slot unused: with a limit of 1000 and 990
    // vertexes present, 9 more fit but 10 force a flush.
    if (tess.numVertexes + vertexes < tess.maxShaderVerts && tess.numIndexes + indexes < tess.maxShaderIndicies)
        return;
    RB_EndSurface();
    // A request this large would not fit an empty batch either, so flushing cannot help and it is
    // an error.
    if (vertexes >= tess.maxShaderVerts)
        R_Error(ERRLVL_DROP, "RB_CheckOverflow: verts > MAX (%d > %d)", vertexes, tess.maxShaderVerts);
    if (indexes >= tess.maxShaderIndicies)
        R_Error(ERRLVL_DROP, "RB_CheckOverflow: indices > MAX (%d > %d)", indexes, tess.maxShaderIndicies);
    // The new batch has the same shader and fog but no dynamic light bits; a caller that needs
    // lights must set them again after this.
    RB_StartSurface(tess.shader, tess.fogNum);
}

void RB_BindStageImage(const stageTexture_t *unit) {
    if (unit->isVideoMap) {
        ri.cinematicRun(unit->videoMapHandle);
        ri.cinematicUpload(unit->videoMapHandle);
        return;
    }
    textureImage_t *image = unit->images[0];
    if (unit->numImageAnimations > 1) {
        // Time times speed gives the frame number, with ten bits of fraction that the shift drops.
        // At time 2.5 and speed 4 this is 10240, so frame 10, and with 8 images the one at index
        // 2. Negative, NaN or huge products would not convert to a valid index and give frame 0.
        const double frames = static_cast<double>(tess.shaderTime) * unit->imageAnimationSpeed * 1024;
        int64_t index = frames > 0 && frames < 4.0e18 ? static_cast<int64_t>(frames) >> 10 : 0;
        image = unit->images[index % unit->numImageAnimations];
    }
    // White leaves the other texture unchanged when multiplied in, so such views simply appear
    // without baked lighting.
    if (unit->isLightmap && (backEnd.sceneFlags & RDF_NOLIGHTMAPS)) image = tr.whiteImage;
    GL_Bind(image);
}

void RB_DrawIndexedTriangles(int numIndexes, const int32_t *indexes) {
    if (!Fixed()) {
        DrawWithGlsl(numIndexes, indexes);
        return;
    }
    // Picks the drawing method on the fixed-function path. 0 takes indexed drawing if compiled
    // vertex arrays are there and strips otherwise, 1 and 3 force strips from array elements or
    // single values, 2 forces indexed drawing, and other values draw nothing.
    switch (r_primitives->integer) {
    case 0:
        if (glFeatures.compiledVertexArray) glDrawElements(GL_TRIANGLES, numIndexes, GL_UNSIGNED_INT, indexes);
        else RB_DrawTriangleStrips(numIndexes, indexes, EmitArrayElement);
        break;
    case 1: RB_DrawTriangleStrips(numIndexes, indexes, EmitArrayElement); break;
    case 2: glDrawElements(GL_TRIANGLES, numIndexes, GL_UNSIGNED_INT, indexes); break;
    case 3: RB_DrawTriangleStrips(numIndexes, indexes, EmitStripVertex); break;
    default: break;
    }
}

// Joins triangles that share an edge with the one before into a strip, sending one vertex instead
// of three. Triangles 0 1 2, 2 1 3 and 2 3 4 become the strip 0 1 2 3 4.
void RB_DrawTriangleStrips(int numIndexes, const int32_t *indexes, void (*emitVertex)(GLint)) {
    if (numIndexes < 3) return;
    glBegin(GL_TRIANGLE_STRIP);
    int last0 = indexes[0], last1 = indexes[1], last2 = indexes[2];
    emitVertex(last0);
    emitVertex(last1);
    emitVertex(last2);
    bool even = true;
    for (int i = 3; i + 2 < numIndexes; i += 3) {
        const int a = indexes[i], b = indexes[i + 1], c = indexes[i + 2];
        // OpenGL reverses the winding of every second triangle in a strip, so the shared edge must
        // match a different pair of the last triangle depending on its place. Accepting the wrong
        // pair would change the triangle or the side it faces.
        if (even && a == last2 && b == last1) {
            emitVertex(c);
            even = false;
        } else if (!even && a == last0 && b == last2) {
            emitVertex(c);
            even = true;
        } else {
            glEnd();
            glBegin(GL_TRIANGLE_STRIP);
            emitVertex(a);
            emitVertex(b);
            emitVertex(c);
            even = true;
        }
        last0 = a;
        last1 = b;
        last2 = c;
    }
    glEnd();
}

// The values of vertex i in the arrays the draw reads (so that strips give
// the pixels the array draw would).
void RB_EmitStripVertex(GLint i) {
    if (arrays.colours) glColor4ubv(arrays.colours[i]);
    // Single-unit drawing leaves unit 0 selected, and then only its coordinates are sent, as the
    // pointer recorded for unit 1 may belong to an earlier batch.
    if (glState.currentTmu != 0) {
        if (arrays.texCoords[0]) glMultiTexCoord2f(GL_TEXTURE0, arrays.texCoords[0][i][0], arrays.texCoords[0][i][1]);
        if (arrays.texCoords[1]) glMultiTexCoord2f(GL_TEXTURE1, arrays.texCoords[1][i][0], arrays.texCoords[1][i][1]);
    } else if (arrays.texCoords[0]) {
        glTexCoord2fv(arrays.texCoords[0][i]);
    }
    // Must come last: glVertex submits the vertex with the colour and coordinates current at that
    // moment.
    glVertex3fv(tess.xyz[i]);
}

void RB_DrawShaderStages(tessBuffer_t *input) {
    for (int n = 0; n < MAX_SHADER_STAGES; n++) {
        const shaderStage_t *stage = input->xstages[n];
        // The first empty slot ends the list, so stages have to be stored without gaps.
        if (!stage) break;
        RB_StageColors(stage);
        RB_StageTexCoords(stage);
        // Colours and coordinates are worked out anew for a stage, but when setArraysOnce is set
        // the iterator has already pointed the arrays at the same buffers.
        if (!input->setArraysOnce) SetColourArray(input->svarsColors);
        if (!stage->textures[1].images[0]) {
            if (!input->setArraysOnce) SetTexCoordArray(0, input->svarsTexcoords[0]);
            RB_BindStageImage(&stage->textures[0]);
            StageFog(stage);
            // A stage that has faded away is skipped, but the stages after it still get their
            // turn.
            if (!DrawFadedStage(stage)) continue;
        } else {
            DrawMultitextureStage(stage);
        }
        // Stops at the first light-mapped stage, so that later stages do not cover the light map
        // being shown.
        if (r_lightmap->integer && Lightmapped(stage)) break;
    }
}

void RB_IterateGenericStages() {
    const shaderRecord_t *shader = tess.shader;
    // Comes before the position array is set and locked, since the locked vertexes must not
    // change.
    RB_ApplyDeforms();
    SelectViewFog();
    GL_SetCull(shader->cullType);
    if (shader->polygonOffset) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(r_offsetfactor->value, r_offsetunits->value);
    }
    // With a single pass and no second texture unit the array pointers hold for the whole batch,
    // so they are set here and included in the lock.
    if (tess.numPasses < 2 && !shader->multitextureEnv) {
        tess.setArraysOnce = 1;
        EnableColourArray(true);
        SetColourArray(tess.svarsColors);
        EnableTexCoordArray(0, true);
        SetTexCoordArray(0, tess.svarsTexcoords[0]);
    } else {
        // Several stages rewrite colours and coordinates between draws. Both arrays are off while
        // the lock is taken, so that it covers the positions alone, and are switched on again
        // right after it.
        tess.setArraysOnce = 0;
        EnableColourArray(false);
        EnableTexCoordArray(0, false);
    }
    SetPositionArray();
    LockArrays();
    if (!tess.setArraysOnce) {
        EnableColourArray(true);
        EnableTexCoordArray(0, true);
    }
    RB_DrawShaderStages(&tess);
    DynamicLightsAndFog();
    UnlockArrays();
    if (shader->polygonOffset) glDisable(GL_POLYGON_OFFSET_FILL);
}

void RB_IterateVertexLit() {
    // Draws the first stage alone, with coordinates straight from the batch; the shader must
    // therefore have a stage 0. Neither the deforms nor the per-stage colour and coordinate steps
    // are run on this path.
    const shaderStage_t *stage = tess.xstages[0];
    RB_ComputeDiffuseColours(tess.svarsColors);
    SelectViewFog();
    GL_SetCull(tess.shader->cullType);
    EnableColourArray(true);
    SetColourArray(tess.svarsColors);
    EnableTexCoordArray(0, true);
    SetTexCoordArray(0, tess.texCoords0);
    SetPositionArray();
    LockArrays();
    RB_BindStageImage(&stage->textures[0]);
    GL_State(stage->stateBits);
    RB_DrawIndexedTriangles(tess.numIndexes, tess.indexes);
    DynamicLightsAndFog();
    UnlockArrays();
}

// Draws base texture and light map in one pass. Colours and coordinates come unchanged from the
// batch, so all arrays can be set before the lock, unlike in the generic iterator.
void RB_IterateLightmappedMultitexture() {
    const shaderStage_t *stage = tess.xstages[0];
    SelectViewFog();
    GL_SetCull(tess.shader->cullType);
    GL_State(GLS_DEPTHMASK_TRUE);
    SetPositionArray();
    EnableColourArray(true);
    SetColourArray(tess.constantColor255);
    GL_SelectTexture(0);
    EnableTexCoordArray(0, true);
    SetTexCoordArray(0, tess.texCoords0);
    RB_BindStageImage(&stage->textures[0]);
    GL_SelectTexture(1);
    EnableUnit1(true);
    GL_TexEnv(r_lightmap->integer ? GL_REPLACE : GL_MODULATE);
    if (stage->textures[1].isLightmap && (backEnd.sceneFlags & RDF_NOLIGHTMAPS)) GL_Bind(tr.whiteImage);
    else RB_BindStageImage(&stage->textures[1]);
    EnableTexCoordArray(1, true);
    SetTexCoordArray(1, tess.texCoords1);
    LockArrays();
    RB_DrawIndexedTriangles(tess.numIndexes, tess.indexes);
    // Unit 1 is shut down while still selected; the light and fog passes that follow expect unit 0
    // alone.
    EnableUnit1(false);
    EnableTexCoordArray(1, false);
    GL_SelectTexture(0);
    DynamicLightsAndFog();
    UnlockArrays();
}

// Draws the batch's lit triangles again for each light that touches it, with the light image
// projected along z. Coordinates come from the x and y distance to the light, the brightness from
// the z distance.
void RB_ProjectDlights() {
    if (!backEnd.numDlights || !backEnd.dlights || (backEnd.sceneFlags & RDF_NOLIGHTMAPS)) return;
    // Static because of their size, and because the recorded array pointers still refer to them
    // after the function returns.
    static float texCoords[SHADER_MAX_VERTEXES][2];
    static byte colours[SHADER_MAX_VERTEXES][4];
    static byte clipBits[SHADER_MAX_VERTEXES];
    static int32_t kept[SHADER_MAX_INDEXES];
    for (int n = 0; n < backEnd.numDlights && n < MAX_DLIGHTS; n++) {
        if (!(tess.dlightBits & (1 << n))) continue;
        const dlight_t &light = backEnd.dlights[n];
        const float radius = light.radius;
        const float scale = radius > 0 ? 1.0f / radius : 0.0f;
        for (int i = 0; i < tess.numVertexes; i++) {
            backEnd.pc.dlightVertexes++;
            vec3_t d = {light.transformed[0] - tess.xyz[i][0], light.transformed[1] - tess.xyz[i][1],
                        light.transformed[2] - tess.xyz[i][2]};
            // The image spans one radius, centred on the light: with a radius of 200, a vertex 50
            // units short of the light in x gets 0.75, and one 100 units away lies on the edge.
            texCoords[i][0] = 0.5f + d[0] * scale;
            texCoords[i][1] = 0.5f + d[1] * scale;
            int clip = 0;
            if (texCoords[i][0] < 0) clip |= 1;
            else if (texCoords[i][0] > 1) clip |= 2;
            if (texCoords[i][1] < 0) clip |= 4;
            else if (texCoords[i][1] > 1) clip |= 8;
            float modulate;
            if (d[2] > radius) {
                clip |= 16;
                modulate = 0;
            } else if (d[2] < -radius) {
                clip |= 32;
                modulate = 0;
            } else {
                const float z = d[2] < 0 ? -d[2] : d[2];
                // Full brightness up to half the radius, then a straight fall to zero at the
                // radius: with 200, a z distance of 100 gives 1 and 150 gives 0.5.
                modulate = z < radius * 0.5f ? 1.0f : 2.0f * (radius - z) * scale;
            }
            clipBits[i] = static_cast<byte>(clip);
            for (int k = 0; k < 3; k++) colours[i][k] = static_cast<byte>(ClampFadeByte(light.colour[k] * 255 * modulate));
            colours[i][3] = 255;
        }
        int numKept = 0;
        for (int i = 0; i + 2 < tess.numIndexes; i += 3) {
            const int a = tess.indexes[i], b = tess.indexes[i + 1], c = tess.indexes[i + 2];
            // A triangle is dropped if all three vertexes lie outside the same side. Bits 1, 5 and
            // 1 share bit 1, so it goes; 1, 2 and 0 share none, so it stays, as it may cross the
            // lit area.
            if (clipBits[a] & clipBits[b] & clipBits[c]) continue;
            kept[numKept++] = a;
            kept[numKept++] = b;
            kept[numKept++] = c;
        }
        if (!numKept) continue;
        EnableTexCoordArray(0, true);
        SetTexCoordArray(0, texCoords);
        EnableColourArray(true);
        SetColourArray(colours);
        if (!light.shader) {
            // This pass adds to the picture, so fogged fragments would add the fog colour a second
            // time.
            R_DisableGLFog();
            GL_Bind(tr.dlightImage);
            // Adds the surface colour multiplied by the light. The equal depth test limits it to
            // the pixels that the batch itself left visible.
            GL_State(GLS_SRCBLEND_DST_COLOR | GLS_DSTBLEND_ONE | GLS_DEPTHFUNC_EQUAL);
            // Positive flags count extra draws that strengthen the light: a value of 2 draws it
            // three times. Zero or less draws it once.
            const int draws = 1 + (light.flags > 0 ? light.flags : 0);
            for (int k = 0; k < draws; k++) {
                RB_DrawIndexedTriangles(numKept, kept);
                backEnd.pc.totalIndexes += numKept;
                backEnd.pc.dlightIndexes += numKept;
            }
            R_EnableGLFog();
        } else {
            for (int s = 0; s < MAX_SHADER_STAGES && light.shader->stages[s]; s++) {
                const shaderStage_t *stage = light.shader->stages[s];
                RB_BindStageImage(&stage->textures[0]);
                // A light with its own shader brings its textures and blending, but the equal
                // depth test is added so that it too stays on the visible surface.
                GL_State(stage->stateBits | GLS_DEPTHFUNC_EQUAL);
                RB_DrawIndexedTriangles(numKept, kept);
            }
        }
    }
}

void RB_BlendFogPass() {
    if (backEnd.sceneFlags & RDF_NOLIGHTMAPS) return;
    const fogVolume_t *fog = R_FogVolume(tess.fogNum);
    if (!fog) return;
    EnableColourArray(true);
    // The pointers are set before the values are filled in below, which works because the arrays
    // are read at the draw. The stage colours and coordinates are overwritten, so this has to be
    // the batch's last shading pass.
    SetColourArray(tess.svarsColors);
    EnableTexCoordArray(0, true);
    SetTexCoordArray(0, tess.svarsTexcoords[0]);
    for (int i = 0; i < tess.numVertexes; i++) std::memcpy(tess.svarsColors[i], &fog->colorInt, 4);
    RB_ComputeFogTexCoords(tess.svarsTexcoords[0]);
    GL_Bind(tr.fogImage);
    constexpr uint32_t blend = GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA;
    // Equal depth fogs only pixels this batch drew, while the other case leaves the state's
    // default depth test in place.
    GL_State(tess.shader->fogPass == FOGPASS_EQUAL ? blend | GLS_DEPTHFUNC_EQUAL : blend);
    RB_DrawIndexedTriangles(tess.numIndexes, tess.indexes);
}

void RB_DrawNormals(tessBuffer_t *input) {
    GL_Bind(tr.whiteImage);
    if (!zaln::kIsSinglePlayer || r_shownormals->integer == 1) glDepthRange(0, 0);
    if (Fixed()) {
        glColor3f(1, 1, 1);
        glBegin(GL_LINES);
        for (int i = 0; i < input->numVertexes; i++) {
            const float *xyz = input->xyz[i], *normal = input->normal[i];
            glVertex3fv(xyz);
            glVertex3f(xyz[0] + 2 * normal[0], xyz[1] + 2 * normal[1], xyz[2] + 2 * normal[2]);
        }
        glEnd();
    } else {
        oglUniforms.setPrimaryColour(1, 1, 1, 1);
        oglUniforms.commit();
        // A normal takes two stream vertexes, one at each end of a line two units long, so only
        // half the stream's capacity in normals fits; vertexes beyond that get no line.
        const int count = input->numVertexes < STREAM_VERTEXES / 2 ? input->numVertexes : STREAM_VERTEXES / 2;
        std::memset(streamArrays.colours, 0xff, sizeof(streamArrays.colours[0]) * 2 * static_cast<size_t>(count));
        for (int i = 0; i < count; i++) {
            const float *xyz = input->xyz[i], *normal = input->normal[i];
            for (int k = 0; k < 3; k++) {
                streamArrays.xyz[2 * i][k] = xyz[k];
                streamArrays.xyz[2 * i + 1][k] = xyz[k] + 2 * normal[k];
            }
            // The fourth component must be 1 for a point; the loop above fills only the first
            // three.
            streamArrays.xyz[2 * i][3] = streamArrays.xyz[2 * i + 1][3] = 1;
        }
        RB_DrawStreamed(GL_LINES, count * 2, false, true);
    }
    // Puts back the full depth range, which later drawing depends on.
    glDepthRange(0, 1);
}
