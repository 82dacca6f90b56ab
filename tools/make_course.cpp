// Writes the course map and its two area-awareness files, stamped with the
// checksum the collision model computes for the map; with "open", the big
// open level (of the first-load benchmark) instead:
// zaln_make_course <maps folder> [open]  (writes course.bsp, course_b0.aas,
// course_b1.aas, or open.bsp, open_b0.aas, open_b1.aas)
#include <cstdio>
#include <cstring>
#include <string>

#include "common/files.h"
#include "tools/course_map_writer.h"
#include "tools/rooms_world_writer.h"

int main(int argc, char **argv) {
    if (argc != 2 && !(argc == 3 && !std::strcmp(argv[2], "open"))) {
        std::fprintf(stderr, "usage: %s <maps folder> [open]\n", argv[0]);
        return 2;
    }
    const bool open = argc == 3;
    const std::string name = open ? "open" : "course";
    zaln::tools::bspLumps_t lumps;
    zaln::tools::aasWorldLumps_t world;
    if (open) {
        const zaln::tools::openLevelDesc_t desc;
        lumps = zaln::tools::OpenLevel_Map(desc);
        world = zaln::tools::OpenLevel_Areas(desc);
    } else {
        const zaln::tools::courseDesc_t course = zaln::tools::Course_Describe();
        lumps = zaln::tools::Course_BuildMap(course);
        world = zaln::tools::Course_BuildAreas(course);
    }
    const std::vector<uint8_t> map = zaln::tools::BSP_Write(lumps);
    const std::string folder = argv[1];
    std::FILE *out = std::fopen((folder + "/" + name + ".bsp").c_str(), "wb");
    if (!out || std::fwrite(map.data(), 1, map.size(), out) != map.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "%s: could not write %s/%s.bsp\n", argv[0], folder.c_str(), name.c_str());
        return 1;
    }
    const int checksum = Com_MD4Digest32(map.data(), static_cast<int>(map.size()));
    for (const std::string &file : {name + "_b0.aas", name + "_b1.aas"}) {
        if (!zaln::tools::AAS_WriteFile(folder + "/" + file, world, checksum)) {
            std::fprintf(stderr, "%s: could not write %s/%s\n", argv[0], folder.c_str(), file.c_str());
            return 1;
        }
    }
    return 0;
}
