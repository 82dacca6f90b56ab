// Pak archives: the pk3 reader over libzip, entry streams, and the mounting
// of one pak with its name table and its two checksums.

#include <climits>
#include <vector>

#include "common/fs_local.h"
#include "common/memory.h"
#include "common/text.h"

namespace {

// Deflate cannot expand one compressed byte into more than about 1032
// bytes; an entry declaring more than that is lying about its size.
constexpr uint64_t kMaxInflateRatio = 1032;
// Leaves room for very small entries: 10 compressed bytes may declare up to 10 * 1032 + 1024 =
// 11344 bytes.
constexpr uint64_t kInflateSlack = 1024;
// The end-of-central-directory record alone.
constexpr int64_t kMinArchiveBytes = 22;

}  // namespace

// ---------------------------------------------------------------------------
// PakArchive

PakArchive::PakArchive() { zip_error_init(&error_); }

// close() leaves error_ freshly initialised, so it still has to be finished here.
PakArchive::~PakArchive() {
    close();
    zip_error_fini(&error_);
}

PakArchive *PakArchive_New() { return new PakArchive(); }

// A new archive starts with one reference, its creator's. With one handle also reading, the count
// is 2: unmounting leaves 1 and the file stays open until the handle drops its own.
void PakArchive_Delete(PakArchive *archive) {
    if (!archive) return;
    if (--archive->refs > 0) return;
    delete archive;
}

