// Writers of the image files the renderer reads: TGA (types 2, 3 and 10),
// BMP (8 to 32 bits), PCX and JPEG, from RGBA pixels (rows top to bottom),
// for test fixtures and the sample game's textures.
#pragma once

#include <cstdint>
#include <vector>

namespace zaln::tools {

struct TgaOptions {
    int type = 2;         // 2 true colour, 3 grey, 10 run-length true colour
    int bits = 32;        // 24 or 32 (8 for type 3)
    int idLength = 0;     // bytes of identification field
};
// Type 10 packets run across row ends (a run or a literal packet may start
// in one row and end in the next), as the format allows.
std::vector<uint8_t> TGA_Encode(int width, int height, const uint8_t *rgba, const TgaOptions &options = {});

// bits 8 (a palette of the image's colours, at most 256), 16, 24 or 32;
// negative height stores the rows top first. Rows are padded to 4 bytes.
std::vector<uint8_t> BMP_Encode(int width, int height, const uint8_t *rgba, int bits, bool topDown = false);

// 8-bit indexes (width x height) with a 768-byte palette; runs end at row
// ends; runs of up to 63.
std::vector<uint8_t> PCX_Encode(int width, int height, const uint8_t *indexes, const uint8_t *palette);

// A baseline JFIF file of 1 (grey, from the red channel) or 3 components.
std::vector<uint8_t> JPEG_Encode(int width, int height, const uint8_t *rgba, int quality, int components = 3);

}  // namespace zaln::tools
