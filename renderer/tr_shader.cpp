// The shader registry: shader names become records and handles. Scripts
// are read once per start; a name is built from its script body or, when
// no script defines it, implicitly from the image of the same name. Every
// shader is finished (stage checks, the collapse of two stages into one
// two-unit stage, sort, fog pass, stage iterator) and copied into permanent
// memory, kept in registration order and in sort order. With r_cache and
// r_cacheShaders the shaders outlive a restart in a cache and come back on
// lookup.
#include "renderer/tr_fog.h"
#include "renderer/tr_local.h"

#include <cstdlib>
#include <cstring>

namespace {

// Bounds the two stack arrays in LoadShaderScripts. Files listed past this count are left unread,
// with no message.
constexpr int MAX_SHADER_FILES = 4096;
// Size of the index pool. The first candidate of each bucket sits in scriptIndexHeads and takes no
// pool entry, so only further candidates in the same bucket count toward it.
constexpr int MAX_SHADER_STRING_POINTERS = 100000;

// The live shaders by name. One name can have several records here, told apart by lightmapIndex,
// and the newest stands first in its chain.
shaderRecord_t *shaderHash[SHADER_HASH_SIZE];
// Scratch texture modifiers, one row per stage. StartShader points each stage's first unit at its
// row, and GeneratePermanentShader copies the used entries out before the next shader clears them.
tcModRecord_t tcModsUnderConstruction[MAX_SHADER_STAGES][TR_MAX_TEXMODS];

// All script files in one block, the last listed first.
char *scriptText;

// The index of candidate names in the script text, in text order per
// bucket.
struct scriptIndexEntry_t {
    const char *position;
    scriptIndexEntry_t *next;
};
// Each head holds the first candidate of its bucket in place. A null position marks an empty
// bucket, which is why the lookup tests position as well as the entry.
scriptIndexEntry_t scriptIndexHeads[SHADER_HASH_SIZE];
scriptIndexEntry_t *scriptIndexTails[SHADER_HASH_SIZE];
scriptIndexEntry_t *scriptIndexPool;
int scriptIndexUsed;

// The shaders of the previous cycle.
shaderRecord_t *cachedShaders[MAX_SHADERS];
// Chains of the cached records. They run through the same hashNext field as shaderHash, so a
// record has to leave this table before it is linked into the live one.
shaderRecord_t *cachedHash[SHADER_HASH_SIZE];
int numCachedShaders;
// The slot where the next call of R_PurgeCachedShaders goes on, so that a purge can be spread over
// several calls.
int purgePosition;

// Decides where finished shaders live. Only zone blocks can be freed one by one, so PermanentBlock
// and R_PurgeCachedShaders both ask this.
bool InZone() { return r_cache->integer && r_cacheShaders->integer; }

// The single-player program always finds shaders through the script index.
bool IndexesScripts() { return zaln::kIsSinglePlayer || r_cacheShaders->integer; }

// Memory for a finished record, stage or modifier list, cleared to zero. It comes from the zone
// when shaders are to outlive a restart, otherwise from the hunk.
void *PermanentBlock(int size) {
    void *block = InZone() ? R_ZoneAlloc(size) : ri.hunkAlloc(size, 1);
    std::memset(block, 0, static_cast<size_t>(size));
    return block;
}

int ShaderHash(const char *name) { return R_ImageNameHash(name); }

// Puts the record at the front of its chain, so a walk meets newer records of the same name before
// older ones. The old hashNext is overwritten.
void LinkShader(shaderRecord_t **table, shaderRecord_t *sh) {
    const int bucket = ShaderHash(sh->name);
    sh->hashNext = table[bucket];
    table[bucket] = sh;
}

// Walks the links rather than the records, so the head of a chain and a later member are removed
// the same way. A record that isn't in the table changes nothing.
void UnlinkShader(shaderRecord_t **table, shaderRecord_t *sh) {
    for (shaderRecord_t **at = &table[ShaderHash(sh->name)]; *at; at = &(*at)->hashNext) {
        if (*at == sh) {
            *at = sh->hashNext;
            return;
        }
    }
}

// Has to run before a new shader is filled in: the scratch is shared by every shader built, and
// anything left from the last one would leak into this one. The tcMods pointers are set after the
// clearing, and only for the first unit; the second unit stays null until a merge fills it.
void StartShader(const char *name, int lightmapIndex) {
    std::memset(&shaderUnderConstruction, 0, sizeof(shaderUnderConstruction));
    std::memset(stagesUnderConstruction, 0, sizeof(stagesUnderConstruction));
    std::memset(tcModsUnderConstruction, 0, sizeof(tcModsUnderConstruction));
    Ko_strncpyz(shaderUnderConstruction.name, name, sizeof(shaderUnderConstruction.name));
    shaderUnderConstruction.lightmapIndex = lightmapIndex;
    for (int i = 0; i < MAX_SHADER_STAGES; i++) stagesUnderConstruction[i].textures[0].tcMods = tcModsUnderConstruction[i];
}

// ---------------------------------------------------------------------------
// Sorted table

// Queued draw surfaces of this frame carry sorted shader indexes in their
// keys; those at or above the new place move up by one. The walk follows
// the flavour's command numbers and key layout.
void RekeyQueuedSurfaces(int position) {
    // Without frame data there are no queued commands and so no keys to correct.
    if (!tr.frameData) return;
    const byte *at = tr.frameData->commands.cmds;
    const byte *end = at + tr.frameData->commands.used;
    // Covers just the bits of the sort key that hold the sorted shader index; the other fields
    // must come through unchanged.
    const uint32_t fieldMask = SORT_KEY.shaderMask << SORT_KEY.shaderShift;
    while (at < end) {
        // Every command begins with its number, and its size follows from that number alone, so
        // the walk can step from one to the next.
        const int32_t id = *reinterpret_cast<const int32_t *>(at);
        switch (id) {
        case RCMD_SET_COLOR: at += sizeof(setColorCommand_t); break;
        case RCMD_STRETCH_PIC: at += sizeof(stretchPicCommand_t); break;
        case RCMD_ROTATED_PIC: at += sizeof(rotatedPicCommand_t); break;
        case RCMD_GRADIENT_PIC: at += sizeof(gradientPicCommand_t); break;
        case RCMD_DRAW_BUFFER: at += sizeof(drawBufferCommand_t); break;
        case RCMD_SWAP_BUFFERS: at += sizeof(swapBuffersCommand_t); break;
        case RCMD_DRAW_SURFACES: {
            int count = 0;
            drawSurfaceRecord_t *surfaces = R_DrawSurfacesOfCommand(at, &count);
            for (int i = 0; i < count; i++) {
                const uint32_t key = surfaces[i].sort;
                const int index = R_SplitSortKeyFields(key).sortedShader;
                // With position 5, a key holding 4 stays as it is, while 5 becomes 6 and 8 becomes
                // 9, just as the shaders themselves moved in tr.sortedShaders.
                if (index < position) continue;
                surfaces[i].sort = (key & ~fieldMask) | (static_cast<uint32_t>(index + 1) << SORT_KEY.shaderShift);
            }
            const int size = R_DrawSurfacesCommandSize();
            // A size of zero or less would keep the walk on the same command forever.
            if (size <= 0) return;
            at += size;
            break;
        }
        // A number without a known size ends the walk, since the start of the next command can't
        // be found.
        default: return;
        }
    }
}

// The caller must already have appended the shader and raised tr.numShaders, so the search starts
// at the last older entry, numShaders - 2. Shaders of equal sort keep their order of registration.
// With sorts 3, 3, 9 and a new 3, the 9 moves from place 2 to 3 and the new shader takes place 2.
void InsertSortedShader(shaderRecord_t *newShader) {
    int i = tr.numShaders - 2;
    for (; i >= 0; i--) {
        if (tr.sortedShaders[i]->sort <= newShader->sort) break;
        tr.sortedShaders[i + 1] = tr.sortedShaders[i];
        tr.sortedShaders[i + 1]->sortedIndex++;
    }
    // Sorted indexes are already baked into the keys of surfaces queued this frame. Without this
    // step those at or behind the new place would draw with the wrong shader.
    RekeyQueuedSurfaces(i + 1);
    newShader->sortedIndex = i + 1;
    tr.sortedShaders[i + 1] = newShader;
}

// ---------------------------------------------------------------------------
// Finishing

shaderRecord_t *GeneratePermanentShader() {
    // At the limit nothing is allocated or linked, and the caller gets the default shader in place
    // of its own. The name stays unknown to the live table, so each later lookup of it comes here
    // again.
    if (tr.numShaders == MAX_SHADERS) {
        ri.printMessage(PRINT_WARNING, "WARNING: GeneratePermanentShader - MAX_SHADERS hit\n");
        return tr.defaultShader;
    }
    auto *newShader = static_cast<shaderRecord_t *>(PermanentBlock(static_cast<int>(sizeof(shaderRecord_t))));
    *newShader = shaderUnderConstruction;
    // Opaque surfaces have written their depth, so their fog pass can test for equal depth.
    // Shaders that sort later get a fog pass only when their contents carry the 0x40 bit.
    if (newShader->sort <= SS_OPAQUE) newShader->fogPass = FOGPASS_EQUAL;
    else if (newShader->contents & 0x40) newShader->fogPass = FOGPASS_LEQUAL;
    else newShader->fogPass = FOGPASS_NONE;

    // index is the lasting handle into tr.shaders. sortedIndex is provisional: InsertSortedShader
    // sets the real one and shifts others as needed.
    newShader->index = newShader->sortedIndex = tr.numShaders;
    tr.shaders[tr.numShaders] = newShader;
    tr.sortedShaders[tr.numShaders] = newShader;
    tr.numShaders++;

    // The pointer array is filled only with permanent copies below. Code that walks the stages,
    // such as RestoreCachedShader, takes the first null as the end.
    for (int i = 0; i < MAX_SHADER_STAGES; i++) newShader->stages[i] = nullptr;
    for (int i = 0; i < newShader->numStages && i < MAX_SHADER_STAGES; i++) {
        if (!stagesUnderConstruction[i].active) break;
        auto *stage = static_cast<shaderStage_t *>(PermanentBlock(static_cast<int>(sizeof(shaderStage_t))));
        *stage = stagesUnderConstruction[i];
        newShader->stages[i] = stage;
        for (stageTexture_t &unit : stage->textures) {
            // A unit without modifiers gets a null pointer, not one into the scratch rows.
            // FreeShader relies on this, as it frees every tcMods pointer that is set.
            if (unit.numTcMods <= 0 || !unit.tcMods) {
                unit.tcMods = nullptr;
                continue;
            }
            // Only the modifiers in use are copied. The unit must then point at the copy, because
            // StartShader wipes the scratch rows for the next shader.
            const int size = unit.numTcMods * static_cast<int>(sizeof(tcModRecord_t));
            auto *mods = static_cast<tcModRecord_t *>(PermanentBlock(size));
            std::memcpy(mods, unit.tcMods, static_cast<size_t>(size));
            unit.tcMods = mods;
        }
    }
    InsertSortedShader(newShader);
    LinkShader(shaderHash, newShader);
    return newShader;
}

constexpr uint32_t BLEND_BITS = GLS_SRCBLEND_BITS | GLS_DSTBLEND_BITS;

bool Blends(const shaderStage_t &stage) { return (stage.stateBits & BLEND_BITS) != 0; }

// Compares every field exactly. Two stages that merge are left with one waveform, so even a small
// difference in phase or frequency would change the picture.
bool SameWave(const waveform_t &a, const waveform_t &b) {
    return a.func == b.func && a.base == b.base && a.amplitude == b.amplitude && a.phase == b.phase &&
           a.frequency == b.frequency;
}

// Stage 0 and stage 1 into one stage with two units, when a texture
// environment does their blend.
bool MergeStagesToMultitexture() {
    if (!r_ext_multitexture->integer || !glFeatures.multitexture) return false;
    shaderStage_t *stages = stagesUnderConstruction;
    if (!stages[0].active || !stages[1].active) return false;
    // The two stages may differ in blend and depth writing only. The exclusive or leaves a bit set
    // wherever they disagree, and any such bit outside those two groups, the depth test for
    // example, prevents the merge.
    if ((stages[0].stateBits ^ stages[1].stateBits) & ~(BLEND_BITS | GLS_DEPTHMASK_TRUE)) return false;

    constexpr uint32_t NONE = 0;
    // This and DST_ZERO are two spellings of the same product, source times destination, which is
    // why the table treats them alike.
    constexpr uint32_t ZERO_SRC = GLS_SRCBLEND_ZERO | GLS_DSTBLEND_SRC_COLOR;
    constexpr uint32_t DST_ZERO = GLS_SRCBLEND_DST_COLOR | GLS_DSTBLEND_ZERO;
    constexpr uint32_t ONE_ONE = GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE;
    // The first two columns are the blends of stage 0 and stage 1, then comes the environment that
    // combines their textures, then the blend of the result with the frame. An opaque lightmap
    // followed by a texture with DST_COLOR, ZERO matches the second row: the units are modulated
    // and the merged stage is drawn without blending.
    static const struct { uint32_t first, second; int env; uint32_t merged; } collapse[] = {
        {NONE, ZERO_SRC, GL_MODULATE, NONE},         {NONE, DST_ZERO, GL_MODULATE, NONE},
        {DST_ZERO, DST_ZERO, GL_MODULATE, DST_ZERO}, {ZERO_SRC, DST_ZERO, GL_MODULATE, DST_ZERO},
        {DST_ZERO, ZERO_SRC, GL_MODULATE, DST_ZERO}, {ZERO_SRC, ZERO_SRC, GL_MODULATE, DST_ZERO},
        {NONE, ONE_ONE, GL_ADD, NONE},               {ONE_ONE, ONE_ONE, GL_ADD, ONE_ONE},
    };
    const uint32_t first = stages[0].stateBits & BLEND_BITS, second = stages[1].stateBits & BLEND_BITS;
    int row = -1;
    for (int i = 0; i < static_cast<int>(sizeof(collapse) / sizeof(collapse[0])); i++) {
        if (collapse[i].first == first && collapse[i].second == second) {
            row = i;
            break;
        }
    }
    if (row < 0) return false;
    const int env = collapse[row].env;
    if (env == GL_ADD && !glConfig.textureEnvAddAvailable) return false;
    if (stages[0].rgbGen != stages[1].rgbGen || stages[0].alphaGen != stages[1].alphaGen) return false;
    // The stage colour is applied to the first unit only, before the second is added. With a
    // colour of 0.5 the units would give 0.5a + b, where two passes give 0.5a + 0.5b; the two
    // agree only for identity.
    if (env == GL_ADD && stages[0].rgbGen != RGBGEN_IDENTITY) return false;
    if (stages[0].rgbGen == RGBGEN_WAVEFORM && !SameWave(stages[0].rgbWave, stages[1].rgbWave)) return false;
    if (stages[0].alphaGen == ALPHAGEN_WAVEFORM && !SameWave(stages[0].alphaWave, stages[1].alphaWave)) return false;

    // The lightmap always ends up in the second unit, whichever stage it came from. FinalizeShader
    // looks for it there when it chooses RB_IterateLightmappedMultitexture.
    if (!stages[0].textures[0].isLightmap) {
        stages[0].textures[1] = stages[1].textures[0];
    } else {
        stages[0].textures[1] = stages[0].textures[0];
        stages[0].textures[0] = stages[1].textures[0];
    }
    // The low eight bits give way to the blend of the matched row; the rest of stage 0's state
    // stays.
    stages[0].stateBits = (stages[0].stateBits & ~0xffu) | collapse[row].merged;
    shaderUnderConstruction.multitextureEnv = env;
    // Closes the gap left by stage 1. The last slot has to be cleared, or it would remain as a
    // second copy of the stage before it.
    std::memmove(&stages[1], &stages[2], sizeof(shaderStage_t) * (MAX_SHADER_STAGES - 2));
    std::memset(&stages[MAX_SHADER_STAGES - 1], 0, sizeof(shaderStage_t));
    return true;
}

// The single-player program's vertex lighting draws a shader of several
// stages as one: an opaque shader keeps the texture of its most plainly
// drawn stage (lightmaps last), lit by the vertexes or the light grid;
// others keep their first stage that is no lightmap.
void CollapseForVertexLight(int count) {
    shaderRecord_t &sh = shaderUnderConstruction;
    shaderStage_t *stages = stagesUnderConstruction;
    if (sh.sort == SS_OPAQUE) {
        // The lowest rank possible is -100 - 5 - 5 - 3 = -113, so the first active stage always
        // beats the starting value. On a tie the earlier stage stays. A lightmap at -100 loses to
        // a plain texture at 0, and also to a scrolling one at -5.
        int best = 0, bestRank = -999999;
        for (int i = 0; i < count && i < MAX_SHADER_STAGES; i++) {
            const shaderStage_t &stage = stages[i];
            if (!stage.active) continue;
            int rank = 0;
            if (stage.textures[0].isLightmap) rank -= 100;
            if (stage.textures[0].tcGen != TCGEN_TEXTURE) rank -= 5;
            if (stage.textures[0].numTcMods > 0) rank -= 5;
            if (stage.rgbGen != RGBGEN_IDENTITY && stage.rgbGen != RGBGEN_IDENTITY_LIGHTING) rank -= 3;
            if (rank > bestRank) {
                bestRank = rank;
                best = i;
            }
        }
        // Only the texture unit moves over. Stage 0 keeps its other state, so the blend is removed
        // and depth writing turned on next, as an opaque surface needs.
        stages[0].textures[0] = stages[best].textures[0];
        stages[0].stateBits = (stages[0].stateBits & ~BLEND_BITS) | GLS_DEPTHMASK_TRUE;
        stages[0].alphaGen = ALPHAGEN_SKIP;
        // Without a lightmap index the surface is lit from the light grid; otherwise the colours
        // stored in its vertexes stand in for the lightmap.
        stages[0].rgbGen = sh.lightmapIndex == LIGHTMAP_NONE ? RGBGEN_LIGHTING_DIFFUSE : RGBGEN_EXACT_VERTEX;
    } else {
        if (stages[0].textures[0].isLightmap) stages[0] = stages[1];
        const auto waveIs = [](const shaderStage_t &stage, int func) {
            return stage.rgbGen == RGBGEN_WAVEFORM && stage.rgbWave.func == func;
        };
        // Pairs like these fade one stage in while the other fades out. A single remaining stage
        // would fade away with nothing to replace it, so it gets a constant colour.
        if (stages[0].rgbGen == RGBGEN_ONE_MINUS_ENTITY || stages[1].rgbGen == RGBGEN_ONE_MINUS_ENTITY ||
            (waveIs(stages[0], GENFUNC_SAWTOOTH) && waveIs(stages[1], GENFUNC_INVERSE_SAWTOOTH)) ||
            (waveIs(stages[0], GENFUNC_INVERSE_SAWTOOTH) && waveIs(stages[1], GENFUNC_SAWTOOTH)))
            stages[0].rgbGen = RGBGEN_IDENTITY_LIGHTING;
    }
    // Later stages must go: the caller sets the count to 1 afterwards and expects nothing active
    // behind stage 0.
    for (int i = 1; i < MAX_SHADER_STAGES; i++) {
        if (stages[i].active) std::memset(&stages[i], 0, sizeof(stages[i]));
    }
}

// The common end of scripted, implicit and built-in shaders. It works on the scratch in place, so
// the changes made here are still there after it returns; R_InitShaderSystem builds the stencil
// shadow shader on that.
shaderRecord_t *FinalizeShader() {
    shaderRecord_t &sh = shaderUnderConstruction;
    shaderStage_t *stages = stagesUnderConstruction;
    // A sky overrides any sort set before. Polygon offset only fills in a sort that is still
    // unset, which SS_BAD stands for.
    if (sh.isSky) sh.sort = SS_SKY;
    if (sh.polygonOffset && sh.sort == SS_BAD) sh.sort = SS_DECAL;

    bool hasLightmapStage = false;
    int count = 0;
    while (count < MAX_SHADER_STAGES && stages[count].active) {
        shaderStage_t &stage = stages[count];
        if (!stage.textures[0].images[0]) {
            ri.printMessage(PRINT_WARNING, "Shader %s has a stage with no image\n", sh.name);
            stage.active = 0;
            count++;
            continue;
        }
        if (stage.isDetail && !r_detailtextures->integer) {
            // Later stages move down into this slot. count isn't raised, so the next round
            // examines the stage that has just arrived here.
            std::memmove(&stages[count], &stages[count + 1], sizeof(shaderStage_t) * (MAX_SHADER_STAGES - 1 - count));
            std::memset(&stages[MAX_SHADER_STAGES - 1], 0, sizeof(shaderStage_t));
            continue;
        }
        stageTexture_t &unit = stage.textures[0];
        // TCGEN_BAD means no texture coordinates were chosen; a choice already made is kept even
        // for a lightmap.
        if (unit.isLightmap) {
            if (unit.tcGen == TCGEN_BAD) unit.tcGen = TCGEN_LIGHTMAP;
            hasLightmapStage = true;
        } else if (unit.tcGen == TCGEN_BAD) {
            unit.tcGen = TCGEN_TEXTURE;
        }
        // Fog is worked into the stages only if the first one blends too, that is, if the frame
        // shows through the shader as a whole. Which channels fade follows from the blend: an
        // additive stage vanishes as its colour goes to black, an alpha-blended one as its alpha
        // goes to zero, and a premultiplied one needs both.
        if (Blends(stage) && Blends(stages[0])) {
            const uint32_t blend = stage.stateBits & BLEND_BITS;
            if (blend == (GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE) ||
                blend == (GLS_SRCBLEND_ZERO | GLS_DSTBLEND_ONE_MINUS_SRC_COLOR))
                stage.fogAdjust = FOGADJUST_RGB;
            else if (blend == (GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA))
                stage.fogAdjust = FOGADJUST_ALPHA;
            else if (blend == (GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA))
                stage.fogAdjust = FOGADJUST_RGBA;
            // The first blending stage that gets here settles an unset sort. One that writes depth
            // sorts as see-through, one that doesn't sorts with the ordinary blends.
            if (sh.sort == SS_BAD) sh.sort = (stage.stateBits & GLS_DEPTHMASK_TRUE) ? SS_SEE_THROUGH : SS_BLEND;
        }
        count++;
    }
    if (sh.sort == SS_BAD) sh.sort = SS_OPAQUE;
    if (zaln::kIsSinglePlayer && count > 1 && r_vertexLight->integer && !r_uifullscreen->integer) {
        // Must run before the lightmap index is dropped below, because it reads that index to
        // choose between vertex colours and the light grid.
        CollapseForVertexLight(count);
        count = 1;
        hasLightmapStage = false;
    } else if (count > 1 && MergeStagesToMultitexture()) {
        // Two merged stages now count as one, which opens the way to the lightmapped fast iterator
        // below.
        count--;
    }
    // Dropping the index has an effect on lookups: R_LookupShader lets a record with a negative
    // index answer for any lightmap, so the surfaces of all lightmaps can share this one.
    if (sh.lightmapIndex >= 0 && !hasLightmapStage) {
        ri.printMessage(PRINT_DEVELOPER, "WARNING: shader '%s' has lightmap but no lightmap stage!\n", sh.name);
        sh.lightmapIndex = LIGHTMAP_NONE;
    }
    // Every sky keeps the sky's sort, with or without stages of its own.
    if (count == 0 && !sh.isSky) sh.sort = SS_FOG;

    sh.stageIterator = RB_IterateGenericStages;
    if (sh.isSky) {
        sh.stageIterator = RB_IterateSkyStage;
    } else if (!r_ignoreFastPath->integer && count == 1) {
        // The fast iterators handle one exact pattern each. Offsets, deforms or any other
        // generator for colour, alpha or coordinates leave the shader with the generic iterator.
        const shaderStage_t &stage = stages[0];
        const bool plain = !sh.polygonOffset && !sh.numDeforms;
        if (plain && stage.rgbGen == RGBGEN_LIGHTING_DIFFUSE && stage.alphaGen == ALPHAGEN_IDENTITY &&
            stage.textures[0].tcGen == TCGEN_TEXTURE && !sh.multitextureEnv)
            sh.stageIterator = RB_IterateVertexLit;
        else if (plain && stage.rgbGen == RGBGEN_IDENTITY && stage.alphaGen == ALPHAGEN_IDENTITY &&
                 stage.textures[0].tcGen == TCGEN_TEXTURE && stage.textures[1].tcGen == TCGEN_LIGHTMAP &&
                 sh.multitextureEnv)
            sh.stageIterator = RB_IterateLightmappedMultitexture;
    }
    // With the setting at 2 the preference goes back to 0 after each shader, so it doesn't carry
    // over to the images of the next.
    if (r_ext_compressed_textures->integer == 2) shaderGlobals.imageCompressionPreference = 0;
    sh.numStages = count;
    return GeneratePermanentShader();
}

// ---------------------------------------------------------------------------
// Script text

// Reads a candidate name at a recorded position: whether it is the name,
// with the cursor behind it.
bool NameAt(const char **cursor, const char *name) {
    const char *token = Com_ReadToken(cursor, 1);
    return token[0] && !Ko_strcmpnocase(token, name);
}

// The text behind the name's first candidate in text order, or null.
const char *FindShaderInScripts(const char *name) {
    // No text, as when no script files were found, means every name is built implicitly.
    if (!scriptText) return nullptr;
    if (IndexesScripts() && scriptIndexPool) {
        for (const scriptIndexEntry_t *entry = &scriptIndexHeads[ShaderHash(name)]; entry && entry->position;
             entry = entry->next) {
            // Names of other shaders can share the bucket, so the word at the recorded position is
            // read again and compared. On a match the cursor stands behind the name, where
            // R_ParseShaderBody begins.
            const char *cursor = entry->position;
            if (NameAt(&cursor, name)) return cursor;
        }
        // The index covers the whole text, so a name it doesn't hold needs no walk through the
        // scripts.
        return nullptr;
    }
    // Without an index the text is walked from the top. Bodies are skipped whole, so a word inside
    // one can't be taken for a shader name, and only the first word of a line is compared.
    const char *cursor = scriptText;
    for (;;) {
        const char *token = Com_ReadToken(&cursor, 1);
        if (!token[0]) return nullptr;
        if (!std::strcmp(token, "{")) {
            Com_SkipBlock(&cursor);
            continue;
        }
        if (!Ko_strcmpnocase(token, name)) return cursor;
        Com_SkipLine(&cursor);
    }
}

void IndexScriptText() {
    std::memset(scriptIndexHeads, 0, sizeof(scriptIndexHeads));
    std::memset(scriptIndexTails, 0, sizeof(scriptIndexTails));
    // The pool is allocated at full size before anything is counted, because the text is read only
    // once.
    scriptIndexPool = static_cast<scriptIndexEntry_t *>(
        ri.hunkAlloc(static_cast<int>(sizeof(scriptIndexEntry_t) * MAX_SHADER_STRING_POINTERS), 1));
    scriptIndexUsed = 0;
    const char *cursor = scriptText;
    for (;;) {
        // The position in front of the word is kept, so that a lookup can read the name again and
        // check it.
        const char *before = cursor;
        const char *token = Com_ReadToken(&cursor, 1);
        if (!token[0]) break;
        // A stray closing brace is passed over instead of being indexed as a name.
        if (!std::strcmp(token, "}")) continue;
        if (!std::strcmp(token, "{")) {
            Com_SkipBlock(&cursor);
            continue;
        }
        const int bucket = ShaderHash(token);
        scriptIndexEntry_t *head = &scriptIndexHeads[bucket];
        if (!head->position) {
            head->position = before;
            scriptIndexTails[bucket] = head;
        } else {
            if (scriptIndexUsed == MAX_SHADER_STRING_POINTERS)
                R_Error(ERRLVL_DROP, "MAX_SHADER_STRING_POINTERS exceeded, too many shaders");
            scriptIndexEntry_t *entry = &scriptIndexPool[scriptIndexUsed++];
            entry->position = before;
            entry->next = nullptr;
            // Entries are added at the tail so each chain keeps text order. If a name is defined
            // twice, the earlier text wins, just as in the walk without an index.
            scriptIndexTails[bucket]->next = entry;
            scriptIndexTails[bucket] = entry;
        }
        Com_SkipLine(&cursor);
    }
}

void LoadShaderScripts() {
    // Both pointers are dropped first, so the early return below leaves lookups with no scripts at
    // all instead of the text of an earlier start.
    scriptText = nullptr;
    scriptIndexPool = nullptr;
    int numFiles = 0;
    char **files = ri.fileList("scripts", ".shader", &numFiles);
    if (!files || numFiles <= 0) {
        ri.printMessage(PRINT_WARNING, "WARNING: no shader files found\n");
        if (files) ri.fileListFree(files);
        return;
    }
    if (numFiles > MAX_SHADER_FILES) numFiles = MAX_SHADER_FILES;
    char *buffers[MAX_SHADER_FILES];
    int lengths[MAX_SHADER_FILES];
    long total = 0;
    for (int i = 0; i < numFiles; i++) {
        char joined[MAX_QPATH * 2], path[MAX_QPATH];
        std::snprintf(joined, sizeof(joined), "scripts/%s", files[i]);
        Ko_strncpyz(path, joined, sizeof(path));
        ri.printMessage(zaln::kIsSinglePlayer ? PRINT_ALL : PRINT_DEVELOPER, "...loading '%s'\n", path);
        void *data = nullptr;
        lengths[i] = ri.fileRead(path, &data);
        if (!data || lengths[i] < 0) {
            // Everything read so far and the file list are released before the error is raised,
            // because R_Error with a drop level doesn't come back here.
            for (int k = 0; k < i; k++) ri.fileFree(buffers[k]);
            ri.fileListFree(files);
            R_Error(ERRLVL_DROP, "Couldn't load %s", path);
        }
        buffers[i] = static_cast<char *>(data);
        total += lengths[i];
    }
    // Leaves two spare bytes per file and one for the end, of which the loop uses one newline per
    // file and the terminator. Files of 10 and 20 bytes reserve 35 and fill 33.
    scriptText = static_cast<char *>(ri.hunkAlloc(static_cast<int>(total + numFiles * 2 + 1), 1));
    char *out = scriptText;
    // Copied in reverse, so a shader defined in two files is taken from the one listed last. The
    // newline before each file keeps its first word apart from the last word of the file copied
    // before it, and ends a line comment left open there.
    for (int i = numFiles - 1; i >= 0; i--) {
        *out++ = '\n';
        std::memcpy(out, buffers[i], static_cast<size_t>(lengths[i]));
        out += lengths[i];
    }
    *out = '\0';
    // The buffers are temporary hunk blocks: freed newest first.
    for (int i = numFiles - 1; i >= 0; i--) ri.fileFree(buffers[i]);
    ri.fileListFree(files);
    // Comes after the terminator is written, since the index reads the text up to its end.
    if (IndexesScripts()) IndexScriptText();
}

// ---------------------------------------------------------------------------
// Cache

// A cached shader with all its images back, made live again; null when it
// cannot be.
shaderRecord_t *RestoreCachedShader(const char *name, int lightmapIndex, int bucket) {
    for (shaderRecord_t *sh = cachedHash[bucket]; sh; sh = sh->hashNext) {
        // Unlike the live lookup, the lightmap index has to match exactly here.
        if (Ko_strcmpnocase(sh->name, name) || sh->lightmapIndex != lightmapIndex) continue;
        // Skies are never taken from the cache; returning null sends the lookup on to build the
        // shader again.
        if (sh->isSky) return nullptr;
        // The live table keeps its limit: such a shader is built anew,
        // which gives the limit's warning.
        if (tr.numShaders == MAX_SHADERS) return nullptr;
        // All images of both units must come back before any table is changed. If one fails, the
        // record is still whole in the cache and the caller builds a new shader.
        for (int i = 0; i < MAX_SHADER_STAGES && sh->stages[i]; i++) {
            for (const stageTexture_t &unit : sh->stages[i]->textures) {
                for (textureImage_t *image : unit.images)
                    if (image && !R_RestoreCachedImage(image)) return nullptr;
            }
        }
        // Has to come before LinkShader, which overwrites the hashNext that holds the cached chain
        // together.
        UnlinkShader(cachedHash, sh);
        // The slot is emptied so that R_PurgeCachedShaders doesn't free a record that is live
        // again.
        for (int i = 0; i < MAX_SHADERS; i++) {
            if (cachedShaders[i] == sh) {
                cachedShaders[i] = nullptr;
                break;
            }
        }
        LinkShader(shaderHash, sh);
        // A remap belongs to the previous cycle and may point at a shader that hasn't come back.
        sh->remappedShader = nullptr;
        // The old indexes mean nothing in the new tables. The record is appended and counted
        // first, as InsertSortedShader expects.
        sh->index = sh->sortedIndex = tr.numShaders;
        tr.shaders[tr.numShaders] = sh;
        tr.sortedShaders[tr.numShaders] = sh;
        tr.numShaders++;
        InsertSortedShader(sh);
        return sh;
    }
    return nullptr;
}

// Frees from the inside out: the modifier lists hang on the stage and the stages on the record, so
// each pointer is read before its holder goes. Works only for records that came from the zone.
void FreeShader(shaderRecord_t *sh) {
    for (shaderStage_t *stage : sh->stages) {
        if (!stage) continue;
        for (stageTexture_t &unit : stage->textures)
            if (unit.tcMods) R_ZoneFree(unit.tcMods);
        R_ZoneFree(stage);
    }
    R_ZoneFree(sh);
}

// ---------------------------------------------------------------------------
// Implicit shaders

shaderRecord_t *ImplicitShader(const char *name, int lightmapIndex, int mipRawImage) {
    char fileName[MAX_QPATH];
    Ko_strncpyz(fileName, name, sizeof(fileName));
    Com_EnsureExtension(fileName, sizeof(fileName), ".tga");
    // One argument sets both image flags and the wrap mode: nonzero asks for a repeating texture,
    // zero for a clamped one.
    textureImage_t *image =
        R_FindImageFile(fileName, mipRawImage, mipRawImage, mipRawImage ? GL_REPEAT : R_ClampWrapMode());
    shaderRecord_t &sh = shaderUnderConstruction;
    // The record is still finished and linked, marked as defaulted and without stages. Later
    // lookups then find it in the live table and don't search for the image again.
    if (!image) {
        ri.printMessage(PRINT_DEVELOPER, "Couldn't find image for shader %s\n", name);
        sh.defaulted = 1;
        return FinalizeShader();
    }
    shaderStage_t *stages = stagesUnderConstruction;
    stages[0].textures[0].images[0] = image;
    if (lightmapIndex == LIGHTMAP_NONE) {
        stages[0].rgbGen = RGBGEN_LIGHTING_DIFFUSE;
        stages[0].stateBits = GLS_DEFAULT;
    } else if (lightmapIndex == LIGHTMAP_BY_VERTEX) {
        stages[0].rgbGen = RGBGEN_EXACT_VERTEX;
        stages[0].alphaGen = ALPHAGEN_SKIP;
        stages[0].stateBits = GLS_DEFAULT;
    } else if (lightmapIndex == LIGHTMAP_2D) {
        // For pictures drawn on the screen: colour and alpha come from the vertexes, the picture
        // blends by its alpha, and depth is not tested.
        stages[0].rgbGen = RGBGEN_VERTEX;
        stages[0].alphaGen = ALPHAGEN_VERTEX;
        stages[0].stateBits = GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA;
    } else {
        // Without lightmaps a white image takes the lightmap's place, so the second stage still
        // has something to multiply.
        if (lightmapIndex == LIGHTMAP_WHITE || !tr.lightmaps) {
            stages[0].textures[0].images[0] = tr.whiteImage;
            stages[0].rgbGen = RGBGEN_IDENTITY_LIGHTING;
        } else {
            // The index is within range here, as R_LookupShader has already replaced one past
            // tr.numLightmaps.
            stages[0].textures[0].images[0] = tr.lightmaps[lightmapIndex];
            stages[0].textures[0].isLightmap = 1;
            stages[0].rgbGen = RGBGEN_IDENTITY;
        }
        stages[0].stateBits = GLS_DEFAULT;
        // The texture multiplies what stage 0 drew. With a real lightmap both stages have identity
        // colour, so MergeStagesToMultitexture can join them; the white image uses another rgbGen
        // and stays at two stages.
        stages[1].active = 1;
        stages[1].textures[0].images[0] = image;
        stages[1].rgbGen = RGBGEN_IDENTITY;
        stages[1].stateBits = GLS_SRCBLEND_DST_COLOR | GLS_DSTBLEND_ZERO;
    }
    stages[0].active = 1;
    return FinalizeShader();
}

// RE_LoadShader's rule with a lightmap index.
int RegisterShader(const char *name, int lightmapIndex, int mipRawImage) {
    // The name must not be null, since its length is taken before R_LookupShader gets to check it.
    if (std::strlen(name) >= static_cast<size_t>(MAX_QPATH)) {
        ri.printMessage(PRINT_ALL, "Shader name exceeds MAX_QPATH\n");
        return 0;
    }
    shaderRecord_t *sh = R_LookupShader(name, lightmapIndex, mipRawImage);
    // Failure and the default shader share handle 0: R_InitShaderSystem builds the default shader
    // first, so 0 always names a valid entry.
    return sh->defaulted ? 0 : sh->index;
}

}  // namespace

