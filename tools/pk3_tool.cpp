// zaln_pk3: writes a pk3 archive from files, for scripts and sample data.
//
//   zaln_pk3 OUT.pk3 [-0] NAME=FILE ... [FOLDER/] ...
//
// Each NAME=FILE adds the bytes of FILE under NAME, in the order given;
// "-0" stores the entries that follow instead of deflating them; an argument
// ending in '/' without '=' adds a folder entry.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/pk3_writer.h"

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: zaln_pk3 OUT.pk3 [-0] NAME=FILE ... [FOLDER/] ...\n");
        return 2;
    }
    zaln::tools::Pk3Writer pk3;
    zaln::tools::Pk3Method method = zaln::tools::Pk3Method::Deflate;
    for (int i = 2; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "-0") {
            method = zaln::tools::Pk3Method::Store;
            continue;
        }
        size_t equals = arg.find('=');
        if (equals == std::string::npos) {
            if (arg.empty() || arg.back() != '/') {
                std::fprintf(stderr, "zaln_pk3: %s is neither NAME=FILE nor FOLDER/\n", arg.c_str());
                return 2;
            }
            pk3.AddDirectory(arg);
            continue;
        }
        std::string data;
        if (!zaln::tools::ReadWholeFile(arg.substr(equals + 1), &data)) {
            std::fprintf(stderr, "zaln_pk3: cannot read %s\n", arg.substr(equals + 1).c_str());
            return 1;
        }
        pk3.Add(arg.substr(0, equals), data, method);
    }
    if (!pk3.Write(argv[1])) {
        std::fprintf(stderr, "zaln_pk3: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
