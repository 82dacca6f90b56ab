// File listing and module libraries.
//
// Directory walks go through std::filesystem (UTF-8 paths at the boundary);
// modules load through SDL's shared-object functions.
#include <SDL.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/common.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// File listing

namespace {

enum class FilterKind { IsFile, IsDirectory, ByExtension, ByPattern };

struct FileFilter {
    FilterKind kind;
    std::string extension;  // with its leading '.'
    const char *pattern;
};

FileFilter BuildFilter(const char *extension, const char *filter) {
    if (filter) return {FilterKind::ByPattern, {}, filter};
    if (!extension[0]) return {FilterKind::IsFile, {}, nullptr};
    if (!strcmp(extension, "/")) return {FilterKind::IsDirectory, {}, nullptr};
    if (extension[0] == '.') return {FilterKind::ByExtension, extension, nullptr};
    return {FilterKind::ByExtension, std::string(".") + extension, nullptr};
}

// The extension of a file name: its last '.' and what follows; a '.' that
// begins the name does not count.
std::string ExtensionOf(const std::string &name) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    return name.substr(dot);
}

enum class Verdict { Pass, Fail, StopWalk };

Verdict ApplyFilter(const FileFilter &filter, const fs::directory_entry &entry) {
    std::error_code ec;
    // The kind tests look through links: a link to a file is a file.
    fs::file_status status = entry.status(ec);
    if (status.type() == fs::file_type::not_found || status.type() == fs::file_type::unknown) {
        return Verdict::Fail;
    }
    if (ec) return Verdict::StopWalk;
    switch (filter.kind) {
    case FilterKind::IsFile:
        return fs::is_regular_file(status) ? Verdict::Pass : Verdict::Fail;
    case FilterKind::IsDirectory:
        return fs::is_directory(status) ? Verdict::Pass : Verdict::Fail;
    case FilterKind::ByExtension:
        if (!fs::is_regular_file(status)) return Verdict::Fail;
        return ExtensionOf(entry.path().filename().string()) == filter.extension ? Verdict::Pass : Verdict::Fail;
    case FilterKind::ByPattern:
        if (!fs::is_regular_file(status)) return Verdict::Fail;
        return Com_WildcardMatchPath(filter.pattern, entry.path().string().c_str(), 0) ? Verdict::Pass
                                                                                      : Verdict::Fail;
    }
    return Verdict::Fail;
}

// Byte order of the listing: characters compared as signed 8-bit values, a
// text that begins the other first.
bool FileNameLess(const std::string &a, const std::string &b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; i++) {
        signed char ca = static_cast<signed char>(a[i]);
        signed char cb = static_cast<signed char>(b[i]);
        if (ca != cb) return ca < cb;
    }
    return a.size() < b.size();
}

// Walks one directory (or the tree below it) and collects the names that
// pass the filter, without the first prefixLength characters.
template <typename Iterator>
void CollectNames(const fs::path &root, const FileFilter &filter, size_t prefixLength,
                  std::vector<std::string> &names) {
    std::error_code ec;
    Iterator it(root, ec);
    if (ec) return;
    for (; it != Iterator(); it.increment(ec)) {
        if (ec) return;
        Verdict verdict = ApplyFilter(filter, *it);
        if (verdict == Verdict::StopWalk) return;
        if (verdict == Verdict::Fail) continue;
        if (names.size() >= static_cast<size_t>(SYS_MAX_LISTED_FILES)) return;
        std::string path = it->path().string();
        names.push_back(path.size() > prefixLength ? path.substr(prefixLength) : std::string());
    }
}

}  // namespace

