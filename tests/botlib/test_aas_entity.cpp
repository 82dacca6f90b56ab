// Entity records and their links, and the map's entity text.
#include "tests/botlib/aas_fixture.h"

namespace zaln::test {
namespace {

using ::testing::HasSubstr;

// The tests share two helpers. LoadSample gives a loaded world whose clock stands at 1.0, and
// BoxAt gives an update that a test can alter and send again, so that a changed result follows
// from the fields it touched.
class AasEntity : public AasTest {
protected:
    // A failed ASSERT_EQ leaves only this helper and the calling test goes on, so a failed load
    // may bring further failures. The frame time of 1.0 is what the records then carry as
    // updatetime.
    void LoadSample() {
        ASSERT_EQ(Load(tools::SampleMap_DescribeAreas().Build()), BLR_OK);
        exports->BotStartFrame(1.0f);
    }

    // The origin sits at the bottom centre of a box 16 units on each side: (100, 100, 10) spans 92
    // to 108 in x and y and 10 to 26 in z. Fields not set here are zero.
    static botEntityUpdate_t BoxAt(float x, float y, float z) {
        botEntityUpdate_t s{};
        s.type = 1;
        s.solid = 2;
        s.origin[0] = x, s.origin[1] = y, s.origin[2] = z;
        s.mins[0] = s.mins[1] = -8, s.mins[2] = 0;
        s.maxs[0] = s.maxs[1] = 8, s.maxs[2] = 16;
        return s;
    }
};

TEST_F(AasEntity, UpdatesAreKeptAndHandedOutAs140Bytes) {
    LoadSample();
    botEntityUpdate_t s = BoxAt(100, 100, 10);
    s.flags = 0x40;
    s.groundent = 1022;
    s.modelindex = 5;
    s.modelindex2 = 6;
    s.frame = 9;
    for (int i = 0; i < 5; i++) s.gamewords[i] = 100 + i;
    ASSERT_EQ(exports->BotUpdateEntity(3, &s), BLR_OK);
    aasEntityInfoRecord_t info;
    // Filled with 0xee first, so the zero expected in info.reserved must come from the call and
    // cannot be left over.
    std::memset(&info, 0xee, sizeof(info));
    exports->AAS_EntityInfo(3, &info);
    EXPECT_EQ(info.valid, 1);
    EXPECT_EQ(info.number, 3);
    EXPECT_EQ(info.flags, 0x40);
    EXPECT_EQ(info.updatetime, 1.0f);
    EXPECT_EQ(info.origin[0], 100);
    EXPECT_EQ(info.maxs[2], 16);
    EXPECT_EQ(info.groundent, 1022);
    EXPECT_EQ(info.frame, 9);
    EXPECT_EQ(info.reserved, 0);
    EXPECT_EQ(info.gamewords[4], 104);
    EXPECT_EQ(AAS_EntityBestArea(3), 1);

    // info still holds entity 3, valid and with origin 100, so the zeros below show that a refused
    // number clears the record too.
    exports->AAS_EntityInfo(-1, &info);
    EXPECT_EQ(info.valid, 0);
    EXPECT_EQ(info.origin[0], 0);
    EXPECT_THAT(imports.Printed(BPT_FATAL), HasSubstr("AAS_EntityInfo: entnum -1 out of range\n"));
    // A negative start reaches the first valid record, and 0 as the result means that no valid one
    // follows.
    EXPECT_EQ(AAS_EntityNextValid(-5), 3);
    EXPECT_EQ(AAS_EntityNextValid(3), 0);
    exports->BotStartFrame(1.1f);  // every record is invalid again until updated
    EXPECT_EQ(AAS_EntityNextValid(-1), 0);
}

TEST_F(AasEntity, OnlyChangesThatMoveTheBoxRelink) {
    LoadSample();
    botEntityUpdate_t s = BoxAt(100, 100, 10);
    ASSERT_EQ(exports->BotUpdateEntity(3, &s), BLR_OK);
    // A reference into the entity table, so ent.areas shows the current links after each update
    // below.
    aasEntity_t &ent = AAS_EntityWorld()->entities[3];
    aasLink_t *links = ent.areas;
    ASSERT_NE(links, nullptr);
    s.frame = 4;
    exports->BotUpdateEntity(3, &s);
    EXPECT_EQ(ent.areas, links);  // nothing moved: the same links
    // The box now reaches x = 120 instead of 108. Only the presence of links is checked here, not
    // which areas they name.
    s.maxs[0] = 20;
    exports->BotUpdateEntity(3, &s);
    EXPECT_NE(ent.areas, nullptr);
    // This moves the box out of area 1 into area 6, so the old link must leave the area's list as
    // well as the entity's.
    s.origin[0] = 700, s.origin[1] = 256;
    exports->BotUpdateEntity(3, &s);
    EXPECT_EQ(ent.areas->areanum, 6);
    EXPECT_EQ(aasWorld->areaEntities[1], nullptr);  // gone from room A

    // The world entity is kept but never linked.
    botEntityUpdate_t world = BoxAt(50, 50, 10);
    exports->BotUpdateEntity(AAS_ENTITYNUM_WORLD, &world);
    EXPECT_EQ(AAS_EntityWorld()->entities[AAS_ENTITYNUM_WORLD].areas, nullptr);
    EXPECT_EQ(AAS_EntityWorld()->entities[AAS_ENTITYNUM_WORLD].i.valid, 1);
}

TEST_F(AasEntity, LinksGoBackToTheWorldTheyWereMadeIn) {
    LoadSample();
    AAS_SetCurrentWorld(0);
    botEntityUpdate_t s = BoxAt(100, 100, 10);
    exports->BotUpdateEntity(5, &s);
    ASSERT_NE(aasWorlds[0].areaEntities[1], nullptr);
    // The entity's links still belong to world 0 when the next update runs under world 1.
    // Unlinking must therefore reach world 0's area list, while the new link goes into world 1, in
    // area 6.
    AAS_SetCurrentWorld(1);
    s.origin[0] = 700, s.origin[1] = 256;
    exports->BotUpdateEntity(5, &s);
    EXPECT_EQ(aasWorlds[0].areaEntities[1], nullptr);
    EXPECT_NE(aasWorlds[1].areaEntities[6], nullptr);
    EXPECT_EQ(aasWorlds[1].areaEntities[1], nullptr);
}

TEST_F(AasEntity, UpdatesBeforeAWorldIsLoaded) {
    // The library is set up but no map is loaded, so the update is refused with a code and a
    // message.
    ASSERT_EQ(exports->BotLibInit(), BLR_OK);
    botEntityUpdate_t s = BoxAt(0, 0, 0);
    EXPECT_EQ(exports->BotUpdateEntity(1, &s), BLR_NO_AAS);
    EXPECT_EQ(imports.Printed(BPT_MESSAGE).find("AAS_UpdateEntity: not loaded\n") != std::string::npos, true);
}

TEST_F(AasEntity, EntityTextLookups) {
    const char *text =
        "{ \"classname\" \"worldspawn\" \"message\" \"a\\b\" }\n"
        "{ \"classname\" \"info_player_start\" \"origin\" \"1 2\" \"angle\" \"90\" \"angle\" \"180\" }\n";
    ASSERT_EQ(AAS_BSPEntitiesParse(text, static_cast<int>(std::strlen(text))), 1);
    // Entities are numbered from 1 in the order of the text. 0 both starts the walk and ends it.
    EXPECT_EQ(exports->AAS_BSPEntityNext(0), 1);
    EXPECT_EQ(exports->AAS_BSPEntityNext(1), 2);
    EXPECT_EQ(exports->AAS_BSPEntityNext(2), 0);
    char value[64];
    EXPECT_EQ(exports->AAS_BSPEntityValue(1, "message", value, sizeof(value)), 1);
    EXPECT_STREQ(value, "a\\b");  // no escapes in entity text
    EXPECT_EQ(exports->AAS_BSPEntityValue(1, "Message", value, sizeof(value)), 0);  // keys keep their case
    EXPECT_STREQ(value, "");
    int angle;
    EXPECT_EQ(exports->AAS_BSPEntityInt(2, "angle", &angle), 1);
    EXPECT_EQ(angle, 180);  // the later of two equal keys
    float v[3];
    // The text "1 2" holds two numbers, and the missing third component comes back as 0.
    EXPECT_EQ(exports->AAS_BSPEntityVector(2, "origin", v), 1);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 2);
    EXPECT_EQ(v[2], 0);
    float f;
    // f has no value before the call, so the 0 checked next is written by the failed lookup
    // itself.
    EXPECT_EQ(exports->AAS_BSPEntityFloat(2, "none", &f), 0);
    EXPECT_EQ(f, 0);
    EXPECT_EQ(exports->AAS_BSPEntityValue(0, "classname", value, sizeof(value)), 0);
    EXPECT_EQ(imports.TakePrinted(), "bsp entity out of range\n");
    // No room for even the terminator: nothing is written.
    value[0] = 'x';
    EXPECT_EQ(exports->AAS_BSPEntityValue(1, "classname", value, 0), 0);
    EXPECT_EQ(value[0], 'x');
    // Four bytes hold three characters and the terminator, so "worldspawn" is cut to "wor" and the
    // lookup still counts as found.
    EXPECT_EQ(exports->AAS_BSPEntityValue(1, "classname", value, 4), 1);
    EXPECT_STREQ(value, "wor");
}

TEST_F(AasEntity, SyntaxErrorsLeaveNoEntities) {
    const struct {
        const char *text;
        const char *message;
    } cases[] = {
        {"\"key\" \"value\"", "file entdata, line 1: invalid \"key\"\n\n"},
        {"{ key \"value\" }", "file entdata, line 1: invalid key\n\n"},
        {"{ \"key\" value }", "file entdata, line 1: expected a string, found value\n"},
        {"{ \"key\" \"value\"\n", "file entdata, line 2: missing }\n\n"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(AAS_BSPEntitiesParse(c.text, static_cast<int>(std::strlen(c.text))), 0) << c.text;
        EXPECT_EQ(imports.TakePrinted(), c.message) << c.text;
        EXPECT_EQ(exports->AAS_BSPEntityNext(0), 0) << c.text;
    }
}

TEST_F(AasEntity, AtMost2047EntitiesAreKept) {
    std::string text;
    // The values count from 0 but entities from 1, so entity 2047 holds 2046. The last 53 of the
    // 2100 are dropped, and the parse still returns 1.
    for (int i = 0; i < 2100; i++) text += "{ \"n\" \"" + std::to_string(i) + "\" }\n";
    ASSERT_EQ(AAS_BSPEntitiesParse(text.data(), static_cast<int>(text.size())), 1);
    EXPECT_EQ(imports.TakePrinted(), "too many entities in BSP file\n");
    int n;
    EXPECT_EQ(exports->AAS_BSPEntityInt(2047, "n", &n), 1);
    EXPECT_EQ(n, 2046);
    EXPECT_EQ(exports->AAS_BSPEntityNext(2047), 0);
}

TEST_F(AasEntity, TheMapsEntitiesComeWithTheMap) {
    // The text must be in place before Load, since nothing here parses it separately.
    imports.entityText = "{ \"classname\" \"worldspawn\" }";
    ASSERT_EQ(Load(tools::SampleMap_DescribeAreas().Build()), BLR_OK);
    char value[32];
    EXPECT_EQ(exports->AAS_BSPEntityValue(1, "classname", value, sizeof(value)), 1);
    EXPECT_STREQ(value, "worldspawn");
}

}  // namespace
}  // namespace zaln::test
