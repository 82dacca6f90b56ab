// The single-player program's savegame commands: "loadgame", the map
// commands that start a map or a savegame, and "map_restart", which reloads
// a savegame into the running map. Every load goes through the working copy
// "save/current.svg"; the server game reads `savegame_loading`,
// `savegame_filename` and the body of that copy.
#include "server/server_local.h"

namespace {

constexpr char CURRENT_SAVE[] = "save/current.svg";

// Reads a savegame whole. A missing file, one too short to hold the header
// or one whose server time the server cannot run from prints why and
// returns -1 with nothing read.
int SV_ReadSavegame(const char *path, void **buffer, savegameHeader_t *header) {
    *buffer = nullptr;
    int length = FS_ReadFile(path, buffer);
    if (length < 0 || !*buffer) {
        Com_PrintMessage("Can't find savegame %s\n", path);
        return -1;
    }
    if (length < SAVEGAME_HEADER_LENGTH) {
        FS_FreeFile(*buffer);
        *buffer = nullptr;
        Com_PrintMessage("Savegame %s is too short\n", path);
        return -1;
    }
    SV_ReadSavegameHeader(*buffer, length, header);
    // The settling frames of the start would carry such a time past the
    // largest one, and the game would run at negative times.
    if (header->serverTime >= SV_TIME_WRAP_LIMIT) {
        FS_FreeFile(*buffer);
        *buffer = nullptr;
        Com_PrintMessage("Savegame %s has the server time %i, which is not below the time-wrap limit %i\n", path,
                         header->serverTime, SV_TIME_WRAP_LIMIT);
        return -1;
    }
    return length;
}

// Copies a savegame to the working copy unless it is that copy. A copy of
// another length is deleted and ends the game, so that no older copy is
// restored in its place.
void SV_CopyToCurrent(const char *path, void *buffer, int length) {
    if (!Ko_strcmpnocase(path, CURRENT_SAVE)) return;
    FS_WriteFile(CURRENT_SAVE, buffer, length);
    if (FS_ReadFile(CURRENT_SAVE, nullptr) != length) {
        FS_FreeFile(buffer);
        FS_DeleteSaveFile(CURRENT_SAVE);
        Com_RaiseError(ERRLVL_DROP, "Unable to save game.");
    }
}

void SV_ClearSavegameLoading() {
    Cvar_ForceSet("savegame_loading", "0");
    Cvar_ForceSet("savegame_filename", "");
}

// The restart itself; `delayText` is the delay argument, null for none.
void SV_SPRestart(const char *delayText) {
    if (sv.serverId == comFrameTime) return;  // a spawn or restart already ran in this frame
    if (!SV_RequireRunning()) return;
    if (sv.restartTime) return;

    sv_gametype = Cvar_Get("g_gametype", "0", CVF_USERINFO | CVF_SERVERINFO | CVF_LATCHED);
    int delay = delayText ? atoi(delayText) : (sv_gametype->integer == GT_SINGLE_PLAYER ? 0 : 5);
    if (delay && !Cvar_IntegerOf("g_doWarmup")) {
        sv.restartTime = svs.time + delay * 1000;
        SV_SetConfigstring(5, va("%i", sv.restartTime));
        return;
    }

    if (sv_maxclients->modified || sv_gametype->modified) {
        Com_PrintMessage("variable change -- restarting.\n");
        char mapName[MAX_QPATH];
        Ko_strncpyz(mapName, sv_mapname->string, sizeof(mapName));
        SV_SpawnMap(mapName, 0);
        return;
    }

    if (Cvar_IntegerOf("savegame_loading")) {
        void *buffer;
        savegameHeader_t header;
        if (SV_ReadSavegame(CURRENT_SAVE, &buffer, &header) < 0) {
            // Left set, it would block every later "loadgame".
            SV_ClearSavegameLoading();
            return;
        }
        if (header.serverTime >= 0) svs.time = header.serverTime;
        FS_FreeFile(buffer);
    }

    svs.snapFlagServerBit ^= 4;
    sv.restartedServerId = sv.serverId;
    sv.serverId = comFrameTime;
    Cvar_ForceSet("sv_serverid", va("%i", sv.serverId));
    sv.state = SVSTATE_LOADING;
    sv.restarting = 1;

    SV_RestartGameAndClients(delay);
}

// A savegame name goes quoted into the command buffer: a quote or a line
// break in it would end the quoting there.
bool SV_SavegameNameIsSafe(const char *name) { return !strpbrk(name, "\"\r\n"); }

}  // namespace

