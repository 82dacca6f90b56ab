// Pure-server pak lists: the lists a server publishes, the lists a client
// keeps from them, the pure rule, the missing-pak list, the pure-check
// string, where module code would come from, and the copy of a module file
// out of an installed pak.

#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/cmd.h"
#include "common/cvar.h"
#include "common/engine.h"
#include "common/fs_local.h"
#include "common/memory.h"
#include "common/text.h"
#include "dedicated/dedicated.h"
#include "platform/platform.h"

namespace {

const char *const kBaseFolder = "main";
const char *const kBuiltInFolder = "zaln";
constexpr int kStockPakNumbers = 9;

char loadedSums[FS_LIST_BUFFER_SIZE];
char loadedNames[FS_LIST_BUFFER_SIZE];
char loadedPureSums[FS_LIST_BUFFER_SIZE];
char referencedSums[FS_LIST_BUFFER_SIZE];
char referencedNames[FS_LIST_BUFFER_SIZE];
char pureCheck[FS_LIST_BUFFER_SIZE];

void ReleaseNames(fsPureList_t *list) {
    for (int i = 0; i < list->nameCount; i++) {
        if (list->names[i]) Z_Free(list->names[i]);
        list->names[i] = nullptr;
    }
    list->nameCount = 0;
}

void StoreChecksums(fsPureList_t *list, const char *checksums) {
    Cmd_SplitLine(checksums);
    int count = Cmd_ArgCount();
    if (count > FS_MAX_PURE_PAKS) count = FS_MAX_PURE_PAKS;
    for (int i = 0; i < count; i++) list->checksums[i] = FS_ParseChecksumToken(Cmd_ArgAt(i));
    list->count = count;
}

void StoreNames(fsPureList_t *list, const char *names) {
    ReleaseNames(list);
    if (!names || !names[0]) return;
    Cmd_SplitLine(names);
    int count = Cmd_ArgCount();
    if (count > FS_MAX_PURE_PAKS) count = FS_MAX_PURE_PAKS;
    for (int i = 0; i < count; i++) list->names[i] = Z_DuplicateString(Cmd_ArgAt(i));
    list->nameCount = count;
}

bool AnyPakHasChecksum(int checksum) {
    for (searchEntry_t *search = fsState.searchPath; search; search = search->next) {
        if (search->pak && search->pak->checksum == checksum) return true;
    }
    return false;
}

// The dedicated server's pak0 (that base name exactly, in any game folder)
// stands for the game's data archives: the published lists name those in
// its place, from the server's built-in data. Null for any other pak, and
// always in the programs with a client.
const char *DataSetText(const pakRecord_t *pak, dataSetList_t list) {
    if constexpr (zaln::kIsDedicated) {
        if (!std::strcmp(pak->baseName, "pak0")) return FS_DataSetList(list);
    }
    return nullptr;
}

bool IsReferencedPak(const pakRecord_t *pak) {
    // The dedicated server names only the paks its game read, and never its
    // pak0, so no client is asked to download the server's own archive.
    if constexpr (zaln::kIsDedicated) return pak->useFlags && !DataSetText(pak, DATASET_NAMES);
    return pak->useFlags || Ko_strncmpnocase(pak->gameFolder, kBaseFolder, 4) != 0;
}

void AppendNumber(char *buffer, int number) { Ko_strcat(buffer, FS_LIST_BUFFER_SIZE, va("%i ", number)); }

// A pak's number, or the data set's list of numbers where the pak stands
// for it.
void AppendPakNumber(char *buffer, const pakRecord_t *pak, dataSetList_t list, int number) {
    if (const char *text = DataSetText(pak, list)) {
        Ko_strcat(buffer, FS_LIST_BUFFER_SIZE, text);
        Ko_strcat(buffer, FS_LIST_BUFFER_SIZE, " ");
    } else {
        AppendNumber(buffer, number);
    }
}

void AppendMarker(char *buffer) {
    if (fsState.looseFileMarker) AppendNumber(buffer, fsState.looseFileMarker);
}

// The first pak (on the pure list) that holds name, whatever plain
// directories hold; null when none does.
pakRecord_t *PakHoldingName(const char *name) {
    for (searchEntry_t *search = fsState.searchPath; search; search = search->next) {
        if (search->pak && FS_PakOnPureList(search->pak) && FS_FindPakEntry(search->pak, name)) return search->pak;
    }
    return nullptr;
}

// A stock pak of one of the base folders: shipped with the installation,
// never downloaded (the missing-pak list never offers these names).
bool IsStockPak(const pakRecord_t *pak) {
    if (Ko_strcmpnocase(pak->gameFolder, kBaseFolder) && Ko_strcmpnocase(pak->gameFolder, kBuiltInFolder))
        return false;
    char path[MAX_OSPATH * 2];
    Com_sprintf(path, sizeof(path), "%s/%s", pak->gameFolder, pak->baseName);
    return FS_IsBasePak(path, pak->gameFolder) != 0;
}

// Whether a pak was mounted from a home path apart from the base path.
// Downloads land below the home path under names the server chose, so no
// pak there counts as part of the installation, whatever its name.
bool IsBelowSeparateHomePath(const pakRecord_t *pak) {
    const char *home = FS_CvarString(fs_homepath);
    if (!home[0] || FS_SameOSPath(home, FS_CvarString(fs_basepath))) return false;
    const char *folderPath = FS_MakeOSPath(home, pak->gameFolder, "");
    const size_t length = std::strlen(folderPath);
    if (std::strncmp(pak->osName, folderPath, length) != 0) return false;
    // The pak's file itself, not a deeper folder that merely starts alike.
    return std::strchr(pak->osName + length, FS_OS_SEPARATOR) == nullptr;
}

// The paks whose code the module loader may run.
bool IsInstalledPak(const pakRecord_t *pak) { return IsStockPak(pak) && !IsBelowSeparateHomePath(pak); }

void RaisePureCheckFailure(const char *name) {
    Com_RaiseError(ERRLVL_DROP, "Game code(%s) failed Pure Server check", name);
}

}  // namespace

