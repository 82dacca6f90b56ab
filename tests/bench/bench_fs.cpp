// Filesystem benchmarks: exact lookup of a name in a pak of 50,000 entries,
// and reading a 64 MB entry through FS_Read against libzip directly (the
// ratio should be close to 1).
#include <benchmark/benchmark.h>
#include <zip.h>

#include <string>
#include <vector>

#include "tests/common/fs_test_util.h"

namespace {

// Builds one temporary game folder holding two paks, then times name lookups in the first and
// whole reads of the second. The folder is made once, on first use, and shared by the benchmarks;
// each asks for it before its timed loop, so building it is not measured. The two read benchmarks
// go through the same pak in chunks of the same size, which makes their throughputs comparable.
constexpr int kLookupEntries = 50000;
constexpr size_t kBigEntryBytes = 64u << 20;
constexpr int kChunk = 65536;

std::string EntryName(int i) { return "models/players/p" + std::to_string(i % 97) + "/skin" + std::to_string(i) + ".tga"; }

struct BenchGame {
    zaln::tools::GameFolderBuilder folder{"zaln-bench-fs"};
    std::string bigPak;

    BenchGame() {
        zaln::test::StartFilesystemCore();
        folder.WriteDefaultConfig();
        zaln::tools::Pk3Writer many;
        for (int i = 0; i < kLookupEntries; i++) many.Add(EntryName(i), "x", zaln::tools::Pk3Method::Store);
        many.WriteRaw(folder.Path("main/many.pk3"));

        std::string big(kBigEntryBytes, '\0');
        uint32_t state = 12345;
        // The fixed seed gives the same bytes on every run. Each byte is one of 16 letters, a to
        // p, so it carries at most 4 bits.
        for (size_t i = 0; i < big.size(); i++) {
            state = state * 1103515245u + 12345u;
            big[i] = char('a' + ((state >> 16) % 16));  // compresses, but not to nothing
        }
        bigPak = folder.Path("main/big.pk3");
        zaln::tools::Pk3Writer one;
        one.Add("big.dat", big);
        one.Write(bigPak);
        zaln::test::Remount(folder);
    }
};

BenchGame &Game() {
    static BenchGame game;
    return game;
}

void BM_ExactLookupIn50000Entries(benchmark::State &state) {
    Game();
    std::vector<std::string> names;
    // 7919 shares no factor with 50000, so the 1024 names are distinct and scattered over the pak:
    // i = 7 gives 55433 % 50000 = entry 5433.
    for (int i = 0; i < 1024; i++) names.push_back(EntryName((i * 7919) % kLookupEntries));
    size_t i = 0;
    int64_t found = 0;
    for (auto _ : state) {
        // The mask wraps the index at the 1024 names. The check after the loop holds only if the
        // calls return 1 on average.
        found += FS_FOpenFileRead(names[i++ & 1023].c_str(), nullptr, 0);
    }
    if (found != state.iterations()) state.SkipWithError("a name was not found");
}
BENCHMARK(BM_ExactLookupIn50000Entries);

void BM_Read64MBThroughFSRead(benchmark::State &state) {
    Game();
    std::vector<char> buffer(kChunk);
    for (auto _ : state) {
        fsHandle_t h = 0;
        int length = FS_FOpenFileRead("big.dat", &h, 1);
        int total = 0, got;
        while ((got = FS_Read(buffer.data(), kChunk, h)) > 0) total += got;
        FS_CloseHandle(h);
        if (total != length) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBigEntryBytes));
}
BENCHMARK(BM_Read64MBThroughFSRead)->Unit(benchmark::kMillisecond);

void BM_Read64MBWithLibzip(benchmark::State &state) {
    const std::string path = Game().bigPak;
    std::vector<char> buffer(kChunk);
    for (auto _ : state) {
        int error = 0;
        // Opening and closing the archive is inside the timed loop, so it counts towards the
        // libzip figure.
        zip_t *zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
        // Index 0 is big.dat, the only entry added to this pak.
        zip_file_t *file = zip ? zip_fopen_index(zip, 0, 0) : nullptr;
        size_t total = 0;
        // zip_fread gives 0 at the end and -1 on an error; both stop the loop, and the size check
        // below catches a read that ended early.
        zip_int64_t got;
        while (file && (got = zip_fread(file, buffer.data(), kChunk)) > 0) total += size_t(got);
        if (file) zip_fclose(file);
        if (zip) zip_discard(zip);
        if (total != kBigEntryBytes) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBigEntryBytes));
}
BENCHMARK(BM_Read64MBWithLibzip)->Unit(benchmark::kMillisecond);

}  // namespace
