// File handles and file operations: opening along the search path with the
// pure rules, reads, writes, appends, seeks, whole-file reads with the
// configuration journal, root-relative files, renames, copies and removals.

#include <climits>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>
#include <vector>

#include "common/cmd.h"
#include "common/cvar.h"
#include "common/engine.h"
#include "common/fs_local.h"
#include "common/mathlib.h"
#include "common/memory.h"
#include "common/text.h"
#include "platform/platform.h"
#include "sound/sound.h"

namespace {

// Serves the program's file access through a fixed table of handles in fsState: a filled slot
// holds either a C stream or a pak entry with its archive. Game reads walk the search path in
// order and stop at the first match, while opens for writing go below the home path. Reads, seeks
// and tells branch on the slot's isPak flag, and FS_CloseHandle releases what the slot holds and
// frees it for reuse. FS_ReadFile builds on these to load whole files into temporary hunk memory,
// counted in pendingLoads until FS_FreeFile gives them back. The search path must exist before
// most of these calls, or FS_RequireReady stops the program.
constexpr int kSeekScratchBytes = 65536;
constexpr int kFormatBufferBytes = 4096;
constexpr int kMaxFragmentChars = 255;
constexpr int kShiftBufferBytes = 1024;

// The module files whose paks the pure check names. They are kept shifted
// so that they do not stand in the program as plain text; the second and
// third are the client-game and user-interface files the server's pure
// check looks up.
#if defined(_WIN32)
#define ZALN_MODULE_SUFFIX ".dll"
#else
#define ZALN_MODULE_SUFFIX ".so"
#endif
// Added to each character when the names are built and taken away again in MarkPakUse, so both
// sides must use this one constant. 'm' (109) is stored as 't' (116), for example.
constexpr int kFragmentShift = 7;

// A string literal shifted at compile time. N counts the terminating zero, so the loop leaves out
// the last element and the constructor writes an unshifted zero there; a shifted one would leave
// the text without an end.
template <size_t N>
struct ShiftedText {
    char text[N];
    constexpr explicit ShiftedText(const char (&plain)[N]) : text{} {
        for (size_t i = 0; i + 1 < N; i++) text[i] = char(plain[i] + kFragmentShift);
        text[N - 1] = 0;
    }
};

// Each program tests the names of its own module files.
#if defined(ZALN_FLAVOUR_SP)
#define ZALN_FRAGMENT_INFIX "x64"
#else
#define ZALN_FRAGMENT_INFIX "_mp_x64"
#endif
// In a multiplayer build for Linux the three names are mogame_mp_x64.so, cgame_mp_x64.so and
// ui_mp_x64.so before the shift. Literal joining puts the parts together, so infix and suffix must
// stay macros rather than constants.
constexpr ShiftedText kFragment1("mogame" ZALN_FRAGMENT_INFIX ZALN_MODULE_SUFFIX);
constexpr ShiftedText kFragment2("cgame" ZALN_FRAGMENT_INFIX ZALN_MODULE_SUFFIX);
constexpr ShiftedText kFragment3("ui" ZALN_FRAGMENT_INFIX ZALN_MODULE_SUFFIX);
#undef ZALN_FRAGMENT_INFIX

// Endings that do not count as content for the pure check.
const char *const kNonContentEndings[] = {".shader", ".txt", ".cfg", ".config", ".bot", ".lorat", ".menu"};

int looseFileSeed = 0x2f6b;

// The slot of a handle; a handle outside the table is a drop error.
openFile_t *SlotForHandle(fsHandle_t handle) {
    // Handle 0 passes this range test although it means "no file". FS_HandleForFile does not give
    // out slot 0, so it stays empty, and callers that treat 0 specially must test for it first.
    if (handle < 0 || handle >= FS_MAX_HANDLES) Com_RaiseError(ERRLVL_DROP, "FS_FileForHandle: out of reange");
    return &fsState.handles[handle];
}

// Whether name ends in one of the endings or the program's demo ending.
bool EndsInOneOrDemo(const char *name, std::initializer_list<const char *> endings) {
    for (const char *ending : endings) {
        if (FS_EndsWithNoCase(name, ending)) return true;
    }
    char demoEnding[16];
    Com_sprintf(demoEnding, sizeof(demoEnding), ".dm_%d", FS_DEMO_PROTOCOL);
    return FS_EndsWithNoCase(name, demoEnding);
}

// Whether a plain directory may serve name while a pure list is set. The
// single-player program opens savegames there, not menu scripts.
bool PureAllowsLooseFile(const char *name) {
    if constexpr (zaln::kIsSinglePlayer) return EndsInOneOrDemo(name, {".cfg", ".svg", ".game", ".dat"});
    return EndsInOneOrDemo(name, {".cfg", ".menu", ".game", ".dat"});
}

// Whether opening name from a plain directory draws the loose-file marker.
// A savegame or demo that a pure server lets the single-player program open
// there draws none: the marker would enter its pure check, and the server
// would drop its own local client.
bool LooseFileDrawsMarker(const char *name) {
    if constexpr (zaln::kIsSinglePlayer) return !EndsInOneOrDemo(name, {".cfg", ".menu", ".svg", ".game", ".dat"});
    // Here the marker list is the exact opposite of the pure list, so while a pure list is set, a
    // loose file that gets opened draws no marker: only names that PureAllowsLooseFile accepts
    // reach this test.
    return !PureAllowsLooseFile(name);
}

// Records on the pak what kind of file was found in it. Flags are only added here, and each test
// is skipped once its flag stands. "maps/a.bsp" sets the content flag; "scripts/a.shader" or a
// name containing "levelshots" does not. The endings are compared without case, "levelshots" with
// case.
void MarkPakUse(pakRecord_t *pak, const char *name) {
    if (!(pak->useFlags & FS_PAKUSE_CONTENT)) {
        bool content = !std::strstr(name, "levelshots");
        for (const char *ending : kNonContentEndings) {
            if (FS_EndsWithNoCase(name, ending)) content = false;
        }
        if (content) pak->useFlags |= FS_PAKUSE_CONTENT;
    }
    // The negative shift turns the stored name back into plain text inside FS_ContainsShifted. The
    // match may stand anywhere in the name, so a module file in a subfolder counts too.
    if (!(pak->useFlags & FS_PAKUSE_FRAGMENT1) && FS_ContainsShifted(name, kFragment1.text, -kFragmentShift))
        pak->useFlags |= FS_PAKUSE_FRAGMENT1;
    if (!(pak->useFlags & FS_PAKUSE_FRAGMENT2) && FS_ContainsShifted(name, kFragment2.text, -kFragmentShift))
        pak->useFlags |= FS_PAKUSE_FRAGMENT2;
    if (!(pak->useFlags & FS_PAKUSE_FRAGMENT3) && FS_ContainsShifted(name, kFragment3.text, -kFragmentShift))
        pak->useFlags |= FS_PAKUSE_FRAGMENT3;
}

// Opens an OS path for writing ("wb") or appending ("ab") into a new slot
// below the home path; 0 when refused or failed.
fsHandle_t OpenHomeFileForWriting(const char *osPath, const char *name, const char *mode) {
    fsHandle_t handle = FS_HandleForFile();
    openFile_t *f = &fsState.handles[handle];
    // Besides making the folders, this refuses a path with ".." or "::" in it, which is what keeps
    // such names out of FS_FOpenFileWrite and the append modes. The slot is still untouched here
    // and after a failed fopen, so both early returns leave it free.
    if (FS_MakeDirsForPath(osPath)) return 0;
    std::FILE *fp = std::fopen(osPath, mode);
    if (!fp) return 0;
    f->plain = fp;
    f->isPak = 0;
    f->flushEachWrite = 0;
    Ko_strncpyz(f->name, name, sizeof(f->name));
    return handle;
}

// The OS path <root>/<name> of a root-relative file, in a local copy.
void RootRelativePath(const char *root, const char *name, char *out, int size) {
    Ko_strncpyz(out, FS_MakeOSPath(root, name, ""), size);
    size_t length = std::strlen(out);
    // The empty third part leaves a separator at the end of the joined path. Without this cut the
    // path would name a folder and the file would not open.
    if (length > 0) out[length - 1] = 0;
}

// Value 1 of com_journal records and value 2 replays, so the two paths in FS_ReadFile exclude each
// other. The match is ".cfg" anywhere in the name, and the replay test there must stay the same or
// the records fall out of step.
bool JournalRecordingConfig(const char *name) {
    return com_journal && com_journal->integer == 1 && comJournalDataFile && std::strstr(name, ".cfg");
}

// Flushes after each write, so that what was recorded before a crash has already left the
// program's own buffer.
void JournalWrite(const void *data, int length) {
    FS_Write(data, length, comJournalDataFile);
    std::FILE *fp = fsState.handles[comJournalDataFile].plain;
    if (fp) std::fflush(fp);
}

// Each record starts with this 4-byte length, and data follows only when FS_ReadFile handed out a
// buffer. A zero length stands for a file that could not be loaded.
void JournalWriteLength(int length) {
    int32_t value = length;
    JournalWrite(&value, 4);
}

}  // namespace

