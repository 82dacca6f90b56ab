// The pure-server lists from a server's system info: checksum and name
// strings of any content, the missing-pak lists built from them and the
// pure rule over the mounted paks.
#include <cstdint>
#include <string>

#include "tests/common/fs_test_util.h"

namespace {

// Splits the input at its first two newlines: checksums, names, the rest.
void SplitInput(const std::string &input, std::string *a, std::string *b, std::string *c) {
    // Without a newline this is npos, so the whole input becomes the checksums, and b and c keep
    // the empty strings the caller passed in.
    size_t first = input.find('\n');
    *a = input.substr(0, first);
    if (first == std::string::npos) return;
    // With the lines "12", "ab" and "z", first is 2 and second is 5, so the names take 5 - 2 - 1 =
    // 2 characters.
    size_t second = input.find('\n', first + 1);
    *b = input.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    if (second != std::string::npos) *c = input.substr(second + 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    zaln::test::StartFilesystemCore();
    static zaln::tools::GameFolderBuilder game("zaln-fuzz-pure");
    game.WriteDefaultConfig();
    game.WritePk3("main/pak1.pk3", zaln::tools::Pk3Writer().Add("a.txt", "a"));
    game.WritePk3("mymod/extra.pk3", zaln::tools::Pk3Writer().Add("b.txt", "b"));
    zaln::test::MountOptions options;
    options.game = "mymod";
    zaln::test::Remount(game, options);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string input(reinterpret_cast<const char *>(data), size);
    std::string sums, names, rest;
    SplitInput(input, &sums, &names, &rest);
    try {
        // Each part goes on as a C string, so a zero byte inside it ends it there.
        FS_ParseChecksumToken(sums.c_str());
        FS_SetPureReferencedList(sums.c_str(), names.c_str());
        // The 32-byte buffer lets even a short input reach the case where the list runs out of
        // room.
        char small[32], big[FS_LIST_BUFFER_SIZE];
        FS_ListMissingPaks(small, sizeof(small), 1);
        FS_ListMissingPaks(big, sizeof(big), 0);
        FS_ListMissingPaks(big, sizeof(big), 1);
        FS_SetPureLoadedList(rest.c_str(), names.c_str());
        for (searchEntry_t *s = fsState.searchPath; s; s = s->next) {
            // Entries without a pak have nothing to check against the list.
            if (s->pak) FS_PakOnPureList(s->pak);
        }
        FS_LookupPakFile("a.txt", nullptr);
        FS_ListReferencedPakPureSums();
        FS_PakIsMounted(names.c_str());
        FS_IsBasePak(names.c_str(), "main");
        zaln::test::TakeOutput();
    } catch (const zaln::EngineError &) {
        Com_ClearErrorState();
    }
    // This state outlives the call. It is put back after the catch so that a refused input passes
    // here too; otherwise one input's lists would still apply to the next.
    fsState.reordered = 0;
    FS_SetPureLoadedList("", "");
    FS_SetPureReferencedList("", "");
    return 0;
}
