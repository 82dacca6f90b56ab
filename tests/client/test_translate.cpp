// Translation tables: loading files, looking texts up under cl_language,
// adding the missing ones, and writing the table back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "client/cl_translate_local.h"
#include "client/client.h"
#include "common/common.h"
#include "tests/shim/shim.h"

namespace {

using zaln::test::TakeOutput;

// Runs the translation code against real files in a folder made for the suite, and checks the
// texts it returns, the messages it prints and the files it writes. The core is started once and
// shared, so SetUp puts the files, the table, the file state and both variables back before a test
// runs. A test then writes a table with Write and Entry, loads it directly or by a console
// command, and asks for texts through Lookup. TakeOutput hands over the printed text and empties
// it, so a check sees only what was printed since the last call.
class TranslateTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        base_ = new std::filesystem::path(zaln::test::StartCoreInFolder("translate", " +set developer 1"));
        zaln::test::RunFrames(1);
        Cvar_Get("cl_language", "0", CVF_SAVED);
        Cvar_Get("cl_debugTranslation", "0", 0);
        Cmd_AddCommand("LoadTranslations", CL_LoadTranslations_f);
        Cmd_AddCommand("SaveTranslations", CL_WriteTranslations_f);
        Cmd_AddCommand("SaveNewTranslations", CL_WriteNewTranslations_f);
    }
    // The order matters at the end: the output is taken last, so anything the resets print cannot
    // reach a test's first check. Both folders go because LoadTranslations reads from both, and a
    // file left by one test would add entries to the next.
    void SetUp() override {
        std::filesystem::remove_all(*base_ / "main/scripts");
        std::filesystem::remove_all(*base_ / "main/translations");
        CL_FreeTranslationTable();
        CL_ClearTranslationFileState();
        Cvar_Set2("cl_language", "0", 1);
        Cvar_Set2("cl_debugTranslation", "0", 1);
        TakeOutput();
    }
    void TearDown() override { CL_FreeTranslationTable(); }

    // The name is relative to the main folder. Parent folders are made here because SetUp deletes
    // them. Binary mode keeps "\n" as one byte, and the temporary stream closes at the end of its
    // statement, so the text is on disk before a test loads it.
    static void Write(const std::string &name, const std::string &text) {
        const std::filesystem::path path = *base_ / "main" / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // A file that does not exist reads as an empty string, so a check for expected text fails
    // normally.
    static std::string Read(const std::string &name) {
        std::ifstream in(*base_ / "main" / name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static std::string Lookup(const char *text) {
        char out[TRANSLATION_RESULT];
        CL_LookupTranslation(text, out, sizeof out);
        return out;
    }
    // An entry without rest is exactly seven lines long, which the line numbers in the broken file
    // test depend on. The texts go in unescaped. The rest lands after the Spanish line and before
    // the closing brace, and must end with a newline to keep that brace on its own line.
    static std::string Entry(const std::string &english, const std::string &french, const std::string &german = "",
                             const std::string &rest = "") {
        return "{\n english \"" + english + "\"\n french \"" + french + "\"\n german \"" + german +
               "\"\n italian \"\"\n spanish \"\"\n" + rest + "}\n";
    }
    // Counts by walking the chain of each bucket, so a text stored twice would count twice.
    static int TableSize() {
        int n = 0;
        for (int b = 0; b < TRANSLATION_BUCKETS; b++) {
            for (translationEntry_t *e = CL_TranslationChain(b); e; e = e->next) n++;
        }
        return n;
    }
    static inline std::filesystem::path *base_ = nullptr;
};

TEST_F(TranslateTest, BucketSumsLoweredSignedCharactersWeightedByPosition) {
    // 'a' (97) x 119 + 'b' (98) x 120 = 23303; 23303 mod 1024 = 775.
    EXPECT_EQ(CL_TranslationBucket("ab"), 775);
    // Both spellings must give the same bucket, or a lookup that ignores case would search the
    // wrong chain.
    EXPECT_EQ(CL_TranslationBucket("AB"), 775);
    // A character above 127 counts as negative: -23 x 119 = -2737, low 10 bits 335.
    EXPECT_EQ(CL_TranslationBucket("\xe9"), 335);
    // With no characters there is nothing to add, so the sum stays 0.
    EXPECT_EQ(CL_TranslationBucket(""), 0);
}

TEST_F(TranslateTest, LoadedTextIsShownInTheChosenLanguage) {
    Write("scripts/translation.cfg", "#version \"2.5 03/04/05\"\n" + Entry("Hello", "Bonjour", "Hallo") +
                                         Entry("Line\\nbreak", "Ligne\\ncoupee"));
    CL_InitTranslations();
    EXPECT_NE(TakeOutput().find("Loaded 2 translation strings from scripts/translation.cfg\n"), std::string::npos);
    EXPECT_STREQ(clTranslationFile.version, "2.5 03/04/05");

    struct {
        const char *language, *text, *result;
    } cases[] = {
        {"0", "Hello", "Hello"},      {"5", "Hello", "Hello"},       {"1", "Hello", "Bonjour"},
        {"1", "HELLO", "Bonjour"},    {"2", "Hello", "Hallo"},       {"1", "Hello\n", "Bonjour\n"},
        {"3", "Hello", "Hello"},  // Italian missing: the English text
        {"1", "", ""},
    };
    // Languages 1 to 3 pick French, German and Italian, while 0 and 5 return the text as given.
    // "Hello\n" has no entry of its own: it matches "Hello", and the newline is put back after
    // "Bonjour".
    for (const auto &c : cases) {
        Cvar_Set2("cl_language", c.language, 1);
        EXPECT_EQ(Lookup(c.text), c.result) << c.language << " " << c.text;
    }
    EXPECT_EQ(Lookup(nullptr), "(null)");
    // Backslash-n stays in the table; the message translation makes it a newline.
    Cvar_Set2("cl_language", "1", 1);
    EXPECT_EQ(Lookup("Line\\nbreak"), "Ligne\\ncoupee");
    EXPECT_STREQ(CL_TranslateMessage("Line\\nbreak"), "Ligne\ncoupee");
}

TEST_F(TranslateTest, OtherLanguagesAddNothingToTheTable) {
    // These numbers have no column in the table, so an unknown text comes back without becoming an
    // entry, unlike under French or German.
    for (const char *language : {"0", "5", "-1"}) {
        Cvar_Set2("cl_language", language, 1);
        EXPECT_EQ(Lookup("Never seen"), "Never seen");
    }
    EXPECT_EQ(TableSize(), 0);
}

TEST_F(TranslateTest, MissingTextIsAddedAndReportedOnce) {
    Cvar_Set2("cl_language", "2", 1);
    Cvar_Set2("cl_debugTranslation", "1", 1);
    TakeOutput();
    // The newline stays outside the marks and out of the stored key, which is why the next lookup,
    // made without it, finds the same entry and the table holds just one.
    EXPECT_EQ(Lookup("New text\n"), "^1[New text]^7\n");
    EXPECT_EQ(TakeOutput(), "Missing translation: 'New text'\n");
    EXPECT_EQ(Lookup("New text"), "^1[New text]^7");
    EXPECT_EQ(TakeOutput(), "") << "the second lookup finds the added entry";
    EXPECT_EQ(TableSize(), 1);

    // With debugging, a found translation is marked too.
    Write("scripts/translation.cfg", Entry("Yes", "Oui", "Ja"));
    CL_LoadTranslationFile("scripts/translation.cfg");
    EXPECT_EQ(Lookup("Yes\n"), "^1[Ja]^7\n");

    // Level 2 writes the new texts out at once.
    Cvar_Set2("cl_debugTranslation", "2", 1);
    // Only the side effect counts here: the lookup itself rewrites the file, with no save command.
    Lookup("Written at once");
    EXPECT_NE(Read("scripts/translation.cfg").find("\"Written at once\""), std::string::npos);
}

TEST_F(TranslateTest, BrokenFilesStopWithTheirLineAndRefuseSaving) {
    struct {
        const char *name, *text;
        int line;
        bool formatWarning;
    } cases[] = {
        {"format differs", "{\n english \"%s wins\"\n french \"%d gagne\"\n german \"\" italian \"\" spanish \"\"\n}\n", 3,
         true},
        {"token after entry", "\n\n{ english \"a\" french \"\" german \"\" italian \"\" spanish \"\"\nbad }\n", 4, false},
        {"languages out of order", "{ english \"a\"\n german \"b\"\n}", 2, false},
        {"no english", "{ french \"a\" }", 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied on each pass, so that finding "Kept" below proves that this pass's load stored
        // it.
        CL_FreeTranslationTable();
        Write("translations/broken.cfg", std::string(Entry("Kept", "Garde")) + c.text);
        TakeOutput();
        CL_LoadTranslationFile("translations/broken.cfg");
        const std::string out = TakeOutput();
        EXPECT_NE(out.find("^3WARNING: Problem loading translations/broken.cfg on line " + std::to_string(c.line + 7) + "\n"),
                  std::string::npos)
            << out;
        EXPECT_EQ(out.find("Translation formatting doesn't match") != std::string::npos, c.formatWarning) << out;
        EXPECT_EQ(clTranslationFile.corrupted, 1);
        Cvar_Set2("cl_language", "1", 1);
        EXPECT_EQ(Lookup("Kept"), "Garde") << "entries before the failure stay";
        Cmd_ExecuteLine("SaveTranslations");
        EXPECT_NE(TakeOutput().find("^3WARNING: Cannot save corrupted translation file. Please reload first."),
                  std::string::npos);
        // SetUp removed the scripts folder, so a file here could only come from the save that
        // should have been refused.
        EXPECT_FALSE(std::filesystem::exists(*base_ / "main/scripts/translation.cfg"));
    }
    // A translation with no text passes the format check; a stray word
    // outside an entry ends the load without a warning.
    Write("translations/broken.cfg", Entry("%s wins", "", "%s gewinnt") + "stray " + Entry("Lost", "Perdu"));
    // The count covers this load, not the table: "Kept" is still there from the loop's last pass,
    // yet only 1 is reported.
    CL_LoadTranslationFile("translations/broken.cfg");
    EXPECT_EQ(TakeOutput(), "Loaded 1 translation strings from translations/broken.cfg\n");
    // The last broken file left this at 1 and nothing cleared it in between, so a good load resets
    // it.
    EXPECT_EQ(clTranslationFile.corrupted, 0);
    EXPECT_EQ(Lookup("Lost"), "Lost");
    EXPECT_EQ(CL_SameFormatSpecifiers("%i of %s", "%i von %s"), 1);
    // The order of the specifiers counts, not just which ones occur, because printf arguments are
    // taken in order.
    EXPECT_EQ(CL_SameFormatSpecifiers("%i of %s", "%s von %i"), 0);
}

TEST_F(TranslateTest, LaterFilesWinAndOffsetsAreKept) {
    Write("scripts/translation.cfg", Entry("Same", "Premier"));
    Write("translations/b.cfg", Entry("Same", "Second", "", " offset 1.5 -2\n"));
    Write("translations/ignored.txt", Entry("Same", "Jamais"));
    Cmd_ExecuteLine("LoadTranslations");
    Cvar_Set2("cl_language", "1", 1);
    EXPECT_EQ(Lookup("Same"), "Second");
    // The second file replaces the texts of the existing entry instead of adding another beside
    // it.
    EXPECT_EQ(TableSize(), 1);
    const translationEntry_t *entry = CL_TranslationHashEntry("same", nullptr, 0);
    EXPECT_FLOAT_EQ(entry->xOffset, 1.5f);
    EXPECT_FLOAT_EQ(entry->yOffset, -2.0f);
    EXPECT_EQ(entry->fromFile, 1);
}

TEST_F(TranslateTest, SavedTableReadsBackAndNewOnlyKeepsEveryNewEntry) {
    Write("scripts/translation.cfg", "#version \"7\"\n" + Entry("From file", "Du fichier"));
    CL_InitTranslations();
    // New texts that land in the same bucket as the entry from the file.
    Cvar_Set2("cl_language", "1", 1);
    const int bucket = CL_TranslationBucket("From file");
    std::vector<std::string> sameBucket;
    // Tries "new 0", "new 1" and so on until two share the bucket. The upper limit ends the search
    // if none turn up, and the assertion after it stops the test, since the checks below would
    // then prove nothing.
    for (int i = 0; sameBucket.size() < 2 && i < 200000; i++) {
        const std::string text = "new " + std::to_string(i);
        if (CL_TranslationBucket(text.c_str()) == bucket) sameBucket.push_back(text);
    }
    ASSERT_EQ(sameBucket.size(), 2u);
    for (const auto &text : sameBucket) Lookup(text.c_str());
    Lookup("Elsewhere");
    // A quote inside a text would end the quoted string early when the file is read back, so the
    // writer leaves this entry out and warns.
    Lookup("Has a \" quote");
    TakeOutput();

    Cmd_ExecuteLine("SaveNewTranslations fresh");
    const std::string out = TakeOutput();
    EXPECT_NE(out.find("WARNING: Cannot save the translation of \"Has a \" quote\""), std::string::npos) << out;
    const std::string saved = Read("translations/fresh.cfg");
    // Searching backwards from position 0 can only match at the very start, so this asks whether
    // the file begins with the version line.
    EXPECT_EQ(saved.rfind("#version\t\t\"7\"\n", 0), 0u) << saved;
    for (const auto &text : sameBucket) EXPECT_NE(saved.find("\"" + text + "\""), std::string::npos) << text;
    EXPECT_NE(saved.find("{\n\tenglish\t\t\"Elsewhere\"\n\tfrench\t\t\"\"\n\tgerman\t\t\"\"\n\titalian\t\t\"\"\n\tspanish\t\t\"\"\n}\n"),
              std::string::npos);
    EXPECT_EQ(saved.find("From file"), std::string::npos);
    EXPECT_EQ(saved.find("quote"), std::string::npos);

    // The whole table, translated entries first, reads back as it was.
    Cmd_ExecuteLine("SaveTranslations");
    // The table holds five texts, but the one with the quote is not written: one from the file,
    // two in its bucket and "Elsewhere" make 4.
    EXPECT_NE(TakeOutput().find("Saved translation table.\nTotal = 4, Translated = 1, Untranslated = 3, aveblen = "),
              std::string::npos);
    const std::string whole = Read("scripts/translation.cfg");
    EXPECT_LT(whole.find("From file"), whole.find("Elsewhere"));
    // LoadTranslations would read this file as well, so it is removed to leave the saved table as
    // the only source.
    std::filesystem::remove(*base_ / "main/translations/fresh.cfg");
    Cmd_ExecuteLine("LoadTranslations");
    EXPECT_NE(TakeOutput().find("Loaded 4 translation strings from scripts/translation.cfg"), std::string::npos);
    EXPECT_EQ(Lookup("From file"), "Du fichier");

    Cmd_ExecuteLine("SaveNewTranslations");
    EXPECT_EQ(TakeOutput(), "usage: SaveNewTranslations <filename>\n");
    // A name that fits "translations/%s.cfg" only cut is refused: 46
    // characters fit in 63, 47 do not.
    const std::string tooLong(47, 't');
    Cmd_ExecuteLine(("SaveNewTranslations " + tooLong).c_str());
    EXPECT_EQ(TakeOutput(), "The name " + tooLong + " is too long: its file name would be longer than 63 characters\n");
    EXPECT_FALSE(std::filesystem::exists(*base_ / "main/translations" / tooLong.substr(0, 46)));
    // "translations/" takes 13 characters and ".cfg" takes 4, so 46 more make exactly 63, the
    // longest name accepted.
    Cmd_ExecuteLine(("SaveNewTranslations " + tooLong.substr(0, 46)).c_str());
    EXPECT_TRUE(std::filesystem::exists(*base_ / "main/translations" / (tooLong.substr(0, 46) + ".cfg")));
}

TEST_F(TranslateTest, ClearedConnectionStateWritesTheDefaultVersion) {
    Write("scripts/translation.cfg", "#version \"9\"\n" + Entry("A", "B"));
    CL_InitTranslations();
    // Without this call the save would carry on the version read from the file, as "7" is carried
    // on in the test above.
    CL_ClearTranslationFileState();
    Cmd_ExecuteLine("SaveTranslations");
    EXPECT_EQ(Read("scripts/translation.cfg").rfind("#version\t\t\"1.0 01/01/01\"\n", 0), 0u);
}

}  // namespace
