// The client-side snapshot reader of the tools on arbitrary coded bytes:
// the input is cut into messages at each 0xFF 0x00 0xFF marker and read in
// turn as consecutive messages of one connection, so later ones delta from
// what earlier ones left. Whatever is read must hold a sane entity list.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_net_common.h"
#include "tools/snapshot_reader.h"

namespace {

constexpr byte kMarker[] = {0xFF, 0x00, 0xFF};

void CheckSnapshot(const zaln::tools::decodedSnapshot_t &snap) {
    if (snap.areaByteCount < 0 || snap.areaByteCount > MAX_MAP_AREA_BYTES) __builtin_trap();
    int previous = -1;
    for (const netEntityState_t &e : snap.entities) {
        if (e.number <= previous || e.number >= ENTITYNUM_NONE) __builtin_trap();
        previous = e.number;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    zaln::fuzz::StartNetFuzzCore("snapshot_reader");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    zaln::fuzz::NextInput();
    static zaln::tools::SnapshotReader reader;
    reader.Clear();
    // A few baselines with something in every field, so copies from them show.
    for (int number : {1, 64, 500, 1022}) {
        netEntityState_t baseline;
        std::memset(&baseline, 0x3C, sizeof(baseline));
        baseline.number = number;
        reader.SetBaseline(baseline);
    }

    size_t start = 0;
    for (int messageNum = 1; start <= size && messageNum < 200; messageNum++) {
        size_t end = start;
        while (end + sizeof(kMarker) <= size && std::memcmp(data + end, kMarker, sizeof(kMarker))) end++;
        if (end + sizeof(kMarker) > size) end = size;
        std::vector<byte> body(data + start, data + end);
        body.resize(body.size() + 1);  // never a zero-sized buffer
        msg_t msg;
        MSG_Setup(&msg, body.data(), static_cast<int>(body.size()));
        msg.length = static_cast<int>(end - start);
        zaln::tools::decodedSnapshot_t snap;
        std::string error;
        try {
            if (reader.Read(&msg, messageNum, &snap, &error)) CheckSnapshot(snap);
        } catch (const zaln::EngineError &) {
            // The delta code refuses what cannot be a state.
        }
        if (const zaln::tools::decodedSnapshot_t *latest = reader.Latest()) CheckSnapshot(*latest);
        start = end + sizeof(kMarker);
    }
    return 0;
}
