// What only the client's own files share: the key layer's tables and line
// editing, and the services of the rest of the client that the key layer
// calls (connection state, module bridges, console, screen).
#pragma once

#include <span>

#include "client/cgame_interface.h"
#include "client/client.h"
#include "common/flavour.h"
#include "common/protocol.h"
#include "client/ui_interface.h"

// ---------------------------------------------------------------------------
// Key names (cl_keynames.cpp)

struct keyName_t {
    const char *name;   // null ends a table
    int keynum;
};

// Values of cl_language that choose a table of displayed key names.
enum keyLanguage_t {
    KEY_LANGUAGE_ENGLISH = 0,
    KEY_LANGUAGE_FRENCH = 1,
    KEY_LANGUAGE_GERMAN = 2,
    KEY_LANGUAGE_ITALIAN = 3,
    KEY_LANGUAGE_SPANISH = 4,
};

// The name of a key in a language's table (any unknown language counts as
// English), or null for a key without a row.
const char *Key_TableName(int language, int key);
// The key an English name stands for, ignoring case, or -1.
int Key_TableNumber(const char *name);

// ---------------------------------------------------------------------------
// Line editing (cl_field.cpp)

inline constexpr int EDIT_LINE_CHARS = MAX_EDIT_LINE - 1;   // characters a field holds

// A typed character: printable ones are inserted or overstruck, a few
// control characters edit (Ctrl-V paste, Ctrl-C clear, backspace, Ctrl-A
// home, Ctrl-E end).
void Field_TypeChar(editField_t *field, int ch);
// An editing key: arrows, home and end, delete, insert.
void Field_EditKey(editField_t *field, int key);
// Types the clipboard's text into the field.
void Field_PasteClipboard(editField_t *field);
// TAB on the console line: completes the first word from the names of the
// commands and console variables.
void Field_CompleteCommand(editField_t *field);

// ---------------------------------------------------------------------------
// Key layer (cl_keys.cpp)

inline constexpr int CONSOLE_HISTORY_LINES = 32;
inline constexpr int CONSOLE_FIELD_DEFAULT_WIDTH = 78;   // until the renderer gives the video width
inline constexpr int CHAT_FIELD_WIDTH = 30;
inline constexpr int TEAM_CHAT_FIELD_WIDTH = 25;

// The console line and its width in characters.
editField_t *Key_ConsoleField();
int Key_ConsoleFieldWidth();
void Key_SetConsoleFieldWidth(int width);
// Empties the console line and its history, at the console field width.
void Key_ClearConsoleLines();
// Flips key-catcher bits, the console's own included.
void Key_ToggleCatchers(int bits);
// The chat line and whom it talks to.
editField_t *Key_ChatField();
void Key_OpenChat(int target, int team, int width);
void Key_CloseChat();
// Whether the open chat line talks to the team.
int Key_ChatTeam();
void Key_SetLimboMode(int on);
// The chat commands "messagemode" (everybody), "messagemode2" (the team),
// "messagemode3" and "messagemode4" (a client the client game names), and
// "startLimboMode" / "stopLimboMode"; the console registers them.
void Con_MessageMode_f();
void Con_MessageMode2_f();
void Con_MessageMode3_f();
void Con_MessageMode4_f();
void Con_StartLimboMode_f();
void Con_StopLimboMode_f();

// ---------------------------------------------------------------------------
// Module entry commands and menus the key layer sends live in the modules'
// own headers: client/cgame_interface.h and client/ui_interface.h.

// ---------------------------------------------------------------------------
// The client's calls into its modules and its demo state, which the key
// layer and the screen make (cl_modcalls.cpp; a test that puts modules of
// its own in their place links the engine without that file).

int CL_DemoPlaying();
int CL_UiLoaded();
int CL_UiCall(int command, int arg0, int arg1);
int CL_CgameLoaded();
int CL_CgameCall(int command, int arg0, int arg1);

