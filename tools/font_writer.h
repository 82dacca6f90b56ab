// Pre-rendered font files of the renderer's layout (20548 bytes: 256 glyph
// records of 80 bytes, the glyph scale, the font's name), with their glyph
// page drawn from the project's glyphs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zaln::tools {

struct fontFiles_t {
    std::string fontPath;  // "fonts/fontImage_<size>.dat"
    std::vector<uint8_t> font;
    std::string pagePath;  // the glyphs' page, a TGA
    std::vector<uint8_t> page;
};

// The font of a point size: glyph cells of size x size pixels on one page
// of 16 x 16 cells; every glyph's page name is the page's path without its
// extension.
fontFiles_t Font_Build(int pointSize);

}  // namespace zaln::tools
