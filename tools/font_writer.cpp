/*
 * Builds a font's binary record file and its glyph page together, so that the texture coordinates
 * in the one match the cell positions in the other. Font_Build sizes the record buffer once, and
 * the Put helpers then overwrite it at fixed offsets. The charset is drawn as a tight square,
 * copied into the top left of a larger page and encoded as TGA.
 */
#include "tools/font_writer.h"

#include <cstring>

#include "tools/glyphs.h"
#include "tools/image_writers.h"

namespace zaln::tools {
namespace {

void PutInt(std::vector<uint8_t> &out, size_t at, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; i++) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(bits >> (8 * i));
}

void PutFloat(std::vector<uint8_t> &out, size_t at, float value) {
    int32_t bits;
    std::memcpy(&bits, &value, 4);
    PutInt(out, at, bits);
}

// Copies at most field - 1 bytes and writes no terminator: the zeros the buffer was filled with
// end the name.
void PutName(std::vector<uint8_t> &out, size_t at, size_t field, const std::string &name) {
    const size_t length = name.size() < field - 1 ? name.size() : field - 1;
    std::memcpy(&out[at], name.data(), length);
}

}  // namespace

fontFiles_t Font_Build(int pointSize) {
    fontFiles_t files;
    const std::string size = std::to_string(pointSize);
    files.fontPath = "fonts/fontImage_" + size + ".dat";
    const std::string page = "fonts/fontImage_0_" + size;
    files.pagePath = page + ".tga";
    // 256 records of 80 bytes end at 20480; the 4-byte scale and 64-byte name complete the 20548.
    files.font.assign(20548, 0);
    // The page is a power of two on a side, the cells in its top left.
    int pageSide = 1;
    while (pageSide < pointSize * 16) pageSide <<= 1;
    for (int c = 0; c < 256; c++) {
        const size_t at = static_cast<size_t>(c) * 80;
        const bool drawn = Glyph_Rows(c) != nullptr;
        // Height, top, bottom, pitch, x skip, image width, image height.
        const int32_t metrics[7] = {pointSize, pointSize, 0, pointSize, drawn ? pointSize * 6 / 8 : 0, pointSize,
                                    pointSize};
        for (int m = 0; m < 7; m++) PutInt(files.font, at + static_cast<size_t>(m) * 4, metrics[m]);
        // Coordinates are fractions of the whole page, padding included. At size 12 the cells span
        // 192 of 256 pixels, so a cell is 0.046875 and character 65 (column 1, row 4) starts at s
        // 0.046875, t 0.1875.
        const float cell = static_cast<float>(pointSize) / static_cast<float>(pageSide);
        const float s = static_cast<float>(c & 15) * cell, t = static_cast<float>(c >> 4) * cell;
        const float rectangle[4] = {s, t, s + cell, t + cell};
        for (int r = 0; r < 4; r++) PutFloat(files.font, at + 28 + static_cast<size_t>(r) * 4, rectangle[r]);
        PutInt(files.font, at + 44, 0);
        PutName(files.font, at + 48, 32, page);
    }
    PutFloat(files.font, 20480, 1.0f);
    PutName(files.font, 20484, 64, "sample " + size);
    const std::vector<uint8_t> cells = Glyph_Charset(pointSize);
    const size_t cellsSide = static_cast<size_t>(pointSize) * 16;
    std::vector<uint8_t> rgba(static_cast<size_t>(pageSide) * pageSide * 4, 0);
    // Copied row by row because the strides differ: at size 12, 192 pixels against 256.
    for (size_t y = 0; y < cellsSide; y++)
        std::memcpy(&rgba[y * pageSide * 4], &cells[y * cellsSide * 4], cellsSide * 4);
    files.page = TGA_Encode(pageSide, pageSide, rgba.data());
    return files;
}

}  // namespace zaln::tools
