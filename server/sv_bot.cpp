// The server's half of the bot library: the engine services handed to the
// library, bot client slots, the console messages and snapshot entities that
// bots read instead of a connection, the library's set-up, shutdown and AI
// frame, the debug polygons the library draws, and the forwarding of the
// server game's bot-library calls to the library's export table.
#include <cstdarg>
#include <cstdio>
#include <type_traits>
#include <utility>

#include "server/server_local.h"
#include "server/sv_botlib_slots.h"

// Joins the server and the bot library through two function tables: SV_BotInitBotLib hands over
// the server's services and keeps the returned calls in botlib_export, which must be set before
// anything else here can reach the library. A system call from the game goes through
// SV_BotLibSlotOfCall to find its slot, then through SV_BotLibCall, which unpacks the argument
// words to fit that slot's signature. Bots occupy ordinary entries of svs.clients, and the polling
// functions read each bot's messages and entities straight from there. Debug lines and polygons
// share one fixed pool, which BotDrawDebugPolygons walks.
botLibExports_t *botlib_export;
// While this is zero, SV_BotLibSetup returns 0 without touching the library, and SV_BotFrame and
// BotDrawDebugPolygons do nothing. Shutdown and SV_BotLibCall do not look at it.
int svBotEnable;

namespace {

// Number 0 doubles as the "pool is full" result, so 127 entries can be in use at once.
constexpr int MAX_DEBUG_POLYGONS = 128;  // polygon 0 is never handed out
constexpr int MAX_DEBUG_POLYGON_POINTS = 128;
constexpr int BOT_CLIENT_RATE = 16384;
constexpr int BOT_PRINT_CHARS = 2048;
// Half the width of the quad that draws a debug line.
constexpr float DEBUG_LINE_HALF_WIDTH = 2.0f;

// Only the first numPoints entries of points are meaningful. Deleting clears inUse alone, so old
// points stay until the slot is filled again.
struct botDebugPolygon_t {
    int inUse;
    int color;
    int numPoints;
    vec3_t points[MAX_DEBUG_POLYGON_POINTS];
};

botDebugPolygon_t debugPolygons[MAX_DEBUG_POLYGONS];

// A client slot named by the game or the library, or null when outside the
// server's slots.
serverClient_t *BotClient(int clientNum) {
    // Both limits apply, so the lower one decides: with sv_maxclients at 20 and numClients at 8,
    // client 8 gives null.
    if (!svs.clients || clientNum < 0 || clientNum >= sv_maxclients->integer || clientNum >= svs.numClients)
        return nullptr;
    return &svs.clients[clientNum];
}

botDebugPolygon_t *DebugPolygon(int number) {
    // Number 0 gives null like any number out of range, so showing or deleting the 0 returned by a
    // full pool does nothing.
    if (number < 1 || number >= MAX_DEBUG_POLYGONS) return nullptr;
    return &debugPolygons[number];
}

// Finds the lowest free number but does not reserve it. The caller must set inUse before the next
// search, or the same number is found twice.
int FirstFreeDebugPolygon() {
    for (int i = 1; i < MAX_DEBUG_POLYGONS; i++) {
        if (!debugPolygons[i].inUse) return i;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// The engine services of the import table

void BotImport_Print(int type, const char *format, ...) ZALN_PRINTF(2, 3);
void BotImport_Print(int type, const char *format, ...) {
    char text[BOT_PRINT_CHARS];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 2047 characters plus the terminator. The finished text is then passed
    // on as a "%s" argument, so percent signs in it are not read as formats a second time.
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    switch (type) {
    case BPT_MESSAGE:
        Com_PrintMessage("%s", text);
        break;
    case BPT_WARNING:
        Com_PrintMessage("^3Warning: %s", text);
        break;
    case BPT_ERROR:
        Com_PrintMessage("^1Error: %s", text);
        break;
    case BPT_FATAL:
        Com_PrintMessage("^1Fatal: %s", text);
        break;
    case BPT_EXIT:
        // There is no break here: the case relies on Com_RaiseError not returning.
        Com_RaiseError(ERRLVL_DROP, "^1Exit: %s", text);
    default:
        Com_PrintMessage("unknown print type\n");
        break;
    }
}

// The library's record leaves the surface name and flags alone and has no
// use for the hit contents.
void ConvertTrace(botTraceResult_t *out, const traceResult_t &trace) {
    out->allsolid = trace.allSolid;
    out->startsolid = trace.startSolid;
    out->fraction = trace.fraction;
    Vec3_Copy(trace.endPos, out->endpos);
    Vec3_Copy(trace.plane.normal, out->plane.normal);
    out->plane.dist = trace.plane.dist;
    out->plane.type = trace.plane.type;
    out->plane.signbits = trace.plane.signbits;
    // This field, sidenum and contents have no source in the engine's trace, so they are zeroed
    // rather than left with what the caller's record held.
    out->exp_dist = 0;
    out->sidenum = 0;
    // The engine's surface flags travel in surface.value, so library code that needs them must
    // read that field and not surface.flags.
    out->surface.value = trace.surfaceFlags;
    out->contents = 0;
    out->entityNum = trace.entityNum;
}

void SV_BotTrace(botTraceResult_t *result, const float *start, const float *mins, const float *maxs,
                 const float *end, int passEntity, int contentMask) {
    traceResult_t trace;
    SV_Trace(&trace, start, mins, maxs, end, passEntity, contentMask, 0);
    ConvertTrace(result, trace);
}

void SV_BotEntityTrace(botTraceResult_t *result, const float *start, const float *mins, const float *maxs,
                       const float *end, int entityNum, int contentMask) {
    traceResult_t trace;
    SV_TraceEntity(&trace, start, mins, maxs, end, entityNum, contentMask, 0);
    ConvertTrace(result, trace);
}

int SV_BotPointContents(const float *point) { return SV_PointContents(point, -1); }

int SV_BotInPVS(const float *p1, const float *p2) { return SV_InPVS(p1, p2); }

const char *SV_BotBSPEntityData() { return CM_MapEntityText(); }

// The box is used as it is when angles is null or all zero. Any nonzero angle swaps it for a cube
// that holds at every rotation: extents of -3 -4 -12 to 3 4 12 have radius 13, so the result runs
// from -13 to 13 on each axis. Each output pointer may be null, and the origin is reported as 0 0
// 0.
void SV_BotBSPModelMinsMaxsOrigin(int model, const float *angles, float *mins, float *maxs, float *origin) {
    vec3_t low, high;
    CM_ModelExtents(CM_InlineModel(model), low, high);
    if (angles && (angles[0] || angles[1] || angles[2])) {
        // A turned model fits in the cube around its bounding sphere.
        const float radius = Bounds_Radius(low, high);
        Vec3_Set(low, -radius, -radius, -radius);
        Vec3_Set(high, radius, radius, radius);
    }
    if (mins) Vec3_Copy(low, mins);
    if (maxs) Vec3_Copy(high, maxs);
    if (origin) Vec3_Set(origin, 0, 0, 0);
}

// A command for a client number outside the server's slots is dropped without a message.
void SV_BotClientCommand(int clientNum, const char *text) {
    if (serverClient_t *client = BotClient(clientNum)) SV_ExecuteClientCommand(client, text, 1);
}

// The single-player program has no zone: the library's blocks are heap
// blocks, not cleared, freed one by one by the library.
void *SV_BotGetMemory(int size) {
    // Outside a template, if constexpr still checks the branch not taken, so both calls must
    // compile in every flavour. The tag is what lets SV_BotFreeAllMemory find these blocks.
    if constexpr (zaln::kLimits.hasTaggedMainZone) return Z_TagMalloc(size, MEMTAG_BOTLIB);
    else return Z_HeapAlloc(size);
}
void SV_BotFreeMemory(void *block) { Z_Free(block); }
#if !defined(ZALN_FLAVOUR_SP)
// Releases everything under the tag at once, so no pointer from SV_BotGetMemory may be used
// afterwards.
void SV_BotFreeAllMemory() { Z_FreeAllWithTag(MEMTAG_BOTLIB); }
#endif

void *SV_Bot_HunkAlloc(int size) {
    // Library blocks may only be taken before a hunk mark is set; a later request raises a drop
    // error instead of allocating.
    if (Hunk_HasMark()) Com_RaiseError(ERRLVL_DROP, "SV_Bot_HunkAlloc: Alloc with marks already set\n");
    return Hunk_Alloc(size);
}

int BotFileOpen(const char *path, int *handle, int mode) { return FSH_FOpenFile(path, handle, mode); }
int BotFileRead(void *buffer, int length, int handle) { return FS_Read(buffer, length, handle); }
int BotFileWrite(const void *buffer, int length, int handle) { return FS_Write(buffer, length, handle); }
void BotFileClose(int handle) { FS_CloseHandle(handle); }
int BotFileSeek(int handle, int offset, int origin) { return FS_Seek(handle, offset, origin); }

// Takes an entry from the pool that polygons use too and reserves it with no points. The line gets
// its shape in SV_BotDebugLineShow; 0 means the pool is full.
int SV_BotDebugLineCreate() {
    const int number = FirstFreeDebugPolygon();
    if (number) {
        debugPolygons[number].inUse = 1;
        debugPolygons[number].color = 0;
        debugPolygons[number].numPoints = 0;
    }
    return number;
}

// A line is drawn as a thin quad across its direction.
void SV_BotDebugLineShow(int number, const float *start, const float *end, int color) {
    botDebugPolygon_t *poly = DebugPolygon(number);
    if (!poly) return;
    static const vec3_t up = {0, 0, 1};
    vec3_t dir, side;
    Vec3_Subtract(end, start, dir);
    Vec3_Normalize(dir);
    const float along = Vec3_Dot(dir, up);
    // Within about 8 degrees of vertical, the cross product with up shrinks towards zero and gives
    // no dependable sideways direction, so the x axis is used instead.
    if (along > 0.99f || along < -0.99f) {
        Vec3_Set(side, 1, 0, 0);
    } else {
        Vec3_Cross(dir, up, side);
        Vec3_Normalize(side);
    }
    Vec3_Scale(side, DEBUG_LINE_HALF_WIDTH, side);
    poly->inUse = 1;
    poly->color = color;
    poly->numPoints = 4;
    // The corners go round the outline, so the edges do not cross. A line from 0 0 0 to 10 0 0 has
    // side 0 -2 0 and gives 0 -2 0, 0 2 0, 10 2 0 and 10 -2 0.
    Vec3_Add(start, side, poly->points[0]);
    Vec3_Subtract(start, side, poly->points[1]);
    Vec3_Subtract(end, side, poly->points[2]);
    Vec3_Add(end, side, poly->points[3]);
}

// The game module answers this query, not the server, so without a loaded module the result is 0.
// SV_AICheckAttackAtPos works the same way.
int SV_AIVisibleFromPos(const float *srcPos, int srcNum, const float *destPos, int destNum, int unused) {
    if (!gvm) return 0;
    return static_cast<int>(VM_Call(gvm, GMCMD_AI_VISIBLE_FROM_POS, srcPos, srcNum, destPos, destNum, unused));
}

int SV_AICheckAttackAtPos(int srcNum, int enemyNum, const float *point, int unused1, int unused2) {
    if (!gvm) return 0;
    return static_cast<int>(VM_Call(gvm, GMCMD_AI_CHECK_ATTACK_AT_POS, srcNum, enemyNum, point, unused1, unused2));
}

// ---------------------------------------------------------------------------
// Forwarding of system-call words to an export slot: pointers through the
// module map, integers as the low 32 bits of their word, floats as the
// 32-bit pattern in the low bits; a float result goes back as its pattern,
// other results whole, and a slot without a result gives 0.

template <typename T>
T ArgumentOf(vmWord_t word) {
    if constexpr (std::is_pointer_v<T>) {
        return static_cast<T>(VM_MapPointer(word));
    } else if constexpr (std::is_floating_point_v<T>) {
        const uint32_t bits = static_cast<uint32_t>(word);
        float value;
        // Copying the bits keeps the value: the word 0x3F800000 becomes 1.0, where a numeric cast
        // would give 1065353216.
        std::memcpy(&value, &bits, sizeof(value));
        return value;
    } else {
        static_assert(std::is_integral_v<T>);
        // Narrowing to 32 bits first discards the upper half of the word and restores the sign, so
        // 0xFFFFFFFF arrives as -1.
        return static_cast<T>(static_cast<int32_t>(word));
    }
}

template <typename R>
vmWord_t ResultWord(R result) {
    if constexpr (std::is_floating_point_v<R>) {
        const float value = static_cast<float>(result);
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        // The game gets the bit pattern and must turn it back into a float itself: 1.0 returns as
        // 1065353216.
        return static_cast<vmWord_t>(bits);
    } else if constexpr (std::is_pointer_v<R>) {
        return reinterpret_cast<vmWord_t>(result);
    } else {
        return static_cast<vmWord_t>(result);
    }
}

template <typename R, typename... A, size_t... I>
vmWord_t Forward(R (*slot)(A...), const vmWord_t *args, std::index_sequence<I...>) {
    if constexpr (std::is_void_v<R>) {
        slot(ArgumentOf<A>(args[1 + I])...);
        return 0;
    } else {
        return ResultWord(slot(ArgumentOf<A>(args[1 + I])...));
    }
}

template <typename R, typename... A>
vmWord_t Forward(R (*slot)(A...), const vmWord_t *args) {
    // The comparison is strict because the call number takes one of the words. A slot with too
    // many parameters stops the build.
    static_assert(sizeof...(A) < VM_SYSCALL_WORDS, "a system call carries at most fifteen arguments");
    return Forward(slot, args, std::index_sequence_for<A...>{});
}

using slotCaller_t = vmWord_t (*)(const botLibExports_t *exports, const vmWord_t *args);

// Makes one captureless function per slot. The slot is tested at each call, so an empty one raises
// a drop error naming its index instead of jumping through a null pointer.
#define SV_BOTLIB_CALLER(index, name)                                                 \
    [](const botLibExports_t *exports, const vmWord_t *args) -> vmWord_t {           \
        if (!exports->name) Com_RaiseError(ERRLVL_DROP, "bot library slot %d is empty", index); \
        return Forward(exports->name, args);                                          \
    },
// SV_BotLibCall indexes this table by slot number, so the macro list must stay in slot order.
// Surplus entries would not compile, but a short list would leave null callers at the end.
const slotCaller_t slotCallers[BOTLIB_EXPORT_SLOTS] = {SV_BOTLIB_EXPORT_SLOTS(SV_BOTLIB_CALLER)};
#undef SV_BOTLIB_CALLER

// Runs of system calls and the export slots they reach (shared slot numbers).
struct callRange_t {
    // Both ends of a range are included, and firstSlot belongs to firstCall; later calls in the
    // range take the slots that follow.
    int firstCall, lastCall, firstSlot;
};
// Single-call ranges exist where call order and slot order part: 545 reaches slot 100, while 566
// reaches slot 99 just before it. Ranges must not overlap, since the first match wins.
constexpr callRange_t CALL_RANGES[] = {
    {202, 204, 125}, {205, 208, 132}, {303, 306, 0},   {307, 307, 20},  {308, 323, 4},   {400, 427, 21},
    {500, 512, 49},  {513, 513, 62},  {514, 514, 64},  {515, 516, 65},  {517, 526, 68},  {527, 539, 79},
    {540, 544, 94},  {545, 545, 100}, {546, 554, 102}, {555, 565, 112}, {566, 566, 99},  {567, 567, 101},
    {568, 569, 92},  {570, 570, 63},  {571, 571, 67},  {572, 572, 78},  {573, 573, 111}, {579, 582, 128},
};

}  // namespace

// ---------------------------------------------------------------------------
// Set-up

void SV_BotInitCvars() {
    // bot_debug, bot_reachability and bot_groundonly are also fetched with defaults in
    // BotDrawDebugPolygons, so a changed default must be changed in both places.
    static const char *const defaults[][2] = {
        {"bot_enable", zaln::kIsSinglePlayer ? "1" : "0"},
        {"bot_developer", "0"},    {"bot_debug", "0"},         {"bot_groundonly", "1"},
        {"bot_reachability", "0"}, {"bot_thinktime", "100"},   {"bot_reloadcharacters", "0"},
        {"bot_testichat", "0"},    {"bot_testrchat", "0"},     {"bot_fastchat", "0"}, {"bot_nochat", "0"},
        {"bot_grapple", "0"},      {"bot_rocketjump", "1"},    {"bot_miniplayers", "0"},
    };
    for (const auto &entry : defaults) Cvar_Get(entry[0], entry[1], 0);
}

void SV_BotInitBotLib() {
    // The braces clear the whole table, so any service not assigned below stays null. The table is
    // local, so its address is valid only until this function returns.
    botLibImports_t imports{};
    imports.Print = BotImport_Print;
    imports.Trace = SV_BotTrace;
    imports.EntityTrace = SV_BotEntityTrace;
    imports.PointContents = SV_BotPointContents;
    imports.InPVS = SV_BotInPVS;
    imports.EntityText = SV_BotBSPEntityData;
    imports.ModelBounds = SV_BotBSPModelMinsMaxsOrigin;
    imports.ClientCommand = SV_BotClientCommand;
    imports.Alloc = SV_BotGetMemory;
    imports.Free = SV_BotFreeMemory;
#if !defined(ZALN_FLAVOUR_SP)
    imports.FreeAllMemory = SV_BotFreeAllMemory;
#endif
    imports.HunkAlloc = SV_Bot_HunkAlloc;
    imports.FileOpen = BotFileOpen;
    imports.FileRead = BotFileRead;
    imports.FileWrite = BotFileWrite;
    imports.FileClose = BotFileClose;
    imports.FileSeek = BotFileSeek;
    imports.DebugLineCreate = SV_BotDebugLineCreate;
    // Lines and polygons are entries of the same pool, so one delete function serves both.
    imports.DebugLineDelete = SV_BotDebugPolygonDelete;
    imports.DebugLineShow = SV_BotDebugLineShow;
    imports.DebugPolygonCreate = SV_BotDebugPolygonCreate;
    imports.DebugPolygonDelete = SV_BotDebugPolygonDelete;
    imports.VisibleFrom = SV_AIVisibleFromPos;
    imports.AttackFrom = SV_AICheckAttackAtPos;
    botlib_export = BotLib_BuildExports(BOTLIB_API_VERSION, &imports);
    cm_botDebugDraw = BotDrawDebugPolygons;
}

const botLibExports_t *SV_BotLibExports() { return botlib_export; }

int SV_BotLibSetup() {
    // Tested before the export table, so a server with bots turned off gets 0 and no error
    // message.
    if (!svBotEnable) return 0;
    if (!botlib_export) {
        Com_PrintMessage("^1Error: SV_BotLibSetup without SV_BotInitBotLib\n");
        return -1;
    }
    return botlib_export->BotLibInit();
}

// Does not depend on svBotEnable, so a library that was set up can still be shut down after the
// flag is cleared. botlib_export stays set, so SV_BotLibSetup can run again without a new
// SV_BotInitBotLib.
int SV_BotLibShutdown() {
    if (!botlib_export) return -1;
    return botlib_export->BotLibShutdown();
}

// The AI frame is run by the game module, which reaches the library through its own system calls.
void SV_BotFrame(int time) {
    if (!svBotEnable || !gvm) return;
    VM_Call(gvm, GMCMD_BOTAI_START_FRAME, time);
}

// ---------------------------------------------------------------------------
// Bot clients

int SV_BotAllocateClient() {
    if (!svs.clients) return -1;
    // Slot 0 is the local player's and never a bot's.
    for (int i = 1; i < sv_maxclients->integer; i++) {
        serverClient_t *client = &svs.clients[i];
        if (client->state != CS_FREE) continue;
        // SV_BotFreeClient only marks a slot free and resets a few fields, so what the previous
        // user left is released here, before the slot is filled again.
        SV_FreeClientResources(client);
        client->gentity = SV_GentityNum(i);
        client->gentity->s.number = i;
        // A bot has no connection to negotiate, so its slot goes from free to active in one step.
        client->state = CS_ACTIVE;
        client->lastPacketTime = svs.time;
        client->netchan.peer.type = ADDR_BOT;
        client->rate = BOT_CLIENT_RATE;
        return i;
    }
    return -1;
}

// Unlike the polling functions, this raises a drop error for a bad number. The SVF_BOT flag is
// removed so that it does not stay on the entity after the bot has gone.
void SV_BotFreeClient(int clientNum) {
    serverClient_t *client = BotClient(clientNum);
    if (!client) Com_RaiseError(ERRLVL_DROP, "SV_BotFreeClient: bad clientNum: %i", clientNum);
    client->state = CS_FREE;
    client->name[0] = '\0';
    if (client->gentity) client->gentity->r.svFlags &= ~SVF_BOT;
}

// The client numbers come from the game module: one outside the server's
// slots reads nothing.
int SV_BotGetConsoleMessage(int clientNum, char *buffer, int size) {
    serverClient_t *client = BotClient(clientNum);
    if (!client) return 0;
    client->lastPacketTime = svs.time;  // a bot reading its messages never times out
    // Equal counters mean that nothing is waiting.
    if (client->reliableAcknowledge == client->reliableSequence) return 0;
    // Reading a message also acknowledges it, one per call, so a bot calls again until it gets 0.
    // The mask below wraps the counter round the store and needs a power-of-two size: with 128
    // entries, message 130 is read from entry 2.
    client->reliableAcknowledge++;
    const char *text = SV_ReliableStoreGet(client, client->reliableAcknowledge & (MAX_RELIABLE_COMMANDS - 1));
    // The counter has already moved, so an empty message is used up even though the result is 0.
    if (!text[0] || !buffer || size < 1) return 0;
    Ko_strncpyz(buffer, text, size);
    return 1;
}

// Callers count index up from 0 until -1 comes back. The test for at least one snapshot entity
// also keeps the remainder below from dividing by zero.
int SV_BotGetSnapshotEntity(int clientNum, int index) {
    serverClient_t *client = BotClient(clientNum);
    if (!client || !svs.snapshotEntities || svs.numSnapshotEntities < 1) return -1;
    const clientFrame_t &frame = client->frames[client->netchan.nextSendSequence & (PACKET_BACKUP - 1)];
    if (index < 0 || index >= frame.entityCount) return -1;
    // Entities of all frames share one ring, and a frame may run over its end: with 1024 entries,
    // firstEntity 1022 and index 5 read entry 3.
    return svs.snapshotEntities[(frame.firstEntity + index) % svs.numSnapshotEntities].number;
}

// ---------------------------------------------------------------------------
// Debug polygons

int SV_BotDebugPolygonCreate(int color, int numPoints, const vec3_t *points) {
    const int number = FirstFreeDebugPolygon();
    if (!number) return 0;
    botDebugPolygon_t *poly = &debugPolygons[number];
    // A polygon holds at most MAX_DEBUG_POLYGON_POINTS points; the rest of a
    // longer one is not kept.
    if (numPoints < 0 || !points) numPoints = 0;
    // The clamp must come before the copy, which would otherwise write past the fixed points
    // array.
    if (numPoints > MAX_DEBUG_POLYGON_POINTS) numPoints = MAX_DEBUG_POLYGON_POINTS;
    poly->inUse = 1;
    poly->color = color;
    // A polygon without points still takes an entry and returns a nonzero number, so it has to be
    // deleted like any other.
    poly->numPoints = numPoints;
    if (numPoints) std::memcpy(poly->points, points, sizeof(vec3_t) * numPoints);
    return number;
}

void SV_BotDebugPolygonDelete(int number) {
    if (botDebugPolygon_t *poly = DebugPolygon(number)) poly->inUse = 0;
}

void BotDrawDebugPolygons(void (*drawPolygon)(int color, int pointCount, float *points)) {
    if (!svBotEnable) return;
    static cvarEntry_t *bot_debug, *bot_reachability, *bot_groundonly, *bot_highlightarea, *bot_testhidepos;
    // The single-player library also takes a position to test route
    // visibility from.
    static cvarEntry_t *bot_testroutevispos;
    // bot_debug stands for the whole group: once it is set, none of the lookups is repeated, so a
    // new variable must be fetched inside this block.
    if (!bot_debug) {
        if constexpr (zaln::kIsSinglePlayer) bot_testroutevispos = Cvar_Get("bot_testroutevispos", "0", 0);
        bot_debug = Cvar_Get("bot_debug", "0", 0);
        bot_reachability = Cvar_Get("bot_reachability", "0", 0);
        bot_groundonly = Cvar_Get("bot_groundonly", "1", 0);
        bot_highlightarea = Cvar_Get("bot_highlightarea", "0", 0);
        bot_testhidepos = Cvar_Get("bot_testhidepos", "0", 0);
    }
    // The library's test runs before the drawing loop, so polygons it creates are drawn in the
    // same call. The pool is drawn even when this test is skipped.
    if (bot_debug->integer && botlib_export && svs.clients && sv.gentities) {
        botlib_export->BotLibSetVariable("bot_highlightarea", bot_highlightarea->string);
        botlib_export->BotLibSetVariable("bot_testhidepos", bot_testhidepos->string);
        if constexpr (zaln::kIsSinglePlayer) {
            botlib_export->BotLibSetVariable("bot_testroutevispos", bot_testroutevispos->string);
        }
        // The bits add up: with button bit 1 up and the other two variables on, flags is 2 + 4 =
        // 6.
        int flags = 0;
        if (svs.clients[0].lastUsercmd.buttons & 1) flags |= 1;
        if (bot_reachability->integer) flags |= 2;
        if (bot_groundonly->integer) flags |= 4;
        const gameEntity_t *player = SV_GentityNum(0);
        botlib_export->Test(flags, nullptr, player->r.currentOrigin, player->r.currentAngles);
    }
    for (botDebugPolygon_t &poly : debugPolygons) {
        // The points are passed as one flat run of floats, three for each point.
        if (poly.inUse) drawPolygon(poly.color, poly.numPoints, &poly.points[0][0]);
    }
}

// ---------------------------------------------------------------------------
// The game's calls into the library

int SV_BotLibSlotOfCall(vmWord_t call) {
    for (const callRange_t &range : CALL_RANGES) {
        if (call >= range.firstCall && call <= range.lastCall) {
            // Call 530 lies in the range 527 to 539, which starts at slot 79, so its shared number
            // is 79 + 3 = 82. BotLib_SlotOfShared then turns that into the slot number used here.
            return BotLib_SlotOfShared(range.firstSlot + static_cast<int>(call - range.firstCall));
        }
    }
    // Calls in the gaps between ranges, such as 574 to 578, end here.
    return -1;
}

// The slot is used as an index without a check, so the caller must first rule out the -1 of
// SV_BotLibSlotOfCall. args must start with the call number and hold a word for each parameter of
// the slot.
vmWord_t SV_BotLibCall(int slot, const vmWord_t *args) {
    if (!botlib_export) Com_RaiseError(ERRLVL_DROP, "bot library call %i without the bot library", static_cast<int>(args[0]));
    return slotCallers[slot](botlib_export, args);
}
