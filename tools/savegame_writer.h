// Savegame files as the single-player server game writes them: a word of the
// game's own, the map name in 64 bytes, the server time, then the game's
// body. Tests cut them short or give them another map or time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/record_writer.h"

namespace zaln::tools {

struct savegameContents_t {
    int32_t gameWord = 1;
    std::string mapName = "sample";
    int32_t serverTime = -1;  // negative: the server keeps its own time
    std::vector<uint8_t> body;
};

inline std::vector<uint8_t> WriteSavegame(const savegameContents_t &save) {
    RecordWriter out;
    out.Put(save.gameWord);
    out.Name(save.mapName, 64);
    out.Put(save.serverTime);
    out.bytes.insert(out.bytes.end(), save.body.begin(), save.body.end());
    return out.bytes;
}

// The first `length` bytes of a savegame: a file cut short.
inline std::vector<uint8_t> TruncatedSavegame(const savegameContents_t &save, size_t length) {
    std::vector<uint8_t> bytes = WriteSavegame(save);
    if (bytes.size() > length) bytes.resize(length);
    return bytes;
}

}  // namespace zaln::tools
