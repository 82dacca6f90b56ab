// The single-player message coding: its records, the entity delta
// with its change vectors, the player delta with a changed bit per row,
// the user command with its 16-bit module value, and "changeVectors".
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/common.h"
#include "common/msg_local.h"
#include "tests/common/delta_tables.h"
#include "tests/common/net_core_fixture.h"
#include "tests/shim/fresh_process.h"
#include "tests/shim/shim.h"

namespace {

using namespace zaln::test;
// Each case writes a delta into the fixture's message, checks the exact bits as a list of value
// and width pairs, and then rewinds with StartReading and decodes the same bits against the same
// base. A round trip alone would miss a writer and a reader that are wrong in the same way, so the
// bit lists fix the wire layout and the seeded cases cover the rows broadly. Tables and counters
// such as entityChangeVectors and huffStatic are shared by the whole process, so cases measure
// differences, restore what they swap or run in a process of their own.
class SpMsg : public DeltaMessageTest {
protected:
    static void SetUpTestSuite() { StartNetCore("spmsg"); }
};

// Finds a row by its field name, so a case that needs a bit position does not depend on where the
// table lists that field.
int EntityRow(const char *name) { return FieldIndex(entityDeltaFields, ENTITY_DELTA_FIELD_COUNT, name); }

// The last two player fields close the record: 1464 + 4 is 1468, and 1468 + 4 is the size of 1472,
// so a field added or widened before them shows up here.
TEST_F(SpMsg, RecordsHaveTheSinglePlayerLayoutAndVectorsNameRowsOnly) {
    EXPECT_EQ(sizeof(netPlayerState_t), 1472u);
    EXPECT_EQ(offsetof(netPlayerState_t, aiState), 1464u);
    EXPECT_EQ(offsetof(netPlayerState_t, footstepCount), 1468u);
    EXPECT_EQ(offsetof(userCmd_t, moduleValue3), 24u);
    EXPECT_EQ(sizeof(userCmd_t::moduleValue3), 2u);

    // Every stored vector names rows of the table only.
    for (const changeVector_t &v : entityChangeVectors) {
        // A vector sent whole takes eight bytes and then 7 bits, so bits 0 to 70 can travel. A set
        // bit 71, or one in bytes 9 to 11, would be lost on the wire.
        EXPECT_EQ(v.vector[8] & 0x80, 0);
        for (int i = 9; i < 12; i++) EXPECT_EQ(v.vector[i], 0);
    }
}

TEST_F(SpMsg, AnEntityWhoseOnlyChangeIsItsTrajectoryTimeSendsStoredVectorZero) {
    netEntityState_t from{}, to{};
    from.number = to.number = 77;
    to.pos.trTime = 123456;
    // The count runs on through the process, and other cases write entities too, so the test
    // compares with the value before the write rather than with 1.
    const int uses = entityChangeVectors[0].useCount;
    MSG_WriteDeltaEntity(&msg_, &from, &to, 0);
    // In order: entity number, not removed, changed, vector sent by index, index 0, value not
    // zero, and the 32-bit time. That makes 51 bits before coding.
    ExpectFields({{77, 10}, {0, 1}, {1, 1}, {0, 1}, {0, 5}, {1, 1}, {123456, 32}});
    EXPECT_EQ(entityChangeVectors[0].useCount, uses + 1);

    StartReading();
    netEntityState_t got{};
    // The caller takes the 10-bit number off the message first and hands it to MSG_GetEntityDelta,
    // which starts at the removal bit.
    EXPECT_EQ(MSG_GetBits(&msg_, 10), 77);
    MSG_GetEntityDelta(&msg_, &from, &got, 77);
    EXPECT_EQ(memcmp(&got, &to, sizeof(to)), 0);
}

TEST_F(SpMsg, AVectorNotAmongTheFirst31IsSentWhole) {
    // Entry 31: pos.trTime, pos.trBase[0], event and eventSequence.
    netEntityState_t from{}, to{};
    // The writer does not use index 31 although five bits could hold it, so this vector goes out
    // as a 1 bit and 71 bits of vector. The reader still has to accept the index, which the second
    // half checks.
    from.number = to.number = 5;
    to.pos.trTime = 9;
    to.pos.trBase[0] = 2.5f;
    to.event = 3;
    to.eventSequence = 0;  // a change to 0 counts as well
    from.eventSequence = 4;
    MSG_WriteDeltaEntity(&msg_, &from, &to, 0);
    const byte *vector = entityChangeVectors[31].vector;
    Fields fields = {{5, 10}, {0, 1}, {1, 1}, {1, 1}};
    for (int i = 0; i < 8; i++) fields.push_back({vector[i], 8});
    fields.push_back({vector[8], 7});
    // Only the values of the marked rows follow, in table order. 2.5 is no whole number, so after
    // its nonzero bit a second 1 bit announces the full 32-bit float; eventSequence became 0 and
    // costs a single 0 bit.
    fields.insert(fields.end(), {{1, 1}, {9, 32}, {1, 1}, {1, 1}, {FloatBits(2.5f), 32}, {1, 1}, {3, 10}, {0, 1}});
    ExpectFields(fields);

    StartReading();
    netEntityState_t got{};
    MSG_GetBits(&msg_, 10);
    MSG_GetEntityDelta(&msg_, &from, &got, 5);
    EXPECT_EQ(memcmp(&got, &to, sizeof(to)), 0);

    // Index 31 on the wire still reads as that vector.
    MSG_Setup(&msg_, buffer_.data(), MAX_MSGLEN);
    // These bits are put together by hand because the writer never produces index 31 itself.
    for (auto [value, bits] : Fields{{5, 10}, {0, 1}, {1, 1}, {0, 1}, {31, 5}, {1, 1}, {9, 32}, {1, 1}, {1, 1},
                                     {FloatBits(2.5f), 32}, {1, 1}, {3, 10}, {0, 1}}) {
        MSG_WriteBits(&msg_, value, bits);
    }
    StartReading();
    got = {};
    MSG_GetBits(&msg_, 10);
    MSG_GetEntityDelta(&msg_, &from, &got, 5);
    EXPECT_EQ(memcmp(&got, &to, sizeof(to)), 0);
}

TEST_F(SpMsg, NegativeZeroIsAChangeSentAsZero) {
    netEntityState_t from{}, to{};
    from.number = to.number = 1;
    // The bits of -0.0f differ from those of 0.0f, so the row is marked as changed, yet the value
    // compares equal to zero and is sent as the single zero bit. The sign is therefore lost on the
    // way.
    to.origin[1] = -0.0f;
    MSG_WriteDeltaEntity(&msg_, &from, &to, 0);
    Fields fields = {{1, 10}, {0, 1}, {1, 1}, {1, 1}};
    byte vector[9] = {};
    const int row = EntityRow("origin[1]");
    // Row r is bit r % 8 of byte r / 8: row 10, for example, would be bit 2 of byte 1, the value
    // 4.
    vector[row / 8] = byte(1 << (row % 8));
    for (int i = 0; i < 8; i++) fields.push_back({vector[i], 8});
    fields.push_back({vector[8], 7});
    fields.push_back({0, 1});
    ExpectFields(fields);

    StartReading();
    netEntityState_t got;
    // The target starts with all bits set, so a row the reader failed to fill could not pass for
    // 0.
    memset(&got, 0xff, sizeof(got));
    MSG_GetBits(&msg_, 10);
    MSG_GetEntityDelta(&msg_, &from, &got, 1);
    EXPECT_EQ(GetField(&got, entityDeltaFields[row]), 0);
}

TEST_F(SpMsg, EntityRemovalsAndUnchangedEntries) {
    netEntityState_t base{};
    base.number = 12;
    // A null new state means removal: the number and a 1 bit. The two calls after it add nothing,
    // and the forced one adds the number, a 0 for not removed and a 0 for not changed, 23 bits in
    // all.
    MSG_WriteDeltaEntity(&msg_, &base, nullptr, 0);
    MSG_WriteDeltaEntity(&msg_, nullptr, nullptr, 0);  // nothing to remove
    MSG_WriteDeltaEntity(&msg_, &base, &base, 0);      // nothing changed
    MSG_WriteDeltaEntity(&msg_, &base, &base, 1);      // forced
    ExpectFields({{12, 10}, {1, 1}, {12, 10}, {0, 1}, {0, 1}});

    netEntityState_t bad{};
    // Ten bits hold 0 to 1023, so 1024 would reach the reader as entity 0. The writer has to stop
    // with a fatal error instead of cutting the number.
    bad.number = 1024;
    try {
        MSG_WriteDeltaEntity(&msg_, &base, &bad, 1);
        ADD_FAILURE() << "entity 1024 written";
    } catch (const zaln::FatalError &e) {
        EXPECT_NE(std::string(e.what()).find("MSG_WriteDeltaEntity: Bad entity number: 1024"), std::string::npos);
    }
}

TEST_F(SpMsg, SeededEntityRoundTripsCarryEveryRow) {
    // A fixed seed makes each failing round repeatable; the trace names the round.
    uint32_t seed = 50;
    for (int round = 0; round < 400; round++) {
        SCOPED_TRACE(round);
        netEntityState_t from{}, to{};
        for (int i = 0; i < ENTITY_DELTA_FIELD_COUNT; i++) SetField(&from, entityDeltaFields[i], RandomFieldValue(entityDeltaFields[i], &seed));
        to = from;
        // A stored vector now and then, else a random set of rows.
        const uint32_t pick = NextRandom(&seed) % 40;
        for (int i = 0; i < ENTITY_DELTA_FIELD_COUNT; i++) {
            // A pick of 0 to 31 changes the rows of that stored vector, and 32 to 39 changes about
            // a third of the rows. A new random value may equal the old one, in which case the
            // vector written has fewer bits than the one picked.
            const bool change = pick < 32 ? (entityChangeVectors[pick].vector[i / 8] >> (i % 8)) & 1
                                          : NextRandom(&seed) % 3 == 0;
            if (change) SetField(&to, entityDeltaFields[i], RandomFieldValue(entityDeltaFields[i], &seed));
        }
        from.number = to.number = int(NextRandom(&seed) % 1023);
        MSG_Setup(&msg_, buffer_.data(), MAX_MSGLEN);
        // Forced, because a round may change nothing. Unforced, such a round would write no bits
        // and the number read below would not be there.
        MSG_WriteDeltaEntity(&msg_, &from, &to, 1);
        StartReading();
        netEntityState_t got{};
        ASSERT_EQ(MSG_GetBits(&msg_, 10), to.number);
        MSG_GetEntityDelta(&msg_, &from, &got, to.number);
        EXPECT_EQ(memcmp(&got, &to, sizeof(to)), 0);
    }
}

TEST_F(SpMsg, AnUnchangedPlayerDeltaIsOneZeroBitPerRowAndTheArrayFlags) {
    netPlayerState_t ps{};
    // A nonzero value that both states share shows that rows are compared with the base and not
    // with zero.
    ps.origin[0] = 7;
    MSG_PutPlayerDelta(&msg_, &ps, &ps);
    Fields fields(PLAYER_DELTA_FIELD_COUNT, {0, 1});
    fields.insert(fields.end(), {{0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}});
    ExpectFields(fields);
    // One bit for each of the 76 rows and six array flags make 82 bits.
    EXPECT_EQ(msg_.bitPos, 76 + 6);

    // The last row alone: 75 zero bits, then the float.
    MSG_Setup(&msg_, buffer_.data(), MAX_MSGLEN);
    netPlayerState_t to = ps;
    to.footstepCount = 3.0f;
    MSG_PutPlayerDelta(&msg_, &ps, &to);
    fields.assign(PLAYER_DELTA_FIELD_COUNT - 1, {0, 1});
    // 3.0 is a whole number, so the float goes in its short form: changed, a 0 bit for whole, and
    // 3 + 4096 = 4099 in 13 bits. The six array flags still follow the rows.
    fields.insert(fields.end(), {{1, 1}, {0, 1}, {3 + 4096, 13}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}});
    ExpectFields(fields);
}