// ---------------------------------------------------------------------------
// Small helpers shared by the filesystem's files

void FS_RequireReady() {
    if (!fsState.searchPath) Com_RaiseError(ERRLVL_FATAL, "Filesystem call made without initialization\n");
}

const char *FS_SkipLeadingSlash(const char *name) {
    if (name[0] == '/' || name[0] == '\\') return name + 1;
    return name;
}

// A plain substring test, so "a..b" is caught as well as "../b". A single colon or a leading slash
// passes; FS_NameLeavesItsFolder is the stricter test, used for root-relative files and renames.
bool FS_IsRelativeOrDrive(const char *name) { return std::strstr(name, "..") || std::strstr(name, "::"); }

// The length test comes first because a name shorter than the ending would put the compared
// pointer before the start of the name.
bool FS_EndsWithNoCase(const char *name, const char *ending) {
    size_t n = std::strlen(name), e = std::strlen(ending);
    return n >= e && !Ko_strcmpnocase(name + n - e, ending);
}

// Only regular files: a folder opens as a stream on Linux, with a length of
// 2147483647 and a first read that fails.
std::FILE *FS_OpenOSFileRead(const char *osPath) {
    std::FILE *fp = std::fopen(osPath, "rb");
    if (!fp) return nullptr;
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::u8path(osPath), error) || error) {
        std::fclose(fp);
        return nullptr;
    }
    return fp;
}

bool FS_PureAllowsLooseFile(const char *name) { return PureAllowsLooseFile(name); }

// Gives an empty string for a cvar that is missing or has no text, so callers can pass the result
// on or test its first character without a null check.
const char *FS_CvarString(const cvarEntry_t *cvar) { return cvar && cvar->string ? cvar->string : ""; }

int FS_LooseFileMarker() { return fsState.looseFileMarker; }

// ---------------------------------------------------------------------------
// Name operations

