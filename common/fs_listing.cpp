// Directory listings across the search path, the game-folder list
// ("$modlist"), module name buffers, and the "dir" and "fdir" commands.

#include <vector>

#include "common/cmd.h"
#include "common/fs_local.h"
#include "common/memory.h"
#include "common/text.h"
#include "platform/platform.h"

namespace {

// Longest description, in bytes, taken from a folder's description.txt; the buffer in
// FS_FillGameFolderList is one larger for the terminator.
constexpr int kMaxDescriptionChars = 48;

inline bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Counts both kinds of slash: "maps/a/b.bsp" gives 2.
int SeparatorCount(const char *name) {
    int depth = 0;
    for (; *name; name++) {
        if (IsSeparator(*name)) depth++;
    }
    return depth;
}

// Index of the last separator, 0 when there is none.
int LastSeparator(const char *name) {
    int last = 0;
    for (int i = 0; name[i]; i++) {
        if (IsSeparator(name[i])) last = i;
    }
    return last;
}

// With a filter, the pattern is matched against the whole entry name and that whole name is
// listed; path and extension play no part. Without one, an entry must lie below path and end with
// extension, and is listed relative to path: "maps/q.bsp" under "maps" becomes "q.bsp".
void ListPakEntries(const pakRecord_t *pak, const char *path, int pathLength, int pathDepth, const char *extension,
                    const char *filter, char **names, int *count) {
    for (int i = 0; i < pak->entryCount; i++) {
        const char *name = pak->entries[i].name;
        if (filter) {
            if (Com_WildcardMatchPath(filter, name, 0)) *count = FS_ListAddUnique(name, names, *count);
            continue;
        }
        // Limits how deep a listing reaches. For "maps" the depth is 0, so "maps/a/b.bsp" with two
        // separators stays and "maps/a/b/c.bsp" with three is skipped.
        if (SeparatorCount(name) > pathDepth + 2) continue;
        // Guarantees a separator at or after pathLength, so the name is long enough for the index
        // name[pathLength] used below. With an empty path the test passes for each name.
        if (LastSeparator(name) < pathLength) continue;
        if (Ko_strncmpnocase(name, path, pathLength)) continue;
        // "maps" lists below "maps/", never "mapsx/".
        if (pathLength > 0 && !IsSeparator(name[pathLength])) continue;
        if (!FS_EndsWithNoCase(name, extension)) continue;
        const char *listed = pathLength ? name + pathLength + 1 : name;
        if (!listed[0]) continue;  // the folder entry of the path itself
        *count = FS_ListAddUnique(listed, names, *count);
    }
}

// Whether a folder below root holds at least one pk3 file directly.
bool FolderHoldsPaks(const char *root, const char *folder) {
    // An unset root can hold no game folder, so no path is built from it.
    if (!root[0]) return false;
    char path[MAX_OSPATH];
    Ko_strncpyz(path, FS_MakeOSPath(root, folder, ""), sizeof(path));
    size_t length = std::strlen(path);
    // Cuts off the last character, as the path built with an empty file name is expected to end in
    // a separator.
    if (length > 0) path[length - 1] = 0;
    int count = 0;
    char **list = Sys_ListFiles(path, ".pk3", nullptr, &count, 0);
    Sys_FreeFileList(list);
    return count > 0;
}

}  // namespace

// Appends a copy of name unless the list already has it in any letter case, and returns the new
// count. The first spelling added wins. Once FS_MAX_LISTED_NAMES is reached further names are
// dropped silently, which keeps callers' arrays within bounds. The copies belong to the list and
// are freed by FS_ReleaseNameList.
int FS_ListAddUnique(const char *name, char **names, int count) {
    if (count >= FS_MAX_LISTED_NAMES) return count;
    for (int i = 0; i < count; i++) {
        if (!Ko_strcmpnocase(names[i], name)) return count;
    }
    names[count] = Z_DuplicateString(name);
    return count + 1;
}

