// The filesystem: search path, pk3 archives, pure lists, checksums, file
// handles and listings.
//
// Every file is named by a game-relative path with '/' separators and found
// along one search path of plain directories and mounted pk3 archives
// ("paks"). Handles index a table of 63 usable slots. Main thread only.
#pragma once

#include <cstdio>

#include "common/flavour.h"
#include "common/types.h"

typedef int fsHandle_t;

// ---------------------------------------------------------------------------
// Limits and constants

inline constexpr int FS_MAX_HANDLES = 64;           // slot 0 is never handed out
inline constexpr int FS_MAX_PAKS_PER_FOLDER = 1024;  // pk3 names kept per mounted folder
inline constexpr int FS_MAX_HASH_SIZE = 2048;        // chains of a pak's name table
inline constexpr int FS_MAX_LISTED_NAMES = 4095;     // names one listing keeps
inline constexpr int FS_MAX_PURE_PAKS = 4096;        // entries of a pure list
inline constexpr int FS_LIST_BUFFER_SIZE = 8192;     // the published list buffers
inline constexpr int FS_MAX_SEEK = 65536;            // farthest seek into a pak entry
inline constexpr int FS_DEMO_PROTOCOL = zaln::kIsSinglePlayer ? 49 : 60;  // the demo extension is ".dm_60" (".dm_49")

// Separator of operating-system paths. The engine itself always uses '/'.
// Whether the platform's file system takes paths that differ only in letter
// case for the same place.
#if defined(_WIN32)
inline constexpr char FS_OS_SEPARATOR = '\\';
inline constexpr bool FS_OS_PATHS_IGNORE_CASE = true;
#else
inline constexpr char FS_OS_SEPARATOR = '/';
inline constexpr bool FS_OS_PATHS_IGNORE_CASE = false;
#endif

// Modes of FSH_FOpenFile.
enum fsMode_t {
    FS_MODE_READ = 0,
    FS_MODE_WRITE = 1,
    FS_MODE_APPEND = 2,
    FS_MODE_APPEND_SYNC = 3,  // append, flushed after every write
};

// Origins of FS_Seek.
enum fsOrigin_t {
    FS_ORIGIN_CUR = 0,
    FS_ORIGIN_END = 1,
    FS_ORIGIN_SET = 2,
};

// Search filters of FS_OpenReadWithFilter.
inline constexpr int FS_FILTER_NO_DIRS = 1;
inline constexpr int FS_FILTER_NO_PAKS = 2;

// Pak use flags, set by opens and read by the pure-check string.
inline constexpr int FS_PAKUSE_CONTENT = 1;
inline constexpr int FS_PAKUSE_FRAGMENT3 = 2;
inline constexpr int FS_PAKUSE_FRAGMENT2 = 4;
inline constexpr int FS_PAKUSE_FRAGMENT1 = 8;

struct pakRecord_t;

// ---------------------------------------------------------------------------
// MD4 block checksums

struct md4Context_t {
    uint32_t state[4];
    uint32_t count[2];  // bit count, low word first
    unsigned char buffer[64];
};

void MD4_Start(md4Context_t *context);
void MD4_Absorb(md4Context_t *context, const void *data, uint32_t length);
// Writes the 16-byte digest and clears the context.
void MD4_Finish(unsigned char digest[16], md4Context_t *context);
void MD4_TransformBlock(uint32_t state[4], const unsigned char block[64]);
// The MD4 digest folded into 32 bits (its four little-endian words XORed).
int Com_MD4Digest32(const void *data, int length);
// The same over the key's four little-endian bytes followed by data.
int Com_MD4Digest32Keyed(const void *data, int length, int key);

// ---------------------------------------------------------------------------
// Search path and start-up

void FS_FirstStartup();
void FS_Startup(const char *baseFolder);
void FS_MountGameFolder(const char *root, const char *folder);
// OS path of <root>/<folder>/<file>; an empty folder is the current game
// folder. One of two alternating static buffers.
char *FS_MakeOSPath(const char *root, const char *folder, const char *file);
void FS_Reinitialize(int checksumFeed);
int FS_RestartIfChanged(int checksumFeed);
// Unmounts everything; with closeModuleFiles, first closes the game modules'
// read handles (those with a recorded length).
void FS_Teardown(int closeModuleFiles);
int FS_IsReady();
void FS_HandlePath();
// -1, 0 or 1: letters without case, '\\' and ':' as '/'.
int FS_ComparePathOrder(const char *a, const char *b);
// As FS_ComparePathOrder, with names beginning "mp_" sorted as "zz_".
int FS_PakNameOrder(const char *a, const char *b);
// 1 when name is acceptable as a game folder: empty, or one path component
// without "..", "::", '/', '\\' or ':'.
int FS_IsValidGameFolder(const char *name);
const char *FS_CurrentGameFolder();
int FS_ChecksumFeed();
// The running total of entries of every pak loaded since the program started.
int FS_Pk3FileTotal();

// ---------------------------------------------------------------------------
// Pak archives

pakRecord_t *FS_LoadPakArchive(const char *osPath, const char *fileName);
void FS_FreePakArchive(pakRecord_t *pak);
int FS_HashPathName(const char *name, int hashSize);

// ---------------------------------------------------------------------------
// Pure-server lists and checksums

