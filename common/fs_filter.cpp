// A read open that searches only the paks or only the directories: the
// server takes its client game's library, and the loader the module code
// it extracts, from paks alone.
#include "common/fs_local.h"

int FS_OpenReadWithFilter(const char *name, fsHandle_t *handle, int ownArchive, int filter) {
    fsState.searchFilter = filter;
    int result;
    try {
        result = FS_FOpenFileRead(name, handle, ownArchive);
    } catch (...) {
        fsState.searchFilter = 0;
        throw;
    }
    fsState.searchFilter = 0;
    return result;
}
