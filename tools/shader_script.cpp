/*
 * Generates the text of a shader script and pictures for it, all in memory as paths paired with
 * file bytes. ShaderScript_Sample holds the shaders as data, ShaderScript_Text turns such a list
 * into script text, and ShaderScript_SampleFiles puts that text first, then draws and encodes the
 * pictures and appends the fonts. Script and pictures are linked by path strings alone, so
 * renaming a picture means changing both.
 */
#include "tools/shader_script.h"

#include <utility>

#include "tools/font_writer.h"
#include "tools/glyphs.h"
#include "tools/image_writers.h"

namespace zaln::tools {
namespace {

using Stage = std::vector<std::string>;

// A picture of rings around a point up and left of its middle: red and
// blue, green growing to the right, with an alpha that falls towards the
// corners, so that rotation, scrolling and blending all show.
std::vector<uint8_t> Rings(int side) {
    std::vector<uint8_t> rgba(static_cast<size_t>(side) * side * 4);
    for (int y = 0; y < side; y++) {
        for (int x = 0; x < side; x++) {
            const int dx = x - side / 3, dy = y - side / 3;
            // Dividing the squared distance makes the rings thinner outwards: for side 64 the
            // divisor is 128, so they end at radii of about 11.3, 16 and 19.6 pixels. Ring 0, in
            // the middle, is even and so blue.
            const int ring = (dx * dx + dy * dy) / (side * 2);
            uint8_t *p = &rgba[(static_cast<size_t>(y) * side + x) * 4];
            p[0] = ring % 2 ? 230 : 40;
            p[1] = static_cast<uint8_t>(x * 255 / side);
            p[2] = ring % 2 ? 40 : 230;
            // For side 64 the centre is (21, 21), and the far corner (63, 63) has a squared
            // distance of 3528, so fall is 219 and alpha 36.
            const int fall = (dx * dx + dy * dy) * 255 / (side * side + 1);
            // The clamp matters for tiny sides: with side 5 the far corner gives 32 * 255 / 26 =
            // 313, and 255 - 313 would wrap round in a byte.
            p[3] = static_cast<uint8_t>(fall > 255 ? 0 : 255 - fall);
        }
    }
    return rgba;
}

// Bars with holes: alpha 255 on the bars, 0 between them.
std::vector<uint8_t> Grate(int side) {
    std::vector<uint8_t> rgba(static_cast<size_t>(side) * side * 4);
    for (int y = 0; y < side; y++) {
        for (int x = 0; x < side; x++) {
            // A bar 4 pixels wide every 16 in both directions leaves holes of 12 by 12. Texels
            // have alpha 255 or 0 only, so the script's GE128 and GT0 tests differ just where
            // filtering mixes them. A side that is a multiple of 16 tiles evenly.
            const bool bar = x % 16 < 4 || y % 16 < 4;
            uint8_t *p = &rgba[(static_cast<size_t>(y) * side + x) * 4];
            p[0] = p[1] = p[2] = bar ? 160 : 20;
            p[3] = bar ? 255 : 0;
        }
    }
    return rgba;
}

// White clouds in bands across the texture, clear between them.
std::vector<uint8_t> Clouds(int side) {
    std::vector<uint8_t> rgba(static_cast<size_t>(side) * side * 4);
    for (int y = 0; y < side; y++) {
        for (int x = 0; x < side; x++) {
            uint8_t *p = &rgba[(static_cast<size_t>(y) * side + x) * 4];
            p[0] = p[1] = p[2] = 255;
            // Rows 0 to 7 are clear, 8 to 15 have alpha 160, and so on. Side 64 gives four bands
            // of each, so the texture repeats vertically without a double band.
            p[3] = (y / 8) % 2 ? 160 : 0;
        }
    }
    return rgba;
}

}  // namespace

// The sky box's sides, in the order of their names' suffixes.
const skySide_t SKY_SIDES[6] = {{"rt", {200, 40, 40}},  {"bk", {40, 200, 40}},  {"lf", {40, 40, 200}},
                                {"ft", {200, 200, 40}}, {"up", {40, 200, 200}}, {"dn", {200, 40, 200}}};

// Order is kept at each level, since stages draw in the order listed. Strings go out as they are,
// with no quoting or check, so a stray brace in a line would upset the nesting. A shader without
// stages, like the sample fog, gets its lines and no inner block.
std::string ShaderScript_Text(const std::vector<shaderScriptEntry_t> &shaders) {
    std::string text;
    for (const shaderScriptEntry_t &shader : shaders) {
        text += shader.name + "\n{\n";
        for (const std::string &line : shader.lines) text += "\t" + line + "\n";
        for (const Stage &stage : shader.stages) {
            text += "\t{\n";
            for (const std::string &line : stage) text += "\t\t" + line + "\n";
            text += "\t}\n";
        }
        text += "}\n\n";
    }
    return text;
}

std::vector<shaderScriptEntry_t> ShaderScript_Sample() {
    // Each entry is a name, its general lines, then its stages, each a list of lines. A picture
    // named here has to be among the files written, except for names such as *white and $lightmap,
    // which the renderer supplies. door.tga and lava.tga exist only as .jpg, so they lean on the
    // renderer's fallback for a missing TGA. The wall draws its lightmap first and multiplies the
    // picture into it; the mirror's GL_ZERO GL_ONE keeps the colour already drawn while depth is
    // written.
    std::vector<shaderScriptEntry_t> shaders = {
        // The sample map's surfaces.
        {"textures/sample/wall",
         {"qer_editorimage textures/sample/wall.tga"},
         {{"map $lightmap", "rgbGen identity"},
          {"map textures/sample/wall.tga", "blendFunc GL_DST_COLOR GL_ZERO", "rgbGen identity"}}},
        {"textures/sample/water",
         {"surfaceparm water", "surfaceparm trans", "surfaceparm nonsolid", "cull disable",
          "deformVertexes wave 64 sin 0 4 0 0.5"},
         {{"map textures/sample/water.tga", "blendFunc blend", "tcMod scroll 0.05 0.02"}}},
        {"textures/sample/lava",
         {"surfaceparm lava", "surfaceparm nolightmap"},
         {{"map textures/sample/lava.tga", "rgbGen wave sin 0.75 0.25 0 0.5", "tcMod turb 0 0.1 0 0.2"}}},
        {"textures/sample/grate",
         {"surfaceparm alphashadow", "cull none"},
         {{"map textures/sample/grate.tga", "alphaFunc GE128", "depthWrite"}}},
        {"textures/sample/door",
         {},
         {{"animMap 2 textures/sample/door.tga textures/sample/wall.tga"}}},
        {"textures/sample/fog",
         {"surfaceparm fog", "surfaceparm nonsolid", "surfaceparm trans", "fogparms ( 0.5 0.5 0.55 ) 512"},
         {}},
        // 2D pictures.
        {"white", {}, {{"map *white", "blendFunc GL_SRC_ALPHA GL_ONE_MINUS_SRC_ALPHA", "rgbGen vertex"}}},
        {"gfx/2d/blend", {"nopicmip"}, {{"map gfx/2d/rings.tga", "blendFunc blend", "rgbGen vertex"}}},
        {"gfx/2d/add", {"nopicmip"}, {{"map gfx/2d/rings.tga", "blendFunc add", "rgbGen vertex"}}},
        {"gfx/2d/filter", {"nopicmip"}, {{"map gfx/2d/rings.tga", "blendFunc filter"}}},
        {"gfx/2d/rotate",
         {"nopicmip"},
         {{"map gfx/2d/rings.tga", "blendFunc blend", "tcMod rotate 40"}}},
        {"gfx/2d/scroll", {"nopicmip"}, {{"map gfx/2d/rings.tga", "tcMod scroll 0.25 0.5"}}},
        {"gfx/2d/pulse", {"nopicmip"}, {{"map gfx/2d/rings.tga", "rgbGen wave square 0.5 0.5 0 1"}}},
        {"gfx/2d/grate", {"nopicmip"}, {{"map textures/sample/grate.tga", "alphaFunc GT0"}}},
        // Two stages that collapse into one of two units where the GL has
        // them, and draw as two passes where it has not.
        {"gfx/2d/twounits",
         {"nopicmip"},
         {{"map gfx/2d/rings.tga", "rgbGen identity"},
          {"map textures/sample/wall.tga", "blendFunc filter", "rgbGen identity", "tcMod scale 2 2"}}},
        {"console-16bit",
         {"nopicmip", "nomipmaps"},
         {{"map gfx/2d/rings.tga", "rgbGen identityLighting", "tcMod scale 2 1", "tcMod scroll 0.02 0"}}},
        {"console2-16bit",
         {"nopicmip", "nomipmaps"},
         {{"map gfx/2d/rings.tga", "blendFunc add", "rgbGen identityLighting", "tcMod turb 0 0.05 0 0.1",
           "tcMod scroll -0.02 0.01"}}},
        {"gfx/2d/hudchars", {"nopicmip", "nomipmaps"}, {{"map gfx/2d/hudchars.tga", "blendFunc blend", "rgbGen vertex"}}},
        // A mirror, and a portal that fades out beyond 256 units.
        {"textures/sample/mirror",
         {"portal", "surfaceparm nolightmap"},
         {{"map textures/sample/wall.tga", "blendFunc GL_ZERO GL_ONE", "depthWrite"}}},
        {"textures/sample/portal",
         {"portal", "surfaceparm nolightmap"},
         {{"map textures/sample/wall.tga", "blendFunc GL_SRC_ALPHA GL_ONE_MINUS_SRC_ALPHA", "alphaGen portal 256",
           "depthWrite"}}},
        // The sky: a box of six colours under a cloud layer, a faint density
        // fog for the map, and the sun with its flare.
        {"textures/sample/sky",
         {"surfaceparm sky", "surfaceparm noimpact", "surfaceparm nolightmap", "skyparms env/sample 512 -",
          "fogvars ( 0.5 0.55 0.6 ) 0.00005", "sunshader textures/sample/sun"},
         {{"map textures/sample/clouds.tga", "blendFunc blend", "tcMod scroll 0.05 0"}}},
        {"textures/sample/sun", {"nopicmip"}, {{"map *white", "blendFunc add", "rgbGen const ( 0.5 0.4 0.1 )"}}},
        {"sunflare1", {"nopicmip"}, {{"map *white", "blendFunc add", "rgbGen identity"}}},
        // Flares are window-space quads, drawn whichever way a mirror turns them.
        {"flareShader",
         {"nopicmip", "cull none"},
         {{"map *white", "blendFunc GL_SRC_ALPHA GL_ONE", "rgbGen vertex", "alphaGen vertex"}}},
    };
    // The single-player program's console and character set: the same
    // pictures under the names it loads them by.
    const std::pair<const char *, const char *> singlePlayerNames[] = {
        {"console", "console-16bit"}, {"console2", "console2-16bit"}, {"gfx/2d/bigchars", "gfx/2d/hudchars"}};
    // A shared name that matches no entry is skipped without a sign, so renaming console-16bit in
    // the list alone would lose console as well.
    for (const auto &[name, shared] : singlePlayerNames) {
        for (size_t i = 0; i < shaders.size(); i++) {
            if (shaders[i].name != shared) continue;
            // A whole copy, because the original must keep its own name; later changes to one
            // entry do not reach the other.
            shaderScriptEntry_t copy = shaders[i];
            copy.name = name;
            shaders.push_back(copy);
            break;
        }
    }
    return shaders;
}

std::vector<sampleFile_t> ShaderScript_SampleFiles() {
    std::vector<sampleFile_t> files;
    const std::string script = ShaderScript_Text(ShaderScript_Sample());
    files.push_back({"scripts/sample.shader", std::vector<uint8_t>(script.begin(), script.end())});
    // TGA_Encode gets a bare pointer, so the width and height passed to it must agree with the
    // side the picture was drawn with. The same holds for each picture below.
    const std::vector<uint8_t> rings = Rings(64);
    files.push_back({"gfx/2d/rings.tga", TGA_Encode(64, 64, rings.data())});
    const std::vector<uint8_t> grate = Grate(64);
    files.push_back({"textures/sample/grate.tga", TGA_Encode(64, 64, grate.data())});
    for (const skySide_t &side : SKY_SIDES) {
        std::vector<uint8_t> solid(32 * 32 * 4);
        for (size_t i = 0; i < solid.size(); i += 4) {
            for (int k = 0; k < 3; k++) solid[i + k] = side.colour[k];
            solid[i + 3] = 255;
        }
        // env/sample is the base path in the sky shader's skyparms line; an underscore and the
        // side's suffix complete it, as in env/sample_rt.tga.
        files.push_back({std::string("env/sample_") + side.name + ".tga", TGA_Encode(32, 32, solid.data())});
    }
    const std::vector<uint8_t> clouds = Clouds(64);
    files.push_back({"textures/sample/clouds.tga", TGA_Encode(64, 64, clouds.data())});
    const std::vector<uint8_t> charset = Glyph_Charset(8);
    files.push_back({"gfx/2d/hudchars.tga", TGA_Encode(128, 128, charset.data())});
    // Font_Build chooses the paths. The bytes can be moved out because font lives for one pass of
    // the loop only.
    for (int size : {12, 16}) {
        fontFiles_t font = Font_Build(size);
        files.push_back({font.fontPath, std::move(font.font)});
        files.push_back({font.pagePath, std::move(font.page)});
    }
    return files;
}

}  // namespace zaln::tools