void SV_SPLoadGame_f() {
    if (Cvar_IntegerOf("savegame_loading") || Cvar_IntegerOf("g_reloading")) return;
    const char *argument = Cmd_ArgAt(1);
    if (!argument[0]) {
        Com_PrintMessage("You must specify a savegame to load\n");
        return;
    }
    if (!SV_SavegameNameIsSafe(argument)) {
        Com_PrintMessage("Savegame names may not hold quotes or line breaks\n");
        return;
    }
    // The folder and the extension are added to the name as given ("save/"
    // holds no '.'); a name that does not fit with them is refused, since
    // cut it would lose its extension or name another savegame.
    const bool inFolder = !strncmp(argument, "save/", 5) || !strncmp(argument, "save\\", 5);
    const char *dot = strchr(argument, '.');
    const bool hasExtension = dot && !strncmp(dot + 1, "svg", 3);
    char name[MAX_QPATH];
    if (!Com_BuildFileName(name, sizeof(name), argument, "%s%s%s", inFolder ? "" : "save/", argument,
                           hasExtension ? "" : ".svg"))
        return;
    for (char *p = name; *p; p++) {
        if (*p == '\\') *p = '/';
    }

    void *buffer;
    savegameHeader_t header;
    int length = SV_ReadSavegame(name, &buffer, &header);
    if (length < 0) return;

    if (SV_Running() && sv.serverId != comFrameTime && !Ko_strcmpnocase(header.mapName, sv_mapname->string)) {
        SV_CopyToCurrent(name, buffer, length);
        FS_FreeFile(buffer);
        Cvar_ForceSet("savegame_loading", "2");
        Cvar_ForceSet("savegame_filename", name);
        SV_SPRestart("0");  // the argument is the savegame's name, not a delay
        return;
    }
    FS_FreeFile(buffer);
    // The game starts with cheats only when the game that runs has them.
    // With no server running sv_cheats holds its idle "1" (the start-up
    // default, and what the client's disconnect leaves), which nobody asked
    // for; a player who wants cheats loads with "spdevmap NAME.svg".
    const bool cheats = SV_Running() && Cvar_IntegerOf("sv_cheats");
    Cbuf_AddText(va(cheats ? "spdevmap \"%s\"\n" : "spmap \"%s\"\n", name));
}

void SV_SPMap_f() {
    const char *argument = Cmd_ArgAt(1);
    if (!argument[0]) return;
    int reloading = Cvar_IntegerOf("g_reloading");
    if (!com_buildScript->integer && reloading != 0 && reloading != 2) return;

    char mapName[MAX_QPATH];
    if (strstr(argument, ".svg")) {
        char path[MAX_QPATH];
        if (!Com_BuildFileName(path, sizeof(path), argument, "%s%s", strncmp(argument, "save/", 5) ? "save/" : "",
                               argument)) {
            SV_ClearSavegameLoading();
            return;
        }
        void *buffer;
        savegameHeader_t header;
        int length = SV_ReadSavegame(path, &buffer, &header);
        if (length < 0) {
            SV_ClearSavegameLoading();
            return;
        }
        SV_CopyToCurrent(path, buffer, length);
        Cvar_ForceSet("savegame_loading", "1");
        Cvar_ForceSet("savegame_filename", path);
        Ko_strncpyz(mapName, header.mapName, sizeof(mapName));
        if (header.serverTime >= 0) svs.time = header.serverTime;
        FS_FreeFile(buffer);
    } else {
        SV_ClearSavegameLoading();
        Ko_strncpyz(mapName, argument, sizeof(mapName));
    }

    // A map name whose file name does not fit (the header holds up to 63
    // characters) is refused rather than looked up cut.
    char mapFile[MAX_QPATH];
    const char *named = strstr(argument, ".svg") ? mapName : argument;
    if (!Com_BuildFileName(mapFile, sizeof(mapFile), named, "maps/%s.bsp", named)) {
        SV_ClearSavegameLoading();
        return;
    }
    if (FS_ReadFile(mapFile, nullptr) < 0) {
        Com_PrintMessage("Can't find map %s\n", mapFile);
        SV_ClearSavegameLoading();
        return;
    }

    Cvar_ForceSet("r_mapFogColor", "0");
    Cvar_ForceSet("r_waterFogColor", "0");
    Cvar_ForceSet("r_savegameFogColor", "0");
    sv_gametype = Cvar_Get("g_gametype", "0", CVF_USERINFO | CVF_SERVERINFO | CVF_LATCHED);
    Cvar_Get("g_gameskill", "1", CVF_SERVERINFO | CVF_LATCHED);
    Cvar_ForceSet("g_episode", "0");

    const char *command = Cmd_ArgAt(0);
    int killBots, cheats;
    if (!Ko_strncmpnocase(command, "sp", 2)) {
        Cvar_ForceSet("g_gametype", "2");
        Cvar_ForceSet("g_doWarmup", "0");
        Cvar_SetChecked("sv_maxclients", "32");
        cheats = !Ko_strcmpnocase(command + 2, "devmap");
        killBots = 1;
    } else {
        killBots = cheats = !Ko_strcmpnocase(command, "devmap");
        if (sv_gametype->integer == GT_SINGLE_PLAYER) Cvar_ForceSet("g_gametype", "0");
    }
    SV_SpawnMap(mapName, killBots);
    Cvar_ForceSet("sv_cheats", cheats ? "1" : "0");
}

void SV_SPMapRestart_f() { SV_SPRestart(Cmd_ArgCount() > 1 ? Cmd_ArgAt(1) : nullptr); }
