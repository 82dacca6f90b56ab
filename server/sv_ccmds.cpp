// The operator's console commands: start and restart maps, kick players,
// list clients and settings, talk to players.
#include <cctype>
#include <iterator>

#include "server/server_local.h"

// The pointer is tested first, so a cvar that has not been set up yet counts as not running.
bool SV_Running() { return com_svRunning && com_svRunning->integer; }

// Refuses commands that need a map running.
bool SV_RequireRunning() {
    if (SV_Running()) return true;
    Com_PrintMessage("Server is not running.\n");
    return false;
}

namespace {

// The name and address widths are those of the status heading with the blank after each column: 15
// dashes and a space, 21 dashes and a space. The ping cap is the largest number that fits the
// four-character ping column.
constexpr int STATUS_NAME_WIDTH = 16;
constexpr int STATUS_ADDRESS_WIDTH = 22;
constexpr int STATUS_PING_CAP = 9999;

// Finds the player named by the command's first argument, ignoring case; the lowest matching slot
// wins. Null means no match, and apart from the case of no running server the reason has been
// printed, so callers can return without a message of their own.
serverClient_t *SV_GetPlayerByName() {
    if (!SV_Running()) return nullptr;
    if (Cmd_ArgCount() < 2) {
        Com_PrintMessage("No player specified.\n");
        return nullptr;
    }
    const char *wanted = Cmd_ArgAt(1);
    for (int i = 0; i < sv_maxclients->integer; i++) {
        serverClient_t *client = &svs.clients[i];
        if (client->state == CS_FREE) continue;
        // The name is tried as the player wrote it first, then without colour codes, so a player
        // called ^1Bob is found by ^1Bob and by Bob.
        if (!Ko_strcmpnocase(client->name, wanted)) return client;
        // The codes are stripped from a copy because Ko_StripColorCodes edits its argument in
        // place, and client->name must keep its colours.
        char plain[SV_MAX_NAME_LENGTH];
        Ko_strncpyz(plain, client->name, sizeof(plain));
        Ko_StripColorCodes(plain);
        if (!Ko_strcmpnocase(plain, wanted)) return client;
    }
    Com_PrintMessage("Player %s is not on the server\n", wanted);
    return nullptr;
}

// The counterpart of the lookup by name for a slot number. A client it returns is within
// sv_maxclients and not in a free slot.
serverClient_t *SV_GetPlayerByNum() {
    if (!SV_Running()) return nullptr;
    if (Cmd_ArgCount() < 2) {
        Com_PrintMessage("No player specified.\n");
        return nullptr;
    }
    const char *text = Cmd_ArgAt(1);
    for (const char *p = text; *p; p++) {
        // atoi alone would read "abc" as 0 and "3x" as 3 and so pick a player nobody named. A
        // minus sign is refused here as well.
        if (*p < '0' || *p > '9') {
            Com_PrintMessage("Bad slot number: %s\n", text);
            return nullptr;
        }
    }
    int slot = atoi(text);
    // The range is tested before the slot is used as an index into svs.clients: with sv_maxclients
    // at 20, slot 19 is the last one accepted.
    if (slot < 0 || slot >= sv_maxclients->integer) {
        Com_PrintMessage("Bad client slot: %i\n", slot);
        return nullptr;
    }
    serverClient_t *client = &svs.clients[slot];
    if (client->state == CS_FREE) {
        Com_PrintMessage("Client %i is not active\n", slot);
        return nullptr;
    }
    return client;
}

// The single-player server gives every kick the same reason.
constexpr const char *KICK_REASON = zaln::kIsSinglePlayer ? "was kicked" : "player kicked";

void SV_KickClient(serverClient_t *client, const char *reason) {
    SV_DropClient(client, reason);
    client->lastPacketTime = svs.time;  // the zombie lasts its full time
}

// The host player of a listen server cannot be kicked; everyone hears so.
bool SV_RefuseHostKick(const serverClient_t *client) {
    // A loopback address marks the host. The result is true when the kick is refused, so callers
    // must go on only when it is false.
    if (client->netchan.peer.type != ADDR_LOOPBACK) return false;
    SV_SendReliableCommand(nullptr, "print \"%s\"", "Cannot kick host player\n");
    return true;
}

// A player's name comes before the special words: if somebody is called "all", "kick all" removes
// that player alone and returns. Only when no name matches is the argument read as "all" or
// "allbots".
void SV_Kick_f() {
    if (!SV_RequireRunning()) return;
    if (Cmd_ArgCount() != 2) {
        Com_PrintMessage("Usage: kick <player name>\nkick all = kick everyone\n");
        return;
    }
    // The lookup's own message is printed for "all" and "allbots" too.
    if (serverClient_t *client = SV_GetPlayerByName()) {
        if (!SV_RefuseHostKick(client)) SV_KickClient(client, KICK_REASON);
        return;
    }
    const char *which = Cmd_ArgAt(1);
    bool all = !Ko_strcmpnocase(which, "all");
    bool bots = !Ko_strcmpnocase(which, "allbots");
    if (!all && !bots) return;
    for (int i = 0; i < sv_maxclients->integer; i++) {
        serverClient_t *client = &svs.clients[i];
        if (client->state == CS_FREE) continue;
        // The host is passed over silently here, without the message a kick by name would send. At
        // most one of the two flags is set, since the argument cannot equal both words, so no
        // client is dropped twice in one pass.
        if (all && client->netchan.peer.type != ADDR_LOOPBACK) SV_KickClient(client, KICK_REASON);
        if (bots && client->netchan.peer.type == ADDR_BOT) SV_KickClient(client, "was kicked");
    }
}

void SV_KickNum_f() {
    if (!SV_RequireRunning()) return;
    if (Cmd_ArgCount() != 2) {
        Com_PrintMessage("Usage: kicknum <client number>\n");
        return;
    }
    serverClient_t *client = SV_GetPlayerByNum();
    // The null test must stay on the left, because SV_RefuseHostKick reads the client's address.
    // Both failures have already been reported.
    if (!client || SV_RefuseHostKick(client)) return;
    SV_KickClient(client, KICK_REASON);
}

// Prints the text and fills up to the width with blanks: "Bob" at width 16 gets 13 of them. Longer
// text is not cut, so it pushes the rest of its row to the right.
void SV_PrintPadded(const char *text, int width) {
    Com_PrintMessage("%s", text);
    for (int n = static_cast<int>(strlen(text)); n < width; n++) Com_PrintMessage(" ");
}

void SV_Status_f() {
    if (!SV_RequireRunning()) return;
    Com_PrintMessage("map: %s\n", sv_mapname->string);
    Com_PrintMessage("num score ping name            lastmsg address               qport rate\n");
    Com_PrintMessage("--- ----- ---- --------------- ------- --------------------- ----- -----\n");
    for (int i = 0; i < sv_maxclients->integer; i++) {
        const serverClient_t *client = &svs.clients[i];
        if (client->state == CS_FREE) continue;
        Com_PrintMessage("%3i ", i);
        // sv.gameClients may still be null when the game has not handed over its client data; the
        // score is then shown as 0 instead of being read through it.
        int score = sv.gameClients ? SV_GameClientNum(i)->ps.persistant[0] : 0;
        Com_PrintMessage("%5i ", score);
        // Clients in these two states show a word in place of a ping. Each word is four letters
        // and a blank, as wide as the "%4i " of the other branch, so the columns after it stay in
        // line.
        if (client->state == CS_CONNECTED) {
            Com_PrintMessage("CNCT ");
        } else if (client->state == CS_ZOMBIE) {
            Com_PrintMessage("ZMBI ");
        } else {
            Com_PrintMessage("%4i ", client->ping < STATUS_PING_CAP ? client->ping : STATUS_PING_CAP);
        }
        SV_PrintPadded(client->name, STATUS_NAME_WIDTH);
        // The lastmsg column is the server time in milliseconds since the client's last packet.
        Com_PrintMessage("%7i ", svs.time - client->lastPacketTime);
        SV_PrintPadded(NET_AddressToText(&client->netchan.peer), STATUS_ADDRESS_WIDTH);
        Com_PrintMessage("%5i", client->netchan.qport);
        Com_PrintMessage(" %5i", client->rate);
        Com_PrintMessage("\n");
    }
    Com_PrintMessage("\n");
}

// This and the system info command need no running map, because they print cvars and not server
// state.
void SV_Serverinfo_f() {
    Com_PrintMessage("Server info settings:\n");
    Info_Dump(Cvar_CollectInfo(CVF_SERVERINFO));
}

void SV_Systeminfo_f() {
    Com_PrintMessage("System info settings:\n");
    Info_Dump(Cvar_CollectInfo(CVF_SYSTEMINFO));
}

void SV_DumpUser_f() {
    if (!SV_RequireRunning()) return;
    if (Cmd_ArgCount() != 2) {
        Com_PrintMessage("Usage: info <userid>\n");
        return;
    }
    const serverClient_t *client = SV_GetPlayerByName();
    if (!client) return;
    Com_PrintMessage("userinfo\n");
    Com_PrintMessage("--------\n");
    Info_Dump(client->userinfo);
}

void SV_Map_f() {
    char mapFile[MAX_QPATH];
    char name[MAX_QPATH];
    // A name whose file name does not fit is refused rather than looked up
    // cut; the map name then fits its own buffer too.
    if (!Com_BuildFileName(mapFile, sizeof(mapFile), Cmd_ArgAt(1), "maps/%s.bsp", Cmd_ArgAt(1))) return;
    // The copy keeps the map name apart from the command's argument buffer while the cvars are set
    // and the map is spawned.
    Ko_strncpyz(name, Cmd_ArgAt(1), sizeof(name));
    // With a null buffer FS_ReadFile is used only as a test that the file exists. This comes
    // before the first cvar is changed, so a mistyped map name leaves the running game and its
    // settings as they were.
    if (!name[0] || FS_ReadFile(mapFile, nullptr) < 0) {
        Com_PrintMessage("Can't find map %s\n", mapFile);
        return;
    }

    Cvar_ForceSet("gamestate", "-1");
    Cvar_ForceSet("savegame_loading", "0");
    Cvar_ForceSet("g_currentRound", "0");
    Cvar_ForceSet("g_nextTimeLimit", "0");
    sv_gametype = Cvar_Get("g_gametype", "5", CVF_USERINFO | CVF_SERVERINFO | CVF_LATCHED);
    Cvar_Get("g_gameskill", "3", CVF_SERVERINFO | CVF_LATCHED);

    const char *command = Cmd_ArgAt(0);
    int killBots, cheats;
    // The comparison is non-zero when the command does not start with "sp", so the first branch
    // serves map and devmap and the second spmap and spdevmap. The second fixes the game type,
    // warm-up and client count itself, and skips the two letters to look for "devmap": spdevmap
    // turns cheats on, spmap does not.
    if (Ko_strncmpnocase(command, "sp", 2)) {
        killBots = cheats = !Ko_strcmpnocase(command, "devmap");
        if (sv_gametype->integer == GT_SINGLE_PLAYER) Cvar_ForceSet("g_gametype", "0");
    } else {
        Cvar_ForceSet("g_gametype", "2");
        Cvar_ForceSet("g_doWarmup", "0");
        Cvar_Set2("sv_maxclients", "32", 0);
        killBots = 1;
        cheats = !Ko_strcmpnocase(command + 2, "devmap");
    }
    SV_SpawnMap(name, killBots);
    // sv_cheats is set after the spawn, from the flag worked out above, so each map command sets
    // it anew and a plain map turns off what an earlier devmap turned on.
    Cvar_ForceSet("sv_cheats", cheats ? "1" : "0");
}

// Whether the game may go from one game state to another in a restart.
// Only the steps known to be wrong are refused: repeating a state, leaving
// the warm-up states 3 and 4 other than for 2, and leaving 5 other than for
// 2 or 4. Every other step, as from the states a map start leaves, is let
// through.
bool SV_GameStateStepAllowed(int from, int to) {
    // State 0 may be repeated because a map_restart without a state argument asks for 0; otherwise
    // such a restart would be refused whenever the game is already in state 0.
    if (from == to && from != 0) return false;
    if ((from == 3 || from == 4) && to != 2) return false;
    if (from == 5 && to != 2 && to != 4) return false;
    return true;
}

void SV_KillServer_f() { SV_Shutdown("killserver"); }

void SV_ConSay_f() {
    if (!SV_RequireRunning()) return;
    if (Cmd_ArgCount() < 2) return;
    char text[MAX_STRING_CHARS];
    char args[MAX_STRING_CHARS];
    Ko_strncpyz(args, Cmd_JoinedArgs(), sizeof(args));
    const char *p = args;
    size_t length = strlen(args);
    if (p[0] == '"' && length > 0) {
        args[length - 1] = '\0';
        p++;
    }
    Com_sprintf(text, sizeof(text), "console: %s", p);
    SV_SendReliableCommand(nullptr, "chat \"%s\n\"", text);
}

void SV_LoadGame_f() {
    char name[MAX_QPATH];
    Ko_strncpyz(name, Cmd_ArgAt(1), sizeof(name));
    if (!name[0]) {
        Com_PrintMessage("You must specify a savegame to load\n");
        return;
    }
    // The folder and the extension are added to the name as given; a name
    // that does not fit with them is refused, since cut it would lose its
    // extension or name another savegame.
    const char *argument = Cmd_ArgAt(1);
    // Either slash counts as naming the folder. So "quick" becomes save/quick.svg, while
    // "save/quick.svg" is used unchanged.
    const bool inFolder = !Ko_strncmpnocase(argument, "save/", 5) || !Ko_strncmpnocase(argument, "save\\", 5);
    char file[MAX_QPATH];
    if (!Com_BuildFileName(file, sizeof(file), argument, "%s%s%s", inFolder ? "" : "save/", argument,
                           strstr(argument, ".svg") ? "" : ".svg"))
        return;

    void *buffer = nullptr;
    // Once the read succeeds the buffer belongs to this function, and each return from here on
    // must free it.
    int length = FS_ReadFile(file, &buffer);
    if (length < 0 || !buffer) {
        Com_PrintMessage("Can't find savegame %s\n", file);
        return;
    }
    // A file too short to hold a map name is not a savegame.
    if (length <= SAVEGAME_MAP_NAME_OFFSET) {
        FS_FreeFile(buffer);
        Com_PrintMessage("Savegame %s is too short to name a map\n", file);
        return;
    }
    savegameHeader_t header;
    SV_ReadSavegameHeader(buffer, length, &header);
    const char *mapName = header.mapName;

    // The map is restarted in place only if the savegame belongs to the one now running. The
    // serverId test leaves out a frame that has already spawned or restarted, in which
    // SV_MapRestart_f would return at once.
    if (SV_Running() && sv.serverId != comFrameTime && !Ko_strcmpnocase(mapName, sv_mapname->string)) {
        // The savegame is copied to save/current.svg unless it was loaded from there. The write
        // needs the buffer, so it has to come before the free.
        if (Ko_strcmpnocase(file, "save/current.svg")) FS_WriteFile("save/current.svg", buffer, length);
        FS_FreeFile(buffer);
        Cvar_ForceSet("savegame_loading", "2");
        SV_MapRestart_f();
        return;
    }
    FS_FreeFile(buffer);
    Cbuf_AddText(va(Cvar_IntegerOf("sv_cheats") ? "spdevmap %s\n" : "spmap %s\n", file));
}

}  // namespace