int FS_ParseChecksumToken(const char *token) {
    if (!token) return 0;
    bool negative = false;
    if (*token == '-' || *token == '+') negative = *token++ == '-';
    int64_t value = 0;
    for (; *token >= '0' && *token <= '9'; token++) {
        value = value * 10 + (*token - '0');
        if (value > int64_t(UINT32_MAX)) value = int64_t(UINT32_MAX);
    }
    if (negative) value = -value;
    return int32_t(uint32_t(value));
}

// ---------------------------------------------------------------------------
// Server side

const char *FS_ListLoadedPakSums() {
    loadedSums[0] = 0;
    for (searchEntry_t *search = fsState.searchPath; search; search = search->next) {
        if (search->pak) AppendPakNumber(loadedSums, search->pak, DATASET_SUMS, search->pak->checksum);
    }
    return loadedSums;
}

const char *FS_ListLoadedPakNames() {
    loadedNames[0] = 0;
    for (searchEntry_t *search = fsState.searchPath; search; search = search->next) {
        if (!search->pak) continue;
        if (loadedNames[0]) Ko_strcat(loadedNames, sizeof(loadedNames), " ");
        const char *names = DataSetText(search->pak, DATASET_NAMES);
        Ko_strcat(loadedNames, sizeof(loadedNames), names ? names : search->pak->baseName);
    }
    return loadedNames;
}

const char *FS_ListLoadedPakPureSums() {
    loadedPureSums[0] = 0;
    for (searchEntry_t *search = fsState.searchPath; search; search = search->next) {
        if (search->pak)
            AppendPakNumber(loadedPureSums, search->pak, DATASET_PURE_SUMS, search->pak->pureChecksum);
    }
    return loadedPureSums;
}

