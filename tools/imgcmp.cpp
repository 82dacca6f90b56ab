// zaln_imgcmp: compares two images pixel by pixel, for the renderer's pixel
// tests: PNG images of the project's own writer, or uncompressed true-colour
// TGA files (the renderer's screenshots).
//
//   zaln_imgcmp A.png|A.tga B.png|B.tga [TOLERANCE [FRACTION]]
//   zaln_imgcmp topng A.tga OUT.png     writes the image as a PNG
//
// A pixel differs when any of its red, green and blue values differ by more
// than TOLERANCE (default 2). The images match when they have the same size
// and at most FRACTION (default 0) of their pixels differ. Prints the count
// and the largest difference; exits 0 on a match, 1 otherwise.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/png_writer.h"

namespace {

// An uncompressed true-colour TGA (24 or 32 bits), rows top first.
bool ReadTGA(const char *path, int *width, int *height, int *channels, std::vector<uint8_t> *pixels) {
    FILE *f = std::fopen(path, "rb");
    if (!f) return false;
    std::vector<uint8_t> file;
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), f)) > 0) file.insert(file.end(), buffer, buffer + got);
    std::fclose(f);
    if (file.size() < 18 || file[2] != 2 || (file[16] != 24 && file[16] != 32)) return false;
    *width = file[12] | file[13] << 8;
    *height = file[14] | file[15] << 8;
    *channels = file[16] / 8;
    const bool topFirst = (file[17] & 0x20) != 0;
    const size_t start = 18 + file[0], row = static_cast<size_t>(*width) * *channels;
    if (file.size() < start + row * static_cast<size_t>(*height)) return false;
    pixels->resize(row * static_cast<size_t>(*height));
    for (int y = 0; y < *height; y++) {
        const uint8_t *in = &file[start + row * static_cast<size_t>(topFirst ? y : *height - 1 - y)];
        uint8_t *out = &(*pixels)[row * static_cast<size_t>(y)];
        for (int x = 0; x < *width; x++) {
            // Stored blue, green, red (, alpha).
            out[x * *channels] = in[x * *channels + 2];
            out[x * *channels + 1] = in[x * *channels + 1];
            out[x * *channels + 2] = in[x * *channels];
            if (*channels == 4) out[x * 4 + 3] = in[x * 4 + 3];
        }
    }
    return true;
}

bool ReadImage(const std::string &path, int *width, int *height, int *channels, std::vector<uint8_t> *pixels) {
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".tga") == 0)
        return ReadTGA(path.c_str(), width, height, channels, pixels);
    return zaln::tools::PNG_Read(path.c_str(), width, height, channels, pixels);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: zaln_imgcmp A.png|A.tga B.png|B.tga [tolerance [fraction]]\n");
        return 2;
    }
    if (std::string(argv[1]) == "topng") {
        int width = 0, height = 0, channels = 0;
        std::vector<uint8_t> pixels;
        if (argc != 4 || !ReadImage(argv[2], &width, &height, &channels, &pixels)) return 2;
        return zaln::tools::PNG_Write(argv[3], width, height, channels, pixels.data()) ? 0 : 1;
    }
    const int tolerance = argc > 3 ? std::atoi(argv[3]) : 2;
    const double fraction = argc > 4 ? std::atof(argv[4]) : 0.0;
    int width[2], height[2], channels[2];
    std::vector<uint8_t> pixels[2];
    for (int i = 0; i < 2; i++) {
        if (!ReadImage(argv[1 + i], &width[i], &height[i], &channels[i], &pixels[i])) {
            std::fprintf(stderr, "zaln_imgcmp: cannot read %s\n", argv[1 + i]);
            return 2;
        }
    }
    if (width[0] != width[1] || height[0] != height[1]) {
        std::printf("sizes differ: %dx%d and %dx%d\n", width[0], height[0], width[1], height[1]);
        return 1;
    }
    const long total = static_cast<long>(width[0]) * height[0];
    long differing = 0;
    int largest = 0, firstX = -1, firstY = -1;
    for (long p = 0; p < total; p++) {
        int worst = 0;
        for (int c = 0; c < 3; c++) {
            const int d = std::abs(pixels[0][p * channels[0] + c] - pixels[1][p * channels[1] + c]);
            if (d > worst) worst = d;
        }
        if (worst > largest) largest = worst;
        if (worst > tolerance) {
            if (differing++ == 0) {
                firstX = static_cast<int>(p % width[0]);
                firstY = static_cast<int>(p / width[0]);
            }
        }
    }
    std::printf("%ld of %ld pixels differ by more than %d (largest difference %d", differing, total, tolerance,
                largest);
    if (differing) std::printf(", first at %d,%d", firstX, firstY);
    std::printf(")\n");
    return static_cast<double>(differing) <= fraction * static_cast<double>(total) ? 0 : 1;
}
