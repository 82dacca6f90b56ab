// The single-player server's store of a client's reliable command texts: a
// slab of text with one slot per command number & 255, allocated apart from
// the client record.
//
// Texts are appended one after another; when the slab ahead is taken the
// search looks for a run of free (zero) bytes from the start, never taking
// a stored text's NUL. A release clears the texts the client has
// acknowledged, all but the acknowledged one, whose text keys the client's
// next user commands. A text that still finds no room gives up the slab's
// other stale texts: the store is packed with only the texts of the
// acknowledged command and the ones after it, and the text tried again.
// A client being dropped gives up every text but the acknowledged one.
#include <cstring>

#include "server/server_local.h"

namespace {

const char EMPTY_TEXT[] = "";

// The start of the L + 1 free bytes for a text of length L, -1 when the
// slab has none.
int FindRoom(const reliableCommandStore_t &store, int length) {
    const int need = length + 1;
    int at = static_cast<int>(store.writePosition - store.block);
    if (at + need >= store.capacity) at = 0;
    if (at + need < store.capacity) {
        bool free = true;
        for (int i = 0; i < need && free; i++) free = store.block[at + i] == 0;
        if (free) return at;
    }
    // A run begins at the slab's start or right after a zero byte, so that
    // no stored text's NUL is ever taken, and ends before the last byte.
    const int last = store.capacity - 1;
    int j = 0;
    while (j < last) {
        if (store.block[j] != 0 || (j > 0 && store.block[j - 1] != 0)) {
            j++;
            continue;
        }
        const int start = j;
        int count = 0;
        while (j < last && count < need && store.block[j] == 0) {
            j++;
            count++;
        }
        if (count == need) return start;
    }
    return -1;
}

void ClearSlot(reliableCommandStore_t &store, int slot) {
    if (!store.slotTexts[slot]) return;
    std::memset(store.slotTexts[slot], 0, static_cast<size_t>(store.slotLengths[slot]));
    store.slotTexts[slot] = nullptr;
    store.slotLengths[slot] = 0;
}

// Packs the texts of the acknowledged command and of the ones sent after
// it to the slab's start, in command order; every other text is given up.
void Compact(serverClient_t *client) {
    reliableCommandStore_t &store = client->reliableCommands;
    char *packed = static_cast<char *>(Z_Malloc(store.capacity));
    char *to = packed;
    bool kept[MAX_RELIABLE_COMMANDS] = {};
    for (int n = client->reliableAcknowledge; n < client->reliableSequence; n++) {
        const int slot = n & (MAX_RELIABLE_COMMANDS - 1);
        if (kept[slot] || !store.slotTexts[slot]) continue;
        kept[slot] = true;
        const int length = store.slotLengths[slot];
        std::memcpy(to, store.slotTexts[slot], static_cast<size_t>(length));
        store.slotTexts[slot] = to;
        to += length + 1;
    }
    for (int slot = 0; slot < MAX_RELIABLE_COMMANDS; slot++) {
        if (!kept[slot]) {
            store.slotTexts[slot] = nullptr;
            store.slotLengths[slot] = 0;
        }
    }
    Z_Free(store.block);
    store.block = packed;
    store.writePosition = to;
}

}  // namespace

void SV_ReliableStoreInit(serverClient_t *client, int slots) {
    SV_ReliableStoreFree(client);
    if (slots <= 0) return;
    reliableCommandStore_t &store = client->reliableCommands;
    store.capacity = slots * SV_RELIABLE_STORE_SLOT_BYTES;
    store.block = static_cast<char *>(Z_Malloc(store.capacity));
    // Slots are command numbers & 255 whatever the slab's size, so the
    // tables always hold every one of them.
    store.slotTexts = static_cast<char **>(Z_Malloc(MAX_RELIABLE_COMMANDS * static_cast<int>(sizeof(char *))));
    store.slotLengths = static_cast<int *>(Z_Malloc(MAX_RELIABLE_COMMANDS * static_cast<int>(sizeof(int))));
    store.writePosition = store.block;
}

int SV_ReliableStorePut(serverClient_t *client, int slot, const char *text) {
    reliableCommandStore_t &store = client->reliableCommands;
    if (!store.capacity) return 0;
    slot &= MAX_RELIABLE_COMMANDS - 1;
    const int length = static_cast<int>(strlen(text));
    if (length + 1 >= store.capacity) return 0;

    // The slot's earlier text is a command 256 numbers back: it must not go
    // out again under the new number, and its bytes are free again.
    ClearSlot(store, slot);
    int at = FindRoom(store, length);
    if (at < 0) {
        Compact(client);
        at = FindRoom(store, length);
        if (at < 0) return 0;
    }
    char *where = store.block + at;
    std::memcpy(where, text, static_cast<size_t>(length) + 1);
    store.slotTexts[slot] = where;
    store.slotLengths[slot] = length;
    store.writePosition = where + length + 1;
    return 1;
}

const char *SV_ReliableStoreGet(const serverClient_t *client, int slot) {
    const reliableCommandStore_t &store = client->reliableCommands;
    slot &= MAX_RELIABLE_COMMANDS - 1;
    if (!store.capacity || !store.slotTexts[slot] || !store.slotLengths[slot]) return EMPTY_TEXT;
    return store.slotTexts[slot];
}

void SV_ReliableStoreReleaseAcked(serverClient_t *client) {
    reliableCommandStore_t &store = client->reliableCommands;
    if (!store.capacity) return;
    const int acknowledged = client->reliableAcknowledge & (MAX_RELIABLE_COMMANDS - 1);
    for (int slot = (acknowledged - 1) & (MAX_RELIABLE_COMMANDS - 1); slot != acknowledged && store.slotTexts[slot];
         slot = (slot - 1) & (MAX_RELIABLE_COMMANDS - 1)) {
        ClearSlot(store, slot);
    }
}

void SV_ReliableStoreDropUnacknowledged(serverClient_t *client) {
    reliableCommandStore_t &store = client->reliableCommands;
    if (!store.capacity) return;
    const int acknowledged = client->reliableAcknowledge & (MAX_RELIABLE_COMMANDS - 1);
    for (int slot = 0; slot < MAX_RELIABLE_COMMANDS; slot++)
        if (slot != acknowledged) ClearSlot(store, slot);
}

bool SV_ReliableStoreHolds(const serverClient_t *client) { return client->reliableCommands.capacity != 0; }

void SV_ReliableStoreFree(serverClient_t *client) {
    reliableCommandStore_t &store = client->reliableCommands;
    if (!store.capacity) return;
    Z_Free(store.block);
    Z_Free(store.slotTexts);
    Z_Free(store.slotLengths);
    store = reliableCommandStore_t{};
}
