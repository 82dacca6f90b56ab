// The bot library's interface: the table of engine services the server hands
// it (botLibImports_t), the table of entry points it hands back
// (botLibExports_t, from BotLib_BuildExports), the result codes and print
// kinds, and the records that cross into game modules or files. The slot
// order of both tables is binding: the server's system-call dispatcher and
// the client's module bridges index them by slot, so the static_asserts
// below pin every slot and every shared record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/flavour.h"
#include "common/types.h"

inline constexpr int BOTLIB_API_VERSION = 2;

// Results of the lifecycle entries, the area-awareness reader and the AI
// loaders (a plain int32 across the boundary).
enum botLibError_t : int32_t {
    BLR_OK = 0,
    BLR_NOT_SETUP = 1,
    BLR_INVALID_ENTITY = 4,
    BLR_NO_AAS = 5,
    BLR_CANNOT_OPEN_AAS = 6,
    BLR_NOT_AAS_FILE = 9,
    BLR_WRONG_AAS_VERSION = 10,
    BLR_CANNOT_READ_LUMP = 11,
    BLR_CANNOT_LOAD_ICHAT = 27,
    BLR_CANNOT_LOAD_ITEMWEIGHTS = 28,
    BLR_CANNOT_LOAD_WEAPONWEIGHTS = 30,
    BLR_CANNOT_LOAD_WEAPONCONFIG = 31,
};

// First argument of the print import. The library itself uses 1 to 4; the
// server ends the game on 5.
enum botPrintType_t : int32_t {
    BPT_MESSAGE = 1,
    BPT_WARNING = 2,
    BPT_ERROR = 3,
    BPT_FATAL = 4,
    BPT_EXIT = 5,
};

// Modes of the file-open import.
inline constexpr int BOTLIB_FILE_READ = 0;
inline constexpr int BOTLIB_FILE_WRITE = 1;
// Origin of the file-seek import that the library uses.
inline constexpr int BOTLIB_SEEK_SET = 2;

// ---------------------------------------------------------------------------
// Records shared with game modules (little-endian, fixed layouts).

struct botTracePlane_t {
    float normal[3];
    float dist;
    uint8_t type;
    uint8_t signbits;
    uint8_t pad[2];
};

struct botTraceSurface_t {
    char name[16];
    int32_t flags;
    int32_t value;  // the surface flags of what the trace hit
};

// A trace as the library sees it; filled by the server's trace imports.
struct botTraceResult_t {
    int32_t allsolid;
    int32_t startsolid;
    float fraction;
    float endpos[3];
    botTracePlane_t plane;
    float exp_dist;   // set to 0 by the server
    int32_t sidenum;  // set to 0 by the server
    botTraceSurface_t surface;
    int32_t contents;  // set to 0 by the server
    int32_t entityNum;  // 1022 the world, 1023 nothing
};
static_assert(sizeof(botTracePlane_t) == 20);
static_assert(offsetof(botTraceResult_t, fraction) == 8);
static_assert(offsetof(botTraceResult_t, endpos) == 12);
static_assert(offsetof(botTraceResult_t, plane) == 24);
static_assert(offsetof(botTraceResult_t, plane) + offsetof(botTracePlane_t, type) == 40);
static_assert(offsetof(botTraceResult_t, exp_dist) == 44);
static_assert(offsetof(botTraceResult_t, sidenum) == 48);
static_assert(offsetof(botTraceResult_t, surface) == 52);
static_assert(offsetof(botTraceResult_t, surface) + offsetof(botTraceSurface_t, value) == 72);
static_assert(offsetof(botTraceResult_t, contents) == 76);
static_assert(offsetof(botTraceResult_t, entityNum) == 80);
static_assert(sizeof(botTraceResult_t) == 84);

// The entity state the server game passes to BotUpdateEntity.
struct botEntityUpdate_t {
    int32_t type;
    int32_t flags;
    float origin[3];
    float angles[3];
    float oldorigin[3];
    float mins[3];
    float maxs[3];
    int32_t groundent;
    int32_t solid;  // 2 axis-aligned box, 3 inline model, else no bounds update
    int32_t modelindex;
    int32_t modelindex2;
    int32_t frame;
    int32_t reserved;
    int32_t gamewords[5];
};
static_assert(offsetof(botEntityUpdate_t, origin) == 8);
static_assert(offsetof(botEntityUpdate_t, angles) == 20);
static_assert(offsetof(botEntityUpdate_t, oldorigin) == 32);
static_assert(offsetof(botEntityUpdate_t, mins) == 44);
static_assert(offsetof(botEntityUpdate_t, maxs) == 56);
static_assert(offsetof(botEntityUpdate_t, groundent) == 68);
static_assert(offsetof(botEntityUpdate_t, solid) == 72);
static_assert(offsetof(botEntityUpdate_t, modelindex) == 76);
static_assert(offsetof(botEntityUpdate_t, frame) == 84);
static_assert(offsetof(botEntityUpdate_t, gamewords) == 92);
static_assert(sizeof(botEntityUpdate_t) == 112);

