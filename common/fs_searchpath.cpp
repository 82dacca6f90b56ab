// The search path: start-up, mounting of game folders and their paks,
// restarts with a new checksum feed, teardown, and the "path" command.

#include <algorithm>
#include <vector>

#include "common/cmd.h"
#include "common/cvar.h"
#include "common/engine.h"
#include "common/fs_local.h"
#include "common/memory.h"
#include "common/text.h"
#include "platform/platform.h"

// Keeps the linked list of directories and paks that file lookups walk from the front, each mount
// going to the head so that later mounts win over earlier ones. Start-up reads the path cvars,
// mounts the game folders from lowest to highest priority, registers the console commands and,
// outside single player, moves pure-listed paks forward. A restart tears the list down, stores the
// new checksum feed and runs start-up again. If default.cfg can't be read then, it goes back to
// the last folders that worked. These steps share one global state, which also holds the pure
// lists and the open handles.
fsState_t fsState;

// Null until FS_Startup registers them, which is why FS_RestartIfChanged tests fs_game first.
cvarEntry_t *fs_debug, *fs_copyfiles, *fs_cdpath, *fs_basepath, *fs_basegame, *fs_homepath, *fs_game;

namespace {

const char *const kBaseFolder = "main";
const char *const kBuiltInFolder = "zaln";

// Maps a character for the path order: letters without case, '\\' and ':'
// as '/'.
inline int PathOrderChar(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A' + 'a';
    if (c == '\\' || c == ':') return '/';
    return c;
}

// Keeps a folder from being mounted twice, for instance when fs_basegame and fs_game name the same
// one. Pak entries have no dir and are passed over.
bool IsDirOnSearchPath(const char *root, const char *folder) {
    for (searchEntry_t *search = fsState.searchPath; search; search = search->next) {
        if (search->dir && FS_SameOSPath(search->dir->root, root) && !Ko_strcmpnocase(search->dir->folder, folder))
            return true;
    }
    return false;
}

// Callers pass exactly one of pak and dir. Walkers rely on this: an entry without a pak has its
// dir read with no further test. FS_Teardown frees the entry and what it points to.
void PushSearchEntry(pakRecord_t *pak, searchDir_t *dir) {
    searchEntry_t *search = static_cast<searchEntry_t *>(Z_Malloc(sizeof(searchEntry_t)));
    search->pak = pak;
    search->dir = dir;
    search->next = fsState.searchPath;
    fsState.searchPath = search;
}

// Mounts root + folder for the three roots of one game folder (base game or
// mod), under the conditions start-up gives for them.
void MountGameFolderRoots(const char *folder) {
    const char *cd = FS_CvarString(fs_cdpath);
    const char *base = FS_CvarString(fs_basepath);
    const char *home = FS_CvarString(fs_homepath);
    // The last mount is searched first, so the home path wins over the base path and the base path
    // over the CD path.
    if (cd[0]) FS_MountGameFolder(cd, folder);
    if (base[0]) FS_MountGameFolder(base, folder);
    if (home[0] && !FS_SameOSPath(home, base)) FS_MountGameFolder(home, folder);
}

// A game folder from the system info or the command line must be one plain
// path component; anything else falls back.
void ValidateGameFolderCvar(cvarEntry_t *cvar, const char *fallback) {
    if (FS_IsValidGameFolder(FS_CvarString(cvar))) return;
    // The fallback must pass the same test; failing that, the empty name is used, which means no
    // extra game folder.
    if (!FS_IsValidGameFolder(fallback)) fallback = "";
    Com_PrintMessage("WARNING: refusing game folder \"%s\", using \"%s\"\n", FS_CvarString(cvar), fallback);
    char kept[MAX_OSPATH];
    Ko_strncpyz(kept, fallback, sizeof(kept));
    Cvar_ForceSet(cvar->name, kept);
}

// Moves the paks of the pure list to the front of the search path, in the
// list's order; everything else keeps its relative order behind them.
[[maybe_unused]] void ReorderForPureList() {
    if (!fsState.pureLoaded.count) return;
    fsState.reordered = 0;
    // insert is the link where the next match goes. With the path A B C D and the list D, B, the
    // first round gives D A B C and the second D B A C.
    searchEntry_t **insert = &fsState.searchPath;
    for (int i = 0; i < fsState.pureLoaded.count; i++) {
        const int checksum = fsState.pureLoaded.checksums[i];
        // Starting at insert leaves the paks already placed alone, so a checksum listed twice
        // can't pull the same pak out of its position.
        searchEntry_t **link = insert;
        while (*link && !((*link)->pak && (*link)->pak->checksum == checksum)) link = &(*link)->next;
        if (!*link) continue;
        searchEntry_t *found = *link;
        *link = found->next;
        // When the pak already stands at insert, link and insert are the same link and these steps
        // leave the order as it was.
        found->next = *insert;
        *insert = found;
        insert = &found->next;
        // Set even if the match was already in place. FS_SetPureLoadedList reads it to decide
        // whether an empty list needs a restart.
        fsState.reordered = 1;
    }
}

// Call only after default.cfg was read: FS_Reinitialize returns to this pair when a later restart
// fails.
void RememberValidFolders() {
    Ko_strncpyz(fsState.lastValidBase, FS_CvarString(fs_basepath), sizeof(fsState.lastValidBase));
    Ko_strncpyz(fsState.lastValidGame, FS_CvarString(fs_game), sizeof(fsState.lastValidGame));
}

}  // namespace