// Tries the live table, then the cache, then the scripts, then the image of that name, and stops
// at the first that answers. A missing name still yields a record, marked as defaulted, so callers
// test that flag rather than null.
shaderRecord_t *R_LookupShader(const char *name, int lightmapIndex, int mipRawImage) {
    if (!name || !name[0]) return tr.defaultShader;
    // A lightmap the map doesn't have would index past tr.lightmaps later, so the surface falls
    // back to its vertex colours. With 4 lightmaps, index 4 is already replaced.
    if (lightmapIndex >= 0 && lightmapIndex >= tr.numLightmaps) lightmapIndex = LIGHTMAP_BY_VERTEX;
    char stripped[MAX_QPATH];
    Com_DropExtensionBounded(name, stripped, sizeof(stripped));
    const int bucket = ShaderHash(stripped);
    for (shaderRecord_t *sh = shaderHash[bucket]; sh; sh = sh->hashNext) {
        if (Ko_strcmpnocase(sh->name, stripped)) continue;
        // A record with a negative index also serves requests for a real lightmap, such as one
        // whose index FinalizeShader dropped for want of a lightmap stage. Without this, every
        // lightmap would build its own copy.
        if (sh->lightmapIndex == lightmapIndex || (sh->lightmapIndex < 0 && lightmapIndex >= 0)) return sh;
    }
    if (r_cacheShaders->integer && numCachedShaders) {
        if (shaderRecord_t *sh = RestoreCachedShader(stripped, lightmapIndex, bucket)) return sh;
    }
    // Clears the scratch for whichever builder follows; both the parser and ImplicitShader only
    // fill in what they need.
    StartShader(stripped, lightmapIndex);
    if (const char *text = FindShaderInScripts(stripped)) {
        if (r_printShaders->integer) ri.printMessage(PRINT_ALL, "*SHADER* %s\n", name);
        // A body that fails to parse is finished all the same, so the name is known and isn't
        // parsed at every lookup.
        if (!R_ParseShaderBody(&text)) shaderUnderConstruction.defaulted = 1;
        return FinalizeShader();
    }
    return ImplicitShader(stripped, lightmapIndex, mipRawImage);
}

