// Delta coding: the exact fields written for entity states, player states
// and user commands, round trips over every field of both tables, the
// readers' limits and the cl_shownet lines.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/common.h"
#include "common/msg_local.h"
#include "tests/common/delta_tables.h"
#include "tests/common/net_core_fixture.h"
#include "tests/shim/shim.h"

namespace {

using namespace zaln::test;
// The tests share a pattern: write an entry to msg_, compare the stream with a list of {value,
// bits} pairs or rewind it with StartReading, read it back and compare whole records with memcmp.
// Loops call SetUp by hand between entries, since gtest runs it only once per test.
class DeltaTest : public DeltaMessageTest {
protected:
    // Runs once for the suite, so all tests here share one core. A cvar set in one test is still
    // set in the next unless that test puts it back.
    static void SetUpTestSuite() { StartNetCore("delta"); }
};

// An entity entry is the number, a removed bit, a changed bit and a row count, then the rows. The
// count is the last changed row's index plus one, so a change in the last of 71 rows costs 70
// single zero bits before it. The changed row is a changed bit, a non-zero bit and the value, here
// 9 in 4 bits.
TEST_F(DeltaTest, OnlyTheLastFieldChanged) {
    netEntityState_t from{}, to{};
    from.number = to.number = 37;
    to.animMovetype = 9;
    MSG_WriteDeltaEntity(&msg_, &from, &to, 0);
    Fields expected = {{37, 10}, {0, 1}, {1, 1}, {71, 8}};
    for (int i = 0; i < 70; i++) expected.push_back({0, 1});
    expected.insert(expected.end(), {{1, 1}, {1, 1}, {9, 4}});
    ExpectFields(expected);
}

// A changed entity float has three forms: zero is a lone 0 bit, a small whole number is 13 bits
// with 4096 added (12 gives 4108), and a fraction is its raw 32 bits. The bit after the non-zero
// bit tells the last two apart.
TEST_F(DeltaTest, OriginValuesTakeTheirShortestForm) {
    const int origin0 = FieldIndex(entityDeltaFields, ENTITY_DELTA_FIELD_COUNT, "origin[0]");
    auto prefix = [&](int number) {
        Fields f = {{number, 10}, {0, 1}, {1, 1}, {origin0 + 1, 8}};
        for (int i = 0; i < origin0; i++) f.push_back({0, 1});
        return f;
    };
    // The three states differ only in origin[0], so prefix() fits all the cases and only the tail
    // varies.
    netEntityState_t zero{}, whole{}, fraction{};
    zero.number = whole.number = fraction.number = 5;
    whole.origin[0] = 12.0f;
    fraction.origin[0] = 12.5f;

    struct {
        const netEntityState_t *from, *to;
        Fields tail;
    } cases[] = {
        {&zero, &whole, {{1, 1}, {1, 1}, {0, 1}, {4108, 13}}},
        {&zero, &fraction, {{1, 1}, {1, 1}, {1, 1}, {FloatBits(12.5f), 32}}},
        {&whole, &zero, {{1, 1}, {0, 1}}},
    };
    for (const auto &c : cases) {
        SetUp();
        MSG_WriteDeltaEntity(&msg_, c.from, c.to, 0);
        Fields expected = prefix(5);
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        ExpectFields(expected);
        StartReading();
        // The caller reads the entity number first and passes it in; MSG_GetEntityDelta starts at
        // the removed bit.
        EXPECT_EQ(MSG_GetBits(&msg_, GENTITYNUM_BITS), 5);
        netEntityState_t out;
        MSG_GetEntityDelta(&msg_, c.from, &out, 5);
        EXPECT_EQ(memcmp(&out, c.to, sizeof(out)), 0);
    }
}

// Covers the entries that carry no rows. Without force an unchanged entity takes no bits, with
// force it is its number and two zero bits, and a null target writes the number and a set removed
// bit.
TEST_F(DeltaTest, UnchangedRemovedAndForcedEntities) {
    netEntityState_t state{};
    state.number = 200;
    state.eType = 3;
    MSG_WriteDeltaEntity(&msg_, &state, &state, 0);
    EXPECT_EQ(msg_.bitPos, 0);  // nothing at all without force

    MSG_WriteDeltaEntity(&msg_, &state, &state, 1);
    ExpectFields({{200, 10}, {0, 1}, {0, 1}});

    SetUp();
    MSG_WriteDeltaEntity(&msg_, &state, nullptr, 0);
    ExpectFields({{200, 10}, {1, 1}});
    StartReading();
    EXPECT_EQ(MSG_GetBits(&msg_, GENTITYNUM_BITS), 200);
    netEntityState_t out;
    // The filler shows that the reader writes the whole record for a removed entity: everything is
    // zero but the number, which becomes ENTITYNUM_NONE. A field left alone would still hold 0x55
    // bytes.
    memset(&out, 0x55, sizeof(out));
    MSG_GetEntityDelta(&msg_, &state, &out, 200);
    netEntityState_t removed{};
    removed.number = ENTITYNUM_NONE;
    EXPECT_EQ(memcmp(&out, &removed, sizeof(out)), 0);

    // A "no change" entry copies the base under the number read.
    SetUp();
    // These are the removed and changed bits, both clear. No number is written, because the reader
    // takes it as an argument: 77 here, although the base says 200.
    MSG_WriteBits(&msg_, 0, 1);
    MSG_WriteBits(&msg_, 0, 1);
    StartReading();
    MSG_GetEntityDelta(&msg_, &state, &out, 77);
    netEntityState_t expected = state;
    expected.number = 77;
    EXPECT_EQ(memcmp(&out, &expected, sizeof(out)), 0);
}

// Some fields of the target are random and the rest zero, so rows that change, rows that become
// zero and rows that stay equal all come up.
TEST_F(DeltaTest, EveryEntityFieldRoundTrips) {
    uint32_t seed = 1;
    const netEntityState_t zero{};
    for (int round = 0; round < 200; round++) {
        netEntityState_t from{}, to{};
        from.number = to.number = int(NextRandom(&seed) % MAX_GENTITIES);
        for (const deltaField_t &f : entityDeltaFields) {
            SetField(&from, f, RandomFieldValue(f, &seed));
            SetField(&to, f, NextRandom(&seed) % 3 == 0 ? RandomFieldValue(f, &seed) : 0);
        }
        // The copy also clears the number, so it has to come before the line that sets from.number
        // again.
        if (round % 2) memcpy(&from, &zero, sizeof(from));  // a baseline against zeros
        from.number = to.number;

        SetUp();
        // Force is needed: if the two states came out equal, nothing would be written and the
        // number read below would fail.
        MSG_WriteDeltaEntity(&msg_, &from, &to, 1);
        ASSERT_FALSE(msg_.overflowed);
        StartReading();
        ASSERT_EQ(MSG_GetBits(&msg_, GENTITYNUM_BITS), to.number);
        netEntityState_t out;
        MSG_GetEntityDelta(&msg_, &from, &out, to.number);
        ASSERT_EQ(memcmp(&out, &to, sizeof(out)), 0) << "round " << round;
        // The reader must stop where the writer did; a matching record alone would not show bits
        // left over in the stream.
        ASSERT_EQ(msg_.readOffset, msg_.length);
    }
}

// Entries take a batched path where their worst case fits the buffer and
// one field at a time near its end: both must give the same stream, cursor
// and statistics, and read back the same records.
TEST_F(DeltaTest, EntriesCodeAlikeInsideAndNearTheEndOfABuffer) {
    uint32_t seed = 7;
    for (int round = 0; round < 60; round++) {
        netEntityState_t from{}, to{};
        netPlayerState_t psFrom{}, psTo{};
        from.number = to.number = int(NextRandom(&seed) % MAX_GENTITIES);
        for (const deltaField_t &f : entityDeltaFields) {
            SetField(&from, f, RandomFieldValue(f, &seed));
            // About three fields in four keep the base's value, which mixes short runs of
            // unchanged rows with coded values.
            SetField(&to, f, NextRandom(&seed) % 4 == 0 ? RandomFieldValue(f, &seed) : GetField(&from, f));
            // Floats that became 0 are two plain bits each and no code:
            // long runs of set bits with nothing in between.
            if (round % 3 == 0 && f.bits == 0) SetField(&from, f, 0x3F800000), SetField(&to, f, 0);
        }
        // psFrom stays all zero, so a field left out here is an unchanged row.
        for (const deltaField_t &f : playerDeltaFields) {
            if (NextRandom(&seed) % 3 == 0) SetField(&psTo, f, RandomFieldValue(f, &seed));
        }
        // Only the last row changed: a run of 76 plain bits.
        if (round % 3 == 1) psTo = psFrom, SetField(&psTo, playerDeltaFields[PLAYER_DELTA_FIELD_COUNT - 1], 5);
        // Set after the reset above, so that array values can travel even in rounds where only the
        // last row differs. Both ranges fit the 16 signed bits in which these arrays are sent.
        psTo.stats[NextRandom(&seed) % MAX_STATS] = int(NextRandom(&seed) % 30000);
        psTo.ammo[NextRandom(&seed) % MAX_WEAPONS] = int(NextRandom(&seed) % 300);
        // One to eight leading bits move the start of the entries, so they are tried at different
        // positions within a byte.
        const int lead = int(NextRandom(&seed) % 8);
        auto write = [&](msg_t *msg) {
            MSG_WriteBits(msg, 0x55, lead + 1);
            MSG_WriteDeltaEntity(msg, &from, &to, 1);
            MSG_PutPlayerDelta(msg, &psFrom, &psTo);
            // A known 10-bit value after both entries. It reads back as 0x3A5 only if the readers
            // end exactly where the writers did.
            MSG_WriteBits(msg, 0x3A5, 10);
        };
        write(&msg_);
        ASSERT_FALSE(msg_.overflowed);
        // Room for the entries but never for their worst case.
        const int tightSize = msg_.length + 8;
        std::unique_ptr<byte[]> tightData(new byte[size_t(tightSize)]);
        // Gives the tight buffer known, non-zero contents, so the byte comparison below does not
        // depend on fresh memory happening to be zero.
        memset(tightData.get(), 0xAA, size_t(tightSize));
        msg_t tight;
        MSG_Setup(&tight, tightData.get(), tightSize);
        write(&tight);
        ASSERT_FALSE(tight.overflowed) << round;
        // bitsWritten is compared too, since both paths must count the same bits and not just
        // produce them.
        ASSERT_EQ(std::make_tuple(tight.bitPos, tight.length, tight.bitsWritten),
                  std::make_tuple(msg_.bitPos, msg_.length, msg_.bitsWritten));
        // The bytes that hold stream bits (a cursor on a byte boundary has
        // not started the byte that the length counts).
        ASSERT_EQ(memcmp(tightData.get(), buffer_.data(), size_t(msg_.bitPos + 7) / 8), 0) << "round " << round;

        netEntityState_t outWide, outTight;
        netPlayerState_t psWide, psTight;
        auto read = [&](msg_t *msg, netEntityState_t *entity, netPlayerState_t *player) {
            // Rewinds by hand, because StartReading works on the fixture's msg_ and this lambda
            // also reads the tight message.
            msg->readOffset = msg->bitPos = 0;
            MSG_GetBits(msg, lead + 1);
            EXPECT_EQ(MSG_GetBits(msg, GENTITYNUM_BITS), to.number);
            MSG_GetEntityDelta(msg, &from, entity, to.number);
            MSG_GetPlayerDelta(msg, &psFrom, player);
            EXPECT_EQ(MSG_GetBits(msg, 10), 0x3A5);
        };
        read(&msg_, &outWide, &psWide);
        read(&tight, &outTight, &psTight);
        ASSERT_EQ(memcmp(&outWide, &to, sizeof(to)), 0) << "round " << round;
        ASSERT_EQ(memcmp(&outTight, &to, sizeof(to)), 0) << "round " << round;
        ASSERT_EQ(memcmp(&psWide, &psTight, sizeof(psTo)), 0) << "round " << round;
        ASSERT_EQ(memcmp(&psWide, &psTo, sizeof(psTo)), 0) << "round " << round;
        ASSERT_EQ(std::make_pair(tight.bitPos, tight.readOffset), std::make_pair(msg_.bitPos, msg_.readOffset));
        // Gives the next round a fresh msg_; the first round uses the one gtest prepared.
        SetUp();
    }
}

// Checks the reader on a row count beyond the table, on a message that ends too early and on an
// entity number out of range.
TEST_F(DeltaTest, EntityReaderLimitsItsFieldCount) {
    netEntityState_t base{};
    // With the fields at 1, a copy of the base cannot be mistaken for a zeroed record.
    for (const deltaField_t &f : entityDeltaFields) SetField(&base, f, 1);
    base.number = 9;
    // A count of 255 is read as 71 rows, each here "unchanged".
    MSG_WriteBits(&msg_, 0, 1);
    MSG_WriteBits(&msg_, 1, 1);
    MSG_WriteBits(&msg_, 255, 8);
    // More zero bits than the 71 rows, so the cursor check below can tell a limited count from one
    // that read on.
    for (int i = 0; i < 80; i++) MSG_WriteBits(&msg_, 0, 1);
    StartReading();
    netEntityState_t out;
    MSG_GetEntityDelta(&msg_, &base, &out, 9);
    EXPECT_EQ(memcmp(&out, &base, sizeof(out)), 0);
    // Two header bits, the count and 71 unchanged bits. The count's 8 bits travel as a Huffman
    // code, so its size comes from the code table and is not simply 8.
    EXPECT_EQ(msg_.bitPos, 2 + huffStatic.length[255] + 71);

    // A count read past the end is 0: the base is copied.
    SetUp();
    MSG_WriteBits(&msg_, 0, 1);
    MSG_WriteBits(&msg_, 1, 1);
    msg_.length = 1;
    msg_.data[1] = 0xFF;  // what lies after the end must not matter
    StartReading();
    MSG_GetEntityDelta(&msg_, &base, &out, 9);
    EXPECT_EQ(memcmp(&out, &base, sizeof(out)), 0);

    // Numbers have 10 bits, so 1023 is the largest and 1024 the first one refused. A bad number on
    // the reading side is a drop error, while the writer's is fatal, as the last test shows.
    try {
        MSG_GetEntityDelta(&msg_, &base, &out, 1024);
        ADD_FAILURE() << "entity 1024 accepted";
    } catch (const zaln::EngineError &e) {
        EXPECT_EQ(e.level(), ERRLVL_DROP);
        EXPECT_STREQ(e.what(), "Bad delta entity number: 1024");
    }
}

// Checks the field table and the arrays together, with and without a base.
TEST_F(DeltaTest, PlayerStateRoundTripsEveryFieldAndArray) {
    uint32_t seed = 2;
    for (int round = 0; round < 100; round++) {
        netPlayerState_t from{}, to{};
        for (const deltaField_t &f : playerDeltaFields) {
            SetField(&from, f, RandomFieldValue(f, &seed));
            SetField(&to, f, NextRandom(&seed) % 2 ? RandomFieldValue(f, &seed) : 0);
        }
        // About two values in three are zero, so the masks come out mixed. Only powerups are
        // filled with full 32-bit values; the other arrays are cut to signed 16 bits, as they
        // would not survive the trip otherwise.
        auto fill = [&](int *array, int count, bool wide) {
            for (int i = 0; i < count; i++) {
                uint32_t r = NextRandom(&seed);
                array[i] = r % 3 ? 0 : wide ? int(r) : int(int16_t(r));
            }
        };
        fill(to.stats, MAX_STATS, false);
        fill(to.persistant, MAX_PERSISTANT, false);
        fill(to.powerups, MAX_POWERUPS, true);
        fill(to.ammo, MAX_WEAPONS, false);
        fill(to.ammoclip, MAX_WEAPONS, false);
        fill(to.holdable, MAX_HOLDABLE, false);
        // The module's own bytes travel with the base, never on the wire.
        to.moduleData172 = from.moduleData172 = 1234;
        // Every third round passes a null base, which stands for an all-zero state. moduleData172
        // must then be expected as 0, as there is no base to copy it from.
        const bool nullBase = round % 3 == 0;
        if (nullBase) {
            from = netPlayerState_t{};
            to.moduleData172 = 0;
        }

        SetUp();
        MSG_PutPlayerDelta(&msg_, nullBase ? nullptr : &from, &to);
        ASSERT_FALSE(msg_.overflowed);
        StartReading();
        netPlayerState_t out;
        MSG_GetPlayerDelta(&msg_, nullBase ? nullptr : &from, &out);
        ASSERT_EQ(memcmp(&out, &to, sizeof(out)), 0) << "round " << round;
        ASSERT_EQ(msg_.readOffset, msg_.length);
    }
}

// Stats travel in 16 bits and are read back signed, so 40000 becomes 40000 - 65536 = -25536.
// Powerups have 32 bits and keep 40000; small negative values survive in ammo and viewheight.
TEST_F(DeltaTest, PlayerValuesThatDoAndDoNotSurvive) {
    netPlayerState_t to{};
    to.viewheight = -8;
    to.stats[3] = 40000;
    to.powerups[2] = 40000;
    to.ammo[63] = -5;
    MSG_PutPlayerDelta(&msg_, nullptr, &to);
    StartReading();
    netPlayerState_t out;
    MSG_GetPlayerDelta(&msg_, nullptr, &out);
    EXPECT_EQ(out.viewheight, -8);
    EXPECT_EQ(out.stats[3], -25536);
    EXPECT_EQ(out.powerups[2], 40000);
    EXPECT_EQ(out.ammo[63], -5);
}

// The entity is written without force, so the entry exists only if -0.0 counts as different from
// 0.0. The checks compare bit patterns, because the two are equal as floats.
TEST_F(DeltaTest, NegativeZeroKeepsItsSign) {
    // It travels as its bit pattern, so both ends keep identical records.
    netEntityState_t from{}, to{};
    to.origin[2] = -0.0f;
    MSG_WriteDeltaEntity(&msg_, &from, &to, 0);
    netPlayerState_t ps{};
    ps.velocity[0] = -0.0f;
    MSG_PutPlayerDelta(&msg_, nullptr, &ps);
    StartReading();
    netEntityState_t entity;
    // The number is read as an argument, thus before MSG_GetEntityDelta starts on the bits that
    // follow it.
    MSG_GetEntityDelta(&msg_, &from, &entity, MSG_GetBits(&msg_, GENTITYNUM_BITS));
    EXPECT_EQ(FloatBits(entity.origin[2]), FloatBits(-0.0f));
    netPlayerState_t player;
    MSG_GetPlayerDelta(&msg_, nullptr, &player);
    EXPECT_EQ(FloatBits(player.velocity[0]), FloatBits(-0.0f));
}

TEST_F(DeltaTest, PlayerStateLayoutOnTheWire) {
    // An unchanged state is a zero count and three zero bits; one changed
    // stat adds the stats group bit, its mask and the value.
    netPlayerState_t base{};
    MSG_PutPlayerDelta(&msg_, &base, &base);
    // The first zero bit covers a block of four arrays; the other five also close the changed
    // state below.
    ExpectFields({{0, 8}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}});

