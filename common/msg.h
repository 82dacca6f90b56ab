// Bit-level messages, Huffman coding and delta coding.
//
// Every network payload, demo record and gamestate is built in a msg_t.
// Raw mode holds byte-aligned little-endian bytes, 16-bit and 32-bit words
// (packet headers, connectionless packets). Coded mode packs fields of 1 to
// 32 bits into a bit stream, least significant bit first, and replaces each
// whole byte of a field by its code in one static Huffman tree that both
// ends build from the same weights.
//
// On top of that, game records travel as differences from a base record:
// entity states and player states field by field through the field tables,
// user commands keyed by the state of the connection.
#pragma once

#include "common/types.h"

// The largest message a net channel carries, a demo record holds or a
// gamestate takes.
inline constexpr int MAX_MSGLEN = 32768;

// ---------------------------------------------------------------------------
// Messages

struct msg_t {
    int overflowed;   // a write found too little room and was dropped
    int rawMode;      // 1 raw, 0 coded
    byte *data;       // the buffer; not owned
    int maxsize;      // capacity of data in bytes
    int length;       // bytes written (coded mode: bitPos / 8 + 1 after a write)
#if !defined(ZALN_FLAVOUR_SP)
    int bitsWritten;  // widths of all fields written, before coding (statistics)
#endif
    int readOffset;   // bytes consumed (coded mode: bitPos / 8 + 1 after a read)
    int bitPos;       // the bit cursor, from the first bit of data
};

// The widths of the fields written so far, before coding; the single-player
// record does not count them and gives 0.
inline int MSG_BitsWritten(const msg_t *msg) {
#if defined(ZALN_FLAVOUR_SP)
    (void)msg;
    return 0;
#else
    return msg->bitsWritten;
#endif
}
inline void MSG_CountBits(msg_t *msg, int bits) {
#if defined(ZALN_FLAVOUR_SP)
    (void)msg;
    (void)bits;
#else
    msg->bitsWritten += bits;
#endif
}

// Buffers of the three string readers: each call overwrites the previous result.
inline constexpr int MSG_STRING_BUFFER = MAX_STRING_CHARS;
inline constexpr int MSG_BIG_STRING_BUFFER = BIG_INFO_STRING;

// Set-up. The first set-up builds the static Huffman pair.
void MSG_Setup(msg_t *msg, byte *buffer, int size);
void MSG_SetupRaw(msg_t *msg, byte *buffer, int size);
void MSG_StartRawRead(msg_t *msg);
void MSG_SetHuffmanMode(msg_t *msg);
void MSG_Reset(msg_t *msg);
// Copies src's record and its length bytes into buffer and points dst at it.
void MSG_Copy(msg_t *dst, byte *buffer, int size, const msg_t *src);

// Writing. bits is 1..32 for an unsigned field, -1..-31 for a signed one.
// A field that might not fit sets overflowed and is dropped whole.
void MSG_WriteBits(msg_t *msg, int value, int bits);
void MSG_PutByte(msg_t *msg, int value);
void MSG_PutShort(msg_t *msg, int value);
void MSG_PutLong(msg_t *msg, int value);
void MSG_PutBytes(msg_t *msg, const void *data, int length);
void MSG_WriteString(msg_t *msg, const char *text);
void MSG_PutBigString(msg_t *msg, const char *text);

// Reading. Reads past the written length give -1 (byte, short, long) or 255
// bytes; no read ever touches a byte beyond maxsize.
int MSG_GetBits(msg_t *msg, int bits);
int MSG_GetByte(msg_t *msg);
int MSG_GetShort(msg_t *msg);
int MSG_GetLong(msg_t *msg);
void MSG_GetBytes(msg_t *msg, void *buffer, int length);
char *MSG_GetString(msg_t *msg);
char *MSG_GetBigString(msg_t *msg);
char *MSG_GetLine(msg_t *msg);

// The worst-case size in bits of one coded field of that width.
int MSG_CodedFieldMaxBits(int bits);

