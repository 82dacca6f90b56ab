// Skins on the GL call recorder, with files written by the project's own
// skin writer: the tokenizer, registration and its failures, the lookups a
// model surface makes, the model-part and scale queries, and the listing.
#include <string>

#include "renderer/tr_local.h"
#include "tests/renderer/renderer_fixture.h"
#include "tools/model_writer.h"

namespace zaln::test {
namespace {

// Drives skin registration through the export table, then checks the record behind the returned
// handle and the answers of the lookups. A test writes its skin texts with Write first, so that
// RegisterSkin can find them by name. Handle 0 serves two ends: it is the default skin, and it is
// what a failed registration returns. Console output collects across calls, so tests that compare
// messages empty it with TakeOutput before the step they look at.
class SkinTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        StartQuiet();
    }
    static void Write(const char *name, const std::string &text) {
        ri.fileWrite(name, text.data(), static_cast<int>(text.size()));
    }
    // The buffer starts as "unchanged", so a miss that leaves it alone can be told from one that
    // writes an empty text. The raw result goes to found: 1 for a key the skin holds, 0 for one it
    // lacks.
    static std::string Query(int skin, const char *key, int *found = nullptr) {
        char buffer[64] = "unchanged";
        const int result = clRendererExports.QuerySkinModel(skin, key, buffer);
        if (found) *found = result;
        return buffer;
    }
};

TEST_F(SkinTest, TheTokenizerSplitsAtCommasAndSkipsComments) {
    const char *text = " a,b // note\n /* long\n note */ \"quoted, one\" c\n";
    const char *cursor = text;
    EXPECT_STREQ(R_ParseCommaToken(&cursor), "a");
    // The comma stops the token and is left for the caller.
    EXPECT_EQ(*cursor, ',');
    cursor++;
    // The comma inside the quotes does not split the token, and the last, empty token means the
    // end of the text, where the cursor then rests on the terminator.
    for (const char *want : {"b", "quoted, one", "c", ""}) EXPECT_STREQ(R_ParseCommaToken(&cursor), want);
    EXPECT_EQ(*cursor, '\0');
    // A token of 1024 characters comes back empty instead of cut short. A null cursor pointer
    // gives the same empty token.
    const std::string longToken(1024, 'x');
    cursor = longToken.c_str();
    EXPECT_STREQ(R_ParseCommaToken(&cursor), "");
    EXPECT_STREQ(R_ParseCommaToken(nullptr), "");
}

TEST_F(SkinTest, ASkinFileHoldsSurfacesPartsAndScale) {
    // Of these four lines only H_Head counts as a surface. The tag line is skipped, the md3_ line
    // becomes a model part, and playerscale fills the scale.
    Write("models/head.skin", tools::SKIN_Text({{"H_Head", "models/head.tga"},
                                                {"tag_head", ""},
                                                {"md3_head", "models/head.md3"},
                                                {"playerscale", "1.1"}}));
    const int skin = clRendererExports.RegisterSkin("models/head.skin");
    ASSERT_GT(skin, 0);
    const skinRecord_t *record = R_SkinForHandle(skin);
    ASSERT_EQ(record->numSurfaces, 1);
    // Surface names are stored in lower case, and the shader is known by its path without the
    // extension.
    EXPECT_STREQ(record->surfaces[0]->name, "h_head");
    EXPECT_STREQ(record->surfaces[0]->shader->name, "models/head");
    EXPECT_EQ(record->numModelParts, 1);
    int found = 0;
    EXPECT_EQ(Query(skin, "MD3_HEAD", &found), "models/head.md3");
    EXPECT_EQ(found, 1);
    // The single number 1.1 is used for all three axes and printed with two decimals.
    EXPECT_EQ(Query(skin, "playerscale"), "1.10 1.10 1.10");
    EXPECT_EQ(Query(skin, "md3_legs", &found), "unchanged");
    EXPECT_EQ(found, 0);
    // Names compare without case; a skin without a scale has 0.
    EXPECT_EQ(clRendererExports.RegisterSkin("MODELS/Head.skin"), skin);
    EXPECT_EQ(Query(0, "PlayerScale"), "0.00 0.00 0.00");

    TakeOutput();
    R_ListSkins_f();
    const std::string listing = TakeOutput();
    EXPECT_TRUE(HasLine(listing, "  0:<default skin>"));
    EXPECT_TRUE(HasLine(listing, "  1:models/head.skin"));
    EXPECT_TRUE(HasLine(listing, "       h_head = models/head")) << listing;
    EXPECT_TRUE(HasLine(listing, "------------------"));
}

