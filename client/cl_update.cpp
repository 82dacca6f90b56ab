// The two outside services the client asks: the message of the day, and
// the update server, which says whether an update exists and, when the user
// wants it, serves the update's files over an ordinary connection.
//
// Both replies are taken only from the address the request went to, and the
// message of the day only with the challenge the request carried.
#include <cstdlib>
#include <cstring>

#include <SDL2/SDL.h>

#include "client/cl_cin_local.h"
#include "client/cl_local.h"
#include "client/cl_modules_local.h"
#include "server/server.h"
#include "sound/sound.h"

namespace {

constexpr int MOTD_PORT = 27951;
constexpr int UPDATE_PORT = 27960;
constexpr char UPDATE_VERSION[] = "ZALN-MP 0.99b (1.41b)";
constexpr int UPDATE_SERVERS = 5;
// Deployment settings: where the two services run.
constexpr char MOTD_HOST[] = "motd.zaln.net";
// The order matters: entry 0 is the fallback when the chosen host does not resolve. A table with
// fewer names than UPDATE_SERVERS would leave null pointers for the loop in CL_RequestUpdateInfo
// to pass on.
const char *const kUpdateHosts[UPDATE_SERVERS] = {"update.zaln.net", "update2.zaln.net", "update3.zaln.net",
                                                   "update4.zaln.net", "update5.zaln.net"};
// The folder the update's files come from and go to, kept shifted so that
// it does not stand in the program's strings as it is.
constexpr int UPDATE_FOLDER_SHIFT = 1;
constexpr char UPDATE_FOLDER_SHIFTED[] = "vqebuft";   // "updates"

netAddress_t motdAddress;
char motdChallenge[MAX_INFO_STRING];
char motdInfo[MAX_INFO_STRING];
// ADDR_BAD marks that no update server is known. The reply handler and CL_ConnectToUpdateServer
// both test for it before using the address.
netAddress_t updateAddress = {ADDR_BAD, {}, {}, 0};
// Set once a request has been tried, whether or not a host resolved, so a failed attempt is not
// repeated until the flag is cleared.
int updateRequested;
// Set when the server being connected to turns out to be the update server; the download functions
// below do nothing for ordinary servers because of it.
int updateStarted;
char updateFileName[64];

// The port is passed separately in host order, since the one inside the address is kept in network
// order.
void PrintAddress(const char *prefix, const netAddress_t &a, int port) {
    Com_PrintDevMessage("%s%i.%i.%i.%i:%i\n", prefix, a.ip[0], a.ip[1], a.ip[2], a.ip[3], port);
}

const char *UpdateFolder() { return FS_ShiftCharacters(UPDATE_FOLDER_SHIFTED, -UPDATE_FOLDER_SHIFT); }

}  // namespace

void CL_ClearUpdateFlags() {
    updateRequested = 0;
    updateStarted = 0;
}
void CL_ClearUpdateRequested() { updateRequested = 0; }
void CL_ClearUpdateStarted() { updateStarted = 0; }
const char *CL_UpdateInfoText() { return motdInfo; }
void CL_ClearMotdInfo() { motdInfo[0] = '\0'; }

void CL_RequestMotd() {
    if (!Cvar_IntegerOf("cl_motd")) return;
    Com_PrintMessage("Resolving %s\n", MOTD_HOST);
    if (!NET_ParseAddress(MOTD_HOST, &motdAddress)) {
        Com_PrintMessage("Couldn't resolve address\n");
        return;
    }
    motdAddress.port = CL_NetworkPort(MOTD_PORT);
    Com_PrintMessage("%s resolved to %i.%i.%i.%i:%i\n", MOTD_HOST, motdAddress.ip[0], motdAddress.ip[1],
                     motdAddress.ip[2], motdAddress.ip[3], MOTD_PORT);
    // The mask keeps the number non-negative. It is stored as text because the reply's challenge
    // is compared as text.
    Com_sprintf(motdChallenge, sizeof(motdChallenge), "%i", std::rand() & 0x7fffffff);
    char info[MAX_INFO_STRING] = "";
    Info_SetValueForKey(info, "challenge", motdChallenge);
    Info_SetValueForKey(info, "renderer", clModules.glConfig.rendererString);
    Info_SetValueForKey(info, "version", Cvar_StringOf("version"));
    NET_SendConnectionlessText(NETSIDE_CLIENT, &motdAddress, "getmotd \"%s\"\n", info);
}

void CL_HandleMotdPacket(const netAddress_t *from) {
    if (!NET_CompareAdr(from, &motdAddress)) return;
    const char *info = Cmd_ArgAt(1);
    if (std::strcmp(Info_ValueForKey(info, "challenge"), motdChallenge)) return;
    Ko_strncpyz(motdInfo, info, sizeof(motdInfo));
    Cvar_ForceSet("cl_motdString", Info_ValueForKey(info, "motd"));
}

