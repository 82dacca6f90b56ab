// The client's connection to one server: the connection states, the frame,
// the challenge and connect handshake, the packets that reach the client,
// the time-out, the queue of reliable commands for the server, and the
// "connect", "reconnect" and "disconnect" commands.
//
// A connection goes disconnected -> requesting a challenge -> sending the
// connect request -> connected (net channel open, gamestate coming) ->
// loading -> primed -> active. The local server skips the challenge: it
// trusts the loopback.
#include <chrono>
#include <thread>

#include "client/cl_local.h"
#include "client/cl_demo_local.h"
#include "server/server.h"
#include "sound/sound.h"
#include "client/cl_cin_local.h"
#include "client/cl_translate_local.h"
#include "platform/platform.h"

clientStatic_t cls;
clientActive_t cl;
serverConnection_t clc;

namespace {

// Frames in a row without a packet past cl_timeout before the client gives up.
constexpr int TIMEOUT_FRAMES = 5;
constexpr int CONNECT_TEXT_CHARS = MAX_STRING_CHARS;

cvarEntry_t *cl_timeout, *cl_avidemo, *cl_forceavidemo;

// The variables that hold the player's class and team choices and the
// limbo menu's state start over with every connection.
constexpr const char *kConnectResetVariables[] = {
    "mp_playerType", "mp_currentPlayerType", "mp_weapon", "mp_team", "mp_currentTeam",
    "ui_limboOptions", "ui_limboPrevOptions", "ui_limboObjective",
};

// Key catchers all off, the console's included.
void ClearKeyCatchers() { Key_ToggleCatchers(Key_GetCatchers()); }

bool ServerRunning() { return com_svRunning && com_svRunning->integer; }

void QueueUserinfo() {
    cvarChangedFlags &= ~CVF_USERINFO;
    char command[MAX_STRING_CHARS];
    Com_sprintf(command, sizeof(command), "userinfo \"%s\"", Cvar_CollectInfo(CVF_USERINFO));
    CL_QueueReliableCommand(command);
}

void CheckTimeout() {
    const bool bothPaused = com_clPaused->integer && com_svPaused->integer;
    const float silentMs = static_cast<float>(Com_ElapsedMs(cls.realTime, clc.lastPacketTime));
    if (bothPaused || cls.state < CONN_CONNECTED || cls.state == CONN_CINEMATIC ||
        !(silentMs > cl_timeout->value * 1000.0f)) {
        cl.timeoutCount = 0;
        return;
    }
    if (++cl.timeoutCount <= TIMEOUT_FRAMES) return;
    if constexpr (zaln::kIsSinglePlayer) {
        Com_PrintMessage("\nServer connection timed out.\n");
    } else {
        Cvar_ForceSet("com_errorMessage", CL_TranslateMessage("Server connection timed out."));
    }
    CL_DropConnection(1);
}

// The connect request: the user info with the protocol, the qport and the
// challenge, in quotes. 0 when it cannot travel whole.
bool BuildConnectRequest(char *text, int size) {
    char info[MAX_INFO_STRING];
    Ko_strncpyz(info, Cvar_CollectInfo(CVF_USERINFO), sizeof(info));
    const int qport = static_cast<int>(Cvar_ValueOf("net_qport"));
    Info_SetValueForKey(info, "protocol", va("%i", CL_PROTOCOL_VERSION));
    Info_SetValueForKey(info, "qport", va("%i", qport));
    Info_SetValueForKey(info, "challenge", va("%i", clc.challenge));
    // A key that did not fit has been left out, and the server would turn
    // the request down or take the wrong client for it.
    const bool complete = Info_ValueForKey(info, "challenge")[0] && Info_ValueForKey(info, "qport")[0] &&
                          Info_ValueForKey(info, "protocol")[0];
    // "connect", a blank, the info string in quotes and the terminator.
    if (!complete || static_cast<int>(strlen(info)) + 11 > size) return false;
    Com_sprintf(text, size, "connect \"%s\"", info);
    return true;
}

void SendConnectRequest() {
    char text[CONNECT_TEXT_CHARS];
    if (!BuildConnectRequest(text, sizeof(text))) {
        Com_PrintMessage("The user info is too long to connect with (%i characters).\n",
                         static_cast<int>(strlen(Cvar_CollectInfo(CVF_USERINFO))));
        Cvar_ForceSet("com_errorMessage", "The user info is too long to connect with.");
        CL_DropConnection(1);
        return;
    }
    if constexpr (zaln::kIsSinglePlayer) {
        NET_SendConnectionlessText(NETSIDE_CLIENT, &clc.serverAddress, "%s", text);
    } else {
        NET_SendConnectionlessData(NETSIDE_CLIENT, &clc.serverAddress, reinterpret_cast<const byte *>(text),
                                   static_cast<int>(strlen(text)));
    }
    // The user info has just travelled with the request.
    cvarChangedFlags &= ~CVF_USERINFO;
}

// Ports are kept in network order.
int PortOf(const netAddress_t &address) {
    const byte *b = reinterpret_cast<const byte *>(&address.port);
    return (b[0] << 8) | b[1];
}
uint16_t NetworkPort(int port) {
    uint16_t value;
    byte *b = reinterpret_cast<byte *>(&value);
    b[0] = static_cast<byte>(port >> 8);
    b[1] = static_cast<byte>(port);
    return value;
}

// The last messages of a connection that ended, which carry its
// "disconnect": the first goes at once, the others PARTING_SPACING_MSEC
// apart. A server's socket that overflows under a flood loses every
// datagram of a stretch, and three sent back to back fall in the same one;
// spread out, one of them gets through the gaps. The channel is a copy of
// the ended one's, so each goes under a sequence of its own.
constexpr int PARTING_MESSAGES = 3;
constexpr int PARTING_SPACING_MSEC = 100;

struct partingMessages_t {
    netChannel_t channel;
    byte message[MAX_MSGLEN];
    int length;
    int left;      // still to send
    int nextTime;  // Sys_Milliseconds when the next is due
};
partingMessages_t parting;

void SendPartingMessage() {
    Netchan_Transmit(&parting.channel, parting.length, parting.message);
    while (parting.channel.pendingFragments) Netchan_SendNextFragment(&parting.channel);
    parting.left--;
    parting.nextTime += PARTING_SPACING_MSEC;
}

void SendAllPartingMessages() {
    while (parting.left > 0) SendPartingMessage();
}

void PrintResolved(const char *name, const netAddress_t &address) {
    Com_PrintMessage("%s resolved to %i.%i.%i.%i:%i\n", name, address.ip[0], address.ip[1], address.ip[2],
                     address.ip[3], PortOf(address));
}

}  // namespace

