// Downloads of mounted paks to clients that lack them: the file goes in
// blocks of 2048 bytes inside the client's ordinary messages, a window of 8
// blocks ahead of the client's acknowledgements, the window sent again when
// no acknowledgement came for a second. The pace follows the client's rate
// (capped by sv_dl_maxRate) and its snapshot interval, so a download shares
// the connection instead of flooding it.
#include "server/server_local.h"

namespace {

int SlotOf(const serverClient_t *client) { return static_cast<int>(client - svs.clients); }

// Whether the download name is a stock pak of the base folder. The stock
// names carry no extension, the download names always do: the comparison is
// made without it, or every stock pak would be served.
// The single-player server refuses the stock paks of the mission pack and
// of the engine family's base folder, each with its own text.
const char *StockPakRefusal(const char *name) {
    char path[MAX_QPATH];
    Ko_strncpyz(path, name, sizeof(path));
    size_t length = std::strlen(path);
    if (length >= 4 && !Ko_strcmpnocase(path + length - 4, ".pk3")) path[length - 4] = '\0';
    if constexpr (zaln::kIsSinglePlayer) {
        if (FS_IsBasePak(path, "missionpack")) {
            return "Cannot autodownload Skarn file \"%s\"\n"
                   "The Skarn mission pack can be found in your local game store.";
        }
        return FS_IsBasePak(path, "basevd") ? "Cannot autodownload orn pk3 file \"%s\"" : nullptr;
    }
    return FS_IsBasePak(path, "main") ? "Cannot autodownload orn pk3 file \"%s\"" : nullptr;
}

// A refusal travels as block 0 of size -1 with the reason for the user.
void SendRefusal(serverClient_t *client, msg_t *msg, const char *reason) {
    MSG_PutByte(msg, svc_download);
    MSG_PutShort(msg, 0);
    MSG_PutLong(msg, -1);
    MSG_WriteString(msg, reason);
    client->downloadName[0] = '\0';
}

// Opens the named file and starts the window; false after a refusal went out.
bool OpenDownload(serverClient_t *client, msg_t *msg) {
    const int slot = SlotOf(client);
    const char *name = client->downloadName;
    char reason[MAX_STRING_CHARS];
    Com_PrintMessage("clientDownload: %d : begining \"%s\"\n", slot, name);
    if (const char *refusal = StockPakRefusal(name)) {
        Com_PrintMessage("clientDownload: %d : \"%s\" cannot download orn pk3 files\n", slot, name);
        Com_sprintf(reason, sizeof(reason), refusal, name);
    } else if (Cvar_IntegerOf("sv_allowDownload")) {
        client->downloadSize = FS_SV_FOpenFileRead(name, &client->download);
        if (client->downloadSize > 0) {
            client->downloadCount = 0;
            client->downloadClientBlock = client->downloadCurrentBlock = client->downloadSendBlock = 0;
            client->downloadEOF = 0;
            return true;
        }
        if (client->download) FS_CloseHandle(client->download);
        client->download = 0;
        Com_PrintMessage("clientDownload: %d : \"%s\" file not found on server\n", slot, name);
        Com_sprintf(reason, sizeof(reason), "File \"%s\" not found on server for autodownloading.\n", name);
    } else {
        Com_PrintMessage("clientDownload: %d : \"%s\" download disabled", slot, name);
        Com_sprintf(reason, sizeof(reason),
                    sv_pure->integer
                        ? "Could not download \"%s\" because autodownloading is disabled on the server.\n\n"
                          "You will need to get this file elsewhere before you can connect to this pure server.\n"
                    : zaln::kIsSinglePlayer
                        ? "Could not download \"%s\" because autodownloading is disabled on the server.\n\n"
                          "Set autodownload to No in your settings and you might be able to connect if you do "
                          "have the file.\n"
                        : "Could not download \"%s\" because autodownloading is disabled on the server.\n\n"
                          "Set autodownload to No in your settings and you might be able to connect even if "
                          "you do have the file.\n",
                    name);
    }
    SendRefusal(client, msg, reason);
    return false;
}

// Reads blocks until the window is full or the file is read, then adds the
// empty end block when there is room for it.
void FillWindow(serverClient_t *client) {
    while (client->downloadCurrentBlock - client->downloadClientBlock < SV_DOWNLOAD_WINDOW &&
           client->downloadCount != client->downloadSize) {
        const int slot = client->downloadCurrentBlock % SV_DOWNLOAD_WINDOW;
        if (!client->downloadBlocks[slot]) {
            client->downloadBlocks[slot] = static_cast<byte *>(Z_Malloc(SV_DOWNLOAD_BLOCK_SIZE));
        }
        int count = FS_Read(client->downloadBlocks[slot], SV_DOWNLOAD_BLOCK_SIZE, client->download);
        if (count < 0) {
            // The file cannot be read further: what was read ends it.
            client->downloadCount = client->downloadSize;
            break;
        }
        client->downloadBlockSize[slot] = count;
        client->downloadCount += count;
        client->downloadCurrentBlock++;
    }
    if (client->downloadCount == client->downloadSize && !client->downloadEOF &&
        client->downloadCurrentBlock - client->downloadClientBlock < SV_DOWNLOAD_WINDOW) {
        client->downloadBlockSize[client->downloadCurrentBlock % SV_DOWNLOAD_WINDOW] = 0;
        client->downloadCurrentBlock++;
        client->downloadEOF = 1;
    }
}

}  // namespace

