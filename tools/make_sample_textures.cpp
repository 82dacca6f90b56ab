// Writes the sample game's textures: zaln_make_sample_textures <game folder>
#include <cstdio>

#include "tools/sample_textures.h"

// Exits with 2 on a wrong argument count and 1 when SampleTextures_Write fails, so a build step
// can tell them apart.
int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <game folder>\n", argv[0]);
        return 2;
    }
    if (!zaln::tools::SampleTextures_Write(argv[1])) {
        std::fprintf(stderr, "%s: could not write the textures below %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
