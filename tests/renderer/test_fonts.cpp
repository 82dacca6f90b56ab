// Fonts on the GL call recorder: the file of a point size is read once and
// copied afterwards, its glyph pages become shaders (but for glyph 255), a
// file of another size is refused, the table holds six fonts, and names
// without their terminators are cut inside their fields.
#include <cstring>
#include <string>
#include <vector>

#include "tests/renderer/renderer_fixture.h"
#include "tools/image_writers.h"

namespace zaln::test {
namespace {

class FontTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        StartQuiet();
        Set("developer", "1");
        // The glyph pages, so that their shaders are not defaulted.
        const byte pixel[4] = {255, 255, 255, 255};
        for (const std::string &page : {std::string("fonts/page0"), std::string("fonts/page1"),
                                        std::string("fonts/page2"), std::string(31, 'p')}) {
            const std::vector<uint8_t> tga = tools::TGA_Encode(1, 1, pixel);
            ri.fileWrite((page + ".tga").c_str(), tga.data(), static_cast<int>(tga.size()));
        }
    }
    void TearDown() override {
        Set("developer", "0");
        RendererTest::TearDown();
    }

    // A font file whose glyph i lies on page "fonts/page<i % 3>" with
    // metrics i, i + 1, ...; glyph 255 holds the handle 777.
    static std::vector<byte> FontFile(float scale, const char *nameInFile = "in-file name") {
        fontRecord_t record{};
        for (int i = 0; i < GLYPHS_PER_FONT; i++) {
            fontGlyph_t &glyph = record.glyphs[i];
            for (int m = 0; m < 7; m++) glyph.metrics[m] = i + m;
            glyph.rectangle[0] = i / 256.0f;
            glyph.rectangle[3] = 0.5f;
            glyph.shader = i == 255 ? 777 : -1;
            std::snprintf(glyph.shaderName, sizeof(glyph.shaderName), "fonts/page%d", i % 3);
        }
        record.glyphScale = scale;
        Ko_strncpyz(record.name, nameInFile, sizeof(record.name));
        std::vector<byte> bytes(sizeof(record));
        std::memcpy(bytes.data(), &record, sizeof(record));
        return bytes;
    }
    static void Write(int size, const std::vector<byte> &bytes) {
        const std::string name = "fonts/fontImage_" + std::to_string(size) + ".dat";
        ri.fileWrite(name.c_str(), bytes.data(), static_cast<int>(bytes.size()));
    }
};

TEST_F(FontTest, APointSizeLoadsItsFileAndRegistersThePages) {
    Write(16, FontFile(0.5f));
    fontRecord_t font{};
    clRendererExports.RegisterFont("ignored", 16, &font);
    EXPECT_STREQ(font.name, "fonts/fontImage_16.dat");
    EXPECT_FLOAT_EQ(font.glyphScale, 0.5f);
    EXPECT_EQ(font.glyphs[65].metrics[0], 65);
    EXPECT_EQ(font.glyphs[65].metrics[6], 71);
    EXPECT_FLOAT_EQ(font.glyphs[128].rectangle[0], 0.5f);
    EXPECT_STREQ(R_GetShaderByHandle(font.glyphs[4].shader)->name, "fonts/page1");
    EXPECT_EQ(font.glyphs[3].shader, font.glyphs[0].shader);
    EXPECT_EQ(font.glyphs[255].shader, 777);

    // A second call, under another name, copies the record without reading.
    ri.fileWrite("fonts/fontImage_16.dat", "x", 1);
    fontRecord_t again{};
    clRendererExports.RegisterFont("other", 16, &again);
    EXPECT_EQ(std::memcmp(&again, &font, sizeof(font)), 0);
}

TEST_F(FontTest, SizesOfZeroOrLessMeanTwelve) {
    Write(12, FontFile(1.0f));
    for (int size : {0, -5}) {
        fontRecord_t font{};
        clRendererExports.RegisterFont("f", size, &font);
        EXPECT_STREQ(font.name, "fonts/fontImage_12.dat") << size;
    }
}

TEST_F(FontTest, AFileOfAnotherSizeIsRefusedAndTheRecordKept) {
    std::vector<byte> file = FontFile(1.0f);
    file.pop_back();
    Write(20, file);
    fontRecord_t font{};
    font.glyphScale = 42;
    TakeOutput();
    clRendererExports.RegisterFont("f", 20, &font);
    EXPECT_NE(TakeOutput().find("RE_RegisterFont: FreeType code not available\n"), std::string::npos);
    EXPECT_FLOAT_EQ(font.glyphScale, 42);
    clRendererExports.RegisterFont("f", 21, &font);  // no file at all
    EXPECT_FLOAT_EQ(font.glyphScale, 42);
}

TEST_F(FontTest, TheTableHoldsSixFonts) {
    for (int size = 30; size < 37; size++) Write(size, FontFile(1.0f));
    fontRecord_t font{};
    for (int size = 30; size < 36; size++) clRendererExports.RegisterFont("f", size, &font);
    TakeOutput();
    fontRecord_t seventh{};
    clRendererExports.RegisterFont("f", 36, &seventh);
    EXPECT_TRUE(HasLine(TakeOutput(), "RE_RegisterFont: Too many fonts registered already."));
    EXPECT_EQ(seventh.name[0], '\0');
    // Once full, even a size registered before is refused.
    fontRecord_t first{};
    clRendererExports.RegisterFont("f", 30, &first);
    EXPECT_EQ(first.name[0], '\0');
    // A new renderer start empties the table.
    clRendererExports.Shutdown(0);
    clRendererExports.StartRegistration(&config);
    clRendererExports.RegisterFont("f", 36, &seventh);
    EXPECT_STREQ(seventh.name, "fonts/fontImage_36.dat");
}

TEST_F(FontTest, NamesThatFillTheirFieldsAreCut) {
    std::vector<byte> file = FontFile(1.0f);
    // Glyph 7's page name fills its 32 bytes with no terminator.
    std::memset(file.data() + 7 * 80 + 48, 'p', 32);
    Write(40, file);
    fontRecord_t font{};
    clRendererExports.RegisterFont("f", 40, &font);
    EXPECT_EQ(std::strlen(font.glyphs[7].shaderName), 31u);
    EXPECT_STREQ(R_GetShaderByHandle(font.glyphs[7].shader)->name, std::string(31, 'p').c_str());
}

}  // namespace
}  // namespace zaln::test