// ---------------------------------------------------------------------------
// Names and paths

int FS_ComparePathOrder(const char *a, const char *b) {
    // The closing zero is lower than any other character, so a name sorts before its own
    // extensions: "pak1" before "pak10". "Maps\A" and "maps/a" compare equal.
    for (;;) {
        int c1 = PathOrderChar(static_cast<unsigned char>(*a++));
        int c2 = PathOrderChar(static_cast<unsigned char>(*b++));
        if (c1 < c2) return -1;
        if (c1 > c2) return 1;
        if (!c1) return 0;
    }
}

int FS_PakNameOrder(const char *a, const char *b) {
    char left[MAX_OSPATH], right[MAX_OSPATH];
    Ko_strncpyz(left, a, sizeof(left));
    Ko_strncpyz(right, b, sizeof(right));
    // The program's own archives sort after all others ("mp_" ones in the
    // multiplayer programs, "sp_" ones in the single-player program). Only
    // the sort key changes: the name the archive opens under stays its own.
    const char *own = zaln::kIsSinglePlayer ? "sp_" : "mp_";
    // "mp_pak0.pk3" is compared as "zz_pak0.pk3" in multiplayer and so follows "pak9.pk3". Sorting
    // later means being mounted later and searched earlier.
    if (!std::strncmp(left, own, 3)) std::memcpy(left, "zz_", 3);
    if (!std::strncmp(right, own, 3)) std::memcpy(right, "zz_", 3);
    return FS_ComparePathOrder(left, right);
}

// The empty name passes, since start-up reads it as no folder given. "mymod" passes as well, while
// "mods/x" and ".." are refused.
int FS_IsValidGameFolder(const char *name) {
    if (!name) return 0;
    if (std::strstr(name, "..") || std::strstr(name, "::")) return 0;
    if (std::strchr(name, '/') || std::strchr(name, '\\') || std::strchr(name, ':')) return 0;
    return 1;
}

// The result lies in one of two static buffers used in turn, so it survives one further call but
// not two; copy it to keep it longer. Separators are converted in folder and file only, not in
// root. An empty file leaves a separator at the end.
char *FS_MakeOSPath(const char *root, const char *folder, const char *file) {
    static char results[2][MAX_OSPATH];
    static int toggle;
    if (!folder || !folder[0]) folder = fsState.gameFolder;
    if (!file) file = "";
    if (!root) root = "";

    char work[MAX_OSPATH];
    Com_sprintf(work, sizeof(work), "/%s/%s", folder, file);
    for (char *p = work; *p; p++) {
        if (*p == '/' || *p == '\\') *p = FS_OS_SEPARATOR;
    }
    toggle ^= 1;
    Com_sprintf(results[toggle], sizeof(results[toggle]), "%s%s", root, work);
    return results[toggle];
}

const char *FS_CurrentGameFolder() { return fsState.gameFolder; }
int FS_ChecksumFeed() { return fsState.checksumFeed; }
int FS_Pk3FileTotal() { return fsState.pk3FileTotal; }
// The list is empty before the first mount and after FS_Teardown, so a non-empty list is the sign
// of readiness.
int FS_IsReady() { return fsState.searchPath != nullptr; }

// ---------------------------------------------------------------------------
// Mounting