TEST_F(SpMsg, SeededPlayerRoundTripsCarryEveryRowAndArray) {
    uint32_t seed = 1472;
    for (int round = 0; round < 200; round++) {
        SCOPED_TRACE(round);
        netPlayerState_t from{}, to{};
        for (int i = 0; i < PLAYER_DELTA_FIELD_COUNT; i++) SetField(&from, playerDeltaFields[i], RandomFieldValue(playerDeltaFields[i], &seed));
        to = from;
        for (int i = 0; i < PLAYER_DELTA_FIELD_COUNT; i++) {
            if (NextRandom(&seed) % 3 == 0) SetField(&to, playerDeltaFields[i], RandomFieldValue(playerDeltaFields[i], &seed));
        }
        for (int i = 0; i < MAX_STATS; i++) {
            if (NextRandom(&seed) % 7 == 0) to.stats[i] = int16_t(NextRandom(&seed));
            if (NextRandom(&seed) % 7 == 0) to.powerups[i] = int32_t(NextRandom(&seed));
        }
        for (int i = 0; i < MAX_WEAPONS; i++) {
            if (NextRandom(&seed) % 9 == 0) to.ammo[i] = int16_t(NextRandom(&seed));
            if (NextRandom(&seed) % 9 == 0) to.ammoclip[i] = int16_t(NextRandom(&seed));
        }
        // Words no row names stay the base's.
        to.weapAnim = from.weapAnim;
        MSG_Setup(&msg_, buffer_.data(), MAX_MSGLEN);
        // Each fifth round, starting with round 0, passes no base to either side. Both must then
        // treat the base as all zeros, which is why from is cleared below before it is compared.
        MSG_PutPlayerDelta(&msg_, round % 5 ? &from : nullptr, &to);
        StartReading();
        netPlayerState_t got;
        // A pattern that is neither zero nor the base exposes words that the reader leaves
        // untouched.
        memset(&got, 0x5a, sizeof(got));
        MSG_GetPlayerDelta(&msg_, round % 5 ? &from : nullptr, &got);
        if (round % 5 == 0) from = netPlayerState_t{};
        // Rows are compared one by one rather than with one memcmp, since fields without a row
        // come from the base and not from the new state.
        for (int i = 0; i < PLAYER_DELTA_FIELD_COUNT; i++) {
            EXPECT_EQ(GetField(&got, playerDeltaFields[i]), GetField(&to, playerDeltaFields[i])) << playerDeltaFields[i].name;
        }
        EXPECT_EQ(memcmp(got.stats, to.stats, sizeof(to.stats)), 0);
        EXPECT_EQ(memcmp(got.powerups, to.powerups, sizeof(to.powerups)), 0);
        EXPECT_EQ(memcmp(got.ammo, to.ammo, sizeof(to.ammo)), 0);
        EXPECT_EQ(memcmp(got.ammoclip, to.ammoclip, sizeof(to.ammoclip)), 0);
        EXPECT_EQ(got.weapAnim, from.weapAnim);
        EXPECT_EQ(got.classWeaponTime, from.classWeaponTime);
    }
}