char **Sys_ListFiles(const char *directory, const char *extension, const char *filter, int *count,
                     int recursive) {
    if (!count) return nullptr;
    *count = 0;
    if (!directory) directory = "";
    if (!extension) extension = "";

    size_t length = strlen(directory);
    size_t prefixLength = 0;
    if (length) {
        char last = directory[length - 1];
        prefixLength = (last == '/' || last == '\\') ? length : length + 1;
    }

    FileFilter fileFilter = BuildFilter(extension, filter);
    fs::path root = fs::u8path(directory);
    std::vector<std::string> names;
    if (recursive) {
        CollectNames<fs::recursive_directory_iterator>(root, fileFilter, prefixLength, names);
    } else {
        CollectNames<fs::directory_iterator>(root, fileFilter, prefixLength, names);
    }
    if (names.empty()) return nullptr;

    std::sort(names.begin(), names.end(), FileNameLess);
    int n = static_cast<int>(names.size());
    char **list = static_cast<char **>(Z_Malloc((n + 1) * static_cast<int>(sizeof(char *))));
    for (int i = 0; i < n; i++) list[i] = Z_DuplicateString(names[i].c_str());
    list[n] = nullptr;
    *count = n;
    return list;
}

void Sys_FreeFileList(char **list) {
    if (!list) return;
    for (char **name = list; *name; name++) Z_Free(*name);
    Z_Free(list);
}

// ---------------------------------------------------------------------------
// Module libraries

namespace {

#if defined(_WIN32)
constexpr const char kDllSuffix[] = ".dll";
#else
constexpr const char kDllSuffix[] = ".so";
#endif
constexpr const char kProcessorWord[] = "x64";
constexpr const char kEditionPart[] = "";
// The server game is never taken from a pak: the pure rule is the client's.
constexpr const char kServerGameName[] = "mogame";
// Appended to a module's file name for its checked copy out of a pak.
constexpr const char kPureCopySuffix[] = ".pure";

char dllName[MAX_OSPATH];
int connectedToPureServer;
// Why the last load returned null, for the module host's report, and the
// whole path of the file that loaded (foundPath keeps only 63 characters).
std::string loadFailure;
std::string loadedPath;

bool FileExists(const char *path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::u8path(path), error);
}

// A failed load keeps the loader's own reason when the file is there (not a
// library, built for another machine, a library it needs is missing): that
// is the one an operator must see. The first such reason wins, since later
// places are only fall-backs.
void *LoadLibraryAt(const char *path, char *foundPath, bool *sawFile) {
    void *handle = SDL_LoadObject(path);
    if (handle) {
        Ko_strncpyz(foundPath, path, SYS_MAX_DLL_PATH);
        loadedPath = path;
        return handle;
    }
    if (!*sawFile && FileExists(path)) {
        *sawFile = true;
        loadFailure = SDL_GetError();
    }
    return nullptr;
}

[[noreturn]] void RaisePureCheckFailure(const char *file) {
    Com_RaiseError(ERRLVL_DROP, "Game code(%s) failed Pure Server check", file);
}

// Whether the ordinary search may load a client-side module on a pure
// server, or only a checked copy out of an installed pak may.
enum class PureModuleSource { OrdinarySearch, InstalledPak };

// Where the search path serves a module file from under the pure rules. A
// pure list makes the server's paks the only source of module code, so then
// only an installed pak on it will do. Without one (a pure server without
// paks) plain folders serve the file too; the ordinary search that then
// loads it looks only at the installation's folders.
PureModuleSource ModuleFileSource(const char *file) {
    const int kind = FS_FileSourceKind(file);
    if (kind == FS_SOURCE_INSTALLED_PAK) return PureModuleSource::InstalledPak;
    if (kind == FS_SOURCE_DOWNLOADED_PAK || FS_PureListIsSet()) RaisePureCheckFailure(file);
    return PureModuleSource::OrdinarySearch;
}

// The pure-server step of a client-side module. The server may name paks
// that this client downloaded from it, so the module's code is taken only
// from an installed pak; a module that the pure server's paks would serve
// from anywhere else fails the check. Returns the copy's path to load, or ""
// for the ordinary search.
//
// The copy is written under its own name, never the module's file name, so
// the ordinary search of a later session does not pick it up unchecked: it
// is only ever loaded right here, after its pak passed the same rule and its
// bytes were compared with the pak's (and replaced when they differ).
std::string PrepareModuleForPureServer(const char *file) {
    if (ModuleFileSource(file) == PureModuleSource::OrdinarySearch) return {};
    std::string game = Cvar_StringOf("fs_game");
    std::string copy = std::string(FS_MakeOSPath(Cvar_StringOf("fs_homepath"), game.c_str(), file)) + kPureCopySuffix;
    if (!FS_ExtractPakFileToDisk(copy.c_str(), game.c_str(), file)) RaisePureCheckFailure(file);
    return copy;
}

}  // namespace

