// The delta field tables of the program being built: rows, byte positions
// and widths, and how they cover the records. Built for both flavours from
// one list of rows.
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "common/common.h"
#include "tests/common/delta_tables.h"

namespace {

using namespace zaln::test;

TEST(DeltaTables, FieldTablesHoldTheWireOrderOffsetsAndWidths) {
    const auto &entityRows = expectedEntityRows;
    const auto &playerRows = expectedPlayerRows;
    ASSERT_EQ(std::size(entityRows), size_t(ENTITY_DELTA_FIELD_COUNT));
    ASSERT_EQ(std::size(playerRows), size_t(PLAYER_DELTA_FIELD_COUNT));
    for (int i = 0; i < ENTITY_DELTA_FIELD_COUNT; i++) {
        EXPECT_STREQ(entityDeltaFields[i].name, entityRows[i].name) << i;
        EXPECT_EQ(entityDeltaFields[i].offset, entityRows[i].offset) << entityRows[i].name;
        EXPECT_EQ(entityDeltaFields[i].bits, entityRows[i].bits) << entityRows[i].name;
    }
    for (int i = 0; i < PLAYER_DELTA_FIELD_COUNT; i++) {
        EXPECT_STREQ(playerDeltaFields[i].name, playerRows[i].name) << i;
        EXPECT_EQ(playerDeltaFields[i].offset, playerRows[i].offset) << playerRows[i].name;
        EXPECT_EQ(playerDeltaFields[i].bits, playerRows[i].bits) << playerRows[i].name;
    }
}

TEST(DeltaTables, TablesCoverTheRecords) {
    // Every byte of the entity state after its number belongs to one row.
    std::vector<int> covered(sizeof(netEntityState_t), 0);
    for (int b = 0; b < 4; b++) covered[size_t(b)] = 1;
    for (const deltaField_t &f : entityDeltaFields) {
        for (int b = 0; b < 4; b++) covered[size_t(f.offset + b)]++;
    }
    for (size_t i = 0; i < covered.size(); i++) EXPECT_EQ(covered[i], 1) << "entity byte " << i;
    EXPECT_EQ(FieldIndex(entityDeltaFields, ENTITY_DELTA_FIELD_COUNT, "loopSound") + 1,
              FieldIndex(entityDeltaFields, ENTITY_DELTA_FIELD_COUNT, "constantLight"));

    // Player rows never overlap each other or the arrays.
    std::vector<int> used(sizeof(netPlayerState_t), 0);
    for (const deltaField_t &f : playerDeltaFields) {
        for (int b = 0; b < 4; b++) used[size_t(f.offset + b)]++;
    }
    for (int b = int(offsetof(netPlayerState_t, stats)); b < int(offsetof(netPlayerState_t, holdable)) + 64; b++) {
        used[size_t(b)]++;
    }
    for (size_t i = 0; i < used.size(); i++) EXPECT_LE(used[i], 1) << "player byte " << i;
}

}  // namespace
