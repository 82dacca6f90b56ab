// The sample game's textures: one file for each texture name of the sample
// map, in the formats the renderer finds by a shader's name (TGA of types
// 2, 3 and 10, and JPEG for a missing TGA), some of sizes that are not
// powers of two.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zaln::tools {

struct sampleTexture_t {
    std::string path;             // below the game folder, with its extension
    int width, height;
    std::vector<uint8_t> file;    // the file's bytes
};

std::vector<sampleTexture_t> SampleTextures_Build();
// Writes every texture below the game folder, with the sample shader
// script, its images and the sample fonts; false when one fails.
bool SampleTextures_Write(const std::string &gameFolder);

}  // namespace zaln::tools
