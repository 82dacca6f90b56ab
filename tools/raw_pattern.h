// The picture zaln_rview draws for "rv_raw" and the renderer tests check:
// four columns by two rows of flat colour blocks, so that anything drawn
// from it is predictable away from the block edges.
#pragma once

#include <cstdint>
#include <vector>

namespace zaln::tools {

inline constexpr uint8_t RAW_PATTERN_COLOURS[8][3] = {
    {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}, {255, 255, 255}, {64, 64, 64},
};

// The RGBA pixel at column x, row y of a cols x rows pattern.
inline const uint8_t *RawPatternColour(int cols, int rows, int x, int y) {
    const int block = (y * 2 / rows) * 4 + x * 4 / cols;
    return RAW_PATTERN_COLOURS[block];
}

// The whole pattern, rows top to bottom, 4 bytes a pixel (alpha 255).
inline std::vector<uint8_t> RawPattern(int cols, int rows) {
    std::vector<uint8_t> rgba(static_cast<size_t>(cols) * rows * 4);
    for (int y = 0; y < rows; y++) {
        for (int x = 0; x < cols; x++) {
            uint8_t *pixel = &rgba[(static_cast<size_t>(y) * cols + x) * 4];
            const uint8_t *colour = RawPatternColour(cols, rows, x, y);
            pixel[0] = colour[0];
            pixel[1] = colour[1];
            pixel[2] = colour[2];
            pixel[3] = 255;
        }
    }
    return rgba;
}

}  // namespace zaln::tools