// Finds only shaders that are already live and never builds one. The lightmap index is ignored, so
// of several records with the name the newest is returned.
shaderRecord_t *R_LookupShaderByName(const char *name) {
    if (!name || !name[0]) return tr.defaultShader;
    char stripped[MAX_QPATH];
    Com_DropExtensionBounded(name, stripped, sizeof(stripped));
    for (shaderRecord_t *sh = shaderHash[ShaderHash(stripped)]; sh; sh = sh->hashNext)
        if (!Ko_strcmpnocase(sh->name, stripped)) return sh;
    return tr.defaultShader;
}

shaderRecord_t *R_GetShaderByHandle(int handle) {
    if (handle < 0 || handle >= tr.numShaders) {
        // A warning in the single-player program, a developer's note elsewhere.
        ri.printMessage(zaln::kIsSinglePlayer ? PRINT_WARNING : PRINT_DEVELOPER,
                        "R_GetShaderByHandle: out of range hShader '%d'\n", handle);
        return tr.defaultShader;
    }
    // Handles are places in registration order, which don't move when a later shader is inserted
    // into the sorted table.
    return tr.shaders[handle];
}

int RE_LoadShader(const char *name) { return RegisterShader(name, LIGHTMAP_2D, 1); }
int RE_LoadShaderWithoutMips(const char *name) { return RegisterShader(name, LIGHTMAP_2D, 0); }