// Walks the search path in order and merges what each pak or folder offers, so a name found twice
// appears once, spelled as in the earlier place. The caller owns the result and gives it back to
// FS_ReleaseNameList. When nothing matches the result is null and the count 0.
char **FS_ListDirectoryFiltered(const char *path, const char *extension, const char *filter, int *countOut) {
    FS_RequireReady();
    *countOut = 0;
    if (!path) return nullptr;
    if (!extension) extension = "";

    int pathLength = int(std::strlen(path));
    // Makes "maps/" and "maps" the same prefix length, so names are cut at the same place for
    // both.
    if (pathLength > 0 && IsSeparator(path[pathLength - 1])) pathLength--;
    const int pathDepth = SeparatorCount(path);
    const bool pure = FS_PureListIsSet();

    // Holds bare pointers to the copied names; the vector does not free them, and their ownership
    // passes to the result array below.
    std::vector<char *> names(FS_MAX_LISTED_NAMES + 1);
    int count = 0;
    for (searchEntry_t *search = fsState.searchPath; search; search = search->next) {
        if (search->pak) {
            // While a pure list is set, paks outside it add no names.
            if (pure && !FS_PakOnPureList(search->pak)) continue;
            ListPakEntries(search->pak, path, pathLength, pathDepth, extension, filter, names.data(), &count);
            continue;
        }
        // The single-player program lists the savegames of plain folders
        // also under a pure list.
        if (pure && !(zaln::kIsSinglePlayer && !Ko_strcmpnocase(extension, "svg"))) continue;
        char osPath[MAX_OSPATH];
        Ko_strncpyz(osPath, FS_MakeOSPath(search->dir->root, search->dir->folder, path), sizeof(osPath));
        int found = 0;
        // A pattern is matched here against the name below the folder, as
        // pak entry names are: the platform's pattern listing matches whole
        // system paths, and the matcher reads only their first 63
        // characters, so below a long base path nothing would match.
        char **list = Sys_ListFiles(osPath, filter ? "" : extension, nullptr, &found, 0);
        for (int i = 0; i < found; i++) {
            if (filter && !Com_WildcardMatchPath(filter, list[i], 0)) continue;
            count = FS_ListAddUnique(list[i], names.data(), count);
        }
        // The names wanted were copied by FS_ListAddUnique, so the platform's list can go.
        Sys_FreeFileList(list);
    }
    // With a count of 0 no name was copied, so there is nothing to free here.
    if (!count) return nullptr;

    // One slot more than the count, for the null that FS_ReleaseNameList stops at.
    char **result = static_cast<char **>(Z_Malloc(int(sizeof(char *)) * (count + 1)));
    for (int i = 0; i < count; i++) result[i] = names[size_t(i)];
    result[count] = nullptr;
    *countOut = count;
    return result;
}

char **FS_ListDirectory(const char *path, const char *extension, int *countOut) {
    return FS_ListDirectoryFiltered(path, extension, nullptr, countOut);
}

// Frees each name up to the closing null, then the array. Null is accepted, so the result of an
// empty listing can be passed straight in.
void FS_ReleaseNameList(char **list) {
    if (!list) return;
    for (char **name = list; *name; name++) Z_Free(*name);
    Z_Free(list);
}

// Packs the names one after another, each with its terminator, and returns how many were stored:
// "a.cfg" and "b.cfg" take 12 bytes.
int FS_FillFileNameBuffer(const char *path, const char *extension, char *buffer, int size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = 0;
    if (path && !Ko_strcmpnocase(path, "$modlist")) return FS_FillGameFolderList(buffer, size);

    int count = 0;
    char **list = FS_ListDirectoryFiltered(path, extension, nullptr, &count);
    int written = 0, stored = 0;
    for (int i = 0; i < count; i++) {
        const int length = int(std::strlen(list[i]));
        // Stops at the first name that does not fit, even if a later one is shorter, and leaves at
        // least two bytes unused. With size 16, one five-letter name is written (7 < 16), then a
        // second (6 + 5 + 2 = 13), but not a third (19).
        if (written + length + 2 >= size) break;
        std::memcpy(buffer + written, list[i], size_t(length) + 1);
        written += length + 1;
        stored++;
    }
    FS_ReleaseNameList(list);
    return stored;
}

