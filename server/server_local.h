// The server's own records and the functions its files share.
#pragma once

#include <type_traits>

#include "common/common.h"
#include "common/protocol.h"
#include "server/game_interface.h"
#include "server/server.h"

// ---------------------------------------------------------------------------
// Limits

inline constexpr int MAX_CONFIGSTRINGS = 2048;
// The protocol a client must speak: the single-player program's is 49.
inline constexpr int SV_PROTOCOL_VERSION = zaln::kIsSinglePlayer ? 49 : PROTOCOL_VERSION;
inline constexpr int MAX_RELIABLE_COMMANDS = 256;   // a power of two: slot = sequence & 255
inline constexpr int MAX_CHALLENGES = 1024;
inline constexpr int SV_MAX_CLIENTS = zaln::kIsSinglePlayer ? 128 : 64;  // the largest sv_maxclients
inline constexpr int SV_MAX_ENTITY_CLUSTERS = 16;   // clusters recorded per linked entity
inline constexpr int SV_MAX_NAME_LENGTH = 32;
inline constexpr int SV_DOWNLOAD_BLOCK_SIZE = 2048;
inline constexpr int SV_DOWNLOAD_WINDOW = 8;         // blocks read ahead of the client's acknowledgement
inline constexpr int SV_DOWNLOAD_RESEND_MSEC = 1000; // an unacknowledged window goes again after this


// ---------------------------------------------------------------------------
// Records

enum serverState_t {
    SVSTATE_DEAD = 0,     // no map
    SVSTATE_LOADING = 1,  // spawning or restarting a map
    SVSTATE_GAME = 2,     // running
};

// States are compared as numbers: CS_CONNECTED or above is connected.
enum clientState_t {
    CS_FREE = 0,
    CS_ZOMBIE = 1,
    CS_CONNECTED = 2,
    CS_PRIMED = 3,
    CS_ACTIVE = 4,
};

struct worldSector_t;

// The server's companion of a game entity (index = entity number).
struct serverEntity_t {
    worldSector_t *worldSector;  // the sector it is linked in; null when unlinked
    serverEntity_t *nextEntityInWorldSector;
    netEntityState_t baseline;   // number 0 = no baseline
    int numClusters;
    int clusterNums[SV_MAX_ENTITY_CLUSTERS];
    int lastCluster;             // when more than 16 clusters are touched
    int areanum, areanum2;       // -1 = none
    int snapshotCounter;
};

// The server's record of one message sent to a client (32 per client,
// indexed by the channel's outgoing sequence & 31).
struct clientFrame_t {
    int areaByteCount;
    byte areaBits[MAX_MAP_AREA_BYTES];
    netPlayerState_t playerState;
    int entityCount;
    int firstEntity;
    int sentTime;     // svs time when the message left
    int ackTime;      // -1 until acknowledged, then the svs time of the acknowledgement
    int messageBytes;
};

inline constexpr int PACKET_BACKUP = 32;

// A message waiting behind an unfinished fragmented one: the record and
// its bytes in one zone block.
struct sv_queuedMessage_t {
    msg_t msg;
    byte data[MAX_MSGLEN];
    // The text of the client command the message acknowledges (the last one
    // when it was written), which its payload is coded with.
    char keyText[MAX_STRING_CHARS];
    sv_queuedMessage_t *next;
};
// Messages one client may have waiting at once (each takes 32 KB of zone).
inline constexpr int SV_MAX_QUEUED_MESSAGES = 16;
// What the packet headers add to a message, for the send rate.
inline constexpr int SV_PACKET_HEADER_BYTES = 48;

// The reliable command texts of one client, by command number & 255
// (sv_reliable_store.cpp). The multiplayer programs keep a ring of 256
// texts inside the record.
struct reliableCommandRing_t {
    char texts[MAX_RELIABLE_COMMANDS][MAX_STRING_CHARS];
};

// The single-player server keeps them in a slab of text with a slot table,
// allocated apart from the record: texts are packed one after another and
// cleared as the client acknowledges them. Every byte no stored text
// occupies is 0, and no text reaches the slab's last byte. Capacity 0: the
// client has no store, which stores nothing and reads empty.
inline constexpr int SV_RELIABLE_STORE_SLOT_BYTES = 384;
struct reliableCommandStore_t {
    int capacity;        // bytes of the slab: slots x 384
    char *block;         // the slab
    char **slotTexts;    // per slot: its text in the slab, null when empty
    int *slotLengths;    // per slot: its text's length without the NUL
    char *writePosition; // just behind the last text stored
};