// One token as a game module reads it through a source handle.
inline constexpr int PC_HANDLE_TOKEN_TEXT = 1024;
struct pcHandleToken_t {
    int32_t type;
    int32_t subtype;
    int32_t intvalue;
    float floatvalue;
    char string[PC_HANDLE_TOKEN_TEXT];
};
static_assert(offsetof(pcHandleToken_t, intvalue) == 8);
static_assert(offsetof(pcHandleToken_t, floatvalue) == 12);
static_assert(offsetof(pcHandleToken_t, string) == 16);
static_assert(sizeof(pcHandleToken_t) == 1040);

// Where a predicted movement ended (PredictMovement).
struct aasClientMove_t {
    float endpos[3];
    float velocity[3];
    struct {
        int32_t startsolid;
        float fraction;
        float endpos[3];
        int32_t ent;
        int32_t lastarea;
        int32_t area;
        int32_t planenum;
    } trace;
    int32_t presencetype;
    int32_t stopevent;
    float endcontents;
    float time;
    int32_t frames;
};
static_assert(offsetof(aasClientMove_t, trace) == 24);
static_assert(offsetof(aasClientMove_t, presencetype) == 60);
static_assert(offsetof(aasClientMove_t, endcontents) == 68);
static_assert(offsetof(aasClientMove_t, frames) == 76);
static_assert(sizeof(aasClientMove_t) == 80);

// Stop events of PredictMovement.
inline constexpr int STOP_HIT_GROUND = 1;
inline constexpr int STOP_LEAVE_GROUND = 2;
inline constexpr int STOP_ENTER_WATER = 4;
inline constexpr int STOP_ENTER_SLAG = 8;
inline constexpr int STOP_ENTER_LAVA = 16;
inline constexpr int STOP_HARD_LANDING = 32;
inline constexpr int STOP_GAP = 64;
inline constexpr int STOP_JUMP_PAD = 128;
inline constexpr int STOP_TELEPORTER = 256;
inline constexpr int STOP_ENTER_AREA = 512;
inline constexpr int STOP_LAND_IN_AREA = 1024;

// Travel types of reachabilities.
enum botTravelType_t : int32_t {
    BTT_WALK = 2,
    BTT_CROUCH = 3,
    BTT_BARRIER_JUMP = 4,
    BTT_JUMP = 5,
    BTT_LADDER = 6,
    BTT_WALK_OFF_LEDGE = 7,
    BTT_SWIM = 8,
    BTT_WATER_JUMP = 9,
    BTT_TELEPORT = 10,
    BTT_ELEVATOR = 11,
    BTT_ROCKET_JUMP = 12,
    BTT_GRAPPLE = 14,
    BTT_JUMP_PAD = 18,
    BTT_FUNC_BOB = 19,
};

// One bot's input as the server game fetches it.
struct botInputRecord_t {
    float thinktime;
    float dir[3];
    float speed;  // -400 .. 400
    float viewangles[3];
    int32_t actionflags;  // botActionBits_t
    int32_t weapon;
};
static_assert(offsetof(botInputRecord_t, speed) == 16);
static_assert(offsetof(botInputRecord_t, actionflags) == 32);
static_assert(sizeof(botInputRecord_t) == 40);

enum botActionBits_t : int32_t {
    BACT_ATTACK = 0x1,
    BACT_GAME_0002 = 0x2,
    BACT_GAME_0004 = 0x4,
    BACT_JUMP = 0x8,
    BACT_CROUCH = 0x10,
    BACT_MOVE_FORWARD = 0x20,
    BACT_GAME_0040 = 0x40,
    BACT_JUMPED = 0x80,
    BACT_GAME_0100 = 0x100,
    BACT_DELAYED_JUMP = 0x200,
    BACT_GAME_0400 = 0x400,
    BACT_GAME_0800 = 0x800,
    BACT_WALK = 0x1000,
    BACT_GAME_2000 = 0x2000,
};


// What the server game tells the movement of a bot each frame.
struct botMoveInit_t {
    float origin[3];
    float velocity[3];
    float viewoffset[3];
    int32_t entitynum;
    int32_t client;
    float thinktime;
    int32_t presencetype;
    float viewangles[3];
    int32_t initflags;  // botMoveFlags_t bits 0x2, 0x10, 0x20 and 0x100
};
static_assert(offsetof(botMoveInit_t, entitynum) == 36);
static_assert(offsetof(botMoveInit_t, presencetype) == 48);
static_assert(offsetof(botMoveInit_t, initflags) == 64);
static_assert(sizeof(botMoveInit_t) == 68);

enum botMoveFlags_t : int32_t {
    BMF_BARRIER_JUMP = 0x1,
    BMF_ON_GROUND = 0x2,
    BMF_SWIMMING = 0x4,
    BMF_AGAINST_LADDER = 0x8,
    BMF_WATER_JUMP = 0x10,
    BMF_TELEPORTED = 0x20,
    BMF_GRAPPLE_ACTIVE = 0x40,
    BMF_GRAPPLE_RESET = 0x80,
    BMF_WALK = 0x100,
};

// The result of one frame of movement.
struct botMoveResult_t {
    int32_t failure;
    int32_t type;  // 1 waiting for a mover
    int32_t blocked;
    int32_t blockentity;
    int32_t traveltype;
    int32_t flags;  // botMoveResultFlags_t
    int32_t weapon;
    float movedir[3];
    float idealviewangles[3];
};
static_assert(offsetof(botMoveResult_t, weapon) == 24);
static_assert(offsetof(botMoveResult_t, movedir) == 28);
static_assert(offsetof(botMoveResult_t, idealviewangles) == 40);
static_assert(sizeof(botMoveResult_t) == 52);

