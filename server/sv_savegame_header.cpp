// The part of a savegame file the engine reads: the map to start and the
// server time to resume at.
#include "server/server_local.h"

void SV_ReadSavegameHeader(const void *bytes, int length, savegameHeader_t *header) {
    const auto *data = static_cast<const unsigned char *>(bytes);
    int available = length - SAVEGAME_MAP_NAME_OFFSET;
    int n = 0;
    while (n < available && n < MAX_QPATH - 1 && data[SAVEGAME_MAP_NAME_OFFSET + n]) {
        header->mapName[n] = static_cast<char>(data[SAVEGAME_MAP_NAME_OFFSET + n]);
        n++;
    }
    header->mapName[n] = '\0';
    header->serverTime = -1;
    if (length >= SAVEGAME_HEADER_LENGTH) {
        const unsigned char *t = data + SAVEGAME_TIME_OFFSET;
        uint32_t value = static_cast<uint32_t>(t[0]) | static_cast<uint32_t>(t[1]) << 8 |
                         static_cast<uint32_t>(t[2]) << 16 | static_cast<uint32_t>(t[3]) << 24;
        header->serverTime = static_cast<int32_t>(value);
    }
}