using reliableCommandStorage_t =
    std::conditional_t<zaln::kIsSinglePlayer, reliableCommandStore_t, reliableCommandRing_t>;

struct serverClient_t {
    int state;  // clientState_t
    char userinfo[MAX_INFO_STRING];

    reliableCommandStorage_t reliableCommands;
    int reliableSequence;     // last queued
    int reliableAcknowledge;  // last acknowledged by the client
    int reliableSent;

    int messageAcknowledge;
    int gamestateMessageNum;  // -1 = none sent
    int challenge;

    userCmd_t lastUsercmd;
    int lastClientCommand;
    char lastClientCommandString[MAX_STRING_CHARS];
    gameEntity_t *gentity;
    char name[SV_MAX_NAME_LENGTH];

    int deltaMessage;
    int nextReliableTime;
    int lastPacketTime;
    int lastConnectTime;
    int nextSnapshotTime;
    // Real time (Sys_Milliseconds) from which the client's rate lets the
    // next fragment of a fragmented message go; the server clock moves in
    // whole frames, too coarse to pace fragments by.
    int fragmentReadyTime;
    int rateDelayed;
    int timeoutCount;
    int ping;
    int rate;
    int snapshotMsec;
    int pureAuthentic;
    int gotCP;
    // Set while SV_DropClient runs for the client: the notices of its drop
    // that find no room with it must not drop it again.
    int dropping;

    char downloadName[MAX_QPATH];  // empty: not downloading
    // The open download: block n of the file sits in window slot n % 8
    // until the client acknowledges it.
    fsHandle_t download;       // 0 until the first message after the request
    int downloadSize;          // bytes of the file
    int downloadCount;         // bytes read into the window so far
    int downloadClientBlock;   // the next block the client must acknowledge
    int downloadCurrentBlock;  // the next block read into the window
    int downloadSendBlock;     // the next block to send
    byte *downloadBlocks[SV_DOWNLOAD_WINDOW];  // zone blocks, kept until the download closes
    int downloadBlockSize[SV_DOWNLOAD_WINDOW]; // 0: the empty block that ends the file
    int downloadEOF;           // the end block is in the window
    int downloadSendTime;      // svs time of the last block sent or acknowledged
    clientFrame_t frames[PACKET_BACKUP];
    netChannel_t netchan;
    // The queue of waiting messages: first and last element (both null when
    // empty), never a pointer into the record itself, so the record can be
    // copied when the client array is resized.
    sv_queuedMessage_t *queueHead, *queueTail;
    int queueLength;
};

struct challengeEntry_t {
    netAddress_t address;
    int challenge;
    int time;
    int pingTime;
    int firstTime;
    int firstPing;
    int connected;
};

// Lives from the first map until SV_Shutdown.
struct serverStatic_t {
    int initialized;
    int time;
    int snapFlagServerBit;
    serverClient_t *clients;  // sv_maxclients records from the heap
    // How many records `clients` holds. sv_maxclients may already name the
    // next map's count while a map starts, before the array is resized.
    int numClients;
    int numSnapshotEntities;
    int nextSnapshotEntities;
    netEntityState_t *snapshotEntities;
    int nextHeartbeatTime;
    challengeEntry_t challenges[MAX_CHALLENGES];
    netAddress_t redirectAddress;
};

// The send loop's bandwidth statistics of one map.
inline constexpr int SV_BANDWIDTH_WINDOW = 20;  // frames averaged
struct serverBandwidth_t {
    int frameBytes;         // sent this frame
    int frameUncompressed;  // the same before Huffman coding
    int bytesWindow[SV_BANDWIDTH_WINDOW];
    int uncompressedWindow[SV_BANDWIDTH_WINDOW];
    int maxBytes, maxUncompressed;
    int step;
    float ratioSum;
    int ratioCount;
};