    SetUp();
    netPlayerState_t to{};
    to.stats[1] = 7;
    to.origin[2] = 24.0f;
    MSG_PutPlayerDelta(&msg_, &base, &to);
    // origin[2] is row 7, so the count is 8, with seven unchanged bits before it.
    Fields expected = {{8, 8}};
    for (int i = 0; i < 7; i++) expected.push_back({0, 1});
    // Player floats have no non-zero bit: after the changed bit, a 0 selects the 13-bit whole form
    // at once, and 24 is sent as 4120.
    expected.insert(expected.end(), {{1, 1}, {0, 1}, {4096 + 24, 13}});
    // The block bit and the stats bit are set, then comes the mask 2, which is 1 << 1 for
    // stats[1], and the value 7. The block's other three arrays take a zero bit each.
    expected.insert(expected.end(), {{1, 1}, {1, 1}, {2, 16}, {7, 16}, {0, 1}, {0, 1}, {0, 1}});
    expected.insert(expected.end(), {{0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}});
    ExpectFields(expected);
}

// A step of 0 to 255 from the base time goes in 8 bits after a 1. A step of 300, or one backwards
// to 995, does not fit, so a 0 and the full 32-bit time are sent. The closing 0 says that no other
// field changed.
TEST_F(DeltaTest, UserCommandTimes) {
    userCmd_t base{};
    base.serverTime = 1000;
    base.forwardMove = 127;
    userCmd_t later = base;
    struct {
        int time;
        Fields fields;
    } cases[] = {
        {1005, {{1, 1}, {5, 8}, {0, 1}}},
        {1255, {{1, 1}, {255, 8}, {0, 1}}},
        {1300, {{0, 1}, {1300, 32}, {0, 1}}},
        {995, {{0, 1}, {995, 32}, {0, 1}}},
    };
    for (const auto &c : cases) {
        SetUp();
        later.serverTime = c.time;
        MSG_PutKeyedCommandDelta(&msg_, 0x5A5A, &base, &later);
        ExpectFields(c.fields);
        StartReading();
        userCmd_t out{};
        MSG_GetKeyedCommandDelta(&msg_, 0x5A5A, &base, &out);
        // out began zeroed, so a match also shows that forwardMove, which was not sent, is copied
        // from the base.
        EXPECT_EQ(memcmp(&out, &later, sizeof(out)), 0);
    }
}

