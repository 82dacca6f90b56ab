// Writes the sample game's models, skins and their textures:
// zaln_make_sample_models <game folder>
#include <cstdio>

#include "tools/model_writer.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <game folder>\n", argv[0]);
        return 2;
    }
    if (!zaln::tools::SampleModels_Write(argv[1])) {
        std::fprintf(stderr, "%s: could not write the models below %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