enum botMoveResultFlags_t : int32_t {
    BMR_MOVEMENT_VIEW = 0x1,
    BMR_SWIM_VIEW = 0x2,
    BMR_WAITING = 0x4,
    BMR_VIEW_SET = 0x8,
    BMR_MOVEMENT_WEAPON = 0x10,
    BMR_ON_OBSTACLE = 0x20,
    BMR_ON_FUNC_BOB = 0x40,
    BMR_ON_ELEVATOR = 0x80,
    BMR_ROUTE_VIEW = 0x100,
};

// Records of later families; the export slots below take them by pointer.
struct aasClientMove_t;
struct botInputRecord_t;
struct botMoveState_t;
struct botMoveInit_t;
struct botMoveResult_t;

// A place a bot heads for: the goal stack's entries, map locations, camp
// spots and the movement's target.
struct botGoal_t {
    float origin[3];
    int32_t areanum;
    float mins[3];
    float maxs[3];
    int32_t entitynum;
    int32_t number;
    int32_t flags;  // 1 item goal; 4 is read by the movement
    int32_t iteminfo;
};
static_assert(offsetof(botGoal_t, areanum) == 12);
static_assert(offsetof(botGoal_t, mins) == 16);
static_assert(offsetof(botGoal_t, maxs) == 28);
static_assert(offsetof(botGoal_t, entitynum) == 40);
static_assert(offsetof(botGoal_t, flags) == 48);
static_assert(sizeof(botGoal_t) == 56);

// A console message as the chat hands it out.
inline constexpr int BOT_MAX_MESSAGE_SIZE = 150;
struct botConsoleMessage_t {
    int32_t handle;
    float time;
    int32_t type;
    char message[BOT_MAX_MESSAGE_SIZE];
    botConsoleMessage_t *prev;
    botConsoleMessage_t *next;
};
static_assert(offsetof(botConsoleMessage_t, message) == 12);
static_assert(offsetof(botConsoleMessage_t, prev) == 168);
static_assert(sizeof(botConsoleMessage_t) == 184);

// A chat match: the text and up to eight variables pointing into it.
struct botMatchVariable_t {
    const char *ptr;
    int32_t length;
};
struct botMatch_t {
    char string[BOT_MAX_MESSAGE_SIZE];
    int32_t type;
    int32_t subtype;
    botMatchVariable_t variables[8];
};
static_assert(sizeof(botMatchVariable_t) == 16);
static_assert(offsetof(botMatch_t, type) == 152);
static_assert(offsetof(botMatch_t, variables) == 160);
static_assert(sizeof(botMatch_t) == 288);

// The weapon record slot 117 copies out, with its projectile.
struct botProjectileInfo_t {
    char name[88];
    char model[72];
    int32_t flags;
    float gravity;
    int32_t damage;
    float radius;
    int32_t visdamage;
    int32_t damagetype;
    int32_t healthinc;
    float push;
    float detonation;
    float bounce;
    float bouncefric;
    float bouncestop;
};
static_assert(offsetof(botProjectileInfo_t, flags) == 160);
static_assert(sizeof(botProjectileInfo_t) == 208);
struct botWeaponInfo_t {
    int32_t valid;
    int32_t number;
    char name[80];
    char model[80];
    int32_t level;
    int32_t weaponindex;
    int32_t flags;
    char projectile[80];
    int32_t numprojectiles;
    float hspread;
    float vspread;
    float speed;
    float acceleration;
    float recoil[3];
    float offset[3];
    float angleoffset[3];
    float extrazvelocity;
    int32_t ammoamount;
    int32_t ammoindex;
    float activate;
    float reload;
    float spinup;
    float spindown;
    botProjectileInfo_t proj;
};
static_assert(offsetof(botWeaponInfo_t, level) == 168);
static_assert(offsetof(botWeaponInfo_t, projectile) == 180);
static_assert(offsetof(botWeaponInfo_t, numprojectiles) == 260);
static_assert(offsetof(botWeaponInfo_t, recoil) == 280);
static_assert(offsetof(botWeaponInfo_t, proj) == 344);
static_assert(sizeof(botWeaponInfo_t) == 552);

// ---------------------------------------------------------------------------
// The area-awareness file: a 124-byte header and fourteen lumps of fixed
// records, little-endian. tools/ writes the files from these same records.

inline constexpr int32_t AAS_IDENT = 0x53414145;  // "EAAS"
inline constexpr int32_t AAS_VERSION = 8;
// Bytes 8 to 123 of the header are XORed with the low byte of their index
// (from 8) times this multiplier; the same pass scrambles and unscrambles.
inline constexpr int AAS_SCRAMBLE_MULTIPLIER = 119;
inline constexpr int AAS_SCRAMBLE_START = 8;

enum aasLump_t {
    AASLUMP_BBOXES,
    AASLUMP_VERTEXES,
    AASLUMP_PLANES,
    AASLUMP_EDGES,
    AASLUMP_EDGEINDEX,
    AASLUMP_FACES,
    AASLUMP_FACEINDEX,
    AASLUMP_AREAS,
    AASLUMP_AREASETTINGS,
    AASLUMP_REACHABILITY,
    AASLUMP_NODES,
    AASLUMP_PORTALS,
    AASLUMP_PORTALINDEX,
    AASLUMP_CLUSTERS,
    AAS_NUMLUMPS
};

