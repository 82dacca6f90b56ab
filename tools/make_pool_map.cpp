// Writes an island-in-a-pool map (pool_map_writer.h) and its first
// area-awareness file, stamped with the checksum the collision model
// computes for the map:
// zaln_make_pool_map <maps folder> <name> <lava|slime|water|empty> [depth]
// (writes <name>.bsp and <name>_b0.aas)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/files.h"
#include "tools/pool_map_writer.h"

// Checks all arguments before building anything, so a usage error (exit 2) leaves no files behind.
// A failed write exits with 1, and a failure on the area file leaves the map already in place.
int main(int argc, char **argv) {
    zaln::tools::poolMapDesc_t desc;
    bool known = argc == 4 || argc == 5;
    if (known) {
        const char *fill = argv[3];
        if (!std::strcmp(fill, "lava")) desc.fill = zaln::tools::POOL_LAVA;
        else if (!std::strcmp(fill, "slime")) desc.fill = zaln::tools::POOL_SLIME;
        else if (!std::strcmp(fill, "water")) desc.fill = zaln::tools::POOL_WATER;
        else if (!std::strcmp(fill, "empty")) desc.fill = zaln::tools::POOL_EMPTY;
        else known = false;
    }
    if (known && argc == 5) {
        char *end = nullptr;
        desc.depth = std::strtof(argv[4], &end);
        // The whole argument has to parse, so "12x" is refused, and the depth must exceed the
        // liquid's gap. Without the argument desc keeps its default depth.
        known = end != argv[4] && !*end && desc.depth > zaln::tools::POOL_LIQUID_GAP;
    }
    if (!known) {
        std::fprintf(stderr, "usage: %s <maps folder> <name> <lava|slime|water|empty> [depth]\n", argv[0]);
        return 2;
    }
    const std::string path = std::string(argv[1]) + "/" + argv[2];
    const std::vector<uint8_t> map = zaln::tools::BSP_Write(zaln::tools::PoolMap_Build(desc));
    std::FILE *out = std::fopen((path + ".bsp").c_str(), "wb");
    // The close is checked as well, since buffered data may fail to reach the disk only then.
    if (!out || std::fwrite(map.data(), 1, map.size(), out) != map.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "%s: could not write %s.bsp\n", argv[0], path.c_str());
        return 1;
    }
    // Taken over the very bytes written above; the areas come from the same desc, so map and area
    // file agree.
    const int checksum = Com_MD4Digest32(map.data(), static_cast<int>(map.size()));
    if (!zaln::tools::AAS_WriteFile(path + "_b0.aas", zaln::tools::PoolMap_Areas(desc), checksum)) {
        std::fprintf(stderr, "%s: could not write %s_b0.aas\n", argv[0], path.c_str());
        return 1;
    }
    return 0;
}
