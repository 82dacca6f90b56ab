// Mounting a pk3 from arbitrary bytes: the directory, the name table, the
// checksums and the streaming of every entry must never crash or leak.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/common/fs_test_util.h"

namespace {
std::string pakPath;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    zaln::test::StartFilesystemCore();
    // Static, so the builder outlives this call: every later run writes to the path taken from it
    // here.
    static zaln::tools::GameFolderBuilder scratch("zaln-fuzz-pak");
    pakPath = scratch.Path("fuzz.pk3");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!zaln::tools::WriteWholeFile(pakPath, std::string(reinterpret_cast<const char *>(data), size))) return 0;
    try {
        pakRecord_t *pak = FS_LoadPakArchive(pakPath.c_str(), "fuzz.pk3");
        if (!pak) return 0;
        std::vector<char> buffer(4096);
        for (int i = 0; i < pak->entryCount && i < 64; i++) {
            const pakEntry_t &entry = pak->entries[i];
            // Every listed name must be found again by lookup. With duplicate names any match will
            // do, since only a null result traps.
            if (FS_FindPakEntry(pak, entry.name) == nullptr) __builtin_trap();
            pakEntryInfo_t info = pak->archive->get_entry_info(entry.index);
            if (!FS_PakEntryReadable(info, pak->archive->archive_size())) continue;
            pakEntryStream_t *stream = pak->archive->open_entry(entry.index);
            int total = 0, got;
            // A read of 0 or less ends the stream. The cap is tested before each read, so the
            // total can pass 65536 by less than one 4096-byte buffer.
            while (total < 65536 && (got = pak->archive->read_entry(stream, buffer.data(), int(buffer.size()))) > 0)
                total += got;
            // Only a stream that ended below the cap is compared: an entry declaring 10 bytes that
            // yields 12 traps.
            if (uint64_t(total) > info.uncompressedSize && total < 65536) __builtin_trap();
            PakArchive::entry_ends_cleanly(stream);
            PakArchive::free_entry(stream);
        }
        FS_FreePakArchive(pak);
    } catch (const zaln::EngineError &) {
        Com_ClearErrorState();
    }
    return 0;
}
