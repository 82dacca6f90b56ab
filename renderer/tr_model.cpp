// The model registry: names to handles, the file kinds tried in order, the
// bounds query and the lists; and the model cache, a block of its own that
// carries the vertex-animated models of one level into the next so that
// they need not be read again.
#include "renderer/tr_local.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int MODEL_CACHE_BYTES = 0x1800000;

modelRecord_t *models[MAX_MOD_KNOWN];
int numModels;

// The cache block and the records whose data lies in it.
byte *cacheBlock;
int cacheSize;
int cacheFill;
modelRecord_t cachedModels[MAX_MOD_KNOWN];
int numCachedModels;

bool CachingModels() { return r_cache->integer && r_cacheModels->integer; }

// The single-player program keeps the cache block only while r_cache is
// set; the others reserve it whatever r_cache holds. A renderer shut down
// before its first start has registered no r_cache and holds no block.
bool CacheBlockKept() { return !zaln::kIsSinglePlayer || (r_cache && r_cache->integer); }

int StoredSize(const modelRecord_t *model, int level) {
    if (model->kind == MODEL_MD3 && model->md3[level]) return model->md3[level]->ofsEnd;
    if (model->kind == MODEL_MDC && model->mdc[level]) return model->mdc[level]->ofsEnd;
    return 0;
}

void *StoredData(const modelRecord_t *model, int level) {
    return model->kind == MODEL_MD3 ? static_cast<void *>(model->md3[level])
                                    : static_cast<void *>(model->mdc[level]);
}

void SetStoredData(modelRecord_t *model, int level, void *data) {
    if (model->kind == MODEL_MD3) model->md3[level] = static_cast<md3FileHeader_t *>(data);
    else model->mdc[level] = static_cast<mdcFileHeader_t *>(data);
}

// Copies the levels of a vertex-animated model into fresh blocks: the
// coarsest one, and every finer one whose data is not the next coarser
// level's (a shared level shares the coarser level's copy too).
template <class Allocate>
void CopyLevels(const modelRecord_t *from, modelRecord_t *to, Allocate allocate) {
    for (int level = MODEL_LEVELS - 1; level >= 0; level--) {
        if (level >= from->numLods) continue;
        const int size = StoredSize(from, level);
        if (size <= 0) continue;
        if (level + 1 < MODEL_LEVELS && level + 1 < from->numLods &&
            StoredData(from, level) == StoredData(from, level + 1)) {
            SetStoredData(to, level, StoredData(to, level + 1));
            continue;
        }
        void *data = allocate(size);
        std::memcpy(data, StoredData(from, level), static_cast<size_t>(size));
        SetStoredData(to, level, data);
    }
}

// The shader references of every surface point at this cycle's shaders.
template <class Header, class Surface>
void ResolveShaderReferences(Header *header) {
    byte *surface = reinterpret_cast<byte *>(header) + header->ofsSurfaces;
    for (int i = 0; i < header->numSurfaces; i++) {
        auto *s = reinterpret_cast<Surface *>(surface);
        auto *refs = reinterpret_cast<md3ShaderRef_t *>(surface + s->ofsShaders);
        for (int j = 0; j < s->numShaders; j++) {
            shaderRecord_t *shader = R_FindModelShader(refs[j].name);
            refs[j].shaderIndex = R_ShaderIsDefault(shader) ? 0 : shader->index;
        }
        surface += s->ofsEnd;
    }
}

void ReplaceLastCharacter(char *name, char c) {
    const size_t n = std::strlen(name);
    if (n) name[n - 1] = c;
}

// A model that failed keeps its record under the name, so that later
// registrations give 0 at once, but nothing of what loaded before the
// failure: the listing must not show it as a model with data.
int Fail(modelRecord_t *model) {
    model->kind = MODEL_BAD;
    model->dataSize = 0;
    model->numLods = 0;
    for (int level = 0; level < MD3_MAX_LODS; level++) {
        model->md3[level] = nullptr;
        model->mdc[level] = nullptr;
    }
    model->mdsData = nullptr;
    return 0;
}

// What reading one level of a vertex-animated model came to. A missing
// file only skips its level; a file that would not load ends the levels.
enum class levelLoad_t { MISSING, FAILED, LOADED, UNKNOWN_KIND };

