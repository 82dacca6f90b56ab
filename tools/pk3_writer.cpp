// The pk3 writer and the game-folder builder.

#include "tools/pk3_writer.h"

#include <zip.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace zaln::tools {

namespace {

// Put32 writes the low byte first, so 0x04034b50 comes out as the bytes 50 4b 03 04, which begin
// with "PK".
constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint16_t kVersionNeeded = 20;
constexpr uint16_t kVersionNeededZip64 = 45;
constexpr uint16_t kMethodStore = 0;
constexpr uint16_t kMethodDeflate = 8;
constexpr uint16_t kDosTime = 0;
// A DOS date holds the years since 1980 from bit 9, the month from bit 5 and the day from bit 0;
// year 0, month 1, day 1 gives 33.
constexpr uint16_t kDosDate = (1 << 5) | 1;  // 1980-01-01

void Put16(std::string &out, uint16_t v) {
    out.push_back(char(v & 0xff));
    out.push_back(char(v >> 8));
}

void Put32(std::string &out, uint32_t v) {
    for (int i = 0; i < 4; i++) out.push_back(char((v >> (8 * i)) & 0xff));
}

void Put64(std::string &out, uint64_t v) {
    for (int i = 0; i < 8; i++) out.push_back(char((v >> (8 * i)) & 0xff));
}

// T is deduced from both the map and the fallback, so the two types must match exactly; this is
// why BuildRaw casts its sizes to uint64_t.
template <typename T>
T Lookup(const std::map<size_t, T> &overrides, size_t index, T fallback) {
    auto it = overrides.find(index);
    return it == overrides.end() ? fallback : it->second;
}

}  // namespace

// Taken over the uncompressed bytes, whichever method stores the entry. Empty data gives 0.
uint32_t Pk3Crc32(const std::string &data) {
    uLong crc = crc32(0L, Z_NULL, 0);
    return uint32_t(crc32(crc, reinterpret_cast<const Bytef *>(data.data()), uInt(data.size())));
}

// Returns an empty string on failure. A success is not empty: even empty input deflates to the two
// bytes 03 00.
std::string Pk3Deflate(const std::string &data) {
    // One compressor a thread, reset for each entry: setting one up takes a
    // quarter of a megabyte, which a writer of thousands of small entries
    // would otherwise take and give back for each of them.
    struct Compressor {
        z_stream stream{};
        bool ready = false;
        Compressor() {
            // Negative window bits make zlib leave out its header and trailer, as zip entries
            // need. deflateReset keeps these settings, so they are given once per thread.
            ready = deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        }
        ~Compressor() {
            if (ready) deflateEnd(&stream);
        }
    };
    thread_local Compressor compressor;
    z_stream &stream = compressor.stream;
    if (!compressor.ready || deflateReset(&stream) != Z_OK) return {};
    // The bound is taken after the reset and leaves room for the whole output, so a single deflate
    // call with Z_FINISH can reach Z_STREAM_END without a loop.
    std::string out(deflateBound(&stream, uLong(data.size())) + 16, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    return result == Z_STREAM_END ? out : std::string();
}

// Copies name and data. The position in entries_, counted together with folders, is the index that
// keys the overrides in Pk3RawOptions.
Pk3Writer &Pk3Writer::Add(const std::string &name, const std::string &data, Pk3Method method) {
    entries_.push_back({name, data, method, false});
    return *this;
}

// The name is normalised here, so "main" and "main/" give the same entry, and BuildRaw can write
// the name as it stands.
Pk3Writer &Pk3Writer::AddDirectory(const std::string &name) {
    std::string folder = name;
    if (folder.empty() || folder.back() != '/') folder.push_back('/');
    entries_.push_back({folder, std::string(), Pk3Method::Store, true});
    return *this;
}

// Adds each entry to a libzip archive, giving up at the first one refused. A name added twice is
// refused by libzip, so an archive with duplicates has to go through WriteRaw.
bool Pk3Writer::Write(const std::string &path) const {
    if (entries_.empty()) return WriteRaw(path);
    int error = 0;
    // ZIP_TRUNCATE starts from an empty archive even if the path already holds one, so old entries
    // don't mix with the new.
    zip_t *zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip) return false;
    for (const Pk3Entry &entry : entries_) {
        zip_int64_t index;
        if (entry.directory) {
            std::string folder = entry.name;
            // zip_dir_add appends the '/' itself, so the one stored by AddDirectory comes off
            // first.
            if (!folder.empty() && folder.back() == '/') folder.pop_back();
            index = zip_dir_add(zip, folder.c_str(), ZIP_FL_ENC_RAW);
        } else {
            // The last argument 0 leaves the buffer ours: libzip reads it as late as zip_close, so
            // entries_ must stay unchanged until then.
            zip_source_t *source = zip_source_buffer(zip, entry.data.data(), entry.data.size(), 0);
            if (!source) {
                zip_discard(zip);
                return false;
            }
            index = zip_file_add(zip, entry.name.c_str(), source, ZIP_FL_ENC_RAW);
            // Ownership of the source passes to the archive only when the add succeeds. After a
            // failure it must be freed here; after a success zip_discard or zip_close takes care
            // of it.
            if (index < 0) {
                zip_source_free(source);
                zip_discard(zip);
                return false;
            }
            zip_int32_t method = entry.method == Pk3Method::Store ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
            zip_set_file_compression(zip, zip_uint64_t(index), method, 0);
        }
        if (index < 0) {
            zip_discard(zip);
            return false;
        }
        // 3652 days of 86400 seconds after 1970 is 1980-01-01 UTC, the same day as kDosDate.
        zip_file_set_mtime(zip, zip_uint64_t(index), 315532800, 0);  // fixed time: reproducible bytes
    }
    // Compression and writing happen in this call, so a full disk shows up here and not in the
    // loop above.
    return zip_close(zip) == 0;
}

