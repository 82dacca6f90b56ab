// A fake import table for the bot library's tests and fuzzers: prints kept
// by kind, files served from memory (or a folder of the test's own), zone
// and hunk blocks over malloc with the library's tag checked on every free.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "botlib/botlib.h"

namespace zaln::test {

// Stands in for the engine behind the library's import table: the constructor fills the table with
// functions that hold no state of their own, and those that need state reach the live object
// through Current(). Prints, client commands, memory blocks and open files collect in the object
// for a test to inspect. An opened file is worked on as a private copy under its handle, and
// written data reaches the file map on close. Zone blocks stay listed until a free passes the tag
// check, and whatever is left goes with the object.
class FakeBotImports {
public:
    struct Print {
        int kind;
        std::string text;
    };

    FakeBotImports() {
        // Set before anything can call through the table, since the entries are plain function
        // pointers and cannot capture this object. A second object made later takes over all of
        // them.
        Current() = this;
        table.Print = ImportPrint;
        table.Trace = [](botTraceResult_t *r, const float *, const float *, const float *, const float *end, int,
                         int) {
            *r = botTraceResult_t{};
            // A fraction of 1 ends the trace at its full length: the world is empty space here.
            r->fraction = 1;
            for (int i = 0; i < 3; i++) r->endpos[i] = end[i];
            r->entityNum = 1023;
        };
        table.EntityTrace = [](botTraceResult_t *r, const float *start, const float *, const float *,
                               const float *end, int entity, int) {
            *r = botTraceResult_t{};
            const FakeBotImports *f = Current();
            // With traceHitFraction 0.25, a trace from 0 to 100 against traceHitEntity ends at 25
            // and names that entity. A fraction left at 1 still reads as a miss, even for the
            // matching entity.
            r->fraction = entity == f->traceHitEntity ? f->traceHitFraction : 1;
            for (int i = 0; i < 3; i++) r->endpos[i] = start[i] + (end[i] - start[i]) * r->fraction;
            r->entityNum = r->fraction < 1 ? entity : 1023;
        };
        table.PointContents = [](const float *) { return 0; };
        table.InPVS = [](const float *, const float *) { return 1; };
        // The pointer leads into the entityText string itself, so it holds only until a test
        // changes that string.
        table.EntityText = []() -> const char * { return Current()->entityText.c_str(); };
        table.ModelBounds = [](int, const float *, float *, float *, float *) {};
        table.ClientCommand = [](int client, const char *text) {
            Current()->clientCommands.emplace_back(client, text);
        };
        table.Alloc = [](int size) { return Current()->ZoneAlloc(size); };
        table.Free = [](void *block) { Current()->ZoneFree(block); };
#if !defined(ZALN_FLAVOUR_SP)
        // Does nothing, so blocks the library has not freed one by one still show up in
        // ZoneBlocks().
        table.FreeAllMemory = []() {};
#endif
        table.HunkAlloc = [](int size) { return Current()->HunkAlloc(size); };
        table.FileOpen = [](const char *path, int *handle, int mode) { return Current()->Open(path, handle, mode); };
        table.FileRead = [](void *buffer, int length, int handle) { return Current()->Read(buffer, length, handle); };
        table.FileWrite = [](const void *buffer, int length, int handle) {
            return Current()->Write(buffer, length, handle);
        };
        table.FileClose = [](int handle) { Current()->Close(handle); };
        table.FileSeek = [](int handle, int offset, int origin) { return Current()->Seek(handle, offset, origin); };
        table.DebugLineCreate = []() { return 0; };
        table.DebugLineDelete = [](int) {};
        table.DebugLineShow = [](int, const float *, const float *, int) {};
        table.DebugPolygonCreate = [](int, int, const float (*)[3]) { return 0; };
        table.DebugPolygonDelete = [](int) {};
        table.VisibleFrom = [](const float *, int, const float *, int, int) { return 0; };
        table.AttackFrom = [](int, int, const float *, int, int) { return 0; };
    }

    ~FakeBotImports() {
        for (void *b : hunk) std::free(b);
        for (void *b : zone) std::free(b);
        // Only clears the pointer if it is still this object's, so a newer object that took over
        // keeps working.
        if (Current() == this) Current() = nullptr;
    }

    // A copy would hold the same block pointers and free them a second time.
    FakeBotImports(const FakeBotImports &) = delete;
    FakeBotImports &operator=(const FakeBotImports &) = delete;

    // Zeroed first, so an entry the constructor does not set is null. Tests may replace single
    // entries before handing the table over.
    botLibImports_t table{};

    // What the library printed, in order.
    std::vector<Print> prints;
    // Files the library may read, by path; checked before the folder.
    std::map<std::string, std::string> files;
    // A folder of the test's own for files not in memory and for writes.
    std::filesystem::path folder;
    std::string entityText;
    std::vector<std::pair<int, std::string>> clientCommands;
    // When set, zone allocations fail (the engine returns none).
    bool failZone = false;
    // When set, every file write stores one byte less than asked.
    bool shortWrites = false;
    // The hit the entity trace reports for one entity (others miss).
    int traceHitEntity = -1;
    float traceHitFraction = 1;
    // Block frees the tag check refused: a block that did not come from
    // this zone or lost its tag.
    int badFrees = 0;
    int filesOpen() const { return static_cast<int>(open.size()); }

    // Includes blocks whose free was refused, as those stay in the set.
    size_t ZoneBlocks() const { return zone.size(); }