// Reads and loads one level of a vertex-animated model; a file of another
// kind makes the model bad.
levelLoad_t LoadLevel(modelRecord_t *model, const char *name, int level) {
    char fileName[MAX_QPATH];
    if (level == 0) {
        Ko_strncpyz(fileName, name, sizeof(fileName));
    } else {
        // The name without its extension, then "_N.md3"; a name that would
        // not fit has no such level.
        const char *dot = std::strrchr(name, '.');
        const int stem = dot ? static_cast<int>(dot - name) : static_cast<int>(std::strlen(name));
        const int written = std::snprintf(fileName, sizeof(fileName), "%.*s_%d.md3", stem, name, level);
        if (written < 0 || written >= static_cast<int>(sizeof(fileName))) return levelLoad_t::MISSING;
    }
    void *buffer = nullptr;
    const char first = r_compressModels->integer ? '3' : 'c';
    const char second = first == 'c' ? '3' : 'c';
    ReplaceLastCharacter(fileName, first);
    int length = ri.fileRead(fileName, &buffer);
    if (!buffer) {
        ReplaceLastCharacter(fileName, second);
        length = ri.fileRead(fileName, &buffer);
    }
    if (!buffer) return levelLoad_t::MISSING;

    int loaded = 0;
    const bool md3 = length >= 4 && !std::memcmp(buffer, "VXP3", 4);
    if (md3) {
        loaded = R_LoadMD3(model, level, buffer, length, name);
    } else if (length >= 4 && !std::memcmp(buffer, "VXPC", 4)) {
        loaded = R_LoadMDC(model, level, buffer, length, name);
    } else {
        ri.printMessage(PRINT_WARNING, "RE_RegisterModel: unknown fileid for %s\n", name);
        ri.fileFree(buffer);
        Fail(model);
        return levelLoad_t::UNKNOWN_KIND;
    }
    if (loaded && md3 && r_compressModels->integer && r_exportCompressedModels->integer && model->mdc[level]) {
        char exportName[MAX_QPATH];
        Ko_strncpyz(exportName, fileName, sizeof(exportName));
        ReplaceLastCharacter(exportName, 'c');
        ri.fileWrite(exportName, model->mdc[level], model->mdc[level]->ofsEnd);
        if (r_buildScript->integer) ri.fileRead(exportName, nullptr);
    }
    ri.fileFree(buffer);
    return loaded ? levelLoad_t::LOADED : levelLoad_t::FAILED;
}

}  // namespace

void R_ResolveModelShaders(modelRecord_t *model) {
    for (int level = 0; level < MODEL_LEVELS; level++) {
        // A level sharing the next coarser level's data is resolved there.
        if (level + 1 < MODEL_LEVELS && StoredData(model, level) == StoredData(model, level + 1)) continue;
        if (model->kind == MODEL_MD3 && model->md3[level])
            ResolveShaderReferences<md3FileHeader_t, md3SurfaceHeader_t>(model->md3[level]);
        if (model->kind == MODEL_MDC && model->mdc[level])
            ResolveShaderReferences<mdcFileHeader_t, mdcSurfaceHeader_t>(model->mdc[level]);
    }
}

modelRecord_t *R_ModelForHandle(int handle) {
    if (handle < 1 || handle >= numModels) return models[0];
    return models[handle];
}

modelRecord_t *R_AllocModel() {
    if (numModels == MAX_MOD_KNOWN) return nullptr;
    auto *model = static_cast<modelRecord_t *>(ri.hunkAlloc(static_cast<int>(sizeof(modelRecord_t)), 1));
    model->handle = numModels;
    models[numModels++] = model;
    return model;
}