// The game's part of a restart: the module restarted, three settling
// frames, every connected client brought back into the world (or dropped
// when the game refuses it) and one frame more. The delay names the restart
// in the refusal's message.
void SV_RestartGameAndClients(int delay) {
    SV_RestartGameModule();
    // Each round runs the game, then the bots, at the same time, and only then moves the clock on.
    // With the single frame at the end, a restart advances svs.time by four settling frames.
    for (int i = 0; i < 3; i++) {
        VM_Call(gvm, GMCMD_RUN_FRAME, svs.time);
        SV_BotFrame(svs.time);
        svs.time += SV_SETTLE_FRAME_MSEC;
    }

    sv.state = SVSTATE_GAME;
    sv.restarting = 0;
    for (int i = 0; i < sv_maxclients->integer; i++) {
        serverClient_t *client = &svs.clients[i];
        // Slots in states below CS_CONNECTED have nobody to bring back and are left as they are.
        if (client->state < CS_CONNECTED) continue;
        SV_AddReliableCommand(client, "map_restart\n");
        int isBot = client->netchan.peer.type == ADDR_BOT;
        vmWord_t refusal = VM_Call(gvm, GMCMD_CLIENT_CONNECT, i, 0, isBot);
        // Zero means the game accepts the client. Anything else is the address of the refusal text
        // inside the game module, which must be mapped to a real pointer before it can be used as
        // the drop reason.
        if (refusal) {
            SV_DropClient(client, static_cast<const char *>(VM_MapPointerFor(gvm, refusal)));
            Com_PrintMessage("SV_MapRestart_f(%d): dropped client %i - denied!\n", delay, i);
            continue;
        }
        // The client re-enters with the last command it sent, and without waiting for a new one. A
        // refused client never gets here, so it is not made active again.
        client->state = CS_ACTIVE;
        SV_ClientEnterWorld(client, &client->lastUsercmd);
    }

    VM_Call(gvm, GMCMD_RUN_FRAME, svs.time);
    SV_BotFrame(svs.time);
    svs.time += SV_SETTLE_FRAME_MSEC;
}