// Returns the object to its unopened state from any stage, which is why each failure path in
// open() can call it.
void PakArchive::close() {
    open_ = false;
    // The zip goes before the stream, because libzip may still call source_callback while it lets
    // go of its source.
    if (zip_) {
        zip_discard(zip_);  // also frees the source built over this object
        zip_ = nullptr;
    }
    if (stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    position_ = 0;
    positionKnown_ = false;
    size_ = 0;
    entryCount_ = 0;
    sourcePosition_ = 0;
    zip_error_fini(&error_);
    zip_error_init(&error_);
}

// Drops whatever was open, then succeeds fully or leaves the object closed. The archive must not
// move in memory while open, as libzip keeps its address as the callback's user data.
bool PakArchive::open(const char *osPath) {
    close();
    if (!osPath || !osPath[0]) return false;

    stream_ = std::fopen(osPath, "rb");
    if (!stream_) return false;
    // Nothing shorter than the end-of-directory record is an archive.
    if (fseeko(stream_, 0, SEEK_END) != 0) {
        close();
        return false;
    }
    off_t end = ftello(stream_);
    if (end < 0) {
        close();
        return false;
    }
    size_ = int64_t(end);
    // The stream now stands at its end; marking the position unknown forces a seek before the
    // first read.
    positionKnown_ = false;
    if (size_ < kMinArchiveBytes) {
        close();
        return false;
    }

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_function_create(&PakArchive::source_callback, this, &error);
    if (!source) {
        zip_error_fini(&error);
        close();
        return false;
    }
    zip_ = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (!zip_) {
        // libzip takes over the source only when the open succeeds, so after a failure it must be
        // freed here.
        zip_source_free(source);
        close();
        return false;
    }
    zip_int64_t count = zip_get_num_entries(zip_, 0);
    // Entry indexes are ints throughout, so a larger directory is refused.
    if (count < 0 || count > INT_MAX) {
        close();
        return false;
    }
    entryCount_ = int(count);
    open_ = true;
    return true;
}

// Seeks only when the stream is not already at offset. After 100 bytes read at 0, a read at 100
// goes straight on, while one at 40 seeks first.
int64_t PakArchive::read_callback(uint64_t offset, void *buffer, uint64_t count) {
    if (!stream_ || !buffer || count == 0) return 0;
    if (!positionKnown_ || position_ != offset) {
        if (offset > uint64_t(INT64_MAX) || fseeko(stream_, off_t(offset), SEEK_SET) != 0) {
            positionKnown_ = false;
            return 0;
        }
        position_ = offset;
        positionKnown_ = true;
    }
    size_t got = std::fread(buffer, 1, size_t(count), stream_);
    if (got == 0 && std::ferror(stream_)) {
        std::clearerr(stream_);
        // Where a failed read leaves the stream is uncertain, so the next one must seek.
        positionKnown_ = false;
        return 0;
    }
    std::clearerr(stream_);  // a short read at the end is no lasting state
    position_ += got;
    return int64_t(got);
}

// Answers libzip's requests for the archive's bytes. sourcePosition_ is libzip's place, position_
// the real stream's; a seek changes only the first, and read_callback brings the stream into line
// at the next read.
zip_int64_t PakArchive::source_callback(void *userdata, void *data, zip_uint64_t length, zip_source_cmd_t command) {
    PakArchive *self = static_cast<PakArchive *>(userdata);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        self->sourcePosition_ = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        // The byte count is returned as a signed 64-bit number, so the request is kept within that
        // range.
        if (length > uint64_t(INT64_MAX)) length = uint64_t(INT64_MAX);
        int64_t got = self->read_callback(self->sourcePosition_, data, length);
        self->sourcePosition_ += uint64_t(got);
        return got;
    }
    // libzip may open and close its source repeatedly; the stream stays open until
    // PakArchive::close().
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        // Gives null and sets the error when libzip's buffer is too small for the record.
        zip_stat_t *st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &self->error_);
        if (!st) return -1;
        zip_stat_init(st);
        st->size = uint64_t(self->size_);
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&self->error_, data, length);
    // The user data is the archive itself, which the source does not own, so nothing is deleted.
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_SEEK: {
        // Works out the target from the start, the current place or the end, and fails if it falls
        // outside the file.
        zip_int64_t target =
            zip_source_seek_compute_offset(self->sourcePosition_, uint64_t(self->size_), data, length, &self->error_);
        if (target < 0) return -1;
        self->sourcePosition_ = uint64_t(target);
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return zip_int64_t(self->sourcePosition_);
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_SEEKABLE;
    default:
        zip_error_set(&self->error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// The raw flag returns the stored bytes without character set conversion. The string belongs to
// libzip and lasts no longer than the open archive.
const char *PakArchive::entry_name(int index) const {
    if (!open_ || index < 0 || index >= entryCount_) return nullptr;
    return zip_get_name(zip_, zip_uint64_t(index), ZIP_FL_ENC_RAW);
}

// On failure the default record comes back, whose isSupported is false, so FS_PakEntryReadable
// refuses it.
pakEntryInfo_t PakArchive::get_entry_info(int index) const {
    pakEntryInfo_t info;
    if (!open_ || index < 0 || index >= entryCount_) return info;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip_, zip_uint64_t(index), ZIP_FL_ENC_RAW, &st) != 0) return info;
    // libzip marks which fields it filled in; the others keep their defaults.
    if (st.valid & ZIP_STAT_NAME) info.name = st.name ? st.name : "";
    if (st.valid & ZIP_STAT_CRC) info.crc32 = st.crc;
    if (st.valid & ZIP_STAT_COMP_SIZE) info.compressedSize = st.comp_size;
    if (st.valid & ZIP_STAT_SIZE) info.uncompressedSize = st.size;
    if (st.valid & ZIP_STAT_COMP_METHOD) info.method = st.comp_method;
    info.isDirectory = !info.name.empty() && info.name.back() == '/';
    info.isEncrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
    info.isSupported = zip_compression_method_supported(zip_int32_t(info.method), 0) != 0;
    return info;
}

// Begins reading one entry and notes its declared size, which read_entry uses as its limit. The
// stream reads through this archive, so whoever holds it needs a reference until free_entry.
pakEntryStream_t *PakArchive::open_entry(int index) {
    if (!open_ || index < 0 || index >= entryCount_) return nullptr;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip_, zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return nullptr;
    zip_file_t *file = zip_fopen_index(zip_, zip_uint64_t(index), 0);
    if (!file) return nullptr;
    pakEntryStream_t *stream = new pakEntryStream_t;
    stream->file = file;
    stream->bytesRead = 0;
    stream->size = st.size;
    return stream;
}

