// The reader of the server's sequenced messages: reliable server commands
// for the client game, the gamestate (configuration strings and entity
// baselines) with the server's system info, download blocks, and snapshots
// rebuilt from the snapshot each was delta-coded against.
//
// Everything here reads what a server sent: every count and index is
// checked before it is used, and a malformed message ends the connection.
#include "client/cl_local.h"
#include "client/cl_cin_local.h"
#include "common/mathlib.h"

namespace {

constexpr int ENTITY_LIST_END = MAX_GENTITIES - 1;
// Entity states a delta base may lie behind the parse counter and still be
// in the ring whole: the ring less one snapshot's worth.
constexpr int PARSE_ENTITIES_STALE = CL_PACKET_ENTITIES - 128;
// The later of two packets' entities seen again counts as "lost" after this.
constexpr int HIDE_UNSEEN_CLIENT_MSEC = 600;
constexpr int HIDDEN_ENTITY_FLAG = 0x80;
// Records of the variable table the server's system info may never take:
// the engine's own later registrations need them.
constexpr int SYSTEMINFO_CVAR_RESERVE = 128;
constexpr int CLIENT_CONTENTS_SOLID = 0x1;   // what the eye cannot see through

int showNet;

const char *const kOperationNames[] = {
    "svc_bad", "svc_nop", "svc_gamestate", "svc_configstring", "svc_baseline",
    "svc_serverCommand", "svc_download", "svc_snapshot", "svc_EOF",
};

// One line of the trace; the single-player program's lines carry the
// message's size after the read position.
void ShowNet(const msg_t *msg, const char *text) {
    if (showNet < 2) return;
    if constexpr (zaln::kIsSinglePlayer) Com_PrintMessage("%3i %3i:%s\n", msg->readOffset - 1, msg->length, text);
    else Com_PrintMessage("%3i:%s\n", msg->readOffset - 1, text);
}

bool PastEnd(const msg_t *msg) { return msg->readOffset > msg->length; }

// The only-visible-clients rule: other players the client cannot see are
// marked for the client game not to draw once unseen for a while.
void ApplyVisibilityRule(netEntityState_t *state, const receivedSnapshot_t *snapshot) {
    if (!clc.serverFlag || state->number < 0 || state->number >= CL_VISIBLE_CLIENTS) return;
    if (CL_EntityVisibleTrace(state)) {
        state->eFlags &= ~HIDDEN_ENTITY_FLAG;
        cl.lastVisibleTime[state->number] = snapshot->serverTime;
    } else if (Com_ElapsedMs(snapshot->serverTime, cl.lastVisibleTime[state->number]) > HIDE_UNSEEN_CLIENT_MSEC) {
        state->eFlags |= HIDDEN_ENTITY_FLAG;
    }
}

void ReadDeltaEntity(msg_t *msg, receivedSnapshot_t *snapshot, int number, const netEntityState_t *old,
                     bool unchanged) {
    netEntityState_t *target = &cl.parseEntities[cl.parseEntitiesNum & (CL_PACKET_ENTITIES - 1)];
    if (unchanged) {
        *target = *old;
    } else {
        MSG_GetEntityDelta(msg, old, target, number);
    }
    if (target->number == ENTITYNUM_NONE) return;   // removed
    ApplyVisibilityRule(target, snapshot);
    cl.parseEntitiesNum++;
    snapshot->numEntities++;
}

void ParsePacketEntities(msg_t *msg, const receivedSnapshot_t *base, receivedSnapshot_t *snapshot) {
    snapshot->parseEntitiesNum = cl.parseEntitiesNum;
    snapshot->numEntities = 0;

    int oldIndex = 0;
    const netEntityState_t *old = nullptr;
    auto nextOld = [&]() {
        if (base && oldIndex < base->numEntities) {
            old = &cl.parseEntities[(base->parseEntitiesNum + oldIndex) & (CL_PACKET_ENTITIES - 1)];
            oldIndex++;
        } else {
            old = nullptr;
        }
    };
    auto oldNumber = [&]() { return old ? old->number : 99999; };
    auto copyOld = [&]() {
        if (showNet == 3) Com_PrintMessage("%3i:  unchanged: %i\n", msg->readOffset, old->number);
        ReadDeltaEntity(msg, snapshot, old->number, old, true);
        nextOld();
    };
    nextOld();

    for (;;) {
        const int number = MSG_GetBits(msg, GENTITYNUM_BITS);
        if (number == ENTITY_LIST_END) break;
        if (PastEnd(msg)) Com_RaiseError(ERRLVL_DROP, "CL_ParsePacketEntities: end of message");

        while (oldNumber() < number) copyOld();
        if (oldNumber() == number) {
            if (showNet == 3) Com_PrintMessage("%3i:  delta: %i\n", msg->readOffset, number);
            ReadDeltaEntity(msg, snapshot, number, old, false);
            nextOld();
        } else {
            if (showNet == 3) Com_PrintMessage("%3i:  baseline: %i\n", msg->readOffset, number);
            ReadDeltaEntity(msg, snapshot, number, &cl.baselines[number], false);
        }
    }
    while (old) copyOld();

    // The single-player program has no such count.
    if (!zaln::kIsSinglePlayer && Cvar_IntegerOf("cl_shownuments"))
        Com_PrintMessage("Entities in packet: %i\n", snapshot->numEntities);
}

void ParseSnapshot(msg_t *msg) {
    receivedSnapshot_t snapshot{};
    snapshot.serverCommandNum = clc.serverCommandSequence;
    snapshot.serverTime = MSG_GetLong(msg);
    snapshot.messageNum = clc.serverMessageSequence;
    const int delta = MSG_GetByte(msg);
    // Sequence numbers come from the packet and wrap; so does their
    // difference (a message read past its end gives -1 here). Only a delta
    // of 0 means a whole snapshot: any message number, 0 and the negative
    // ones past the wrap included, can be a base.
    const bool whole = delta == 0;
    snapshot.deltaNum = whole ? -1 : Com_TimeAfter(snapshot.messageNum, -delta);
    snapshot.snapFlags = MSG_GetByte(msg);

    // An unusable base still lets the message be read through: it is then
    // read against whatever the slot holds, and dropped.
    const receivedSnapshot_t *base = nullptr;
    if (whole) {
        snapshot.valid = 1;
        CL_ClearDemoWaiting();
    } else {
        base = &cl.snapshots[snapshot.deltaNum & (CL_SNAPSHOT_BACKUP - 1)];
        if (!base->valid) {
            Com_PrintMessage("Delta from invalid frame (not supposed to happen!).\n");
        } else if (base->messageNum != snapshot.deltaNum) {
            // Everyone's news in the single-player program, developers' in
            // the other.
            if constexpr (zaln::kIsSinglePlayer) Com_PrintMessage("Delta frame too old.\n");
            else Com_PrintDevMessage("Delta frame too old.\n");
        } else if (cl.parseEntitiesNum - base->parseEntitiesNum > PARSE_ENTITIES_STALE) {
            if constexpr (zaln::kIsSinglePlayer) Com_PrintMessage("Delta parseEntitiesNum too old.\n");
            else Com_PrintDevMessage("Delta parseEntitiesNum too old.\n");
        } else {
            snapshot.valid = 1;
        }
    }

    const int areaBytes = MSG_GetByte(msg);
    if (areaBytes > CGAME_AREAMASK_BYTES)
        Com_RaiseError(ERRLVL_DROP, "CL_ParseSnapshot: Invalid size %d for areamask.", areaBytes);
    MSG_GetBytes(msg, snapshot.areamask, areaBytes);

    ShowNet(msg, "playerstate");
    MSG_GetPlayerDelta(msg, base ? &base->ps : nullptr, &snapshot.ps);
    ShowNet(msg, "packet entities");
    ParsePacketEntities(msg, base, &snapshot);

    if (!snapshot.valid) return;

    // Slots of messages that never came must not later pass for bases. The
    // numbers wrap (a demo's come from the file), so only their difference
    // counts.
    const int ahead = Com_ElapsedMs(snapshot.messageNum, cl.snap.messageNum);
    const int missing = ahead <= 0 ? 0 : ahead > CL_SNAPSHOT_BACKUP ? CL_SNAPSHOT_BACKUP - 1 : ahead - 1;
    for (int back = 1; back <= missing; back++)
        cl.snapshots[(static_cast<unsigned>(snapshot.messageNum) - back) & (CL_SNAPSHOT_BACKUP - 1)].valid = 0;

    cl.snap = snapshot;
    cl.snap.ping = 999;
    for (int i = 0; i < CL_PACKET_BACKUP; i++) {
        const int packet = (clc.netchan.nextSendSequence - 1 - i) & (CL_PACKET_BACKUP - 1);
        if (Com_ElapsedMs(cl.snap.ps.commandTime, cl.outPackets[packet].serverTime) >= 0) {
            cl.snap.ping = Com_ElapsedMs(cls.realTime, cl.outPackets[packet].realTime);
            break;
        }
    }
    cl.snapshots[cl.snap.messageNum & (CL_SNAPSHOT_BACKUP - 1)] = cl.snap;
    if (showNet == 3)
        Com_PrintMessage("   snapshot:%i  delta:%i  ping:%i\n", cl.snap.messageNum, cl.snap.deltaNum, cl.snap.ping);
    cl.newSnapshots = 1;
}

void ParseGamestate(msg_t *msg) {
    Con_CloseImmediately();
    clc.connectPacketCount = 0;
    CL_WipeClientState();

    clc.serverCommandSequence = MSG_GetLong(msg);
    cl.gameState.dataCount = 1;
    for (;;) {
        const int op = MSG_GetByte(msg);
        if (op == svc_endOfMessage) break;
        if (op == svc_configstring) {
            const int index = MSG_GetShort(msg);
            if (index < 0 || index >= MAX_CONFIGSTRINGS_CLIENT)
                Com_RaiseError(ERRLVL_DROP, "configstring > MAX_CONFIGSTRINGS");
            CL_AppendGameStateString(index, MSG_GetBigString(msg));
        } else if (op == svc_baseline) {
            const int number = MSG_GetBits(msg, GENTITYNUM_BITS);
            if (number < 0 || number >= MAX_GENTITIES)
                Com_RaiseError(ERRLVL_DROP, "Baseline number out of range: %i", number);
            static const netEntityState_t nullState{};
            MSG_GetEntityDelta(msg, &nullState, &cl.baselines[number], number);
        } else {
            Com_RaiseError(ERRLVL_DROP, "CL_ParseGamestate: bad command byte");
        }
        if (PastEnd(msg)) Com_RaiseError(ERRLVL_DROP, "CL_ParseServerMessage: read past end of server message");
    }
    clc.clientNum = MSG_GetLong(msg);
    clc.checksumFeed = MSG_GetLong(msg);
    // A client number outside the player slots would index the client
    // game's tables out of bounds.
    if (clc.clientNum < 0 || clc.clientNum >= CL_VISIBLE_CLIENTS)
        Com_RaiseError(ERRLVL_DROP, "CL_ParseGamestate: bad client number %i", clc.clientNum);

    CL_ApplySystemInfo();
    FS_RestartIfChanged(clc.checksumFeed);
    CL_BuildDownloadList();
    Cvar_ForceSet("cl_paused", "0");
}

void ParseServerCommand(msg_t *msg) {
    const int sequence = MSG_GetLong(msg);
    const char *text = MSG_GetString(msg);
    if (clc.serverCommandSequence >= sequence) return;   // a repeat
    clc.serverCommandSequence = sequence;
    Ko_strncpyz(clc.serverCommands[sequence & (CL_MAX_RELIABLE_COMMANDS - 1)], text, CL_RELIABLE_COMMAND_CHARS);
}

// Whether the server may set this variable of its system info.
bool SystemInfoMaySet(const char *key, const char *value) {
    const cvarEntry_t *var = Cvar_Lookup(key);
    if (!var) return Cvar_TableRoom() > SYSTEMINFO_CVAR_RESERVE;
    if (!(var->flags & CVF_SYSTEMINFO)) return false;
    if (!Ko_strcmpnocase(key, "fs_game") && !FS_IsValidGameFolder(value)) return false;
    return true;
}

}  // namespace

