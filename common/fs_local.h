// The filesystem's private records: the pak reader, the search path, the
// handle table and the pure lists. Only common/fs_*.cpp include this.
#pragma once

#include <cstdio>
#include <string>

#include <zip.h>

#include "common/files.h"

struct cvarEntry_t;

// ---------------------------------------------------------------------------
// The pak reader

// The description of one entry of a pak's central directory. Sizes are kept
// whole: an entry whose size does not fit an int is never readable.
struct pakEntryInfo_t {
    std::string name;
    uint32_t crc32 = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint16_t method = 0;
    bool isDirectory = false;
    bool isEncrypted = false;
    bool isSupported = false;
};

// One entry being inflated.
struct pakEntryStream_t {
    zip_file_t *file;
    int bytesRead;
    uint64_t size;  // declared uncompressed size: reads never go past it
};

// A pk3 opened through libzip over the archive's own buffered file stream,
// whose reads the archive tracks so that sequential reads never seek. It is
// reference counted: the mounted pak holds it, and so does every handle
// reading an entry through it, so that a filesystem restart never pulls an
// archive from under an open handle.
class PakArchive {
public:
    PakArchive();
    ~PakArchive();
    PakArchive(const PakArchive &) = delete;
    PakArchive &operator=(const PakArchive &) = delete;

    bool open(const char *osPath);
    void close();
    bool is_open() const { return open_; }
    int entry_count() const { return entryCount_; }
    int64_t archive_size() const { return size_; }
    pakEntryInfo_t get_entry_info(int index) const;
    // Name of one entry (raw bytes) or null.
    const char *entry_name(int index) const;
    pakEntryStream_t *open_entry(int index);
    // Bytes delivered (short at the end of the entry), 0 on any failure.
    int read_entry(pakEntryStream_t *stream, void *buffer, int count);
    // After the last byte: true when the stream ends cleanly there (no
    // extra data, the stored CRC-32 matches), false otherwise.
    static bool entry_ends_cleanly(pakEntryStream_t *stream);
    static void free_entry(pakEntryStream_t *stream);
    // Reads count bytes at offset of the archive file; the short count at
    // its end, 0 on failure.
    int64_t read_callback(uint64_t offset, void *buffer, uint64_t count);

    int refs = 1;

private:
    static zip_int64_t source_callback(void *userdata, void *data, zip_uint64_t length, zip_source_cmd_t command);

    bool open_ = false;
    zip_t *zip_ = nullptr;
    std::FILE *stream_ = nullptr;
    uint64_t position_ = 0;
    bool positionKnown_ = false;
    int64_t size_ = 0;
    int entryCount_ = 0;
    uint64_t sourcePosition_ = 0;  // where libzip believes its source stands
    zip_error_t error_;
};

PakArchive *PakArchive_New();
// Drops one reference; the last one closes and deletes the archive.
void PakArchive_Delete(PakArchive *archive);
inline void PakArchive_Retain(PakArchive *archive) { archive->refs++; }
// Whether an entry's declared sizes allow reading it: it fits an int, is not
// encrypted, uses a method the reader knows, and its sizes are possible.
bool FS_PakEntryReadable(const pakEntryInfo_t &info, int64_t archiveSize);

struct pakEntry_t {
    char *name;  // lower-cased, inside the record's name block
    int index;   // zip entry
    pakEntry_t *next;
};

struct pakRecord_t {
    char osName[MAX_OSPATH];
    char baseName[MAX_OSPATH];
    char gameFolder[MAX_OSPATH];
    PakArchive *archive;
    int checksum;
    int pureChecksum;
    int entryCount;
    int useFlags;
    int hashSize;
    pakEntry_t **hashTable;
    pakEntry_t *entries;
};

// The entry of name in pak (compared as FS_ComparePathNames), or null.
pakEntry_t *FS_FindPakEntry(const pakRecord_t *pak, const char *name);

// ---------------------------------------------------------------------------
// Search path

struct searchDir_t {
    char root[MAX_OSPATH];
    char folder[MAX_OSPATH];
};

struct searchEntry_t {
    searchEntry_t *next;
    pakRecord_t *pak;
    searchDir_t *dir;
};

// ---------------------------------------------------------------------------
// Handle table

struct openFile_t {
    std::FILE *plain;
    PakArchive *archive;
    pakEntryStream_t *entry;
    int ownsArchive;
    int flushEachWrite;
    int recordedLength;
    int entryIndex;
    int isPak;
    char name[MAX_OSPATH];
};

// ---------------------------------------------------------------------------
// Pure lists

struct fsPureList_t {
    int count;
    int checksums[FS_MAX_PURE_PAKS];
    int nameCount;
    char *names[FS_MAX_PURE_PAKS];
};

// ---------------------------------------------------------------------------
// The filesystem's state

struct fsState_t {
    searchEntry_t *searchPath;
    char gameFolder[MAX_OSPATH];
    char lastValidBase[MAX_OSPATH];
    char lastValidGame[MAX_OSPATH];
    int checksumFeed;
    int pk3FileTotal;  // entries of the mounted paks ("%d files in pk3 files")
    int reordered;
    openFile_t handles[FS_MAX_HANDLES];
    int pendingLoads;
    int searchFilter;  // FS_OpenReadWithFilter's, for the one open it makes
    int looseFileMarker;
    fsPureList_t pureLoaded;
    fsPureList_t pureReferenced;
};

extern fsState_t fsState;

// The filter of the search under way. The single-player program has none:
// every search there looks at the paks and the directories.
inline int FS_SearchFilter() {
    if constexpr (zaln::kIsSinglePlayer) return 0;
    return fsState.searchFilter;
}

extern cvarEntry_t *fs_debug, *fs_copyfiles, *fs_cdpath, *fs_basepath, *fs_basegame, *fs_homepath, *fs_game;

// Fatal unless the search path exists.
void FS_RequireReady();
// The name without one leading '/' or '\\'.
const char *FS_SkipLeadingSlash(const char *name);
// Whether name contains ".." or "::".
bool FS_IsRelativeOrDrive(const char *name);
// Whether name ends with ending, ignoring case.
bool FS_EndsWithNoCase(const char *name, const char *ending);
// Whether a plain directory may serve name while a pure list is set.
bool FS_PureAllowsLooseFile(const char *name);
// Opens an OS path for reading in binary mode.
std::FILE *FS_OpenOSFileRead(const char *osPath);
// The cvar string (or "" when not registered).
const char *FS_CvarString(const cvarEntry_t *cvar);