struct aasLumpInfo_t {
    int32_t fileofs;
    int32_t filelen;
};

struct aasHeader_t {
    int32_t ident;
    int32_t version;
    int32_t bspchecksum;
    aasLumpInfo_t lumps[AAS_NUMLUMPS];
};
static_assert(offsetof(aasHeader_t, lumps) == 12);
static_assert(sizeof(aasHeader_t) == 124);

struct aasBBox_t {  // carried unchanged
    int32_t presencetype;
    int32_t flags;
    float mins[3];
    float maxs[3];
};
struct aasVertex_t {
    float v[3];
};
struct aasPlane_t {
    float normal[3];
    float dist;
    int32_t type;
};
struct aasEdge_t {
    int32_t v[2];
};
// Face flags.
inline constexpr int FACE_SOLID = 1;
inline constexpr int FACE_LADDER = 2;
inline constexpr int FACE_GROUND = 4;
struct aasFace_t {
    int32_t planenum;
    int32_t faceflags;
    int32_t numedges;
    int32_t firstedge;
    int32_t frontarea;
    int32_t backarea;
};
struct aasArea_t {
    int32_t areanum;
    int32_t numfaces;
    int32_t firstface;
    float mins[3];
    float maxs[3];
    float center[3];
};
// Area contents.
inline constexpr int AREACONTENTS_WATER = 1;
inline constexpr int AREACONTENTS_LAVA = 2;
inline constexpr int AREACONTENTS_SLIME = 4;
inline constexpr int AREACONTENTS_CLUSTERPORTAL = 8;
inline constexpr int AREACONTENTS_ROUTEPORTAL = 0x20;
inline constexpr int AREACONTENTS_TELEPORTER = 0x40;
inline constexpr int AREACONTENTS_JUMPPAD = 0x80;
inline constexpr int AREACONTENTS_NOENTRY = 0x100;   // routes enter it only when they start or end there
inline constexpr int AREACONTENTS_NOENTRY2 = 0x400;  // the same, a second kind
// Area flags.
inline constexpr int AREA_GROUNDED = 1;
inline constexpr int AREA_LADDER = 2;
inline constexpr int AREA_LIQUID = 4;
inline constexpr int AREA_DISABLED = 8;
// Presence types.
inline constexpr int PRES_NONE = 1;
inline constexpr int PRES_NORMAL = 2;
inline constexpr int PRES_CROUCH = 4;
struct aasAreaSettings_t {
    int32_t contents;
    int32_t areaflags;
    int32_t presencetype;
    int32_t cluster;
    int32_t clusterareanum;
    int32_t numreachableareas;
    int32_t firstreachablearea;
    float groundsteepness;
};
struct botReachability_t {
    int32_t areanum;
    int32_t facenum;
    int32_t edgenum;
    float start[3];
    float end[3];
    int32_t traveltype;
    uint16_t traveltime;
    uint16_t pad;
};
struct aasNode_t {
    int32_t planenum;
    int32_t children[2];  // > 0 node, < 0 -(area), 0 solid
};
struct aasPortal_t {
    int32_t areanum;
    int32_t frontcluster;
    int32_t backcluster;
    int32_t clusterareanum[2];
};
struct aasCluster_t {
    int32_t numareas;
    int32_t numreachabilityareas;
    int32_t numportals;
    int32_t firstportal;
};
static_assert(sizeof(aasBBox_t) == 32);
static_assert(sizeof(aasVertex_t) == 12);
static_assert(sizeof(aasPlane_t) == 20);
static_assert(sizeof(aasEdge_t) == 8);
static_assert(sizeof(aasFace_t) == 24);
static_assert(offsetof(aasFace_t, frontarea) == 16);
static_assert(sizeof(aasArea_t) == 48);
static_assert(offsetof(aasArea_t, mins) == 12);
static_assert(offsetof(aasArea_t, center) == 36);
static_assert(sizeof(aasAreaSettings_t) == 32);
static_assert(offsetof(aasAreaSettings_t, cluster) == 12);
static_assert(offsetof(aasAreaSettings_t, groundsteepness) == 28);
static_assert(sizeof(botReachability_t) == 44);
static_assert(offsetof(botReachability_t, start) == 12);
static_assert(offsetof(botReachability_t, end) == 24);
static_assert(offsetof(botReachability_t, traveltype) == 36);
static_assert(offsetof(botReachability_t, traveltime) == 40);
static_assert(sizeof(aasNode_t) == 12);
static_assert(sizeof(aasPortal_t) == 20);
static_assert(sizeof(aasCluster_t) == 16);

// Record size of each lump, in lump order.
inline constexpr int AAS_LUMP_RECORD_SIZE[AAS_NUMLUMPS] = {
    sizeof(aasBBox_t),    sizeof(aasVertex_t),       sizeof(aasPlane_t),        sizeof(aasEdge_t),
    sizeof(int32_t),      sizeof(aasFace_t),         sizeof(int32_t),           sizeof(aasArea_t),
    sizeof(aasAreaSettings_t), sizeof(botReachability_t), sizeof(aasNode_t), sizeof(aasPortal_t),
    sizeof(int32_t),      sizeof(aasCluster_t),
};

