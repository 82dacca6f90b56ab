// Downloads of the paks a server references and the client lacks, and the
// end of loading once nothing is missing.
//
// The list of files comes from the server's system info, so its local names
// are outside input: a file is written only as "<game folder>/<name>.pk3"
// below the home path, never under a stock pak's name, and through a
// temporary file that takes the real name only once the server has sent the
// end of it. A name that breaks the rule is skipped, not fetched.
#include <cstring>

#include "client/cl_local.h"

namespace {

constexpr char TEMP_SUFFIX[] = ".tmp";
constexpr char PAK_EXTENSION[] = ".pk3";
constexpr int PAK_EXTENSION_CHARS = 4;

bool EndsWithPakExtension(const char *name) {
    const size_t length = std::strlen(name);
    return length > PAK_EXTENSION_CHARS && !Ko_strcmpnocase(name + length - PAK_EXTENSION_CHARS, PAK_EXTENSION);
}

void ClearDownloadNames() {
    clc.downloadName[0] = '\0';
    clc.downloadTempName[0] = '\0';
    Cvar_ForceSet("cl_downloadName", "");
}

}  // namespace

int CL_IsAcceptableDownloadName(const char *localName) {
    if (!localName || FS_NameLeavesItsFolder(localName)) return 0;
    const char *slash = std::strchr(localName, '/');
    if (!slash || slash == localName) return 0;
    char folder[MAX_QPATH];
    const size_t folderChars = static_cast<size_t>(slash - localName);
    if (folderChars >= sizeof(folder)) return 0;
    std::memcpy(folder, localName, folderChars);
    folder[folderChars] = '\0';
    if (!FS_IsValidGameFolder(folder)) return 0;
    const char *file = slash + 1;
    if (std::strpbrk(file, "/\\:") || !EndsWithPakExtension(file)) return 0;
    // A stock name would pass for part of the installation.
    char withoutExtension[MAX_QPATH];
    Ko_strncpyz(withoutExtension, localName, sizeof(withoutExtension));
    if (std::strlen(localName) >= sizeof(withoutExtension)) return 0;
    withoutExtension[std::strlen(withoutExtension) - PAK_EXTENSION_CHARS] = '\0';
    if (FS_IsBasePak(withoutExtension, "main") || FS_IsBasePak(withoutExtension, "zaln")) return 0;
    return 1;
}

int CL_DownloadInProgress() { return clc.downloadTempName[0] != '\0'; }

void CL_CloseDownload() {
    if (clc.download) FS_CloseHandle(clc.download);
    clc.download = 0;
    ClearDownloadNames();
}

void CL_BuildDownloadList() {
    // The single-player client has no update server and keeps no readable
    // list of missing paks; its filesystem tells which it needs.
    if constexpr (!zaln::kIsSinglePlayer) {
        const int update = CL_UpdateDownloadList();
        if (update == 1) return;
        if (update == 2) {
            cls.state = CONN_CONNECTED;
            CL_BeginDownload();
            return;
        }
        char missing[MAX_STRING_CHARS];
        if (!FS_ListMissingPaks(missing, sizeof(missing), 0)) missing[0] = '\0';
        Cvar_ForceSet("com_missingFiles", missing);
    }
    if (Cvar_IntegerOf("cl_allowDownload") &&
        FS_ListMissingPaks(clc.downloadList, sizeof(clc.downloadList), 1)) {
        if constexpr (!zaln::kIsSinglePlayer)
            Com_PrintMessage(CL_TranslateMessage("Need paks: %s\n"), clc.downloadList);
        if (clc.downloadList[0]) {
            cls.state = CONN_CONNECTED;
            CL_BeginDownload();
            return;
        }
    }
    CL_DownloadsFinished();
}