// Appends a local header and data per entry to out while collecting the matching central records,
// then adds the directory and end records. One stored, empty entry named "a" takes 31 bytes of
// local header, 47 of central record and 22 of end record, 100 in all.
std::string Pk3Writer::BuildRaw(const Pk3RawOptions &options) const {
    std::string out;
    std::string central;
    const bool zip64 = options.zip64;

    for (size_t i = 0; i < entries_.size(); i++) {
        const Pk3Entry &entry = entries_[i];
        const bool deflate = !entry.directory && entry.method == Pk3Method::Deflate;
        const std::string stored = deflate ? Pk3Deflate(entry.data) : entry.data;
        // Overrides change what both headers declare, not the bytes stored or the offsets, so the
        // entries that follow can still be found.
        const uint32_t crc = Lookup(options.declaredCrc, i, Pk3Crc32(entry.data));
        const uint64_t size = Lookup(options.declaredSize, i, uint64_t(entry.data.size()));
        const uint64_t compressedSize = Lookup(options.declaredCompressedSize, i, uint64_t(stored.size()));
        const uint16_t method = deflate ? kMethodDeflate : kMethodStore;
        // Taken before the local header is written, since the central record must point at the
        // header's first byte.
        const uint64_t offset = out.size();
        const uint16_t version = zip64 ? kVersionNeededZip64 : kVersionNeeded;

        Put32(out, kLocalHeaderSignature);
        Put16(out, version);
        Put16(out, 0);
        Put16(out, method);
        Put16(out, kDosTime);
        Put16(out, kDosDate);
        Put32(out, crc);
        // All ones in a 32-bit field sends the reader to the ZIP64 extra field for the real value.
        Put32(out, zip64 ? 0xffffffffu : uint32_t(compressedSize));
        Put32(out, zip64 ? 0xffffffffu : uint32_t(size));
        Put16(out, uint16_t(entry.name.size()));
        // Length of the extra field below: 4 bytes of id and length plus two 8-byte sizes.
        Put16(out, zip64 ? 20 : 0);
        out += entry.name;
        if (zip64) {
            Put16(out, kZip64ExtraId);
            Put16(out, 16);
            // The extra field puts the uncompressed size first, the reverse of the order in the
            // fixed header.
            Put64(out, size);
            Put64(out, compressedSize);
        }
        out += stored;

        Put32(central, kCentralHeaderSignature);
        Put16(central, version);
        Put16(central, version);
        Put16(central, 0);
        Put16(central, method);
        Put16(central, kDosTime);
        Put16(central, kDosDate);
        Put32(central, crc);
        Put32(central, zip64 ? 0xffffffffu : uint32_t(compressedSize));
        Put32(central, zip64 ? 0xffffffffu : uint32_t(size));
        Put16(central, uint16_t(entry.name.size()));
        // 4 bytes of id and length plus 24 for two sizes and the offset, which the local header
        // doesn't carry.
        Put16(central, zip64 ? 28 : 0);
        Put16(central, 0);  // comment
        Put16(central, 0);  // disk
        Put16(central, 0);  // internal attributes
        // External attributes: 0x10 is the DOS directory bit.
        Put32(central, entry.directory ? 0x10 : 0);
        Put32(central, zip64 ? 0xffffffffu : uint32_t(offset));
        central += entry.name;
        if (zip64) {
            Put16(central, kZip64ExtraId);
            Put16(central, 24);
            Put64(central, size);
            Put64(central, compressedSize);
            Put64(central, offset);
        }
    }

    // Must be read before central is appended, as the end record gives where the directory starts.
    const uint64_t centralOffset = out.size();
    out += central;
    const uint64_t count = entries_.size();
    if (zip64) {
        const uint64_t recordOffset = out.size();
        Put32(out, kZip64EndSignature);
        // The record's size without its signature and this field: 2 + 2 + 4 + 4 + 4 * 8 = 44.
        Put64(out, 44);
        Put16(out, kVersionNeededZip64);
        Put16(out, kVersionNeededZip64);
        Put32(out, 0);
        Put32(out, 0);
        Put64(out, count);
        Put64(out, count);
        Put64(out, central.size());
        Put64(out, centralOffset);
        // The locator has a fixed size and sits right before the end record, which lets a reader
        // step back from there to recordOffset.
        Put32(out, kZip64LocatorSignature);
        Put32(out, 0);
        Put64(out, recordOffset);
        Put32(out, 1);
    }
    Put32(out, kEndSignature);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, zip64 ? 0xffff : uint16_t(count));
    Put16(out, zip64 ? 0xffff : uint16_t(count));
    Put32(out, zip64 ? 0xffffffffu : uint32_t(central.size()));
    Put32(out, zip64 ? 0xffffffffu : uint32_t(centralOffset));
    Put16(out, uint16_t(options.comment.size()));
    out += options.comment;
    return out;
}