// ---------------------------------------------------------------------------
// The frame

void CL_ClientFrame(int msec) {
    if (!com_clRunning || !com_clRunning->integer) return;
    CL_SendPartingMessages(false);

    // The single-player game that has just ended shows its end-of-game
    // menu first; until then no front menu takes its place.
    bool endgameMenu = false;
    if constexpr (zaln::kIsSinglePlayer) endgameMenu = CL_TakeEndgameRequest() != 0;
    if (endgameMenu) {
        if (CL_UiLoaded()) CL_UiCall(UIENTRY_SET_ACTIVE_MENU, UIMENU_ENDGAME, 0);
    } else if (cls.state == CONN_DISCONNECTED && !(Key_GetCatchers() & CATCHER_UI) && !ServerRunning()) {
        S_HaltAllSounds();
        if (CL_UiLoaded()) CL_UiCall(UIENTRY_SET_ACTIVE_MENU, UIMENU_FRONT, 0);
    }

    if (cl_avidemo->integer && msec) {
        if (cls.state == CONN_ACTIVE || cl_forceavidemo->integer)
            Cbuf_ExecuteText(EXEC_WHEN_NOW, "screenshot silent\n");
        msec = static_cast<int>(static_cast<float>(1000 / cl_avidemo->integer) * com_timescale->value);
        if (msec == 0) msec = 1;
    }

    cls.realTime += msec;
    cls.frameTime = msec;
    cls.realFrameTime = msec;

    if (Cvar_IntegerOf("timegraph")) SCR_AddGraphValue(static_cast<float>(msec) * 0.25f, 0);

    if (cls.state >= CONN_SENDING_CONNECT && !com_clPaused->integer && (cvarChangedFlags & CVF_USERINFO))
        QueueUserinfo();

    CheckTimeout();

    CL_SendCommandsIfDue();
    CL_CheckForResend();
    CL_SetCGameTime();
    SCR_UpdateScreen();
    S_FrameUpdate();
    CIN_UpdateFullscreen();
    Con_AnimateSlide();
    cls.frameCount++;
}