const char *FS_ListReferencedPakSums() {
    referencedSums[0] = 0;
    for (searchEntry_t *search = fsState.searchPath; search; search = search->next) {
        if (search->pak && IsReferencedPak(search->pak)) AppendNumber(referencedSums, search->pak->checksum);
    }
    return referencedSums;
}

const char *FS_ListReferencedPakNames() {
    referencedNames[0] = 0;
    for (searchEntry_t *search = fsState.searchPath; search; search = search->next) {
        if (!search->pak || !IsReferencedPak(search->pak)) continue;
        if (referencedNames[0]) Ko_strcat(referencedNames, sizeof(referencedNames), " ");
        Ko_strcat(referencedNames, sizeof(referencedNames), search->pak->gameFolder);
        Ko_strcat(referencedNames, sizeof(referencedNames), "/");
        Ko_strcat(referencedNames, sizeof(referencedNames), search->pak->baseName);
    }
    return referencedNames;
}

void FS_ResetPakUseFlags(int mask) {
    for (searchEntry_t *search = fsState.searchPath; search; search = search->next) {
        if (!search->pak) continue;
        if (mask == 0)
            search->pak->useFlags = 0;
        else
            search->pak->useFlags &= ~mask;
    }
}

int FS_LookupPakFile(const char *name, int *pureSumOut) {
    FS_RequireReady();
    if (!name) Com_RaiseError(ERRLVL_FATAL, "FS_FOpenFileRead: NULL 'filename' parameter passed\n");
    name = FS_SkipLeadingSlash(name);
    if (FS_IsRelativeOrDrive(name)) return -1;
    for (searchEntry_t *search = fsState.searchPath; search; search = search->next) {
        if (!search->pak || !FS_PakOnPureList(search->pak)) continue;
        if (FS_FindPakEntry(search->pak, name)) {
            if (pureSumOut) *pureSumOut = search->pak->pureChecksum;
            return 1;
        }
    }
    return -1;
}

int FS_PakIsMounted(const char *name) {
    if (!name) return 0;
    for (searchEntry_t *search = fsState.searchPath; search; search = search->next) {
        if (!search->pak) continue;
        char pakName[MAX_OSPATH * 2 + 8];
        Com_sprintf(pakName, sizeof(pakName), "%s/%s.pk3", search->pak->gameFolder, search->pak->baseName);
        if (!Ko_strcmpnocase(pakName, name)) return 1;
    }
    return 0;
}