TEST_F(SpMsg, TheSixteenBitModuleValueTravelsWhole) {
    userCmd_t from{}, to{};
    from.serverTime = 1000;
    to.serverTime = 1010;
    // 300 does not fit a byte, where it would come back as 44.
    to.moduleValue3 = 300;
    const int key = 0x1234;
    MSG_PutKeyedCommandDelta(&msg_, key, &from, &to);
    Fields fields = {{1, 1}, {10, 8}, {1, 1}};
    for (int i = 0; i < 11; i++) fields.push_back({0, 1});
    fields.push_back({1, 1});
    // The value is mixed with the key and the new server time: 300 ^ 0x1234 ^ 1010 is 0x10EA. The
    // reader therefore needs the time decoded before it can recover the value.
    fields.push_back({(300 ^ key ^ 1010) & 0xffff, 16});
    ExpectFields(fields);

    StartReading();
    userCmd_t got{};
    MSG_GetKeyedCommandDelta(&msg_, key, &from, &got);
    EXPECT_EQ(got.serverTime, 1010);
    EXPECT_EQ(got.moduleValue3, 300);
}

TEST_F(SpMsg, CommandTimesOutsideTheIncrementGoWhole) {
    // An increment of 256, and a time before its base, go as 32 bits; a
    // before-base time sent as an 8-bit increment would decode wrong.
    for (int time : {1256, 990}) {
        SCOPED_TRACE(time);
        MSG_Setup(&msg_, buffer_.data(), MAX_MSGLEN);
        userCmd_t from{}, to{};
        from.serverTime = 1000;
        to.serverTime = time;
        MSG_PutKeyedCommandDelta(&msg_, 7, &from, &to);
        // A 0 bit announces the full time, and the last 0 bit says that nothing else changed. Sent
        // in 8 bits, the step of -10 would be 246 and decode as 1246 instead of 990.
        ExpectFields({{0, 1}, {time, 32}, {0, 1}});
        StartReading();
        userCmd_t got{};
        MSG_GetKeyedCommandDelta(&msg_, 7, &from, &got);
        EXPECT_EQ(got.serverTime, time);
    }
}