// One map's state, zero-filled at every spawn.
struct serverLevel_t {
    int state;  // serverState_t
    int restarting;
    int serverId;
    int restartedServerId;
    int checksumFeed;
    int checksumFeedServerId;
    int snapshotCounter;
    int timeResidual;
    char *configstrings[MAX_CONFIGSTRINGS];
    serverEntity_t svEntities[MAX_GENTITIES];

    const char *entityParsePoint;  // the next entity-text token for the game

    // Located by the game module (G_LOCATE_GAME_DATA).
    byte *gentities;
    int gentitySize;
    int numEntities;
    byte *gameClients;
    int gameClientSize;

    int restartTime;
    serverBandwidth_t bandwidth;
};

extern serverStatic_t svs;
extern serverLevel_t sv;
extern vm_t *gvm;  // the server game while loaded

// Console variables the server reads often (registered by SV_Init).
extern cvarEntry_t *sv_maxclients, *sv_gametype, *sv_fps, *sv_timeout, *sv_zombietime, *sv_killserver,
    *sv_pure, *sv_mapname, *sv_privateClients, *sv_noTeamSwitching;

// Server time that passes in each settle frame of a map start or restart.
inline constexpr int SV_SETTLE_FRAME_MSEC = 100;
// Past this server time the frame starts the map afresh, long before the
// time could wrap around; no time at or past it is taken from outside (a
// savegame's header).
inline constexpr int SV_TIME_WRAP_LIMIT = 0x70000000;
// The game type of the single-player game.
inline constexpr int GT_SINGLE_PLAYER = 2;

// ---------------------------------------------------------------------------
// The game module (sv_game.cpp)

void SV_InitGameModule();
void SV_InitGameProgs(int restart);
void SV_RestartGameModule();
int SV_GameCommand();
vmWord_t SV_GameSyscallDispatch(vmWord_t *args);
// The service (gameSyscallNumber_t) a module's call number names in this
// program's numbering (sv_game_numbers.cpp), -1 for an unassigned number.
int SV_GameServiceOfCall(vmWord_t number);
gameEntity_t *SV_GentityNum(int number);
gamePlayer_t *SV_GameClientNum(int number);
serverEntity_t *SV_SvEntityForGentity(const gameEntity_t *gEnt);
gameEntity_t *SV_SvEntityFromPointer(const serverEntity_t *serverEntity);
int SV_EntityContact(const vec3_t mins, const vec3_t maxs, const gameEntity_t *gEnt, int capsule);
int SV_InPVS(const vec3_t p1, const vec3_t p2);
void SV_SetBrushModel(gameEntity_t *ent, const char *name);

// ---------------------------------------------------------------------------
// World sectors and entity links (sv_world.cpp)

inline constexpr int SV_SECTOR_DEPTH = 4;
inline constexpr int SV_SECTOR_NODES = 64;
inline constexpr int SV_MAX_AREA_ENTITIES = MAX_GENTITIES;  // per query
inline constexpr int SV_MAX_LINK_LEAFS = 128;

struct worldSector_t {
    int axis;  // -1 leaf, 0 split across x, 1 across y
    float dist;
    worldSector_t *children[2];  // 0 above dist, 1 below
    serverEntity_t *entities;
};

// 1 when the two boxes touch: no min of one above the other's max. The six
// tests are combined without branching, since which of them fails is
// unpredictable in a query over many entities.
inline int Bounds_Touch(const vec3_t mins1, const vec3_t maxs1, const vec3_t mins2, const vec3_t maxs2) {
    return !(mins1[0] > maxs2[0]) & !(mins1[1] > maxs2[1]) & !(mins1[2] > maxs2[2]) & !(maxs1[0] < mins2[0]) &
           !(maxs1[1] < mins2[1]) & !(maxs1[2] < mins2[2]);
}

// The single-player game's entity type that a trace from the entity its
// otherEntityNum names (as number + 1) passes through.
inline constexpr int SV_ATTACHED_ENTITY_TYPE = 32;

void SV_ClearWorld();
worldSector_t *SV_CreateWorldSector(int depth, const vec3_t mins, const vec3_t maxs);
// The sector tree (SV_SECTOR_NODES nodes) and the count in use, for tests.
const worldSector_t *SV_WorldSectors(int *countInUse);
void SV_LinkEntity(gameEntity_t *gEnt);
void SV_UnlinkEntity(gameEntity_t *gEnt);
int SV_AreaEntities(const vec3_t mins, const vec3_t maxs, int *list, int maxCount);
clipModelHandle_t SV_ClipHandleForEntity(const gameEntity_t *gEnt);
void SV_Trace(traceResult_t *result, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
              int passEntityNum, int contentMask, int capsule);