void CL_BeginDownload() {
    for (;;) {
        const char *list = clc.downloadList;
        if (*list == '@') list++;
        const char *remoteEnd = std::strchr(list, '@');
        if (!list[0] || !remoteEnd) {
            clc.downloadList[0] = '\0';
            CL_DownloadsFinished();
            return;
        }
        const char *local = remoteEnd + 1;
        const char *localEnd = std::strchr(local, '@');
        if (!localEnd) localEnd = local + std::strlen(local);

        char remoteName[CL_DOWNLOAD_NAME_CHARS];
        char localName[CL_DOWNLOAD_NAME_CHARS];
        const size_t remoteChars = static_cast<size_t>(remoteEnd - list);
        const size_t localChars = static_cast<size_t>(localEnd - local);
        const bool fits = remoteChars < sizeof(remoteName) && localChars + sizeof(TEMP_SUFFIX) <= sizeof(localName);
        if (fits) {
            std::memcpy(remoteName, list, remoteChars);
            remoteName[remoteChars] = '\0';
            std::memcpy(localName, local, localChars);
            localName[localChars] = '\0';
        }
        // The rest of the list moves to its start before the next pass.
        std::memmove(clc.downloadList, localEnd, std::strlen(localEnd) + 1);

        if (!fits || !CL_IsAcceptableDownloadName(localName)) {
            Com_PrintMessage("Refusing to download \"%.*s\": not a pak of a game folder below the home path\n",
                             static_cast<int>(localChars), fits ? localName : "");
            continue;
        }
        Com_PrintDevMessage("***** CL_BeginDownload *****\nLocalname: %s\nRemotename: %s\n"
                            "****************************\n",
                            localName, remoteName);
        Ko_strncpyz(clc.downloadName, localName, sizeof(clc.downloadName));
        Com_sprintf(clc.downloadTempName, sizeof(clc.downloadTempName), "%s%s", localName, TEMP_SUFFIX);
        Cvar_ForceSet("cl_downloadName", remoteName);
        Cvar_ForceSet("cl_downloadSize", "0");
        Cvar_ForceSet("cl_downloadCount", "0");
        Cvar_ForceSetNumber("cl_downloadTime", static_cast<float>(cls.realTime));
        clc.downloadBlock = 0;
        clc.downloadCount = 0;
        CL_QueueReliableCommand(va("download %s", remoteName));
        clc.downloadRestart = 1;
        return;
    }
}

namespace {

void RefuseUnrequestedDownload() {
    Com_PrintMessage("Server sending download, but no download was requested\n");
    CL_QueueReliableCommand("stopdl");
}

}  // namespace

// The multiplayer program refuses a block it did not ask for before reading
// it; the single-player program reads the block whole first, so that the
// rest of the message still parses.
void CL_ParseDownload(msg_t *msg) {
    if (!zaln::kIsSinglePlayer && !CL_DownloadInProgress()) {
        RefuseUnrequestedDownload();
        return;
    }
    const int block = MSG_GetShort(msg);
    if (block == 0) {
        clc.downloadSize = MSG_GetLong(msg);
        Cvar_ForceSetNumber("cl_downloadSize", static_cast<float>(clc.downloadSize));
        if (clc.downloadSize < 0) Com_RaiseError(ERRLVL_DROP, "%s", MSG_GetString(msg));
    }
    const int length = MSG_GetShort(msg);
    if (length < 0 || length > 32768)
        Com_RaiseError(ERRLVL_DROP, "CL_ParseDownload: Invalid size %d for download chunk.", length);
    static unsigned char data[32768];
    MSG_GetBytes(msg, data, length);

    // Block numbers travel in 16 bits.
    if (static_cast<short>(block) != static_cast<short>(clc.downloadBlock)) {
        Com_PrintDevMessage("CL_ParseDownload: Expected block %d, got %d\n", clc.downloadBlock, block);
        return;
    }
    if (!clc.download) {
        if (zaln::kIsSinglePlayer && !clc.downloadName[0]) {
            RefuseUnrequestedDownload();
            return;
        }
        clc.download = FS_SV_FOpenFileWrite(clc.downloadTempName);
        if (!clc.download) {
            Com_PrintMessage("Could not create %s\n", clc.downloadTempName);
            CL_QueueReliableCommand("stopdl");
            ClearDownloadNames();
            CL_BeginDownload();
            return;
        }
    }
    if (length > 0) FS_Write(data, length, clc.download);
    CL_QueueReliableCommand(va("nextdl %d", clc.downloadBlock));
    clc.downloadBlock++;
    clc.downloadCount += length;
    Cvar_ForceSetNumber("cl_downloadCount", static_cast<float>(clc.downloadCount));

    if (length == 0) {
        FS_CloseHandle(clc.download);
        clc.download = 0;
        FS_SV_Rename(clc.downloadTempName, clc.downloadName);
        ClearDownloadNames();
        CL_TransmitUserCmds();
        CL_TransmitUserCmds();
        CL_BeginDownload();
    }
}

void CL_DownloadsFinished() {
    if (CL_FinishUpdateDownloads()) return;
    if (clc.downloadRestart) {
        clc.downloadRestart = 0;
        FS_Reinitialize(clc.checksumFeed);
        CL_QueueReliableCommand("donedl");
        return;
    }
    cls.state = CONN_LOADING;
    Com_EventLoop();
    if (cls.state != CONN_LOADING) return;

    Cvar_ForceSet("r_uiFullScreen", "0");
    CL_ResetModulesAndHunk();
    CL_SetCgameStarted(1);
    CL_InitCGame();
    CL_ReportPakChecksums();
    CL_TransmitUserCmds();
    CL_TransmitUserCmds();
    CL_TransmitUserCmds();
}