void R_RemapShader(const char *oldName, const char *newName, const char *timeOffsetText) {
    // Takes a live shader of any lightmap, or registers the name with lightmap 0. A failed
    // registration gives handle 0, which leads back to the default shader, so one comparison
    // covers both ways of failing.
    const auto find = [](const char *name) {
        shaderRecord_t *sh = R_LookupShaderByName(name);
        if (sh == tr.defaultShader) sh = R_GetShaderByHandle(RegisterShader(name, 0, 1));
        return sh;
    };
    shaderRecord_t *oldShader = find(oldName);
    if (oldShader == tr.defaultShader) {
        ri.printMessage(PRINT_WARNING, "WARNING: R_RemapShader: shader %s not found\n", oldName);
        return;
    }
    shaderRecord_t *newShader = find(newName);
    if (newShader == tr.defaultShader) {
        ri.printMessage(PRINT_WARNING, "WARNING: R_RemapShader: new shader %s not found\n", newName);
        return;
    }
    char stripped[MAX_QPATH];
    Com_DropExtensionBounded(oldName, stripped, sizeof(stripped));
    // One name can have a record for each lightmap, and all of them are redirected. A record that
    // is itself the new shader gets null, so none points at itself; this also undoes an earlier
    // remap of it.
    for (shaderRecord_t *sh = shaderHash[ShaderHash(stripped)]; sh; sh = sh->hashNext) {
        if (Ko_strcmpnocase(sh->name, stripped)) continue;
        sh->remappedShader = sh == newShader ? nullptr : newShader;
    }
    // The offset is stored in the new shader, so it applies wherever that shader is drawn. Null
    // text leaves the present offset alone.
    if (timeOffsetText) newShader->timeOffset = static_cast<float>(std::atof(timeOffsetText));
}