// Scrambles or unscrambles header bytes 8 to 123 in place.
inline void AAS_ScrambleHeader(unsigned char *header) {
    for (int i = 0; i < static_cast<int>(sizeof(aasHeader_t)) - AAS_SCRAMBLE_START; i++) {
        header[AAS_SCRAMBLE_START + i] ^= static_cast<unsigned char>((i * AAS_SCRAMBLE_MULTIPLIER) & 0xff);
    }
}

// ---------------------------------------------------------------------------
// The route cache file "maps/<world name>.rcd": a 36-byte header, the portal
// and then the area cache records, a visibility row per area (an int32
// length and its bytes) and the area waypoints, little-endian. tools/ reads
// and writes the files from these same records.

inline constexpr int32_t RCID = 0x4352454D;  // "MERC"
// The single-player program writes and accepts its own version of the same
// layout.
inline constexpr int32_t RCVERSION = zaln::kIsSinglePlayer ? 15 : 12;

struct routeCacheHeader_t {
    int32_t ident;
    int32_t version;
    int32_t numareas;
    int32_t numclusters;
    int32_t areascrc;
    int32_t clusterscrc;
    int32_t reachabilitycrc;
    int32_t numportalcache;
    int32_t numareacache;
};
static_assert(offsetof(routeCacheHeader_t, numportalcache) == 28);
static_assert(sizeof(routeCacheHeader_t) == 36);

// A cache record's routes word: routes towards a goal in a doorway were
// relaxed out of both of the doorway's clusters. Older writers left the word
// 0, and their portal caches towards a doorway hold only the routes through
// its front cluster, so a reader keeps such records only when they carry
// this value. Their area caches, and their portal caches towards other
// goals, are those made now.
inline constexpr int32_t RCROUTES_DOORWAY_BOTH_SIDES = 1;

// The fixed part of a cache record of n entries; its n + 2 travel times
// (uint16) and n reachability offsets (bytes) follow it, 3 n + 52 bytes in
// all.
struct routeCacheRecord_t {
    int32_t size;
    float time;
    int32_t cluster;
    int32_t areanum;
    float origin[3];
    float starttraveltime;
    int32_t travelflags;
    int32_t routes;  // RCROUTES_DOORWAY_BOTH_SIDES, or 0 from an older writer
    int32_t reserved[2];
};
static_assert(offsetof(routeCacheRecord_t, areanum) == 12);
static_assert(offsetof(routeCacheRecord_t, travelflags) == 32);
static_assert(offsetof(routeCacheRecord_t, routes) == 36);
static_assert(sizeof(routeCacheRecord_t) == 48);
inline constexpr int RC_RECORD_BASE = 52;  // the fixed part and the two travel times past the entries

// The first 140 bytes of the library's record of an entity, as the server
// game receives them from AAS_EntityInfo.
struct aasEntityInfoRecord_t {
    int32_t valid;
    int32_t type;
    int32_t flags;
    float updatetime;
    float updateinterval;
    int32_t number;
    float origin[3];
    float angles[3];
    float oldorigin[3];
    float lastorigin[3];
    float mins[3];
    float maxs[3];
    int32_t groundent;
    int32_t solid;
    int32_t modelindex;
    int32_t modelindex2;
    int32_t frame;
    int32_t reserved;
    int32_t gamewords[5];
};
static_assert(offsetof(aasEntityInfoRecord_t, number) == 20);
static_assert(offsetof(aasEntityInfoRecord_t, origin) == 24);
static_assert(offsetof(aasEntityInfoRecord_t, lastorigin) == 60);
static_assert(offsetof(aasEntityInfoRecord_t, maxs) == 84);
static_assert(offsetof(aasEntityInfoRecord_t, groundent) == 96);
static_assert(offsetof(aasEntityInfoRecord_t, frame) == 112);
static_assert(offsetof(aasEntityInfoRecord_t, gamewords) == 120);
static_assert(sizeof(aasEntityInfoRecord_t) == 140);

// ---------------------------------------------------------------------------
// The engine services the library may use, in slot order.

