// Connectionless packets for the client: the server's two handshake replies,
// its "disconnect", its "print" texts and "echo".
//
// Anyone can send a datagram that looks like a server's reply. The replies
// that steer the connection or what the user is shown are taken only from
// the server the client talks to: a challenge response only from that
// host (it may answer from another port, and the connection follows it),
// a print only from the server being connected to or connected to.
#include <cstring>

#include "client/cl_local.h"

namespace {

constexpr int DISCONNECT_QUIET_MSEC = 3000;
// The server's answer to a connect whose challenge it does not take (it
// outlived its time, or the server is not the one that gave it).
constexpr char BAD_CHALLENGE_TEXT[] = "No or bad challenge for address.\n";
constexpr char ERR_DIALOG_MARKER[] = "[err_dialog]";
constexpr char ERR_PROTOCOL_MARKER[] = "[err_prot]";
constexpr char PROTOCOL_MISMATCH_TEXT[] =
    "ERROR: Protocol Mismatch Between Client and Server.\n\nThe server you attempted to join is running an "
    "incompatible version of the game.\nYou or the server may be running older versions of the game. Press the "
    "auto-update button if it appears on the Main Menu screen.";

bool ConnectingOrConnected() { return cls.state >= CONN_REQUESTING_CHALLENGE && cls.state <= CONN_ACTIVE; }

bool FromServer(const netAddress_t *from) {
    if (!ConnectingOrConnected()) return false;
    if (NET_CompareAdr(from, &clc.serverAddress)) return true;
    return cls.state >= CONN_CONNECTED && NET_CompareAdr(from, &clc.netchan.peer);
}

void ChallengeResponse(const netAddress_t *from) {
    if (cls.state != CONN_REQUESTING_CHALLENGE) {
        Com_PrintMessage("Unwanted challenge response received.  Ignored.\n");
        return;
    }
    if (!NET_CompareBaseAdr(from, &clc.serverAddress)) {
        Com_PrintDevMessage("challengeResponse from %s, not the server.  Ignored.\n", NET_AddressToText(from));
        return;
    }
    clc.challenge = atoi(Cmd_ArgAt(1));
    clc.challengeTime = cls.realTime;
    clc.connectAwaitingAnswer = false;
    clc.challengeRefused = false;
    clc.serverFlag = Cmd_ArgCount() > 2 ? atoi(Cmd_ArgAt(2)) : 0;
    clc.serverAddress = *from;
    cls.state = CONN_SENDING_CONNECT;
    clc.connectPacketCount = 0;
    clc.connectTime = CL_CONNECT_NOW;
    if constexpr (!zaln::kIsSinglePlayer) Com_PrintDevMessage("challenge: %d\n", clc.challenge);
}

void ConnectResponse(const netAddress_t *from) {
    if (cls.state >= CONN_CONNECTED) {
        Com_PrintMessage("Dup connect received.  Ignored.\n");
        return;
    }
    if (cls.state != CONN_SENDING_CONNECT) {
        Com_PrintMessage("connectResponse packet while not connecting.  Ignored.\n");
        return;
    }
    if (!NET_CompareBaseAdr(from, &clc.serverAddress)) {
        Com_PrintMessage("connectResponse from a different address.  Ignored.\n");
        // The text of an address lives in one buffer: one at a time.
        Com_PrintMessage("%s should have been ", NET_AddressToText(from));
        Com_PrintMessage("%s\n", NET_AddressToText(&clc.serverAddress));
        return;
    }
    // The answer names no challenge either. Before a connect with the
    // challenge in hand has gone out, nothing of this connection's can have
    // been answered: taken, it would open a channel the server knows
    // nothing of, and the connect would never go.
    if (!clc.connectAwaitingAnswer && !clc.challengeRefused && !NET_IsLoopbackAddress(&clc.serverAddress)) {
        Com_PrintDevMessage("connectResponse before the connect.  Ignored.\n");
        return;
    }
    CL_NoteConnectResponse(from);
    Netchan_Open(NETSIDE_CLIENT, &clc.netchan, from, static_cast<int>(Cvar_ValueOf("net_qport")));
    cls.state = CONN_CONNECTED;
    clc.lastPacketSentTime = CL_SEND_NOW;
    // The server was heard just now. The time-out counts from here: from
    // the last packet of an earlier connection (or none), a client that had
    // run longer than the time-out before it connected would time out on
    // its sixth frame unless the gamestate came first.
    clc.lastPacketTime = cls.realTime;
}

void ServerDisconnect(const netAddress_t *from) {
    if (cls.state == CONN_DISCONNECTED || !NET_CompareAdr(from, &clc.netchan.peer)) return;
    // A sequenced packet of late says the server still knows this client:
    // the word belongs to an older connection.
    if (Com_ElapsedMs(cls.realTime, clc.lastPacketTime) < DISCONNECT_QUIET_MSEC) return;
    const char *text = CL_TranslateMessage("Server disconnected for unknown reason\n");
    Com_PrintMessage("%s", text);
    // The single-player menus have no error dialog to show it in.
    if constexpr (!zaln::kIsSinglePlayer) Cvar_ForceSet("com_errorMessage", text);
    CL_DropConnection(1);
}

void Print(const netAddress_t *from, msg_t *msg) {
    const char *text = MSG_GetBigString(msg);
    // Remote-console replies come from where the command went.
    if (!FromServer(from) && !CL_IsRconTarget(from)) {
        Com_PrintDevMessage("print from %s, not the server.  Ignored.\n", NET_AddressToText(from));
        return;
    }
    const int dialogLength = static_cast<int>(sizeof(ERR_DIALOG_MARKER)) - 1;
    const int protocolLength = static_cast<int>(sizeof(ERR_PROTOCOL_MARKER)) - 1;
    if constexpr (!zaln::kIsSinglePlayer) {
        if (!Ko_strncmpnocase(text, ERR_DIALOG_MARKER, dialogLength)) {
            Ko_strncpyz(clc.serverMessage, text + dialogLength, sizeof(clc.serverMessage));
            Cvar_ForceSet("com_errorMessage", clc.serverMessage);
            Com_PrintMessage("%s", clc.serverMessage);
            return;
        }
        if (!Ko_strncmpnocase(text, ERR_PROTOCOL_MARKER, protocolLength)) {
            Ko_strncpyz(clc.serverMessage, text + protocolLength, sizeof(clc.serverMessage));
            Cvar_ForceSet("com_errorMessage", CL_TranslateMessage(PROTOCOL_MISMATCH_TEXT));
            Com_PrintMessage("%s", clc.serverMessage);
            return;
        }
    }
    Ko_strncpyz(clc.serverMessage, text, sizeof(clc.serverMessage));
    Com_PrintMessage("%s", clc.serverMessage);
    if (cls.state == CONN_SENDING_CONNECT && !strcmp(text, BAD_CHALLENGE_TEXT)) CL_NoteChallengeRefused();
}

}  // namespace