const char *FS_ListLoadedPakSums();
const char *FS_ListLoadedPakNames();
const char *FS_ListLoadedPakPureSums();
const char *FS_ListReferencedPakSums();
const char *FS_ListReferencedPakNames();
void FS_ResetPakUseFlags(int mask);
int FS_LookupPakFile(const char *name, int *pureSumOut);
int FS_PakIsMounted(const char *name);
int FS_IsBasePak(const char *pakPath, const char *folder);
void FS_SetPureLoadedList(const char *checksums, const char *names);
void FS_SetPureReferencedList(const char *checksums, const char *names);
int FS_PakOnPureList(const pakRecord_t *pak);
int FS_PureListIsSet();
int FS_ListMissingPaks(char *buffer, int size, int downloadForm);
const char *FS_ListReferencedPakPureSums();
// Copies module code out of the installed pak that serves name (see
// FS_FileSourceKind) to osPath, replacing the file there through a
// temporary only when its bytes differ. 0 when no pak on the pure list holds
// name or the copy failed; the drop error "Game code(%s) failed Pure Server
// check" when the pak serving name is not an installed one.
int FS_ExtractPakFileToDisk(const char *osPath, const char *folder, const char *name);

// Where the search path serves a file from under the pure rules, for the
// module loader, which runs code only from the installation. An installed
// pak is a stock pak of "main" or "zaln" that is not below a home path of
// its own (downloads land below the home path); any other pak counts as
// downloaded or foreign.
inline constexpr int FS_SOURCE_NOWHERE = 0;
inline constexpr int FS_SOURCE_DIRECTORY = 1;
inline constexpr int FS_SOURCE_INSTALLED_PAK = 2;
inline constexpr int FS_SOURCE_DOWNLOADED_PAK = 3;
int FS_FileSourceKind(const char *name);
// A checksum token of a published list: a signed decimal integer (its valid
// leading part; 0 without one).
int FS_ParseChecksumToken(const char *token);

// ---------------------------------------------------------------------------
// File handles and file operations

fsHandle_t FS_HandleForFile();
int FS_FOpenFileRead(const char *name, fsHandle_t *handle, int ownArchive);
// FS_FOpenFileRead leaving out the paks or the directories (FS_FILTER_*).
// Not in the single-player program, whose searches are never filtered.
int FS_OpenReadWithFilter(const char *name, fsHandle_t *handle, int ownArchive, int filter);
fsHandle_t FS_FOpenFileWrite(const char *name);
int FSH_FOpenFile(const char *name, fsHandle_t *handle, int mode);
void FS_CloseHandle(fsHandle_t handle);
int FS_Read(void *buffer, int length, fsHandle_t handle);
int FS_Write(const void *buffer, int length, fsHandle_t handle);
int FS_WriteFormatted(fsHandle_t handle, const char *format, ...) ZALN_PRINTF(2, 3);
int FS_Seek(fsHandle_t handle, long offset, int origin);
int FS_TellHandle(fsHandle_t handle);
int FS_PlainFileLength(fsHandle_t handle);
std::FILE *FS_FileForHandle(fsHandle_t handle);
void FS_SetUnbuffered(fsHandle_t handle);
int FS_ReadFile(const char *name, void **buffer);
void FS_FreeFile(void *buffer);
int FS_PendingLoads();
void FS_WriteFile(const char *name, const void *buffer, int length);
int FS_ExistsInHomeGame(const char *name);
int FS_SV_FOpenFileRead(const char *name, fsHandle_t *handle);
fsHandle_t FS_SV_FOpenFileWrite(const char *name);
int FS_SV_Exists(const char *name);
void FS_Rename(const char *from, const char *to);
void FS_SV_Rename(const char *from, const char *to);
int FS_DeleteSaveFile(const char *name);
void FS_Copyfiles(const char *fromOSPath, const char *toOSPath);
// FS_Copyfiles with its outcome: true when the whole file was written.
bool FS_CopyOSFile(const char *fromOSPath, const char *toOSPath);
// Single-player only: copies a file of the current game folder below the
// home path to another name there, as FS_Copyfiles does; names holding ".."
// or "::" are refused.
void FS_CopyGameFile(const char *from, const char *to);
int FS_MakeDirsForPath(const char *osPath);
bool FS_RemoveOSFile(const char *osPath);
bool FS_RenameOSFile(const char *fromOSPath, const char *toOSPath);
int FS_ComparePathNames(const char *a, const char *b);
// 1 when two OS paths name the same place as the platform compares them:
// exactly on Linux, without case on Windows.
int FS_SameOSPath(const char *a, const char *b);
// 1 when a name from outside (a server, a module) could reach beyond the
// folder it is relative to: it holds "..", begins with a separator or names
// a drive (any ':'). Such names are refused.
int FS_NameLeavesItsFolder(const char *name);
int FS_ContainsShifted(const char *name, const char *fragment, int shift);
char *FS_ShiftCharacters(const char *text, int shift);
// The loose-file marker: non-zero once a plain file outside the few
// endings that pure servers allow was opened (normally 0).
int FS_LooseFileMarker();

// ---------------------------------------------------------------------------
// Directory listings

// A zone array of zone name copies ended by a null pointer; free with
// FS_ReleaseNameList.
char **FS_ListDirectoryFiltered(const char *path, const char *extension, const char *filter, int *countOut);
char **FS_ListDirectory(const char *path, const char *extension, int *countOut);
int FS_ListAddUnique(const char *name, char **names, int count);
void FS_ReleaseNameList(char **list);
int FS_FillFileNameBuffer(const char *path, const char *extension, char *buffer, int size);
int FS_FillGameFolderList(char *buffer, int size);
void FS_HandleDir();
void FS_HandleFdir();
void FS_HandleTouchFile();