void CL_AppendGameStateString(int index, const char *text) {
    const int length = static_cast<int>(strlen(text));
    if (cl.gameState.dataCount + length + 1 > MAX_GAMESTATE_CHARS)
        Com_RaiseError(ERRLVL_DROP, "MAX_GAMESTATE_CHARS exceeded");
    cl.gameState.stringOffsets[index] = cl.gameState.dataCount;
    memcpy(cl.gameState.stringData + cl.gameState.dataCount, text, length + 1);
    cl.gameState.dataCount += length + 1;
}

void CL_ApplySystemInfo() {
    const char *systemInfo = CL_GameStateString(CSTR_SYSTEMINFO);
    cl.serverId = atoi(Info_ValueForKey(systemInfo, "sv_serverid"));
    memset(cl.lastVisibleTime, 0, sizeof(cl.lastVisibleTime));
    if (CL_DemoPlaying()) return;

    if (!atoi(Info_ValueForKey(systemInfo, "sv_cheats"))) Cvar_ResetCheats();

    static char checksums[BIG_INFO_STRING], names[BIG_INFO_STRING];
    Ko_strncpyz(checksums, Info_ValueForKey(systemInfo, "sv_paks"), sizeof(checksums));
    Ko_strncpyz(names, Info_ValueForKey(systemInfo, "sv_pakNames"), sizeof(names));
    FS_SetPureLoadedList(checksums, names);
    Ko_strncpyz(checksums, Info_ValueForKey(systemInfo, "sv_referencedPaks"), sizeof(checksums));
    Ko_strncpyz(names, Info_ValueForKey(systemInfo, "sv_referencedPakNames"), sizeof(names));
    FS_SetPureReferencedList(checksums, names);

    // The server may set only what it publishes itself: variables that
    // carry the system-info flag, and new names, which become system-info
    // variables that are never saved. Everything else (read-only, cheat
    // and write-protected settings, commands hidden in variables) is the
    // client's own.
    static char key[BIG_INFO_STRING], value[BIG_INFO_STRING];
    const char *cursor = systemInfo;
    while (*cursor) {
        Info_NextKeyValue(&cursor, key, value);
        if (!key[0]) break;
        if (!SystemInfoMaySet(key, value)) {
            Com_PrintDevMessage("Not setting %s from the server's system info\n", key);
            continue;
        }
        if (!Cvar_Lookup(key)) Cvar_Get(key, value, CVF_SYSTEMINFO);
        Cvar_ForceSet(key, value);
    }
    cls.connectedToPure = Cvar_IntegerOf("sv_pure");
}

