// The fixture of the bot AI tests: the library set up over the fake import
// table with the sample game's bot scripts (written by the project's own
// writer) among its files, and shut down again at the end, so every block
// the AI families took must have come back.
#pragma once

#include <string>

#include "botlib/bl_ai_local.h"
#include "tests/botlib/aas_fixture.h"
#include "tools/bot_script_writer.h"

namespace zaln::test {

// Draws from a seeded generator of the test's own, so runs repeat.
inline unsigned &DrawSeed() {
    static unsigned seed = 1;
    return seed;
}
inline int SeededDraw() {
    DrawSeed() = DrawSeed() * 1103515245u + 12345u;
    return static_cast<int>((DrawSeed() >> 16) & 0x7fff);
}
inline void SeedDraws(unsigned seed) {
    DrawSeed() = seed;
    BotLib_SetRandomSource(SeededDraw);
}

class BotAITest : public AasTest {
protected:
    void SetUp() override {
        AasTest::SetUp();
        imports.files["bots/names.h"] = tools::BotScript_NamesHeader();
        imports.files["bots/default_c.c"] = tools::BotScript_Character(tools::BotScript_DefaultCharacter());
        imports.files["bots/sample_c.c"] = tools::BotScript_Character(tools::BotScript_SampleCharacter());
        imports.files["bots/sample_t.c"] = tools::BotScript_Chat(tools::BotScript_SampleChat());
        imports.files["bots/sample_i.c"] = tools::BotScript_SampleItemWeights();
        imports.files["bots/sample_w.c"] = tools::BotScript_SampleWeaponWeights();
        SeedDraws(1);
        ASSERT_EQ(exports->BotLibInit(), BLR_OK);
        imports.prints.clear();
    }

    void TearDown() override {
        BotLib_SetRandomSource(nullptr);
        AasTest::TearDown();
    }

    void Reload(bool on) { exports->BotLibSetVariable("bot_reloadcharacters", on ? "1" : "0"); }

    // The lines printed with one kind, each as printed.
    std::vector<std::string> Lines(int kind) const {
        std::vector<std::string> out;
        for (const FakeBotImports::Print &p : imports.prints) {
            if (p.kind == kind) out.push_back(p.text);
        }
        return out;
    }
};

// A draw source giving the same 15-bit value every time.
template <int V>
int FixedDraw() {
    return V;
}

}  // namespace zaln::test
