// zaln_demo: moves the message numbers of a recorded demo, for scripts.
//
//   zaln_demo move IN OUT RECORD NUMBER
//
// Writes OUT with the records of IN, every message number moved by one
// amount (modulo 2^32) so that record RECORD (1 the first, the gamestate)
// carries NUMBER; prints the amount as an unsigned number, which a script
// subtracts (modulo 2^32) from the numbers the client game shows to find
// the recorded ones.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/demo_writer.h"

int main(int argc, char **argv) {
    if (argc != 6 || strcmp(argv[1], "move") != 0) {
        std::fprintf(stderr, "usage: zaln_demo move IN OUT RECORD NUMBER\n");
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "zaln_demo: cannot read %s\n", argv[2]);
        return 1;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bool ended = false;
    zaln::tools::DemoFile demo;
    demo.records = zaln::tools::DEMO_Decode(bytes, &ended);
    const long record = std::strtol(argv[4], nullptr, 10);
    if (record < 1 || static_cast<size_t>(record) > demo.records.size()) {
        std::fprintf(stderr, "zaln_demo: %s has %zu records, not %ld\n", argv[2], demo.records.size(), record);
        return 1;
    }
    demo.endMarker = ended;
    const int32_t number = static_cast<int32_t>(std::strtoll(argv[5], nullptr, 10));
    const uint32_t shift = zaln::tools::DEMO_MoveNumbers(demo.records, static_cast<size_t>(record - 1), number);
    if (!zaln::tools::DEMO_WriteFile(argv[3], demo)) {
        std::fprintf(stderr, "zaln_demo: cannot write %s\n", argv[3]);
        return 1;
    }
    std::printf("%u\n", shift);
    return 0;
}