int FS_IsBasePak(const char *pakPath, const char *folder) {
    char candidate[MAX_OSPATH + 16];
    if constexpr (!zaln::kIsSinglePlayer) {
        Com_sprintf(candidate, sizeof(candidate), "%s/mp_bin", folder);
        if (!FS_ComparePathNames(pakPath, candidate)) return 1;
    }
    static const char *const kFormats[] = {"%s/pak%d", "%s/mp_pak%d", "%s/sp_pak%d"};
    for (int i = 0; i < kStockPakNumbers; i++) {
        for (const char *format : kFormats) {
            Com_sprintf(candidate, sizeof(candidate), format, folder, i);
            if (!FS_ComparePathNames(pakPath, candidate)) return 1;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Client side

void FS_SetPureLoadedList(const char *checksums, const char *names) {
    StoreChecksums(&fsState.pureLoaded, checksums ? checksums : "");
    if (fsState.pureLoaded.count) {
        Com_PrintDevMessage("Connected to a pure server.\n");
    } else if (fsState.reordered) {
        if constexpr (!zaln::kIsSinglePlayer) {
            Com_PrintDevMessage("FS search reorder is required\n");
            FS_Reinitialize(fsState.checksumFeed);
            return;
        }
    }
    StoreNames(&fsState.pureLoaded, names);
}

void FS_SetPureReferencedList(const char *checksums, const char *names) {
    StoreChecksums(&fsState.pureReferenced, checksums ? checksums : "");
    StoreNames(&fsState.pureReferenced, names);
}

int FS_PureListIsSet() { return fsState.pureLoaded.count != 0; }

int FS_PakOnPureList(const pakRecord_t *pak) {
    if (!fsState.pureLoaded.count) return 1;
    for (int i = 0; i < fsState.pureLoaded.count; i++) {
        if (fsState.pureLoaded.checksums[i] == pak->checksum) return 1;
    }
    return 0;
}

int FS_ListMissingPaks(char *buffer, int size, int downloadForm) {
    const fsPureList_t &list = fsState.pureReferenced;
    if (!list.count || !buffer || size <= 0) return 0;
    buffer[0] = 0;
    for (int i = 0; i < list.count; i++) {
        const char *name = i < list.nameCount ? list.names[i] : nullptr;
        if (!name || !name[0]) continue;
        // The name becomes a download target below the home path.
        if (FS_NameLeavesItsFolder(name)) {
            Com_PrintMessage("WARNING: refusing the pak name \"%s\": it leaves the home folder\n", name);
            continue;
        }
        // The stock names of the built-in folder are never fetched either:
        // the module loader trusts stock paks as part of the installation.
        // The single-player program passes over the stock names of two other
        // folders, so the stock archives of the base folder are listed.
        if constexpr (zaln::kIsSinglePlayer) {
            if (FS_IsBasePak(name, "basevd") || FS_IsBasePak(name, "missionpack")) continue;
        } else {
            if (FS_IsBasePak(name, kBaseFolder) || FS_IsBasePak(name, kBuiltInFolder)) continue;
        }
        const int checksum = list.checksums[i];
        if (AnyPakHasChecksum(checksum)) continue;
        const bool localExists = FS_SV_Exists(va("%s.pk3", name)) != 0;
        if (downloadForm) {
            Ko_strcat(buffer, size, "@");
            Ko_strcat(buffer, size, name);
            Ko_strcat(buffer, size, ".pk3");
            Ko_strcat(buffer, size, "@");
            if (localExists)
                Ko_strcat(buffer, size, va("%s.%08x.pk3", name, uint32_t(checksum)));
            else
                Ko_strcat(buffer, size, va("%s.pk3", name));
        } else {
            Ko_strcat(buffer, size, name);
            Ko_strcat(buffer, size, ".pk3");
            if (localExists) Ko_strcat(buffer, size, " (local file exists with wrong checksum)");
            Ko_strcat(buffer, size, "\n");
        }
    }
    if (!buffer[0]) return 0;
    Com_PrintMessage("Need paks: %s\n", buffer);
    return 1;
}

const char *FS_ListReferencedPakPureSums() {
    pureCheck[0] = 0;
    int check = fsState.checksumFeed;
    int count = 0;

    // The single-player text has only the content paks, the marker and the check.
    if constexpr (!zaln::kIsSinglePlayer) {
        for (searchEntry_t *search = fsState.searchPath; search; search = search->next) {
            if (search->pak && (search->pak->useFlags & FS_PAKUSE_FRAGMENT2)) {
                AppendNumber(pureCheck, search->pak->pureChecksum);
                break;
            }
        }
        AppendMarker(pureCheck);
        for (searchEntry_t *search = fsState.searchPath; search; search = search->next) {
            if (search->pak && (search->pak->useFlags & FS_PAKUSE_FRAGMENT3)) {
                AppendNumber(pureCheck, search->pak->pureChecksum);
                break;
            }
        }
        AppendMarker(pureCheck);
        if (std::strlen(pureCheck) + 2 < sizeof(pureCheck)) Ko_strcat(pureCheck, sizeof(pureCheck), "@ ");
    }
    for (searchEntry_t *search = fsState.searchPath; search; search = search->next) {
        if (search->pak && (search->pak->useFlags & FS_PAKUSE_CONTENT)) {
            AppendNumber(pureCheck, search->pak->pureChecksum);
            check ^= search->pak->pureChecksum;
            count++;
        }
    }
    AppendMarker(pureCheck);
    AppendNumber(pureCheck, check ^ count);
    return pureCheck;
}

int FS_FileSourceKind(const char *name) {
    FS_RequireReady();
    if (!name) return FS_SOURCE_NOWHERE;
    name = FS_SkipLeadingSlash(name);
    if (!name[0] || FS_IsRelativeOrDrive(name)) return FS_SOURCE_NOWHERE;
    // The first element that an open would take the file from.
    const bool pure = FS_PureListIsSet();
    for (searchEntry_t *search = fsState.searchPath; search; search = search->next) {
        if (const pakRecord_t *pak = search->pak) {
            if (!FS_PakOnPureList(pak) || !FS_FindPakEntry(pak, name)) continue;
            return IsInstalledPak(pak) ? FS_SOURCE_INSTALLED_PAK : FS_SOURCE_DOWNLOADED_PAK;
        }
        if (pure && !FS_PureAllowsLooseFile(name)) continue;
        if (std::FILE *fp = FS_OpenOSFileRead(FS_MakeOSPath(search->dir->root, search->dir->folder, name))) {
            std::fclose(fp);
            return FS_SOURCE_DIRECTORY;
        }
    }
    return FS_SOURCE_NOWHERE;
}

int FS_ExtractPakFileToDisk(const char *osPath, const char *folder, const char *name) {
    (void)folder;
    FS_RequireReady();
    if (!name || !osPath || !osPath[0]) return 0;
    name = FS_SkipLeadingSlash(name);
    if (FS_IsRelativeOrDrive(name)) return 0;

    // Module code is run by the loader: take it only from an installed pak,
    // never from a pak a server may have sent us, nor from a loose file.
    pakRecord_t *source = PakHoldingName(name);
    if (!source) return 0;
    if (!IsInstalledPak(source)) RaisePureCheckFailure(name);

    // The single-player search has no filter: a loose file found before the
    // pak is opened, and refused below as not from a pak.
    fsHandle_t in = 0;
    int length;
    if constexpr (zaln::kIsSinglePlayer) {
        length = FS_FOpenFileRead(name, &in, 0);
    } else {
        length = FS_OpenReadWithFilter(name, &in, 0, FS_FILTER_NO_DIRS);
    }
    if (!in || length < 0) return 0;
    std::vector<byte> data(static_cast<size_t>(length));
    const int got = length > 0 ? FS_Read(data.data(), length, in) : 0;
    const bool clean = fsState.handles[in].isPak && PakArchive::entry_ends_cleanly(fsState.handles[in].entry);
    FS_CloseHandle(in);
    if (got != length || !clean) return 0;

    bool same = false;
    if (std::FILE *existing = FS_OpenOSFileRead(osPath)) {
        fseeko(existing, 0, SEEK_END);
        if (ftello(existing) == off_t(length) && length > 0) {
            fseeko(existing, 0, SEEK_SET);
            std::vector<byte> current(data.size());
            same = std::fread(current.data(), 1, current.size(), existing) == current.size() && current == data;
        }
        std::fclose(existing);
    }
    if (same) return 1;

    // The new copy replaces the old one in one step: a library still mapped
    // from the old file never changes under its user, and a failed write
    // leaves no partial copy for a later load.
    if (FS_MakeDirsForPath(osPath)) {
        Com_PrintMessage("Failed to open %s\n", name);
        return 0;
    }
    switch (Sys_ReplaceFile(osPath, data.data(), data.size())) {
    case SYS_REPLACED:
        return 1;
    case SYS_REPLACE_NOT_CREATED:
        Com_PrintMessage("Failed to open %s\n", name);
        return 0;
    case SYS_REPLACE_SHORT_WRITE:
    case SYS_REPLACE_NOT_RENAMED:
        break;
    }
    Com_PrintMessage("Failed to write %s\n", osPath);
    return 0;
}
