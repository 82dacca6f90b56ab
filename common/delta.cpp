// Delta coding of entity states, player states and user commands.
//
// A record travels as its differences from a base record: a count of the
// field-table rows up to the last changed one, then one bit per row and the
// values of the changed rows. The single-player program names the changed
// rows of an entity by a change vector (one of 32 stored ones, or whole)
// and sends a changed bit for every row of a player state, without a count. Whole-number floats from -4096 to 4095 travel
// in 13 bits. Player-state arrays travel as 16-bit presence masks with the
// changed elements. User commands are XORed with a key both ends derive from
// the state of the connection.

#include <bit>
#include <cmath>

#include "common/common.h"
#include "common/msg_local.h"

namespace {

// Per-byte counters of the multiplayer "changeVectors". Nothing increments them.
int msgChangeVectors[256];

inline constexpr int FLOAT_INT_BITS = 13;
inline constexpr int FLOAT_INT_BIAS = 1 << (FLOAT_INT_BITS - 1);  // 4096

}  // namespace

#define ENT(field, bits) {#field, int(offsetof(netEntityState_t, field)), bits}
#define PS(field, bits) {#field, int(offsetof(netPlayerState_t, field)), bits}
// Rows of one flavour's table only.
#if defined(ZALN_FLAVOUR_SP)
#define MP_ROW(row)
#define SP_ROW(row) row,
#else
#define MP_ROW(row) row,
#define SP_ROW(row)
#endif

using zaln::kIsSinglePlayer;

const deltaField_t entityDeltaFields[ENTITY_DELTA_FIELD_COUNT] = {
    ENT(eType, 8),
    ENT(eFlags, kIsSinglePlayer ? 32 : 24),
    ENT(pos.trType, 8),
    ENT(pos.trTime, 32),
    ENT(pos.trDuration, 32),
    ENT(pos.trBase[0], 0),
    ENT(pos.trBase[1], 0),
    ENT(pos.trBase[2], 0),
    ENT(pos.trDelta[0], 0),
    ENT(pos.trDelta[1], 0),
    ENT(pos.trDelta[2], 0),
    ENT(apos.trType, 8),
    ENT(apos.trTime, 32),
    ENT(apos.trDuration, 32),
    ENT(apos.trBase[0], 0),
    ENT(apos.trBase[1], 0),
    ENT(apos.trBase[2], 0),
    ENT(apos.trDelta[0], 0),
    ENT(apos.trDelta[1], 0),
    ENT(apos.trDelta[2], 0),
    ENT(time, 32),
    ENT(time2, 32),
    ENT(origin[0], 0),
    ENT(origin[1], 0),
    ENT(origin[2], 0),
    ENT(origin2[0], 0),
    ENT(origin2[1], 0),
    ENT(origin2[2], 0),
    ENT(angles[0], 0),
    ENT(angles[1], 0),
    ENT(angles[2], 0),
    ENT(angles2[0], 0),
    ENT(angles2[1], 0),
    ENT(angles2[2], 0),
    ENT(otherEntityNum, GENTITYNUM_BITS),
    ENT(otherEntityNum2, GENTITYNUM_BITS),
    ENT(groundEntityNum, GENTITYNUM_BITS),
    ENT(loopSound, 8),
    ENT(constantLight, 32),
    ENT(dl_intensity, 32),
    ENT(modelindex, 9),
    ENT(modelindex2, 9),
    ENT(frame, 16),
    ENT(clientNum, 8),
    ENT(solid, 24),
    ENT(event, 10),
    ENT(eventParm, 8),
    ENT(eventSequence, 8),
    ENT(events[0], 8),
    ENT(events[1], 8),
    ENT(events[2], 8),
    ENT(events[3], 8),
    ENT(eventParms[0], 8),
    ENT(eventParms[1], 8),
    ENT(eventParms[2], 8),
    ENT(eventParms[3], 8),
    ENT(powerups, 16),
    ENT(weapon, 8),
    ENT(legsAnim, 10),
    ENT(torsoAnim, 10),
    ENT(density, 10),
    ENT(dmgFlags, 32),
    ENT(onFireStart, 32),
    ENT(onFireEnd, 32),
    ENT(aiChar, 8),
    ENT(teamNum, 8),
    ENT(effect1Time, 32),
    ENT(effect2Time, 32),
    ENT(effect3Time, 32),
    ENT(aiState, 2),
    ENT(animMovetype, kIsSinglePlayer ? 6 : 4),
};

