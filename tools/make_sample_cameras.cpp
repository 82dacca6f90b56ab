// Writes the sample game's camera files below a game folder.
#include <cstdio>

#include "tools/camera_writer.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zaln_make_sample_cameras GAMEFOLDER\n");
        return 2;
    }
    if (!zaln::tools::CameraFile_WriteSample(argv[1])) {
        std::fprintf(stderr, "cannot write the sample cameras below %s\n", argv[1]);
        return 1;
    }
    return 0;
}