void SV_MapRestart_f() {
    if (sv.serverId == comFrameTime) return;  // a spawn or restart already ran in this frame
    if (!SV_RequireRunning()) return;
    // A countdown is already under way, and a second request must not move its end.
    if (sv.restartTime) return;

    sv_gametype = Cvar_Get("g_gametype", "5", CVF_SERVERINFO | CVF_LATCHED);
    // Without game entities there are no world flags to read; 0 then leaves the game type alone.
    int worldFlags = sv.gentities ? SV_GentityNum(ENTITYNUM_WORLD)->r.worldflags : 0;
    int gametype = sv_gametype->integer;
    // World flag 1 is tested for game type 5, flag 2 for 6, and flag 4 for 7 and 8. The
    // replacement depends on flag 1 alone: type 5 with flags 1 becomes 7, type 6 with flags 2
    // becomes 5.
    if ((gametype == 5 && (worldFlags & 1)) || (gametype == 6 && (worldFlags & 2)) ||
        ((gametype == 7 || gametype == 8) && (worldFlags & 4))) {
        Cvar_ForceSet("g_gametype", (worldFlags & 1) ? "7" : "5");
        sv_gametype = Cvar_Get("g_gametype", "5", CVF_SERVERINFO | CVF_LATCHED);
    }

    int delay = Cmd_ArgCount() > 1 ? atoi(Cmd_ArgAt(1)) : 0;
    if (delay) {
        // The delay is given in seconds and the clock runs in milliseconds: a delay of 30 at time
        // 5000 sets 35000. Clients learn the time from configstring 5, and nothing is restarted in
        // this call.
        sv.restartTime = svs.time + delay * 1000;
        SV_SetConfigstring(5, va("%i", sv.restartTime));
        return;
    }

    int oldState = Cvar_IntegerOf("gamestate");
    int newState = Cmd_ArgCount() > 2 ? atoi(Cmd_ArgAt(2)) : 0;
    // A restart from state 3 that names no state goes to 2. From 4 or 5 the missing state stays 0,
    // which the step check refuses, so the command then does nothing.
    if (oldState == 3 && newState == 0) newState = 2;
    else if (!SV_GameStateStepAllowed(oldState, newState)) return;
    // State 5 is replaced only after the check, which therefore judges the state that was asked
    // for: from 5 to 5 is refused, although 5 would have turned into 4 or 2.
    if (newState == 5) newState = sv_noTeamSwitching->integer ? 4 : 2;
    Cvar_ForceSet("gamestate", va("%i", newState));

    // A changed client limit cannot be taken up by a restart in place, so the whole map is spawned
    // again. The game state has been set by then and holds for the new spawn.
    if (sv_maxclients->modified) {
        Com_PrintMessage("sv_maxclients variable change -- restarting.\n");
        char mapName[MAX_QPATH];
        Ko_strncpyz(mapName, sv_mapname->string, sizeof(mapName));
        SV_SpawnMap(mapName, 0);
        return;
    }

    // Flipping the bit, rather than setting it, makes snapshots after this restart differ from
    // those before it, and again at the next one.
    svs.snapFlagServerBit ^= 4;
    // The id is the frame time, which is what the test at the top compares with, so a second
    // restart in this frame returns there. The loading state and the restarting flag last until
    // SV_RestartGameAndClients puts them back.
    sv.serverId = comFrameTime;
    Cvar_ForceSet("sv_serverid", va("%i", sv.serverId));
    sv.state = SVSTATE_LOADING;
    sv.restarting = 1;
    Cvar_ForceSet("sv_serverRestarting", "1");

    SV_RestartGameAndClients(0);
    Cvar_ForceSet("sv_serverRestarting", "0");
}