int RE_RegisterModel(const char *name) {
    if (!name || !name[0]) return 0;
    if (std::strlen(name) >= static_cast<size_t>(MAX_QPATH)) {
        ri.printMessage(PRINT_ALL, "Model name exceeds MAX_QPATH\n");
        return 0;
    }
    if (r_cacheGathering->integer) ri.commandBufferExec(EXEC_WHEN_NOW, va("cache_usedfile model %s\n", name));
    for (int handle = 1; handle < numModels; handle++) {
        if (!Ko_strcmpnocase(models[handle]->name, name)) return models[handle]->kind == MODEL_BAD ? 0 : handle;
    }
    modelRecord_t *model = R_AllocModel();
    if (!model) {
        ri.printMessage(PRINT_WARNING, "RE_RegisterModel: R_AllocModel() failed for '%s'\n", name);
        return 0;
    }
    Ko_strncpyz(model->name, name, sizeof(model->name));
    // Head models mark their surfaces for the single-player sort key.
    model->headModel = zaln::kIsSinglePlayer && std::strstr(name, "head") ? 1 : 0;
    R_FlushCommands();
    if (R_RestoreCachedModel(name, model)) return model->handle;

    model->numLods = 0;
    // A skeletal name whose file is missing or will not load goes on to the
    // vertex-animated forms of the same name.
    if (std::strstr(name, ".mds")) {
        void *file = nullptr;
        const int fileLength = ri.fileRead(name, &file);
        if (file) {
            const int loaded = R_LoadMDS(model, file, fileLength, name);
            ri.fileFree(file);
            if (loaded) {
                model->numLods = 1;
                return model->handle;
            }
        }
    }
    // Levels of detail from the coarsest down: "NAME_2.md3" and "NAME_1.md3"
    // beside the model (single-player program only), then the model itself.
    // A missing file only skips its level.
    int coarsest = -1;
    for (int level = MODEL_LEVELS - 1; level >= 0; level--) {
        const levelLoad_t loaded = LoadLevel(model, name, level);
        if (loaded == levelLoad_t::UNKNOWN_KIND) return 0;  // the model is bad
        if (loaded == levelLoad_t::MISSING) continue;
        if (loaded == levelLoad_t::FAILED) {
            if (level == 0) return Fail(model);
            // A finer level that would not load ends the levels, keeping
            // the coarser ones; with none loaded yet the finer files are
            // still tried, so a broken extra level does not lose the model.
            if (coarsest >= 0) break;
            continue;
        }
        if (coarsest < 0) coarsest = level;
        model->numLods++;
        if (level <= r_lodbias->integer) break;
    }
    if (coarsest < 0) return Fail(model);
    // Every empty slot below the coarsest level takes the next coarser
    // level's data, so the surface code always finds a level to draw
    // (whatever r_lodbias says later, and whichever files were missing).
    for (int level = coarsest - 1; level >= 0; level--) {
        if (StoredData(model, level)) continue;
        SetStoredData(model, level, StoredData(model, level + 1));
        model->numLods++;
    }
    if (model->numLods > MODEL_LEVELS) model->numLods = MODEL_LEVELS;
    return model->handle;
}

void RE_GetModelBounds(int handle, vec3_t mins, vec3_t maxs) {
    modelRecord_t *model = R_ModelForHandle(handle);
    const md3FrameInfo_t *frame = nullptr;
    if (model->md3[0]) {
        frame = reinterpret_cast<const md3FrameInfo_t *>(reinterpret_cast<const byte *>(model->md3[0]) +
                                                         model->md3[0]->ofsFrames);
    } else if (model->mdc[0]) {
        frame = reinterpret_cast<const md3FrameInfo_t *>(reinterpret_cast<const byte *>(model->mdc[0]) +
                                                         model->mdc[0]->ofsFrames);
    }
    if (!frame) {
        Vec3_Clear(mins);
        Vec3_Clear(maxs);
        return;
    }
    Vec3_Copy(frame->bounds[0], mins);
    Vec3_Copy(frame->bounds[1], maxs);
}

void R_PrecacheModels() {
    numModels = 0;
    modelRecord_t *bad = R_AllocModel();
    bad->kind = MODEL_BAD;
    if (!r_cacheModels->integer || numCachedModels) return;
    void *text = nullptr;
    ri.fileRead("model.cache", &text);
    if (!text) return;
    const char *cursor = static_cast<const char *>(text);
    for (;;) {
        const char *token = Com_ReadNextToken(&cursor);
        if (!token[0]) break;
        char name[MAX_QPATH];
        Ko_strncpyz(name, token, sizeof(name));
        RE_RegisterModel(name);
    }
    ri.fileFree(text);
}