void CL_HandleOobPacket(const netAddress_t *from, msg_t *msg) {
    MSG_StartRawRead(msg);
    MSG_GetLong(msg);   // the -1
    Cmd_SplitLine(MSG_GetLine(msg));
    const char *word = Cmd_ArgAt(0);
    Com_PrintDevMessage("CL packet %s: %s\n", NET_AddressToText(from), word);

    if (!Ko_strcmpnocase(word, "challengeResponse")) {
        ChallengeResponse(from);
    } else if (!Ko_strcmpnocase(word, "connectResponse")) {
        ConnectResponse(from);
    } else if (!Ko_strcmpnocase(word, "infoResponse")) {
        CL_HandleInfoResponse(from, msg);
    } else if (!Ko_strcmpnocase(word, "statusResponse")) {
        CL_HandleStatusResponse(from, msg);
    } else if (!Ko_strcmpnocase(word, "disconnect")) {
        ServerDisconnect(from);
    } else if (!Ko_strcmpnocase(word, "echo")) {
        NET_SendConnectionlessText(NETSIDE_CLIENT, from, "%s", Cmd_ArgAt(1));
    } else if (!Ko_strcmpnocase(word, "motd")) {
        CL_HandleMotdPacket(from);
    } else if (!Ko_strcmpnocase(word, "print")) {
        Print(from, msg);
    } else if (!zaln::kIsSinglePlayer && !Ko_strcmpnocase(word, "updateResponse")) {
        CL_HandleUpdateResponse(from);
    } else if (!std::strncmp(word, "getserversResponse", 18)) {
        // Case matters, and the master's addresses follow the word at once.
        CL_ServersResponsePacket(from, msg);
    } else {
        Com_PrintDevMessage("Unknown connectionless packet command.\n");
    }
}