const deltaField_t playerDeltaFields[PLAYER_DELTA_FIELD_COUNT] = {
    PS(commandTime, 32),
    PS(pm_type, 8),
    PS(bobCycle, 8),
    PS(pm_flags, 16),
    PS(pm_time, -16),
    PS(origin[0], 0),
    PS(origin[1], 0),
    PS(origin[2], 0),
    PS(velocity[0], 0),
    PS(velocity[1], 0),
    PS(velocity[2], 0),
    PS(weaponTime, -16),
    PS(weaponDelay, -16),
    PS(grenadeTimeLeft, -16),
    PS(gravity, 16),
    PS(leanf, 0),
    PS(speed, 16),
    PS(delta_angles[0], 16),
    PS(delta_angles[1], 16),
    PS(delta_angles[2], 16),
    PS(groundEntityNum, GENTITYNUM_BITS),
    PS(legsTimer, 16),
    PS(torsoTimer, 16),
    PS(legsAnim, 10),
    PS(torsoAnim, 10),
    PS(movementDir, 8),
    PS(eFlags, kIsSinglePlayer ? 16 : 24),
    PS(eventSequence, 8),
    PS(events[0], 8),
    PS(events[1], 8),
    PS(events[2], 8),
    PS(events[3], 8),
    PS(eventParms[0], 8),
    PS(eventParms[1], 8),
    PS(eventParms[2], 8),
    PS(eventParms[3], 8),
    PS(clientNum, 8),
    PS(weapons[0], 32),
    PS(weapons[1], 32),
    PS(weapon, 7),
    PS(weaponstate, 4),
    MP_ROW(PS(weapAnim, 10))
    PS(viewangles[0], 0),
    PS(viewangles[1], 0),
    PS(viewangles[2], 0),
    PS(viewheight, -8),
    PS(damageEvent, 8),
    PS(damageYaw, 8),
    PS(damagePitch, 8),
    PS(damageCount, 8),
    PS(mins[0], 0),
    PS(mins[1], 0),
    PS(mins[2], 0),
    PS(maxs[0], 0),
    PS(maxs[1], 0),
    PS(maxs[2], 0),
    PS(crouchMaxZ, 0),
    PS(crouchViewHeight, 0),
    PS(standViewHeight, 0),
    PS(deadViewHeight, 0),
    PS(runSpeedScale, 0),
    PS(sprintSpeedScale, 0),
    PS(crouchSpeedScale, 0),
    PS(friction, 0),
    PS(viewlocked, 8),
    PS(viewlocked_entNum, 16),
    PS(aiChar, 8),
    PS(teamNum, 8),
    PS(gunfx, 8),
    PS(onFireStart, 32),
    PS(curWeapHeat, 8),
    PS(sprintTime, 16),
    PS(aimSpreadScale, 8),
    PS(aiState, 2),
    PS(serverCursorHint, 8),
    PS(serverCursorHintVal, 8),
    MP_ROW(PS(classWeaponTime, 32))
    SP_ROW(PS(footstepCount, 0))
};

#undef ENT
#undef PS
#undef MP_ROW
#undef SP_ROW

