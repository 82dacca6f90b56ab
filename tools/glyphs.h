// The project's own 8 x 8 glyphs of the printable characters (32 to 126),
// and charsets drawn from them.
#pragma once

#include <cstdint>
#include <vector>

namespace zaln::tools {

// The 8 rows of a character (bit 7 the leftmost pixel), or null for one
// without a glyph.
const uint8_t *Glyph_Rows(int character);
// Whether the glyph's pixel is set; false outside it or without a glyph.
bool Glyph_Pixel(int character, int x, int y);
// RGBA of a charset: 16 x 16 cells of cell x cell pixels, character c in
// column c & 15 and row c >> 4, white glyphs on a transparent ground.
std::vector<uint8_t> Glyph_Charset(int cell);

}  // namespace zaln::tools