// Picks an update server, sends it this build's version and platform, and then asks for the
// message of the day. The answer arrives later in CL_HandleUpdateResponse.
void CL_RequestUpdateInfo() {
    if constexpr (zaln::kIsSinglePlayer) return;
    if (!Cvar_IntegerOf("cl_autoupdate") || updateRequested) return;
    // Seeding comes before both the choice of host and the challenge that CL_RequestMotd draws
    // from the same generator.
    std::srand(static_cast<unsigned>(Com_CurrentTime()));
    int count = 0;
    for (const char *host : kUpdateHosts) {
        netAddress_t ignored;
        count += NET_ParseAddress(host, &ignored) != 0;
    }
    // With three hosts resolved the index is 0, 1 or 2; with one or none it is 0. The count does
    // not say which hosts resolved, so the chosen one may still fail and lead to the fallback
    // below.
    const int index = count >= 2 ? std::rand() % count : 0;
    Com_PrintDevMessage("Resolving AutoUpdate Server... ");
    bool resolved = NET_ParseAddress(kUpdateHosts[index], &updateAddress) != 0;
    if (!resolved) {
        Com_PrintDevMessage("Couldn't resolve first address, trying default...");
        resolved = NET_ParseAddress(kUpdateHosts[0], &updateAddress) != 0;
    }
    if (resolved) {
        updateAddress.port = CL_NetworkPort(UPDATE_PORT);
        PrintAddress("", updateAddress, UPDATE_PORT);
        NET_SendConnectionlessText(NETSIDE_CLIENT, &updateAddress, "getUpdateInfo \"%s\" \"%s\"\n", UPDATE_VERSION,
                                   SDL_GetPlatform());
        CL_RequestMotd();
    } else {
        updateAddress.type = ADDR_BAD;
        Com_PrintDevMessage("Failed to resolve any Auto-update servers.\n");
    }
    updateRequested = 1;
}

void CL_HandleUpdateResponse(const netAddress_t *from) {
    if (updateAddress.type == ADDR_BAD) {
        Com_PrintDevMessage("CL_UpdateInfoPacket:  Auto-Updater has bad address\n");
        return;
    }
    PrintAddress("Auto-Updater resolved to ", updateAddress, CL_PortOf(&updateAddress));
    if (!NET_CompareAdr(from, &updateAddress)) {
        PrintAddress("CL_UpdateInfoPacket:  Received packet from ", *from, CL_PortOf(from));
        return;
    }
    Cvar_ForceSet("cl_updateavailable", Cmd_ArgAt(1));
    // The flag is stored before this test, so a reply of "0" also replaces an earlier "1". The
    // file name is taken over for "1" alone.
    if (Ko_strcmpnocase(Cvar_StringOf("cl_updateavailable"), "1")) return;
    Cvar_ForceSet("cl_updatefiles", Cmd_ArgAt(2));
    if (CL_UiLoaded()) CL_UiCall(UIENTRY_SET_ACTIVE_MENU, UIMENU_AUTOUPDATE, 0);
}

// The sender is ignored; what counts is whether the client's current server address is the update
// server's.
void CL_NoteConnectResponse(const netAddress_t *) {
    if (updateRequested && NET_CompareAdr(&clc.serverAddress, &updateAddress) &&
        Cvar_IntegerOf("cl_updateavailable"))
        updateStarted = 1;
}

void CL_ConnectToUpdateServer() {
    // Names shorter than five characters count as no file: "a.pk" stops here, "a.pk3" goes on.
    if (!updateRequested || std::strlen(Cvar_StringOf("cl_updatefiles")) < 5) return;
    Com_PrintDevMessage("Connecting to auto-update server...\n");
    S_HaltAllSounds();
    Cvar_ForceSet("r_uiFullScreen", "0");
    clc.serverMessage[0] = '\0';
    if (Cvar_IntegerOf("sv_running")) SV_Shutdown("Server quit\n");
    // The variable must be set before the zero-length server frame, so that this frame already
    // sees it.
    Cvar_ForceSet("sv_killserver", "1");
    SV_Frame(0);
    CL_DropConnection(1);
    Con_CloseImmediately();
    Ko_strncpyz(cls.serverName, "Auto-Updater", sizeof(cls.serverName));
    // By now the previous game has been left, so a bad address ends in the disconnected state.
    if (updateAddress.type == ADDR_BAD) {
        Com_PrintMessage("Bad server address\n");
        cls.state = CONN_DISCONNECTED;
        return;
    }
    // CL_NoteConnectResponse and CL_UpdateDownloadList recognise the update connection by this
    // equality.
    clc.serverAddress = updateAddress;
    Com_PrintDevMessage("%s resolved to %i.%i.%i.%i:%i\n", cls.serverName, updateAddress.ip[0], updateAddress.ip[1],
                        updateAddress.ip[2], updateAddress.ip[3], CL_PortOf(&updateAddress));
    cls.state = CONN_REQUESTING_CHALLENGE;
    Key_SetCatchers(0);
    clc.connectPacketCount = 0;
    clc.connectTime = CL_CONNECT_NOW;
    Cvar_ForceSet("cl_currentServerAddress", "Auto-Updater");
}

// The update connection's end of loading: its list holds the update's
// files, and once they are in the client disconnects instead of loading.
int CL_UpdateDownloadList() {
    // Returns 0 when this is not the update connection, 1 when there is no usable file name and
    // loading is finished at once, and 2 when a download list was built.
    if (!updateStarted || !NET_CompareAdr(&clc.serverAddress, &updateAddress)) return 0;
    const char *files = Cvar_StringOf("cl_updatefiles");
    if (std::strlen(files) < 5) {
        CL_DownloadsFinished();
        return 1;
    }
    Ko_strncpyz(updateFileName, files, sizeof(updateFileName));
    // The same path is written twice, as source and destination: "a.pk3" gives
    // "@updates/a.pk3@updates/a.pk3".
    Com_sprintf(clc.downloadList, sizeof(clc.downloadList), "@%s/%s@%s/%s", UpdateFolder(), files, UpdateFolder(),
                files);
    return 2;
}

// Returns 1 when it ended an update connection, 0 when none was under way.
int CL_FinishUpdateDownloads() {
    if (!updateStarted) return 0;
    // The program that would install the update is not started here.
    if (std::strlen(updateFileName) > 4) Com_PrintDevMessage("update ready: %s/%s\n", UpdateFolder(), updateFileName);
    // Cleared before the drop, so code that runs during the disconnect no longer sees an update in
    // progress.
    updateStarted = 0;
    CL_DropConnection(1);
    return 1;
}