namespace {

// Back to asking for a challenge: the one in hand is too old for the
// server, or the server refused it.
void RenewChallenge() {
    Com_PrintDevMessage("asking for a new challenge\n");
    cls.state = CONN_REQUESTING_CHALLENGE;
    clc.connectAwaitingAnswer = false;
    clc.challengeRefused = false;
}

// One challenge request every 3 s at the most, whatever the server (or
// anyone who sends from its address) says in between.
bool ChallengeRequestAllowed() {
    return !clc.challengeRequested || Com_ElapsedMs(cls.realTime, clc.challengeRequestTime) >= CL_RESEND_MSEC;
}

}  // namespace

void CL_NoteChallengeRefused() {
    // The refusal names no challenge: what it refers to is the connect this
    // client sent last. Before a connect with the challenge in hand has gone
    // out it cannot be about that challenge: it is a late answer to an
    // earlier one's connect, or forged (anyone can send from the server's
    // address). A connect is refused once; the copies a forger adds change
    // nothing.
    if (!clc.connectAwaitingAnswer || NET_IsLoopbackAddress(&clc.serverAddress)) {
        Com_PrintDevMessage("refusal of no connect with this challenge.  Ignored.\n");
        return;
    }
    clc.connectAwaitingAnswer = false;
    clc.challengeRefused = true;
}

void CL_CheckForResend() {
    if (CL_DemoPlaying()) return;
    if (cls.state != CONN_REQUESTING_CHALLENGE && cls.state != CONN_SENDING_CONNECT) return;
    // A refused challenge is not sent again: the new one is asked for
    // without waiting for the connect's resend, as soon as the requests'
    // pace allows.
    const bool refused = cls.state == CONN_SENDING_CONNECT && clc.challengeRefused;
    if (!refused && Com_ElapsedMs(cls.realTime, clc.connectTime) < CL_RESEND_MSEC) return;

    // Nor is a challenge the server would refuse as old.
    if (cls.state == CONN_SENDING_CONNECT && !NET_IsLoopbackAddress(&clc.serverAddress) &&
        (refused || Com_ElapsedMs(cls.realTime, clc.challengeTime) >= CL_CHALLENGE_RENEW_MSEC)) {
        // Until the request may leave, the connect that went out is still
        // the one the client waits on: the server's answer to it is taken
        // meanwhile, as the refusal may have been forged.
        if (!ChallengeRequestAllowed()) return;
        RenewChallenge();
    }
    if (cls.state == CONN_REQUESTING_CHALLENGE && !ChallengeRequestAllowed()) return;
    clc.connectPacketCount++;
    clc.connectTime = cls.realTime;
    if (cls.state == CONN_REQUESTING_CHALLENGE) {
        clc.challengeRequested = true;
        clc.challengeRequestTime = cls.realTime;
        NET_SendConnectionlessText(NETSIDE_CLIENT, &clc.serverAddress, "getchallenge");
    } else {
        SendConnectRequest();
        // A request too long to send has ended the connection instead.
        if (cls.state == CONN_SENDING_CONNECT) clc.connectAwaitingAnswer = true;
    }
}

// ---------------------------------------------------------------------------
// Packets

void CL_ReceivePacket(const netAddress_t *from, msg_t *msg) {
    if (msg->length >= 4 && msg->data[0] == 0xFF && msg->data[1] == 0xFF && msg->data[2] == 0xFF &&
        msg->data[3] == 0xFF) {
        CL_HandleOobPacket(from, msg);
        return;
    }
    // Only the server's own address says that the server is still there: a
    // program on its host sending from another port must keep neither a
    // dead connection from timing out nor the server's "disconnect" from
    // being heeded.
    if (NET_CompareAdr(from, &clc.serverAddress) || NET_CompareAdr(from, &clc.netchan.peer)) {
        clc.lastPacketTime = cls.realTime;
    }
    if (cls.state < CONN_CONNECTED) return;
    if (msg->length < 4) {
        Com_PrintMessage("%s: Runt packet\n", NET_AddressToText(from));
        return;
    }
    if (!NET_CompareAdr(from, &clc.netchan.peer)) {
        Com_PrintDevMessage("%s:sequenced packet without connection\n", NET_AddressToText(from));
        return;
    }
    if (!CL_DecodeIncoming(&clc.netchan, msg)) return;
    const int headerBytes = msg->readOffset;

    clc.serverMessageSequence = msg->data[0] | (msg->data[1] << 8) | (msg->data[2] << 16) |
                                (static_cast<int>(msg->data[3]) << 24);
    clc.lastPacketTime = cls.realTime;
    CL_ParseServerMessage(msg);
    CL_WriteDemoMessage(msg, headerBytes);
}

