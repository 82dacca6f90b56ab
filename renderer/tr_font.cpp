// Pre-rendered fonts: the glyph metrics, rectangles and page shaders of one
// point size, read from "fonts/fontImage_%i.dat" and kept for the cycle.
#include "renderer/tr_local.h"

#include <cstring>

namespace {

// Serves a font from a table of six records, or reads its file, decodes the glyphs, registers
// their page shaders and adds the result to the table. The path built from the point size is the
// key of that table. When loading fails, the caller's record is left untouched.
constexpr int MAX_FONTS = 6;
// 256 glyphs of 80 bytes make 20480, then comes the 4-byte scale; the last 64 bytes are not read.
// Files of another size are refused.
constexpr int FONT_FILE_BYTES = 20548;

fontRecord_t registeredFonts[MAX_FONTS];
int registeredFontCount;

// Puts the little-endian bytes together one by one, so neither the host's byte order nor the
// alignment of p matters.
int32_t ReadInt(const byte *p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

void R_ForgetFonts() {
    std::memset(registeredFonts, 0, sizeof(registeredFonts));
    registeredFontCount = 0;
}

void RE_RegisterFont(const char *, int pointSize, fontRecord_t *font) {
    R_FlushCommands();
    if (registeredFontCount == MAX_FONTS) {
        ri.printMessage(PRINT_ALL, "RE_RegisterFont: Too many fonts registered already.\n");
        return;
    }
    if (pointSize <= 0) pointSize = 12;
    char name[MAX_QPATH];
    Com_sprintf(name, sizeof(name), "fonts/fontImage_%i.dat", pointSize);
    for (int i = 0; i < registeredFontCount; i++) {
        if (!Ko_strcmpnocase(name, registeredFonts[i].name)) {
            *font = registeredFonts[i];
            return;
        }
    }
    // Without a buffer this asks for the length alone.
    if (ri.fileRead(name, nullptr) != FONT_FILE_BYTES) {
        ri.printMessage(zaln::kIsSinglePlayer ? PRINT_ALL : PRINT_DEVELOPER, "RE_RegisterFont: FreeType code not available\n");
        return;
    }
    void *buffer = nullptr;
    if (ri.fileRead(name, &buffer) != FONT_FILE_BYTES || !buffer) {
        if (buffer) ri.fileFree(buffer);
        ri.printMessage(zaln::kIsSinglePlayer ? PRINT_ALL : PRINT_DEVELOPER, "RE_RegisterFont: FreeType code not available\n");
        return;
    }
    const byte *data = static_cast<const byte *>(buffer);
    fontRecord_t loaded;
    for (int i = 0; i < GLYPHS_PER_FONT; i++) {
        // The step is the size of the struct in memory, so fontGlyph_t has to stay at the file's
        // 80 bytes.
        const byte *in = data + i * static_cast<int>(sizeof(fontGlyph_t));
        fontGlyph_t &glyph = loaded.glyphs[i];
        for (int m = 0; m < 7; m++) glyph.metrics[m] = ReadInt(in + m * 4);
        std::memcpy(glyph.rectangle, in + 28, sizeof(glyph.rectangle));
        glyph.shader = ReadInt(in + 44);
        std::memcpy(glyph.shaderName, in + 48, sizeof(glyph.shaderName));
        // A name that fills its field has no terminator of its own.
        glyph.shaderName[sizeof(glyph.shaderName) - 1] = '\0';
    }
    std::memcpy(&loaded.glyphScale, data + 20480, sizeof(loaded.glyphScale));
    ri.fileFree(buffer);
    // Later requests are matched against this name, so it must be the path built above.
    Ko_strncpyz(loaded.name, name, sizeof(loaded.name));
    // Glyph 255 keeps the handle its file holds, as it always did.
    for (int i = 0; i < GLYPHS_PER_FONT - 1; i++) loaded.glyphs[i].shader = RE_LoadShaderWithoutMips(loaded.glyphs[i].shaderName);
    registeredFonts[registeredFontCount++] = loaded;
    *font = loaded;
}
