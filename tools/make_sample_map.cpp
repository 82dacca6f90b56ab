// Writes the sample map: zaln_make_sample_map <output.bsp> [SPOT_CLASS]
// With SPOT_CLASS its player spots are of that class in place of
// "info_player_deathmatch" (an unknown class such as "info_notnull" leaves
// the map without any).
// Or a map of the size of a game's, ROOMS x ROOMS rooms of the sample
// shaders: zaln_make_sample_map --large ROOMS <output.bsp>
// Or the sample map with one fault that the renderer refuses and the
// collision model does not read: zaln_make_sample_map --damaged KIND
// <output.bsp>, KIND "indexes" (the triangle soups' draw indexes point past
// their vertexes; the patches before them are built when the loader meets
// them) or "fog" (the fog names brush 99999).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/large_map_writer.h"
#include "tools/sample_map_writer.h"

namespace {

bool Damage(const char *kind, zaln::tools::bspLumps_t *map) {
    if (!std::strcmp(kind, "indexes")) {
        bool damaged = false;
        for (const mapSurface_t &s : map->surfaces) {
            if (s.surfaceType != MAPSURF_TRIANGLE_SOUP) continue;
            for (int i = 0; i < s.numIndexes; i++)
                map->drawIndexes[static_cast<size_t>(s.firstIndex + i)] = s.numVerts + i;
            damaged = true;
        }
        return damaged;
    }
    if (!std::strcmp(kind, "fog")) {
        if (map->fogs.empty()) return false;
        map->fogs[0].brushNum = 99999;
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char **argv) {
    const bool large = argc == 4 && !std::strcmp(argv[1], "--large");
    const bool damaged = argc == 4 && !std::strcmp(argv[1], "--damaged");
    if (!large && !damaged && argc != 2 && argc != 3) {
        std::fprintf(stderr,
                     "usage: %s <output.bsp> [SPOT_CLASS]\n       %s --large ROOMS <output.bsp>\n"
                     "       %s --damaged indexes|fog <output.bsp>\n",
                     argv[0], argv[0], argv[0]);
        return 2;
    }
    const char *path = large || damaged ? argv[3] : argv[1];
    zaln::tools::bspLumps_t map = large       ? zaln::tools::LargeMap_Build(std::atoi(argv[2]))
                                  : argc == 3 ? zaln::tools::SampleMap_BuildWithSpots(argv[2])
                                              : zaln::tools::SampleMap_Build();
    if (damaged && !Damage(argv[2], &map)) {
        std::fprintf(stderr, "%s: no damage of kind %s\n", argv[0], argv[2]);
        return 2;
    }
    if (!zaln::tools::BSP_WriteFile(path, map)) {
        std::fprintf(stderr, "%s: could not write %s\n", argv[0], path);
        return 1;
    }
    return 0;
}
