// Bot characters: skills and their blending, the fallback chain with its
// messages, the cache and its handles, the accessors and their errors, and
// the reader's errors on variants the script writer makes.
#include <cmath>
#include <fstream>
#include <sstream>

#include "tests/botlib/ai_fixture.h"

namespace zaln::test {
namespace {

using tools::BotCharacterFile;
using tools::BotScript_Character;

// Drives the bot character calls of the export table against character files held in
// imports.files, and checks the handles, the values and the printed messages. A test writes a
// script, loads it by path and skill, and reads it back through the accessors by the handle it
// got. Loaded characters stay in a cache until the library shuts down, so what an earlier load
// left there decides which handle a later one gets and what it prints: the order of loads within a
// test matters. Clearing imports.prints before a step ties the messages checked after it to that
// step.
class CharacterTest : public BotAITest {
protected:
    // The buffer starts empty and the accessor leaves it alone on an error, so a bad handle gives
    // an empty string here, not stale text.
    std::string Name(int handle) {
        char name[64] = "";
        exports->BotCharacterString(handle, tools::BOTCHAR_NAME, name, sizeof(name));
        return name;
    }
    // An error also reads as 0, so a test that expects a nonzero aim checks the handle at the same
    // time.
    float Aim(int handle) { return exports->BotCharacterFloat(handle, tools::BOTCHAR_AIM_ACCURACY); }
    // A one-block character file of the given text body.
    void File(const std::string &path, const std::string &text) { imports.files[path] = text; }
};

TEST_F(CharacterTest, SkillsAreClampedAndLoadedFromTheirBlocks) {
    struct Case {
        int skill;
        float aim;
        const char *name;
    };
    // The skills outside 1 to 5 show the clamping: -3 and 0 give the aim of skill 1 (0.2), and 7
    // gives that of skill 5 (0.5).
    const Case cases[] = {{-3, 0.2f, "Sample"}, {0, 0.2f, "Sample"}, {1, 0.2f, "Sample"},
                          {4, 0.8f, "Sample"},  {5, 0.5f, "default"}, {7, 0.5f, "default"}};
    for (const Case &k : cases) {
        const int h = exports->BotCharacterLoad("bots/sample_c.c", k.skill);
        ASSERT_GT(h, 0) << k.skill;
        EXPECT_FLOAT_EQ(Aim(h), k.aim) << k.skill;
        EXPECT_EQ(Name(h), k.name) << k.skill;
    }
    // Skill 5 is not in the file: the default file's block stands in.
    EXPECT_THAT(imports.Printed(BPT_WARNING), testing::HasSubstr("couldn't find skill 5 in bots/sample_c.c\n"));
    // The message names the file that was asked for, although the block is the default file's.
    EXPECT_THAT(imports.Printed(BPT_MESSAGE), testing::HasSubstr("loaded cached default skill 5 from bots/sample_c.c\n"));
    // A characteristic the file leaves out comes from the default character.
    const int h = exports->BotCharacterLoad("bots/sample_c.c", 1);
    // The handle is the one cached by the loop above, which the message below confirms.
    EXPECT_EQ(exports->BotCharacterInt(h, tools::BOTCHAR_AGGRESSION), 1);
    EXPECT_THAT(imports.Printed(BPT_MESSAGE), testing::HasSubstr("loaded cached skill 1 from bots/sample_c.c\n"));
}

TEST_F(CharacterTest, SkillsTwoAndThreeBlendOneAndFour) {
    // The library is restarted because the log has to be asked for before the init. The shutdown
    // forgets the variables, so the checksum is set again too.
    exports->BotLibShutdown();
    exports->BotLibSetVariable("sv_mapChecksum", "1234");
    exports->BotLibSetVariable("log", "1");
    ASSERT_EQ(exports->BotLibInit(), BLR_OK);
    imports.prints.clear();
    const int two = exports->BotCharacterLoad("bots/sample_c.c", 2);
    ASSERT_GT(two, 0);
    // Asking for skill 2 reads the two skills it lies between; the blend is then a character of
    // its own with its own handle.
    EXPECT_THAT(imports.Printed(BPT_MESSAGE), testing::HasSubstr("loaded skill 1 from bots/sample_c.c\n"));
    EXPECT_THAT(imports.Printed(BPT_MESSAGE), testing::HasSubstr("loaded skill 4 from bots/sample_c.c\n"));
    const int three = exports->BotCharacterLoad("bots/sample_c.c", 3);
    EXPECT_NE(three, two);
    // Aim is 0.2 at skill 1 and 0.8 at skill 4. Skill 2 lies a third of the way, 0.2 + 0.6 / 3 =
    // 0.4, and skill 3 two thirds, 0.2 + 0.6 * 2 / 3 = 0.6.
    EXPECT_FLOAT_EQ(Aim(two), 0.4f);
    EXPECT_FLOAT_EQ(Aim(three), 0.6f);
    EXPECT_FLOAT_EQ(exports->BotCharacterFloat(two, tools::BOTCHAR_ATTACK_SKILL), 0.25f + 0.5f / 3);
    // Integers and strings are the lower skill's.
    EXPECT_EQ(Name(two), "Sample");
    EXPECT_EQ(exports->BotCharacterInt(two, tools::BOTCHAR_AGGRESSION), 1);
    // A float in skill 1 and an integer in skill 4 is left unset.
    EXPECT_EQ(exports->BotCharacterFloat(two, tools::BOTCHAR_REACTION_TIME), 0);
    EXPECT_THAT(imports.Printed(BPT_ERROR), testing::HasSubstr("characteristic 4 is not initialized\n"));
    imports.prints.clear();
    // The blend is cached under its own skill, so the second load gives the same handle and prints
    // a single line, with no mention of skills 1 and 4.
    EXPECT_EQ(exports->BotCharacterLoad("bots/sample_c.c", 2), two);
    EXPECT_EQ(imports.AllPrinted(), "loaded cached skill 2 from bots/sample_c.c\n");

    exports->BotLibShutdown();
    std::ifstream in("botlib.log");
    std::stringstream log;
    log << in.rdbuf();
    // The dump of the blend: the attack skill is 0.25 + 0.5 / 3 = 0.416667, and there is no line
    // for 4, the characteristic left unset because its types differ.
    EXPECT_THAT(log.str(), testing::HasSubstr("bots/sample_c.cskill 2\n{\n"
                                              "    0 Sample\n"
                                              "    1 female\n"
                                              "    2 0.416667\n"
                                              "    3 0.400000\n"
                                              "    5 bots/sample_t.c\n"
                                              "    6 sample\n"
                                              "    7 bots/sample_w.c\n"
                                              "    8 bots/sample_i.c\n"
                                              "    9 1\n"
                                              "}\n"));
}

TEST_F(CharacterTest, FallbackChainAndItsMessages) {
    // A single block of skill 3, so that a request for any other skill has to fall back.
    BotCharacterFile onlyThree;
    onlyThree.blocks = {{"3", {{"0", "\"three\""}, {"3", "0.3"}}}};
    File("bots/three_c.c", BotScript_Character(onlyThree));

    // Missing from the file: the default file's block of the skill, which
    // the default filling has just cached.
    int h = exports->BotCharacterLoad("bots/three_c.c", 4);
    EXPECT_EQ(Name(h), "default");
    EXPECT_FLOAT_EQ(Aim(h), 0.4f);
    // The order shows the steps: the default's skill 4 is read first to fill gaps, the file turns
    // out to have no such block, and the fallback then finds the default already cached.
    EXPECT_EQ(imports.AllPrinted(), "loaded skill 4 from bots/default_c.c\n"
                                    "couldn't find skill 4 in bots/three_c.c\n"
                                    "loaded cached default skill 4 from bots/three_c.c\n");
    // Reloading reads the default block afresh for the file.
    Reload(true);
    imports.prints.clear();
    h = exports->BotCharacterLoad("bots/three_c.c", 4);
    EXPECT_EQ(Name(h), "default");
    // The filling still uses the cached default, but the fallback itself no longer does: its line
    // has lost the word "cached", and the caller gets a copy that it has to free.
    EXPECT_EQ(imports.AllPrinted(), "loaded cached skill 4 from bots/default_c.c\n"
                                    "couldn't find skill 4 in bots/three_c.c\n"
                                    "loaded default skill 4 from bots/three_c.c\n");
    exports->BotCharacterFree(h);
    Reload(false);

    // Without a default file: the file's first block, whatever its skill.
    imports.files.erase("bots/default_c.c");
    imports.prints.clear();
    // The default's skill 4 is still cached, yet the file's own block is taken: another skill of
    // the same file comes before another skill of the default.
    h = exports->BotCharacterLoad("bots/three_c.c", 5);
    EXPECT_EQ(Name(h), "three");
    EXPECT_THAT(imports.Printed(BPT_MESSAGE), testing::HasSubstr("loaded skill 3 from bots/three_c.c\n"));
    imports.prints.clear();
    // The character is cached under the skill it was read at, 3, and not under the 5 asked for; a
    // repeated request still finds it and gets the same handle.
    EXPECT_EQ(exports->BotCharacterLoad("bots/three_c.c", 5), h);
    EXPECT_THAT(imports.Printed(BPT_MESSAGE), testing::HasSubstr("loaded cached skill 3 from bots/three_c.c\n"));

    // A file that is not there with a default cached from before.
    imports.prints.clear();
    // Skill 1 is asked for and the cached default is of skill 4: at this last step any skill of
    // the default will do.
    h = exports->BotCharacterLoad("bots/none_c.c", 1);
    EXPECT_EQ(Name(h), "default");
    EXPECT_THAT(imports.Printed(BPT_ERROR), testing::HasSubstr("counldn't load bots/none_c.c\n"));
    EXPECT_THAT(imports.Printed(BPT_MESSAGE), testing::HasSubstr("loaded cached default skill 4 from bots/none_c.c\n"));

    // Nothing anywhere.
    exports->BotLibShutdown();
    // The restart empties the cache, so the default that answered just above is gone and the load
    // ends with handle 0.
    exports->BotLibSetVariable("sv_mapChecksum", "1234");
    ASSERT_EQ(exports->BotLibInit(), BLR_OK);
    imports.prints.clear();
    EXPECT_EQ(exports->BotCharacterLoad("bots/none_c.c", 1), 0);
    EXPECT_THAT(imports.Printed(BPT_WARNING), testing::HasSubstr("couldn't load any skill from bots/none_c.c\n"));
}

TEST_F(CharacterTest, OneSkillBlendsIntoACopy) {
    BotCharacterFile onlyThree;
    onlyThree.blocks = {{"3", {{"0", "\"three\""}, {"3", "0.3"}}}};
    File("bots/three_c.c", BotScript_Character(onlyThree));
    imports.files.erase("bots/default_c.c");
    // Skill 2 asks for skills 1 and 4, and both requests end at the same block of skill 3.
    const int h = exports->BotCharacterLoad("bots/three_c.c", 2);
    ASSERT_GT(h, 0);
    // A blend scaled by the distance between the two skills would divide by 3 - 3 = 0 here, and
    // the aim would not be a finite number.
    EXPECT_TRUE(std::isfinite(Aim(h)));
    EXPECT_FLOAT_EQ(Aim(h), 0.3f);
    EXPECT_EQ(Name(h), "three");
}

TEST_F(CharacterTest, AccessorsCheckHandleIndexAndType) {
    BotCharacterFile withEighty = tools::BotScript_SampleCharacter();
    // The reader accepts index 80, so the file loads, but the accessors below refuse it. Index 11
    // gets a fraction to show how integer reads and bounds treat it.
    withEighty.blocks[0].values.push_back({"80", "5"});
    withEighty.blocks[0].values.push_back({"11", "2.7"});
    File("bots/eighty_c.c", BotScript_Character(withEighty));
    const int h = exports->BotCharacterLoad("bots/eighty_c.c", 1);
    ASSERT_GT(h, 0);
    imports.prints.clear();

    struct Case {
        int handle, index;
        int kind;
        std::string message;
    };
    // Handles run from 1 to 64: 0 and 65 are out of range, while 40 is in range but holds no
    // character. Handle mistakes are fatal prints, index mistakes plain errors. Characteristic 20
    // is a valid index that neither the file nor the default sets.
    const Case errors[] = {
        {0, 0, BPT_FATAL, "character handle 0 out of range\n"},
        {65, 0, BPT_FATAL, "character handle 65 out of range\n"},
        {40, 0, BPT_FATAL, "invalid character 40\n"},
        {h, 80, BPT_ERROR, "characteristic 80 does not exist\n"},
        {h, -1, BPT_ERROR, "characteristic -1 does not exist\n"},
        {h, 20, BPT_ERROR, "characteristic 20 is not initialized\n"},
    };
    for (const Case &k : errors) {
        imports.prints.clear();
        EXPECT_EQ(exports->BotCharacterInt(k.handle, k.index), 0);
        EXPECT_EQ(exports->BotCharacterFloat(k.handle, k.index), 0);
        EXPECT_EQ(exports->BotCharacterIntClamped(k.handle, k.index, 0, 10), 0);
        EXPECT_EQ(exports->BotCharacterFloatClamped(k.handle, k.index, 0, 10), 0);
        char buffer[8] = "keep";
        exports->BotCharacterString(k.handle, k.index, buffer, sizeof(buffer));
        EXPECT_STREQ(buffer, "keep");
        // One message from each of the five accessors: a clamped one that reported its error twice
        // would show up in this count.
        EXPECT_EQ(imports.prints.size(), 5u);
        for (const FakeBotImports::Print &p : imports.prints) {
            EXPECT_EQ(p.kind, k.kind);
            EXPECT_EQ(p.text, k.message);
        }
    }

    imports.prints.clear();
    // The name is a string and does not convert to a number, and the integer aggression does not
    // convert to a string; the buffer keeps its text.
    EXPECT_EQ(exports->BotCharacterFloat(h, tools::BOTCHAR_NAME), 0);
    EXPECT_EQ(exports->BotCharacterInt(h, tools::BOTCHAR_NAME), 0);
    char buffer[8] = "keep";
    exports->BotCharacterString(h, tools::BOTCHAR_AGGRESSION, buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "keep");
    EXPECT_EQ(imports.Printed(BPT_ERROR), "characteristic 0 is not a float\ncharacteristic 0 is not a integer\n"
                                          "characteristic 9 is not a string\n");

    imports.prints.clear();
    // Reversed bounds are an error and give 0, not one of the two bounds.
    EXPECT_EQ(exports->BotCharacterIntClamped(h, tools::BOTCHAR_AGGRESSION, 5, 2), 0);
    EXPECT_EQ(exports->BotCharacterFloatClamped(h, tools::BOTCHAR_AIM_ACCURACY, 1, 0), 0);
    EXPECT_EQ(imports.Printed(BPT_ERROR), "cannot bound characteristic 9 between 5 and 2\n"
                                          "cannot bound characteristic 3 between 1.000000 and 0.000000\n");

    EXPECT_EQ(exports->BotCharacterInt(h, 11), 2);  // floats are cut toward zero
    // Integers and floats do convert into each other: the integer 1 reads as 1.0.
    EXPECT_FLOAT_EQ(exports->BotCharacterFloat(h, tools::BOTCHAR_AGGRESSION), 1);
    // The integer reading of 2.7 is 2, so it is raised to 3, lowered to 1, or kept as 2. The float
    // calls below bound the uncut 2.7 in the same way.
    EXPECT_EQ(exports->BotCharacterIntClamped(h, 11, 3, 9), 3);
    EXPECT_EQ(exports->BotCharacterIntClamped(h, 11, 0, 1), 1);
    EXPECT_EQ(exports->BotCharacterIntClamped(h, 11, 0, 9), 2);
    EXPECT_FLOAT_EQ(exports->BotCharacterFloatClamped(h, 11, 3, 9), 3);
    EXPECT_FLOAT_EQ(exports->BotCharacterFloatClamped(h, 11, 0, 1), 1);
    EXPECT_FLOAT_EQ(exports->BotCharacterFloatClamped(h, 11, 0, 9), 2.7f);
    char two[3] = "xx";
    // Three bytes hold two letters and the terminator. With a size of 0 nothing is written, not
    // even a terminator, so the text stays.
    exports->BotCharacterString(h, tools::BOTCHAR_NAME, two, sizeof(two));
    EXPECT_STREQ(two, "Sa");
    exports->BotCharacterString(h, tools::BOTCHAR_NAME, two, 0);
    EXPECT_STREQ(two, "Sa");
}

TEST_F(CharacterTest, ReaderErrorsDiscardTheBlock) {
    struct Case {
        std::vector<tools::BotCharacteristic> values;
        const char *message;
    };
    // Each case holds one mistake. The last one is reported as "-" because the minus sign is a
    // token of its own, so the value is never read as -1.
    const Case cases[] = {
        {{{"1.5", "1"}}, "expected integer index, found 1.5"},
        {{{"\"x\"", "1"}}, "expected integer index, found \"x\""},
        {{{"81", "1"}}, "characteristic index out of range [0, 80]"},
        {{{"3", "1"}, {"3", "2"}}, "characteristic 3 already initialized"},
        {{{"3", "-1"}}, "expected integer, float or string, found -"},
    };
    int n = 0;
    for (const Case &k : cases) {
        BotCharacterFile file;
        file.blocks = {{"1", k.values}};
        // A path of its own for each case keeps the cache from answering with the result of an
        // earlier one.
        const std::string path = "bots/bad" + std::to_string(n++) + "_c.c";
        File(path, BotScript_Character(file));
        imports.prints.clear();
        const int h = exports->BotCharacterLoad(path.c_str(), 1);
        EXPECT_THAT(imports.Printed(BPT_ERROR), testing::HasSubstr(k.message)) << k.message;
        EXPECT_EQ(Name(h), "default") << k.message;
    }
    File("bots/word_c.c", "level 1 { 0 \"x\" }");
    imports.prints.clear();
    // The block does hold a name, "x", but the unknown word before it means that none of it is
    // used.
    EXPECT_EQ(Name(exports->BotCharacterLoad("bots/word_c.c", 1)), "default");
    EXPECT_THAT(imports.Printed(BPT_ERROR), testing::HasSubstr("unknown definition level"));
    // A text that ends inside its block keeps what it read.
    File("bots/open_c.c", "skill 1 { 0 \"open\" 3 0.9");
    EXPECT_EQ(Name(exports->BotCharacterLoad("bots/open_c.c", 1)), "open");
    // A name the record could only cut is not taken for another file.
    const std::string longName = "bots/" + std::string(60, 'l') + "_c.c";
    // The name has 5 + 60 + 4 = 69 characters. A file that is missing ends at the default as well,
    // so the warning is what tells the two apart.
    imports.prints.clear();
    EXPECT_EQ(Name(exports->BotCharacterLoad(longName.c_str(), 1)), "default");
    EXPECT_THAT(imports.Printed(BPT_WARNING), testing::HasSubstr("character file name too long"));
}

TEST_F(CharacterTest, HandlesRunOutAtSixtyFour) {
    BotCharacterFile one;
    one.blocks = {{"1", {{"0", "\"one\""}}}};
    const std::string text = BotScript_Character(one);
    // The default character takes a handle of its own.
    for (int i = 0; i < 63; i++) {
        // Distinct paths, since a repeated one would be answered from the cache without using up a
        // handle.
        const std::string path = "bots/c" + std::to_string(i) + ".c";
        File(path, text);
        ASSERT_GT(exports->BotCharacterLoad(path.c_str(), 1), 0) << i;
    }
    File("bots/last.c", text);
    // 63 files and the default fill all 64 handles, so one more file gets 0, although the default
    // is cached.
    EXPECT_EQ(exports->BotCharacterLoad("bots/last.c", 1), 0);
}

TEST_F(CharacterTest, FreeReleasesOnlyWhatTheCacheDoesNotHold) {
    const int cached = exports->BotCharacterLoad("bots/sample_c.c", 1);
    exports->BotCharacterFree(cached);
    // Freeing a cached character with reloading off does nothing: the next load gets the same
    // handle.
    EXPECT_EQ(exports->BotCharacterLoad("bots/sample_c.c", 1), cached);
    // Freed while reloading is on: other bots may share it, so it stays.
    Reload(true);
    exports->BotCharacterFree(cached);
    EXPECT_FLOAT_EQ(Aim(cached), 0.2f);
    // Loaded while reloading: a private copy, read afresh and freed.
    imports.prints.clear();
    const int fresh = exports->BotCharacterLoad("bots/sample_c.c", 1);
    EXPECT_NE(fresh, cached);
    EXPECT_THAT(imports.Printed(BPT_MESSAGE), testing::HasSubstr("loaded skill 1 from bots/sample_c.c\n"));
    // Counted while the private copy still exists. Reloading is then switched off before the free,
    // which shows that the copy is released whatever the setting is at that time.
    const size_t blocks = imports.ZoneBlocks();
    Reload(false);
    exports->BotCharacterFree(fresh);
    EXPECT_LT(imports.ZoneBlocks(), blocks);
    imports.prints.clear();
    // The handle is dead after the free, and using it is reported like that of an empty slot.
    EXPECT_EQ(exports->BotCharacterInt(fresh, 0), 0);
    EXPECT_EQ(imports.AllPrinted(), "invalid character " + std::to_string(fresh) + "\n");
    // A blend made while reloading leaves no skill 1 and 4 copies behind.
    Reload(true);
    // A first round loads whatever stays allocated for good, such as default characters, so that
    // the second round has to come back to exactly the count taken here.
    exports->BotCharacterFree(exports->BotCharacterLoad("bots/sample_c.c", 2));
    const size_t before = imports.ZoneBlocks();
    const int blended = exports->BotCharacterLoad("bots/sample_c.c", 2);
    EXPECT_FLOAT_EQ(Aim(blended), 0.4f);
    exports->BotCharacterFree(blended);
    EXPECT_EQ(imports.ZoneBlocks(), before);
}

}  // namespace
}  // namespace zaln::test
