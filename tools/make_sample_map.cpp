// Writes the sample map: zaln_make_sample_map <output.bsp>
#include <cstdio>

#include "tools/sample_map_writer.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.bsp>\n", argv[0]);
        return 2;
    }
    if (!zaln::tools::BSP_WriteFile(argv[1], zaln::tools::SampleMap_Build())) {
        std::fprintf(stderr, "%s: could not write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