int PakArchive::read_entry(pakEntryStream_t *stream, void *buffer, int count) {
    if (!stream || !stream->file || !buffer || count <= 0) return 0;
    // Inflated data beyond the declared size is not part of the entry.
    const uint64_t left = stream->size - uint64_t(stream->bytesRead);
    // With 100 bytes declared and 90 delivered, a request for 64 becomes 10. The cast is exact, as
    // left is below an int here.
    if (uint64_t(count) > left) count = int(left);
    if (count <= 0) return 0;
    zip_int64_t got = zip_fread(stream->file, buffer, zip_uint64_t(count));
    if (got <= 0) return 0;
    stream->bytesRead += int(got);
    return int(got);
}

// Asks for one byte past the end: 0 means a clean end, 1 extra data, and a negative result an
// error such as a CRC mismatch. Use it only once the entry is fully read, since earlier it would
// consume a byte and return false.
bool PakArchive::entry_ends_cleanly(pakEntryStream_t *stream) {
    if (!stream || !stream->file) return false;
    char extra;
    return zip_fread(stream->file, &extra, 1) == 0;
}

void PakArchive::free_entry(pakEntryStream_t *stream) {
    if (!stream) return;
    if (stream->file) zip_fclose(stream->file);
    delete stream;
}

bool FS_PakEntryReadable(const pakEntryInfo_t &info, int64_t archiveSize) {
    if (info.isEncrypted || !info.isSupported) return false;
    // Whole-file reads add a terminator, so the length plus one must fit.
    if (info.uncompressedSize >= uint64_t(INT_MAX)) return false;
    // An entry cannot take up more room than its archive; this also bounds the product in the last
    // test.
    if (info.compressedSize > uint64_t(archiveSize)) return false;
    // Stored data is not compressed, so both sizes must agree.
    if (info.method == ZIP_CM_STORE) return info.compressedSize == info.uncompressedSize;
    return info.uncompressedSize <= info.compressedSize * kMaxInflateRatio + kInflateSlack;
}

// ---------------------------------------------------------------------------
// Name table

int FS_HashPathName(const char *name, int hashSize) {
    uint32_t sum = 0;  // unsigned: long names wrap instead of overflowing
    uint32_t weight = 119;
    // Stops at the first dot, so "maps/a.bsp" and "maps/a.aas" share a chain. Letter case and
    // slash direction are evened out, because names that FS_ComparePathNames treats as equal must
    // land in the same chain.
    for (int i = 0; name[i] && name[i] != '.'; i++) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c == '\\') c = '/';
        // The signed cast gives bytes above 127 the same value whether or not the platform's char
        // is signed.
        sum += weight * uint32_t(int32_t(static_cast<signed char>(c)));
        weight++;
    }
    int32_t h = int32_t(sum);
    h = h ^ (h >> 10) ^ (h >> 20);
    // The mask works only for a power of two and gives 0 to hashSize - 1. "ab.x" sums to 97 * 119
    // + 98 * 120 = 23303, folds to 23313, and with 16 chains lands in chain 1.
    return int(h & (hashSize - 1));
}