// Services of the rest of the client.
void CL_QueueReliableCommand(const char *text);
void CL_Disconnect_f();
void Con_ToggleConsole_f();
void Con_PageUp();
void Con_PageDown();
void Con_Top();
void Con_Bottom();
void SCR_UpdateScreen();
// Adds a value to the debug graph (its colour is kept, not drawn).
void SCR_AddGraphValue(float value, int colour);
// The real time of this client frame in ms.
int CL_RealFrameMsec();
// The update-server flags: both (start-up), or only "requested" (so that
// the user interface may ask again).
void CL_ClearUpdateFlags();
void CL_ClearUpdateRequested();
// What the user interface reads that later parts of the client keep: the
// update server's text.
const char *CL_UpdateInfoText();
// Server browser services of the user interface.
int CL_CountActivePings();
void CL_ClearPingSlot(int slot);
void CL_GetPingResult(int slot, char *buffer, int size, int *ping);
void CL_GetPingInfoText(int slot, char *buffer, int size);
int CL_RefreshVisiblePings(int source);
void CL_LoadServerCache();
void CL_SaveServerCache();
int CL_QueryServerStatus(const char *address, char *buffer, int size);
// A line of the limbo chat (1 for lines 0..6).
int CL_LimboChatLine(int line, char *buffer);
void CL_RequestUpdateInfo();
void CL_ConnectToUpdateServer();
void CL_OpenUrl(const char *address);
// The platform's step that opens a web address or starts a program, and
// exits after it when asked: this system opens nothing and stays.
void CL_OpenOutsideLink(const char *address, int doExit);
// The screen's variables (start-up).
void SCR_RegisterCvars();
// Whether the user interface lets a key run its binding while
// cl_bypassMouseInput is set (0 also without a module).
int CL_UiCheckExecKey(int key);
// Offers the current console command to the user interface (0 also
// without a module).
int CL_UiConsoleCommand();
// The client's server time, for the user commands.
int CL_ServerTime();
// An element of the PS_PERSISTANT array, and a delta angle (16-bit units),
// of the latest snapshot's player state.
int CL_SnapshotPersistant(int index);
int CL_SnapshotDeltaAngle(int axis);

// ---------------------------------------------------------------------------
// User commands from input (cl_input.cpp)

// The "+name"/"-name" button commands, "centerview" and "help" (in the
// single-player program "notebook").
void IN_RegisterCommands();
void IN_RemoveCommands();
// "notebook", the single-player program's alone (defined only there): opens
// the notebook menu in a game that is not a demo's.
void CL_Notebook_f();
void IN_ClearButtons();
void IN_RecenterView_f();
// Starts a command frame: the input time span since the previous one
// (comFrameTime's advance, at most 200 ms).
unsigned IN_UpdateFrameMsec();
// One user command from the buttons, mouse and joystick since the last.
userCmd_t IN_BuildUserCmd();
// The view angles (pitch, yaw, roll, degrees) the commands carry.
float *IN_ViewAngles();
// Client-game call 70: the module's values for every user command and its
// mouse-sensitivity factor.
void CL_SetUserCmdValues(int a1, int a2, float sensitivityScale, int a4, int a5);

// ---------------------------------------------------------------------------
// The connection (cl_main.cpp, cl_connectionless.cpp, cl_netchan.cpp)

inline constexpr int CL_MAX_RELIABLE_COMMANDS = 256;    // both rings of reliable commands
inline constexpr int CL_RELIABLE_COMMAND_CHARS = MAX_STRING_CHARS;
inline constexpr int CL_CMD_BACKUP = 64;                   // user commands kept
inline constexpr int CL_PACKET_BACKUP = 32;                // sent packets remembered
inline constexpr int CL_SERVER_NAME_CHARS = 256;
inline constexpr int CL_SERVER_MESSAGE_CHARS = 256;
inline constexpr int CL_RESEND_MSEC = 3000;             // between two handshake packets
// A server takes a challenge for 30 s from when it sent it; one held longer
// than this (the reply's trip here and the connect's back take the rest)
// is asked for again rather than sent on to be refused.
inline constexpr int CL_CHALLENGE_RENEW_MSEC = 28000;
// Times that make the next handshake packet, or the next command packet,
// leave on the next frame.
inline constexpr int CL_CONNECT_NOW = -99999;
inline constexpr int CL_SEND_NOW = -9999;
inline constexpr int CL_PROTOCOL_VERSION = zaln::kIsSinglePlayer ? 49 : PROTOCOL_VERSION;

// The persistent client record: from start-up to shutdown.
struct clientStatic_t {
    int state;                            // connectionState_t; 0 only while shut down
    char serverName[CL_SERVER_NAME_CHARS];  // what the user connected to, or "localhost"
    int realTime;                         // ms, every frame time since start-up
    int frameTime, realFrameTime;         // ms of this frame
    int frameCount;
    int connectedToPure;                  // the server's sv_pure, set with its gamestate
};
extern clientStatic_t cls;