// Adaptive compression of the bytes from offset to length, in place. When
// the compressed tail does not fit the buffer, overflowed is set and the
// message is left as it was.
void Huffman_CompressMessage(msg_t *msg, int offset);
void Huffman_ExpandMessage(msg_t *msg, int offset);
// The same expansion a piece at a time, for a reader that can tell from the
// first bytes that it wants no more: Huffman_BeginExpansion reads the
// length, Huffman_ExpandSome decodes up to that many more bytes in place
// and returns how many are decoded in all, Huffman_FinishExpansion decodes
// the rest up to limit bytes in all, makes the bytes after them zeros and
// sets the length, as Huffman_ExpandMessage would (which has no limit): a
// reader that never looks past the limit sees what it would have seen. One
// expansion at a time: the expander's tree and input copy are its own.
struct huffExpansion_t {
    msg_t *msg;
    int offset;
    int size;      // bytes of input
    int count;     // bytes the input promises, within the buffer
    int produced;  // bytes decoded so far
    int bitPos;    // in the input
    bool started;
    bool exhausted;  // the input ended before the count
};
void Huffman_BeginExpansion(huffExpansion_t *expansion, msg_t *msg, int offset);
int Huffman_ExpandSome(huffExpansion_t *expansion, int symbols);
void Huffman_FinishExpansion(huffExpansion_t *expansion, int limit);

// "changeVectors": the multiplayer program prints its non-zero per-byte
// counters; the single-player one the share of entity change vectors read by
// index.
void MSG_HandleChangeVectors();

// ---------------------------------------------------------------------------
// Records coded as differences (shared with the game modules)

inline constexpr int MAX_GENTITIES = 1024;               // entity numbers 0..1023
inline constexpr int ENTITYNUM_NONE = MAX_GENTITIES - 1;  // marks "no entity"
inline constexpr int GENTITYNUM_BITS = 10;               // bits of an entity number

// One row of a delta field table.
struct deltaField_t {
    const char *name;
    int offset;  // byte offset of the 32-bit field in the record
    int bits;    // 0 a float, positive unsigned, negative signed of |bits| bits
};

// A path in time of a position or an angle set.
struct trajectory_t {
    int trType;
    int trTime;
    int trDuration;
    vec3_t trBase;
    vec3_t trDelta;
};
static_assert(sizeof(trajectory_t) == 36);

// The networked state of one entity.
struct netEntityState_t {
    int number;          // 0..1023; ENTITYNUM_NONE marks "no entity"
    int eType;
    int eFlags;
    trajectory_t pos;
    trajectory_t apos;
    int time;
    int time2;
    vec3_t origin;
    vec3_t origin2;
    vec3_t angles;
    vec3_t angles2;
    int otherEntityNum;
    int otherEntityNum2;
    int groundEntityNum;
    int constantLight;
    int dl_intensity;
    int loopSound;
    int modelindex;
    int modelindex2;
    int clientNum;
    int frame;
    int solid;
    int event;
    int eventParm;
    int eventSequence;
    int events[4];
    int eventParms[4];
    int powerups;
    int weapon;
    int legsAnim;
    int torsoAnim;
    int density;
    int dmgFlags;
    int onFireStart;
    int onFireEnd;
    int aiChar;
    int teamNum;
    int effect1Time;
    int effect2Time;
    int effect3Time;
    int aiState;
    int animMovetype;
};
static_assert(sizeof(netEntityState_t) == 288);
static_assert(offsetof(netEntityState_t, pos) == 12);
static_assert(offsetof(netEntityState_t, apos) == 48);
static_assert(offsetof(netEntityState_t, time) == 84);
static_assert(offsetof(netEntityState_t, origin) == 92);
static_assert(offsetof(netEntityState_t, otherEntityNum) == 140);
static_assert(offsetof(netEntityState_t, constantLight) == 152);
static_assert(offsetof(netEntityState_t, loopSound) == 160);
static_assert(offsetof(netEntityState_t, clientNum) == 172);
static_assert(offsetof(netEntityState_t, frame) == 176);
static_assert(offsetof(netEntityState_t, events) == 196);
static_assert(offsetof(netEntityState_t, eventParms) == 212);
static_assert(offsetof(netEntityState_t, powerups) == 228);
static_assert(offsetof(netEntityState_t, dmgFlags) == 248);
static_assert(offsetof(netEntityState_t, aiState) == 280);
static_assert(offsetof(netEntityState_t, animMovetype) == 284);