void SV_CloseDownload(serverClient_t *client) {
    if (client->download) FS_CloseHandle(client->download);
    client->download = 0;
    client->downloadName[0] = '\0';
    for (byte *&block : client->downloadBlocks) {
        if (block) Z_Free(block);
        block = nullptr;
    }
}

void SV_BeginDownload_f(serverClient_t *client) {
    SV_CloseDownload(client);
    Ko_strncpyz(client->downloadName, Cmd_ArgAt(1), sizeof(client->downloadName));
}

void SV_NextDownload_f(serverClient_t *client) {
    const int block = std::atoi(Cmd_ArgAt(1));
    // Only the oldest block of the window may be acknowledged; anything else
    // (a block not read yet included) means the two sides lost step.
    if (block != client->downloadClientBlock || block >= client->downloadCurrentBlock) {
        SV_DropClient(client, "broken download");
        return;
    }
    Com_PrintDevMessage("clientDownload: %d : client acknowledge of block %d\n", SlotOf(client), block);
    if (!client->downloadBlockSize[block % SV_DOWNLOAD_WINDOW] && client->downloadEOF &&
        block == client->downloadCurrentBlock - 1) {
        Com_PrintMessage("clientDownload: %d : file \"%s\" completed\n", SlotOf(client), client->downloadName);
        SV_CloseDownload(client);
        return;
    }
    client->downloadSendTime = svs.time;
    client->downloadClientBlock++;
}

void SV_StopDownload_f(serverClient_t *client) {
    if (client->downloadName[0]) {
        Com_PrintDevMessage("clientDownload: %d : file \"%s\" aborted\n", SlotOf(client), client->downloadName);
    }
    SV_CloseDownload(client);
}

void SV_DoneDownload_f(serverClient_t *client) {
    Com_PrintDevMessage("clientDownload: %s Done\n", client->name);
    // The client restarted its filesystem with the new paks.
    SV_SendClientGameState(client);
}

namespace {

// The rate the blocks of one message are counted by.
int DownloadRate(const serverClient_t *client) {
    int rate = client->rate;
    // The single-player server counts by the client's rate capped by
    // sv_maxRate.
    if constexpr (zaln::kIsSinglePlayer) {
        const int maxRate = SV_MaxRate();
        if (maxRate && maxRate < rate) rate = maxRate;
        return rate;
    }
    const int maxRate = Cvar_IntegerOf("sv_dl_maxRate");
    return maxRate < rate ? maxRate : rate;
}

// Blocks per message: what the rate allows in one snapshot interval.
int BlocksPerMessage(const serverClient_t *client, int rate) {
    if (!rate) return 1;
    const int64_t bytes = int64_t(rate) * client->snapshotMsec / 1000;
    const int blocks = static_cast<int>((bytes + SV_DOWNLOAD_BLOCK_SIZE) / SV_DOWNLOAD_BLOCK_SIZE);
    return blocks < 0 ? 1 : blocks;
}

// Sends the window's blocks that the rate allows in one snapshot interval.
void SendBlocks(serverClient_t *client, msg_t *msg, int rate) {
    const int blocks = BlocksPerMessage(client, rate);

    for (int i = 0; i < blocks; i++) {
        if (client->downloadClientBlock == client->downloadCurrentBlock) return;  // nothing to send
        if (client->downloadSendBlock == client->downloadCurrentBlock) {
            // The whole window is out: wait for acknowledgements, then resend.
            if (svs.time - client->downloadSendTime <= SV_DOWNLOAD_RESEND_MSEC) return;
            client->downloadSendBlock = client->downloadClientBlock;
        }
        const int block = client->downloadSendBlock;
        const int slot = block % SV_DOWNLOAD_WINDOW;
        const int size = client->downloadBlockSize[slot];
        MSG_PutByte(msg, svc_download);
        MSG_PutShort(msg, block);
        if (block == 0) MSG_PutLong(msg, client->downloadSize);
        MSG_PutShort(msg, size);
        if (size) MSG_PutBytes(msg, client->downloadBlocks[slot], size);
        Com_PrintDevMessage("clientDownload: %d : writing block %d\n", SlotOf(client), block);
        client->downloadSendBlock++;
        client->downloadSendTime = svs.time;
    }
}

}  // namespace

void SV_SendDownloadBlocks(serverClient_t *client, msg_t *msg) {
    if (!client->downloadName[0]) return;
    if (!FS_PakIsMounted(client->downloadName)) {
        SV_DropClient(client, "illegal download request");
        return;
    }

    const bool opening = !client->download;
    if (opening && !OpenDownload(client, msg)) return;

    FillWindow(client);

    const int rate = DownloadRate(client);
    // The single-player server says nothing of the rate.
    if (opening && !zaln::kIsSinglePlayer) {
        const int maxRate = Cvar_IntegerOf("sv_dl_maxRate");
        if (rate == maxRate) Com_PrintMessage("'%s' downloading at sv_dl_maxrate (%d)\n", client->name, rate);
        else Com_PrintMessage("'%s' downloading at rate %d\n", client->name, rate);
    }

    SendBlocks(client, msg, rate);
}

bool SV_DownloadBlockDue(const serverClient_t *client) {
    if (!client->downloadName[0] || !client->download) return false;
    if (BlocksPerMessage(client, DownloadRate(client)) <= 0) return false;
    if (client->downloadSendBlock != client->downloadCurrentBlock) return true;
    // Everything read has gone: a block is due only when the window has
    // room for one more and the file (or its end block) has it.
    const bool room = client->downloadCurrentBlock - client->downloadClientBlock < SV_DOWNLOAD_WINDOW;
    return room && (client->downloadCount != client->downloadSize || !client->downloadEOF);
}
