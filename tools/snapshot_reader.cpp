/*
 * Rebuilds the server's snapshots from messages and prints them as text. Read merges the entity
 * list of an earlier snapshot, found in a ring, with the changes in the message, and starts from a
 * baseline for an entity the earlier list lacks. A valid result goes back into the ring as a
 * possible base for later messages, so snapshots depend on earlier reads and on baselines set
 * beforehand. The text functions walk the engine's delta tables.
 */
#include "tools/snapshot_reader.h"

#include <cstring>

namespace zaln::tools {

namespace {

constexpr int kEntityListEnd = MAX_GENTITIES - 1;

// Checked after a read, not before: once the offset is beyond the length, the values just read
// can't be used.
bool PastEnd(const msg_t *msg) { return msg->readOffset > msg->length; }

// "name=value" for each non-zero 32-bit field of the table.
std::string TableFields(const void *record, const deltaField_t *fields, int count) {
    std::string out;
    for (int i = 0; i < count; i++) {
        // The raw bits are tested, so a float of -0.0 counts as non-zero and is printed.
        int32_t bits;
        std::memcpy(&bits, static_cast<const byte *>(record) + fields[i].offset, sizeof(bits));
        if (!bits) continue;
        char text[96];
        // A width of 0 bits marks a float field. Nine significant digits are enough to restore a
        // 32-bit float exactly.
        if (fields[i].bits == 0) {
            float f;
            std::memcpy(&f, &bits, sizeof(f));
            snprintf(text, sizeof(text), "%s=%.9g", fields[i].name, f);
        } else {
            snprintf(text, sizeof(text), "%s=%d", fields[i].name, bits);
        }
        if (!out.empty()) out += ' ';
        out += text;
    }
    return out;
}

}  // namespace

// The pointer leads into this snapshot's own list, so it lasts only while that list is unchanged.
// Null when the number is absent.
const netEntityState_t *decodedSnapshot_t::Entity(int number) const {
    for (const netEntityState_t &e : entities) {
        if (e.number == number) return &e;
    }
    return nullptr;
}

SnapshotReader::SnapshotReader() : baselines_(MAX_GENTITIES) { Clear(); }

void SnapshotReader::Clear() {
    for (netEntityState_t &b : baselines_) b = netEntityState_t{};
    for (decodedSnapshot_t &s : ring_) s = decodedSnapshot_t{};
    latest_ = -1;
}

void SnapshotReader::SetBaseline(const netEntityState_t &state) {
    if (state.number >= 0 && state.number < MAX_GENTITIES) baselines_[state.number] = state;
}

bool SnapshotReader::Read(msg_t *msg, int messageNum, decodedSnapshot_t *out, std::string *error) {
    // Built in a local, so a malformed message leaves both *out and the ring untouched.
    decodedSnapshot_t snap;
    snap.messageNum = messageNum;
    snap.serverTime = MSG_GetLong(msg);
    snap.deltaNum = MSG_GetByte(msg);
    snap.flags = MSG_GetByte(msg);
    if (PastEnd(msg)) {
        *error = "snapshot header past the end of the message";
        return false;
    }

    const decodedSnapshot_t *base = nullptr;
    snap.valid = 1;
    if (snap.deltaNum > 0) {
        // The mask works because kBackup is a power of two: message 100 with delta 3 looks for 97
        // in slot 1. That slot may still hold 65, hence the comparison of message numbers below.
        base = &ring_[(messageNum - snap.deltaNum) & (kBackup - 1)];
        // An unknown base still lets the message be read through.
        if (!base->valid || base->messageNum != messageNum - snap.deltaNum) snap.valid = 0;
    }

    snap.areaByteCount = MSG_GetByte(msg);
    // Must come before the bytes are read, as areaMask has room for no more than this.
    if (snap.areaByteCount < 0 || snap.areaByteCount > MAX_MAP_AREA_BYTES) {
        *error = "bad area mask length " + std::to_string(snap.areaByteCount);
        return false;
    }
    MSG_GetBytes(msg, snap.areaMask, snap.areaByteCount);
    MSG_GetPlayerDelta(msg, base ? &base->ps : nullptr, &snap.ps);

    size_t oldIndex = 0;
    const size_t oldCount = base ? base->entities.size() : 0;
    for (;;) {
        int number = MSG_GetBits(msg, GENTITYNUM_BITS);
        if (PastEnd(msg)) {
            *error = "entity list past the end of the message";
            return false;
        }
        if (number == kEntityListEnd) break;
        // Base entities the message skips are unchanged. With 1, 4 and 9 in the base and 4 and 6
        // in the message, 1 is copied, 4 is decoded from the base, 6 from its baseline, and 9 is
        // copied after the loop.
        while (oldIndex < oldCount && base->entities[oldIndex].number < number) {
            snap.entities.push_back(base->entities[oldIndex++]);
        }
        const netEntityState_t *from = &baselines_[number];
        if (oldIndex < oldCount && base->entities[oldIndex].number == number) from = &base->entities[oldIndex++];
        netEntityState_t state;
        MSG_GetEntityDelta(msg, from, &state, number);
        // The base's entry was already stepped over, so the removed entity isn't copied later.
        if (state.number == ENTITYNUM_NONE) continue;  // removed
        // The merge relies on ascending numbers, so a repeated or lower number ends the read.
        if (!snap.entities.empty() && snap.entities.back().number >= number) {
            *error = "entity " + std::to_string(number) + " out of order";
            return false;
        }
        snap.entities.push_back(state);
    }
    while (oldIndex < oldCount) snap.entities.push_back(base->entities[oldIndex++]);

    if (snap.valid) {
        ring_[messageNum & (kBackup - 1)] = snap;
        // An older message that arrives late is kept in the ring but doesn't move the newest back.
        if (messageNum > latest_) latest_ = messageNum;
    }
    *out = std::move(snap);
    return true;
}

std::string Snapshot_PlayerFields(const netPlayerState_t &ps) {
    std::string out = TableFields(&ps, playerDeltaFields, PLAYER_DELTA_FIELD_COUNT);
    for (int i = 0; i < MAX_STATS; i++) {
        if (!ps.stats[i]) continue;
        out += " stats[" + std::to_string(i) + "]=" + std::to_string(ps.stats[i]);
    }
    return out;
}

std::string Snapshot_EntityFields(const netEntityState_t &state) {
    return TableFields(&state, entityDeltaFields, ENTITY_DELTA_FIELD_COUNT);
}

std::string Snapshot_Describe(const decodedSnapshot_t &snap) {
 std::string out = "snapshot " + std::to_string(snap.messageNum) + " delta " + std::to_string(snap.deltaNum) +
                      " base " + std::to_string(snap.deltaNum ? snap.messageNum - snap.deltaNum : -1) + " time " + std::to_string(snap.serverTime) + (snap.valid ? "" : " invalid") + " ps {" +
                      Snapshot_PlayerFields(snap.ps) + "} entities";
    for (const netEntityState_t &e : snap.entities) out += " " + std::to_string(e.number);
    return out;
}

}  // namespace zaln::tools
