// Replacing a file in one step: the operating system's exclusive create,
// its no-follow open and its renames, which the portable file calls lack.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <filesystem>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/platform.h"

namespace {

// Names tried before giving up: each collision is with a file another
// copy made at that moment, or with one that was put there on purpose.
constexpr int kTemporaryNameTries = 64;

// A short name of its own, so that the temporary file fits in any folder
// its target fits in, whatever the length of the target's name.
std::string TemporaryName() {
    // Without a random source the names are only distinct, which the
    // exclusive create makes enough.
    static unsigned int counter;
    unsigned char bytes[6] = {};
    if (!Sys_RandomBytes(bytes, sizeof(bytes))) {
        const unsigned int fallback = ++counter;
        std::memcpy(bytes, &fallback, sizeof(fallback));
    }
    char name[32];
    std::snprintf(name, sizeof(name), ".zaln-%02x%02x%02x%02x%02x%02x.tmp", bytes[0], bytes[1], bytes[2], bytes[3],
                  bytes[4], bytes[5]);
    return name;
}

// The folder part of a path ("." for none) and its last component.
void SplitPath(const std::string &path, std::string *folder, std::string *name) {
#if defined(_WIN32)
    const size_t cut = path.find_last_of("\\/");
#else
    const size_t cut = path.rfind('/');
#endif
    if (cut == std::string::npos) {
        *folder = ".";
        *name = path;
    } else {
        *folder = cut == 0 ? path.substr(0, 1) : path.substr(0, cut);
        *name = path.substr(cut + 1);
    }
}

}  // namespace

#if defined(_WIN32)

sysReplaceResult_t Sys_ReplaceFile(const char *osPath, const void *data, size_t length) {
    std::string folder, name;
    SplitPath(osPath, &folder, &name);
    if (name.empty()) return SYS_REPLACE_NOT_CREATED;
    // An exclusive create fails on any name that exists, a link included.
    std::wstring temporary;
    int fd = -1;
    for (int i = 0; i < kTemporaryNameTries && fd < 0; i++) {
        temporary = (std::filesystem::u8path(folder) / std::filesystem::u8path(TemporaryName())).wstring();
        if (_wsopen_s(&fd, temporary.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _SH_DENYRW,
                      _S_IREAD | _S_IWRITE) != 0) {
            fd = -1;
            if (errno != EEXIST) return SYS_REPLACE_NOT_CREATED;
        }
    }
    if (fd < 0) return SYS_REPLACE_NOT_CREATED;
    const char *p = static_cast<const char *>(data);
    size_t left = length;
    while (left > 0) {
        const unsigned int chunk = left > 0x40000000 ? 0x40000000u : static_cast<unsigned int>(left);
        const int wrote = _write(fd, p, chunk);
        if (wrote <= 0) break;
        p += wrote;
        left -= static_cast<size_t>(wrote);
    }
    const bool whole = left == 0 && _commit(fd) == 0;
    const bool closed = _close(fd) == 0;
    if (!whole || !closed) {
        _wunlink(temporary.c_str());
        return SYS_REPLACE_SHORT_WRITE;
    }
    const std::wstring target = std::filesystem::u8path(osPath).wstring();
    if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        _wunlink(temporary.c_str());
        return SYS_REPLACE_NOT_RENAMED;
    }
    return SYS_REPLACED;
}

#else

sysReplaceResult_t Sys_ReplaceFile(const char *osPath, const void *data, size_t length) {
    std::string folder, name;
    SplitPath(osPath, &folder, &name);
    if (name.empty()) return SYS_REPLACE_NOT_CREATED;
    // Everything happens relative to the folder, so that only the names
    // inside it count against the system's path limit.
#if defined(O_PATH)
    const int dir = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
    if (dir < 0) return SYS_REPLACE_NOT_CREATED;

    // The new file takes the permissions of the one it replaces; a file
    // of its own is made as any new file is (the process's mask applies).
    // Until it has them it is readable by its owner only.
    struct stat old;
    const bool replacing = fstatat(dir, name.c_str(), &old, 0) == 0 && S_ISREG(old.st_mode);
    std::string temporary;
    int fd = -1;
    for (int i = 0; i < kTemporaryNameTries && fd < 0; i++) {
        temporary = TemporaryName();
        // Made anew, never through a link someone left under that name.
        fd = openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    replacing ? S_IRUSR | S_IWUSR : 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        close(dir);
        return SYS_REPLACE_NOT_CREATED;
    }
    if (replacing) fchmod(fd, old.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO));

    const char *p = static_cast<const char *>(data);
    size_t left = length;
    while (left > 0) {
        const ssize_t wrote = write(fd, p, left);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) break;
        p += wrote;
        left -= static_cast<size_t>(wrote);
    }
    // Bytes the system could not keep show up at the sync or the close as
    // surely as in a write.
    const bool whole = left == 0 && fsync(fd) == 0;
    const bool closed = close(fd) == 0;
    sysReplaceResult_t result = SYS_REPLACED;
    if (!whole || !closed) result = SYS_REPLACE_SHORT_WRITE;
    else if (renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) result = SYS_REPLACE_NOT_RENAMED;
    if (result != SYS_REPLACED) unlinkat(dir, temporary.c_str(), 0);
    close(dir);
    return result;
}

#endif