// Changed fields are XORed with the key, the time is not. Angles take 16 bits and the other fields
// 8; the zero bits in the list are fields left unchanged.
TEST_F(DeltaTest, UserCommandFieldsAreKeyed) {
    userCmd_t from{}, to{};
    from.serverTime = 500;
    to.serverTime = 520;
    to.angles[0] = 65535;
    to.angles[2] = 1;
    to.forwardMove = -127;
    to.upMove = 64;
    to.buttons = 0x81;
    to.weaponButtons = 2;
    to.moduleValue1 = 200;
    to.moduleValue2 = 3;
    to.heldButtonValue = -1;
    to.moduleValue3 = 5;
    to.moduleValue4 = -100;
    const int key = 0x12345678;
    MSG_PutKeyedCommandDelta(&msg_, key, &from, &to);

    // The new server time is mixed into the key, so the reader must decode the time before any
    // field. 520 is 0x208, which makes the key 0x12345470; only its low 16 or 8 bits reach a
    // field, so buttons 0x81 is sent as 0x81 ^ 0x70 = 0xF1.
    const int fieldKey = key ^ 520;
    ExpectFields({{1, 1}, {20, 8}, {1, 1},
                  {1, 1}, {65535 ^ fieldKey, 16}, {0, 1}, {1, 1}, {1 ^ fieldKey, 16},
                  {1, 1}, {-127 ^ fieldKey, 8}, {0, 1}, {1, 1}, {64 ^ fieldKey, 8},
                  {1, 1}, {0x81 ^ fieldKey, 8}, {1, 1}, {2 ^ fieldKey, 8},
                  {1, 1}, {200 ^ fieldKey, 8}, {1, 1}, {3 ^ fieldKey, 8},
                  {1, 1}, {-1 ^ fieldKey, 8}, {1, 1}, {5 ^ fieldKey, 8}, {1, 1}, {-100 ^ fieldKey, 8}});

    StartReading();
    userCmd_t out{};
    MSG_GetKeyedCommandDelta(&msg_, key, &from, &out);
    EXPECT_EQ(memcmp(&out, &to, sizeof(out)), 0);

    // With the wrong key every transmitted field comes out wrong, the time right.
    StartReading();
    userCmd_t wrong{};
    // 0x0101 flips the lowest bit of both low bytes of the key, so 8-bit and 16-bit fields alike
    // must come out different.
    MSG_GetKeyedCommandDelta(&msg_, key ^ 0x0101, &from, &wrong);
    EXPECT_EQ(wrong.serverTime, 520);
    EXPECT_NE(wrong.angles[0], to.angles[0]);
    EXPECT_EQ(wrong.angles[1], 0);  // not transmitted
    EXPECT_NE(wrong.angles[2], to.angles[2]);
    EXPECT_NE(wrong.forwardMove, to.forwardMove);
    EXPECT_NE(wrong.upMove, to.upMove);
    EXPECT_NE(wrong.buttons, to.buttons);
    EXPECT_NE(wrong.weaponButtons, to.weaponButtons);
    EXPECT_NE(wrong.moduleValue1, to.moduleValue1);
    EXPECT_NE(wrong.moduleValue2, to.moduleValue2);
    EXPECT_NE(wrong.heldButtonValue, to.heldButtonValue);
    EXPECT_NE(wrong.moduleValue3, to.moduleValue3);
    EXPECT_NE(wrong.moduleValue4, to.moduleValue4);
}