// Writes pairs of strings, folder name then description, and returns the number of pairs. Folders
// are gathered from the home, base and cd paths in that order, then filtered and described in a
// second pass.
int FS_FillGameFolderList(char *buffer, int size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = 0;

    const char *home = FS_CvarString(fs_homepath);
    const char *base = FS_CvarString(fs_basepath);
    const char *cd = FS_CvarString(fs_cdpath);
    std::vector<std::string> folders;
    const char *const roots[3] = {home, base, cd};
    for (int r = 0; r < 3; r++) {
        const char *root = roots[r];
        if (r == 2 && !cd[0]) continue;
        int count = 0;
        char **list = Sys_ListFiles(root, "/", nullptr, &count, 0);
        for (int i = 0; i < count; i++) folders.emplace_back(list[i]);
        Sys_FreeFileList(list);
    }

    int written = 0, pairs = 0;
    for (size_t i = 0; i < folders.size(); i++) {
        const char *name = folders[i].c_str();
        bool seen = false;
        // A folder present under several roots is reported once, at its first place in the list.
        for (size_t j = 0; j < i && !seen; j++) seen = !Ko_strcmpnocase(folders[j].c_str(), name);
        if (seen || !Ko_strcmpnocase(name, "main") || name[0] == '.') continue;
        // Looks under all three roots, whichever one the name came from, since the paks may lie
        // under another.
        if (!FolderHoldsPaks(base, name) && !FolderHoldsPaks(cd, name) && !FolderHoldsPaks(home, name)) continue;

        char description[kMaxDescriptionChars + 1];
        // The folder's own name stands in when no description can be read.
        Ko_strncpyz(description, name, sizeof(description));
        fsHandle_t handle = 0;
        char descriptionName[MAX_OSPATH];
        Com_sprintf(descriptionName, sizeof(descriptionName), "%s/description.txt", name);
        const int length = FS_SV_FOpenFileRead(descriptionName, &handle);
        if (length > 0 && handle) {
            int got = FS_Read(description, length < kMaxDescriptionChars ? length : kMaxDescriptionChars, handle);
            description[got > 0 ? got : 0] = 0;
            // A read that gave nothing has just emptied the description, so the name is put back.
            if (got <= 0) Ko_strncpyz(description, name, sizeof(description));
        }
        if (handle) FS_CloseHandle(handle);

        const int nameLength = int(std::strlen(name));
        const int descriptionLength = int(std::strlen(description));
        // Counts two terminators and two spare bytes, and drops a pair whole rather than splitting
        // it. "arena" with "Arena Mod" takes 16 bytes and needs 5 + 9 + 4 = 18 to be below size.
        if (written + nameLength + descriptionLength + 4 >= size) break;
        std::memcpy(buffer + written, name, size_t(nameLength) + 1);
        written += nameLength + 1;
        std::memcpy(buffer + written, description, size_t(descriptionLength) + 1);
        written += descriptionLength + 1;
        pairs++;
    }
    return pairs;
}

// ---------------------------------------------------------------------------
// Commands

void FS_HandleDir() {
    if (Cmd_ArgCount() < 2 || Cmd_ArgCount() > 3) {
        Com_PrintMessage("usage: dir <directory> [extension]\n");
        return;
    }
    char directory[MAX_OSPATH], extension[MAX_OSPATH];
    Ko_strncpyz(directory, Cmd_ArgAt(1), sizeof(directory));
    Ko_strncpyz(extension, Cmd_ArgCount() == 3 ? Cmd_ArgAt(2) : "", sizeof(extension));
    Com_PrintMessage("Directory of %s %s\n", directory, extension);
    Com_PrintMessage("---------------\n");
    int count = 0;
    char **list = FS_ListDirectoryFiltered(directory, extension, nullptr, &count);
    for (int i = 0; i < count; i++) Com_PrintMessage("%s\n", list[i]);
    FS_ReleaseNameList(list);
}

void FS_HandleFdir() {
    if (Cmd_ArgCount() < 2) {
        Com_PrintMessage("usage: fdir <filter>\n");
        Com_PrintMessage("example: fdir *vddm*.bsp\n");
        return;
    }
    char filter[MAX_OSPATH];
    Ko_strncpyz(filter, Cmd_ArgAt(1), sizeof(filter));
    Com_PrintMessage("---------------\n");
    int count = 0;
    char **list = FS_ListDirectoryFiltered("", "", filter, &count);
    // Insertion sort by FS_ComparePathOrder. It moves only pointers within the first count slots,
    // so the closing null stays in place for the release below.
    for (int i = 1; i < count; i++) {
        char *moving = list[i];
        int j = i;
        while (j > 0 && FS_ComparePathOrder(list[j - 1], moving) > 0) {
            list[j] = list[j - 1];
            j--;
        }
        list[j] = moving;
    }
    for (int i = 0; i < count; i++) {
        char shown[MAX_OSPATH];
        // Works on a copy, so that the slashes are changed for display only.
        Ko_strncpyz(shown, list[i], sizeof(shown));
        for (char *p = shown; *p; p++) {
            if (*p == '\\' || *p == ':') *p = '/';
        }
        Com_PrintMessage("%s\n", shown);
    }
    Com_PrintMessage("%d files listed\n", count);
    FS_ReleaseNameList(list);
}