// One packet sent to the server.
struct outPacket_t {
    int commandNumber;   // the newest user command in it
    int serverTime;      // that command's server time (0 when none)
    int realTime;        // when it left
};

// A snapshot as the client keeps it.
struct receivedSnapshot_t {
    int valid;            // its base was known (or it had none)
    int snapFlags;
    int serverTime;
    int messageNum;       // the sequence of the message that carried it
    int deltaNum;         // the message of its base, -1 when whole
    int ping;
    byte areamask[CGAME_AREAMASK_BYTES];
    int unused;
    netPlayerState_t ps;
    int numEntities;
    int parseEntitiesNum;       // the parse-entity counter when its entities began
    int serverCommandNum;       // the server command sequence when it was parsed
};

inline constexpr int CL_PACKET_ENTITIES = 2048;    // the ring of entity states of snapshots
inline constexpr int CL_SNAPSHOT_BACKUP = 32;      // snapshots kept, by message number
inline constexpr int CL_MAP_PATH_CHARS = 64;
inline constexpr int CL_VISIBLE_CLIENTS = 64;      // entities the only-visible-clients rule hides

inline constexpr int CL_LIMBO_CHAT_LINES = 7;
inline constexpr int CL_LIMBO_CHAT_CHARS = 421;
inline constexpr int CL_LIMBO_CHAT_VISIBLE = 140;   // characters of a line, colour codes aside

// The per-connection game record: cleared at every connect and disconnect
// and when a gamestate arrives.
struct clientActive_t {
    int timeoutCount;    // frames in a row without a packet past cl_timeout
    int serverTime;      // the server time the user commands carry
    int serverId;        // sv_serverid of the gamestate's system info
    userCmd_t cmds[CL_CMD_BACKUP];
    int cmdNumber;       // the newest command, in cmds[cmdNumber & (CL_CMD_BACKUP - 1)]
    int cameraRunning;   // single-player: the client game's camera 0 is flying (keys interrupt it)
    outPacket_t outPackets[CL_PACKET_BACKUP];   // by the net channel's outgoing sequence

    // What the server's messages build.
    gameStateStore_t gameState;
    netEntityState_t baselines[MAX_GENTITIES];
    netEntityState_t parseEntities[CL_PACKET_ENTITIES];
    int parseEntitiesNum;    // running counter; the slot is & (CL_PACKET_ENTITIES - 1)
    receivedSnapshot_t snapshots[CL_SNAPSHOT_BACKUP];
    receivedSnapshot_t snap;  // the latest valid snapshot
    int newSnapshots;
    int lastVisibleTime[CL_VISIBLE_CLIENTS];   // server time each client entity was last seen

    // The client game's clock against the server's.
    char mapPath[CL_MAP_PATH_CHARS];
    int oldServerTime;
    int oldFrameServerTime;
    int serverTimeDelta;
    int extrapolatedSnapshot;
    vec3_t eyeOrigin;         // the client game's eye, for the visibility rule
    char limboChat[CL_LIMBO_CHAT_LINES][CL_LIMBO_CHAT_CHARS];   // line 0 the newest
};
extern clientActive_t cl;

