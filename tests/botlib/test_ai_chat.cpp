// Bot chat: chat files and their errors, building initial chats with
// variables, the choice of lines not used lately, sending through the
// bot's client command, the cache, handles and the text helpers.
#include <fstream>
#include <sstream>

#include "tests/botlib/ai_fixture.h"

namespace zaln::test {
namespace {

using tools::BotChat;
using tools::BotChatFile;
using tools::BotScript_Text;
using tools::BotScript_TextOfLength;

class ChatTest : public BotAITest {
protected:
    // The base class must run first, since exports is used right after it. Handles start at 1 and
    // 0 means no state was free, so 0 ends the test here.
    void SetUp() override {
        BotAITest::SetUp();
        state = exports->BotChatStateAlloc();
        ASSERT_GT(state, 0);
    }
    // A chat file "bots/t.c" of one chat "c" with one type "t" of lines.
    int LoadLines(const std::vector<std::vector<std::string>> &lines) {
        BotChatFile file;
        file.chats = {BotChat{"c", {{"t", lines}}}};
        // Loaded chats are cached by file and chat name, so under a reused path the load could
        // hand back earlier lines. next goes up only in the return line, which keeps the stored
        // and the loaded path the same.
        imports.files["bots/t" + std::to_string(next) + ".c"] = tools::BotScript_Chat(file);
        return exports->BotChatFileLoad(state, ("bots/t" + std::to_string(next++) + ".c").c_str(), "c");
    }
    std::string Initial(const char *type, const char *v0 = nullptr, const char *v1 = nullptr) {
        exports->BotChatInitial(state, type, 0, v0, v1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        char text[256] = "";
        exports->BotChatTakeMessage(state, text, sizeof(text));
        return text;
    }
    int state = 0;
    int next = 0;
};

TEST_F(ChatTest, SampleChatBuildsAndSendsSay) {
    ASSERT_EQ(exports->BotChatFileLoad(state, "bots/sample_t.c", "sample"), BLR_OK);
    EXPECT_THAT(imports.Printed(BPT_MESSAGE), testing::HasSubstr("loaded sample from bots/sample_t.c\n"));
    EXPECT_EQ(exports->BotChatInitialCount(state, "game_enter"), 1);
    EXPECT_EQ(exports->BotChatInitialCount(state, "nothing"), 0);
    exports->BotChatInitial(state, "game_enter", 0, "Bob", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr);
    // The closing zero is not counted: "hello Bob!" is 5 + 1 + 3 + 1 = 10 characters.
    EXPECT_EQ(exports->BotChatMessageLength(state), 10);
    // The second argument is the speaking client, the third picks the command: 0 gives say and 1
    // gives say_team. Sending also empties the pending message, so the length falls to 0.
    exports->BotChatSend(state, 3, 0);
    EXPECT_EQ(exports->BotChatMessageLength(state), 0);
    exports->BotChatInitial(state, "GAME_ENTER", 0, "Ann", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr);
    exports->BotChatSend(state, 4, 1);
    ASSERT_EQ(imports.clientCommands.size(), 2u);
    EXPECT_EQ(imports.clientCommands[0], std::make_pair(3, std::string("say hello Bob!")));
    EXPECT_EQ(imports.clientCommands[1], std::make_pair(4, std::string("say_team hello Ann!")));
    // Nothing pending: nothing sent.
    exports->BotChatSend(state, 3, 0);
    EXPECT_EQ(imports.clientCommands.size(), 2u);

    // Variable 0 unset; the tildes of a message.
    EXPECT_EQ(Initial("game_enter"), "hello !");
    EXPECT_EQ(Initial("game_exit", nullptr, "Cy"), "bye~ Cy");
    // The test mode prints instead of sending.
    exports->BotLibSetVariable("bot_testichat", "1");
    imports.prints.clear();
    // In test mode the count itself prints the line count and the dashes, so this call supplies
    // the first two lines of the output compared below.
    EXPECT_EQ(exports->BotChatInitialCount(state, "insult"), 3);
    exports->BotChatInitial(state, "game_enter", 0, "Dee", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr);
    exports->BotChatSend(state, 3, 0);
    EXPECT_EQ(imports.Printed(BPT_MESSAGE), "insult has 3 chat lines\n-------------------\nhello Dee!\n");
    EXPECT_EQ(imports.clientCommands.size(), 2u);
}

// A message is built from its parts in order. A bad variable number, an unknown random string or a
// lack of room ends the build, and the text put together so far stays as the message.
TEST_F(ChatTest, ConstructionPutsVariablesInAndStopsAtErrors) {
    struct Case {
        std::vector<std::string> line;
        const char *v0;
        std::string expected;
        int kind;
        std::string message;
    };
    // These lengths straddle the limit of 149 characters. 140 x and the 8 of "12345678" make 148,
    // so just one y still fits. With the ten characters of "1234567890" the sum would be 150, and
    // the variable is left out whole: literal text is cut at the limit, a variable is not.
    const std::string x140(140, 'x');
    const std::string y5(5, 'y');
    // A null variable counts as empty text and is no error. 4294967295 is the largest 32-bit
    // unsigned value and must not be printed as -1. The text helper returns a quoted literal, so
    // the substring from 1 drops the opening quote. In the last case the stray \x01 is reported
    // and skipped, and the build goes on to "azb"; in the C++ literal z ends the hex escape
    // because it is no hex digit.
    const Case cases[] = {
        {{"\"hello \"", "0", "\"!\""}, "Bob", "hello Bob!", 0, ""},
        {{"\"hello \"", "0", "\"!\""}, nullptr, "hello !", 0, ""},
        {{"\"hello \"", "9"}, "Bob", "hello ", BPT_ERROR, "BotConstructChat: message hello  variable 9 out of range\n"},
        {{"\"hi \"", "4294967295"}, "Bob", "hi ", BPT_ERROR,
         "BotConstructChat: message hi  variable 4294967295 out of range\n"},
        {{"\"a \"", "nameless"}, "Bob", "a ", BPT_ERROR, "BotConstructChat: unknown random string nameless\n"},
        {{BotScript_TextOfLength(149)}, nullptr, std::string(BotScript_TextOfLength(149), 1, 149), 0, ""},
        {{BotScript_Text(x140), "0", BotScript_Text(y5)}, "12345678", x140 + "12345678y", BPT_ERROR,
         "BotConstructChat: message \"" + x140 + "12345678y\" too long\n"},
        {{BotScript_Text(x140), "0"}, "1234567890", x140, BPT_ERROR,
         "BotConstructChat: message " + x140 + " too long\n"},
        {{"\"a\x01zb\""}, nullptr, "azb", BPT_FATAL, "BotConstructChat: message \"a\" invalid escape char\n"},
    };
    for (const Case &k : cases) {
        ASSERT_EQ(LoadLines({k.line}), BLR_OK) << k.expected;
        // Loading prints a message of its own, which must not count as output of the build.
        imports.prints.clear();
        EXPECT_EQ(Initial("t", k.v0), k.expected);
        if (k.kind) {
            EXPECT_EQ(imports.Printed(k.kind), k.message);
        } else {
            EXPECT_EQ(imports.AllPrinted(), "");
        }
    }
}

TEST_F(ChatTest, ReaderErrors) {
    struct Case {
        std::string text;
        std::string message;
    };
    // The size cases close in on the reader's limit. Plain text of 150 characters is refused,
    // though 149 loaded in the test above. Variable 0 fits behind 143 characters but not behind
    // 144, so a reference takes more room than its digit. The number 12345678 fails behind 140, so
    // its digits are counted too.
    const Case cases[] = {
        {"talk \"c\" { }", "unknown definition talk"},
        {"chat \"c\" { kind \"t\" { \"a\"; } }", "expected type found kind"},
        {"chat \"c\" { type \"t\" { \"a\", 1.5; } }", "unknown message component 1.5"},
        {"chat \"c\" { type \"t\" { \"a\" 3; } }", "expected , or ; found 3"},
        {"chat \"c\" { type \"t\" { " + BotScript_TextOfLength(150) + "; } }", "chat message too long"},
        {"chat \"c\" { type \"t\" { " + BotScript_TextOfLength(144) + ", 0; } }", "chat message too long"},
        {"chat \"c\" { type \"t\" { " + BotScript_TextOfLength(143) + ", 0; } }", ""},
        {"chat \"c\" { type \"t\" { " + BotScript_TextOfLength(140) + ", 12345678; } }", "chat message too long"},
        {"chat \"c\" { type \"t\" { \"a\";", "couldn't"},
        {"chat \"other\" { type \"t\" { \"a\"; } }", "couldn't find chat c in bots/e"},
    };
    int n = 0;
    for (const Case &k : cases) {
        const std::string path = "bots/e" + std::to_string(n++) + ".c";
        imports.files[path] = k.text;
        imports.prints.clear();
        const int result = exports->BotChatFileLoad(state, path.c_str(), "c");
        if (k.message.empty()) {
            EXPECT_EQ(result, BLR_OK) << k.text;
            continue;
        }
        EXPECT_EQ(result, BLR_CANNOT_LOAD_ICHAT) << k.text;
        EXPECT_THAT(imports.AllPrinted(), testing::HasSubstr(k.message)) << k.text;
        EXPECT_THAT(imports.Printed(BPT_FATAL), testing::HasSubstr("couldn't load chat c from " + path));
    }
    imports.prints.clear();
    EXPECT_EQ(exports->BotChatFileLoad(state, "bots/none.c", "c"), BLR_CANNOT_LOAD_ICHAT);
    EXPECT_EQ(imports.AllPrinted(), "counldn't load bots/none.c\ncouldn't load chat c from bots/none.c\n");
    // A failed load leaves the state without chat.
    EXPECT_EQ(exports->BotChatInitialCount(state, "t"), 0);
}

// A used line rests for twenty seconds. While fresh lines remain the draw is made among them; when
// none is left, a resting line is taken instead.
TEST_F(ChatTest, LinesNotUsedLatelyComeFirst) {
    ASSERT_EQ(exports->BotChatFileLoad(state, "bots/sample_t.c", "sample"), BLR_OK);
    exports->BotStartFrame(100);
    std::set<std::string> seen;
    std::vector<std::string> order;
    for (int i = 0; i < 3; i++) {
        order.push_back(Initial("insult", "X"));
        seen.insert(order.back());
    }
    EXPECT_EQ(seen, (std::set<std::string>{"you are slow, X", "X needs practice", "is that all, X?"}));
    // All three were used at 100: the first in list order (the last line of
    // the file) is taken again.
    EXPECT_EQ(Initial("insult", "X"), "is that all, X?");
    exports->BotStartFrame(119.5f);
    // Taking a resting line does not start its rest again: this one is taken at 119.5 and is still
    // fresh at 120.
    EXPECT_EQ(Initial("insult", "X"), "is that all, X?");
    // Twenty seconds later all are fresh; a draw of exactly 1 takes the last
    // fresh line, not one past it.
    exports->BotStartFrame(120);
    // List order is "is that all, X?", "X needs practice", "you are slow, X". With three fresh
    // lines a draw of 1 would give index 3, one past the end, so it has to be held to the last
    // line.
    BotLib_SetRandomSource(FixedDraw<32767>);
    EXPECT_EQ(Initial("insult", "X"), "you are slow, X");
    BotLib_SetRandomSource(FixedDraw<0>);
    EXPECT_EQ(Initial("insult", "X"), "is that all, X?");
    // The other two lines were just used at 120, so this is the one fresh line left.
    EXPECT_EQ(Initial("insult", "X"), "X needs practice");
}

TEST_F(ChatTest, CacheAndWhoOwnsTheChat) {
    ASSERT_EQ(exports->BotChatFileLoad(state, "bots/sample_t.c", "SAMPLE"), BLR_OK);
    EXPECT_THAT(imports.Printed(BPT_MESSAGE), testing::HasSubstr("loaded SAMPLE from bots/sample_t.c\n"));
    const int other = exports->BotChatStateAlloc();
    imports.prints.clear();
    ASSERT_EQ(exports->BotChatFileLoad(other, "bots/sample_t.c", "SAMPLE"), BLR_OK);
    EXPECT_EQ(imports.AllPrinted(), "");
    // The cache tells "sample" from "SAMPLE", although the search within the file ignores case.
    // The name used before loaded silently; this one is read and reported as new.
    ASSERT_EQ(exports->BotChatFileLoad(other, "bots/sample_t.c", "sample"), BLR_OK);
    EXPECT_THAT(imports.Printed(BPT_MESSAGE), testing::HasSubstr("loaded sample from bots/sample_t.c\n"));
    ASSERT_EQ(exports->BotChatFileLoad(other, "bots/sample_t.c", "other"), BLR_OK);
    EXPECT_EQ(Initial("game_enter"), "hello !");
    // Both states share the cached chat, and with it which lines were used.
    exports->BotStartFrame(50);
    const std::string first = Initial("insult", "X");
    exports->BotChatInitial(other, "insult", 0, "X", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);

    // Freed while reloading: the cache keeps what it holds.
    Reload(true);
    exports->BotChatStateFree(state);
    ASSERT_EQ(exports->BotChatFileLoad(other, "bots/sample_t.c", "sample"), BLR_OK);
    const size_t blocks = imports.ZoneBlocks();
    exports->BotChatStateFree(other);
    EXPECT_LT(imports.ZoneBlocks(), blocks);
    state = exports->BotChatStateAlloc();
    Reload(false);
    imports.prints.clear();
    // No output means that "SAMPLE" came from the cache, which outlived the state that first
    // loaded it.
    ASSERT_EQ(exports->BotChatFileLoad(state, "bots/sample_t.c", "SAMPLE"), BLR_OK);
    EXPECT_EQ(imports.AllPrinted(), "");
    // The time is still 50, so the line used then is resting. Getting a different one shows that
    // the use times live in the cached chat and not in the freed state.
    EXPECT_NE(Initial("insult", "X"), first);
}

TEST_F(ChatTest, HandlesAreChecked) {
    // Handles run from 1 to 64: 0 and 65 are out of range, while 40 is in range but not allocated.
    for (int h : {0, 65, 40}) {
        imports.prints.clear();
        exports->BotChatStateFree(h);
        EXPECT_EQ(exports->BotChatFileLoad(h, "bots/sample_t.c", "sample"), BLR_CANNOT_LOAD_ICHAT);
        EXPECT_EQ(exports->BotChatMessageLength(h), 0);
        const std::string expected = h == 40 ? "invalid chat state 40\n" : "chat state handle " + std::to_string(h) + " out of range\n";
        ASSERT_EQ(imports.prints.size(), 3u);
        for (const FakeBotImports::Print &p : imports.prints) {
            EXPECT_EQ(p.kind, BPT_FATAL);
            EXPECT_EQ(p.text, expected);
        }
    }
    // SetUp holds handle 1, so 63 more fill the table and the next call gets 0. Freeing 7 leaves a
    // single hole, which the next call must fill.
    for (int i = 2; i <= 64; i++) ASSERT_EQ(exports->BotChatStateAlloc(), i);
    EXPECT_EQ(exports->BotChatStateAlloc(), 0);
    exports->BotChatStateFree(7);
    EXPECT_EQ(exports->BotChatStateAlloc(), 7);
}

TEST_F(ChatTest, TextHelpers) {
    struct Find {
        const char *text, *part;
        int caseSensitive, expected;
    };
    // The result is the index of the match or -1. An empty part is found at 0.
    const Find finds[] = {{"Hello", "lo", 1, 3},  {"Hello", "LO", 0, 3}, {"Hello", "LO", 1, -1},
                          {"Hello", "H", 1, 0},   {"Hello", "", 1, 0},   {"", "a", 0, -1},
                          {"Hello", "Hello!", 0, -1}};
    for (const Find &f : finds) EXPECT_EQ(exports->BotStringFind(f.text, f.part, f.caseSensitive), f.expected) << f.text << " " << f.part;
    EXPECT_EQ(exports->BotStringFind(nullptr, "a", 0), -1);
    EXPECT_EQ(exports->BotStringFind("a", nullptr, 0), -1);

    struct Collapse {
        const char *in, *out;
    };
    // Runs of blanks and dropped characters become one space, with none left at either end. The
    // question mark, the parentheses and the signs of the fourth case stay; the exclamation mark,
    // full stop and slashes go.
    const Collapse collapses[] = {{"  a  b.c  ", "a b c"},       {"what?! (yes)", "what? (yes)"},
                                  {"a/b\\c", "a b c"},           {"'+,-:=[]_", "'+,-:=[]_"},
                                  {"...", ""},                   {"", ""}};
    for (const Collapse &c : collapses) {
        char text[64];
        Ko_strncpyz(text, c.in, sizeof(text));
        exports->BotStringCollapseSpaces(text);
        EXPECT_STREQ(text, c.out) << c.in;
    }

    botMatch_t match{};
    match.type = 5;
    // Nothing matches, so the result is 0, yet the text is stored without its trailing newlines
    // and type keeps its value.
    EXPECT_EQ(exports->BotMatchFind("hello there\n\n", &match, 0), 0);
    EXPECT_STREQ(match.string, "hello there");
    EXPECT_EQ(match.type, 5);
    match.variables[1] = {match.string + 6, 5};
    char buffer[8] = "x";
    exports->BotMatchVariable(&match, 1, buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "there");
    // The size includes the closing zero, so 4 leaves room for three characters.
    exports->BotMatchVariable(&match, 1, buffer, 4);
    EXPECT_STREQ(buffer, "the");
    exports->BotMatchVariable(&match, 2, buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "");
    Ko_strncpyz(buffer, "keep", sizeof(buffer));
    // With size 0 there is no room even for the closing zero, so the buffer is left alone. A bad
    // index with a real size does write, and gives an empty string.
    exports->BotMatchVariable(&match, 1, buffer, 0);
    EXPECT_STREQ(buffer, "keep");
    imports.prints.clear();
    exports->BotMatchVariable(&match, 8, buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(imports.Printed(BPT_FATAL), "BotMatchVariable: variable out of range\n");

    // No console messages, replies or synonyms exist.
    imports.prints.clear();
    exports->BotConsoleMessageQueue(state, 1, "hi");
    EXPECT_EQ(imports.Printed(BPT_ERROR), "empty console message heap\n");
    botConsoleMessage_t message{};
    EXPECT_EQ(exports->BotConsoleMessageNext(state, &message), 0);
    EXPECT_EQ(exports->BotConsoleMessageCount(state), 0);
    EXPECT_EQ(exports->BotChatReply(state, "hi", 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr),
              0);
    char same[] = "hello  world";
    exports->BotSynonymsReplace(same, 0);
    EXPECT_STREQ(same, "hello  world");
    char take[4] = "abc";
    exports->BotChatTakeMessage(state, take, 0);
    EXPECT_STREQ(take, "abc");
}

TEST_F(ChatTest, DeveloperCheckLogsMissingRandomStrings) {
    // SetUp has already started the library, so it is stopped and started again to run with these
    // variables. The chat state has to be allocated anew after that.
    exports->BotLibShutdown();
    exports->BotLibSetVariable("sv_mapChecksum", "1234");
    exports->BotLibSetVariable("log", "1");
    exports->BotLibSetVariable("bot_developer", "1");
    ASSERT_EQ(exports->BotLibInit(), BLR_OK);
    state = exports->BotChatStateAlloc();
    // The bad escape is reported but does not fail the load. Two lines use weapon and one uses
    // place, and neither name is a known random string.
    ASSERT_EQ(LoadLines({{"\"a \"", "weapon"}, {"weapon", "\" b\""}, {"\"c\"", "place"}, {"\"bad\x01q\""}}), BLR_OK);
    EXPECT_THAT(imports.Printed(BPT_FATAL),
                testing::HasSubstr("BotCheckChatMessageIntegrety: message \"bad\x01q\" invalid escape char\n"));
    exports->BotLibShutdown();
    std::ifstream in("botlib.log");
    std::stringstream log;
    log << in.rdbuf();
    EXPECT_THAT(log.str(), testing::HasSubstr("place = {\"place\"} //MISSING RANDOM\r\n"));
    EXPECT_THAT(log.str(), testing::HasSubstr("weapon = {\"weapon\"} //MISSING RANDOM\r\n"));
    const std::string text = log.str();
    // First and last position agree when the name is logged once, although two lines use it. The
    // check above is needed as well: without an entry both searches would give npos and agree too.
    EXPECT_EQ(text.find("weapon ="), text.rfind("weapon ="));
}

}  // namespace
}  // namespace zaln::test