// The counters live for the process: the case runs in a fresh start of its
// own.
TEST_F(SpMsg, ChangeVectorsTellsTheShareReadByIndex) {
    if (!InFreshProcess()) return;
    // Before any entity delta was read there is nothing to divide by.
    Cmd_ExecuteLine("changeVectors");
    EXPECT_EQ(zaln::test::TakeOutput(), "FIND_NEW_CHANGE_VECTORS not defined.\n0% of vectors compressed\n");

    netEntityState_t from{}, byIndex{}, whole{};
    // The trajectory time alone matches stored vector 0, while eType together with time matches
    // none of the first 31 and goes whole. Two of the three reads are then by index, and 2 * 100 /
    // 3 cuts to 66.
    byIndex.pos.trTime = 5;
    whole.eType = 3;
    whole.time = 4;
    MSG_WriteDeltaEntity(&msg_, &from, &byIndex, 0);
    MSG_WriteDeltaEntity(&msg_, &from, &whole, 0);
    MSG_WriteDeltaEntity(&msg_, &from, &byIndex, 0);
    StartReading();
    netEntityState_t got{};
    for (int i = 0; i < 3; i++) {
        MSG_GetBits(&msg_, 10);
        MSG_GetEntityDelta(&msg_, &from, &got, 0);
    }
    // Drops what the writes and reads may have printed, so that the comparison sees the command's
    // output alone.
    zaln::test::TakeOutput();
    Cmd_ExecuteLine("changeVectors");
    EXPECT_EQ(zaln::test::TakeOutput(), "FIND_NEW_CHANGE_VECTORS not defined.\n66% of vectors compressed\n");
}

