// The library's entry function, its lifecycle entries and its clock.
#include <SDL.h>

#include "botlib/be_ai_move.h"
#include "botlib/bl_aas_local.h"
#include "botlib/bl_ai_local.h"
#include "botlib/be_ea.h"

botLibImports_t blImport;
botLibGlobals_t blGlobals;

namespace {

botLibExports_t exportTable;

bool LibraryIsSetup(const char *entry) {
    if (blGlobals.setup) return true;
    blImport.Print(BPT_ERROR, "%s: bot library used before being setup\n", entry);
    return false;
}

int Export_BotLibInit() {
    blGlobals.developer = static_cast<int>(LibVar_ReadValue("bot_developer"));
    BotLog_Open("botlib.log");
    blImport.Print(BPT_MESSAGE, "------- BotLib Initialization -------\n");
    blGlobals.maxClients = static_cast<int>(LibVar_ValueOrDefault("maxclients", "128"));
    blGlobals.maxEntities =
        static_cast<int>(LibVar_ValueOrDefault("maxentities", zaln::kIsSinglePlayer ? "2048" : "1024"));
    int error = AAS_LibSetup();
    if (error != BLR_OK) return error;
    error = BotAct_Setup();
    if (error != BLR_OK) return error;
    if constexpr (zaln::kIsSinglePlayer) {
        error = BotSetupMoveAISettings();
        if (error != BLR_OK) return error;
    }
    blGlobals.setup = 1;
    return BLR_OK;
}

int Export_BotLibShutdown() {
    if (!LibraryIsSetup("BotLibShutdown")) return BLR_NOT_SETUP;
    if (blGlobals.shuttingDown) return BLR_OK;
    blGlobals.shuttingDown = 1;
    BotLib_ShutdownAI();
    AAS_LibShutdown();
    BotAct_Shutdown();
    LibVar_ClearAll();
    PC_DropGlobalDefines();
    BotLog_Close();
    blGlobals.setup = 0;
    blGlobals.shuttingDown = 0;
    PC_CheckOpenHandles();
    return BLR_OK;
}

int Export_BotLibSetVariable(const char *name, const char *value) {
    LibVar_Assign(name, value);
    return 0;
}

int Export_BotLibGetVariable(const char *name, char *buffer, int size) {
    // A buffer without room even for the terminator is left alone.
    if (!buffer || size < 1) return 0;
    Ko_strncpyz(buffer, LibVar_ReadString(name), size);
    return 0;
}

int Export_BotStartFrame(float time) {
    if (!LibraryIsSetup("BotStartFrame")) return BLR_NOT_SETUP;
    return AAS_WorldFrame(time);
}

int Export_BotLoadMap(const char *mapName) {
    if (!LibraryIsSetup("BotLoadMap")) return BLR_NOT_SETUP;
    blImport.Print(BPT_MESSAGE, "------------ Map Loading ------------\n");
    int error = AAS_LoadMapWorlds(mapName);
    if (error != BLR_OK) return error;
    // The map's markers (locations, camp spots) take their areas from the
    // first world that loaded. The load leaves the last world current, and
    // a map without its second file (real maps have only the first) would
    // otherwise put every marker in no area, with an error for each.
    aasWorld_t *const current = aasWorld;
    for (int i = 0; i < AAS_MAX_WORLDS; i++) {
        if (aasWorlds[i].loaded) {
            AAS_SetCurrentWorld(i);
            break;
        }
    }
    BotLib_LoadMapAI();
    aasWorld = current;
    blImport.Print(BPT_MESSAGE, "-------------------------------------\n");
    return BLR_OK;
}

int Export_BotUpdateEntity(int ent, const botEntityUpdate_t *state) {
    if (!LibraryIsSetup("BotUpdateEntity")) return BLR_NOT_SETUP;
    if (ent < 0 || ent >= blGlobals.maxEntities) {
        blImport.Print(BPT_ERROR, "%s: invalid entity number %d, [0, %d]\n", "BotUpdateEntity", ent,
                       blGlobals.maxEntities);
        return BLR_INVALID_ENTITY;
    }
    return AAS_UpdateEntity(ent, state);
}

int Export_Test(int, void *, const float *, const float *) { return 0; }

}  // namespace

int BotLib_Milliseconds() {
    static bool started = false;
    static uint32_t base = 0;
    const uint32_t now = SDL_GetTicks();
    if (!started) {
        started = true;
        base = now;
    }
    // The tick counter wraps after 49 days; the difference stays right.
    return static_cast<int>(now - base);
}

botLibExports_t *BotLib_BuildExports(int apiVersion, const botLibImports_t *imports) {
    // The imports are copied first, so that the mismatch below can print.
    blImport = *imports;
    exportTable = botLibExports_t{};
    if (apiVersion != BOTLIB_API_VERSION) {
        blImport.Print(BPT_ERROR, "Mismatched BOTLIB_API_VERSION: expected %i, got %i\n", BOTLIB_API_VERSION,
                       apiVersion);
        return nullptr;
    }
    botLibExports_t *e = &exportTable;
    BotLib_FillAASExports(e);
    BotMove_FillExports(e);
    BotAI_FillExports(e);
    BotAct_FillExports(e);
    e->BotLibInit = Export_BotLibInit;
    e->BotLibShutdown = Export_BotLibShutdown;
    e->BotLibSetVariable = Export_BotLibSetVariable;
    e->BotLibGetVariable = Export_BotLibGetVariable;
    e->PC_DefineGlobal = PC_DefineGlobal;
    e->PC_OpenSourceHandle = PC_OpenSourceHandle;
    e->PC_CloseSourceHandle = PC_CloseSourceHandle;
    e->PC_HandleReadToken = PC_HandleReadToken;
    e->PC_HandleFileAndLine = PC_HandleFileAndLine;
    e->BotStartFrame = Export_BotStartFrame;
    e->BotLoadMap = Export_BotLoadMap;
    e->BotUpdateEntity = Export_BotUpdateEntity;
    e->Test = Export_Test;
    return e;
}