int CL_EntityVisibleTrace(const netEntityState_t *state) {
    vec3_t eye;
    Vec3_Copy(cl.eyeOrigin, eye);
    eye[2] += cl.snap.ps.viewheight - 1;
    if (cl.snap.ps.leanf != 0) {
        vec3_t angles, right;
        Vec3_Copy(cl.snap.ps.viewangles, angles);
        angles[ANGLE_ROLL] += cl.snap.ps.leanf / 2;
        Angles_ToVectors(angles, nullptr, right, nullptr);
        for (int i = 0; i < 3; i++) eye[i] += right[i] * cl.snap.ps.leanf;
    }

    const float *target = state->pos.trBase;
    vec3_t forward, right;
    const vec3_t up = {0, 0, 1};
    for (int i = 0; i < 3; i++) forward[i] = target[i] - eye[i];
    Vec3_Normalize(forward);
    Vec3_Cross(forward, up, right);
    Vec3_Normalize(right);
    const bool crouched = state->animMovetype != 0;
    const float head = crouched ? 16.0f : 40.0f;
    struct endPoint_t { float side, height; };
    const endPoint_t ends[] = {
        {0, head}, {0, head + 16}, {0, 0}, {18, 8}, {10, crouched ? 28.0f : 52.0f}, {-10, 2},
        {-18, crouched ? 16.0f : 36.0f},
    };
    for (const endPoint_t &e : ends) {
        vec3_t end;
        for (int i = 0; i < 3; i++) end[i] = target[i] + right[i] * e.side;
        end[2] += e.height;
        traceResult_t trace;
        CM_SweepBox(&trace, eye, end, nullptr, nullptr, 0, CLIENT_CONTENTS_SOLID, 0);
        if (trace.fraction == 1.0f) return 1;
    }
    return 0;
}