TEST_F(SpMsg, TracedEntityDeltasNameTheirVectors) {
    Cvar_Set2("cl_shownet", "2", 0);
    // The bit counts are those of the coded stream.
    netEntityState_t from{}, to{};
    from.number = to.number = 8;
    to.frame = 12;
    MSG_WriteDeltaEntity(&msg_, &from, &to, 0);
    // The base is unchanged, so the second delta carries frame again along with eType. That pair
    // goes whole, shown as <uc>; its 71 vector bits alone exceed the 60 reported, which shows that
    // the count is taken after coding. The second line starts at 4 because 27 bits reach into the
    // fourth byte.
    to.eType = 1;
    MSG_WriteDeltaEntity(&msg_, &from, &to, 0);
    EXPECT_EQ(zaln::test::TakeOutput(), "W|  0: #8   < 1> frame:12  (27 bits)\n"
                                        "W|  4: #8   <uc> eType:1 frame:12  (60 bits)\n");
    StartReading();
    netEntityState_t got{};
    MSG_GetBits(&msg_, 10);
    MSG_GetEntityDelta(&msg_, &from, &got, 8);
    // An rfind limited to position 0 tests for a prefix. The reader's line starts at 2, since the
    // 10-bit number has already been taken and ends in the second byte.
    EXPECT_EQ(zaln::test::TakeOutput().rfind("  2: #8   < 1> frame:12 ", 0), 0u);
}

}  // namespace

namespace {

TEST_F(SpMsg, ABrokenDecodeTreeStopsTheGame) {
    // The static tree is full: every pattern starts one code.
    MSG_WriteBits(&msg_, 0x5A, 8);
    for (int i = 0; i < 1 << huffStatic.decodeBits; i++) ASSERT_NE(huffStatic.decode[i], HUFF_DECODE_ILLEGAL) << i;

    // A walk that reaches a missing child is a drop error, in every reader.
    static std::vector<uint16_t> broken(size_t(1) << huffStatic.decodeBits, HUFF_DECODE_ILLEGAL);
    // The table belongs to the whole process, so its pointer is kept and put back after the loop;
    // later cases would otherwise fail on their first read.
    const uint16_t *decode = huffStatic.decode;
    huffStatic.decode = broken.data();
    for (int form = 0; form < 2; form++) {
        SCOPED_TRACE(form);
        // Rewinds for each form, so both readers meet the broken table at the first code.
        StartReading();
        try {
            if (form == 0) {
                MSG_GetBits(&msg_, 8);
            } else {
                char text[8];
                MSG_GetBytes(&msg_, text, 8);
            }
            ADD_FAILURE() << "read through a broken tree";
        } catch (const zaln::EngineError &e) {
            // The error is caught here, so the test itself clears the error state before the next
            // form raises another.
            Com_ClearErrorState();
            EXPECT_EQ(e.level(), ERRLVL_DROP);
            EXPECT_STREQ(e.what(), "Illegal tree!\n");
        }
    }
    huffStatic.decode = decode;
    // The failed reads must not have harmed the message: with the good table back, the same byte
    // decodes.
    StartReading();
    EXPECT_EQ(MSG_GetBits(&msg_, 8), 0x5A);
}

}  // namespace