TEST_F(DeltaTest, ShowNetLines) {
    Cvar_ForceSet("cl_shownet", "2");
    netEntityState_t from{}, to{};
    from.number = to.number = 12;
    to.eType = 4;
    to.origin[1] = 3.0f;
    to.angles[0] = 0.25f;
    MSG_WriteDeltaEntity(&msg_, &from, &to, 0);
    char line[64];
    // Formatted between the two writes, because the line shows the message length before the
    // removal. The first write prints nothing, so this is the whole output expected.
    snprintf(line, sizeof(line), "W|%3i: #12  remove\n", msg_.length);
    MSG_WriteDeltaEntity(&msg_, &to, nullptr, 0);
    EXPECT_EQ(zaln::test::TakeOutput(), line);
    StartReading();
    netEntityState_t out;
    MSG_GetBits(&msg_, GENTITYNUM_BITS);
    // The line starts with the read offset after the field count.
    msg_t probe = msg_;
    // Steps a copy over the removed bit, the changed bit and the count, to learn the offset the
    // reader will print without moving msg_ itself.
    MSG_GetBits(&probe, 1);
    MSG_GetBits(&probe, 1);
    MSG_GetBits(&probe, 8);
    // Taken after the number was read, so the bit count in the line leaves out the number's own
    // bits.
    int startBit = msg_.bitPos;
    MSG_GetEntityDelta(&msg_, &from, &out, 12);
    snprintf(line, sizeof(line), "%3i: #12  ", probe.readOffset);
    // A float sent in the whole form prints as an integer, one sent as raw bits with six decimals.
    EXPECT_EQ(zaln::test::TakeOutput(), std::string(line) + "eType:4 origin[1]:3 angles[0]:0.250000  (" +
                                            std::to_string(msg_.bitPos - startBit) + " bits)\n");
    MSG_GetBits(&msg_, GENTITYNUM_BITS);
    MSG_GetEntityDelta(&msg_, &to, &out, 12);
    EXPECT_NE(zaln::test::TakeOutput().find("#12  remove\n"), std::string::npos);

    Cvar_ForceSet("cl_shownet", "4");
    SetUp();
    Cvar_ForceSet("cl_shownet", "4");
    netPlayerState_t ps{};
    ps.commandTime = 77;
    ps.ammo[20] = 3;
    MSG_PutPlayerDelta(&msg_, nullptr, &ps);
    // Compares just the first 35 characters, up to the two spaces after commandTime:77.
    EXPECT_EQ(zaln::test::TakeOutput().substr(0, 35), "W|  0: playerstate commandTime:77  ");
    StartReading();
    MSG_GetPlayerDelta(&msg_, nullptr, &ps);
    std::string psLine = zaln::test::TakeOutput();
    // rfind from position 0 is a test for a prefix; the bit count after the bracket is left open.
    // Arrays are named by group, without their values.
    EXPECT_EQ(psLine.rfind("  0: playerstate commandTime:77 PS_AMMO  (", 0), 0u) << psLine;
    // The cvar outlives this test, so it is switched off again for the ones that follow.
    Cvar_ForceSet("cl_shownet", "0");
}