void FS_MountGameFolder(const char *root, const char *folder) {
    if (IsDirOnSearchPath(root, folder)) return;
    // Each new mount overwrites this, so it ends as the folder mounted last, which FS_MakeOSPath
    // uses when it is given no folder.
    Ko_strncpyz(fsState.gameFolder, folder, sizeof(fsState.gameFolder));

    searchDir_t *dir = static_cast<searchDir_t *>(Z_Malloc(sizeof(searchDir_t)));
    Ko_strncpyz(dir->root, root, sizeof(dir->root));
    Ko_strncpyz(dir->folder, folder, sizeof(dir->folder));
    // The directory goes in before its paks, which then land in front of it: a file in a pak is
    // found before a loose one of the same folder.
    PushSearchEntry(nullptr, dir);

    char folderPath[MAX_OSPATH];
    Ko_strncpyz(folderPath, FS_MakeOSPath(root, folder, ""), sizeof(folderPath));
    size_t length = std::strlen(folderPath);
    // Cuts the separator that FS_MakeOSPath leaves after an empty file name: "/opt/game/main/"
    // becomes "/opt/game/main".
    if (length > 0) folderPath[length - 1] = 0;

    int count = 0;
    char **names = Sys_ListFiles(folderPath, ".pk3", nullptr, &count, 0);
    if (!names) return;
    // The vector only borrows the strings, so the list is freed after the loop. The limit applies
    // before the sort, so listing order decides which names are left out.
    std::vector<const char *> sorted(names, names + std::min(count, FS_MAX_PAKS_PER_FOLDER));
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const char *a, const char *b) { return FS_PakNameOrder(a, b) < 0; });

    // The other programs' archives are never mounted.
    const char *foreign = zaln::kIsSinglePlayer ? "mp_" : "sp_";
    for (const char *name : sorted) {
        if (!std::strncmp(name, foreign, 3)) continue;
        char pakPath[MAX_OSPATH];
        Ko_strncpyz(pakPath, FS_MakeOSPath(root, folder, name), sizeof(pakPath));
        pakRecord_t *pak = FS_LoadPakArchive(pakPath, name);
        if (!pak) continue;
        // The published pak names and the stock-pak test both read the folder from the pak record.
        Ko_strncpyz(pak->gameFolder, folder, sizeof(pak->gameFolder));
        PushSearchEntry(pak, nullptr);
    }
    Sys_FreeFileList(names);
}

// ---------------------------------------------------------------------------
// Start-up, restart, teardown

void FS_Startup(const char *baseFolder) {
    Com_PrintMessage("----- FS_Startup -----\n");
    fs_debug = Cvar_Get("fs_debug", "0", 0);
    fs_copyfiles = Cvar_Get("fs_copyfiles", "0", CVF_WRITE_PROTECTED);
    fs_cdpath = Cvar_Get("fs_cdpath", Sys_DefaultCDPath(), CVF_WRITE_PROTECTED);
    fs_basepath = Cvar_Get("fs_basepath", Sys_DefaultInstallPath(), CVF_WRITE_PROTECTED);
    fs_basegame = Cvar_Get("fs_basegame", "", CVF_WRITE_PROTECTED);
    char basePath[MAX_OSPATH];
    Ko_strncpyz(basePath, FS_CvarString(fs_basepath), sizeof(basePath));
    fs_homepath = Cvar_Get("fs_homepath", basePath, CVF_WRITE_PROTECTED);
    fs_game = Cvar_Get("fs_game", "", CVF_WRITE_PROTECTED | CVF_SYSTEMINFO);

    // Must come before the mounts, because these names become part of the paths.
    ValidateGameFolderCvar(fs_game, fsState.lastValidGame);
    ValidateGameFolderCvar(fs_basegame, "");

    const char *cd = FS_CvarString(fs_cdpath);
    const char *base = FS_CvarString(fs_basepath);
    const char *home = FS_CvarString(fs_homepath);
    // Mounted first, so every other folder takes priority over the built-in one.
    FS_MountGameFolder(base, kBuiltInFolder);
    if (cd[0]) FS_MountGameFolder(cd, baseFolder);
    if (base[0]) {
        FS_MountGameFolder(base, baseFolder);
        if (!FS_SameOSPath(home, base)) FS_MountGameFolder(home, baseFolder);
    }
    const char *baseGame = FS_CvarString(fs_basegame);
    if (baseGame[0] && !Ko_strcmpnocase(baseFolder, kBaseFolder) && Ko_strcmpnocase(baseGame, baseFolder))
        MountGameFolderRoots(baseGame);
    const char *game = FS_CvarString(fs_game);
    // The mod comes after the base game so that its files are found first. It is skipped when
    // empty or the same as the base folder.
    if (game[0] && !Ko_strcmpnocase(baseFolder, kBaseFolder) && Ko_strcmpnocase(game, baseFolder))
        MountGameFolderRoots(game);

    Cmd_AddCommand("path", FS_HandlePath);
    Cmd_AddCommand("dir", FS_HandleDir);
    Cmd_AddCommand("fdir", FS_HandleFdir);
    Cmd_AddCommand("touchFile", FS_HandleTouchFile);

    // The single-player program never reorders the search path for a pure list.
    if constexpr (!zaln::kIsSinglePlayer) ReorderForPureList();

    FS_HandlePath();
    // Cleared once the mounts have used the value, so FS_RestartIfChanged reacts only to a later
    // change or a different feed.
    fs_game->modified = 0;
    Com_PrintMessage("----------------------\n");
    Com_PrintMessage("%d files in pk3 files\n", fsState.pk3FileTotal);
}

