// The reliable command texts of the multiplayer programs: a ring of 256
// texts inside the client record, a text overwritten 256 commands later.
// Nothing is allocated and nothing is released.
#include "server/server_local.h"

void SV_ReliableStoreInit(serverClient_t *, int) {}

int SV_ReliableStorePut(serverClient_t *client, int slot, const char *text) {
    Ko_strncpyz(client->reliableCommands.texts[slot & (MAX_RELIABLE_COMMANDS - 1)], text,
                sizeof(client->reliableCommands.texts[0]));
    return 1;
}

const char *SV_ReliableStoreGet(const serverClient_t *client, int slot) {
    return client->reliableCommands.texts[slot & (MAX_RELIABLE_COMMANDS - 1)];
}

void SV_ReliableStoreReleaseAcked(serverClient_t *) {}

void SV_ReliableStoreDropUnacknowledged(serverClient_t *) {}

void SV_ReliableStoreFree(serverClient_t *) {}

bool SV_ReliableStoreHolds(const serverClient_t *) { return true; }