struct botLibImports_t {
    void (*Print)(int type, const char *format, ...) ZALN_PRINTF(2, 3);                          // 0
    void (*Trace)(botTraceResult_t *result, const float *start, const float *mins, const float *maxs,
                  const float *end, int passEntity, int contentMask);                            // 1
    void (*EntityTrace)(botTraceResult_t *result, const float *start, const float *mins,
                        const float *maxs, const float *end, int entityNum, int contentMask);    // 2
    int (*PointContents)(const float *point);                                                    // 3
    int (*InPVS)(const float *p1, const float *p2);                                              // 4
    const char *(*EntityText)();                                                                 // 5
    void (*ModelBounds)(int model, const float *angles, float *mins, float *maxs, float *origin); // 6
    void (*ClientCommand)(int clientNum, const char *command);                                   // 7
    void *(*Alloc)(int size);                                                                    // 8
    void (*Free)(void *block);                                                                   // 9
#if !defined(ZALN_FLAVOUR_SP)
    // The single-player table has no slot for this: its blocks come from the
    // heap and the library frees each one itself. Every later slot is one
    // lower there.
    void (*FreeAllMemory)();                                                                     // 10
#endif
    void *(*HunkAlloc)(int size);                                                                // 11
    int (*FileOpen)(const char *path, int *handle, int mode);                                    // 12
    int (*FileRead)(void *buffer, int length, int handle);                                       // 13
    int (*FileWrite)(const void *buffer, int length, int handle);                                // 14
    void (*FileClose)(int handle);                                                               // 15
    int (*FileSeek)(int handle, int offset, int origin);                                         // 16
    int (*DebugLineCreate)();                                                                    // 17
    void (*DebugLineDelete)(int line);                                                           // 18
    void (*DebugLineShow)(int line, const float *start, const float *end, int color);            // 19
    int (*DebugPolygonCreate)(int color, int numPoints, const float (*points)[3]);               // 20
    void (*DebugPolygonDelete)(int id);                                                          // 21
    int (*VisibleFrom)(const float *srcPos, int srcNum, const float *destPos, int destNum, int unused); // 22
    int (*AttackFrom)(int srcNum, int enemyNum, const float *point, int unused1, int unused2);   // 23
};
inline constexpr int BOTLIB_IMPORT_SLOTS = zaln::kIsSinglePlayer ? 23 : 24;
static_assert(sizeof(botLibImports_t) == BOTLIB_IMPORT_SLOTS * sizeof(void (*)()));
static_assert(offsetof(botLibImports_t, Free) == 9 * sizeof(void *));
#if !defined(ZALN_FLAVOUR_SP)
static_assert(offsetof(botLibImports_t, FreeAllMemory) == 10 * sizeof(void *));
#endif
static_assert(offsetof(botLibImports_t, HunkAlloc) == (zaln::kIsSinglePlayer ? 10 : 11) * sizeof(void *));
static_assert(offsetof(botLibImports_t, FileOpen) == (zaln::kIsSinglePlayer ? 11 : 12) * sizeof(void *));
static_assert(offsetof(botLibImports_t, AttackFrom) == (BOTLIB_IMPORT_SLOTS - 1) * sizeof(void *));

// The export slot of the single-player table that has no twin in the shared
// table; shared slots from it on sit one further in the single-player table.
inline constexpr int BOTLIB_SP_ONLY_EXPORT_SLOT = 19;
inline constexpr int BOTLIB_EXPORT_SLOT_SHIFT = zaln::kIsSinglePlayer ? 1 : 0;
// The slot of this flavour's export table that holds shared slot n.
constexpr int BotLib_SlotOfShared(int n) {
    return n < BOTLIB_SP_ONLY_EXPORT_SLOT ? n : n + BOTLIB_EXPORT_SLOT_SHIFT;
}

// ---------------------------------------------------------------------------
// The library's entry points, in slot order.

struct botLibExports_t {
    // 0-20: area awareness.
    void (*AAS_EntityInfo)(int entnum, aasEntityInfoRecord_t *info);
    int (*AAS_IsInitialized)();
    void (*AAS_PresenceTypeBoundingBox)(int presencetype, float *mins, float *maxs);
    float (*AAS_WorldTime)();
    int (*AAS_PointAreaNum)(const float *point);
    int (*AAS_TraceAreas)(const float *start, const float *end, int *areas, float (*points)[3], int maxareas);
    int (*AAS_WorldPointContents)(const float *point);
    int (*AAS_BSPEntityNext)(int ent);
    int (*AAS_BSPEntityValue)(int ent, const char *key, char *value, int size);
    int (*AAS_BSPEntityVector)(int ent, const char *key, float *v);
    int (*AAS_BSPEntityFloat)(int ent, const char *key, float *value);
    int (*AAS_BSPEntityInt)(int ent, const char *key, int *value);
    int (*AAS_AreaReachability)(int areanum);
    int (*AAS_TravelTimeExport)(int areanum, const float *origin, int goalareanum, int travelflags);
    int (*AAS_PointInLiquid)(const float *point);
    int (*PredictMovement)(aasClientMove_t *move, int entnum, const float *origin, int presencetype,
                           int onground, const float *velocity, const float *cmdmove, int cmdframes,
                           int maxframes, float frametime, int stopevent, int stopareanum, int visualize);
    void (*AAS_Unused16)(void *unused, int a, int b);
    int (*AAS_HidePositionExport)(const float *origin, int srcnum, int areanum, const float *enemyorigin,
                                  int enemynum, int enemyareanum, float *hidepos);
    int (*AAS_FindAttackSpot)(int srcnum, int rangenum, int enemynum, float range, int travelflags, float *spot);
#if defined(ZALN_FLAVOUR_SP)
    // 19: the first point of the route to the goal that sees the goal's area.
    int (*AAS_FirstRoutePointSeeingGoal)(const float *start, const float *goal, int travelflags, float *point);
#endif
    void (*AAS_BlockAreasInBox)(const float *mins, const float *maxs, int block);
    void (*AAS_SetCurrentWorld)(int world);