int FS_ComparePathNames(const char *a, const char *b) {
    for (;;) {
        int c1 = static_cast<unsigned char>(*a++);
        int c2 = static_cast<unsigned char>(*b++);
        if (c1 >= 'a' && c1 <= 'z') c1 -= 'a' - 'A';
        if (c2 >= 'a' && c2 <= 'z') c2 -= 'a' - 'A';
        if (c1 == '\\' || c1 == ':') c1 = '/';
        if (c2 == '\\' || c2 == ':') c2 = '/';
        if (c1 != c2) return -1;
        if (!c1) return 0;
    }
}

int FS_SameOSPath(const char *a, const char *b) {
    if constexpr (FS_OS_PATHS_IGNORE_CASE) return !Ko_strcmpnocase(a, b);
    return !std::strcmp(a, b);
}

int FS_NameLeavesItsFolder(const char *name) {
    return std::strstr(name, "..") || name[0] == '/' || name[0] == '\\' || std::strchr(name, ':');
}

// Shifts the fragment into a local buffer and searches for it in the name, with case. Going
// through unsigned char and masking with 255 makes a negative shift undo a positive one even for
// characters above 127. A fragment longer than 255 characters is cut to that length.
int FS_ContainsShifted(const char *name, const char *fragment, int shift) {
    char shifted[kMaxFragmentChars + 1];
    int i = 0;
    for (; fragment[i] && i < kMaxFragmentChars; i++) shifted[i] = char((static_cast<unsigned char>(fragment[i]) + shift) & 255);
    shifted[i] = 0;
    return std::strstr(name, shifted) != nullptr;
}

// The result lives in one static buffer: the next call overwrites it, so a caller that needs two
// results must copy the first. Text beyond 1023 characters is dropped.
char *FS_ShiftCharacters(const char *text, int shift) {
    static char buffer[kShiftBufferBytes];
    int i = 0;
    for (; text[i] && i < kShiftBufferBytes - 1; i++) buffer[i] = char((static_cast<unsigned char>(text[i]) + shift) & 255);
    buffer[i] = 0;
    return buffer;
}

// ---------------------------------------------------------------------------
// The handle table

fsHandle_t FS_HandleForFile() {
    // Starts at 1 because 0 means failure to every opener. The slot is not reserved: it counts as
    // free until a stream, archive or entry is stored in it, so two calls in a row without filling
    // it return the same number.
    for (int i = 1; i < FS_MAX_HANDLES; i++) {
        const openFile_t &f = fsState.handles[i];
        if (!f.plain && !f.archive && !f.entry) return i;
    }
    Com_RaiseError(ERRLVL_DROP, "FS_HandleForFile: none free");
}

// Only for plain files. A pak handle, a free slot or handle 0 raises a drop error instead of
// returning null, so callers may use the result unchecked.
std::FILE *FS_FileForHandle(fsHandle_t handle) {
    openFile_t *f = SlotForHandle(handle);
    if (f->isPak) Com_RaiseError(ERRLVL_DROP, "FS_FileForHandle: can't get FILE on zip file");
    if (!f->plain) Com_RaiseError(ERRLVL_DROP, "FS_FileForHandle: NULL");
    return f->plain;
}

void FS_CloseHandle(fsHandle_t handle) {
    if (handle <= 0 || handle >= FS_MAX_HANDLES) return;
    openFile_t *f = &fsState.handles[handle];
    // The entry goes before the archive it was opened from, since dropping the last reference
    // first would leave the entry without its archive. Clearing the slot at the end is what makes
    // FS_HandleForFile see it as free.
    if (f->entry) PakArchive::free_entry(f->entry);
    if (f->archive) PakArchive_Delete(f->archive);  // a shared archive only loses this handle's reference
    if (f->plain) std::fclose(f->plain);
    std::memset(f, 0, sizeof(*f));
}

void FS_SetUnbuffered(fsHandle_t handle) {
    if (handle <= 0 || handle >= FS_MAX_HANDLES || !fsState.handles[handle].plain) return;
    std::setvbuf(fsState.handles[handle].plain, nullptr, _IONBF, 0);
}

// ---------------------------------------------------------------------------
// Opening

