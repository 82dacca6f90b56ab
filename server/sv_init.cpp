// The server's records, its configuration strings and the user info of its
// clients.
#include "server/server_local.h"

serverStatic_t svs;
serverLevel_t sv;
cvarEntry_t *sv_maxclients;

namespace {

// A configuration string longer than this goes to clients in pieces.
constexpr int CONFIGSTRING_PIECE = 999;

cvarEntry_t *sv_gametype;

// The game entity of a client may be absent (a client kept across a map
// change has none until it enters the world again): it then has no flags.
int ClientEntityFlags(const serverClient_t *client) { return client->gentity ? client->gentity->r.svFlags : 0; }

void SV_SendConfigstring(serverClient_t *client, int index, const char *text) {
    int length = static_cast<int>(strlen(text));
    if (length < CONFIGSTRING_PIECE + 1) {
        SV_SendReliableCommand(client, "cs %i \"%s\"\n", index, text);
        return;
    }
    char piece[CONFIGSTRING_PIECE + 1];
    int sent = 0;
    while (sent < length) {
        int remaining = length - sent;
        const char *word = sent == 0 ? "bcs0" : (remaining >= CONFIGSTRING_PIECE + 1 ? "bcs1" : "bcs2");
        Ko_strncpyz(piece, text + sent, sizeof(piece));
        SV_SendReliableCommand(client, "%s %i \"%s\"\n", word, index, piece);
        sent += CONFIGSTRING_PIECE;
    }
}

}  // namespace

void SV_SetConfigstring(int index, const char *text) {
    if (index < 0 || index >= MAX_CONFIGSTRINGS) Com_RaiseError(ERRLVL_DROP, "SV_SetConfigstring: bad index %i\n", index);
    if (!text) text = "";
    if (sv.configstrings[index] && !strcmp(text, sv.configstrings[index])) return;

    if (sv.configstrings[index]) Z_Free(sv.configstrings[index]);
    sv.configstrings[index] = Z_DuplicateString(text);

    if (sv.state != SVSTATE_GAME && !sv.restarting) return;
    if (!svs.clients) return;
    if (!sv_gametype) sv_gametype = Cvar_Get("g_gametype", "5", CVF_SERVERINFO | CVF_LATCHED);
    for (int i = 0; i < sv_maxclients->integer; i++) {
        serverClient_t *client = &svs.clients[i];
        if (client->state < CS_PRIMED) continue;
        int flags = ClientEntityFlags(client);
        if (index == CSTR_SERVERINFO && (flags & SVF_NOCONFIGSTRING0)) continue;
        if (sv_gametype->integer == 2 && (flags & SVF_NOSERVERCOMMANDS)) continue;
        SV_SendConfigstring(client, index, text);
    }
}

void SV_GetConfigstring(int index, char *buffer, int bufferSize) {
    if (bufferSize < 1) Com_RaiseError(ERRLVL_DROP, "SV_GetConfigstring: bufferSize == %i", bufferSize);
    if (index < 0 || index >= MAX_CONFIGSTRINGS) Com_RaiseError(ERRLVL_DROP, "SV_GetConfigstring: bad index %i\n", index);
    Ko_strncpyz(buffer, sv.configstrings[index] ? sv.configstrings[index] : "", bufferSize);
}

void SV_SetUserinfo(int clientNum, const char *text) {
    if (!svs.clients || clientNum < 0 || clientNum >= sv_maxclients->integer) {
        Com_RaiseError(ERRLVL_DROP, "SV_SetUserinfo: bad index %i\n", clientNum);
    }
    if (!text) text = "";
    serverClient_t *client = &svs.clients[clientNum];
    Ko_strncpyz(client->userinfo, text, sizeof(client->userinfo));
    Ko_strncpyz(client->name, Info_ValueForKey(text, "name"), sizeof(client->name));
}

void SV_GetUserinfo(int clientNum, char *buffer, int bufferSize) {
    if (bufferSize < 1) Com_RaiseError(ERRLVL_DROP, "SV_GetUserinfo: bufferSize == %i", bufferSize);
    if (!svs.clients || clientNum < 0 || clientNum >= sv_maxclients->integer) {
        Com_RaiseError(ERRLVL_DROP, "SV_GetUserinfo: bad index %i\n", clientNum);
    }
    Ko_strncpyz(buffer, svs.clients[clientNum].userinfo, bufferSize);
}

void SV_ClearServer() {
    for (char *&text : sv.configstrings) {
        if (text) Z_Free(text);
        text = nullptr;
    }
    std::memset(&sv, 0, sizeof(sv));
}