// The stored change vectors of the single-player entity delta.
changeVector_t entityChangeVectors[CHANGE_VECTOR_COUNT] = {
    {0, {0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00}},
    {0, {0xe1, 0x00, 0xc0, 0x01, 0x80, 0x00, 0x00, 0x10, 0x00}},
    {0, {0xe1, 0x00, 0xc0, 0x01, 0x20, 0x40, 0x00, 0x00, 0x00}},
    {0, {0x28, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x11, 0x00, 0x00, 0x00}},
    {0, {0x01, 0x00, 0x00, 0x00, 0x80, 0x11, 0x00, 0x00, 0x00}},
    {0, {0x03, 0x00, 0x00, 0x00, 0x80, 0x11, 0x00, 0x00, 0x00}},
    {0, {0xe3, 0x00, 0xf0, 0x8f, 0x03, 0x00, 0x00, 0x10, 0x00}},
    {0, {0xe1, 0x00, 0xf0, 0x89, 0x03, 0x00, 0x00, 0x00, 0x00}},
    {0, {0xe1, 0x80, 0xc0, 0x21, 0x00, 0x11, 0x00, 0x20, 0x00}},
    {0, {0x03, 0x00, 0x00, 0x00, 0x00, 0x11, 0x00, 0x00, 0x00}},
    {0, {0xe9, 0x30, 0xc0, 0x01, 0x00, 0x11, 0x00, 0x20, 0x00}},
    {0, {0xe1, 0x80, 0xc0, 0x21, 0x10, 0x01, 0x00, 0x00, 0x00}},
    {0, {0xe1, 0x00, 0xc0, 0x01, 0x10, 0x01, 0x00, 0x00, 0x00}},
    {0, {0xe3, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00}},
    {0, {0xe1, 0x00, 0xc0, 0x01, 0x00, 0x40, 0x00, 0x00, 0x00}},
    {0, {0xe0, 0x00, 0xc0, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {0, {0xe1, 0x80, 0xc0, 0xa1, 0x03, 0x01, 0x00, 0x00, 0x00}},
    {0, {0x11, 0x00, 0x00, 0x00, 0x00, 0x11, 0x00, 0x00, 0x00}},
    {0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00}},
    {0, {0xe0, 0x00, 0xc0, 0x01, 0x40, 0x00, 0x00, 0x00, 0x00}},
    {0, {0x28, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00}},
    {0, {0xe3, 0x00, 0xc0, 0xc1, 0x03, 0x04, 0x00, 0x10, 0x00}},
    {0, {0xe1, 0x80, 0xc0, 0x21, 0x00, 0x01, 0x00, 0x00, 0x00}},
    {0, {0x19, 0x10, 0x00, 0x00, 0x00, 0x11, 0x00, 0x20, 0x00}},
    {0, {0x68, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {0, {0xe1, 0x00, 0xc0, 0xc1, 0x03, 0x04, 0x00, 0x10, 0x00}},
    {0, {0xe1, 0x80, 0xc0, 0x21, 0x10, 0x05, 0x00, 0x00, 0x00}},
    {0, {0xe1, 0x00, 0xc0, 0x01, 0x20, 0x40, 0x00, 0x10, 0x00}},
    {0, {0xe1, 0x80, 0xc0, 0x21, 0x00, 0x11, 0x00, 0x00, 0x00}},
    {0, {0x28, 0x00, 0x00, 0x00, 0x00, 0xa0, 0x00, 0x00, 0x00}},
};

namespace {

// The 32-bit field at a table row's offset.
inline int32_t FieldBits(const void *record, const deltaField_t &field) {
    int32_t v;
    memcpy(&v, static_cast<const byte *>(record) + field.offset, sizeof(v));
    return v;
}

inline void SetFieldBits(void *record, const deltaField_t &field, int32_t v) {
    memcpy(static_cast<byte *>(record) + field.offset, &v, sizeof(v));
}

inline float BitsToFloat(int32_t bits) {
    float f;
    memcpy(&f, &bits, sizeof(f));
    return f;
}

// Whether a float travels as a biased 13-bit whole number. Negative zero
// does not: it travels as its bit pattern, so the receiver's copy matches
// the sender's bit for bit and later deltas compare alike on both ends.
inline bool FloatIsSmallWhole(float f, int *whole) {
    if (!(f >= -FLOAT_INT_BIAS && f < FLOAT_INT_BIAS)) return false;  // also false for NaN
    int t = static_cast<int>(f);
    if (static_cast<float>(t) != f || std::signbit(f) != (t < 0)) return false;
    *whole = t;
    return true;
}

// Whether a float is the zero that travels as a single 0 bit.
inline bool FloatIsPositiveZero(int32_t bits) { return bits == 0; }

// The value of cl_shownet (the client registers it; 0 without a client).
// Looked up again only when the cvar table changed: a dedicated server has
// no such cvar, and a lookup by name for every entity would cost it more
// than the coding.
int DeltaShowNet() {
    static cvarEntry_t *showNet;
    static int lookedUpAt = -1;
    if (lookedUpAt != cvarTableChanges) {
        showNet = Cvar_Lookup("cl_shownet");
        lookedUpAt = cvarTableChanges;
    }
    return showNet ? showNet->integer : 0;
}

inline bool ShowEntities(int showNet) { return showNet >= 2 || showNet == -1; }
inline bool ShowPlayers(int showNet) { return showNet >= 2 || showNet == -2; }

// "%s:%i " or "%s:%f " for one changed field.
void PrintChangedField(const deltaField_t &field, int32_t bits) {
    if (field.bits == 0) {
        float f = BitsToFloat(bits);
        int whole;
        if (f == 0.0f) return;
        if (FloatIsSmallWhole(f, &whole)) {
            Com_PrintMessage("%s:%i ", field.name, whole);
        } else {
            Com_PrintMessage("%s:%f ", field.name, f);
        }
    } else if (bits != 0) {
        Com_PrintMessage("%s:%i ", field.name, bits);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Entity states
//
// The entry coders are written once over a field coder: the per-field one
// (MSG_WriteBits, MSG_GetBits) near the end of a buffer or while cl_shownet
// prints, the batched one everywhere else. Both give the same stream.

namespace {

// The most coded bits one entity entry takes: its number and three header
// fields, then per row a change bit, a kind bit or two and a 32-bit value.
// The single-player change vector takes nine groups more.
constexpr int kEntityEntryMaxBits =
    11 * MSG_MAX_FIELD_CODED_BITS + 2 + ENTITY_DELTA_FIELD_COUNT * (3 + MSG_MAX_FIELD_CODED_BITS);

// Rows that differ between two records, a bit per row; returns the count
// of rows up to the last that differs (0 when none does).
template <int Rows>
int ChangedRows(const void *from, const void *to, const deltaField_t (&rows)[Rows], uint64_t (&changed)[2]) {
    static_assert(Rows <= 128);
    changed[0] = changed[1] = 0;
    int lc = 0;
    for (int i = 0; i < Rows; i++) {
        if (FieldBits(from, rows[i]) != FieldBits(to, rows[i])) {
            changed[i >> 6] |= uint64_t(1) << (i & 63);
            lc = i + 1;
        }
    }
    return lc;
}

// The row of each 32-bit word of an entity state (the number, word 0, has
// none): the rows cover the record, so words that compare equal in pairs
// need no row lookup.
struct entityRowMap_t {
    int rowOfWord[sizeof(netEntityState_t) / 4];
    entityRowMap_t() {
        for (int &row : rowOfWord) row = -1;
        for (int i = 0; i < ENTITY_DELTA_FIELD_COUNT; i++) rowOfWord[entityDeltaFields[i].offset / 4] = i;
    }
};

int ChangedEntityRows(const netEntityState_t *from, const netEntityState_t *to, uint64_t (&changed)[2]) {
    static const entityRowMap_t map;
    changed[0] = changed[1] = 0;
    // Most entities of a snapshot did not change at all.
    if (!memcmp(from, to, sizeof(*to))) return 0;
    const byte *a = reinterpret_cast<const byte *>(from);
    const byte *b = reinterpret_cast<const byte *>(to);
    int lc = 0;
    for (size_t at = 0; at < sizeof(netEntityState_t); at += 8) {
        uint64_t x, y;
        memcpy(&x, a + at, 8);
        memcpy(&y, b + at, 8);
        if (x == y) continue;
        for (size_t w = at / 4; w < at / 4 + 2; w++) {
            const int row = map.rowOfWord[w];
            if (row < 0 || FieldBits(from, entityDeltaFields[row]) == FieldBits(to, entityDeltaFields[row])) continue;
            changed[row >> 6] |= uint64_t(1) << (row & 63);
            if (row + 1 > lc) lc = row + 1;
        }
    }
    return lc;
}

// Visits the set rows in ascending order, writing a 0 for every row before
// each that did not change; returns the row after the last set one.
template <typename Writer, typename RowWriter>
int PutChangedRows(Writer &out, const uint64_t (&changed)[2], RowWriter &&writeRow) {
    int next = 0;
    for (int word = 0; word < 2; word++) {
        for (uint64_t bits = changed[word]; bits; bits &= bits - 1) {
            const int row = word * 64 + std::countr_zero(bits);
            out.PutZeros(row - next);
            out.Put(1, 1);
            writeRow(row);
            next = row + 1;
        }
    }
    return next;
}

// One changed entity field after its change bit: a zero flag, then the value
// (a float as a 13-bit whole number or its 32 bits). The multiplayer coder
// sends a negative zero as its bits; the single-player one as a zero.
template <typename Writer>
void PutEntityValue(Writer &out, const deltaField_t &field, int32_t value, bool show) {
    if (show) PrintChangedField(field, value);
    if (field.bits == 0) {
        float f = BitsToFloat(value);
        int whole;
        if (kIsSinglePlayer ? f == 0.0f : FloatIsPositiveZero(value)) {
            out.Put(0, 1);
        } else if (FloatIsSmallWhole(f, &whole)) {
            out.Put(1, 1);
            out.Put(0, 1);
            out.Put(whole + FLOAT_INT_BIAS, FLOAT_INT_BITS);
        } else {
            out.Put(1, 1);
            out.Put(1, 1);
            out.Put(value, 32);
        }
    } else if (value == 0) {
        out.Put(0, 1);
    } else {
        out.Put(1, 1);
        out.Put(value, field.bits);
    }
}

template <typename Reader>
int32_t GetEntityValue(Reader &in, const deltaField_t &field) {
    int32_t value;
    if (field.bits == 0) {
        if (in.Get(1) == 0) {
            value = 0;
        } else if (in.Get(1) == 0) {
            float f = static_cast<float>(in.Get(FLOAT_INT_BITS) - FLOAT_INT_BIAS);
            memcpy(&value, &f, sizeof(value));
        } else {
            value = in.Get(32);
        }
    } else {
        value = in.Get(1) ? in.Get(field.bits) : 0;
    }
    return value;
}

// The change vector of a set of changed rows: bit i of the rows is bit
// i % 8 of byte i / 8.
void VectorOfRows(const uint64_t (&changed)[2], byte (&vector)[12]) {
    memset(vector, 0, sizeof(vector));
    for (int i = 0; i < ENTITY_DELTA_FIELD_COUNT; i++) {
        if (changed[i >> 6] & (uint64_t(1) << (i & 63))) vector[i >> 3] |= byte(1 << (i & 7));
    }
}

// Single-player: the stored vector of the first 31 equal to these rows, or -1.
int StoredVectorOf(const byte (&vector)[12]) {
    for (int i = 0; i < CHANGE_VECTORS_SEARCHED; i++) {
        if (!memcmp(entityChangeVectors[i].vector, vector, sizeof(vector))) return i;
    }
    return -1;
}

// Entity deltas read since start-up, by the form of their change vector.
int vectorsReadByIndex;
int vectorsReadWhole;

template <typename Writer>
void PutEntityEntry(Writer &out, const netEntityState_t *to, const uint64_t (&changed)[2], int lc, bool show) {
    out.Put(to->number, GENTITYNUM_BITS);
    out.Put(0, 1);
    out.Put(1, 1);
    if constexpr (!kIsSinglePlayer) {
        out.Put(lc, 8);
        PutChangedRows(out, changed, [&](int row) {
            PutEntityValue(out, entityDeltaFields[row], FieldBits(to, entityDeltaFields[row]), false);
        });
        return;
    }
    byte vector[12];
    VectorOfRows(changed, vector);
    const int stored = StoredVectorOf(vector);
    if (stored < 0) {
        out.Put(1, 1);
        for (int i = 0; i < 8; i++) out.Put(vector[i], 8);
        out.Put(vector[8], 7);
        if (show) Com_PrintMessage("<uc> ");
    } else {
        entityChangeVectors[stored].useCount++;
        out.Put(0, 1);
        out.Put(stored, 5);
        if (show) Com_PrintMessage("<%2i> ", stored);
    }
    for (int word = 0; word < 2; word++) {
        for (uint64_t bits = changed[word]; bits; bits &= bits - 1) {
            const deltaField_t &field = entityDeltaFields[word * 64 + std::countr_zero(bits)];
            PutEntityValue(out, field, FieldBits(to, field), show);
        }
    }
}

// The entry after its number. Prints go through the per-field reader only.
template <typename Reader>
void GetEntityEntry(Reader &in, const msg_t *msg, const netEntityState_t *from, netEntityState_t *to, int number,
                    bool show) {
    const int startBit = in.BitPos();
    if (in.Get(1) == 1) {
        memset(to, 0, sizeof(*to));
        to->number = ENTITYNUM_NONE;
        if (show) Com_PrintMessage("%3i: #%-3i remove\n", in.ReadOffset(), number);
        return;
    }
    if (in.Get(1) == 0) {
        if (to != from) *to = *from;
        to->number = number;
        return;
    }

    if constexpr (kIsSinglePlayer) {
        if (show) Com_PrintMessage("%3i: #%-3i ", in.ReadOffset(), number);
        byte vector[12] = {};
        if (in.Get(1)) {
            for (int i = 0; i < 8; i++) {
                const int group = in.Get(8);
                vector[i] = in.ReadOffset() > msg->length ? 255 : static_cast<byte>(group);
            }
            vector[8] = static_cast<byte>(in.Get(7));
            vectorsReadWhole++;
            if (show) Com_PrintMessage("<uc> ");
        } else {
            const int stored = in.Get(5);
            memcpy(vector, entityChangeVectors[stored].vector, sizeof(vector));
            vectorsReadByIndex++;
            if (show) Com_PrintMessage("<%2i> ", stored);
        }
        if (to != from) *to = *from;
        to->number = number;
        for (int i = 0; i < ENTITY_DELTA_FIELD_COUNT; i++) {
            if (!(vector[i >> 3] & (1 << (i & 7)))) continue;
            const int32_t value = GetEntityValue(in, entityDeltaFields[i]);
            SetFieldBits(to, entityDeltaFields[i], value);
            if (show) PrintChangedField(entityDeltaFields[i], value);
        }
        if (show) Com_PrintMessage(" (%i bits)\n", in.BitPos() - startBit);
        return;
    }

    int lc = in.Get(8);
    if (lc > ENTITY_DELTA_FIELD_COUNT) lc = ENTITY_DELTA_FIELD_COUNT;
    if (in.ReadOffset() > msg->length) lc = 0;
    if (show) Com_PrintMessage("%3i: #%-3i ", in.ReadOffset(), number);

    // The rows cover the whole record after its number: unchanged rows are
    // the base's.
    if (to != from) *to = *from;
    to->number = number;
    for (int i = 0; i < lc; i++) {
        i += in.SkipZeros(lc - i);
        if (i == lc) break;
        const deltaField_t &field = entityDeltaFields[i];
        const int32_t value = GetEntityValue(in, field);
        SetFieldBits(to, field, value);
        if (show) PrintChangedField(field, value);
    }
    if (show) Com_PrintMessage(" (%i bits)\n", in.BitPos() - startBit);
}

}  // namespace

void MSG_WriteDeltaEntity(msg_t *msg, const netEntityState_t *from, const netEntityState_t *to, int force) {
    if (!to) {
        if (!from) return;
        if (ShowEntities(DeltaShowNet())) Com_PrintMessage("W|%3i: #%-3i remove\n", msg->length, from->number);
        MSG_WriteBits(msg, from->number, GENTITYNUM_BITS);
        MSG_WriteBits(msg, 1, 1);
        return;
    }
    if (to->number < 0 || to->number >= MAX_GENTITIES) {
        Com_RaiseError(ERRLVL_FATAL, "MSG_WriteDeltaEntity: Bad entity number: %i", to->number);
    }

    uint64_t changed[2];
    const int lc = ChangedEntityRows(from, to, changed);
    if (lc == 0) {
        if (!force) return;
        MSG_WriteBits(msg, to->number, GENTITYNUM_BITS);
        MSG_WriteBits(msg, 0, 1);
        MSG_WriteBits(msg, 0, 1);
        return;
    }

    // The single-player program traces what it writes.
    if (kIsSinglePlayer && ShowEntities(DeltaShowNet())) {
        const int startBit = msg->bitPos;
        Com_PrintMessage("W|%3i: #%-3i ", msg->length, to->number);
        MsgFieldWriter out{msg};
        PutEntityEntry(out, to, changed, lc, true);
        Com_PrintMessage(" (%i bits)\n", msg->bitPos - startBit);
        return;
    }
    MSG_WriteRecord(msg, kEntityEntryMaxBits, [&](auto &out) { PutEntityEntry(out, to, changed, lc, false); });
}

void MSG_GetEntityDelta(msg_t *msg, const netEntityState_t *from, netEntityState_t *to, int number) {
    if (number < 0 || number >= MAX_GENTITIES) Com_RaiseError(ERRLVL_DROP, "Bad delta entity number: %i", number);
    const bool show = ShowEntities(DeltaShowNet());
    if (msg->bitPos < 0) msg->bitPos = 0;
    if (show) {
        MsgFieldReader in{msg};
        GetEntityEntry(in, msg, from, to, number, true);
    } else {
        MSG_ReadRecord(msg, kEntityEntryMaxBits, [&](auto &in) { GetEntityEntry(in, msg, from, to, number, false); });
    }
}

void MSG_HandleChangeVectors() {
    // Both programs' counters are compiled in each; a plain if keeps them referenced.
    if (kIsSinglePlayer) {
        Com_PrintMessage("FIND_NEW_CHANGE_VECTORS not defined.\n");
        // Before any entity delta was read there is no share to tell.
        const int read = vectorsReadByIndex + vectorsReadWhole;
        Com_PrintMessage("%i%% of vectors compressed\n", read ? int(100LL * vectorsReadByIndex / read) : 0);
    } else {
        for (int i = 0; i < 256; i++) {
            if (msgChangeVectors[i]) Com_PrintMessage("%d used %d\n", i, msgChangeVectors[i]);
        }
    }
}

// ---------------------------------------------------------------------------
// Player states

namespace {

struct psArrayBlock_t {
    const char *name;
    int offset;    // of the block's first element
    int elements;  // 16, the width of the mask
};

const netPlayerState_t psZero{};

// A 16-bit mask of the elements of a block that differ.
int ArrayMask(const netPlayerState_t *from, const netPlayerState_t *to, int offset) {
    const byte *a = reinterpret_cast<const byte *>(from) + offset;
    const byte *b = reinterpret_cast<const byte *>(to) + offset;
    int mask = 0;
    for (int i = 0; i < 16; i++) {
        if (memcmp(a + 4 * i, b + 4 * i, 4) != 0) mask |= 1 << i;
    }
    return mask;
}

int32_t ArrayElement(const netPlayerState_t *ps, int offset, int i) {
    int32_t v;
    memcpy(&v, reinterpret_cast<const byte *>(ps) + offset + 4 * i, sizeof(v));
    return v;
}

void SetArrayElement(netPlayerState_t *ps, int offset, int i, int32_t v) {
    memcpy(reinterpret_cast<byte *>(ps) + offset + 4 * i, &v, sizeof(v));
}

template <typename Writer>
void WriteArrayBlock(Writer &out, const netPlayerState_t *to, int offset, int mask, int elementBits) {
    if (!mask) {
        out.Put(0, 1);
        return;
    }
    out.Put(1, 1);
    out.Put(mask, 16);
    for (int i = 0; i < 16; i++) {
        if (mask & (1 << i)) out.Put(ArrayElement(to, offset, i), elementBits);
    }
}

template <typename Reader>
void ReadArrayBlock(Reader &in, netPlayerState_t *to, int offset, int elementBits, const char *name, bool showNames) {
    if (!in.Get(1)) return;
    if (showNames) Com_PrintMessage("%s ", name);
    int mask = in.Get(16);
    for (int i = 0; i < 16; i++) {
        if (mask & (1 << i)) SetArrayElement(to, offset, i, in.Get(elementBits));
    }
}

constexpr int PS_STATS_OFFSET = int(offsetof(netPlayerState_t, stats));
constexpr int PS_PERSISTANT_OFFSET = int(offsetof(netPlayerState_t, persistant));
constexpr int PS_POWERUPS_OFFSET = int(offsetof(netPlayerState_t, powerups));
constexpr int PS_AMMO_OFFSET = int(offsetof(netPlayerState_t, ammo));
constexpr int PS_AMMOCLIP_OFFSET = int(offsetof(netPlayerState_t, ammoclip));
constexpr int PS_HOLDABLE_OFFSET = int(offsetof(netPlayerState_t, holdable));
constexpr int PS_AMMO_BLOCKS = MAX_WEAPONS / 16;

}  // namespace

namespace {

// The most coded bits one player state takes: the row count, per row a
// change bit, a kind bit and a 32-bit value, and every array block full.
constexpr int kArrayBlockMaxBits = 1 + MSG_MAX_FIELD_CODED_BITS + 16 * MSG_MAX_FIELD_CODED_BITS;
constexpr int kPlayerStateMaxBits = MSG_MAX_FIELD_CODED_BITS + PLAYER_DELTA_FIELD_COUNT * (2 + MSG_MAX_FIELD_CODED_BITS) +
                                    2 + (4 + 2 * PS_AMMO_BLOCKS) * kArrayBlockMaxBits;

template <typename Writer>
void PutPlayerState(Writer &out, const netPlayerState_t *from, const netPlayerState_t *to, bool show) {
    uint64_t changed[2];
    const int lc = ChangedRows(from, to, playerDeltaFields, changed);
    // The single-player delta has a changed bit for every row, and no count.
    if constexpr (!kIsSinglePlayer) out.Put(lc, 8);
    const int next = PutChangedRows(out, changed, [&](int row) {
        const deltaField_t &field = playerDeltaFields[row];
        const int32_t value = FieldBits(to, field);
        if (show) PrintChangedField(field, value);
        if (field.bits == 0) {
            int whole;
            if (FloatIsSmallWhole(BitsToFloat(value), &whole)) {
                out.Put(0, 1);
                out.Put(whole + FLOAT_INT_BIAS, FLOAT_INT_BITS);
            } else {
                out.Put(1, 1);
                out.Put(value, 32);
            }
        } else {
            out.Put(value, field.bits);
        }
    });
    if constexpr (kIsSinglePlayer) out.PutZeros(PLAYER_DELTA_FIELD_COUNT - next);

    int statsMask = ArrayMask(from, to, PS_STATS_OFFSET);
    int persistantMask = ArrayMask(from, to, PS_PERSISTANT_OFFSET);
    int holdableMask = ArrayMask(from, to, PS_HOLDABLE_OFFSET);
    int powerupsMask = ArrayMask(from, to, PS_POWERUPS_OFFSET);
    if (statsMask || persistantMask || holdableMask || powerupsMask) {
        out.Put(1, 1);
        WriteArrayBlock(out, to, PS_STATS_OFFSET, statsMask, 16);
        WriteArrayBlock(out, to, PS_PERSISTANT_OFFSET, persistantMask, 16);
        WriteArrayBlock(out, to, PS_HOLDABLE_OFFSET, holdableMask, 16);
        WriteArrayBlock(out, to, PS_POWERUPS_OFFSET, powerupsMask, 32);
    } else {
        out.Put(0, 1);
    }

    int ammoMasks[PS_AMMO_BLOCKS];
    bool anyAmmo = false;
    for (int b = 0; b < PS_AMMO_BLOCKS; b++) {
        ammoMasks[b] = ArrayMask(from, to, PS_AMMO_OFFSET + 64 * b);
        anyAmmo = anyAmmo || ammoMasks[b];
    }
    if (anyAmmo) {
        out.Put(1, 1);
        for (int b = 0; b < PS_AMMO_BLOCKS; b++) WriteArrayBlock(out, to, PS_AMMO_OFFSET + 64 * b, ammoMasks[b], 16);
    } else {
        out.Put(0, 1);
    }

    for (int b = 0; b < PS_AMMO_BLOCKS; b++) {
        int offset = PS_AMMOCLIP_OFFSET + 64 * b;
        WriteArrayBlock(out, to, offset, ArrayMask(from, to, offset), 16);
    }
}

template <typename Reader>
void GetPlayerState(Reader &in, const msg_t *msg, netPlayerState_t *to, bool show, bool showNames) {
    int lc = PLAYER_DELTA_FIELD_COUNT;
    if constexpr (!kIsSinglePlayer) {
        lc = in.Get(8);
        if (lc > PLAYER_DELTA_FIELD_COUNT) lc = PLAYER_DELTA_FIELD_COUNT;
        if (in.ReadOffset() > msg->length) lc = 0;
    }
    for (int i = 0; i < lc; i++) {
        i += in.SkipZeros(lc - i);
        if (i == lc) break;
        const deltaField_t &field = playerDeltaFields[i];
        int32_t value;
        if (field.bits == 0) {
            if (in.Get(1) == 0) {
                float f = static_cast<float>(in.Get(FLOAT_INT_BITS) - FLOAT_INT_BIAS);
                memcpy(&value, &f, sizeof(value));
            } else {
                value = in.Get(32);
            }
        } else {
            value = in.Get(field.bits);
        }
        SetFieldBits(to, field, value);
        if (show) PrintChangedField(field, value);
    }

    if (in.Get(1)) {
        ReadArrayBlock(in, to, PS_STATS_OFFSET, -16, "PS_STATS", showNames);
        ReadArrayBlock(in, to, PS_PERSISTANT_OFFSET, -16, "PS_PERSISTANT", showNames);
        ReadArrayBlock(in, to, PS_HOLDABLE_OFFSET, -16, "PS_HOLDABLE", showNames);
        ReadArrayBlock(in, to, PS_POWERUPS_OFFSET, 32, "PS_POWERUPS", showNames);
    }
    if (in.Get(1)) {
        for (int b = 0; b < PS_AMMO_BLOCKS; b++) {
            ReadArrayBlock(in, to, PS_AMMO_OFFSET + 64 * b, -16, "PS_AMMO", showNames);
        }
    }
    for (int b = 0; b < PS_AMMO_BLOCKS; b++) {
        ReadArrayBlock(in, to, PS_AMMOCLIP_OFFSET + 64 * b, -16, "PS_AMMOCLIP", showNames);
    }
}

}  // namespace

void MSG_PutPlayerDelta(msg_t *msg, const netPlayerState_t *from, const netPlayerState_t *to) {
    if (!from) from = &psZero;
    const int startBit = msg->bitPos;
    const bool show = ShowPlayers(DeltaShowNet());
    if (show) {
        Com_PrintMessage("W|%3i: playerstate ", msg->length);
        MsgFieldWriter out{msg};
        PutPlayerState(out, from, to, true);
        Com_PrintMessage(" (%i bits)\n", msg->bitPos - startBit);
    } else {
        MSG_WriteRecord(msg, kPlayerStateMaxBits, [&](auto &out) { PutPlayerState(out, from, to, false); });
    }
}

void MSG_GetPlayerDelta(msg_t *msg, const netPlayerState_t *from, netPlayerState_t *to) {
    if (!from) from = &psZero;
    if (to != from) *to = *from;
    const int startBit = msg->bitPos;
    const int showNet = DeltaShowNet();
    const bool show = ShowPlayers(showNet);
    if (show) {
        Com_PrintMessage("%3i: playerstate ", msg->readOffset);
        MsgFieldReader in{msg};
        GetPlayerState(in, msg, to, true, showNet == 4);
        Com_PrintMessage(" (%i bits)\n", msg->bitPos - startBit);
    } else {
        MSG_ReadRecord(msg, kPlayerStateMaxBits, [&](auto &in) { GetPlayerState(in, msg, to, false, false); });
    }
}

// ---------------------------------------------------------------------------
// User commands

namespace {

// The keyed fields in wire order with their widths: thirteen, or twelve in
// the single-player program, whose third module value has 16 bits.
struct cmdField_t {
    int offset;
    int size;  // bytes in the record: 4 for an angle, 2 for a 16-bit module value, 1 for the others
    bool isSigned;
    int bits;
};

const cmdField_t cmdFields[] = {
    {int(offsetof(userCmd_t, angles)) + 0, 4, true, 16},
    {int(offsetof(userCmd_t, angles)) + 4, 4, true, 16},
    {int(offsetof(userCmd_t, angles)) + 8, 4, true, 16},
    {int(offsetof(userCmd_t, forwardMove)), 1, true, 8},
    {int(offsetof(userCmd_t, rightMove)), 1, true, 8},
    {int(offsetof(userCmd_t, upMove)), 1, true, 8},
    {int(offsetof(userCmd_t, buttons)), 1, false, 8},
    {int(offsetof(userCmd_t, weaponButtons)), 1, false, 8},
    {int(offsetof(userCmd_t, moduleValue1)), 1, false, 8},
    {int(offsetof(userCmd_t, moduleValue2)), 1, false, 8},
    {int(offsetof(userCmd_t, heldButtonValue)), 1, true, 8},
#if defined(ZALN_FLAVOUR_SP)
    {int(offsetof(userCmd_t, moduleValue3)), 2, false, 16},
#else
    {int(offsetof(userCmd_t, moduleValue3)), 1, true, 8},
    {int(offsetof(userCmd_t, moduleValue4)), 1, true, 8},
#endif
};

int32_t CmdFieldValue(const userCmd_t *cmd, const cmdField_t &field) {
    const byte *p = reinterpret_cast<const byte *>(cmd) + field.offset;
    if (field.size == 4) {
        int32_t v;
        memcpy(&v, p, sizeof(v));
        return v;
    }
    if (field.size == 2) {
        uint16_t v;
        memcpy(&v, p, sizeof(v));
        return v;
    }
    return field.isSigned ? static_cast<int32_t>(static_cast<int8_t>(*p)) : static_cast<int32_t>(*p);
}

void SetCmdFieldValue(userCmd_t *cmd, const cmdField_t &field, int32_t v) {
    byte *p = reinterpret_cast<byte *>(cmd) + field.offset;
    if (field.size == 4) {
        memcpy(p, &v, sizeof(v));
    } else if (field.size == 2) {
        const uint16_t low = static_cast<uint16_t>(v);
        memcpy(p, &low, sizeof(low));
    } else {
        *p = static_cast<byte>(v);
    }
}

}  // namespace

void MSG_PutKeyedCommandDelta(msg_t *msg, int key, const userCmd_t *from, const userCmd_t *to) {
    int64_t elapsed = int64_t(to->serverTime) - int64_t(from->serverTime);
    if (elapsed >= 0 && elapsed < 256) {
        MSG_WriteBits(msg, 1, 1);
        MSG_WriteBits(msg, static_cast<int>(elapsed), 8);
    } else {
        MSG_WriteBits(msg, 0, 1);
        MSG_WriteBits(msg, to->serverTime, 32);
    }

    bool changed = false;
    for (const cmdField_t &field : cmdFields) {
        if (CmdFieldValue(from, field) != CmdFieldValue(to, field)) {
            changed = true;
            break;
        }
    }
    if (!changed) {
        MSG_WriteBits(msg, 0, 1);
        return;
    }
    MSG_WriteBits(msg, 1, 1);
    int fieldKey = key ^ to->serverTime;
    for (const cmdField_t &field : cmdFields) {
        int32_t value = CmdFieldValue(to, field);
        if (CmdFieldValue(from, field) == value) {
            MSG_WriteBits(msg, 0, 1);
        } else {
            MSG_WriteBits(msg, 1, 1);
            MSG_WriteBits(msg, value ^ fieldKey, field.bits);
        }
    }
}

void MSG_GetKeyedCommandDelta(msg_t *msg, int key, const userCmd_t *from, userCmd_t *to) {
    if (MSG_GetBits(msg, 1)) {
        to->serverTime = static_cast<int32_t>(static_cast<uint32_t>(from->serverTime) +
                                              static_cast<uint32_t>(MSG_GetBits(msg, 8)));
    } else {
        to->serverTime = MSG_GetBits(msg, 32);
    }
    if (!MSG_GetBits(msg, 1)) {
        for (const cmdField_t &field : cmdFields) SetCmdFieldValue(to, field, CmdFieldValue(from, field));
        return;
    }
    int fieldKey = key ^ to->serverTime;
    for (const cmdField_t &field : cmdFields) {
        if (MSG_GetBits(msg, 1)) {
            uint32_t mask = (1u << field.bits) - 1;
            SetCmdFieldValue(to, field, static_cast<int32_t>((static_cast<uint32_t>(MSG_GetBits(msg, field.bits)) ^
                                                              static_cast<uint32_t>(fieldKey)) & mask));
        } else {
            SetCmdFieldValue(to, field, CmdFieldValue(from, field));
        }
    }
}
