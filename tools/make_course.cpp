// Writes the course map and its two area-awareness files, stamped with the
// checksum the collision model computes for the map:
// zaln_make_course <maps folder>  (writes course.bsp, course_b0.aas, course_b1.aas)
#include <cstdio>
#include <string>

#include "common/files.h"
#include "tools/course_map_writer.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <maps folder>\n", argv[0]);
        return 2;
    }
    const zaln::tools::courseDesc_t course = zaln::tools::Course_Describe();
    const std::vector<uint8_t> map = zaln::tools::BSP_Write(zaln::tools::Course_BuildMap(course));
    const std::string folder = argv[1];
    std::FILE *out = std::fopen((folder + "/course.bsp").c_str(), "wb");
    if (!out || std::fwrite(map.data(), 1, map.size(), out) != map.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "%s: could not write %s/course.bsp\n", argv[0], folder.c_str());
        return 1;
    }
    const int checksum = Com_MD4Digest32(map.data(), static_cast<int>(map.size()));
    const zaln::tools::aasWorldLumps_t world = zaln::tools::Course_BuildAreas(course);
    for (const char *name : {"course_b0.aas", "course_b1.aas"}) {
        if (!zaln::tools::AAS_WriteFile(folder + "/" + name, world, checksum)) {
            std::fprintf(stderr, "%s: could not write %s/%s\n", argv[0], folder.c_str(), name);
            return 1;
        }
    }
    return 0;
}