void FS_FirstStartup() {
    static const char *const kStartupNames[] = {"fs_cdpath", "fs_basepath", "fs_homepath", "fs_game", "fs_copyfiles"};
    for (const char *name : kStartupNames) Com_ApplyStartupSet(name);
    FS_Startup(kBaseFolder);
    // Reading default.cfg is the test that the mounted folders hold a usable installation.
    if (FS_ReadFile("default.cfg", nullptr) <= 0)
        Com_RaiseError(ERRLVL_FATAL, zaln::kIsSinglePlayer
                                         ? "Couldn't load default.cfg"
                                         : "Couldn't load default.cfg - I am missing essential files - verify your installation?");
    RememberValidFolders();
}

void FS_Reinitialize(int checksumFeed) {
    FS_Teardown(1);
    // Stored before start-up, so the paks are loaded again with the new feed in place. The pure
    // lists outlive the teardown, and start-up can still reorder by them.
    fsState.checksumFeed = checksumFeed;
    FS_Startup(kBaseFolder);

    if (FS_ReadFile("default.cfg", nullptr) <= 0) {
        if (!fsState.lastValidBase[0]) Com_RaiseError(ERRLVL_FATAL, "Couldn't load default.cfg");
        // Copies are needed because the saved names are cleared before the nested restart.
        char base[MAX_OSPATH], game[MAX_OSPATH];
        Ko_strncpyz(base, fsState.lastValidBase, sizeof(base));
        Ko_strncpyz(game, fsState.lastValidGame, sizeof(game));
        // The restart just below rebuilds the search path without a pure
        // list anyway; letting the list's own restart run here would loop.
        fsState.reordered = 0;
        FS_SetPureLoadedList("", "");
        Cvar_ForceSet("fs_basepath", base);
        Cvar_ForceSet("fs_game", game);
        // An empty saved base makes a second failure fatal in the nested call, which limits the
        // recursion to one level.
        fsState.lastValidBase[0] = 0;
        fsState.lastValidGame[0] = 0;
        FS_Reinitialize(checksumFeed);
        Com_RaiseError(ERRLVL_DROP, "Invalid game folder\n");
    }

    // Compare before RememberValidFolders overwrites the old name; afterwards the two would match
    // and the new folder's config would not be run.
    if (Ko_strcmpnocase(FS_CvarString(fs_game), fsState.lastValidGame) && !Com_SafeStartRequested())
        Cbuf_AddText(va("exec %s\n", zaln::kLimits.archivedConfig));
    RememberValidFolders();
}

int FS_RestartIfChanged(int checksumFeed) {
    if (fs_game && !fs_game->modified && checksumFeed == fsState.checksumFeed) return 0;
    FS_Reinitialize(checksumFeed);
    return 1;
}

void FS_Teardown(int closeModuleFiles) {
    if (closeModuleFiles) {
        for (int i = 0; i < FS_MAX_HANDLES; i++) {
            // Handles are closed while the paks still exist, as an open file may be reading from
            // one.
            if (fsState.handles[i].recordedLength) FS_CloseHandle(i);
        }
    }
    searchEntry_t *search = fsState.searchPath;
    while (search) {
        // Read next before the entry is freed.
        searchEntry_t *next = search->next;
        if (search->pak) FS_FreePakArchive(search->pak);
        if (search->dir) Z_Free(search->dir);
        Z_Free(search);
        search = next;
    }
    fsState.searchPath = nullptr;
    // The total counts the entries of the paks mounted now: the start-up
    // that follows counts every pak it mounts again.
    fsState.pk3FileTotal = 0;
    Cmd_DeleteCommand("path");
    Cmd_DeleteCommand("dir");
    Cmd_DeleteCommand("fdir");
    Cmd_DeleteCommand("touchFile");
}

// ---------------------------------------------------------------------------
// The path command

void FS_HandlePath() {
    Com_PrintMessage("Current search path:\n");
    const bool pure = FS_PureListIsSet();
    for (searchEntry_t *search = fsState.searchPath; search; search = search->next) {
        if (search->pak) {
            Com_PrintMessage("%s (%i files)\n", search->pak->osName, search->pak->entryCount);
            if (pure) {
                Com_PrintMessage(FS_PakOnPureList(search->pak) ? "    on the pure list\n"
                                                               : "    not on the pure list\n");
            }
        } else {
            Com_PrintMessage("%s/%s\n", search->dir->root, search->dir->folder);
        }
    }
    Com_PrintMessage("\n");
    // Starts at 1 because zero is the handle value that callers take to mean no open file.
    for (int i = 1; i < FS_MAX_HANDLES; i++) {
        if (fsState.handles[i].plain) Com_PrintMessage("handle %i: %s\n", i, fsState.handles[i].name);
    }
}
