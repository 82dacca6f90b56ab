// Writes the area-awareness files of the sample map, stamped with the
// checksum the collision model computes for the map the build writes:
// zaln_make_sample_aas <maps folder>  (writes sample_b0.aas, sample_b1.aas)
#include <cstdio>
#include <string>

#include "common/files.h"
#include "tools/aas_writer.h"
#include "tools/sample_map_writer.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <maps folder>\n", argv[0]);
        return 2;
    }
    const std::vector<uint8_t> map = zaln::tools::BSP_Write(zaln::tools::SampleMap_Build());
    const int checksum = Com_MD4Digest32(map.data(), static_cast<int>(map.size()));
    const zaln::tools::aasWorldLumps_t world = zaln::tools::SampleMap_DescribeAreas().Build();
    for (const char *name : {"sample_b0.aas", "sample_b1.aas"}) {
        const std::string path = std::string(argv[1]) + "/" + name;
        if (!zaln::tools::AAS_WriteFile(path, world, checksum)) {
            std::fprintf(stderr, "%s: could not write %s\n", argv[0], path.c_str());
            return 1;
        }
    }
    return 0;
}