int FS_FOpenFileRead(const char *name, fsHandle_t *handle, int ownArchive) {
    FS_RequireReady();
    if (!name) Com_RaiseError(ERRLVL_FATAL, "FS_FOpenFileRead: NULL 'filename' parameter passed\n");

    if (!handle) {
        // Existence test. Relative names are refused here as in every open.
        if (FS_IsRelativeOrDrive(name)) return 0;
        for (searchEntry_t *search = fsState.searchPath; search; search = search->next) {
            if (search->pak) {
                if (!(FS_SearchFilter() & FS_FILTER_NO_PAKS) && FS_FindPakEntry(search->pak, name)) return 1;
            } else if (!(FS_SearchFilter() & FS_FILTER_NO_DIRS)) {
                std::FILE *fp = FS_OpenOSFileRead(FS_MakeOSPath(search->dir->root, search->dir->folder, name));
                if (fp) {
                    std::fclose(fp);
                    return 1;
                }
            }
        }
        return 0;
    }

    *handle = 0;
    name = FS_SkipLeadingSlash(name);
    if (FS_IsRelativeOrDrive(name)) return -1;

    // The slot is picked before the search, so a full table raises its drop error even for a name
    // that would not have been found.
    const fsHandle_t h = FS_HandleForFile();
    openFile_t *f = &fsState.handles[h];
    const bool pure = FS_PureListIsSet();

    for (searchEntry_t *search = fsState.searchPath; search; search = search->next) {
        if (pakRecord_t *pak = search->pak) {
            if ((FS_SearchFilter() & FS_FILTER_NO_PAKS) || !FS_PakOnPureList(pak)) continue;
            pakEntry_t *entry = FS_FindPakEntry(pak, name);
            if (!entry) continue;

            MarkPakUse(pak, name);
            if constexpr (!zaln::kIsDedicated && !zaln::kIsSinglePlayer) {
                // In the multiplayer program, a map found in a pak whose base name is pak0 ends
                // the whole open; entries further down the search path are not tried.
                if (FS_EndsWithNoCase(name, ".bsp") && !Ko_strcmpnocase(pak->baseName, "pak0")) return -1;
            }
            pakEntryInfo_t info = pak->archive->get_entry_info(entry->index);
            // The header is checked before anything is stored in the slot, so the refusal needs no
            // cleanup. It also ends the search rather than falling through to another copy of the
            // file.
            if (!FS_PakEntryReadable(info, pak->archive->archive_size())) {
                Com_PrintDevMessage("FS_FOpenFileRead: %s in %s cannot be read\n", name, pak->osName);
                return -1;
            }

            PakArchive *archive;
            // With ownArchive the handle gets a second archive object opened on the same pak;
            // otherwise it shares the pak's object and takes a reference. Either way the handle
            // holds exactly one reference, which FS_CloseHandle gives back, so closing a shared
            // handle leaves the pak usable.
            if (ownArchive) {
                archive = PakArchive_New();
                if (!archive->open(pak->osName)) {
                    PakArchive_Delete(archive);
                    Com_RaiseError(ERRLVL_FATAL, "Couldn't reopen %s", pak->osName);
                }
            } else {
                archive = pak->archive;
                PakArchive_Retain(archive);
            }
            f->archive = archive;
            f->ownsArchive = ownArchive ? 1 : 0;
            Ko_strncpyz(f->name, name, sizeof(f->name));
            f->isPak = 1;
            f->entry = archive->open_entry(entry->index);
            f->entryIndex = entry->index;
            if (fs_debug && fs_debug->integer)
                Com_PrintMessage("FS_FOpenFileRead: %s (found in '%s')\n", name, pak->osName);
            *handle = h;
            return int(info.uncompressedSize);
        }

        const searchDir_t *dir = search->dir;
        if (FS_SearchFilter() & FS_FILTER_NO_DIRS) continue;
        if (pure && !PureAllowsLooseFile(name)) continue;
        char osPath[MAX_OSPATH];
        Ko_strncpyz(osPath, FS_MakeOSPath(dir->root, dir->folder, name), sizeof(osPath));
        std::FILE *fp = FS_OpenOSFileRead(osPath);
        if (!fp) continue;

        if (LooseFileDrawsMarker(name)) {
            // One draw in 32768 leaves a non-zero marker, as the pure check expects.
            int draw = int(Math_RandomFromSeed(&looseFileSeed) * 32767.0f);
            if (draw > 32767) draw = 32767;
            // Integer division: every draw below 32767 gives 0, and only 32767 itself gives 1.
            fsState.looseFileMarker = draw / 32767;
        }
        f->plain = fp;
        f->isPak = 0;
        Ko_strncpyz(f->name, name, sizeof(f->name));
        if (fs_debug && fs_debug->integer)
            Com_PrintMessage("FS_FOpenFileRead: %s (found in '%s/%s')\n", name, dir->root, dir->folder);
        // A file found under the CD root is also copied to the same folder below the base path.
        // The handle goes on reading the CD file, not the copy.
        if (fs_copyfiles && fs_copyfiles->integer && FS_SameOSPath(dir->root, FS_CvarString(fs_cdpath))) {
            char copyPath[MAX_OSPATH];
            Ko_strncpyz(copyPath, FS_MakeOSPath(FS_CvarString(fs_basepath), dir->folder, name), sizeof(copyPath));
            FS_Copyfiles(osPath, copyPath);
        }
        *handle = h;
        // The length is measured through the handle, so the stream must already be in the slot at
        // this point.
        return FS_PlainFileLength(h);
    }

    Com_PrintDevMessage("Can't find %s\n", name);
    std::memset(f, 0, sizeof(*f));
    return -1;
}

fsHandle_t FS_FOpenFileWrite(const char *name) {
    FS_RequireReady();
    char osPath[MAX_OSPATH];
    Ko_strncpyz(osPath, FS_MakeOSPath(FS_CvarString(fs_homepath), fsState.gameFolder, name), sizeof(osPath));
    if (fs_debug && fs_debug->integer) Com_PrintMessage("FS_FOpenFileWrite: %s\n", osPath);
    return OpenHomeFileForWriting(osPath, name, "wb");
}

// The mode decides what the result means: a read returns the length as FS_FOpenFileRead does, a
// write or append returns 0, and failure is -1. Reads ask for their own archive object. A null
// handle is accepted only for reading, where it turns the call into the existence test.
int FSH_FOpenFile(const char *name, fsHandle_t *handle, int mode) {
    int result;
    switch (mode) {
    case FS_MODE_READ:
        result = FS_FOpenFileRead(name, handle, 1);
        break;
    case FS_MODE_WRITE: {
        if (!handle) return -1;
        *handle = FS_FOpenFileWrite(name);
        result = *handle ? 0 : -1;
        break;
    }
    case FS_MODE_APPEND:
    case FS_MODE_APPEND_SYNC: {
        FS_RequireReady();
        if (!handle) return -1;
        if constexpr (!zaln::kIsSinglePlayer) S_FlushDeviceBuffer();
        char osPath[MAX_OSPATH];
        Ko_strncpyz(osPath, FS_MakeOSPath(FS_CvarString(fs_homepath), fsState.gameFolder, name), sizeof(osPath));
        if (fs_debug && fs_debug->integer) Com_PrintMessage("FS_FOpenFileAppend: %s\n", osPath);
        *handle = OpenHomeFileForWriting(osPath, name, "ab");
        result = *handle ? 0 : -1;
        break;
    }
    default:
        Com_RaiseError(ERRLVL_FATAL, "FSH_FOpenFile: bad mode");
    }
    if (handle && *handle) {
        // For writes and appends this stores 0, not the size of the existing file. The flush flag
        // has to be set here, after the open, because OpenHomeFileForWriting clears it.
        fsState.handles[*handle].recordedLength = result;
        fsState.handles[*handle].flushEachWrite = mode == FS_MODE_APPEND_SYNC;
    }
    return result;
}