void SV_GameCompleteStatus_f() { SV_MasterGameCompleteStatus(); }

namespace {

// The last field marks commands added only on a dedicated server. Four names share SV_Map_f, which
// tells them apart by the name it was called with, so renaming one here can change what it does.
const serverCommand_t operatorCommands[] = {
    {"heartbeat", SV_Heartbeat_f, false},
    {"kick", SV_Kick_f, false},
    {"clientkick", SV_KickNum_f, false},
    {"status", SV_Status_f, false},
    {"serverinfo", SV_Serverinfo_f, false},
    {"systeminfo", SV_Systeminfo_f, false},
    {"dumpuser", SV_DumpUser_f, false},
    {"map_restart", SV_MapRestart_f, false},
    {"sectorlist", SV_SectorList_f, false},
    {"map", SV_Map_f, false},
    {"devmap", SV_Map_f, false},
    {"spmap", SV_Map_f, false},
    {"spdevmap", SV_Map_f, false},
    {"gameCompleteStatus", SV_GameCompleteStatus_f, false},
    {"loadgame", SV_LoadGame_f, false},
    {"killserver", SV_KillServer_f, false},
    {"say", SV_ConSay_f, true},
};

}  // namespace

// The entries point into a constant table that lasts as long as the program, so callers may keep
// the pointer and must not free it.
serverCommandTable_t SV_OperatorCommands() {
    return {operatorCommands, static_cast<int>(std::size(operatorCommands))};
}

// Only the first call does anything, so whether the server is dedicated is decided then; a later
// change of the cvar does not add "say".
void SV_AddOperatorCommands() {
    static bool added = false;
    if (added) return;
    added = true;
    serverCommandVariantTable_t variants{nullptr, 0};
    if constexpr (zaln::kIsSinglePlayer) variants = SV_OperatorCommandVariants();
    const serverCommandTable_t table = SV_OperatorCommands();
    const bool dedicated = com_dedicated && com_dedicated->integer;
    for (int i = 0; i < table.count; i++) {
        const serverCommand_t &command = table.entries[i];
        if (command.dedicatedOnly && !dedicated) continue;
        void (*function)() = command.function;
        // A variant replaces the function under the same command name, and one with a null
        // function leaves the command out altogether. Outside single player the variant table is
        // empty and the functions come from the table above.
        if (const serverCommandVariant_t *variant = SV_FindByName(variants.entries, variants.count, command.name)) {
            if (!variant->function) continue;
            function = variant->function;
        }
        Cmd_AddCommand(command.name, function);
    }
}