// ---------------------------------------------------------------------------
// Ending and starting connections

void CL_WipeClientState() {
    // What the single-player game was playing ends with its connection.
    if constexpr (zaln::kIsSinglePlayer) S_HaltAllSounds();
    memset(&cl, 0, sizeof(cl));
    IN_ClearConnectionInput();
    CL_ClearTranslationFileState();
}

void CL_DropConnection(int showMainMenu) {
    if (!com_clRunning || !com_clRunning->integer) return;

    Cvar_ForceSet("r_uiFullScreen", "1");
    CL_StopDemoAndDownloads();
    CL_CloseDownload();
    CL_ClearUpdateStarted();
    if (CL_UiLoaded() && showMainMenu) CL_UiCall(UIENTRY_SET_ACTIVE_MENU, UIMENU_CLOSED, 0);
    CIN_StopFullscreen();
    // The single-player sound system clears in stages over the next frames
    // and stays audible for the menus; the wipe below stops every sound
    // once the disconnect has gone out.
    if constexpr (zaln::kIsSinglePlayer) {
        S_FlushPendingClear(1);
    } else {
        S_MuteAndStop();
    }

    if (cls.state >= CONN_CONNECTED) {
        // The server hears of it even if a packet or two is lost. A full
        // queue (this may be the handling of its overflow) goes without
        // the word: the server will time the client out.
        if (clc.reliableSequence - clc.reliableAcknowledge < CL_MAX_RELIABLE_COMMANDS)
            CL_QueueReliableCommand("disconnect");
        // The messages of an earlier connection still due go first.
        SendAllPartingMessages();
        if (NET_IsLoopbackAddress(&clc.netchan.peer)) {
            // The local server reads its queue whole.
            for (int i = 0; i < PARTING_MESSAGES; i++) CL_TransmitUserCmds();
        } else if ((parting.length = CL_TransmitUserCmds(parting.message)) > 0) {
            parting.channel = clc.netchan;
            parting.left = PARTING_MESSAGES - 1;
            parting.nextTime = Sys_Milliseconds() + PARTING_SPACING_MSEC;
        }
    }

    CL_WipeClientState();
    memset(&clc, 0, sizeof(clc));
    cls.state = CONN_DISCONNECTED;
    Cvar_ForceSet("sv_cheats", "1");
    cls.connectedToPure = 0;
}

void CL_SendPartingMessages(bool wait) {
    // A new connection under way takes them all at once: the server may
    // give it the same slot (same address and qport) with a new channel,
    // which would take a late one for its own.
    if (cls.state >= CONN_REQUESTING_CHALLENGE) {
        SendAllPartingMessages();
        return;
    }
    while (parting.left > 0) {
        const int early = -Com_ElapsedMs(Sys_Milliseconds(), parting.nextTime);
        if (early > 0) {
            if (!wait) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(early));
        }
        SendPartingMessage();
    }
}

void CL_PrepareForMapLoad() {
    if (!com_clRunning || !com_clRunning->integer) return;
    Con_CloseImmediately();
    ClearKeyCatchers();
    CL_ClearMotdInfo();

    if (cls.state >= CONN_CONNECTED && !Ko_strcmpnocase(cls.serverName, "localhost")) {
        // Still connected to the server that changes its map: show the
        // connect screen until the new gamestate comes.
        cls.state = CONN_CONNECTED;
        clc.serverMessage[0] = '\0';
        CL_ClearGamestate();
        clc.lastPacketSentTime = CL_SEND_NOW;
        SCR_UpdateScreen();
    } else {
        Cvar_ForceSet("nextmap", "");
        CL_DropConnection(1);
        Ko_strncpyz(cls.serverName, "localhost", sizeof(cls.serverName));
        cls.state = CONN_SENDING_CONNECT;
        SCR_UpdateScreen();
        clc.connectTime = -CL_RESEND_MSEC;
        NET_ParseAddress("localhost", &clc.serverAddress);
        // The request leaves now, before the server's first frame.
        CL_CheckForResend();
    }
    // The single-player map starts silent; its game fades the sound up.
    if constexpr (zaln::kIsSinglePlayer) S_FadeMasterVolume(0.0f, 0);
}