    // 21-48: elementary actions.
    void (*BotAct_Say)(int client, const char *text);
    void (*BotAct_SayTeam)(int client, const char *text);
    void (*BotAct_Use)(int client, const char *item);
    void (*BotAct_Drop)(int client, const char *item);
    void (*BotAct_InvUse)(int client, const char *item);
    void (*BotAct_InvDrop)(int client, const char *item);
    void (*BotAct_SetBit800)(int client);
    void (*BotAct_Command)(int client, const char *command);
    void (*BotAct_SelectWeapon)(int client, int weapon);
    void (*BotAct_SetBit400)(int client);
    void (*BotAct_Attack)(int client);
    void (*BotAct_SetBit2000)(int client);
    void (*BotAct_SetBit2)(int client);
    void (*BotAct_SetBit4)(int client);
    void (*BotAct_Jump)(int client);
    void (*BotAct_DelayedJump)(int client);
    void (*BotAct_Crouch)(int client);
    void (*BotAct_MoveUp)(int client);
    void (*BotAct_Crouch2)(int client);
    void (*BotAct_MoveForward)(int client);
    void (*BotAct_SetBit40)(int client);
    void (*BotAct_SetBit80)(int client);
    void (*BotAct_SetBit100)(int client);
    void (*BotAct_Move)(int client, const float *dir, float speed);
    void (*BotAct_View)(int client, const float *angles);
    void (*BotAct_Unused46)(int client, float value);
    void (*BotAct_TakeInput)(int client, float thinktime, botInputRecord_t *input);
    void (*BotAct_ResetInput)(int client, const botInputRecord_t *init);

    // 49-55: characters.
    int (*BotCharacterLoad)(const char *file, int skill);
    void (*BotCharacterFree)(int character);
    float (*BotCharacterFloat)(int character, int index);
    float (*BotCharacterFloatClamped)(int character, int index, float min, float max);
    int (*BotCharacterInt)(int character, int index);
    int (*BotCharacterIntClamped)(int character, int index, int min, int max);
    void (*BotCharacterString)(int character, int index, char *buffer, int size);

    // 56-75: chat.
    int (*BotChatStateAlloc)();
    void (*BotChatStateFree)(int handle);
    void (*BotConsoleMessageQueue)(int chatstate, int type, const char *message);
    void (*BotConsoleMessageRemove)(int chatstate, int handle);
    int (*BotConsoleMessageNext)(int chatstate, botConsoleMessage_t *message);
    int (*BotConsoleMessageCount)(int chatstate);
    void (*BotChatInitial)(int chatstate, const char *type, int mcontext, const char *var0, const char *var1,
                           const char *var2, const char *var3, const char *var4, const char *var5,
                           const char *var6, const char *var7);
    int (*BotChatInitialCount)(int chatstate, const char *type);
    int (*BotChatReply)(int chatstate, const char *message, int mcontext, int vcontext, const char *var0,
                        const char *var1, const char *var2, const char *var3, const char *var4,
                        const char *var5, const char *var6, const char *var7);
    int (*BotChatMessageLength)(int chatstate);
    void (*BotChatSend)(int chatstate, int client, int sendto);  // sendto 1: the team
    void (*BotChatTakeMessage)(int chatstate, char *buffer, int size);
    int (*BotStringFind)(const char *str1, const char *str2, int casesensitive);
    int (*BotMatchFind)(const char *str, botMatch_t *match, int context);
    void (*BotMatchVariable)(botMatch_t *match, int variable, char *buffer, int size);
    void (*BotStringCollapseSpaces)(char *string);
    void (*BotSynonymsReplace)(char *string, int context);
    int (*BotChatFileLoad)(int chatstate, const char *chatfile, const char *chatname);
    void (*BotChatGenderSet)(int chatstate, int gender);
    void (*BotChatNameSet)(int chatstate, const char *name);

    // 76-103: goals.
    void (*BotGoalStateReset)(int goalstate);
    void (*BotAvoidGoalsReset)(int goalstate);
    void (*BotAvoidGoalRemove)(int goalstate, int number);
    void (*BotGoalPush)(int goalstate, const botGoal_t *goal);
    void (*BotGoalPop)(int goalstate);
    void (*BotGoalStackClear)(int goalstate);
    void (*BotAvoidGoalsDump)(int goalstate);
    void (*BotGoalStackDump)(int goalstate);
    void (*BotGoalNameByNumber)(int number, char *name, int size);
    int (*BotGoalTop)(int goalstate, botGoal_t *goal);
    int (*BotGoalSecond)(int goalstate, botGoal_t *goal);
    int (*BotGoalChooseLongTerm)(int goalstate, const float *origin, int *inventory, int travelflags);
    int (*BotGoalChooseNearby)(int goalstate, const float *origin, int *inventory, int travelflags,
                               const botGoal_t *ltg, float maxtime);
    int (*BotGoalTouching)(const float *origin, const botGoal_t *goal);
    int (*BotGoalItemSeenMissing)(int viewer, const float *eye, const float *angles, const botGoal_t *goal);
    int (*BotGoalLevelItemByName)(int index, const char *classname, botGoal_t *goal);
    int (*BotGoalCampSpotNext)(int num, botGoal_t *goal);
    int (*BotGoalMapLocationByName)(const char *name, botGoal_t *goal);
    float (*BotAvoidGoalTimeLeft)(int goalstate, int number);
    void (*BotLevelItemsInit)();
    void (*BotLevelItemsUpdate)();
    int (*BotItemWeightsLoad)(int goalstate, const char *filename);
    void (*BotItemWeightsFree)(int goalstate);
    void (*BotGoalFuzzyInterbreed)(int parent1, int parent2, int child);
    void (*BotGoalFuzzySave)(int goalstate, const char *filename);
    void (*BotGoalFuzzyMutate)(int goalstate, float range);
    int (*BotGoalStateAlloc)(int client);
    void (*BotGoalStateFree)(int handle);

