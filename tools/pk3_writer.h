// A pk3 (zip) writer for tests and sample data, and a builder of game
// folders (roots with "main", "zaln" and mod folders, loose files and paks).
//
// Pk3Writer::Write goes through libzip: entries in the order added, stored or
// deflated, folders, any letter case, empty entries. Pk3Writer::BuildRaw
// lays the bytes out itself for the forms libzip will not produce: forced
// ZIP64 records, duplicate names, declared sizes or CRCs that lie, and an
// archive without entries. Truncating a written file gives broken archives.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zaln::tools {

enum class Pk3Method { Store, Deflate };

struct Pk3Entry {
    std::string name;
    std::string data;
    Pk3Method method = Pk3Method::Deflate;
    bool directory = false;
};

// Overrides of the raw writer, keyed by entry index.
struct Pk3RawOptions {
    bool zip64 = false;                                // ZIP64 extra fields and end records for every entry
    std::map<size_t, uint64_t> declaredSize;           // uncompressed size written into the headers
    std::map<size_t, uint64_t> declaredCompressedSize; // compressed size written into the headers
    std::map<size_t, uint32_t> declaredCrc;            // CRC-32 written into the headers
    std::string comment;                               // archive comment
};

class Pk3Writer {
public:
    Pk3Writer &Add(const std::string &name, const std::string &data, Pk3Method method = Pk3Method::Deflate);
    // A folder entry; a trailing '/' is added when missing.
    Pk3Writer &AddDirectory(const std::string &name);
    const std::vector<Pk3Entry> &Entries() const { return entries_; }

    // Writes through libzip (the raw writer for an archive without entries,
    // which libzip does not write). False on any failure.
    bool Write(const std::string &path) const;
    // The archive's bytes laid out by this writer.
    std::string BuildRaw(const Pk3RawOptions &options = {}) const;
    bool WriteRaw(const std::string &path, const Pk3RawOptions &options = {}) const;

private:
    std::vector<Pk3Entry> entries_;
};

// CRC-32 as zip stores it.
uint32_t Pk3Crc32(const std::string &data);
// Raw deflate (no zlib header) of data.
std::string Pk3Deflate(const std::string &data);
// Cuts a file to its first size bytes.
bool TruncateFile(const std::string &path, uint64_t size);
bool WriteWholeFile(const std::string &path, const std::string &data);
bool ReadWholeFile(const std::string &path, std::string *data);

// A game installation in a fresh temporary folder: the root (used as
// fs_basepath or fs_homepath) with its game folders below it. The folder
// and everything in it are removed when the builder is destroyed unless
// Keep() was called.
class GameFolderBuilder {
public:
    explicit GameFolderBuilder(const std::string &prefix = "zaln-game");
    ~GameFolderBuilder();
    GameFolderBuilder(const GameFolderBuilder &) = delete;
    GameFolderBuilder &operator=(const GameFolderBuilder &) = delete;

    const std::string &Root() const { return root_; }
    // root + "/" + relative.
    std::string Path(const std::string &relative) const;
    // Writes a loose file (folders created), e.g. "main/default.cfg".
    bool WriteFile(const std::string &relative, const std::string &data) const;
    bool WritePk3(const std::string &relative, const Pk3Writer &pk3) const;
    bool MakeFolder(const std::string &relative) const;
    // "main/default.cfg" with the given text: the file every start needs.
    bool WriteDefaultConfig(const std::string &text = "// default configuration\n") const;
    bool Exists(const std::string &relative) const;
    std::string Read(const std::string &relative) const;
    void Keep() { keep_ = true; }

private:
    std::string root_;
    bool keep_ = false;
};

}  // namespace zaln::tools