// ---------------------------------------------------------------------------
// Reading, writing, seeking

int FS_Read(void *buffer, int length, fsHandle_t handle) {
    FS_RequireReady();
    if (handle == 0) return 0;
    openFile_t *f = SlotForHandle(handle);
    if (!buffer || length <= 0) return 0;
    if (f->isPak) {
        if (!f->entry || !f->archive) return 0;
        return f->archive->read_entry(f->entry, buffer, length);
    }
    if (!f->plain) return 0;

    byte *out = static_cast<byte *>(buffer);
    int remaining = length;
    bool retried = false;
    while (remaining > 0) {
        size_t got = std::fread(out, 1, size_t(remaining), f->plain);
        // One empty read is retried before the end is accepted. With 60 bytes left and 100 asked,
        // the reads give 60, 0 and 0, and the call returns 60.
        if (got == 0) {
            if (std::ferror(f->plain)) Com_RaiseError(ERRLVL_FATAL, "FS_Read: -1 bytes read");
            if (retried) break;
            retried = true;
            std::clearerr(f->plain);
            continue;
        }
        out += got;
        remaining -= int(got);
    }
    // Clears the end-of-file state, so a later read on the same handle can pick up data added to
    // the file since.
    std::clearerr(f->plain);
    return length - remaining;
}

// Returns either the full length or 0, with no count for a partial write: after a 0, part of the
// data may already be in the file. A pak handle raises a drop error in FS_FileForHandle.
int FS_Write(const void *buffer, int length, fsHandle_t handle) {
    FS_RequireReady();
    if (handle == 0) return 0;
    std::FILE *fp = FS_FileForHandle(handle);
    if (!buffer || length <= 0) return 0;

    const byte *in = static_cast<const byte *>(buffer);
    int remaining = length;
    bool retried = false;
    while (remaining > 0) {
        size_t written = std::fwrite(in, 1, size_t(remaining), fp);
        if (written == 0) {
            if (std::ferror(fp)) {
                std::clearerr(fp);
                Com_PrintMessage("FS_Write: -1 bytes written\n");
                return 0;
            }
            if (retried) {
                Com_PrintMessage("FS_Write: 0 bytes written\n");
                return 0;
            }
            retried = true;
            continue;
        }
        in += written;
        remaining -= int(written);
    }
    if (fsState.handles[handle].flushEachWrite) std::fflush(fp);
    return length;
}

int FS_WriteFormatted(fsHandle_t handle, const char *format, ...) {
    char text[kFormatBufferBytes];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // Measures the text in the buffer instead of using the result of vsnprintf, which counts the
    // uncut text and would run past the buffer for output over 4095 characters.
    return FS_Write(text, int(std::strlen(text)), handle);
}

int FS_Seek(fsHandle_t handle, long offset, int origin) {
    FS_RequireReady();
    openFile_t *f = SlotForHandle(handle);
    if (f->isPak) {
        if (origin != FS_ORIGIN_SET || offset < 0 || offset > FS_MAX_SEEK)
            Com_RaiseError(ERRLVL_FATAL, "Full Zip file seeking not supported.\n");
        int current = f->entry ? f->entry->bytesRead : 0;
        if (offset == current) return 0;
        int toSkip;
        if (offset > current) {
            toSkip = int(offset) - current;
        } else {
            // A pak entry is read forward only, so going back means reopening it and skipping from
            // the start. At position 500, a seek to 700 skips 200 more bytes, while a seek to 200
            // reopens the entry and skips 200 from its beginning.
            PakArchive::free_entry(f->entry);
            f->entry = f->archive ? f->archive->open_entry(f->entryIndex) : nullptr;
            if (!f->entry) Com_RaiseError(ERRLVL_FATAL, "Failed to reopen Zip file stream.\n");
            toSkip = int(offset);
        }
        std::vector<byte> scratch(static_cast<size_t>(kSeekScratchBytes));
        int skipped = toSkip > 0 ? FS_Read(scratch.data(), toSkip, handle) : 0;
        if (skipped < toSkip) Com_RaiseError(ERRLVL_FATAL, "Zip file seek error.\n");
        return 0;
    }
    if (!f->plain) return -1;
    int whence;
    switch (origin) {
    case FS_ORIGIN_CUR: whence = SEEK_CUR; break;
    case FS_ORIGIN_END: whence = SEEK_END; break;
    case FS_ORIGIN_SET: whence = SEEK_SET; break;
    default: Com_RaiseError(ERRLVL_FATAL, "Bad origin in FS_Seek\n");
    }
    return fseeko(f->plain, off_t(offset), whence);
}

int FS_TellHandle(fsHandle_t handle) {
    openFile_t *f = SlotForHandle(handle);
    if (f->isPak) return f->entry ? f->entry->bytesRead : 0;
    if (!f->plain) return 0;
    off_t position = ftello(f->plain);
    return position > INT_MAX ? INT_MAX : int(position);
}