// The record of the connection to one server: cleared whole at every
// disconnect.
inline constexpr int CL_DOWNLOAD_NAME_CHARS = 256;
struct serverConnection_t {
    int clientNum;
    int lastPacketSentTime;   // real time
    int lastPacketTime;       // real time of the last packet from the server
    netAddress_t serverAddress;
    int connectTime;          // real time of the last handshake packet
    int connectPacketCount;
    char serverMessage[CL_SERVER_MESSAGE_CHARS];   // the last "print" of the server
    int challenge;
    int challengeTime;        // real time the challenge came
    // The pace of the challenge requests, which nothing that arrives may
    // quicken: the real time the last "getchallenge" left, when one has.
    int challengeRequestTime;
    bool challengeRequested;
    // A refusal of the challenge, or the server's answer, answers a connect
    // that carried it: one has gone out, and no refusal was taken for it yet.
    bool connectAwaitingAnswer;
    // The server refused the challenge in hand: the next handshake packet
    // asks for a new one, as soon as the pace of the requests allows.
    bool challengeRefused;
    int checksumFeed;
    int serverFlag;           // the optional second value of the challenge response
    // Client commands: those after reliableAcknowledge are resent in every
    // packet until the server acknowledges them.
    int reliableSequence;
    int reliableAcknowledge;
    char reliableCommands[CL_MAX_RELIABLE_COMMANDS][CL_RELIABLE_COMMAND_CHARS];
    // Server commands received, and the sequence of the last message.
    int serverMessageSequence;
    int serverCommandSequence;
    char serverCommands[CL_MAX_RELIABLE_COMMANDS][CL_RELIABLE_COMMAND_CHARS];
    netChannel_t netchan;
    // The last server command handed to the client game, and the big
    // configuration string being assembled from its parts.
    int lastExecutedServerCommand;
    char bigConfigString[BIG_INFO_STRING];
    // Downloads: the pairs "@remote@local" still to fetch, the file being
    // written (below the home path, under its temporary name until whole).
    char downloadList[MAX_STRING_CHARS];
    char downloadName[CL_DOWNLOAD_NAME_CHARS];
    char downloadTempName[CL_DOWNLOAD_NAME_CHARS];
    fsHandle_t download;      // 0 until the first block is written
    int downloadBlock;        // the block expected next
    int downloadCount;        // bytes received
    int downloadSize;         // from block 0
    int downloadRestart;      // a file was asked for: restart the filesystem at the end
};
extern serverConnection_t clc;
// Downloads: the next file of the list, a block from the server, and the
// end of a download cut short (the temporary file stays).
void CL_BeginDownload();
void CL_ParseDownload(msg_t *msg);
void CL_CloseDownload();
// 1 when a download may be written under this name: "<game folder>/<name>.pk3",
// not a stock pak's name, nothing that leaves the home path.
int CL_IsAcceptableDownloadName(const char *localName);
// Ports in the network order addresses keep them in.
uint16_t CL_NetworkPort(int port);
int CL_PortOf(const netAddress_t *address);
// 1 when a reply comes from where the last remote-console command went.
int CL_IsRconTarget(const netAddress_t *from);
// The attract loop, started by a script alias.
void CL_StartDemoLoop();

// The server browser's replies and services.
struct serverBrowserEntry_t;
void CL_HandleInfoResponse(const netAddress_t *from, msg_t *msg);
void CL_HandleStatusResponse(const netAddress_t *from, msg_t *msg);
void CL_ServersResponsePacket(const netAddress_t *from, msg_t *msg);
int CL_TakePingSlot();
void CL_UpdateBrowserEntriesFor(const netAddress_t *address, const char *info, int ping);
void CL_FillBrowserEntry(serverBrowserEntry_t *server, const char *info, int ping);
// Message of the day and the update server.
void CL_HandleMotdPacket(const netAddress_t *from);
void CL_HandleUpdateResponse(const netAddress_t *from);
void CL_NoteConnectResponse(const netAddress_t *from);
void CL_ClearUpdateStarted();
void CL_ClearMotdInfo();
// An update connection's download list: 0 when this is no update
// connection, 1 when it had nothing to fetch (and finished), 2 when the
// list holds its files.
int CL_UpdateDownloadList();
// 1 when the downloads that ended were an update's (the client disconnects).
int CL_FinishUpdateDownloads();

void CL_CheckForResend();
// The server's word that it does not take the challenge in hand, read in
// state CONN_SENDING_CONNECT.
void CL_NoteChallengeRefused();
void CL_WipeClientState();
// A connectionless packet for the client (its first word is -1).
void CL_HandleOobPacket(const netAddress_t *from, msg_t *msg);
// "connect", "reconnect" and "clientinfo"; "disconnect" is CL_Disconnect_f.
void CL_ConnectCommand();
void CL_ReconnectCommand();
void CL_PrintClientInfo_f();
// The client's own variables.
void CL_RegisterVariables();
// The single-player client's changes; defined in that program only.
std::span<const cvarVariant_t> CL_ClientCvarVariants();
// Binds the connection to its settings (start-up, after the variables).
void CL_InitConnection();

// Sequenced payloads: decoding what the server sent, and appending the end
// of a message, coding and sending what the client sends.
int CL_DecodeIncoming(netChannel_t *channel, msg_t *msg);
void CL_EncodeAndTransmit(netChannel_t *channel, msg_t *msg);
void CL_SendNextFragment(netChannel_t *channel);