void R_InitShaderSystem() {
    // The single-player program's shaders publish their fog in these.
    if constexpr (zaln::kIsSinglePlayer) {
        for (const char *name : {"r_waterFogColor", "r_mapFogColor", "r_savegameFogColor"}) ri.cvarSetValue(name, "0");
    }
    ri.printMessage(PRINT_ALL, "Initializing Shaders\n");
    // Only the links are dropped; no record is freed. Shaders meant to survive must have been
    // handed to the cache by R_SaveShadersForCache before this.
    std::memset(shaderHash, 0, sizeof(shaderHash));
    tr.numShaders = 0;
    R_ResetFogSwitch();

    // Must be the first shader built: it takes index 0, the handle that stands for failure, and
    // later code falls back on tr.defaultShader.
    StartShader("<default>", LIGHTMAP_NONE);
    stagesUnderConstruction[0].active = 1;
    stagesUnderConstruction[0].textures[0].images[0] = tr.defaultImage;
    stagesUnderConstruction[0].stateBits = GLS_DEFAULT;
    tr.defaultShader = FinalizeShader();

    // The stencil shadow keeps the default shader's stage.
    Ko_strncpyz(shaderUnderConstruction.name, "<stencil shadow>", sizeof(shaderUnderConstruction.name));
    // Set by hand because the first FinalizeShader already left a sort in the scratch, and a sort
    // that is set isn't chosen again.
    shaderUnderConstruction.sort = SS_STENCIL_SHADOW;
    tr.stencilShadowShader = FinalizeShader();

    // Has to come before the lookups by name below, or they would miss their script bodies and be
    // built from images.
    LoadShaderScripts();
    // The single-player program has no projection shadows; its spot-light
    // flares take that place.
    if constexpr (zaln::kIsSinglePlayer) tr.spotLightShader = R_LookupShader("spotLight", LIGHTMAP_NONE, 1);
    else tr.projectionShadowShader = R_LookupShader("projectionShadow", LIGHTMAP_NONE, 1);
    tr.flareShader = R_LookupShader("flareShader", LIGHTMAP_NONE, 1);
    tr.sunflareShader = R_LookupShader("sunflare1", LIGHTMAP_NONE, 1);
    tr.dlightShader = R_LookupShader("dlightshader", LIGHTMAP_NONE, 1);

    // Only when nothing is cached, as on a first start. Each word of the file is registered as a
    // model name, which loads the models ahead of use.
    if (r_cacheShaders->integer && !numCachedShaders) {
        void *data = nullptr;
        const int length = ri.fileRead("shader.cache", &data);
        if (data && length > 0) {
            const char *cursor = static_cast<const char *>(data);
            for (;;) {
                const char *token = Com_ReadToken(&cursor, 1);
                if (!token[0]) break;
                char name[MAX_QPATH];
                Ko_strncpyz(name, token, sizeof(name));
                RE_RegisterModel(name);
            }
        }
        if (data) ri.fileFree(data);
    }
}

