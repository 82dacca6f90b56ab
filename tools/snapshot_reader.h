// A client-side reader of the server's snapshot operation, for tools and
// tests that speak for a client: it keeps the last 32 snapshots received and
// the entity baselines of the gamestate, and rebuilds each snapshot from the
// one it was delta-coded against with the engine's own delta code.
#pragma once

#include <string>
#include <vector>

#include "common/common.h"

namespace zaln::tools {

struct decodedSnapshot_t {
    int valid = 0;           // its base was known (or it had none)
    int messageNum = 0;      // the sequence of the message that carried it
    int deltaNum = 0;        // 0: whole; else messages back to its base
    int serverTime = 0;
    int flags = 0;
    int areaByteCount = 0;
    byte areaMask[MAX_MAP_AREA_BYTES] = {};
    netPlayerState_t ps{};
    std::vector<netEntityState_t> entities;  // ascending numbers

    const netEntityState_t *Entity(int number) const;
};

class SnapshotReader {
public:
    static constexpr int kBackup = 32;

    SnapshotReader();
    // Forgets every snapshot and baseline (a new gamestate).
    void Clear();
    void SetBaseline(const netEntityState_t &state);

    // Reads one snapshot operation, its operation byte already read, of the
    // message with sequence messageNum. false with a reason when the
    // message is malformed; a snapshot whose base is unknown is read whole
    // and returned with valid 0, and not kept as a base.
    bool Read(msg_t *msg, int messageNum, decodedSnapshot_t *out, std::string *error);

    // The newest valid snapshot read, null before the first.
    const decodedSnapshot_t *Latest() const { return latest_ < 0 ? nullptr : &ring_[latest_ & (kBackup - 1)]; }

private:
    std::vector<netEntityState_t> baselines_;
    decodedSnapshot_t ring_[kBackup];
    int latest_ = -1;
};

// One line per snapshot: its number, delta base, time, the non-zero fields
// of its player state by their delta-table names, and its entity numbers.
std::string Snapshot_Describe(const decodedSnapshot_t &snap);
// The non-zero fields of a record by the names of its delta table, as
// "name=value" separated by spaces (floats printed exactly).
std::string Snapshot_PlayerFields(const netPlayerState_t &ps);
std::string Snapshot_EntityFields(const netEntityState_t &state);

}  // namespace zaln::tools