void SV_TraceEntity(traceResult_t *result, const vec3_t start, const vec3_t mins, const vec3_t maxs,
                    const vec3_t end, int entityNum, int contentMask, int capsule);
int SV_PointContents(const vec3_t point, int passEntityNum);
void SV_SectorList_f();

// ---------------------------------------------------------------------------
// Configuration strings, user info and the client array (sv_init.cpp)

void SV_SetConfigstring(int index, const char *text);
void SV_GetConfigstring(int index, char *buffer, int bufferSize);
void SV_SetUserinfo(int clientNum, const char *text);
void SV_GetUserinfo(int clientNum, char *buffer, int bufferSize);
void SV_ClearServer();
void SV_SpawnMap(const char *mapName, int killBots);
void SV_ResizeClientArray();
// The server's pseudo-random numbers, 0 .. 32767, from a seed of its own
// (never the C library's generator).
void SV_SeedRandom(unsigned int seed);
int SV_Random();
// The game entity of a client, null until it enters the world, carries no
// flags while null.
int SV_ClientEntityFlags(const serverClient_t *client);
// Slots in CS_CONNECTED or above.
int SV_ConnectedClientCount();

// ---------------------------------------------------------------------------
// Limits on answers without a connection, per sender address and overall
// (sv_limits.cpp)

// Registers sv_queryBurst, sv_queryRate, sv_queryTotalBurst,
// sv_queryTotalRate, sv_challengeBurst, sv_challengeRate,
// sv_badConnectBurst, sv_badConnectRate, sv_badConnectTotalBurst and
// sv_badConnectTotalRate.
void SV_InitSenderLimits();
// Forgets every sender's use of its limits.
void SV_ClearSenderLimits();
// "getinfo" and "getstatus": true when this one may be answered; the answer
// is then counted.
bool SV_AllowQuery(const netAddress_t *from);
// "getchallenge", by its own allowance per sender address.
bool SV_AllowChallenge(const netAddress_t *from);
// The remote console: one command from a sender every 500 ms.
bool SV_AllowRemoteCommand(const netAddress_t *from);
// "connect", before its text is expanded: false when the sender's address
// has no allowance left for a wrong challenge, and the server must not look
// at it (it could be a guess). A drop spends nothing: what other senders
// behind the address need is left to them.
bool SV_MayLookAtConnect(const netAddress_t *from);
// The expanded connect's qport is known: true when the connection (address
// and qport) and the address each have an answer left for a wrong
// challenge, and the challenge may be checked; false when the connect is to
// be dropped unheard. No level that all senders share is asked: a good
// challenge must get through whatever others send. Spends nothing.
bool SV_MayCheckChallenge(const netAddress_t *from, int qport);
// The checked challenge was wrong or missing: spends an answer of the
// connection and of the address. True when the server may also reply to it,
// which all senders together may have only so often.
bool SV_CountBadChallenge(const netAddress_t *from, int qport);
// Expands a packed connect (its tail from byte 12) no further than its
// allowances need: a connect dropped for them, or one with a wrong
// challenge that no reply may answer, is dropped once its challenge and
// qport are read, and false is returned. Otherwise it is expanded as far
// as the command line can reach and true is returned.
bool SV_ExpandConnect(const netAddress_t *from, msg_t *msg);
// The allowances are count-min sketches of SV_SENDER_ROWS rows of
// SV_SENDER_WIDTH cells; an address owns one cell a row.
constexpr int SV_SENDER_ROWS = 4;
constexpr int SV_SENDER_WIDTH = 1 << 18;
// The cells of an address, a row each: which addresses share cells depends
// on a key the server draws at start-up and keeps to itself.
void SV_SenderCells(const netAddress_t *from, int cells[SV_SENDER_ROWS]);

// ---------------------------------------------------------------------------
// Challenges checked without being kept (sv_challenge.cpp)