// Keeps pointers to the records, not copies, so it needs shaders that live in the zone. It must
// run while the live table and its hash chains are still whole, before R_InitShaderSystem clears
// them.
void R_SaveShadersForCache() {
    if (!r_cache->integer || !r_cacheShaders->integer) return;
    std::memcpy(cachedShaders, tr.shaders, sizeof(cachedShaders));
    std::memcpy(cachedHash, shaderHash, sizeof(cachedHash));
    numCachedShaders = tr.numShaders;
    purgePosition = 0;
}

// Drops at most count shaders per call and goes on from there next time. With 10 cached and a
// count of 4, three calls drop 4, 4 and 2, and the last one resets the cache. A negative count is
// never reached, so it purges everything at once.
void R_PurgeCachedShaders(int count) {
    if (!numCachedShaders) return;
    const bool free = InZone();
    int purged = 0;
    for (; purgePosition < MAX_SHADERS; purgePosition++) {
        shaderRecord_t *sh = cachedShaders[purgePosition];
        if (!sh) continue;
        // Tested only after another cached shader is found. A call that drops exactly the last
        // ones therefore runs on to the end and resets the cache at once.
        if (purged == count) return;
        if (free) FreeShader(sh);
        cachedShaders[purgePosition] = nullptr;
        purged++;
    }
    std::memset(cachedHash, 0, sizeof(cachedHash));
    numCachedShaders = 0;
    purgePosition = 0;
}

