// Writes the sample map: zaln_make_sample_map <output.bsp> [SPOT_CLASS]
// With SPOT_CLASS its player spots are of that class in place of
// "info_player_deathmatch" (an unknown class such as "info_notnull" leaves
// the map without any).
// Or a map of the size of a game's, ROOMS x ROOMS rooms of the sample
// shaders: zaln_make_sample_map --large ROOMS <output.bsp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/large_map_writer.h"
#include "tools/sample_map_writer.h"

int main(int argc, char **argv) {
    const bool large = argc == 4 && !std::strcmp(argv[1], "--large");
    if (!large && argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s <output.bsp> [SPOT_CLASS]\n       %s --large ROOMS <output.bsp>\n",
                     argv[0], argv[0]);
        return 2;
    }
    const char *path = large ? argv[3] : argv[1];
    const zaln::tools::bspLumps_t map = large       ? zaln::tools::LargeMap_Build(std::atoi(argv[2]))
                                        : argc == 3 ? zaln::tools::SampleMap_BuildWithSpots(argv[2])
                                                    : zaln::tools::SampleMap_Build();
    if (!zaln::tools::BSP_WriteFile(path, map)) {
        std::fprintf(stderr, "%s: could not write %s\n", argv[0], path);
        return 1;
    }
    return 0;
}
