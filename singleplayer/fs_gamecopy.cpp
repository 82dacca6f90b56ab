// The single-player server game's file copy: a file of the current game
// folder below the home path copied to another name there (its savegames,
// for one).

#include "common/fs_local.h"
#include "common/text.h"

void FS_CopyGameFile(const char *from, const char *to) {
    if (FS_NameLeavesItsFolder(from) || FS_NameLeavesItsFolder(to)) return;
    char fromPath[MAX_OSPATH], toPath[MAX_OSPATH];
    Ko_strncpyz(fromPath, FS_MakeOSPath(FS_CvarString(fs_homepath), fsState.gameFolder, from), sizeof(fromPath));
    Ko_strncpyz(toPath, FS_MakeOSPath(FS_CvarString(fs_homepath), fsState.gameFolder, to), sizeof(toPath));
    FS_CopyOSFile(fromPath, toPath);
}
