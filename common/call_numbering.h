// A program's numbering of a module's system calls as a table from the
// module's number to the service: runs of numbers, each naming the service
// of its first number, the rest following on. Numbers outside every run
// are unassigned (-1).
#pragma once

#include <array>
#include <cstddef>

struct callNumberRun_t {
    int first, last, firstService;
};

template <int COUNT, std::size_t RUNS>
constexpr std::array<int, COUNT> Com_BuildCallTable(const callNumberRun_t (&runs)[RUNS]) {
    std::array<int, COUNT> table{};
    for (int &service : table) service = -1;
    for (const callNumberRun_t &run : runs) {
        for (int n = run.first; n <= run.last; n++) table[n] = run.firstService + (n - run.first);
    }
    return table;
}