    // The texts printed with one kind, joined.
    std::string Printed(int kind) const {
        std::string all;
        for (const Print &p : prints) {
            if (p.kind == kind) all += p.text;
        }
        return all;
    }
    std::string AllPrinted() const {
        std::string all;
        for (const Print &p : prints) all += p.text;
        return all;
    }
    // Everything printed so far, then emptied.
    std::string TakePrinted() {
        std::string all = AllPrinted();
        prints.clear();
        return all;
    }

    static FakeBotImports *&Current() {
        static FakeBotImports *current = nullptr;
        return current;
    }

private:
    struct OpenFile {
        std::string data;
        size_t position = 0;
        bool writing = false;
        std::string path;
    };

    static void ImportPrint(int kind, const char *format, ...) {
        // Longer messages are cut to 4095 characters and the closing zero.
        char text[4096];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof(text), format, args);
        va_end(args);
        Current()->prints.push_back({kind, text});
    }

    void *ZoneAlloc(int size) {
        if (failZone || size < 0) return nullptr;
        // Size 0 still takes one byte, so the result is a distinct block and not a possible null.
        // The contents are left unset, unlike the hunk's.
        void *b = std::malloc(static_cast<size_t>(size ? size : 1));
        zone.insert(b);
        return b;
    }

    void ZoneFree(void *block) {
        uint32_t tag = 0;
        // The tag is read only from blocks known to the zone, because reading through a foreign or
        // already freed pointer would be undefined.
        if (zone.count(block)) std::memcpy(&tag, static_cast<unsigned char *>(block) + 12, 4);
        if (!zone.count(block) || tag != 0x12345678u) {
            badFrees++;
            // The block is not released here; if it is the zone's, the destructor does it.
            return;
        }
        zone.erase(block);
        std::free(block);
    }

    // Hunk blocks come zeroed and have no free of their own: they live as long as this object.
    void *HunkAlloc(int size) {
        void *b = std::calloc(1, static_cast<size_t>(size ? size : 1));
        hunk.push_back(b);
        return b;
    }

    // Returns the file's length, 0 for a file opened to write, or -1 with handle 0 when a file to
    // read is not found.
    int Open(const char *path, int *handle, int mode) {
        *handle = 0;
        OpenFile f;
        f.path = path;
        if (mode == BOTLIB_FILE_WRITE) {
            f.writing = true;
        } else {
            auto it = files.find(path);
            if (it != files.end()) {
                f.data = it->second;
            } else {
                if (folder.empty()) return -1;
                std::ifstream in(folder / path, std::ios::binary);
                if (!in) return -1;
                std::stringstream s;
                s << in.rdbuf();
                f.data = s.str();
            }
        }
        *handle = nextHandle++;
        // Taken before the move below empties f.
        const int length = static_cast<int>(f.data.size());
        open[*handle] = std::move(f);
        return length;
    }

    int Read(void *buffer, int length, int handle) {
        auto it = open.find(handle);
        if (it == open.end() || length < 0) return 0;
        OpenFile &f = it->second;
        // The inner minimum keeps the unsigned subtraction from wrapping when a seek went past the
        // end. Of 10 bytes, a read of 4 at position 8 gives 2, and at position 12 gives 0.
        const size_t n = std::min(static_cast<size_t>(length), f.data.size() - std::min(f.position, f.data.size()));
        std::memcpy(buffer, f.data.data() + f.position, n);
        f.position += n;
        return static_cast<int>(n);
    }

    int Write(const void *buffer, int length, int handle) {
        auto it = open.find(handle);
        if (it == open.end() || !it->second.writing || length < 0) return 0;
        const int n = shortWrites && length > 0 ? length - 1 : length;
        OpenFile &f = it->second;
        // Grows the data only when the write passes its end; a gap left by a seek fills with zero
        // bytes. Writing 3 bytes at position 2 of an empty file makes it 5 long.
        if (f.data.size() < f.position + static_cast<size_t>(n)) f.data.resize(f.position + static_cast<size_t>(n));
        std::memcpy(&f.data[f.position], buffer, static_cast<size_t>(n));
        f.position += static_cast<size_t>(n);
        return n;
    }

    void Close(int handle) {
        auto it = open.find(handle);
        if (it == open.end()) return;
        if (it->second.writing) {
            if (!folder.empty()) {
                std::ofstream out(folder / it->second.path, std::ios::binary);
                out << it->second.data;
            }
            // Kept in memory even when a folder is set, so a later open finds the new contents
            // first.
            files[it->second.path] = it->second.data;
        }
        open.erase(it);
    }

    int Seek(int handle, int offset, int origin) {
        auto it = open.find(handle);
        if (it == open.end()) return -1;
        OpenFile &f = it->second;
        // Origin 1 counts from the end and other values from the current position: offset -3 from
        // the end of 10 bytes gives 7. Targets past the end are accepted, negative ones leave the
        // position as it was.
        long target = origin == BOTLIB_SEEK_SET ? offset
                      : origin == 1            ? static_cast<long>(f.data.size()) + offset
                                               : static_cast<long>(f.position) + offset;
        if (target < 0) return -1;
        f.position = static_cast<size_t>(target);
        return 0;
    }

    std::set<void *> zone;
    std::vector<void *> hunk;
    std::map<int, OpenFile> open;
    // Starts at 1 because 0 marks a failed open; numbers are not reused, so a closed handle stays
    // unknown.
    int nextHandle = 1;
};

}  // namespace zaln::test