// Measures by seeking to the end and then restores the old position, so it can be called in the
// middle of reading. Lengths beyond int are capped at INT_MAX, a value FS_ReadFile refuses because
// adding one for the final zero would overflow.
int FS_PlainFileLength(fsHandle_t handle) {
    std::FILE *fp = FS_FileForHandle(handle);
    off_t position = ftello(fp);
    fseeko(fp, 0, SEEK_END);
    off_t end = ftello(fp);
    fseeko(fp, position, SEEK_SET);
    if (end < 0) return 0;
    return end > INT_MAX ? INT_MAX : int(end);
}

// ---------------------------------------------------------------------------
// Whole-file reads

int FS_ReadFile(const char *name, void **buffer) {
    FS_RequireReady();
    if (!name || !name[0]) Com_RaiseError(ERRLVL_FATAL, "FS_ReadFile with empty name\n");
    if (buffer) *buffer = nullptr;

    const bool isConfig = std::strstr(name, ".cfg") != nullptr;
    // In replay the file itself is not opened: lengths and data come from the journal in the order
    // they were recorded. The sequence of configuration reads must therefore match the recording.
    if (isConfig && com_journal && com_journal->integer == 2 && comJournalDataFile) {
        Com_PrintDevMessage("Loading %s from journal file.\n", name);
        int32_t length = 0;
        if (FS_Read(&length, 4, comJournalDataFile) != 4 || length < 0 || length == INT_MAX) return -1;
        if (length == 0) return buffer ? -1 : 1;
        // The recording wrote only a length for such a call, so no data may be consumed here, or
        // the next record would be read from the wrong place.
        if (!buffer) return length;
        byte *data = static_cast<byte *>(Hunk_AllocateTempMemory(length + 1));
        fsState.pendingLoads++;
        if (FS_Read(data, length, comJournalDataFile) != length)
            Com_RaiseError(ERRLVL_FATAL, "Read from journalDataFile failed");
        // The extra byte allocated above holds a final zero, so text files can be parsed as C
        // strings. It is not part of the returned length.
        data[length] = 0;
        *buffer = data;
        return length;
    }

    const bool record = JournalRecordingConfig(name);
    fsHandle_t handle = 0;
    const int length = FS_FOpenFileRead(name, &handle, 0);
    if (!handle) {
        if (record) {
            Com_PrintDevMessage("Writing zero for %s to journal file.\n", name);
            JournalWriteLength(0);
        }
        return -1;
    }
    if (!buffer) {
        if (record) {
            Com_PrintDevMessage("Writing len for %s to journal file.\n", name);
            JournalWriteLength(length);
        }
        FS_CloseHandle(handle);
        return length;
    }
    if (length < 0 || length == INT_MAX) {
        FS_CloseHandle(handle);
        return -1;
    }

    byte *data;
    int got;
    // Errors raised by the allocation or the read pass through here as exceptions. Without the
    // catch, the handle would stay open and its slot would be lost from the table.
    try {
        data = static_cast<byte *>(Hunk_AllocateTempMemory(length + 1));
        got = FS_Read(data, length, handle);
        // A pak entry must also end where its header says, with its CRC-32.
        const openFile_t &f = fsState.handles[handle];
        if (got == length && f.isPak && !PakArchive::entry_ends_cleanly(f.entry)) got = -1;
    } catch (...) {
        FS_CloseHandle(handle);
        throw;
    }
    FS_CloseHandle(handle);
    // Counted before the length check because the failure path below goes through FS_FreeFile,
    // which subtracts one.
    fsState.pendingLoads++;
    if (got != length) {
        // A truncated or corrupt file: hand out nothing rather than a
        // buffer whose tail was never written.
        Com_PrintDevMessage("FS_ReadFile: short read of %s (%i of %i bytes)\n", name, got, length);
        FS_FreeFile(data);
        // The journal gets the record of a file that could not be loaded, so a replay fails at the
        // same call instead of reading a partial file.
        if (record) JournalWriteLength(0);
        return -1;
    }
    data[length] = 0;
    if (record) {
        Com_PrintDevMessage("Writing %s to journal file.\n", name);
        JournalWriteLength(length);
        JournalWrite(data, length);
    }
    *buffer = data;
    return length;
}

// Resets the temporary hunk when the last outstanding load comes back. Buffers from FS_ReadFile
// must return through here; freed any other way, they would keep pendingLoads above zero and the
// reset would not happen.
void FS_FreeFile(void *buffer) {
    if (!buffer) Com_RaiseError(ERRLVL_FATAL, "FS_FreeFile( NULL )");
    fsState.pendingLoads--;
    Hunk_FreeTempMemory(buffer);
    if (fsState.pendingLoads == 0) Hunk_ResetTemp();
}

int FS_PendingLoads() { return fsState.pendingLoads; }

// Replaces the whole file in the home game folder. Failure is only printed, not returned, and a
// length of zero or less leaves an empty file.
void FS_WriteFile(const char *name, const void *buffer, int length) {
    if (!name || !buffer) Com_RaiseError(ERRLVL_FATAL, "FS_WriteFile: NULL parameter");
    fsHandle_t handle = FS_FOpenFileWrite(name);
    if (!handle) {
        Com_PrintMessage("Failed to open %s\n", name);
        return;
    }
    FS_Write(buffer, length, handle);
    FS_CloseHandle(handle);
}

// Looks at plain files below the home path only, so a file that exists just in a pak or under the
// base path gives 0.
int FS_ExistsInHomeGame(const char *name) {
    FS_RequireReady();
    std::FILE *fp = FS_OpenOSFileRead(FS_MakeOSPath(FS_CvarString(fs_homepath), fsState.gameFolder, name));
    if (!fp) return 0;
    std::fclose(fp);
    return 1;
}

