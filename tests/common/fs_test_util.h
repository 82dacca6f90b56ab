// Shared set-up of the filesystem tests: the core started once on a game
// folder of its own, and remounting the search path on other folders.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "common/common.h"
#include "common/fs_local.h"
#include "tests/shim/shim.h"
#include "tools/pk3_writer.h"

namespace zaln::test {

// Starts the core (once per process) on a base folder holding only
// main/default.cfg.
inline void StartFilesystemCore() {
    static tools::GameFolderBuilder *startFolder = nullptr;
    if (startFolder) return;
    startFolder = new tools::GameFolderBuilder("zaln-fs-start");
    startFolder->WriteDefaultConfig();
    static std::string line;
    line = "+set dedicated 1 +set com_hunkMegs 8 +set fs_basepath " + startFolder->Root();
    StartCore(line.c_str());
    RunFrames(1);
    TakeOutput();
}

// A pak holding one file.
inline tools::Pk3Writer OneFile(const std::string &name, const std::string &data) {
    tools::Pk3Writer pk3;
    pk3.Add(name, data);
    return pk3;
}

struct MountOptions {
    std::string base;      // empty: the builder's root
    std::string home;      // empty: the base path
    std::string cd;
    std::string game;
    std::string baseGame;
    int feed = 0;
};

// Points the roots and game folders at a builder's folder and restarts the
// filesystem there. Any pure list is dropped first.
inline void Remount(const tools::GameFolderBuilder &folder, const MountOptions &options = {}) {
    // The restart below rebuilds the search path; no restart on the old
    // roots (which an earlier test may have removed) first.
    fsState.reordered = 0;
    FS_SetPureLoadedList("", "");
    FS_SetPureReferencedList("", "");
    const std::string &base = options.base.empty() ? folder.Root() : options.base;
    Cvar_ForceSet("fs_basepath", base.c_str());
    Cvar_ForceSet("fs_homepath", options.home.empty() ? base.c_str() : options.home.c_str());
    Cvar_ForceSet("fs_cdpath", options.cd.c_str());
    Cvar_ForceSet("fs_game", options.game.c_str());
    Cvar_ForceSet("fs_basegame", options.baseGame.c_str());
    FS_Reinitialize(options.feed);
    TakeOutput();
}

// The search path as the "path" command prints it, one element a line,
// with the root prefix replaced by "ROOT".
inline std::string SearchPathListing(const std::string &root) {
    TakeOutput();
    FS_HandlePath();
    std::string out = TakeOutput();
    size_t at;
    while ((at = out.find(root)) != std::string::npos) out.replace(at, root.size(), "ROOT");
    return out;
}

// Limits the size of the files this process writes while it lives, as an
// operator's limit or a full disk would: a write past the limit comes up
// short (SIGXFSZ, which would end the process, is ignored meanwhile).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool ok() const { return ok_; }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = SIG_DFL;
    bool ok_ = false;
};

// Bytes that tell where a copy stopped: no two 64 KB blocks alike.
inline std::string NumberedBytes(size_t count) {
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; i++) bytes[i] = static_cast<char>((i * 7 + i / 65536) & 0xff);
    return bytes;
}

// Reads a whole file through the search path; "<missing>" when absent.
inline std::string ReadThroughSearchPath(const char *name) {
    void *data = nullptr;
    int length = FS_ReadFile(name, &data);
    if (length < 0) return "<missing>";
    std::string text(static_cast<const char *>(data), size_t(length));
    FS_FreeFile(data);
    return text;
}

// The names in a folder, sorted: what a file operation left there.
inline std::vector<std::string> FolderEntries(const std::string &folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace zaln::test
