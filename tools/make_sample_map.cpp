// Writes the sample map: zaln_make_sample_map <output.bsp> [SPOT_CLASS]
// With SPOT_CLASS its player spots are of that class in place of
// "info_player_deathmatch" (an unknown class such as "info_notnull" leaves
// the map without any).
#include <cstdio>

#include "tools/sample_map_writer.h"

int main(int argc, char **argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s <output.bsp> [SPOT_CLASS]\n", argv[0]);
        return 2;
    }
    const zaln::tools::bspLumps_t lumps =
        argc == 3 ? zaln::tools::SampleMap_BuildWithSpots(argv[2]) : zaln::tools::SampleMap_Build();
    if (!zaln::tools::BSP_WriteFile(argv[1], lumps)) {
        std::fprintf(stderr, "%s: could not write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