// ---------------------------------------------------------------------------
// Root-relative files

int FS_SV_FOpenFileRead(const char *name, fsHandle_t *handle) {
    FS_RequireReady();
    *handle = 0;
    if (FS_NameLeavesItsFolder(name)) return 0;
    fsHandle_t h = FS_HandleForFile();
    openFile_t *f = &fsState.handles[h];
    if constexpr (!zaln::kIsSinglePlayer) S_FlushDeviceBuffer();

    const char *home = FS_CvarString(fs_homepath);
    const char *base = FS_CvarString(fs_basepath);
    const char *cd = FS_CvarString(fs_cdpath);
    char osPath[MAX_OSPATH];
    RootRelativePath(home, name, osPath, sizeof(osPath));
    if (fs_debug && fs_debug->integer) Com_PrintMessage("FS_SV_FOpenFileRead (fs_homepath): %s\n", osPath);
    std::FILE *fp = FS_OpenOSFileRead(osPath);
    // When both roots are the same folder, the file has just been looked for there.
    if (!fp && !FS_SameOSPath(home, base)) {
        RootRelativePath(base, name, osPath, sizeof(osPath));
        if (fs_debug && fs_debug->integer) Com_PrintMessage("FS_SV_FOpenFileRead (fs_basepath): %s\n", osPath);
        fp = FS_OpenOSFileRead(osPath);
    }
    // An empty CD path would make the name absolute: only a real CD root is tried.
    if (!fp && cd[0]) {
        RootRelativePath(cd, name, osPath, sizeof(osPath));
        if (fs_debug && fs_debug->integer) Com_PrintMessage("FS_SV_FOpenFileRead (fs_cdpath) : %s\n", osPath);
        fp = FS_OpenOSFileRead(osPath);
    }
    if (!fp) return 0;
    f->plain = fp;
    f->isPak = 0;
    Ko_strncpyz(f->name, name, sizeof(f->name));
    *handle = h;
    return FS_PlainFileLength(h);
}

fsHandle_t FS_SV_FOpenFileWrite(const char *name) {
    FS_RequireReady();
    if (FS_NameLeavesItsFolder(name)) {
        Com_PrintMessage("WARNING: refusing to write \"%s\" outside the home folder\n", name);
        return 0;
    }
    char osPath[MAX_OSPATH];
    RootRelativePath(FS_CvarString(fs_homepath), name, osPath, sizeof(osPath));
    if (fs_debug && fs_debug->integer) Com_PrintMessage("FS_SV_FOpenFileWrite: %s\n", osPath);
    // Made here so that the message below appears only for a path that is not refused. The second
    // call inside OpenHomeFileForWriting finds the folders in place.
    if (FS_MakeDirsForPath(osPath)) return 0;
    Com_PrintDevMessage("writing to: %s\n", osPath);
    return OpenHomeFileForWriting(osPath, name, "wb");
}

int FS_SV_Exists(const char *name) {
    FS_RequireReady();
    if (FS_NameLeavesItsFolder(name)) return 0;
    char osPath[MAX_OSPATH];
    RootRelativePath(FS_CvarString(fs_homepath), name, osPath, sizeof(osPath));
    std::FILE *fp = FS_OpenOSFileRead(osPath);
    if (!fp) return 0;
    std::fclose(fp);
    return 1;
}

// ---------------------------------------------------------------------------
// Renames, removals, copies

bool FS_RemoveOSFile(const char *osPath) {
    std::error_code error;
    bool removed = std::filesystem::remove(std::filesystem::u8path(osPath), error);
    return removed && !error;
}

// The error-code form keeps a refused rename from throwing, so RenameOSPaths can fall back to
// copying.
bool FS_RenameOSFile(const char *fromOSPath, const char *toOSPath) {
    std::error_code error;
    std::filesystem::rename(std::filesystem::u8path(fromOSPath), std::filesystem::u8path(toOSPath), error);
    return !error;
}

// Rename names come from modules and from downloads: neither may move a
// file into or out of a place beyond its folder.
static bool RenameNamesStayInside(const char *from, const char *to) {
    if (!FS_NameLeavesItsFolder(from) && !FS_NameLeavesItsFolder(to)) return true;
    Com_PrintMessage("WARNING: refusing to rename \"%s\" to \"%s\" outside the home folder\n", from, to);
    return false;
}

// A rename that the operating system refuses (another device, say) becomes
// a copy, and the source goes only once the copy is whole; the copy itself
// replaces an existing target in one step (FS_CopyOSFile). The single-player
// program first warns of a missing source and stops.
static void RenameOSPaths(const char *from, const char *to, const char *label) {
    if (fs_debug && fs_debug->integer) Com_PrintMessage("%s: %s --> %s\n", label, from, to);
    if constexpr (zaln::kIsSinglePlayer) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(std::filesystem::u8path(from), error)) {
            Com_PrintMessage("WARNING: %s: %s does not exist\n", label, from);
            return;
        }
    }
    if (FS_RenameOSFile(from, to)) return;
    // The fallback also covers a target folder that does not exist yet: the rename fails, but
    // FS_CopyOSFile makes the folders. If the source is missing, the copy returns false and
    // nothing is removed.
    if (FS_CopyOSFile(from, to)) FS_RemoveOSFile(from);
}