bool Pk3Writer::WriteRaw(const std::string &path, const Pk3RawOptions &options) const {
    return WriteWholeFile(path, BuildRaw(options));
}

// A size beyond the current length extends the file with zeros instead of failing.
bool TruncateFile(const std::string &path, uint64_t size) {
    std::error_code error;
    std::filesystem::resize_file(path, size, error);
    return !error;
}

bool WriteWholeFile(const std::string &path, const std::string &data) {
    std::FILE *fp = std::fopen(path.c_str(), "wb");
    if (!fp) return false;
    bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), fp) == data.size();
    // fclose comes first so that the file is closed even after a short write; it also reports
    // errors from flushing the buffer.
    return std::fclose(fp) == 0 && ok;
}

// Leaves data untouched when the file can't be opened; otherwise its old contents are replaced.
bool ReadWholeFile(const std::string &path, std::string *data) {
    std::FILE *fp = std::fopen(path.c_str(), "rb");
    if (!fp) return false;
    data->clear();
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), fp)) > 0) data->append(chunk, got);
    std::fclose(fp);
    return true;
}

// ---------------------------------------------------------------------------
// GameFolderBuilder

GameFolderBuilder::GameFolderBuilder(const std::string &prefix) {
    std::error_code error;
    std::string base = std::filesystem::temp_directory_path(error).string();
    if (error || base.empty()) base = "/tmp";
    std::string pattern = base + "/" + prefix + "-XXXXXX";
    // mkdtemp overwrites the six X in place, so it needs a writable, null-terminated copy of the
    // pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const char *made = mkdtemp(buffer.data());
    root_ = made ? made : pattern;
}

// The error_code overload keeps a failed removal from throwing out of the destructor.
GameFolderBuilder::~GameFolderBuilder() {
    if (keep_ || root_.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(root_, error);
}

// Joined as plain text, so a leading '/' in relative doesn't replace the root as it would with
// filesystem paths.
std::string GameFolderBuilder::Path(const std::string &relative) const {
    return relative.empty() ? root_ : root_ + "/" + relative;
}

bool GameFolderBuilder::MakeFolder(const std::string &relative) const {
    std::error_code error;
    std::filesystem::create_directories(Path(relative), error);
    // Judged by the error and not by the return value, which is false for a folder that already
    // exists.
    return !error;
}

bool GameFolderBuilder::WriteFile(const std::string &relative, const std::string &data) const {
    std::filesystem::path path(Path(relative));
    std::error_code error;
    // The error isn't checked here, because a missing parent folder makes the write below fail.
    std::filesystem::create_directories(path.parent_path(), error);
    return WriteWholeFile(path.string(), data);
}

bool GameFolderBuilder::WritePk3(const std::string &relative, const Pk3Writer &pk3) const {
    std::filesystem::path path(Path(relative));
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    return pk3.Write(path.string());
}

bool GameFolderBuilder::WriteDefaultConfig(const std::string &text) const {
    return WriteFile("main/default.cfg", text);
}

bool GameFolderBuilder::Exists(const std::string &relative) const {
    std::error_code error;
    return std::filesystem::exists(Path(relative), error);
}

// A file that can't be opened reads as empty; Exists tells the two cases apart.
std::string GameFolderBuilder::Read(const std::string &relative) const {
    std::string data;
    ReadWholeFile(Path(relative), &data);
    return data;
}

}  // namespace zaln::tools
