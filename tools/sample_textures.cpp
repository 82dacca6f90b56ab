/*
 * Paints a small two-colour picture for each row of a table, encodes it as TGA or JPEG in memory,
 * and can store the results on disk together with the sample shader script's files.
 * SampleTextures_Build turns the recipes into paths and file bytes without touching the disk;
 * SampleTextures_Write passes those, then the files of ShaderScript_SampleFiles, to one helper
 * that creates folders as needed.
 */
#include "tools/sample_textures.h"

#include <cstdio>
#include <filesystem>

#include "tools/image_writers.h"
#include "tools/shader_script.h"

namespace zaln::tools {
namespace {

// A pattern of two colours: bricks, checks or stripes by kind.
std::vector<uint8_t> Pattern(int width, int height, int kind, const uint8_t a[4], const uint8_t b[4]) {
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            bool first;
            switch (kind) {
            // Colour a is the joint: a row every 16 pixels and a column every 32, moved by 16 in
            // odd courses. At y = 5 the joints of a 64 wide picture stand at x = 0 and 32, at y =
            // 20 (course 1) at x = 16 and 48.
            case 0: first = (y % 16 == 0) || ((x + (y / 16 % 2) * 16) % 32 == 0); break;  // bricks
            case 1: first = ((x / 8) + (y / 8)) % 2 == 0; break;                            // checks
            default: first = (x + y) / 6 % 2 == 0; break;                                   // stripes
            }
            const uint8_t *c = first ? a : b;
            for (int i = 0; i < 4; i++) rgba[(static_cast<size_t>(y) * width + x) * 4 + i] = c[i];
        }
    }
    return rgba;
}

struct textureRecipe_t {
    const char *name;
    const char *format;  // "tga2", "tga3", "tga10", "jpg"
    int width, height, kind;
    uint8_t a[4], b[4];
};

const textureRecipe_t recipes[] = {
    {"wall", "tga2", 64, 64, 0, {90, 90, 100, 255}, {150, 120, 100, 255}},
    {"floor", "tga10", 128, 128, 1, {60, 60, 60, 255}, {110, 110, 110, 255}},
    {"door", "jpg", 64, 96, 2, {120, 80, 40, 255}, {90, 60, 30, 255}},
    {"ramp", "tga3", 48, 48, 2, {140, 140, 140, 255}, {100, 100, 100, 255}},
    {"water", "tga2", 64, 64, 2, {30, 60, 160, 128}, {40, 90, 200, 160}},
    {"lava", "jpg", 100, 60, 1, {220, 80, 10, 255}, {255, 160, 20, 255}},
    {"slime", "tga10", 32, 32, 1, {40, 160, 40, 200}, {80, 200, 60, 200}},
    {"ice", "tga2", 300, 200, 1, {200, 220, 255, 255}, {170, 200, 240, 255}},
    {"fog", "tga2", 8, 8, 1, {128, 128, 128, 255}, {128, 128, 128, 255}},
};

}  // namespace

std::vector<sampleTexture_t> SampleTextures_Build() {
    std::vector<sampleTexture_t> textures;
    for (const textureRecipe_t &recipe : recipes) {
        const std::vector<uint8_t> rgba = Pattern(recipe.width, recipe.height, recipe.kind, recipe.a, recipe.b);
        sampleTexture_t texture{std::string("textures/sample/") + recipe.name, recipe.width, recipe.height, {}};
        const std::string format = recipe.format;
        if (format == "jpg") {
            texture.path += ".jpg";
            texture.file = JPEG_Encode(recipe.width, recipe.height, rgba.data(), 90);
        } else {
            texture.path += ".tga";
            TgaOptions options;
            // Any format other than jpg, tga10 and tga3 becomes type 2 without complaint. Type 3
            // is greyscale, hence 8 bits; the others keep alpha in 32.
            options.type = format == "tga10" ? 10 : format == "tga3" ? 3 : 2;
            options.bits = options.type == 3 ? 8 : 32;
            texture.file = TGA_Encode(recipe.width, recipe.height, rgba.data(), options);
        }
        textures.push_back(std::move(texture));
    }
    return textures;
}

namespace {

bool WriteFile(const std::string &gameFolder, const std::string &name, const std::vector<uint8_t> &bytes) {
    const std::filesystem::path path = std::filesystem::path(gameFolder) / name;
    std::error_code error;
    // An error here is not looked at: if the folder is missing, opening the file fails next and
    // gives false.
    std::filesystem::create_directories(path.parent_path(), error);
    FILE *f = std::fopen(path.string().c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that the file is closed even after a short write; it also reports
    // bytes that fail only when flushed.
    return std::fclose(f) == 0 && written;
}

}  // namespace

// Stops at the first failure and leaves the files already written in place.
bool SampleTextures_Write(const std::string &gameFolder) {
    for (const sampleTexture_t &texture : SampleTextures_Build())
        if (!WriteFile(gameFolder, texture.path, texture.file)) return false;
    for (const sampleFile_t &file : ShaderScript_SampleFiles())
        if (!WriteFile(gameFolder, file.path, file.bytes)) return false;
    return true;
}

}  // namespace zaln::tools