// The coder reads cl_shownet without registering it: a cvar_restart that
// deletes the user's cl_shownet silences it, and a new one is read again.
TEST_F(DeltaTest, ShowNetFollowsTheCvarAcrossItsDeletion) {
    netEntityState_t to{};
    to.number = 5;
    // TakeOutput empties the captured text, so each call sees only its own write. The number is
    // padded to three columns, hence three spaces after a one-digit 5.
    auto writeRemoval = [&] {
        MSG_WriteDeltaEntity(&msg_, &to, nullptr, 0);
        return zaln::test::TakeOutput().find("#5   remove\n") != std::string::npos;
    };
    Cvar_ForceSet("cl_shownet", "2");
    EXPECT_TRUE(writeRemoval());
    zaln::test::Execute("cvar_restart");
    ASSERT_EQ(Cvar_Lookup("cl_shownet"), nullptr) << "made by a set, cvar_restart deletes it";
    EXPECT_FALSE(writeRemoval());
    // The removal line appears for -1 as well as for 2, so the setting is not simply a matter of
    // being above zero.
    Cvar_ForceSet("cl_shownet", "-1");
    EXPECT_TRUE(writeRemoval());
    Cvar_ForceSet("cl_shownet", "0");
    EXPECT_FALSE(writeRemoval());
}

// Last: a fatal error takes the core down.
TEST_F(DeltaTest, WritingABadEntityNumberIsFatal) {
    netEntityState_t from{}, to{};
    // The target's number is the one refused; from.number is a valid 0. Tests of a suite run in
    // the order they are declared by default, so new ones belong above this one.
    to.number = 1024;
    try {
        MSG_WriteDeltaEntity(&msg_, &from, &to, 1);
        ADD_FAILURE() << "entity 1024 written";
    } catch (const zaln::FatalError &e) {
        // Looks for the text inside the message, so anything the fatal error puts around it does
        // not matter.
        EXPECT_NE(std::string(e.what()).find("MSG_WriteDeltaEntity: Bad entity number: 1024"), std::string::npos);
    }
}

}  // namespace