TEST_F(SkinTest, SkinsWithoutSurfacesGiveNothingButPartSkinsEveryTime) {
    Write("models/tags.skin", tools::SKIN_Text({{"tag_a", ""}, {"tag_b", ""}}));
    // With only tag lines the record has neither surface nor part, so the handle is 0. The second
    // call checks that asking again for the known name does not turn it into a usable handle.
    EXPECT_EQ(clRendererExports.RegisterSkin("models/tags.skin"), 0);
    EXPECT_EQ(clRendererExports.RegisterSkin("models/tags.skin"), 0);
    Write("models/loper_upper.skin", tools::SKIN_Text({{"md3_legs", "models/legs.md3"}}));
    const int parts = clRendererExports.RegisterSkin("models/loper_upper.skin");
    EXPECT_GT(parts, 0);
    EXPECT_EQ(clRendererExports.RegisterSkin("models/loper_upper.skin"), parts);
    EXPECT_EQ(clRendererExports.RegisterSkin("models/missing.skin"), 0);
    // The three slots are the default skin, the tags skin, which keeps its slot although its
    // handle reads as 0, and the part skin. Registering a name twice adds none.
    EXPECT_EQ(R_SkinCount(), 3);  // the missing file took no slot

    TakeOutput();
    EXPECT_EQ(clRendererExports.RegisterSkin(""), 0);
    EXPECT_EQ(TakeOutput(), "Empty name passed to RE_RegisterSkin\n");
    EXPECT_EQ(clRendererExports.RegisterSkin(std::string(64, 's').c_str()), 0);
    EXPECT_EQ(TakeOutput(), "Skin name exceeds MAX_QPATH\n");
}

TEST_F(SkinTest, LinesPastTheRecordsRoomAreIgnoredAndTextsAreBounded) {
    std::vector<std::pair<std::string, std::string>> lines;
    for (int i = 0; i < 40; i++) lines.push_back({"s" + std::to_string(i), "models/s.tga"});
    for (int i = 0; i < 8; i++) lines.push_back({"md3_p" + std::to_string(i), "models/p.md3"});
    // These overlong texts come last, so the checks below also show that reading them leaves the
    // earlier entries intact.
    lines.push_back({"playerscale", std::string(200, '2')});
    lines.push_back({"md3_" + std::string(100, 'k'), std::string(100, 'm')});
    Write("models/many.skin", tools::SKIN_Text(lines));
    const skinRecord_t *skin = R_SkinForHandle(clRendererExports.RegisterSkin("models/many.skin"));
    EXPECT_EQ(skin->numSurfaces, MAX_SKIN_SURFACES);
    // Lines are kept in file order and the surplus at the end is dropped, so entry 31 is the 32nd
    // line, s31.
    EXPECT_STREQ(skin->surfaces[31]->name, "s31");
    EXPECT_EQ(skin->numModelParts, MAX_SKIN_PARTS);
    EXPECT_STREQ(skin->modelParts[4]->key, "md3_p4");
}

TEST_F(SkinTest, AShaderNameIsASkinOfOneNamelessSurface) {
    // The name has no .skin ending, so no file needs to be written for it: it is taken as the name
    // of a shader.
    const int skin = clRendererExports.RegisterSkin("models/plain");
    ASSERT_GT(skin, 0);
    const skinRecord_t *record = R_SkinForHandle(skin);
    ASSERT_EQ(record->numSurfaces, 1);
    EXPECT_STREQ(record->surfaces[0]->name, "");
    EXPECT_STREQ(record->surfaces[0]->shader->name, "models/plain");
    // The nameless surface does not act as a wildcard: asking for "head" finds no match and falls
    // back to the default shader.
    EXPECT_EQ(R_SkinSurfaceShader(record, "head", 0, false), tr.defaultShader);
}

TEST_F(SkinTest, WrappedFramesPreferTheSurfacesSecondShader) {
    Write("models/eyes.skin", tools::SKIN_Text({{"eyes", "models/eyes.tga"}, {"eyes_b", "models/eyes_b.tga"}}));
    const skinRecord_t *skin = R_SkinForHandle(clRendererExports.RegisterSkin("models/eyes.skin"));
    EXPECT_STREQ(R_SkinSurfaceShader(skin, "eyes", RENDERFLAG_WRAP_FRAMES, false)->name, "models/eyes_b");
    EXPECT_STREQ(R_SkinSurfaceShader(skin, "eyes", 0, false)->name, "models/eyes");
    // The warning is looked for with developer set to 1, and the lookup that should print it is
    // the one that passes true as its last argument.
    Set("developer", "1");
    TakeOutput();
    EXPECT_EQ(R_SkinSurfaceShader(skin, "nose", 0, true), tr.defaultShader);
    EXPECT_NE(TakeOutput().find("WARNING: no shader for surface nose in skin models/eyes.skin"), std::string::npos);
    Set("developer", "0");
}

}  // namespace
}  // namespace zaln::test