// The resolution of a challenge's issue time, and how long a challenge is
// good for: a join that takes several tries at its connect, a few seconds
// apart, over a slow and lossy link.
inline constexpr int CHALLENGE_TICK_MS = 64;
inline constexpr int CHALLENGE_LIFETIME_MS = 30000;
// The low bits of a challenge that carry its issue tick; the other 22 (of a
// positive int) are its hash.
inline constexpr int CHALLENGE_TIME_BITS = 9;
// Draws the key the challenges are made with.
void SV_InitChallenges();
// Draws a secret key from the system's random source, or failing that from
// the clocks (with a warning naming what it is for).
void SV_DrawKey(uint64_t key[2], const char *purpose);
// SipHash-2-4 of the bytes under the key: a hash no one who lacks the key
// can steer.
uint64_t SV_KeyedHash(const uint64_t key[2], const byte *data, size_t length);
// The challenge for the address (and port) at the server time now.
int SV_IssueChallenge(const netAddress_t *from, int now);
// True when the challenge was issued to the address (and port) less than
// CHALLENGE_LIFETIME_MS before now; its issue time goes to issuedAt.
bool SV_ChallengeIssuedTo(const netAddress_t *from, int challenge, int now, int *issuedAt);

// ---------------------------------------------------------------------------
// Tables of named rows (variables, commands) and a program's changes to them

template <typename Row>
struct serverRows_t {
    const Row *entries;
    int count;
};