void R_Hunk_Begin() {
    if (!CacheBlockKept()) return;
    cacheFill = 0;
    cacheSize = MODEL_CACHE_BYTES;
    if (cacheBlock) return;
    cacheBlock = static_cast<byte *>(std::calloc(1, static_cast<size_t>(MODEL_CACHE_BYTES)));
    if (!cacheBlock) R_Error(ERRLVL_DROP, "R_Hunk_Begin: reserve failed");
}

void *R_Hunk_Alloc(int size) {
    if (!CachingModels()) {
        if constexpr (zaln::kIsSinglePlayer)
            ri.printMessage(PRINT_ALL, "FIXME: unexpected R_CacheModelAlloc call with r_cache 0\n");
        return ri.hunkAlloc(size, 1);
    }
    size = (size + 31) & ~31;
    const int start = cacheFill;
    cacheFill += size;
    if (cacheFill > cacheSize) R_Error(ERRLVL_DROP, "R_Hunk_Alloc overflow");
    return cacheBlock + start;
}

void R_Hunk_Reset() {
    if (!numCachedModels) return;
    if (!cacheBlock && CacheBlockKept()) R_Error(ERRLVL_DROP, "R_Hunk_Reset called without a membase!");
    numCachedModels = 0;
    cacheFill = 0;
}

void R_Hunk_Release() {
    if (!CacheBlockKept()) return;
    std::free(cacheBlock);
    cacheBlock = nullptr;
    cacheSize = cacheFill = 0;
    numCachedModels = 0;
}

void R_SaveModelsForCache() {
    if (!CachingModels()) return;
    if (numCachedModels) R_Hunk_Reset();
    if (!cacheBlock) return;
    for (int i = 0; i < numModels; i++) {
        modelRecord_t *model = models[i];
        if (model->kind != MODEL_MD3 && model->kind != MODEL_MDC) continue;
        modelRecord_t &copy = cachedModels[numCachedModels++];
        copy = *model;
        CopyLevels(model, &copy, [](int size) { return R_Hunk_Alloc(size); });
    }
}

bool R_RestoreCachedModel(const char *name, modelRecord_t *model) {
    if (!r_cacheModels->integer || !numCachedModels) return false;
    modelRecord_t *cached = nullptr;
    for (int i = 0; i < numCachedModels; i++) {
        if (cachedModels[i].kind != MODEL_BAD && !std::strncmp(cachedModels[i].name, name, MAX_QPATH)) {
            cached = &cachedModels[i];
            break;
        }
    }
    if (!cached) return false;
    const int handle = model->handle;
    *model = *cached;
    model->handle = handle;
    if (model->kind == MODEL_MD3 || model->kind == MODEL_MDC) {
        CopyLevels(cached, model, [](int size) { return ri.hunkAlloc(size, 1); });
        R_ResolveModelShaders(model);
    }
    if (!r_cache->integer) ri.printMessage(PRINT_ALL, "FIXME: unexpected R_CacheModelFree call (r_cache 0)\n");
    cached->kind = MODEL_BAD;
    cached->name[0] = '\0';
    return true;
}

namespace {

// The levels of a model that hold data of their own (vertex-animated MD3
// levels; any other model counts one). The single-player listing, which
// counts levels, shows a failed model with none.
int DistinctLevels(const modelRecord_t *model) {
    if (zaln::kIsSinglePlayer && model->kind == MODEL_BAD) return 0;
    int count = 1;
    for (int level = 1; level < MODEL_LEVELS; level++) {
        if (model->md3[level] && model->md3[level] != model->md3[level - 1]) count++;
    }
    return count;
}

}  // namespace

void R_ListModels_f() {
    int total = 0;
    for (int i = 1; i < numModels; i++) {
        ri.printMessage(PRINT_ALL, "%8i : (%i) %s\n", models[i]->dataSize, DistinctLevels(models[i]), models[i]->name);
        total += models[i]->dataSize;
    }
    ri.printMessage(PRINT_ALL, "%8i : Total models\n", total);
}

void R_ShowTagInfo_f() { ri.printMessage(PRINT_ALL, "command not functional\n"); }