void CL_ParseServerMessage(msg_t *msg) {
    showNet = Cvar_IntegerOf("cl_shownet");
    if (showNet == 1) {
        Com_PrintMessage("%i ", msg->length);
    } else if (showNet >= 2) {
        Com_PrintMessage("------------------\n");
    }
    MSG_SetHuffmanMode(msg);

    // Commands the server has acknowledged are no longer resent. An
    // acknowledgement of commands never sent would stop the later ones
    // from ever going, so it is taken no further than what was sent.
    int acknowledge = MSG_GetLong(msg);
    if (acknowledge < clc.reliableSequence - CL_MAX_RELIABLE_COMMANDS || acknowledge > clc.reliableSequence)
        acknowledge = clc.reliableSequence;
    clc.reliableAcknowledge = acknowledge;

    for (;;) {
        if (PastEnd(msg)) Com_RaiseError(ERRLVL_DROP, "CL_ParseServerMessage: read past end of server message");
        const int op = MSG_GetByte(msg);
        if (op == svc_endOfMessage) {
            ShowNet(msg, "END OF MESSAGE");
            break;
        }
        if (showNet >= 2) {
            if (op >= 0 && op < static_cast<int>(sizeof(kOperationNames) / sizeof(kOperationNames[0]))) {
                ShowNet(msg, kOperationNames[op]);
            } else {
                Com_PrintMessage("%3i:BAD CMD %i\n", msg->readOffset - 1, op);
            }
        }
        switch (op) {
        case svc_nop: break;
        case svc_gamestate: ParseGamestate(msg); break;
        case svc_serverCommand: ParseServerCommand(msg); break;
        case svc_download: CL_ParseDownload(msg); break;
        case svc_snapshot: ParseSnapshot(msg); break;
        default:
            if constexpr (zaln::kIsSinglePlayer)
                Com_RaiseError(ERRLVL_DROP, "CL_ParseServerMessage: Illegible server message\n");
            Com_RaiseError(ERRLVL_DROP, "CL_ParseServerMessage: Illegible server message %d\n", op);
        }
    }
}