// Array sizes of the player state.
inline constexpr int MAX_STATS = 16;
inline constexpr int MAX_PERSISTANT = 16;
inline constexpr int MAX_POWERUPS = 16;
inline constexpr int MAX_WEAPONS = 64;
inline constexpr int MAX_HOLDABLE = 16;

// The networked state of one player. The moduleData fields belong to the
// game modules: they are copied with the record but never sent.
struct netPlayerState_t {
    int commandTime;
    int pm_type;
    int bobCycle;
    int pm_flags;
    int pm_time;
    vec3_t origin;
    vec3_t velocity;
    int weaponTime;
    int weaponDelay;
    int grenadeTimeLeft;
    int gravity;
    float leanf;
    int speed;
    int delta_angles[3];
    int groundEntityNum;
    int legsTimer;
    int legsAnim;
    int torsoTimer;
    int torsoAnim;
    int movementDir;
    int eFlags;
    int eventSequence;
    int events[4];
    int eventParms[4];
    int moduleData144[4];
    int clientNum;
    int weapon;
    int weaponstate;
    int moduleData172;
    vec3_t viewangles;
    int viewheight;
    int damageEvent;
    int damageYaw;
    int damagePitch;
    int damageCount;
    int stats[MAX_STATS];
    int persistant[MAX_PERSISTANT];
    int powerups[MAX_POWERUPS];
    int ammo[MAX_WEAPONS];
    int ammoclip[MAX_WEAPONS];
    int holdable[MAX_HOLDABLE];
    int moduleData976;
    int weapons[2];
    vec3_t mins;
    vec3_t maxs;
    float crouchMaxZ;
    float crouchViewHeight;
    float standViewHeight;
    float deadViewHeight;
    float runSpeedScale;
    float sprintSpeedScale;
    float crouchSpeedScale;
    int viewlocked;
    int viewlocked_entNum;
    float friction;
    int aiChar;
    int teamNum;
    int gunfx;
    int onFireStart;
    int serverCursorHint;
    int serverCursorHintVal;
    int moduleData1076[17];
    int sprintTime;
    int moduleData1148;
    int classWeaponTime;
    int moduleData1156[2];
    int weapAnim;
    int moduleData1168[2];
    int aimSpreadScale;
    int moduleData1180[67];
    int curWeapHeat;
    int moduleData1452;
#if defined(ZALN_FLAVOUR_SP)
    int moduleData1456[2];
    int aiState;
    float footstepCount;
#else
    int aiState;
    int moduleData1460;
#endif
};
#if defined(ZALN_FLAVOUR_SP)
static_assert(sizeof(netPlayerState_t) == 1472);
static_assert(offsetof(netPlayerState_t, aiState) == 1464);
static_assert(offsetof(netPlayerState_t, footstepCount) == 1468);
#else
static_assert(sizeof(netPlayerState_t) == 1464);
static_assert(offsetof(netPlayerState_t, aiState) == 1456);
#endif
static_assert(offsetof(netPlayerState_t, leanf) == 60);
static_assert(offsetof(netPlayerState_t, groundEntityNum) == 80);
static_assert(offsetof(netPlayerState_t, legsAnim) == 88);
static_assert(offsetof(netPlayerState_t, torsoTimer) == 92);
static_assert(offsetof(netPlayerState_t, eventParms) == 128);
static_assert(offsetof(netPlayerState_t, clientNum) == 160);
static_assert(offsetof(netPlayerState_t, viewangles) == 176);
static_assert(offsetof(netPlayerState_t, viewheight) == 188);
static_assert(offsetof(netPlayerState_t, stats) == 208);
static_assert(offsetof(netPlayerState_t, persistant) == 272);
static_assert(offsetof(netPlayerState_t, powerups) == 336);
static_assert(offsetof(netPlayerState_t, ammo) == 400);
static_assert(offsetof(netPlayerState_t, ammoclip) == 656);
static_assert(offsetof(netPlayerState_t, holdable) == 912);
static_assert(offsetof(netPlayerState_t, weapons) == 980);
static_assert(offsetof(netPlayerState_t, mins) == 988);
static_assert(offsetof(netPlayerState_t, viewlocked) == 1040);
static_assert(offsetof(netPlayerState_t, friction) == 1048);
static_assert(offsetof(netPlayerState_t, serverCursorHintVal) == 1072);
static_assert(offsetof(netPlayerState_t, sprintTime) == 1144);
static_assert(offsetof(netPlayerState_t, classWeaponTime) == 1152);
static_assert(offsetof(netPlayerState_t, weapAnim) == 1164);
static_assert(offsetof(netPlayerState_t, aimSpreadScale) == 1176);
static_assert(offsetof(netPlayerState_t, curWeapHeat) == 1448);

