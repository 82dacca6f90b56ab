// File listing and module libraries: the two services the core needs from
// the operating system's filesystem and its shared-object loader.
#pragma once

#include "common/game_abi.h"
#include "common/types.h"

// Names one listing keeps at most.
inline constexpr int SYS_MAX_LISTED_FILES = 4095;
// The buffer of a loaded module's path (63 characters kept).
inline constexpr int SYS_MAX_DLL_PATH = 64;

// Names in a directory, sorted byte-wise as signed characters. extension:
// "" regular files, "/" directories, "pk3" or ".pk3" regular files with that
// exact extension; a filter (a wildcard pattern over the whole walked path,
// without case) overrides the extension. A zone array of zone name copies
// ended by a null pointer, or null (count 0) when nothing matched or the
// directory could not be walked. A null count returns null at once.
char **Sys_ListFiles(const char *directory, const char *extension, const char *filter, int *count,
                     int recursive);
void Sys_FreeFileList(char **list);

// The file name of a module ("cgame" -> "cgame_mp_x64.so"); valid until the
// next call.
const char *Sys_GetDllName(const char *module);

// Loads a module's library from the installation's folders: the game folder
// below fs_basepath, the same below fs_cdpath, "main" below fs_basepath and
// the operating system's library path. While connected to a pure server a
// client-side module must instead come from an installed pak (a stock pak
// that was not downloaded, FS_FileSourceKind) and is loaded from its checked
// copy "<home>/<game>/<file>.pure"; otherwise the drop error "Game code(%s)
// failed Pure Server check". On success foundPath (SYS_MAX_DLL_PATH bytes)
// names the file that loaded, entryPoint receives "vmMain", and "dllEntry"
// has been called with systemCalls. Null (with foundPath empty) when nothing
// loaded or an export is missing; nothing is printed.
void *Sys_LoadDll(const char *module, char *foundPath, vmEntryPoint_t *entryPoint, vmSystemCall_t systemCalls);
void Sys_UnloadDll(void *handle);
// Why the last Sys_LoadDll returned null: the loader's own text for a file
// that would not load, the missing entry point, or the places searched when
// the file was in none of them. Empty after a load that succeeded.
const char *Sys_DllLoadFailure();

// The client's pure-server flag that the loader reads: set from the server's
// system info, cleared at disconnect.
void Sys_SetConnectedToPureServer(int pure);
int Sys_ConnectedToPureServer();