void CL_ReportPakChecksums() {
    // The command word travels in the clear; it is kept shifted here only
    // so that it does not stand in the program's strings as it is sent.
    constexpr int WORD_SHIFT = 5;
    char word[3] = {static_cast<char>('c' - WORD_SHIFT), static_cast<char>('p' - WORD_SHIFT), '\0'};
    for (int i = 0; i < 2; i++) word[i] = static_cast<char>(word[i] + WORD_SHIFT);
    char text[MAX_STRING_CHARS];
    // The single-player server takes the sums without its identity first.
    if constexpr (zaln::kIsSinglePlayer) {
        Com_sprintf(text, sizeof(text), "%s %s", word, FS_ListReferencedPakPureSums());
    } else {
        Com_sprintf(text, sizeof(text), "%s %d %s", word, Cvar_IntegerOf("sv_serverid"), FS_ListReferencedPakPureSums());
    }
    CL_QueueReliableCommand(text);
}

void CL_PrintConfigstrings_f() {
    if (cls.state != CONN_ACTIVE) {
        Com_PrintMessage("Not connected to a server.\n");
        return;
    }
    for (int i = 0; i < MAX_CONFIGSTRINGS_CLIENT; i++) {
        if (cl.gameState.stringOffsets[i]) Com_PrintMessage("%4i: %s\n", i, CL_GameStateString(i));
    }
}
