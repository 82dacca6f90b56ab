// zaln_routecache: route cache files for tests.
//
//   zaln_routecache older IN OUT   writes IN as a writer gave it before the
//                                  records carried their routes word
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/route_cache_writer.h"

int main(int argc, char **argv) {
    if (argc != 4 || std::strcmp(argv[1], "older") != 0) {
        std::fprintf(stderr, "usage: zaln_routecache older IN OUT\n");
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string older = zaln::tools::RouteCache_AsOlderWriter(bytes);
    if (!in || older.empty()) {
        std::fprintf(stderr, "zaln_routecache: %s is not a route cache file\n", argv[2]);
        return 1;
    }
    std::ofstream out(argv[3], std::ios::binary);
    out.write(older.data(), static_cast<std::streamsize>(older.size()));
    if (!out.flush()) {
        std::fprintf(stderr, "zaln_routecache: couldn't write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
