// zaln_imgcmp: compares two PNG images of the project's own writer pixel by
// pixel, for the renderer's pixel tests.
//
//   zaln_imgcmp A.png B.png [TOLERANCE [FRACTION]]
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

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: zaln_imgcmp A.png B.png [tolerance [fraction]]\n");
        return 2;
    }
    const int tolerance = argc > 3 ? std::atoi(argv[3]) : 2;
    const double fraction = argc > 4 ? std::atof(argv[4]) : 0.0;
    int width[2], height[2], channels[2];
    std::vector<uint8_t> pixels[2];
    for (int i = 0; i < 2; i++) {
        if (!zaln::tools::PNG_Read(argv[1 + i], &width[i], &height[i], &channels[i], &pixels[i])) {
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