const char *Sys_GetDllName(const char *module) {
    Com_sprintf(dllName, sizeof(dllName), "%s%s%s%s%s", module, zaln::kLimits.moduleInfix, kProcessorWord,
                kEditionPart, kDllSuffix);
    return dllName;
}

void Sys_SetConnectedToPureServer(int pure) { connectedToPureServer = pure; }
int Sys_ConnectedToPureServer() { return connectedToPureServer; }

void *Sys_LoadDll(const char *module, char *foundPath, vmEntryPoint_t *entryPoint, vmSystemCall_t systemCalls) {
    foundPath[0] = '\0';
    *entryPoint = nullptr;
    // Copies: the listing name and the OS paths live in static buffers.
    std::string basePath = Cvar_StringOf("fs_basepath");
    std::string cdPath = Cvar_StringOf("fs_cdpath");
    std::string game = Cvar_StringOf("fs_game");
    std::string file = Sys_GetDllName(module);

    void *handle = nullptr;
    bool sawFile = false;
    loadFailure.clear();
    bool pureStep = zaln::kFlavour == zaln::Flavour::Multiplayer && connectedToPureServer &&
                    strncmp(module, kServerGameName, strlen(kServerGameName)) != 0;
    std::string pureCopy = pureStep ? PrepareModuleForPureServer(file.c_str()) : std::string();
    if (!pureCopy.empty()) {
        // Only the checked copy: any other file would not be the code the
        // pure server's pak carries.
        handle = LoadLibraryAt(pureCopy.c_str(), foundPath, &sawFile);
    } else {
        std::string candidates[3];
        int count = 0;
        candidates[count++] = FS_MakeOSPath(basePath.c_str(), game.c_str(), file.c_str());
        if (!cdPath.empty()) candidates[count++] = FS_MakeOSPath(cdPath.c_str(), game.c_str(), file.c_str());
        candidates[count++] = FS_MakeOSPath(basePath.c_str(), "main", file.c_str());
        for (int i = 0; i < count && !handle; i++)
            handle = LoadLibraryAt(candidates[i].c_str(), foundPath, &sawFile);
        // Last, the operating system's own library search path.
        if (!handle) {
            // (A bare name is no path to look at: its reason is not kept.)
            bool notKept = true;
            handle = LoadLibraryAt(file.c_str(), foundPath, &notKept);
            if (!handle && !sawFile) {
                // Found nowhere: say where it was looked for.
                // (Without fs_game the game folder is "main": one place.)
                loadFailure = file + " is in none of";
                for (int i = 0; i < count; i++) {
                    if (std::find(candidates, candidates + i, candidates[i]) == candidates + i)
                        loadFailure += (i ? ", " : " ") + candidates[i];
                }
                loadFailure += " nor on the system's library path";
            }
        }
    }
    if (!handle) {
        if (loadFailure.empty()) loadFailure = SDL_GetError();
        return nullptr;
    }

    auto dllEntry = reinterpret_cast<vmDllEntry_t>(SDL_LoadFunction(handle, VM_EXPORT_DLLENTRY));
    auto vmMain = reinterpret_cast<vmEntryPoint_t>(SDL_LoadFunction(handle, VM_EXPORT_VMMAIN));
    if (!dllEntry || !vmMain) {
        loadFailure = loadedPath + " has no \"" + (dllEntry ? VM_EXPORT_VMMAIN : VM_EXPORT_DLLENTRY) +
                      "\" entry point";
        SDL_UnloadObject(handle);
        foundPath[0] = '\0';
        return nullptr;
    }
    *entryPoint = vmMain;
    dllEntry(systemCalls);
    return handle;
}

const char *Sys_DllLoadFailure() { return loadFailure.c_str(); }

void Sys_UnloadDll(void *handle) {
    if (handle) SDL_UnloadObject(handle);
}
