// A small PNG encoder (and a reader of what it writes) for screenshots and
// test images: 8-bit RGB or RGBA, no interlacing, every row with filter 0,
// one zlib stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zaln::tools {

// The PNG file of width × height pixels, rows top to bottom, channels
// (3 RGB or 4 RGBA) bytes per pixel. Empty for a bad size or channel count.
std::vector<uint8_t> PNG_Encode(int width, int height, int channels, const uint8_t *pixels);
// Encodes and writes the file; false when it could not be written.
bool PNG_Write(const std::string &path, int width, int height, int channels, const uint8_t *pixels);
// Reads back a PNG of the form PNG_Encode writes (RGB or RGBA, filter 0
// rows): its size, channel count and pixels; false for anything else.
bool PNG_Read(const std::string &path, int *width, int *height, int *channels, std::vector<uint8_t> *pixels);

}  // namespace zaln::tools