    // 104-115: movement.
    void (*BotMoveStateReset)(int movestate);
    void (*BotMoveTowardGoal)(botMoveResult_t *result, int movestate, const botGoal_t *goal, int travelflags);
    int (*BotMoveDirection)(int movestate, const float *dir, float speed, int type);
    void (*BotAvoidReachReset)(int movestate);
    void (*BotAvoidReachResetLast)(int movestate);
    int (*BotMoveAreaUnder)(const float *origin, int ent);
    int (*BotMoveViewTarget)(int movestate, const botGoal_t *goal, int travelflags, float lookahead, float *target);
    int (*BotMoveVisiblePosition)(const float *origin, int viewent, const botGoal_t *goal, int travelflags,
                                  float *target);
    int (*BotMoveStateAlloc)();
    void (*BotMoveStateFree)(int handle);
    void (*BotMoveStateInit)(int handle, const botMoveInit_t *initmove);
    void (*BotAvoidReachClear)(int handle);

    // 116-122: weapons and genetic selection.
    int (*BotWeaponChooseBest)(int weaponstate, int *inventory);
    void (*BotWeaponInfoGet)(int weaponstate, int weapon, botWeaponInfo_t *weaponinfo);
    int (*BotWeaponWeightsLoad)(int weaponstate, const char *filename);
    int (*BotWeaponStateAlloc)();
    void (*BotWeaponStateFree)(int weaponstate);
    void (*BotWeaponStateReset)(int weaponstate);
    int (*GeneticParentsAndChildSelection)(int numranks, float *ranks, int *parent1, int *parent2, int *child);

    // 123-126: library.
    int (*BotLibInit)();
    int (*BotLibShutdown)();
    int (*BotLibSetVariable)(const char *name, const char *value);
    int (*BotLibGetVariable)(const char *name, char *buffer, int size);

    // 127-131: precompiler source handles.
    int (*PC_DefineGlobal)(const char *define);
    int (*PC_OpenSourceHandle)(const char *filename);
    int (*PC_CloseSourceHandle)(int handle);
    int (*PC_HandleReadToken)(int handle, pcHandleToken_t *token);
    int (*PC_HandleFileAndLine)(int handle, char *filename, int *line);

    // 132-135: library.
    int (*BotStartFrame)(float time);
    int (*BotLoadMap)(const char *mapname);
    int (*BotUpdateEntity)(int ent, const botEntityUpdate_t *state);
    int (*Test)(int flags, void *unused, const float *origin, const float *angles);
};
inline constexpr int BOTLIB_EXPORT_SLOTS = 136 + BOTLIB_EXPORT_SLOT_SHIFT;
static_assert(sizeof(botLibExports_t) == BOTLIB_EXPORT_SLOTS * sizeof(void (*)()));
static_assert(offsetof(botLibExports_t, AAS_FindAttackSpot) == 18 * sizeof(void *));
#if defined(ZALN_FLAVOUR_SP)
static_assert(offsetof(botLibExports_t, AAS_FirstRoutePointSeeingGoal) == 19 * sizeof(void *));
#endif
static_assert(offsetof(botLibExports_t, AAS_BlockAreasInBox) == BotLib_SlotOfShared(19) * sizeof(void *));
static_assert(offsetof(botLibExports_t, AAS_SetCurrentWorld) == BotLib_SlotOfShared(20) * sizeof(void *));
static_assert(offsetof(botLibExports_t, BotAct_Crouch) == BotLib_SlotOfShared(37) * sizeof(void *));
static_assert(offsetof(botLibExports_t, BotAct_Crouch2) == BotLib_SlotOfShared(39) * sizeof(void *));
static_assert(offsetof(botLibExports_t, BotAct_ResetInput) == BotLib_SlotOfShared(48) * sizeof(void *));
static_assert(offsetof(botLibExports_t, BotCharacterLoad) == BotLib_SlotOfShared(49) * sizeof(void *));
static_assert(offsetof(botLibExports_t, BotChatStateAlloc) == BotLib_SlotOfShared(56) * sizeof(void *));
static_assert(offsetof(botLibExports_t, BotGoalStateReset) == BotLib_SlotOfShared(76) * sizeof(void *));
static_assert(offsetof(botLibExports_t, BotMoveStateReset) == BotLib_SlotOfShared(104) * sizeof(void *));
static_assert(offsetof(botLibExports_t, BotWeaponChooseBest) == BotLib_SlotOfShared(116) * sizeof(void *));
static_assert(offsetof(botLibExports_t, BotLibInit) == BotLib_SlotOfShared(123) * sizeof(void *));
static_assert(offsetof(botLibExports_t, PC_DefineGlobal) == BotLib_SlotOfShared(127) * sizeof(void *));
static_assert(offsetof(botLibExports_t, BotStartFrame) == BotLib_SlotOfShared(132) * sizeof(void *));
static_assert(offsetof(botLibExports_t, Test) == BotLib_SlotOfShared(135) * sizeof(void *));

// The library's one entry function: copies the imports and returns the
// export table (valid for the life of the program), or null when the
// version is not BOTLIB_API_VERSION.
botLibExports_t *BotLib_BuildExports(int apiVersion, const botLibImports_t *imports);