// The user command sent each client frame.
struct userCmd_t {
    int32_t serverTime;
    uint8_t buttons;
    uint8_t weaponButtons;
    uint8_t moduleValue1;
    uint8_t moduleValue2;
    int32_t angles[3];  // 16-bit angles, 0..65535 for a full turn
    int8_t forwardMove;
    int8_t rightMove;
    int8_t upMove;
    int8_t heldButtonValue;
#if defined(ZALN_FLAVOUR_SP)
    uint16_t moduleValue3;  // the single-player module value: 16 bits in place of two of 8
#else
    int8_t moduleValue3;
    int8_t moduleValue4;
#endif
    uint8_t unused[2];
};
static_assert(sizeof(userCmd_t) == 28);
static_assert(offsetof(userCmd_t, buttons) == 4);
static_assert(offsetof(userCmd_t, angles) == 8);
static_assert(offsetof(userCmd_t, forwardMove) == 20);
static_assert(offsetof(userCmd_t, moduleValue3) == 24);
#if !defined(ZALN_FLAVOUR_SP)
static_assert(offsetof(userCmd_t, moduleValue4) == 25);
#endif

inline constexpr int ENTITY_DELTA_FIELD_COUNT = 71;
#if defined(ZALN_FLAVOUR_SP)
inline constexpr int PLAYER_DELTA_FIELD_COUNT = 76;
#else
inline constexpr int PLAYER_DELTA_FIELD_COUNT = 77;
#endif

// A change vector of the single-player entity delta: bit i (bit i % 8 of
// byte i / 8) marks row i of entityDeltaFields. The program carries 32 of
// them; an entity whose changed rows equal one of the first 31 sends its
// 5-bit index, any other its 71 bits.
struct changeVector_t {
    int32_t useCount;  // how often the writer chose it
    byte vector[12];
};
inline constexpr int CHANGE_VECTOR_COUNT = 32;
inline constexpr int CHANGE_VECTORS_SEARCHED = 31;
extern changeVector_t entityChangeVectors[CHANGE_VECTOR_COUNT];
extern const deltaField_t entityDeltaFields[ENTITY_DELTA_FIELD_COUNT];
extern const deltaField_t playerDeltaFields[PLAYER_DELTA_FIELD_COUNT];

// One entity entry. to null writes a removal; force writes an entry even
// when nothing changed.
void MSG_WriteDeltaEntity(msg_t *msg, const netEntityState_t *from, const netEntityState_t *to, int force);
// Reads one entry whose number the caller has read already.
void MSG_GetEntityDelta(msg_t *msg, const netEntityState_t *from, netEntityState_t *to, int number);
// A null from is an all-zero base.
void MSG_PutPlayerDelta(msg_t *msg, const netPlayerState_t *from, const netPlayerState_t *to);
void MSG_GetPlayerDelta(msg_t *msg, const netPlayerState_t *from, netPlayerState_t *to);
void MSG_PutKeyedCommandDelta(msg_t *msg, int key, const userCmd_t *from, const userCmd_t *to);
void MSG_GetKeyedCommandDelta(msg_t *msg, int key, const userCmd_t *from, userCmd_t *to);
