// The delta tests' shared part: the field tables as each program's wire
// format lays them out (one list for both flavours, their differences
// marked), the helpers that build and inspect records field by field, and
// the fixture that compares a coder's bytes with the shared bit writer's.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "common/flavour.h"
#include "common/cvar.h"
#include "common/msg.h"
#include "tests/shim/shim.h"

namespace zaln::test {

// Pins down where each entity and player field lies and how wide it is on the wire, and gives
// tests the means to fill, read and compare records by those numbers. FieldIndex finds a field in
// a deltaField_t table, RandomFieldValue draws a value that fits it, and SetField and GetField
// move that value in and out of a record at the field's offset. The fixture holds one zeroed
// message: a test writes into msg_, checks it with ExpectFields, then calls StartReading before
// decoding it.
struct deltaRow_t {
    const char *name;
    // Counted in bytes from the start of the record.
    int offset;
    // The sign carries meaning, as RandomFieldValue reads it: 0 is a float, a positive number an
    // unsigned width, a negative one a signed width. So -16 spans -32768 to 32767.
    int bits;
};

// Do not sort these rows by offset: loopSound at 160 stands before constantLight at 152, and frame
// at 176 before clientNum at 172.
inline const deltaRow_t expectedEntityRows[] = {
    {"eType", 4, 8},
    {"eFlags", 8, zaln::kIsSinglePlayer ? 32 : 24},
    {"pos.trType", 12, 8},
    {"pos.trTime", 16, 32},
    {"pos.trDuration", 20, 32},
    {"pos.trBase[0]", 24, 0},
    {"pos.trBase[1]", 28, 0},
    {"pos.trBase[2]", 32, 0},
    {"pos.trDelta[0]", 36, 0},
    {"pos.trDelta[1]", 40, 0},
    {"pos.trDelta[2]", 44, 0},
    {"apos.trType", 48, 8},
    {"apos.trTime", 52, 32},
    {"apos.trDuration", 56, 32},
    {"apos.trBase[0]", 60, 0},
    {"apos.trBase[1]", 64, 0},
    {"apos.trBase[2]", 68, 0},
    {"apos.trDelta[0]", 72, 0},
    {"apos.trDelta[1]", 76, 0},
    {"apos.trDelta[2]", 80, 0},
    {"time", 84, 32},
    {"time2", 88, 32},
    {"origin[0]", 92, 0},
    {"origin[1]", 96, 0},
    {"origin[2]", 100, 0},
    {"origin2[0]", 104, 0},
    {"origin2[1]", 108, 0},
    {"origin2[2]", 112, 0},
    {"angles[0]", 116, 0},
    {"angles[1]", 120, 0},
    {"angles[2]", 124, 0},
    {"angles2[0]", 128, 0},
    {"angles2[1]", 132, 0},
    {"angles2[2]", 136, 0},
    {"otherEntityNum", 140, 10},
    {"otherEntityNum2", 144, 10},
    {"groundEntityNum", 148, 10},
    {"loopSound", 160, 8},
    {"constantLight", 152, 32},
    {"dl_intensity", 156, 32},
    {"modelindex", 164, 9},
    {"modelindex2", 168, 9},
    {"frame", 176, 16},
    {"clientNum", 172, 8},
    {"solid", 180, 24},
    {"event", 184, 10},
    {"eventParm", 188, 8},
    {"eventSequence", 192, 8},
    {"events[0]", 196, 8},
    {"events[1]", 200, 8},
    {"events[2]", 204, 8},
    {"events[3]", 208, 8},
    {"eventParms[0]", 212, 8},
    {"eventParms[1]", 216, 8},
    {"eventParms[2]", 220, 8},
    {"eventParms[3]", 224, 8},
    {"powerups", 228, 16},
    {"weapon", 232, 8},
    {"legsAnim", 236, 10},
    {"torsoAnim", 240, 10},
    {"density", 244, 10},
    {"dmgFlags", 248, 32},
    {"onFireStart", 252, 32},
    {"onFireEnd", 256, 32},
    {"aiChar", 260, 8},
    {"teamNum", 264, 8},
    {"effect1Time", 268, 32},
    {"effect2Time", 272, 32},
    {"effect3Time", 276, 32},
    {"aiState", 280, 2},
    {"animMovetype", 284, zaln::kIsSinglePlayer ? 6 : 4},
};

// Outside the SP flavour weapAnim adds a row, so the rows after it sit one index later there. Look
// fields up by name, not by a fixed index. The last row and the offset of aiState differ between
// the flavours too.
inline const deltaRow_t expectedPlayerRows[] = {
    {"commandTime", 0, 32},
    {"pm_type", 4, 8},
    {"bobCycle", 8, 8},
    {"pm_flags", 12, 16},
    {"pm_time", 16, -16},
    {"origin[0]", 20, 0},
    {"origin[1]", 24, 0},
    {"origin[2]", 28, 0},
    {"velocity[0]", 32, 0},
    {"velocity[1]", 36, 0},
    {"velocity[2]", 40, 0},
    {"weaponTime", 44, -16},
    {"weaponDelay", 48, -16},
    {"grenadeTimeLeft", 52, -16},
    {"gravity", 56, 16},
    {"leanf", 60, 0},
    {"speed", 64, 16},
    {"delta_angles[0]", 68, 16},
    {"delta_angles[1]", 72, 16},
    {"delta_angles[2]", 76, 16},
    {"groundEntityNum", 80, 10},
    {"legsTimer", 84, 16},
    {"torsoTimer", 92, 16},
    {"legsAnim", 88, 10},
    {"torsoAnim", 96, 10},
    {"movementDir", 100, 8},
    {"eFlags", 104, zaln::kIsSinglePlayer ? 16 : 24},
    {"eventSequence", 108, 8},
    {"events[0]", 112, 8},
    {"events[1]", 116, 8},
    {"events[2]", 120, 8},
    {"events[3]", 124, 8},
    {"eventParms[0]", 128, 8},
    {"eventParms[1]", 132, 8},
    {"eventParms[2]", 136, 8},
    {"eventParms[3]", 140, 8},
    {"clientNum", 160, 8},
    {"weapons[0]", 980, 32},
    {"weapons[1]", 984, 32},
    {"weapon", 164, 7},
    {"weaponstate", 168, 4},
#if !defined(ZALN_FLAVOUR_SP)
    {"weapAnim", 1164, 10},
#endif
    {"viewangles[0]", 176, 0},
    {"viewangles[1]", 180, 0},
    {"viewangles[2]", 184, 0},
    {"viewheight", 188, -8},
    {"damageEvent", 192, 8},
    {"damageYaw", 196, 8},
    {"damagePitch", 200, 8},
    {"damageCount", 204, 8},
    {"mins[0]", 988, 0},
    {"mins[1]", 992, 0},
    {"mins[2]", 996, 0},
    {"maxs[0]", 1000, 0},
    {"maxs[1]", 1004, 0},
    {"maxs[2]", 1008, 0},
    {"crouchMaxZ", 1012, 0},
    {"crouchViewHeight", 1016, 0},
    {"standViewHeight", 1020, 0},
    {"deadViewHeight", 1024, 0},
    {"runSpeedScale", 1028, 0},
    {"sprintSpeedScale", 1032, 0},
    {"crouchSpeedScale", 1036, 0},
    {"friction", 1048, 0},
    {"viewlocked", 1040, 8},
    {"viewlocked_entNum", 1044, 16},
    {"aiChar", 1052, 8},
    {"teamNum", 1056, 8},
    {"gunfx", 1060, 8},
    {"onFireStart", 1064, 32},
    {"curWeapHeat", 1448, 8},
    {"sprintTime", 1144, 16},
    {"aimSpreadScale", 1176, 8},
    {"aiState", zaln::kIsSinglePlayer ? 1464 : 1456, 2},
    {"serverCursorHint", 1068, 8},
    {"serverCursorHintVal", 1072, 8},
#if defined(ZALN_FLAVOUR_SP)
    {"footstepCount", 1468, 0},
#else
    {"classWeaponTime", 1152, 32},
#endif
};

// Copies the bit pattern instead of converting the number, so 1.0f gives 0x3f800000, not 1.
inline int FloatBits(float f) {
    int bits;
    memcpy(&bits, &f, sizeof(bits));
    return bits;
}

inline int FieldIndex(const deltaField_t *table, int count, const char *name) {
    for (int i = 0; i < count; i++) {
        if (!strcmp(table[i].name, name)) return i;
    }
    // ASSERT and FAIL need a void function, so this records the failure and the test runs on with
    // field 0.
    ADD_FAILURE() << "no field " << name;
    return 0;
}

// The caller owns the seed, so the same start value repeats the same run of fields. The unsigned
// arithmetic wraps at 32 bits by design.
inline uint32_t NextRandom(uint32_t *seed) {
    *seed = *seed * 1664525u + 1013904223u;
    // The low bits of such a generator repeat quickly, and callers take small remainders, so high
    // bits are folded into them.
    return *seed ^ (*seed >> 15);
}

// A random value that a field of the table can carry.
inline int32_t RandomFieldValue(const deltaField_t &field, uint32_t *seed) {
    uint32_t r = NextRandom(seed);
    if (field.bits == 0) {
        switch (r % 4) {
        // The low bits already chose the case, so the number comes from the bits above them: 5000
        // there gives 904, and the range is -4096 to 4095.
        case 0: return FloatBits(float(int(r >> 8) % 8192 - 4096));  // a whole number in 13 bits
        // Dividing by 7 mostly leaves a fraction, which a whole-number encoding cannot hold.
        case 1: return FloatBits(float(r % 100000) / 7.0f);
        case 2: return FloatBits(-12345.5f);
        default: return FloatBits(0.0f);
        }
    }
    int width = field.bits < 0 ? -field.bits : field.bits;
    // Shifting a 32-bit one by 32 is undefined, so full width skips the mask. Width 10 keeps 0 to
    // 1023.
    uint32_t v = width == 32 ? r : r & ((1u << width) - 1);
    // Wide fields would hardly ever draw zero by chance; this forces it about one time in five.
    if (r % 5 == 0) v = 0;
    // Extends the sign: with bits -8, 0xF0 has its top bit set and becomes 0xFFFFFFF0, which is
    // -16.
    if (field.bits < 0 && width < 32 && (v & (1u << (width - 1)))) v |= ~((1u << width) - 1);
    return int32_t(v);
}

// Stores four bytes whatever the field's width, since the width applies on the wire and not in the
// record.
inline void SetField(void *record, const deltaField_t &field, int32_t value) {
    memcpy(static_cast<byte *>(record) + field.offset, &value, sizeof(value));
}

// A float field comes back as its bit pattern, to be compared with FloatBits of the expected
// number.
inline int32_t GetField(const void *record, const deltaField_t &field) {
    int32_t value;
    memcpy(&value, static_cast<const byte *>(record) + field.offset, sizeof(value));
    return value;
}

using Fields = std::vector<std::pair<int, int>>;  // (value, bits)

// A message of the largest size on a started core, cl_shownet 0. A suite
// derived from it starts the core in its SetUpTestSuite.
class DeltaMessageTest : public ::testing::Test {
protected:
    void SetUp() override {
        AdvanceTime(1000);
        // A fatal error an earlier test caught (it ends the program) left
        // the error state set.
        Com_ClearErrorState();
        // As a user's "set" makes it: without a client nothing registers it.
        Cvar_Set2("cl_shownet", "0", 0);
        TakeOutput();
        // Must come before MSG_Setup, which is given this storage; resizing the vector later could
        // leave msg_ pointing at freed memory.
        buffer_.assign(MAX_MSGLEN, 0);
        MSG_Setup(&msg_, buffer_.data(), MAX_MSGLEN);
    }
    // Reading and writing share bitPos, so call this after ExpectFields, which compares the
    // position the writer reached.
    void StartReading() {
        msg_.readOffset = 0;
        msg_.bitPos = 0;
    }
    // Expects the message to hold exactly these fields, as the shared bit
    // writer puts them.
    void ExpectFields(const Fields &fields) {
        std::vector<byte> expected(MAX_MSGLEN, 0);
        msg_t reference;
        MSG_Setup(&reference, expected.data(), MAX_MSGLEN);
        for (auto [value, bits] : fields) MSG_WriteBits(&reference, value, bits);
        // Position and length are asserted first so that the byte comparison covers the same span
        // in both buffers. A failed assert leaves this helper only, not the calling test.
        ASSERT_EQ(msg_.bitPos, reference.bitPos);
        ASSERT_EQ(msg_.length, reference.length);
        EXPECT_EQ(memcmp(buffer_.data(), expected.data(), size_t(reference.length)), 0);
    }
    std::vector<byte> buffer_;
    msg_t msg_;
};

}  // namespace zaln::test