// The row of that name among count rows, null when none (or no rows).
template <typename Row>
const Row *SV_FindByName(const Row *rows, int count, const char *name) {
    for (int i = 0; i < count; i++) {
        if (!strcmp(rows[i].name, name)) return &rows[i];
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Console variables (sv_cvars.cpp)

struct serverCvar_t {
    cvarEntry_t **pointer;  // null when the server keeps none
    const char *name;
    const char *defaultValue;
    unsigned int flags;
};
using serverCvarTable_t = serverRows_t<serverCvar_t>;
// The variables SV_Init registers, in their order.
serverCvarTable_t SV_ServerCvars();

// A program's changes to that table (cvarVariant_t).
using serverCvarVariantTable_t = serverRows_t<cvarVariant_t>;
// The single-player server's changes; defined in that program only.
serverCvarVariantTable_t SV_ServerCvarVariants();

// ---------------------------------------------------------------------------
// Operator commands (sv_ccmds.cpp)

// True while a map runs.
bool SV_Running();
// The same, printing "Server is not running." when none does.
bool SV_RequireRunning();

void SV_AddOperatorCommands();
void SV_GameCompleteStatus_f();
void SV_MapRestart_f();

// The operator commands SV_AddOperatorCommands registers, in their order;
// a command marked dedicated only when `dedicated` is non-zero then.
struct serverCommand_t {
    const char *name;
    void (*function)();
    bool dedicatedOnly;
};
using serverCommandTable_t = serverRows_t<serverCommand_t>;
serverCommandTable_t SV_OperatorCommands();

// A program's change to a row of that table: its own handler, or (null) no
// such command.
struct serverCommandVariant_t {
    const char *name;
    void (*function)();
};
using serverCommandVariantTable_t = serverRows_t<serverCommandVariant_t>;
// The single-player server's changes; defined in that program only.
serverCommandVariantTable_t SV_OperatorCommandVariants();
// The game's part of a restart, after the server identity has changed.
void SV_RestartGameAndClients(int delay);

// The single-player program's savegame commands ("loadgame", the map
// commands and "map_restart"); defined in that program only.
void SV_SPLoadGame_f();
void SV_SPMap_f();
void SV_SPMapRestart_f();

// ---------------------------------------------------------------------------
// Savegame header (sv_savegame_header.cpp)

// The start of a savegame file, the part the engine reads (little-endian):
// a word of the server game's, the map name in 64 bytes and the server time.
// Everything after it belongs to the server game.
inline constexpr int SAVEGAME_MAP_NAME_OFFSET = 4;
inline constexpr int SAVEGAME_TIME_OFFSET = 68;
inline constexpr int SAVEGAME_HEADER_LENGTH = 72;

struct savegameHeader_t {
    char mapName[MAX_QPATH];  // at most 63 characters, always terminated
    int serverTime;           // negative: leave the server time as it is
};

// Reads the header from a savegame's bytes. The map name stops at its
// terminator, at 63 characters or at the end of the file; a file too short
// to hold the time reads it as -1. Callers set their own minimum length.
void SV_ReadSavegameHeader(const void *bytes, int length, savegameHeader_t *header);

// ---------------------------------------------------------------------------
// Clients (sv_client.cpp)

void SV_DropClient(serverClient_t *client, const char *reason);
void SV_SendReliableCommand(serverClient_t *client, const char *format, ...) ZALN_PRINTF(2, 3);
void SV_AddReliableCommand(serverClient_t *client, const char *text);
void SV_ClientThink(serverClient_t *client, const userCmd_t *cmd);
void SV_ClientEnterWorld(serverClient_t *client, const userCmd_t *cmd);
void SV_Heartbeat_f();
void SVC_GetChallenge(const netAddress_t *from);
void SVC_DirectConnect(const netAddress_t *from);
void SV_UserinfoChanged(serverClient_t *client);
void SV_SendClientGameState(serverClient_t *client);
// Releases what a client record holds outside itself (the open download,
// the messages waiting to be sent). Every path that frees, reuses or wipes
// a record calls it first.
void SV_FreeClientResources(serverClient_t *client);


// ---------------------------------------------------------------------------
// Reliable command texts (sv_reliable_store.cpp)

// Gives the client a store of that many slots (256, or 0 for none). The
// ring of the multiplayer programs is always there.
void SV_ReliableStoreInit(serverClient_t *client, int slots);
// Stores the text under slot (a command number & 255): 1 when stored, 0
// when it finds no room even after the texts the client has acknowledged
// are given up.
int SV_ReliableStorePut(serverClient_t *client, int slot, const char *text);
// The slot's text; "" for an empty slot or a client without a store.
const char *SV_ReliableStoreGet(const serverClient_t *client, int slot);
// Clears the texts of the commands before the client's acknowledged one.
void SV_ReliableStoreReleaseAcked(serverClient_t *client);
// Gives up the texts of the commands the client has not acknowledged (a
// client being dropped needs none of them), so that its last commands find
// room; the acknowledged one's text stays. The ring of the multiplayer
// programs, which always has room, keeps them.
void SV_ReliableStoreDropUnacknowledged(serverClient_t *client);
// Releases the store; the client then has none.
void SV_ReliableStoreFree(serverClient_t *client);
// False for a client without a store (it stores nothing).
bool SV_ReliableStoreHolds(const serverClient_t *client);

// ---------------------------------------------------------------------------
// Client messages and client commands (sv_clientmsg.cpp)

void SV_ExecuteClientMessage(serverClient_t *client, msg_t *msg);
int SV_HandleClientCommand(serverClient_t *client, msg_t *msg);
void SV_ExecuteClientCommand(serverClient_t *client, const char *text, int clientOk);

// ---------------------------------------------------------------------------
// The server-to-client message (sv_send.cpp)


void SV_SendClientMessages();
void SV_SendClientSnapshot(serverClient_t *client);
void SV_WriteReliableCommands(serverClient_t *client, msg_t *msg);
void SV_SendMessageToClient(msg_t *msg, serverClient_t *client);

// ---------------------------------------------------------------------------
// Downloads

void SV_BeginDownload_f(serverClient_t *client);
void SV_NextDownload_f(serverClient_t *client);
void SV_StopDownload_f(serverClient_t *client);
void SV_DoneDownload_f(serverClient_t *client);
void SV_CloseDownload(serverClient_t *client);
void SV_SendDownloadBlocks(serverClient_t *client, msg_t *msg);

// ---------------------------------------------------------------------------
// The frame, connectionless packets and master servers (sv_main.cpp)

void SV_ConnectionlessPacket(const netAddress_t *from, msg_t *msg);
void SV_CalcPings();
void SV_MasterHeartbeat(const char *gameWord);
void SV_MasterShutdown();
void SV_MasterGameCompleteStatus();

// ---------------------------------------------------------------------------
// Payload coding and the send queue (sv_netchan.cpp)

// The key stream over data[start .. end - 1] (both directions; applying it
// twice gives back the bytes).
void SV_Netchan_CodeBytes(byte *data, int start, int end, byte key, const char *text);
void SV_Netchan_Encode(serverClient_t *client, msg_t *msg);
// The same with the text of a given client command.
void SV_Netchan_EncodeWith(serverClient_t *client, msg_t *msg, const char *text);
// The channel's receive (from another port of the client's host only as
// Netchan_ReceiveFrom allows), then the payload's decoding; 1 when msg holds
// a message to read.
int SV_Netchan_Decode(serverClient_t *client, const netAddress_t *from, msg_t *msg);
void SV_Netchan_Transmit(serverClient_t *client, msg_t *msg);
void SV_Netchan_TransmitNextFragment(serverClient_t *client);
void SV_Netchan_FreeQueue(serverClient_t *client);
int SV_RateMsec(const serverClient_t *client, int bytes);
// The client's rate in bytes per second, as SV_RateMsec counts by it.
int SV_ClientRate(const serverClient_t *client);
// Milliseconds that one datagram of `bytes` payload bytes (and its packet
// headers) takes at the client's rate, rounded up: the pacing of fragments,
// which a rounded-down figure would let run past the rate.
int SV_DatagramRateMsec(const serverClient_t *client, int bytes);
// Sends every fragment the clients' rates let go by now, within a server
// frame and between frames, and a downloading client's next message once
// its channel is free and its rate allows.
void SV_SendDueFragments();
// Whether the next message would carry a download block now (a window
// waiting for acknowledgements or for its resend carries none).
bool SV_DownloadBlockDue(const serverClient_t *client);
// sv_maxRate, raised to 1000 when it is set below; 0 for no limit.
int SV_MaxRate();

// ---------------------------------------------------------------------------
// The bot glue (sv_bot.cpp)

struct botLibExports_t;
// The library's table, built once at start; null when it refused the version.
extern botLibExports_t *botlib_export;
// The same table for the client's modules, which read scripts through it;
// null until the library is bound.
const botLibExports_t *SV_BotLibExports();
// Set only by a program whose server game runs bots; while 0, set-up answers
// 0 without the library, the AI frame and the debug drawing do nothing.
extern int svBotEnable;

void SV_BotInitCvars();
void SV_BotInitBotLib();
int SV_BotLibSetup();
int SV_BotLibShutdown();
void SV_BotFrame(int time);
int SV_BotAllocateClient();
void SV_BotFreeClient(int clientNum);
int SV_BotGetConsoleMessage(int clientNum, char *buffer, int size);
int SV_BotGetSnapshotEntity(int clientNum, int index);
int SV_BotDebugPolygonCreate(int color, int numPoints, const vec3_t *points);
void SV_BotDebugPolygonDelete(int number);
void BotDrawDebugPolygons(void (*drawPolygon)(int color, int pointCount, float *points));
// The export slot a bot-library system call reaches, -1 for other numbers.
int SV_BotLibSlotOfCall(vmWord_t call);
// Calls the slot with the system call's argument words.
vmWord_t SV_BotLibCall(int slot, const vmWord_t *args);

// ---------------------------------------------------------------------------
// Snapshots (sv_snapshot.cpp)

// Entity numbers one frame may list.
inline constexpr int SV_MAX_SNAPSHOT_NUMBERS = 2048;
struct snapshotEntityNumbers_t {
    int count;
    int numbers[SV_MAX_SNAPSHOT_NUMBERS];
};

// Fills frame[outgoing sequence & 31] of the client: its player state and
// the entities it may see, copied into the circular array of svs.
void SV_BuildClientSnapshot(serverClient_t *client);
// Adds what is visible from one point (and through the portals seen from
// it) to the list and ORs the connected areas into the frame's mask. local
// is set for the program's own client.
void SV_AddEntitiesVisibleFromPoint(const vec3_t origin, clientFrame_t *frame, snapshotEntityNumbers_t *list,
                                    int portal, int local);
// Writes the snapshot operation of the frame just built, delta-coded
// against the frame the client acknowledged when that is still usable.
void SV_WriteSnapshotToClient(serverClient_t *client, msg_t *msg);
// The send loop's statistics: zeroed at the start of a frame, every
// snapshot message counted, the windows moved and (every 20th frame with
// sv_showAverageBPS) printed at its end.
void SV_BandwidthStartFrame();
void SV_BandwidthAddMessage(const msg_t *msg);
void SV_BandwidthEndFrame(int clientsCounted);