// The hash picks the chain and the full comparison decides. Chains hold the latest entry first, so
// of two entries with equal names the later one in the archive is found.
pakEntry_t *FS_FindPakEntry(const pakRecord_t *pak, const char *name) {
    if (!pak || !pak->hashTable || pak->hashSize <= 0) return nullptr;
    for (pakEntry_t *entry = pak->hashTable[FS_HashPathName(name, pak->hashSize)]; entry; entry = entry->next) {
        if (!FS_ComparePathNames(entry->name, name)) return entry;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Mounting

pakRecord_t *FS_LoadPakArchive(const char *osPath, const char *fileName) {
    // The first pass checks and measures the names, the second fills the tables. This first
    // reference passes to the record further down; the failure exits before that drop it and have
    // nothing else to free.
    PakArchive *archive = PakArchive_New();
    if (!archive->open(osPath)) {
        PakArchive_Delete(archive);
        return nullptr;
    }
    const int n = archive->entry_count();

    // Size the name block in 64 bits; an entry whose name cannot be read
    // means the directory is not one we can trust.
    uint64_t nameBytes = 0;
    for (int d = 0; d < n; d++) {
        const char *entryName = archive->entry_name(d);
        if (!entryName) {
            PakArchive_Delete(archive);
            return nullptr;
        }
        nameBytes += uint64_t(std::strlen(entryName)) + 1;
    }
    const uint64_t entryBytes = uint64_t(n) * sizeof(pakEntry_t) + nameBytes;
    // Z_Malloc takes an int, so the total is checked before it is narrowed.
    if (entryBytes > uint64_t(INT_MAX) / 2) {
        PakArchive_Delete(archive);
        return nullptr;
    }

    int hashSize = 1;
    // Picks the smallest power of two above n, at most 2048: 5 entries give 8 chains, 5000 give
    // 2048, and an empty pak gives 1.
    while (hashSize <= n) {
        hashSize <<= 1;
        if (hashSize > 1024) break;
    }

    fsState.pk3FileTotal += n;

    // One block holds the entry array followed by all the names, so a single Z_Free releases both.
    // An empty pak still asks for one byte.
    pakEntry_t *entries = static_cast<pakEntry_t *>(Z_Malloc(int(entryBytes) > 0 ? int(entryBytes) : 1));
    char *nameBlock = reinterpret_cast<char *>(entries + n);
    char *const nameEnd = nameBlock + nameBytes;

    const int recordBytes = int(sizeof(pakRecord_t) + sizeof(pakEntry_t *) * size_t(hashSize));
    pakRecord_t *pak = static_cast<pakRecord_t *>(Z_Malloc(recordBytes));
    // Zeroing empties all the chains; lookups rely on the null at the end of each.
    std::memset(pak, 0, size_t(recordBytes));
    pak->hashTable = reinterpret_cast<pakEntry_t **>(pak + 1);
    pak->hashSize = hashSize;
    pak->entries = entries;
    pak->entryCount = n;
    Ko_strncpyz(pak->osName, osPath, sizeof(pak->osName));
    Ko_strncpyz(pak->baseName, fileName ? fileName : "", sizeof(pak->baseName));
    size_t baseLength = std::strlen(pak->baseName);
    // Turns "pak0.pk3" into "pak0"; a file called just ".pk3" keeps its name.
    if (baseLength > 4 && FS_EndsWithNoCase(pak->baseName, ".pk3")) pak->baseName[baseLength - 4] = 0;
    pak->archive = archive;

    std::vector<unsigned char> crcBytes;
    crcBytes.reserve(size_t(n) * 4);
    for (int d = 0; d < n; d++) {
        pakEntryInfo_t info = archive->get_entry_info(d);
        // Only entries with contents count towards the checksums, in directory order. The CRC is
        // split low byte first, so 0x11223344 gives 44 33 22 11 whatever the machine's byte order.
        if (info.uncompressedSize > 0) {
            for (int k = 0; k < 4; k++) crcBytes.push_back(byte(info.crc32 >> (8 * k)));
        }
        const char *entryName = archive->entry_name(d);
        size_t length = std::strlen(entryName);
        if (nameBlock + length + 1 > nameEnd) length = 0;  // cannot happen: sized above
        for (size_t i = 0; i < length; i++) {
            char c = entryName[i];
            nameBlock[i] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        }
        nameBlock[length] = 0;
        pakEntry_t *entry = &entries[d];
        entry->name = nameBlock;
        entry->index = d;
        int chain = FS_HashPathName(nameBlock, hashSize);
        // Puts the entry at the head of its chain, which is what makes a later duplicate win.
        entry->next = pak->hashTable[chain];
        pak->hashTable[chain] = entry;
        nameBlock += length + 1;
    }

    const int crcLength = int(crcBytes.size());
    pak->checksum = Com_MD4Digest32(crcBytes.data(), crcLength);
    // Mixes in the feed as it stands at mounting, so this value holds for that feed only, while
    // checksum depends on the contents alone.
    pak->pureChecksum = Com_MD4Digest32Keyed(crcBytes.data(), crcLength, fsState.checksumFeed);
    return pak;
}

// Gives up the mount's reference, though a handle still reading keeps the archive itself alive.
// The names go with the entries and the hash table with the record, so pointers to either must not
// be used afterwards.
void FS_FreePakArchive(pakRecord_t *pak) {
    if (!pak) return;
    PakArchive_Delete(pak->archive);
    pak->archive = nullptr;
    Z_Free(pak->entries);
    Z_Free(pak);
}