// The number stored at saving. Restoring a shader doesn't lower it; it falls to 0 only when the
// purge is complete, so it tells whether a cache exists rather than how much is left.
int R_CachedShaderCount() { return numCachedShaders; }

// Any argument switches from registration order to sort order. Each row shows the stage count, L
// for a lightmap, the two-unit environment, E for a script, the iterator and the name; blanks of
// equal width keep the columns in line.
void R_ListShaders_f() {
    ri.printMessage(PRINT_ALL, "-----------------------\n");
    const bool sorted = ri.commandArgCount() > 1;
    for (int i = 0; i < tr.numShaders; i++) {
        const shaderRecord_t *sh = sorted ? tr.sortedShaders[i] : tr.shaders[i];
        ri.printMessage(PRINT_ALL, "%i ", sh->numStages);
        ri.printMessage(PRINT_ALL, sh->lightmapIndex >= 0 ? "L " : "  ");
        const char *env = sh->multitextureEnv == GL_ADD        ? "MT(a) "
                          : sh->multitextureEnv == GL_MODULATE ? "MT(m) "
                          : sh->multitextureEnv == GL_DECAL    ? "MT(d) "
                                                               : "      ";
        ri.printMessage(PRINT_ALL, "%s", env);
        ri.printMessage(PRINT_ALL, sh->fromScript ? "E " : "  ");
        const char *iterator = sh->stageIterator == RB_IterateGenericStages             ? "gen "
                               : sh->stageIterator == RB_IterateSkyStage                ? "sky "
                               : sh->stageIterator == RB_IterateLightmappedMultitexture ? "lmmt"
                               : sh->stageIterator == RB_IterateVertexLit               ? "vlt "
                                                                                        : "    ";
        ri.printMessage(PRINT_ALL, "%s", iterator);
        ri.printMessage(PRINT_ALL, sh->defaulted ? ": %s (DEFAULTED)\n" : ": %s\n", sh->name);
    }
    ri.printMessage(PRINT_ALL, "%i total shaders\n", tr.numShaders);
    ri.printMessage(PRINT_ALL, "------------------\n");
}