// Zeroes the input state of a connection (view angles, mouse and
// joystick motion, the client game's values); the buttons stay.
void IN_ClearConnectionInput();
// Once a frame: builds a user command and sends a packet when one is due.
void CL_SendCommandsIfDue();
// Writes and sends one client message now. With kept (MAX_MSGLEN bytes),
// the message as it went to the channel is copied there; returns its length
// (0 when none went).
int CL_TransmitUserCmds(byte *kept = nullptr);
// Sends the parting messages of an ended connection that are due; with
// wait, waits for each in turn until all are sent.
void CL_SendPartingMessages(bool wait);

// Services of the connection, the demo player and the console.
void CL_ParseServerMessage(msg_t *msg);
// Sets *number to the message number of the latest valid snapshot; false
// when there is none (every number, -1 too, can be a snapshot's).
bool CL_LatestSnapshotMessage(int *number);
int CL_DemoWaitingForSnapshot();
void CL_StopDemoAndDownloads();
int CL_DownloadInProgress();
void CL_SetCGameTime();
void CL_RequestMotd();
void CL_ClearGamestate();
void Con_RegisterCommands();
void Con_AnimateSlide();

// ---------------------------------------------------------------------------
// Server messages (cl_parse.cpp) and the client game (cl_cgame.cpp)

void CL_ApplySystemInfo();
// Adds a configuration string at the end of the store; a store that would
// overflow ends the connection.
void CL_AppendGameStateString(int index, const char *text);
int CL_EntityVisibleTrace(const netEntityState_t *state);
void CL_BuildDownloadList();
void CL_DownloadsFinished();
void CL_ReportPakChecksums();
// "configstrings" and "updatehunkusage".
void CL_PrintConfigstrings_f();
// A configuration string of the gamestate ("" when unset).
const char *CL_GameStateString(int index);
int CL_SnapshotClientNum();

vmWord_t CL_DispatchCgameCall(vmWord_t *args);
void CL_InitCGame();
int CL_CgameConsoleCommand();
void CL_CgameDrawFrame(int stereoFrame);
void CL_EnterActiveState();
int CL_GetSnapshot(int number, cgameSnapshot_t *out);
int CL_GetUserCmd(int number, userCmd_t *out);
int CL_GetServerCommand(int number);
// The client-game service (cgameSysCall_t) of a system-call number in this
// program's numbering (cl_cgame_numbers.cpp), -1 for an unassigned number.
int CL_CgameServiceOfCall(vmWord_t number);
// The same for the user interface's calls (cl_ui_numbers.cpp).
int CL_UiServiceOfCall(vmWord_t number);
void CL_ApplyConfigstringChange();
void CL_UpdateHunkUsageFile();

// Console commands of the client (cl_commands.cpp, cl_browser.cpp) and the
// console's own shutdown step (cl_console.cpp).
void CL_ServerCmdCommand();
void CL_RconCommand();
void CL_EnvironmentCommand();
void CL_ScanLocalServers_f();
void CL_QueryMasterCommand();
void CL_PingCommand();
void CL_ServerStatusCommand();
void CL_ListAddresses_f();
void CL_OpenedPakList_f();
void CL_ReferencedPakList_f();
void CL_GatherStart_f();
void CL_GatherUsedFile_f();
void CL_GatherSetIndex_f();
void CL_GatherMapChange_f();
void CL_GatherEnd_f();
void CL_LaunchSinglePlayer_f();
void CL_OpenPurchaseUrl_f();
void CL_OpenProductUrl_f();
void CL_ApplyRecommended_f();
void Con_RemoveCommands();

// The client's own start-up, shutdown and frame (cl_init.cpp, cl_main.cpp),
// which the entry points of cl_entry.cpp run.
void CL_StartClient();
void CL_StopClient();
void CL_ClientFrame(int msec);

// The renderer's configuration and the cgame-started flag of start-up
// (cl_init.cpp), and the bot library's exports once the server has bound
// it, else null.
struct botLibExports_t;
const botLibExports_t *SV_BotLibExports();
const glConfigRecord_t *CL_GlConfig();
void CL_SetCgameStarted(int started);
// The console's notify times and the limbo chat, and the demo player's
// clock.
void Con_ResetNotifyTimes();
void CL_PushLimboChat(const char *text);
void CL_ClearDemoWaiting();
void CL_SetDemoBaseTime(int serverTime);
// While primed in a demo: 1 once a demo message has been read this frame.
int CL_DemoAdvanceWhilePrimed();
void CL_AdvanceDemoTime();