// Both names are taken relative to the game folder below the home path; FS_SV_Rename takes them
// relative to the home path itself, so its names include the game folder.
void FS_Rename(const char *from, const char *to) {
    FS_RequireReady();
    if (!RenameNamesStayInside(from, to)) return;
    if constexpr (!zaln::kIsSinglePlayer) S_FlushDeviceBuffer();
    char fromPath[MAX_OSPATH], toPath[MAX_OSPATH];
    Ko_strncpyz(fromPath, FS_MakeOSPath(FS_CvarString(fs_homepath), fsState.gameFolder, from), sizeof(fromPath));
    Ko_strncpyz(toPath, FS_MakeOSPath(FS_CvarString(fs_homepath), fsState.gameFolder, to), sizeof(toPath));
    RenameOSPaths(fromPath, toPath, "FS_Rename");
}

void FS_SV_Rename(const char *from, const char *to) {
    FS_RequireReady();
    if (!RenameNamesStayInside(from, to)) return;
    if constexpr (!zaln::kIsSinglePlayer) S_FlushDeviceBuffer();
    char fromPath[MAX_OSPATH], toPath[MAX_OSPATH];
    RootRelativePath(FS_CvarString(fs_homepath), from, fromPath, sizeof(fromPath));
    RootRelativePath(FS_CvarString(fs_homepath), to, toPath, sizeof(toPath));
    RenameOSPaths(fromPath, toPath, "FS_SV_Rename");
}

// Accepts only names that begin with exactly "save/", in lower case and with a forward slash.
// Returns 1 when a file was removed and 0 for a refused name, a missing file or a failed removal.
int FS_DeleteSaveFile(const char *name) {
    FS_RequireReady();
    if (!name || !name[0] || std::strncmp(name, "save/", 5) != 0) return 0;
    // "save/../../x" passes the prefix test; relative names are refused as
    // in every other open.
    if (FS_IsRelativeOrDrive(name)) return 0;
    return FS_RemoveOSFile(FS_MakeOSPath(FS_CvarString(fs_homepath), fsState.gameFolder, name)) ? 1 : 0;
}

void FS_Copyfiles(const char *fromOSPath, const char *toOSPath) { FS_CopyOSFile(fromOSPath, toOSPath); }

bool FS_CopyOSFile(const char *fromOSPath, const char *toOSPath) {
    // The single-player program copies silently.
    if constexpr (!zaln::kIsSinglePlayer) Com_PrintMessage("copy %s to %s\n", fromOSPath, toOSPath);
    // Tested against the full paths, so a folder with such a name blocks the copy as well. Nothing
    // has been opened yet at this point.
    if (std::strstr(fromOSPath, "journal.dat") || std::strstr(fromOSPath, "journaldata.dat") ||
        std::strstr(toOSPath, "journal.dat") || std::strstr(toOSPath, "journaldata.dat")) {
        Com_PrintMessage("Ignoring journal files\n");
        return false;
    }
    std::FILE *in = FS_OpenOSFileRead(fromOSPath);
    if (!in) return false;
    fseeko(in, 0, SEEK_END);
    off_t length = ftello(in);
    fseeko(in, 0, SEEK_SET);
    // The whole file is held in memory, with its size taken from the stream. An empty source is
    // valid: nothing is read, the sizes agree, and an empty target is written.
    if (length < 0) length = 0;
    std::vector<byte> data(static_cast<size_t>(length));
    size_t got = length > 0 ? std::fread(data.data(), 1, data.size(), in) : 0;
    std::fclose(in);
    if (got != data.size()) Com_RaiseError(ERRLVL_FATAL, "Short read in FS_Copyfiles()\n");

    if (FS_MakeDirsForPath(toOSPath)) return false;
    // The copy replaces its target only once it is whole: a copy cut short
    // (a full disk, a file-size limit) leaves the old target as it was, and
    // no part-written file behind.
    switch (Sys_ReplaceFile(toOSPath, data.data(), data.size())) {
    case SYS_REPLACED:
        return true;
    case SYS_REPLACE_SHORT_WRITE:
        // Raising the error does not return, so control does not run on into the cases below. A
        // target that could not be created or renamed is milder and only makes the copy return
        // false.
        Com_RaiseError(ERRLVL_FATAL, "Short write in FS_Copyfiles()\n");
    case SYS_REPLACE_NOT_CREATED:
    case SYS_REPLACE_NOT_RENAMED:
        break;
    }
    return false;
}

// Returns 1 when the path is refused and 0 otherwise. Results of Sys_Mkdir are not looked at, as
// most folders usually exist already; a folder that is really missing shows up when the caller
// opens the file.
int FS_MakeDirsForPath(const char *osPath) {
    if (FS_IsRelativeOrDrive(osPath)) {
        Com_PrintMessage("WARNING: refusing to create relative path \"%s\"\n", osPath);
        return 1;
    }
    char path[MAX_OSPATH];
    Ko_strncpyz(path, osPath, sizeof(path));
    // Cuts the path at each separator in turn, so "/a/b/c.cfg" makes "/a" and then "/a/b"; the
    // part after the last separator is taken as the file name. Starting at the second character
    // keeps a leading separator from producing an empty path.
    for (char *p = path + 1; *p; p++) {
        if (*p == FS_OS_SEPARATOR) {
            *p = 0;
            Sys_Mkdir(path);
            *p = FS_OS_SEPARATOR;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// The touchFile command

void FS_HandleTouchFile() {
    if (Cmd_ArgCount() != 2) {
        Com_PrintMessage("Usage: touchFile <file>\n");
        return;
    }
    fsHandle_t handle = 0;
    // The open is done for its side effects: a file found in a pak marks that pak as used, and one
    // found under the CD root may be copied to the base path. The length is of no interest, and a
    // missing file is passed over.
    FS_FOpenFileRead(Cmd_ArgAt(1), &handle, 0);
    if (handle) FS_CloseHandle(handle);
}