void CL_QueueReliableCommand(const char *text) {
    if (clc.reliableSequence - clc.reliableAcknowledge >= CL_MAX_RELIABLE_COMMANDS)
        Com_RaiseError(ERRLVL_DROP, "Client command overflow");
    clc.reliableSequence++;
    Ko_strncpyz(clc.reliableCommands[clc.reliableSequence & (CL_MAX_RELIABLE_COMMANDS - 1)], text,
                CL_RELIABLE_COMMAND_CHARS);
}

int CL_ConnectionState() { return cls.state; }
void CL_SetConnectionState(int state) { cls.state = state; }
int CL_RealFrameMsec() { return cls.realFrameTime; }

// ---------------------------------------------------------------------------
// Commands

void CL_ConnectCommand() {
    if (Cmd_ArgCount() != 2) {
        Com_PrintMessage("usage: connect [server]\n");
        return;
    }
    // What follows runs other commands' code; the argument is kept first.
    char server[CL_SERVER_NAME_CHARS];
    Cmd_ArgAtToBuffer(1, server, sizeof(server));

    S_HaltAllSounds();
    Cvar_ForceSet("r_uiFullScreen", "0");
    CL_RequestMotd();
    clc.serverMessage[0] = '\0';

    if (ServerRunning() && !strcmp(server, "localhost")) SV_Shutdown("Server quit\n");
    Cvar_ForceSet("sv_killserver", "1");
    SV_Frame(0);

    CL_DropConnection(1);
    Con_CloseImmediately();
    Ko_strncpyz(cls.serverName, server, sizeof(cls.serverName));

    if (!NET_ParseAddress(cls.serverName, &clc.serverAddress)) {
        Com_PrintMessage("Bad server address\n");
        cls.state = CONN_DISCONNECTED;
        return;
    }
    if (clc.serverAddress.port == 0) clc.serverAddress.port = NetworkPort(NET_DEFAULT_PORT);
    PrintResolved(cls.serverName, clc.serverAddress);

    cls.state = NET_IsLoopbackAddress(&clc.serverAddress) ? CONN_SENDING_CONNECT : CONN_REQUESTING_CHALLENGE;

    Cvar_ForceSet("com_errorDiagnoseIP", NET_AddressToText(&clc.serverAddress));
    if constexpr (!zaln::kIsSinglePlayer) Cvar_ForceSet("com_errorMessage", "");
    ClearKeyCatchers();
    clc.connectTime = CL_CONNECT_NOW;
    clc.connectPacketCount = 0;
    Cvar_ForceSet("cl_currentServerAddress", server);
    if constexpr (!zaln::kIsSinglePlayer) {
        for (const char *name : kConnectResetVariables) Cvar_ForceSet(name, "0");
    }
}

void CL_ReconnectCommand() {
    if (cls.serverName[0] && strcmp(cls.serverName, "localhost") != 0) {
        Cbuf_AddText(va("connect %s\n", cls.serverName));
    } else {
        Com_PrintMessage("Can't reconnect to localhost.\n");
    }
}

void CL_Disconnect_f() {
    CIN_StopFullscreen();
    if constexpr (zaln::kIsSinglePlayer) {
        // A savegame load left unfinished must not block the next one.
        Cvar_ForceSet("savegame_loading", "0");
        Cvar_ForceSet("g_reloading", "0");
    }
    const int state = CL_ConnectionState();
    if (state != CONN_DISCONNECTED && state != CONN_CINEMATIC)
        Com_RaiseError(ERRLVL_DISCONNECT, "Disconnected from server");
}

void CL_PrintClientInfo_f() {
    Com_PrintMessage("--------- Client Information ---------\n");
    Com_PrintMessage("state: %i\n", cls.state);
    Com_PrintMessage("Server: %s\n", cls.serverName);
    Com_PrintMessage("User info settings:\n");
    Info_Dump(Cvar_CollectInfo(CVF_USERINFO));
    Com_PrintMessage("--------------------------------------\n");
}

// ---------------------------------------------------------------------------
// Start-up

// The connection's own settings, once the client's variables exist.
void CL_InitConnection() {
    cl_timeout = Cvar_Get("cl_timeout", "200", 0);
    cl_avidemo = Cvar_Get("cl_avidemo", "0", 0);
    cl_forceavidemo = Cvar_Get("cl_forceavidemo", "0", 0);
}
