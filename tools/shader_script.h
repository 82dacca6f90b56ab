// Shader scripts as text: a shader is its name, its body's keyword lines
// and its stages, each a list of stage lines. Also the build's sample
// script and the images its 2D shaders use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zaln::tools {

struct shaderScriptEntry_t {
    std::string name;
    std::vector<std::string> lines;                // keyword lines of the body
    std::vector<std::vector<std::string>> stages;  // lines of each stage block
};

// The script text of the shaders, one after another.
std::string ShaderScript_Text(const std::vector<shaderScriptEntry_t> &shaders);

// "scripts/sample.shader": the sample map's shaders and the 2D shaders,
// the console's and the character set's also under the single-player
// program's names.
std::vector<shaderScriptEntry_t> ShaderScript_Sample();

struct sampleFile_t {
    std::string path;  // below the game folder
    std::vector<uint8_t> bytes;
};
// The sample script with the images of its shaders that the sample
// textures lack, the "gfx/2d/hudchars" charset, and the fonts of point
// sizes 12 and 16 with their pages.
std::vector<sampleFile_t> ShaderScript_SampleFiles();

// The sample sky box's six sides ("env/sample_rt.tga" ...), each one colour.
struct skySide_t {
    const char *name;
    uint8_t colour[3];
};
extern const skySide_t SKY_SIDES[6];

}  // namespace zaln::tools
