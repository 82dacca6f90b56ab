// Bot movement: the movement state of each bot, the choice of the next
// reachability towards a goal and its timeout, the routines that turn one
// reachability into this frame's elementary actions, and the route queries
// built on the same choice.
#include <cmath>
#include <cstring>

#include "botlib/be_ai_move.h"
#include "botlib/be_ea.h"
#include "botlib/bl_aas_local.h"

// One bot's movement state.
struct botMoveState_t {
    // BotMoveStateInit overwrites the fields from here to viewangles with the caller's values. The
    // ones from areanum down carry over between calls and hold what the bot was doing, except that
    // Init also replaces a few bits of moveflags.
    float origin[3];
    float velocity[3];
    float viewoffset[3];
    int entitynum;
    int client;
    // Seconds covered by one frame of movement. It scales how far ahead a barrier jump is tested,
    // how far back a jump pad is searched for, and how fast a blocked bot uses up its timeout.
    float thinktime;
    int presencetype;
    float viewangles[3];
    // Refreshed by BotMoveTowardGoal only on the ground, in liquid or at a ladder; in the air it
    // keeps its last value.
    int areanum;
    // The area in which the current reachability was chosen. Leaving it ends the use of most
    // reachability types, and while the goal area stays the same BotPickReachability refuses to
    // lead back into it.
    int lastareanum;
    int lastgoalareanum;
    // The reachability being followed, 0 for none. The air routines go on with it after the bot
    // leaves the ground.
    int lastreachnum;
    // Place and time of the last completed move; together they give the speed test that decides
    // whether a reachability may be kept.
    float lastorigin[3];
    float lastmovetime;
    // The bot's area when the reachability was picked. The jump run-up must stay inside it, and a
    // grapple approach that leaves it is given up.
    int reachareanum;
    // BMF_ bits. Some are replaced by BotMoveStateInit, some are worked out anew in
    // BotMoveTowardGoal, and the grapple and barrier jump bits persist until the code here clears
    // them.
    int moveflags;
    // Set once the run to a jump or the rocket jump itself has begun, and cleared by every new
    // pick on the ground. While it is 0, AirJump and AirRocketJump do nothing.
    int jumpreachnum;
    // When the hook last showed movement or pull. A value other than 0 also makes
    // BotMoveTowardGoal send "hookoff" once the bot follows something other than a grapple
    // reachability.
    float hookseentime;
    // Level distance to the reachability's end at the last hook check, set to 999999 on firing so
    // that the first check counts as coming nearer.
    float lasthookdist;
    // A point on the AAS_WorldTime clock, not a duration. Routines set it to 0 to force a new pick
    // on the next ground frame.
    float reachtimeout;
    int avoidreachnum;
    float avoidreachtime;
    int avoidreachtries;
    // The reachability being followed, the nearest the bot has come to its
    // end and when it last came nearer; picking the same one again does not
    // restart the count.
    int progressreachnum;
    // Straight distance from the bot to the reachability's end, heights included, at the best
    // moment so far.
    float progressdist;
    float progresstime;
    // Set when a move made no progress, with the goal area it was for: every
    // move towards that goal reports failure until the caller re-plans
    // (resets the state or its avoided reachabilities, or sets another goal),
    // so that a caller that missed one failure frame still hears of it.
    int noprogress;
    int noprogressgoal;
    // A bot in the air with no reachability to finish: where and since when
    // it has stayed (a body held on an edge that is no ground never lands).
    float stalledorigin[3];
    float stalledtime;
    // Tells whether stalledorigin and stalledtime hold a running count; 0 makes the next check in
    // the air start one.
    int stalled;
};

namespace {

// Valid handles run from 1 to this number.
constexpr int MAX_MOVE_STATES = zaln::kBotLibMaxHandles;
constexpr int MAX_MOVER_MODELS = 256;
constexpr int MOVER_PLAT = 1;
constexpr int MOVER_BOBBING = 2;
constexpr int ENTITY_WORLD = 1022;
constexpr int ENTITY_NONE = 1023;
// Passed as the step filter when a pick starts from a jump pad, so that a reachability needing
// other travel flags is turned down.
constexpr int TRAVELFLAG_JUMPPAD = 0x40000;

// Slot h - 1 belongs to handle h. A null slot is free; the table owns the memory of the others.
botMoveState_t *moveStates[MAX_MOVE_STATES];
// Indexed by model number: 0 for a model that is no mover, else MOVER_PLAT or MOVER_BOBBING.
int moverModels[MAX_MOVER_MODELS];
// Step height, barrier height and gravity of the movement routines: their
// own values, apart from the prediction's physics. The multiplayer programs
// never set them, so they stay 0; the single-player program reads them at
// every library set-up (BotSetupMoveAISettings).
float moveStepHeight = 0, moveBarrierHeight = 0, moveGravity = 0;

// ---------------------------------------------------------------------------
// Small vector helpers.

float Dot(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void Copy(const float *a, float *out) {
    for (int i = 0; i < 3; i++) out[i] = a[i];
}
void Sub(const float *a, const float *b, float *out) {
    for (int i = 0; i < 3; i++) out[i] = a[i] - b[i];
}
float Length(const float *a) { return std::sqrt(Dot(a, a)); }
// Returns the length from before the scaling. A zero vector stays zero instead of being divided by
// 0, so a bot exactly at its target gets a zero direction.
float Normalize(float *a) {
    const float l = Length(a);
    if (l > 0) {
        for (int i = 0; i < 3; i++) a[i] /= l;
    }
    return l;
}
float Distance(const float *a, const float *b) {
    float d[3];
    Sub(a, b, d);
    return Length(d);
}
void Zero(float *a) { a[0] = a[1] = a[2] = 0; }
void Angles(const float *dir, float *angles) { Vec3_ToAngles(dir, angles); }
// A speed that falls off near the target: 10 units away gives 60, and from 60 units on it stays at
// 360.
float Min6(float x) { return 6 * (x < 60 ? x : 60); }
// The same idea for riding a mover: 25 units away gives 100, and from 100 units on it stays at
// 400.
float Min4(float x) { return 4 * (x < 100 ? x : 100); }

// The horizontal part of b - a, its length returned.
float Horizontal(const float *to, const float *from, float *out) {
    out[0] = to[0] - from[0];
    out[1] = to[1] - from[1];
    out[2] = 0;
    return Length(out);
}

// The level unit direction from one point towards another; the level
// distance between them returned.
float HeadingTo(const float *to, const float *from, float *dir) {
    // When the two points lie straight above each other the distance is 0 and dir stays a zero
    // vector, so the sign tests on dot products in the callers come out false.
    const float d = Horizontal(to, from, dir);
    Normalize(dir);
    return d;
}

// The common check of the handle functions: a number out of range or a free slot prints a message
// and gives null, on which the callers return without touching anything. Handle 0, which
// BotMoveStateAlloc returns for a full table, is rejected too.
botMoveState_t *State(int handle) {
    if (handle <= 0 || handle > MAX_MOVE_STATES) {
        blImport.Print(BPT_FATAL, "move state handle %d out of range\n", handle);
        return nullptr;
    }
    if (!moveStates[handle - 1]) {
        blImport.Print(BPT_FATAL, "invalid move state %d\n", handle);
        return nullptr;
    }
    return moveStates[handle - 1];
}

// Number 0 stands for no reachability and gives null, so a stored number can be passed in
// unchecked and the result tested instead. The pointer leads straight into the loaded world's
// data.
const botReachability_t *Reach(int num) {
    if (num <= 0 || num >= aasWorld->count[AASLUMP_REACHABILITY]) return nullptr;
    return &AAS_REACH(aasWorld)[num];
}

// The low 24 bits are the travel type; what the upper 8 bits carry is masked off, so 0x1000002
// reads as type 2.
int ReachType(const botReachability_t &r) { return r.traveltype & 0xffffff; }

// Area 0 means no area and is refused along with numbers past the end of the lump.
bool AreaValid(int area) { return area > 0 && area < aasWorld->count[AASLUMP_AREAS]; }

// Issues the move and reports its direction to the caller in movedir. Code that calls BotAct_Move
// directly has to fill movedir itself or leave it zero.
void Move(botMoveState_t *ms, botMoveResult_t *result, const float *dir, float speed) {
    BotAct_Move(ms->client, dir, speed);
    Copy(dir, result->movedir);
}

botTraceResult_t WorldTrace(const float *start, const float *mins, const float *maxs, const float *end, int pass,
                            int contents) {
    botTraceResult_t trace{};
    blImport.Trace(&trace, start, mins, maxs, end, pass, contents);
    return trace;
}

// True for a hit on something other than the world. A trace that starts in solid says nothing
// reliable about what lies ahead, so it does not count.
bool HitsEntity(const botTraceResult_t &t) {
    return !t.startsolid && t.fraction < 1 && t.entityNum != ENTITY_WORLD && t.entityNum != ENTITY_NONE &&
           t.entityNum != -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// States and handles.

int BotMoveStateAlloc() {
    // Takes the first free slot; the handle is the slot number plus one, which leaves 0 free to
    // mean that the table is full.
    for (int i = 0; i < MAX_MOVE_STATES; i++) {
        if (moveStates[i]) continue;
        // Cleared memory is a valid starting state: no reachability, no goal area, no flags and no
        // running counts.
        moveStates[i] = static_cast<botMoveState_t *>(BotMem_Cleared(sizeof(botMoveState_t)));
        return i + 1;
    }
    return 0;
}

// The slot is set to null after freeing, so the old handle is reported as invalid until
// BotMoveStateAlloc gives the slot out again.
void BotMoveStateFree(int handle) {
    if (!State(handle)) return;
    BotMem_Free(moveStates[handle - 1]);
    moveStates[handle - 1] = nullptr;
}

// Clears client and entity numbers along with everything else, so BotMoveStateInit has to fill the
// state again before the next move, or its actions go to client 0.
void BotMoveStateReset(int handle) {
    if (botMoveState_t *ms = State(handle)) *ms = botMoveState_t{};
}

void BotMoveStateInit(int handle, const botMoveInit_t *init) {
    botMoveState_t *ms = State(handle);
    if (!ms || !init) return;
    Copy(init->origin, ms->origin);
    Copy(init->velocity, ms->velocity);
    Copy(init->viewoffset, ms->viewoffset);
    ms->entitynum = init->entitynum;
    ms->client = init->client;
    ms->thinktime = init->thinktime;
    ms->presencetype = init->presencetype;
    Copy(init->viewangles, ms->viewangles);
    // The caller decides these bits: one missing from initflags is cleared even if it was set
    // before. Bits outside the mask, such as the grapple and barrier jump ones, survive the call.
    constexpr int taken = BMF_ON_GROUND | BMF_TELEPORTED | BMF_WATER_JUMP | BMF_WALK;
    ms->moveflags = (ms->moveflags & ~taken) | (init->initflags & taken);
}

// The way for a caller to re-plan: with lastreachnum at 0 the next ground frame makes a fresh
// pick, with lastareanum at 0 no direction is barred as a way back, and the standing failure
// report ends.
void BotAvoidReachReset(int handle) {
    botMoveState_t *ms = State(handle);
    if (!ms) return;
    ms->avoidreachnum = 0;
    ms->avoidreachtime = 0;
    ms->avoidreachtries = 0;
    ms->lastareanum = ms->lastgoalareanum = ms->lastreachnum = 0;
    ms->noprogress = 0;
    ms->stalled = 0;
}

// Clearing the time makes a second call in a row do nothing, so one call takes back at most one
// try.
void BotAvoidReachResetLast(int handle) {
    botMoveState_t *ms = State(handle);
    if (!ms || !(ms->avoidreachtime > 0)) return;
    ms->avoidreachtime = 0;
    if (ms->avoidreachtries > 0) ms->avoidreachtries--;
}

// Milder than BotAvoidReachReset: the reachability in use, its area and the standing failure
// report stay as they are.
void BotAvoidReachClear(int handle) {
    botMoveState_t *ms = State(handle);
    if (!ms) return;
    ms->avoidreachnum = 0;
    ms->avoidreachtries = 0;
}

// Handles that callers still hold are reported as invalid by State afterwards, because each slot
// is set to null.
void BotMoveStatesShutdown() {
    for (botMoveState_t *&ms : moveStates) {
        BotMem_Free(ms);
        ms = nullptr;
    }
}

// Rebuilds the table from the entity text, starting from zero so that movers of an earlier map do
// not linger. BotMoveTowardGoal and BotMoveAreaUnder rely on it to recognise a lift or bobbing
// platform underfoot.
void BotMarkMoverModels() {
    std::memset(moverModels, 0, sizeof(moverModels));
    for (int ent = AAS_BSPEntityNext(0); ent; ent = AAS_BSPEntityNext(ent)) {
        char classname[128], model[128];
        if (!AAS_BSPEntityValue(ent, "classname", classname, sizeof(classname))) continue;
        if (!AAS_BSPEntityValue(ent, "model", model, sizeof(model))) continue;
        // Inline models are written as "*12": skipping the first character leaves 12.
        const long number = model[0] ? std::strtol(model + 1, nullptr, 10) : 0;
        // Keeps the index inside moverModels. The test comes before the class is looked at, so an
        // entity that is no mover can cause the message too.
        if (number < 0 || number >= MAX_MOVER_MODELS) {
            blImport.Print(BPT_MESSAGE, "entity %s model number out of range\n", classname);
            continue;
        }
        if (!std::strcmp(classname, "func_bobbing")) moverModels[number] = MOVER_BOBBING;
        else if (!std::strcmp(classname, "func_plat")) moverModels[number] = MOVER_PLAT;
    }
}

int BotSetupMoveAISettings() {
    // The entity text held now: none before the first map load, so the
    // table stays clear until BotLoadMap marks it.
    BotMarkMoverModels();
    // Copied once per call: a later change of these library variables has no effect on movement
    // until this runs again. The strings are the defaults for variables that have no value yet.
    moveStepHeight = LibVar_ValueOrDefault("sv_step", "18");
    moveBarrierHeight = LibVar_ValueOrDefault("sv_maxbarrier", "32");
    moveGravity = LibVar_ValueOrDefault("sv_gravity", "800");
    return 0;
}

// The values in use now, which are 0 as long as BotSetupMoveAISettings has not run.
void BotMoveSettings(float *stepHeight, float *barrierHeight, float *gravity) {
    *stepHeight = moveStepHeight;
    *barrierHeight = moveBarrierHeight;
    *gravity = moveGravity;
}

// ---------------------------------------------------------------------------
// Areas and reachabilities on the way.

namespace {

// Probe ends around an origin, level by level: the single-player program
// reaches much further out.
struct nearbyProbes_t {
    // Offsets in z, tried in this order; the search ends at the first level that finds a usable
    // area.
    float heights[3];
    // How many rows of offsets are in use. The single-player table fills 4 of the 9, and the rest
    // must not be probed.
    int numOffsets;
    float offsets[9][2];
};
constexpr nearbyProbes_t NEARBY_PROBES = zaln::kIsSinglePlayer
    ? nearbyProbes_t{{200, 0, -200}, 4, {{256, 256}, {256, -256}, {-256, 256}, {-256, -256}}}
    : nearbyProbes_t{{24, 0, -24}, 9, {{16, 16}, {16, 0}, {16, -16}, {0, 16}, {0, 0}, {0, -16},
                                       {-16, 16}, {-16, 0}, {-16, -16}}};

}  // namespace

// Finds an area that has reachabilities, widening the search step by step: the point itself, a
// short line upwards, then a fan of probe lines. If nothing usable turns up it still returns an
// area the point or a probe touched, or 0, so a caller that needs reachabilities has to test the
// result again.
int BotNearbyReachArea(const float *origin) {
    int area = AAS_PointAreaNum(origin);
    if (AreaValid(area) && AAS_AreaReachability(area)) return area;
    int areas[10];
    float points[10][3];
    // Lifts the test a little, for an origin that lies on or just below the boundary of the area
    // above it.
    const float up[3] = {origin[0], origin[1], origin[2] + 4};
    int n = AAS_TraceAreas(origin, up, areas, points, 10);
    for (int i = 0; i < n; i++) {
        if (AreaValid(areas[i]) && AAS_AreaReachability(areas[i])) return areas[i];
    }
    // The first area any probe crosses, usable or not, kept as the last resort when the origin
    // itself is in no area.
    int firstCrossed = 0;
    for (float z : NEARBY_PROBES.heights) {
        // Starts afresh for each level, so the nearest area is chosen within one level only. A hit
        // 20 units off at the first level wins over one 5 units off at the next.
        float best = 999999;
        int bestArea = 0;
        for (int o = 0; o < NEARBY_PROBES.numOffsets; o++) {
            {
                const float x = NEARBY_PROBES.offsets[o][0], y = NEARBY_PROBES.offsets[o][1];
                const float end[3] = {origin[0] + x, origin[1] + y, origin[2] + z};
                // The limit of 10 must match the size of both arrays.
                n = AAS_TraceAreas(origin, end, areas, points, 10);
                for (int i = 0; i < n; i++) {
                    if (!firstCrossed && areas[i]) firstCrossed = areas[i];
                    if (!AreaValid(areas[i]) || !AAS_AreaReachability(areas[i])) continue;
                    // Measured to the point the trace reports for the area, not to the area's
                    // middle, so a large area close by is not put at a disadvantage.
                    const float d = Distance(points[i], origin);
                    if (d < best) {
                        best = d;
                        bestArea = areas[i];
                    }
                }
            }
        }
        if (bestArea) return bestArea;
    }
    return area ? area : firstCrossed;
}

// Tries each reachability leaving areanum and returns the number of the one with the lowest total
// time to the goal, or 0 if there is none. In multiplayer the total is the time from its end to
// the goal, its own time and the time from origin to its start: 120 + 30 + 10 = 160 loses to 100 +
// 40 + 15 = 155.
int BotPickReachability(const float *origin, int areanum, int, int lastgoalareanum, int lastareanum, const int *,
                        const botGoal_t *goal, int travelflags, int movetravelflags) {
    if (!AreaValid(areanum) || !goal || !AreaValid(goal->areanum)) return 0;
    // A bot that stands in such an area, or whose goal lies in one, gets the matching flag for
    // both the route and the step filter; otherwise the areas it has to pass could be ruled out.
    if (AAS_AreaIsNoEntry(areanum) || AAS_AreaIsNoEntry(goal->areanum)) {
        travelflags |= TRAVELFLAG_NOENTRY;
        movetravelflags |= TRAVELFLAG_NOENTRY;
    }
    if (AAS_AreaIsNoEntryB(areanum) || AAS_AreaIsNoEntryB(goal->areanum)) {
        travelflags |= TRAVELFLAG_NOENTRY2;
        movetravelflags |= TRAVELFLAG_NOENTRY2;
    }
    int best = 0, bestTime = 0;
    for (int r = AAS_NextAreaReachability(areanum, 0); r; r = AAS_NextAreaReachability(areanum, r)) {
        const botReachability_t *reach = Reach(r);
        if (!reach) break;
        // Stops the bot from swinging between two areas: while the goal is unchanged, the area of
        // the previous pick is no candidate. A new goal lifts the ban, since turning back may then
        // be right.
        if (goal->areanum == lastgoalareanum && reach->areanum == lastareanum) continue;
        if (!AreaValid(reach->areanum)) continue;
        const int need = AAS_TravelTypeFlag(ReachType(*reach)) | AAS_AreaTravelFlags(reach->areanum);
        // Every bit needed must be allowed. A need of 0x6 against allowed flags of 0x2 leaves 0x2,
        // which differs from 0x6, so the reachability is skipped.
        if ((need & movetravelflags) != need) continue;
        int t;
        if constexpr (zaln::kIsSinglePlayer) {
            // A dead end (other than the goal's own area, which ends the
            // route), or a route that turns straight back into this area, is
            // no candidate; the bot's place in the area is not part of the
            // cost.
            if (reach->areanum != goal->areanum && !AAS_AreaReachability(reach->areanum)) continue;
            t = AAS_TravelTimeToGoalAreaAvoiding(reach->areanum, reach->end, goal->areanum, travelflags, areanum);
            if (!t) continue;
            t += reach->traveltime;
        } else {
            int next;
            if (!AAS_AreaTravelTimeToGoalArea(reach->areanum, reach->end, goal->areanum, travelflags, &t, &next)) {
                continue;
            }
            // A time of 0 is treated as no route; let through, it would beat every real one.
            if (!t) continue;
            t += reach->traveltime + AAS_TravelTimeInArea(areanum, origin, reach->start);
        }
        // Only a strictly lower time replaces the choice, so of two equal ones the first in the
        // area's list is kept.
        if (!best || t < bestTime) {
            best = r;
            bestTime = t;
        }
    }
    return best;
}

// Seconds a reachability of this type may be used. BotMoveTowardGoal adds it to the present time
// for reachtimeout, and NoProgress uses it as the longest span without coming nearer. The pointer
// is read without a test, so it must not be null.
int BotReachTimeout(const botReachability_t *reach) {
    switch (ReachType(*reach)) {
    case BTT_WALK: case BTT_CROUCH: case BTT_BARRIER_JUMP: case BTT_JUMP: case BTT_WALK_OFF_LEDGE:
    case BTT_SWIM: case BTT_WATER_JUMP: case BTT_TELEPORT:
        return 5;
    case BTT_LADDER: case BTT_ROCKET_JUMP:
        return 6;
    case BTT_ELEVATOR: case BTT_JUMP_PAD: case BTT_FUNC_BOB:
        return 10;
    case BTT_GRAPPLE:
        return 8;
    default:
        blImport.Print(BPT_ERROR, "travel type %d not implemented yet\n", ReachType(*reach));
        return 8;
    }
}

// ---------------------------------------------------------------------------
// Shared routines of the travel types.

namespace {

// Traces the bot's box 3 units along dir and, if it meets an entity, marks it in the result. It
// neither stops nor changes the move; what to do about a blocked bot is left to the caller, though
// BotMoveTowardGoal shortens the timeout for it.
void DetectBlocker(botMoveState_t *ms, const float *dir, bool checkBottom, botMoveResult_t *result) {
    // The single-player movement never tests the planned move for obstacles.
    if constexpr (zaln::kIsSinglePlayer) return;
    float mins[3], maxs[3];
    AAS_PresenceTypeBoundingBox(ms->presencetype, mins, maxs);
    // For a mostly level move the box is raised at the bottom by the step height (by nothing while
    // that is 0) and lowered by 10 at the top, so that low ledges and what lies just overhead do
    // not count as obstacles.
    if (std::fabs(dir[2]) < 0.7f) {
        mins[2] += moveStepHeight;
        maxs[2] -= 10;
    }
    const float end[3] = {ms->origin[0] + 3 * dir[0], ms->origin[1] + 3 * dir[1], ms->origin[2] + 3 * dir[2]};
    botTraceResult_t trace = WorldTrace(ms->origin, mins, maxs, end, ms->entitynum, 0x2010001);
    if (HitsEntity(trace)) {
        result->blocked = 1;
        result->blockentity = trace.entityNum;
        return;
    }
    // What lies underfoot matters only when the bot is in no area with reachabilities, as when it
    // stands on top of some entity. In a usable area the ground is taken as it is.
    if (!checkBottom || (AreaValid(ms->areanum) && AAS_AreaReachability(ms->areanum))) return;
    const float down[3] = {ms->origin[0], ms->origin[1], ms->origin[2] - 3};
    trace = WorldTrace(ms->origin, mins, maxs, down, ms->entitynum, 0x10001);
    if (HitsEntity(trace)) {
        result->blocked = 1;
        result->blockentity = trace.entityNum;
        result->flags |= BMR_ON_OBSTACLE;
    }
}

// The move of most steps: what stands in the way (or underfoot) is marked
// in the result first, and the bot moves on regardless.
void MoveChecked(botMoveState_t *ms, botMoveResult_t *result, const float *dir, float speed) {
    DetectBlocker(ms, dir, true, result);
    Move(ms, result, dir, speed);
}

// Feels its way over an obstacle with three traces: up by the barrier height, ahead at that
// height, and down again to the bot's own level. It jumps only if the last one lands on something
// at least a step higher. False means that nothing was issued and the caller has to move by
// itself.
bool TryBarrierJump(botMoveState_t *ms, const float *dir, float speed) {
    const float up[3] = {ms->origin[0], ms->origin[1], ms->origin[2] + moveBarrierHeight};
    aasTraceResult_t trace = AAS_TraceBoundingBox(ms->origin, up, PRES_NORMAL, ms->entitynum);
    // Less headroom than a step leaves no room to get onto anything.
    if (trace.startsolid || trace.endpos[2] - ms->origin[2] < moveStepHeight) return false;
    float h[3] = {dir[0], dir[1], 0};
    Normalize(h);
    const float top[3] = {trace.endpos[0], trace.endpos[1], trace.endpos[2]};
    // Looks ahead half of what the bot covers in one frame: speed 400 and a think time of 0.1 give
    // 20 units.
    const float ahead[3] = {ms->origin[0] + h[0] * speed * ms->thinktime * 0.5f,
                            ms->origin[1] + h[1] * speed * ms->thinktime * 0.5f, top[2]};
    trace = AAS_TraceBoundingBox(top, ahead, PRES_NORMAL, ms->entitynum);
    if (trace.startsolid) return false;
    const float from[3] = {trace.endpos[0], trace.endpos[1], trace.endpos[2]};
    const float down[3] = {from[0], from[1], ms->origin[2]};
    trace = AAS_TraceBoundingBox(from, down, PRES_NORMAL, ms->entitynum);
    // A full-length trace found nothing to stand on, and a landing lower than a step can be walked
    // up without a jump.
    if (trace.startsolid || !(trace.fraction < 1) || trace.endpos[2] - ms->origin[2] < moveStepHeight) return false;
    BotAct_Jump(ms->client);
    BotAct_Move(ms->client, h, speed);
    // Lets BotMoveDirection go on steering while the bot is in the air from this jump.
    ms->moveflags |= BMF_BARRIER_JUMP;
    return true;
}

// Despite the name, the result is how far ahead the ground drops away, in steps of 8 up to 96, and
// 0 when no gap is found. Callers slow down, jump or refuse the move on a value above 0.
float GapLength(const float *origin, const float *hordir, int entnum) {
    const float down[3] = {origin[0], origin[1], origin[2] - 60};
    aasTraceResult_t trace = AAS_TraceBoundingBox(origin, down, PRES_CROUCH, entnum);
    // No floor within 60 units below the bot: the gap begins right here, reported as 1 because 0
    // means none.
    if (!(trace.fraction < 1)) return 1;
    float floorZ = trace.endpos[2] + 1;
    for (float d = 8; d <= 96; d += 8) {
        // Starts 24 above the floor found last, so that the probe follows slopes and stairs
        // instead of staying at the bot's height.
        const float start[3] = {origin[0] + d * hordir[0], origin[1] + d * hordir[1], floorZ + 24};
        const float end[3] = {start[0], start[1], start[2] - 48 - moveBarrierHeight};
        trace = AAS_TraceBoundingBox(start, end, PRES_CROUCH, entnum);
        // Ground or a wall rises here, which is no gap; the last known floor height stays the
        // reference for the next probe.
        if (trace.startsolid) continue;
        // With a step height of 18, a drop of more than 26 units counts as a gap, while stairs and
        // gentle slopes pass.
        if (trace.endpos[2] < floorZ - moveStepHeight - 8) {
            const float below[3] = {trace.endpos[0], trace.endpos[1], trace.endpos[2] - 20};
            // Contents that match the mask just below the bottom of the drop make the result 0, as
            // if there were no gap.
            return (blImport.PointContents(below) & 0x30) ? 0 : d;
        }
        floorZ = trace.endpos[2];
    }
    return 0;
}

// Plays the bot's flight forward to the moment it falls through the goal's height, then gives the
// direction and speed that make up for the miss there. It simulates 50 steps of 0.1 seconds, so a
// flight longer than 5 seconds gives false, and the callers then steer straight at the end
// instead.
bool AirSteer(const float *origin, const float *velocity, const float *goal, float *dir, float *speed) {
    float p[3], v[3];
    Copy(origin, p);
    // From here on v is the distance per step, not per second, which is why gravity is multiplied
    // by 0.01 (0.1 squared): 800 takes 8 units off each step's rise.
    for (int i = 0; i < 3; i++) v[i] = velocity[i] * 0.1f;
    for (int step = 0; step < 50; step++) {
        v[2] -= moveGravity * 0.01f;
        if (v[2] < 0 && p[2] + v[2] < goal[2]) {
            // The share of this step at which the goal's height is reached: 6 units above it and
            // falling 24 in the step gives 0.25, so p moves on by a quarter of v.
            const float f = (goal[2] - p[2]) / v[2];
            for (int i = 0; i < 3; i++) p[i] += v[i] * f;
            Sub(goal, p, dir);
            // p now has the goal's height, so the miss is level. A miss of 10 units asks for speed
            // 130, and from 32 units on it stays at 416.
            const float d = Normalize(dir);
            *speed = 13 * (d < 32 ? d : 32);
            return true;
        }
        for (int i = 0; i < 3; i++) p[i] += v[i];
    }
    Zero(dir);
    *speed = 400;
    return false;
}

// For lifts and bobbing platforms facenum holds the model number in its low 16 bits; the high 16
// are read as spawn flags in FuncBobStartEnd.
int MoverModel(const botReachability_t &r) { return r.facenum & 0xffff; }

// The point to head for when boarding: the middle of the mover where it stands now, at the height
// of the reachability's start. The caller's heading thus follows the mover as it moves.
void MoverCentre(const botReachability_t &r, float *centre) {
    const int model = MoverModel(r);
    const float zero[3] = {0, 0, 0};
    float mins[3], maxs[3], origin[3];
    AAS_BSPModelBounds(model, zero, mins, maxs, origin);
    // The lookup puts the mover's present place over the origin that AAS_BSPModelBounds filled in;
    // if it fails there is only a message, and the function goes on.
    if (!AAS_EntityOriginByModel(model, origin)) blImport.Print(BPT_MESSAGE, "no entity with model %d\n", model);
    for (int i = 0; i < 2; i++) centre[i] = origin[i] + (mins[i] + maxs[i]) * 0.5f;
    centre[2] = r.start[2];
}

// Where the reachability's mover stands now and its model's bounds; false,
// with a message, when no entity has that model.
bool MoverPlace(const botReachability_t &r, float *origin, float *mins, float *maxs) {
    const int model = MoverModel(r);
    // On failure the bounds are left unwritten, so callers must test the return value before
    // reading them.
    if (!AAS_EntityOriginByModel(model, origin)) {
        blImport.Print(BPT_MESSAGE, "no entity with model %d\n", model);
        return false;
    }
    const float zero[3] = {0, 0, 0};
    float unused[3];
    AAS_BSPModelBounds(model, zero, mins, maxs, unused);
    return true;
}

// Needs both tests: the bot within 16 units of the mover's outline, and a box traced down from 24
// above to 48 below it that meets an entity with this very model. Another entity lying on the
// platform makes the answer false.
bool StandsOnMover(botMoveState_t *ms, const botReachability_t &r) {
    const int model = MoverModel(r);
    float origin[3], mins[3], maxs[3];
    if (!MoverPlace(r, origin, mins, maxs)) return false;
    for (int i = 0; i < 2; i++) {
        if (ms->origin[i] > origin[i] + maxs[i] + 16 || ms->origin[i] < origin[i] + mins[i] - 16) return false;
    }
    const float boxMins[3] = {-16, -16, -8}, boxMaxs[3] = {16, 16, 8};
    const float up[3] = {ms->origin[0], ms->origin[1], ms->origin[2] + 24};
    const float down[3] = {ms->origin[0], ms->origin[1], ms->origin[2] - 48};
    const botTraceResult_t trace = WorldTrace(up, boxMins, boxMaxs, down, ms->entitynum, 0x10001);
    return !trace.startsolid && !trace.allsolid && trace.entityNum != ENTITY_NONE &&
           AAS_EntityModelNum(trace.entityNum) == model;
}

// Gives three points on the platform's line of travel: its two ends and where its middle is now.
// The callers compare distances between them to see whether it is at the boarding or the exit end.
void FuncBobStartEnd(const botReachability_t &r, float *start, float *end, float *origin) {
    const int model = MoverModel(r);
    float entOrigin[3];
    if (!AAS_EntityOriginByModel(model, entOrigin)) {
        blImport.Print(BPT_MESSAGE, "BotFuncBobStartEnd: no entity with model %d\n", model);
        // With all three points at zero, the distances the callers work out are 0.
        Zero(start);
        Zero(end);
        Zero(origin);
        return;
    }
    const float zero[3] = {0, 0, 0};
    float mins[3], maxs[3], unused[3], c[3];
    AAS_BSPModelBounds(model, zero, mins, maxs, unused);
    for (int i = 0; i < 3; i++) c[i] = (mins[i] + maxs[i]) * 0.5f;
    // The unsigned cast keeps a set top bit from being smeared over the result by the shift.
    const int spawnflags = static_cast<int>(static_cast<uint32_t>(r.facenum) >> 16);
    // Bit 1 means travel along x, bit 2 along y, neither along z; with both set, x wins.
    const int axis = (spawnflags & 1) ? 0 : (spawnflags & 2) ? 1 : 2;
    Copy(c, start);
    Copy(c, end);
    Copy(c, origin);
    // The two ends share one number. For 0x0040FFC0 the high half gives a start of 64, and the low
    // half, made signed again by the cast to int16_t, gives an end of -64.
    start[axis] = static_cast<float>(r.edgenum >> 16);
    end[axis] = static_cast<float>(static_cast<int16_t>(r.edgenum & 0xffff));
    origin[axis] += entOrigin[axis];
}

// The lift counts as down when its top is below the reachability's start. Without an entity for
// the model the answer is false, and MoveRideElevator keeps waiting.
bool ElevatorDown(const botReachability_t &r) {
    float origin[3], mins[3], maxs[3];
    return MoverPlace(r, origin, mins, maxs) && r.start[2] > origin[2] + maxs[2];
}

// The direction of a move, horizontal unless swimming.
float MoveVector(const botMoveState_t *ms, const float *to, float *out) {
    Sub(to, ms->origin, out);
    // On foot the height difference must not count: a target straight overhead then gives distance
    // 0 rather than a pull upwards.
    if (!(ms->moveflags & BMF_SWIMMING)) out[2] = 0;
    return Normalize(out);
}

// ---------------------------------------------------------------------------
// Ground routines.

botMoveResult_t MoveWalk(botMoveState_t *ms, const botReachability_t &r) {
    botMoveResult_t result{};
    float h[3];
    float dist = HeadingTo(r.start, ms->origin, h);
    DetectBlocker(ms, h, true, &result);
    // Close to the start the bot already heads for the end, so that it walks through instead of
    // slowing down and turning on the spot.
    if (dist < 32) dist = HeadingTo(r.end, ms->origin, h);
    // The distance can only be under 20 after the switch above, so this means close to the end:
    // the bot ducks just before it enters an area that has no room to stand.
    if (AreaValid(r.areanum) && AAS_AreaCrouchOnly(r.areanum) && dist < 20) BotAct_Crouch(ms->client);
    const float gap = GapLength(ms->origin, h, ms->entitynum);
    float speed;
    if (ms->moveflags & BMF_WALK) {
        BotAct_Walk(ms->client);
        speed = gap > 0 ? 20 + gap : 200;
    } else {
        // Slows down in front of a gap: one found 8 units ahead gives speed 56, one 96 units ahead
        // 232. Walking bots use 28 and 116 for the same cases.
        speed = gap > 0 ? 40 + 2 * gap : 400;
    }
    Move(ms, &result, h, speed);
    return result;
}

// Ducks on every frame and heads straight for the end, since both sides of the passage may be low.
botMoveResult_t MoveCrouch(botMoveState_t *ms, const botReachability_t &r) {
    botMoveResult_t result{};
    float h[3];
    HeadingTo(r.end, ms->origin, h);
    DetectBlocker(ms, h, true, &result);
    BotAct_Crouch(ms->client);
    Move(ms, &result, h, 400);
    return result;
}

botMoveResult_t MoveBarrierJump(botMoveState_t *ms, const botReachability_t &r) {
    botMoveResult_t result{};
    float h[3];
    const float d = HeadingTo(r.start, ms->origin, h);
    DetectBlocker(ms, h, false, &result);
    // Within 9 units of the start the jump goes along the line from start to end, not from the
    // bot's own place, so that a small offset does not turn it away from the ledge. Before that
    // the bot slows as it comes near.
    if (d < 9) {
        BotAct_Jump(ms->client);
        float k[3];
        HeadingTo(r.end, r.start, k);
        Move(ms, &result, k, 360);
    } else {
        Move(ms, &result, h, Min6(d));
    }
    return result;
}

botMoveResult_t MoveJumpGap(botMoveState_t *ms, const botReachability_t &r, int reachnum) {
    botMoveResult_t result{};
    float runStart[3], h[3], run[3];
    AAS_JumpRunStart(&r, runStart);
    HeadingTo(runStart, r.start, h);
    // The run-up may be up to 80 units long, pointing away from the start towards the place
    // AAS_JumpRunStart gives; only the direction of that place is used.
    for (int i = 0; i < 3; i++) run[i] = r.start[i] + 80 * h[i];
    // Shortens the run-up to the part inside the area where the reachability was picked. If the
    // probe at 40 units is the first one outside, k is 30 and the run begins 30 units from the
    // start.
    for (int k = 0; k < 80; k += 10) {
        const float probe[3] = {r.start[0] + (k + 10) * h[0], r.start[1] + (k + 10) * h[1], r.start[2] + 2};
        if (AAS_PointAreaNum(probe) != ms->reachareanum) {
            for (int i = 0; i < 3; i++) run[i] = r.start[i] + k * h[i];
            break;
        }
    }
    float u1[3], u2[3];
    const float d1 = HeadingTo(ms->origin, r.start, u1);
    const float d2 = HeadingTo(ms->origin, run, u2);
    // The run begins once the bot is within 5 units of its starting point, or already stands
    // between that point and the jump: seen from the two, it then lies in opposite directions and
    // the dot product nears -1.
    if (Dot(u1, u2) < -0.8f || d2 < 5) {
        float dir[3];
        HeadingTo(r.end, ms->origin, dir);
        // Jumps in the last 24 units before the edge, with a delayed jump between 24 and 32.
        // Further back the bot only runs.
        if (d1 < 24) BotAct_Jump(ms->client);
        else if (d1 < 32) BotAct_DelayedJump(ms->client);
        Move(ms, &result, dir, 600);
        // Set from the first frame of the run, so AirJump steers even if the bot leaves the ground
        // before the jump was issued.
        ms->jumpreachnum = reachnum;
    } else {
        float dir[3];
        HeadingTo(run, ms->origin, dir);
        Move(ms, &result, dir, 5 * (d2 < 80 ? d2 : 80));
    }
    return result;
}

// A ladder view along v: turned round when v points down, made horizontal.
void LadderView(const float *v, float *out) {
    // On the way down the bot faces as it would when climbing up: a direction of (1, 0, -1) gives
    // a view along (-1, 0, 0).
    const float sign = v[2] < 0 ? -1.0f : 1.0f;
    out[0] = sign * v[0];
    out[1] = sign * v[1];
    out[2] = 0;
    Normalize(out);
}

// The point of the line through a and b nearest to p (a itself when the
// two coincide).
void NearestOnLine(const float *p, const float *a, const float *b, float *out) {
    // A ladder with no level offset gives two equal points once both are brought to the bot's
    // height, and a line of no length has no direction to project onto.
    if (a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) Copy(a, out);
    else Vec3_ProjectOntoLine(p, a, b, out);
}

// The single-player ladder: lines the bot up square with the ladder on the
// ground, and on it climbs up or down correcting its drift sideways.
[[maybe_unused]] botMoveResult_t MoveClimbLadderLinedUp(botMoveState_t *ms, const botReachability_t &r) {
    botMoveResult_t result{};
    // Touching the ladder, or off the ground for any other reason, counts as climbing. Otherwise
    // the bot is still walking up to it.
    if ((ms->moveflags & BMF_AGAINST_LADDER) || !(ms->moveflags & BMF_ON_GROUND)) {
        float d[3], w[3];
        Sub(r.end, r.start, d);
        Normalize(d);
        LadderView(d, w);
        Angles(w, result.idealviewangles);
        const float zero[3] = {0, 0, 0};
        BotAct_Move(ms->client, zero, 0);
        if (d[2] < 0) BotAct_SetBit40(ms->client);
        else BotAct_MoveForward(ms->client);
        // Takes a point 18 units ahead of the bot along its view and compares it with the ladder's
        // line at the same height. An error of more than 2 units sets one of two action bits,
        // depending on which side of the view the line lies.
        const float a[3] = {ms->origin[0] + 18 * w[0], ms->origin[1] + 18 * w[1], ms->origin[2] + 18 * w[2]};
        const float lineStart[3] = {r.start[0], r.start[1], ms->origin[2]};
        const float lineEnd[3] = {r.end[0], r.end[1], ms->origin[2]};
        float m[3], off[3];
        NearestOnLine(a, lineStart, lineEnd, m);
        Sub(m, a, off);
        if (Normalize(off) > 2) {
            float forward[3], right[3], up[3];
            Angles_ToVectors(result.idealviewangles, forward, right, up);
            if (Dot(off, right) > 0) BotAct_SetBit100(ms->client);
            else BotAct_SetBit80(ms->client);
        }
        result.flags |= BMR_MOVEMENT_VIEW;
        Copy(d, result.movedir);
        return result;
    }
    float h[3], p[3], onLine[3], v[3];
    HeadingTo(r.end, r.start, h);
    // The line of approach runs from 24 units before the ladder to its start. The bot first gets
    // onto that line, and within 8 units of it turns to the ladder's end, which brings it in
    // squarely.
    for (int i = 0; i < 3; i++) p[i] = r.start[i] - 24 * h[i];
    NearestOnLine(ms->origin, p, r.start, onLine);
    float dist = HeadingTo(onLine, ms->origin, v);
    if (dist < 8) {
        Sub(r.end, ms->origin, v);
        float view[3];
        LadderView(v, view);
        Angles(view, result.idealviewangles);
        result.flags |= BMR_MOVEMENT_VIEW;
        v[2] = 0;
        dist = Normalize(v);
    }
    // Runs from 100 up to 400 over the last 50 units: a distance of 20 gives 400 - (300 - 120) =
    // 220.
    Move(ms, &result, v, 400 - (300 - 6 * (dist < 50 ? dist : 50)));
    return result;
}

botMoveResult_t MoveClimbLadder(botMoveState_t *ms, const botReachability_t &r) {
    if constexpr (zaln::kIsSinglePlayer) return MoveClimbLadderLinedUp(ms, r);
    botMoveResult_t result{};
    if ((ms->moveflags & BMF_AGAINST_LADDER) || !(ms->moveflags & BMF_ON_GROUND)) {
        float d[3], view[3];
        Sub(r.end, r.start, d);
        Normalize(d);
        // Going down, the view is the exact opposite of the travel direction, so (0.6, 0, -0.8)
        // becomes (-0.6, 0, 0.8). Going up, it is the level part only.
        if (d[2] < 0) {
            for (int i = 0; i < 3; i++) view[i] = -d[i];
        } else {
            Copy(d, view);
            view[2] = 0;
        }
        Angles(view, result.idealviewangles);
        const float zero[3] = {0, 0, 0};
        // The climb is driven by the forward action along the view and not by a move direction, so
        // the caller has to apply the returned view, as BMR_MOVEMENT_VIEW asks.
        BotAct_Move(ms->client, zero, 0);
        BotAct_MoveForward(ms->client);
        result.flags |= BMR_MOVEMENT_VIEW;
        Copy(d, result.movedir);
        return result;
    }
    float h[3], target[3], d[3];
    HeadingTo(r.end, r.start, h);
    // Aims 24 units in front of the ladder first, and within 32 units of that point turns to the
    // end, so the bot meets the ladder from the front.
    for (int i = 0; i < 3; i++) target[i] = r.start[i] - 24 * h[i];
    float l = HeadingTo(target, ms->origin, d);
    if (l < 32) l = HeadingTo(r.end, ms->origin, d);
    Move(ms, &result, d, 200 + 4 * (l < 50 ? l : 50));
    return result;
}

botMoveResult_t MoveWalkOffLedge(botMoveState_t *ms, const botReachability_t &r) {
    botMoveResult_t result{};
    float toStart[3];
    Sub(r.start, ms->origin, toStart);
    Normalize(toStart);
    DetectBlocker(ms, toStart, true, &result);
    float across[3], h[3];
    const float e = Horizontal(r.end, r.start, across);
    const float d = Horizontal(r.start, ms->origin, h);
    float speed;
    // The heading back to the start points against the crossing direction, so the bot has passed
    // the edge: from here it goes along start to end instead of turning back. Only the sign of the
    // product matters, so the vectors need no scaling.
    if (d < 72 && Dot(h, across) < 0) {
        Copy(across, h);
        Normalize(h);
        // A landing almost straight below needs just a nudge over the edge; a further one needs
        // the speed that AAS_JumpHorizontalSpeed works out for a fall without an upward start,
        // with 400 if it finds none.
        if (e < 20) {
            speed = zaln::kIsSinglePlayer ? 200 : 100;
        } else if (!AAS_JumpHorizontalSpeed(0, r.start, r.end, &speed)) {
            speed = 400;
        }
        BotAct_Crouch(ms->client);
    } else {
        Normalize(h);
        if constexpr (zaln::kIsSinglePlayer) {
            // Slower to the edge than at full tilt, never to a stop.
            if (e < 20) speed = 400 - (256 - 4 * (d < 64 ? d : 64)) * 0.5f;
            else speed = d < 128 ? (d / 128 * 0.5f + 0.5f) * 400 : 400;
        } else {
            // At 32 units from the edge a steep drop gives 272. The other branch falls off in
            // proportion, so 64 units away gives 200.
            if (e < 20) speed = 144 + 4 * (d < 64 ? d : 64);
            else speed = d < 128 ? d * 400 / 128 : 400;
        }
    }
    MoveChecked(ms, &result, h, speed);
    return result;
}

botMoveResult_t MoveSwim(botMoveState_t *ms, const botReachability_t &r) {
    botMoveResult_t result{};
    float d[3];
    // Keeps the height difference, unlike the walking routines, because a swimmer has to be
    // steered up and down as well; the view follows the same direction.
    Sub(r.start, ms->origin, d);
    Normalize(d);
    MoveChecked(ms, &result, d, 400);
    Angles(d, result.idealviewangles);
    result.flags |= BMR_SWIM_VIEW;
    return result;
}

botMoveResult_t MoveWaterJump(botMoveState_t *ms, const botReachability_t &r) {
    botMoveResult_t result{};
    float d[3], h[3];
    Sub(r.end, ms->origin, d);
    // Lifts the aim by an amount that changes from frame to frame, so a bot stuck under a rim does
    // not push at the same spot each time.
    d[2] += 15 + 40 * BotLib_CRandom();
    Normalize(d);
    const float dist = Horizontal(r.end, ms->origin, h);
    // Moves forward along the view rather than in a given direction, so the view returned below is
    // what steers the bot. Within 40 units of the end it presses upwards as well.
    BotAct_MoveForward(ms->client);
    if (dist < 40) BotAct_MoveUp(ms->client);
    Angles(d, result.idealviewangles);
    result.flags |= BMR_MOVEMENT_VIEW;
    Copy(d, result.movedir);
    return result;
}

botMoveResult_t MoveTeleport(botMoveState_t *ms, const botReachability_t &r) {
    botMoveResult_t result{};
    // The teleport has happened, so there is nothing left to walk to: the empty result keeps the
    // bot from running back towards the entrance.
    if (ms->moveflags & BMF_TELEPORTED) return result;
    float d[3];
    const float dist = MoveVector(ms, r.start, d);
    MoveChecked(ms, &result, d, dist < 30 ? 200 : 400);
    if (ms->moveflags & BMF_SWIMMING) result.flags |= BMR_SWIM_VIEW;
    return result;
}

// On a lift or a bobbing platform: to the exit once level with it, else to
// the mover's middle.
void RideOnMover(botMoveState_t *ms, const botReachability_t &r, bool atExit, botMoveResult_t *result) {
    if (atExit) {
        float h[3];
        HeadingTo(r.end, ms->origin, h);
        // Tries a jump first, for a mover that stops short of the exit's height; without a ledge
        // to climb it simply runs off.
        if (!TryBarrierJump(ms, h, 100)) Move(ms, result, h, 400);
        return;
    }
    float c[3], h[3];
    MoverCentre(r, c);
    const float d = HeadingTo(c, ms->origin, h);
    // Within 10 units of the middle the bot stands still, which keeps it from shuffling about
    // during the ride.
    if (d > 10) Move(ms, result, h, Min4(d));
}

// Off the mover but near the exit: step off onto it.
bool StepOffMover(botMoveState_t *ms, const botReachability_t &r, botMoveResult_t *result) {
    // Distance in space, so a bot below or above the exit by 64 units or more goes on to wait or
    // board instead.
    if (Distance(r.end, ms->origin) >= 64) return false;
    float d[3];
    Sub(r.end, ms->origin, d);
    const float speed = Min6(Length(d));
    const bool swimming = ms->moveflags & BMF_SWIMMING;
    if (swimming || !TryBarrierJump(ms, d, 50)) {
        if (speed > 5) Move(ms, result, d, speed);
    }
    if (swimming) result->flags |= BMR_SWIM_VIEW;
    // Ends this reachability: the next ground frame finds its time run out and picks the way
    // onwards from the exit.
    ms->reachtimeout = 0;
    return true;
}

void WaitForMover(botMoveState_t *ms, const botReachability_t &r, botMoveResult_t *result) {
    float u1[3];
    const float d1 = MoveVector(ms, r.start, u1);
    const bool swimming = ms->moveflags & BMF_SWIMMING;
    DetectBlocker(ms, u1, false, result);
    // Walks to the start and stops within a unit of it, since a speed of 5 or less is not issued.
    // A swimming bot gets no move here.
    if (!swimming && !TryBarrierJump(ms, u1, 50) && Min6(d1) > 5) Move(ms, result, u1, Min6(d1));
    // Type and flag tell the caller that standing still is intended.
    result->type = 1;
    result->flags |= BMR_WAITING;
    if (swimming) result->flags |= BMR_SWIM_VIEW;
}

void BoardMover(botMoveState_t *ms, const botReachability_t &r, botMoveResult_t *result) {
    float u1[3], u2[3], c[3];
    const float d1 = MoveVector(ms, r.start, u1);
    MoverCentre(r, c);
    const float d2 = MoveVector(ms, c, u2);
    // Heads for the mover's middle as soon as the start is reached, the middle is nearer, or the
    // start lies in the opposite direction. This keeps a bot that is already past the start from
    // going back to it.
    const bool useCentre = d1 < 20 || d2 < d1 || Dot(u1, u2) < 0;
    const float *dir = useCentre ? u2 : u1;
    const float dist = useCentre ? d2 : d1;
    const bool swimming = ms->moveflags & BMF_SWIMMING;
    DetectBlocker(ms, dir, false, result);
    if (!swimming && !TryBarrierJump(ms, dir, 50)) Move(ms, result, dir, Min6(dist));
    if (swimming) result->flags |= BMR_SWIM_VIEW;
}

botMoveResult_t MoveRideElevator(botMoveState_t *ms, const botReachability_t &r) {
    botMoveResult_t result{};
    // The order of the tests matters: riding comes first, then stepping off near the exit, and
    // only a bot in neither place looks at whether the lift is down to wait or board.
    if (StandsOnMover(ms, r)) {
        const int level = static_cast<int>(std::fabs(ms->origin[2] - r.end[2]));
        // The height difference is cut to a whole number first: with a barrier height of 32, a
        // difference of 31.9 is level with the exit and 32.9 is not.
        RideOnMover(ms, r, level < moveBarrierHeight, &result);
        return result;
    }
    if (StepOffMover(ms, r, &result)) return result;
    if (!ElevatorDown(r)) WaitForMover(ms, r, &result);
    else BoardMover(ms, r, &result);
    return result;
}

botMoveResult_t MoveRideBobbing(botMoveState_t *ms, const botReachability_t &r) {
    botMoveResult_t result{};
    float bobStart[3], bobEnd[3], bobOrigin[3];
    FuncBobStartEnd(r, bobStart, bobEnd, bobOrigin);
    if (StandsOnMover(ms, r)) {
        // Leaves the platform when it is within 24 units of the exit end, but boards it further
        // down only within 16 units of the start, as it moves away again.
        RideOnMover(ms, r, Distance(bobOrigin, bobEnd) < 24, &result);
        return result;
    }
    if (StepOffMover(ms, r, &result)) return result;
    if (Distance(bobOrigin, bobStart) > 16) WaitForMover(ms, r, &result);
    else BoardMover(ms, r, &result);
    return result;
}

botMoveResult_t MoveRocketJump(botMoveState_t *ms, const botReachability_t &r, int reachnum) {
    botMoveResult_t result{};
    float h[3];
    const float d = HeadingTo(r.start, ms->origin, h);
    // On the start point the jump and the shot go out in the same frame, and the heading is turned
    // to the landing first, so that both the push and the view's yaw point there.
    if (d < 5) {
        HeadingTo(r.end, ms->origin, h);
        BotAct_Jump(ms->client);
        BotAct_Attack(ms->client);
        Move(ms, &result, h, 800);
        ms->jumpreachnum = reachnum;
    } else {
        Move(ms, &result, h, 5 * (d < 80 ? d : 80));
    }
    float angles[3];
    Angles(h, angles);
    // Straight down. The view is set on the approach as well, and the weapon chosen, so that both
    // are in place when the bot reaches the start.
    angles[0] = 90;
    BotAct_View(ms->client, angles);
    Copy(angles, result.idealviewangles);
    BotAct_SelectWeapon(ms->client, 5);
    result.flags |= BMR_VIEW_SET | BMR_MOVEMENT_WEAPON;
    result.weapon = 5;
    return result;
}

// The shorter way from b to a, between -180 and 180: for 350 and 10 the remainder of 340 becomes
// -20.
float AngleDelta(float a, float b) {
    float d = std::fmod(a - b, 360.0f);
    if (d > 180) d -= 360;
    if (d < -180) d += 360;
    return d;
}

botMoveResult_t MoveGrapple(botMoveState_t *ms, const botReachability_t &r) {
    botMoveResult_t result{};
    const float now = AAS_WorldTime();
    // After a release this keeps the hook off and the bot idle until BotMoveTowardGoal makes a new
    // pick and clears the flag.
    if (ms->moveflags & BMF_GRAPPLE_RESET) {
        BotAct_Command(ms->client, "hookoff");
        ms->moveflags &= ~BMF_GRAPPLE_ACTIVE;
        return result;
    }
    if (ms->moveflags & BMF_GRAPPLE_ACTIVE) {
        libVar_t *laserhook = LibVar_Ensure("laserhook", "0");
        // 0 for no hook found, 1 for one in flight, 2 for one resting within 32 units of the end.
        // With laserhook set the search is skipped and this stays 0.
        int state = 0;
        float h[3];
        const float dist = Horizontal(r.end, ms->origin, h);
        if (!laserhook->value) {
            // The hook's model index is never found, so every entity of
            // model 0 counts as a hook.
            for (int ent = AAS_EntityNextValid(0); ent; ent = AAS_EntityNextValid(ent)) {
                aasEntityInfoRecord_t info;
                AAS_EntityInfo(ent, &info);
                if (info.modelindex != 0) continue;
                if (Distance(info.origin, info.lastorigin) > 0) {
                    state = 1;
                    break;
                }
                if (Distance(info.origin, r.end) < 32) {
                    state = 2;
                    break;
                }
            }
        }
        if (state && dist < 48) {
            // Near the end and gaining less than 1 unit since the last check: the pull has done
            // its work, so the hook is let go and the next ground frame picks a new way.
            if (ms->lasthookdist - dist < 1) {
                BotAct_Command(ms->client, "hookoff");
                ms->reachtimeout = 0;
                ms->moveflags &= ~BMF_GRAPPLE_ACTIVE;
                ms->moveflags |= BMF_GRAPPLE_RESET;
            }
            ms->lasthookdist = dist;
        } else if (state == 1 || (state == 2 && dist <= ms->lasthookdist - 2)) {
            // A flying hook, or a pull of at least 2 units since the last check, restarts the
            // patience of 0.4 seconds that the next branch measures.
            ms->hookseentime = now;
            ms->lasthookdist = dist;
        } else if (ms->hookseentime < now - 0.4f) {
            // For more than 0.4 seconds the hook neither flew nor pulled: let go and give up this
            // reachability.
            BotAct_Command(ms->client, "hookoff");
            ms->moveflags &= ~BMF_GRAPPLE_ACTIVE;
            ms->moveflags |= BMF_GRAPPLE_RESET;
            ms->reachtimeout = 0;
        } else {
            ms->lasthookdist = dist;
        }
        return result;
    }
    // Set on every aiming frame, so the 0.4 seconds start when the hook is fired and not at some
    // earlier use.
    ms->hookseentime = now;
    float d[3], aim[3], eye[3];
    const float dist = MoveVector(ms, r.start, d);
    for (int i = 0; i < 3; i++) eye[i] = ms->origin[i] + ms->viewoffset[i];
    Sub(r.end, eye, aim);
    Angles(aim, result.idealviewangles);
    result.flags |= BMR_MOVEMENT_VIEW;
    // Fires only from within 5 units of the start, with pitch and yaw both within 2 degrees of the
    // aim. Until then the bot walks up, slowing inside 70 units, while the caller turns the view.
    if (dist < 5 && std::fabs(AngleDelta(result.idealviewangles[0], ms->viewangles[0])) < 2 &&
        std::fabs(AngleDelta(result.idealviewangles[1], ms->viewangles[1])) < 2) {
        BotAct_Command(ms->client, "hookon");
        ms->moveflags |= BMF_GRAPPLE_ACTIVE;
        ms->lasthookdist = 999999;
    } else {
        MoveChecked(ms, &result, d, dist < 70 ? 4 * dist : 400);
    }
    const int area = AAS_PointAreaNum(ms->origin);
    // The approach has left the area it was planned in, so the plan no longer fits and a new pick
    // is forced.
    if (area && area != ms->reachareanum) ms->reachtimeout = 0;
    return result;
}

botMoveResult_t MoveJumpPad(botMoveState_t *ms, const botReachability_t &r) {
    botMoveResult_t result{};
    float h[3];
    // Just runs onto the pad. Once the bot is in the air, BotMoveTowardGoal hands over to
    // AirJumpPad.
    HeadingTo(r.start, ms->origin, h);
    MoveChecked(ms, &result, h, 400);
    return result;
}

// ---------------------------------------------------------------------------
// In-air routines.

botMoveResult_t AirBarrierJump(botMoveState_t *ms, const botReachability_t &r) {
    botMoveResult_t result{};
    // Still rising fast: no push yet, as the bot would only press against the face of the barrier.
    if (!(ms->velocity[2] < 250)) return result;
    float k[3], target[3], d[3];
    HeadingTo(r.end, r.start, k);
    // Aims 32 units past the end, so that the bot comes down well on the ledge and not on its rim.
    for (int i = 0; i < 3; i++) target[i] = r.end[i] + 32 * k[i];
    const float dist = HeadingTo(target, ms->origin, d);
    MoveChecked(ms, &result, d, Min6(dist));
    return result;
}

botMoveResult_t AirJump(botMoveState_t *ms, const botReachability_t &r) {
    botMoveResult_t result{};
    if (!ms->jumpreachnum) return result;
    float h[3], k[3];
    const float d = HeadingTo(r.end, ms->origin, h);
    HeadingTo(r.end, r.start, k);
    // Once the bot has flown past the end but is still within 24 units of it, the heading turns
    // against the jump. It then stops pushing and lets itself drop there.
    if (!(Dot(h, k) < -0.5f && d < 24)) Move(ms, &result, h, 800);
    return result;
}

botMoveResult_t AirWalkOffLedge(botMoveState_t *ms, const botReachability_t &r) {
    botMoveResult_t result{};
    float d[3], v[3], aim[3], dir[3];
    Sub(r.end, ms->origin, d);
    DetectBlocker(ms, d, true, &result);
    const float l = Horizontal(r.end, ms->origin, v);
    if (l > 16) {
        Normalize(v);
        // Aims 16 units beyond the end while further away than that, so the correction does not
        // leave the bot short of the landing.
        for (int i = 0; i < 3; i++) aim[i] = r.end[i] + 16 * v[i];
    } else {
        Copy(r.end, aim);
    }
    float speed;
    if (!AirSteer(ms->origin, ms->velocity, aim, dir, &speed)) {
        HeadingTo(r.end, ms->origin, dir);
        speed = 400;
    }
    BotAct_Crouch(ms->client);
    Move(ms, &result, dir, speed);
    return result;
}

botMoveResult_t AirWaterJump(botMoveState_t *ms, const botReachability_t &r) {
    botMoveResult_t result{};
    const float below[3] = {ms->origin[0], ms->origin[1], ms->origin[2] - 32};
    // Nothing to do while the water jump itself carries the bot, or when the contents 32 units
    // below do not match the mask, as when the bot is already over dry ground.
    if ((ms->moveflags & BMF_WATER_JUMP) || !(blImport.PointContents(below) & 0x38)) return result;
    float d[3];
    Sub(r.end, ms->origin, d);
    d[0] += 10 * BotLib_CRandom();
    d[1] += 10 * BotLib_CRandom();
    d[2] += 70 + 10 * BotLib_CRandom();
    Normalize(d);
    Move(ms, &result, d, 400);
    Angles(d, result.idealviewangles);
    result.flags |= BMR_MOVEMENT_VIEW;
    return result;
}

botMoveResult_t AirElevator(botMoveState_t *ms, const botReachability_t &r) {
    botMoveResult_t result{};
    float c[3], b[3], t[3];
    MoverCentre(r, c);
    Sub(c, ms->origin, b);
    Sub(r.end, ms->origin, t);
    // Picks the mover's middle or the exit, whichever is nearer in height; the middle is taken at
    // the height of the reachability's start. A bot low in the shaft is thus drawn to the lift,
    // and one near the top to the exit.
    float *dir = std::fabs(t[2]) > std::fabs(b[2]) ? b : t;
    Normalize(dir);
    BotAct_Move(ms->client, dir, 300);
    return result;
}

botMoveResult_t AirRocketJump(botMoveState_t *ms, const botReachability_t &r) {
    botMoveResult_t result{};
    if (!ms->jumpreachnum) return result;
    float h[3];
    HeadingTo(r.end, ms->origin, h);
    Move(ms, &result, h, 800);
    return result;
}

botMoveResult_t AirJumpPad(botMoveState_t *ms, const botReachability_t &r) {
    botMoveResult_t result{};
    float dir[3], speed;
    if (!AirSteer(ms->origin, ms->velocity, r.end, dir, &speed)) {
        HeadingTo(r.end, ms->origin, dir);
        speed = 400;
    }
    MoveChecked(ms, &result, dir, speed);
    return result;
}

botMoveResult_t AirBobbing(botMoveState_t *ms, const botReachability_t &r) {
    botMoveResult_t result{};
    float bobStart[3], bobEnd[3], bobOrigin[3];
    FuncBobStartEnd(r, bobStart, bobEnd, bobOrigin);
    // With the platform at its far end the bot steers for the exit, otherwise back over the
    // platform's middle so that it lands on it again.
    if (Distance(bobOrigin, bobEnd) < 16) {
        float h[3];
        const float d = MoveVector(ms, r.end, h);
        if (Min6(d) > 5) Move(ms, &result, h, Min6(d));
        if (ms->moveflags & BMF_SWIMMING) result.flags |= BMR_SWIM_VIEW;
    } else {
        float centre[3], c[3];
        MoverCentre(r, centre);
        const float d = MoveVector(ms, centre, c);
        if (d > 5) Move(ms, &result, c, Min4(d));
    }
    return result;
}

// The ground routine of a travel type; false for a type without one.
bool GroundRoutine(botMoveState_t *ms, const botReachability_t &r, int reachnum, botMoveResult_t *out) {
    // Each routine returns a complete result. For an unknown type out is left untouched, and the
    // caller prints the message.
    switch (ReachType(r)) {
    case BTT_WALK: *out = MoveWalk(ms, r); return true;
    case BTT_CROUCH: *out = MoveCrouch(ms, r); return true;
    case BTT_BARRIER_JUMP: *out = MoveBarrierJump(ms, r); return true;
    case BTT_JUMP: *out = MoveJumpGap(ms, r, reachnum); return true;
    case BTT_LADDER: *out = MoveClimbLadder(ms, r); return true;
    case BTT_WALK_OFF_LEDGE: *out = MoveWalkOffLedge(ms, r); return true;
    case BTT_SWIM: *out = MoveSwim(ms, r); return true;
    case BTT_WATER_JUMP: *out = MoveWaterJump(ms, r); return true;
    case BTT_TELEPORT: *out = MoveTeleport(ms, r); return true;
    case BTT_ELEVATOR: *out = MoveRideElevator(ms, r); return true;
    case BTT_ROCKET_JUMP: *out = MoveRocketJump(ms, r, reachnum); return true;
    case BTT_GRAPPLE: *out = MoveGrapple(ms, r); return true;
    case BTT_JUMP_PAD: *out = MoveJumpPad(ms, r); return true;
    case BTT_FUNC_BOB: *out = MoveRideBobbing(ms, r); return true;
    default: return false;
    }
}

// Like GroundRoutine for a bot off the ground. Four types go on with their ground routine, while
// crouch and teleport answer with an empty result and true: nothing to steer, but no error either.
bool AirRoutine(botMoveState_t *ms, const botReachability_t &r, int reachnum, botMoveResult_t *out) {
    switch (ReachType(r)) {
    case BTT_WALK: case BTT_LADDER: case BTT_SWIM: case BTT_GRAPPLE:
        return GroundRoutine(ms, r, reachnum, out);
    case BTT_CROUCH: case BTT_TELEPORT: *out = botMoveResult_t{}; return true;
    case BTT_BARRIER_JUMP: *out = AirBarrierJump(ms, r); return true;
    case BTT_JUMP: *out = AirJump(ms, r); return true;
    case BTT_WALK_OFF_LEDGE: *out = AirWalkOffLedge(ms, r); return true;
    case BTT_WATER_JUMP: *out = AirWaterJump(ms, r); return true;
    case BTT_ELEVATOR: *out = AirElevator(ms, r); return true;
    case BTT_ROCKET_JUMP: *out = AirRocketJump(ms, r); return true;
    case BTT_JUMP_PAD: *out = AirJumpPad(ms, r); return true;
    case BTT_FUNC_BOB: *out = AirBobbing(ms, r); return true;
    default: return false;
    }
}

// A reachability that brings the bot no nearer its end for as long as it
// may be used has failed: a bot that stands, or walks to and fro, on its way
// would otherwise pick it again for ever. The next frame starts afresh.
bool NoProgress(botMoveState_t *ms, int reachnum, const botReachability_t &r, float now) {
    const float d = Distance(ms->origin, r.end);
    // The count restarts for another reachability or when the bot beats its best distance by more
    // than 1 unit, so tiny movements back and forth do not pass for progress.
    if (reachnum != ms->progressreachnum || d < ms->progressdist - 1) {
        ms->progressreachnum = reachnum;
        ms->progressdist = d;
        ms->progresstime = now;
        return false;
    }
    // A walk has 5 seconds: with the last gain at time 10, the check first reports failure just
    // after 15.
    if (!(now - ms->progresstime > BotReachTimeout(&r))) return false;
    // Both are cleared: without a reachability in use the next ground frame must pick again, and
    // the count starts anew even if the same one comes up.
    ms->progressreachnum = 0;
    ms->lastreachnum = 0;
    return true;
}

void MarkNoProgress(botMoveState_t *ms, const botGoal_t *goal) {
    ms->noprogress = 1;
    ms->noprogressgoal = goal->areanum;
}

// A bot in the air with no reachability has nothing to finish; one that
// stays where it is (less than a step away) for as long as a walk may take
// makes no progress either.
constexpr float STALLED_DISTANCE = 16;
// The same as BotReachTimeout gives for a walk; a change there belongs here too.
constexpr float STALLED_SECONDS = 5;
bool StalledInTheAir(botMoveState_t *ms, float now) {
    // Measured from where the count began, not from the last frame, so a slow steady drift of more
    // than 16 units restarts it.
    if (!ms->stalled || Distance(ms->origin, ms->stalledorigin) > STALLED_DISTANCE) {
        ms->stalled = 1;
        Copy(ms->origin, ms->stalledorigin);
        ms->stalledtime = now;
        return false;
    }
    if (!(now - ms->stalledtime > STALLED_SECONDS)) return false;
    // The next check starts a new count. The failure itself lives on in noprogress, which the
    // caller sets on true.
    ms->stalled = 0;
    return true;
}

// The single-player look-ahead: the end point of the first reachability on
// the route that saves more than 1.2 seconds on the one being followed (or
// the goal, when the route reaches it first). A route whose time stops
// falling gives no target, and the walk gives up after a bounded number of
// steps, so that a route of equal times cannot hold it.
constexpr int ROUTE_VIEW_MAX_STEPS = 200;
[[maybe_unused]] bool RouteViewTarget(const botReachability_t &first, const botGoal_t *goal, int travelflags,
                                      float *target) {
    // The first reachability already ends in the goal's area, so there is nothing further to look
    // for.
    if (first.areanum == goal->areanum) {
        Copy(goal->origin, target);
        return true;
    }
    int t0, next;
    if (!AAS_AreaTravelTimeToGoalArea(first.areanum, first.end, goal->areanum, travelflags, &t0, &next)) return false;
    const botReachability_t *cur = &first;
    int best = 999999;
    for (int step = 0; step < ROUTE_VIEW_MAX_STEPS; step++) {
        int t;
        if (!AAS_AreaTravelTimeToGoalArea(cur->areanum, cur->end, goal->areanum, travelflags, &t, &next)) return false;
        // Times must not rise from one step to the next; equal ones pass, which is why the number
        // of steps is bounded as well.
        if (t > best) return false;
        const botReachability_t *ahead = Reach(next);
        if (!ahead) return false;
        cur = ahead;
        best = t;
        if (cur->areanum == goal->areanum) {
            Copy(goal->origin, target);
            return true;
        }
        // Route times are in hundredths of a second. From a t0 of 500, a t of 370 saves 130, so
        // the target is the end of the reachability just stepped to.
        if (t0 - t > 120) {
            Copy(cur->end, target);
            return true;
        }
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// One frame of movement.

void BotMoveTowardGoal(botMoveResult_t *result, int handle, const botGoal_t *goal, int travelflags) {
    // Only these fields are cleared. The view angles, weapon and direction keep what the caller
    // had unless a routine's result replaces the whole structure, so the flags tell which of them
    // to use.
    result->failure = result->type = result->blocked = result->blockentity = result->traveltype = result->flags = 0;
    botMoveState_t *ms = State(handle);
    if (!ms) return;
    const float now = AAS_WorldTime();
    const botReachability_t *inUse = Reach(ms->lastreachnum);
    // The bot no longer follows a grapple reachability but a hook may still be out: release it, or
    // it would go on pulling the bot during other moves.
    if ((!inUse || ReachType(*inUse) != BTT_GRAPPLE) && ((ms->moveflags & BMF_GRAPPLE_ACTIVE) || ms->hookseentime != 0)) {
        BotAct_Command(ms->client, "hookoff");
        ms->moveflags &= ~BMF_GRAPPLE_ACTIVE;
        ms->hookseentime = 0;
    }
    if (!goal) {
        result->failure = 1;
        return;
    }
    // Another goal is a new plan.
    if (ms->noprogress && goal->areanum != ms->noprogressgoal) ms->noprogress = 0;
    // Worked out again below from the present origin. The ground bit is not cleared here, because
    // BotMoveStateInit already set it from the caller's flags.
    ms->moveflags &= ~(BMF_SWIMMING | BMF_AGAINST_LADDER);
    if (AAS_StandsOnGround(ms->origin, ms->presencetype, ms->entitynum)) ms->moveflags |= BMF_ON_GROUND;
    if (ms->moveflags & BMF_ON_GROUND) {
        float mins[3], maxs[3];
        AAS_PresenceTypeBoundingBox(ms->presencetype, mins, maxs);
        // Looks at what carries the bot. On a lift or platform it should follow that mover's
        // reachability, however it came to stand there.
        const float down[3] = {ms->origin[0], ms->origin[1], ms->origin[2] - 3};
        const botTraceResult_t trace = WorldTrace(ms->origin, mins, maxs, down, ms->entitynum, 0x10001);
        if (HitsEntity(trace)) {
            const int model = AAS_EntityModelindex(trace.entityNum);
            const int kind = model >= 0 && model < MAX_MOVER_MODELS ? moverModels[model] : 0;
            if (kind) {
                const int keepType = kind == MOVER_PLAT ? BTT_ELEVATOR : BTT_FUNC_BOB;
                inUse = Reach(ms->lastreachnum);
                // Already riding this same mover: keep the reachability and its timeout. Otherwise
                // the first one found for the model takes over with fresh time.
                if (!(inUse && ReachType(*inUse) == keepType && MoverModel(*inUse) == model)) {
                    const int found = AAS_ReachabilityForModel(0, model);
                    if (!found) {
                        if (blGlobals.developer) {
                            blImport.Print(BPT_MESSAGE, kind == MOVER_PLAT ? "client %d: on func_plat without reachability\n"
                                                                           : "client %d: on func_bobbing without reachability\n",
                                           ms->client);
                        }
                        // A mover that leads nowhere is reported as an obstacle, and the frame
                        // ends before a move is made or the last position is recorded.
                        result->flags |= BMR_ON_OBSTACLE;
                        result->blocked = 1;
                        result->blockentity = trace.entityNum;
                        return;
                    }
                    ms->lastreachnum = found;
                    ms->reachtimeout = now + BotReachTimeout(Reach(found));
                }
                result->flags |= kind == MOVER_PLAT ? BMR_ON_ELEVATOR : BMR_ON_FUNC_BOB;
            }
        }
    }
    if (AAS_PointInLiquid(ms->origin)) ms->moveflags |= BMF_SWIMMING;
    if (AAS_TouchingLadder(ms->origin, ms->areanum)) ms->moveflags |= BMF_AGAINST_LADDER;

    int used = 0;  // the reachability run on the ground this frame
    // Any of the three gives the bot enough hold to choose its way. Without them it can only
    // finish what it began.
    if (ms->moveflags & (BMF_ON_GROUND | BMF_SWIMMING | BMF_AGAINST_LADDER)) {
        ms->stalled = 0;
        ms->areanum = BotNearbyReachArea(ms->origin);
        if (ms->areanum == goal->areanum) {
            const bool swimming = ms->moveflags & BMF_SWIMMING;
            float dir[3];
            Sub(goal->origin, ms->origin, dir);
            if (!swimming) dir[2] = 0;
            result->traveltype = swimming ? BTT_SWIM : BTT_WALK;
            float d = Normalize(dir);
            // Full speed of 400 from 100 units on, slowing in proportion below that; a goal with
            // flag 4 keeps full speed up to the end.
            if (d > 100 || (goal->flags & 4)) d = 100;
            float speed = 4 * d;
            // Closer than 2.5 units the bot stops, so it does not jitter around the goal's origin.
            if (speed < 10) speed = 0;
            MoveChecked(ms, result, dir, speed);
            if (swimming) {
                Angles(dir, result->idealviewangles);
                result->flags |= BMR_SWIM_VIEW;
            }
            // Drops the old reachability, so that a bot pushed out of the goal's area plans anew
            // from where it is.
            ms->lastreachnum = 0;
            ms->lastareanum = 0;
            ms->lastgoalareanum = goal->areanum;
            Copy(ms->origin, ms->lastorigin);
            ms->lastmovetime = now;
            // In the goal's own area the bot has arrived: nothing failed.
            ms->noprogress = 0;
            ms->stalled = 0;
            return;
        }
        int reachnum = ms->lastreachnum;
        const botReachability_t *r = Reach(reachnum);
        // A reachability whose travel type the caller no longer allows is dropped before any other
        // test.
        bool keep = r && (AAS_TravelTypeFlag(ReachType(*r)) & travelflags);
        if (keep) {
            const int type = ReachType(*r);
            if (type == BTT_GRAPPLE) {
                keep = !(now > ms->reachtimeout) && !(ms->moveflags & BMF_GRAPPLE_RESET);
            } else if (type == BTT_ELEVATOR || type == BTT_FUNC_BOB) {
                // While the bot rides, the timeout is pushed on each frame, since a platform may
                // take longer than any fixed time. This reads the flag set above, before the
                // routine's result replaces it.
                if (result->flags & BMR_ON_FUNC_BOB) ms->reachtimeout = now + 5;
                // A mover's reachability is kept across area changes, because the ride passes
                // through several, and ends on arrival in its target area.
                keep = ms->areanum != r->areanum && !(now > ms->reachtimeout);
            } else {
                // The other types must keep the goal, the area and their time, and the bot must be
                // moving: at least 20 units a second since the last move, so 2 units after 0.1
                // seconds. After a break of half a second or more the speed says nothing and is
                // not tested.
                keep = goal->areanum == ms->lastgoalareanum && now <= ms->reachtimeout &&
                       ms->areanum == ms->lastareanum &&
                       (ms->lastmovetime <= now - 0.5f ||
                        Distance(ms->origin, ms->lastorigin) >= 20 * (now - ms->lastmovetime));
            }
        }
        if (!keep) {
            // Passes the previous area and goal area, which is why the fields are updated only
            // afterwards: with the new values the ban on turning back would be lost.
            reachnum = BotPickReachability(ms->origin, ms->areanum, ms->entitynum, ms->lastgoalareanum,
                                           ms->lastareanum, nullptr, goal, travelflags, travelflags);
            // A new pick ends the pause after a released hook, so a grapple reachability can be
            // used again.
            ms->moveflags &= ~BMF_GRAPPLE_RESET;
            ms->reachareanum = ms->areanum;
            // The jump of this pick has not begun yet, so the air routines must not steer for it.
            ms->jumpreachnum = 0;
            if (reachnum) ms->reachtimeout = now + BotReachTimeout(Reach(reachnum));
            ms->lastreachnum = reachnum;
            ms->lastgoalareanum = goal->areanum;
            ms->lastareanum = ms->areanum;
        }
        r = Reach(reachnum);
        if (r) {
            botMoveResult_t routine{};
            if (GroundRoutine(ms, *r, reachnum, &routine)) {
                *result = routine;
                // Checked after the routine has run; the actions of this frame stand, and the
                // failure is reported further down.
                if (NoProgress(ms, reachnum, *r, now)) MarkNoProgress(ms, goal);
            } else {
                blImport.Print(BPT_FATAL, "travel type %d not implemented yet\n", ReachType(*r));
                *result = botMoveResult_t{};
            }
            // Set after the copy, since the routines leave the travel type at 0.
            result->traveltype = ReachType(*r);
            used = reachnum;
        } else {
            // No way towards the goal from this area.
            result->failure = 1;
        }
    } else {
        // In the air: a jump pad just left takes over.
        int areas[16];
        float points[16][3];
        // Traces back along the flight over two frames: rising at 500 with a think time of 0.1,
        // that is 100 units down, enough to find the pad the bot was thrown from.
        const float back[3] = {ms->origin[0] - 2 * ms->thinktime * ms->velocity[0],
                               ms->origin[1] - 2 * ms->thinktime * ms->velocity[1],
                               ms->origin[2] - 2 * ms->thinktime * ms->velocity[2]};
        const int n = AAS_TraceAreas(ms->origin, back, areas, points, 16);
        bool crossedPad = false, found = false;
        // Starts at the far end, which is the area the bot was in earliest.
        for (int i = n - 1; i >= 0 && !found; i--) {
            if (!AreaValid(areas[i]) || !AAS_AreaIsJumpPad(areas[i])) continue;
            crossedPad = true;
            int r = BotPickReachability(points[i], areas[i], ms->entitynum, ms->lastgoalareanum, ms->lastareanum,
                                        nullptr, goal, travelflags, TRAVELFLAG_JUMPPAD);
            if (!r) {
                // No jump pad reachability leads towards the goal: take the first one of the area
                // anyway, because the bot is already flying and has to land somewhere.
                for (int k = AAS_NextAreaReachability(areas[i], 0); k; k = AAS_NextAreaReachability(areas[i], k)) {
                    const botReachability_t *reach = Reach(k);
                    if (reach && ReachType(*reach) == BTT_JUMP_PAD) {
                        r = k;
                        break;
                    }
                }
            }
            if (r) {
                // The reachability the air routine below works with. Its area is recorded too, so
                // the next pick does not lead straight back onto the pad.
                ms->lastreachnum = r;
                ms->lastareanum = areas[i];
                found = true;
            }
        }
        if (crossedPad && !found && blGlobals.developer) {
            blImport.Print(BPT_MESSAGE, "client %d didn't find jumppad reachability\n", ms->client);
        }
        // In the air there is no free choice of route: the bot finishes the reachability it left
        // the ground with, even if its time is up.
        if (const botReachability_t *r = Reach(ms->lastreachnum)) {
            botMoveResult_t routine{};
            if (AirRoutine(ms, *r, ms->lastreachnum, &routine)) {
                *result = routine;
                if (NoProgress(ms, ms->lastreachnum, *r, now)) MarkNoProgress(ms, goal);
            } else {
                blImport.Print(BPT_FATAL, "(last) travel type %d not implemented yet\n", ReachType(*r));
                *result = botMoveResult_t{};
            }
            result->traveltype = ReachType(*r);
            ms->stalled = 0;
        } else if (StalledInTheAir(ms, now)) {
            MarkNoProgress(ms, goal);
        }
    }
    // Put in after the routine's result was copied, which would otherwise have wiped it, and
    // repeated on each frame while the mark stands.
    if (ms->noprogress) result->failure = 1;
    // A blocked bot loses its time about eleven times as fast: at a think time of 0.1 each frame
    // takes a whole second off, so a 5-second walk is given up after about half a second.
    if (result->blocked) ms->reachtimeout -= 10 * ms->thinktime;
    Copy(ms->origin, ms->lastorigin);
    ms->lastmovetime = now;

    const botReachability_t *r = Reach(used);
    // The number is 0 after a frame in the air or without a pick, which leaves the view alone. A
    // routine that needs the view for its own movement keeps it.
    if (r && !(result->flags & (BMR_MOVEMENT_VIEW | BMR_SWIM_VIEW))) {
        float dir[3];
        if constexpr (zaln::kIsSinglePlayer) {
            float target[3];
            if (!RouteViewTarget(*r, goal, travelflags, target)) return;
            Sub(target, ms->origin, dir);
        } else if (r->areanum == goal->areanum) {
            Sub(goal->origin, ms->origin, dir);
        } else {
            int t, next;
            if (!AAS_AreaTravelTimeToGoalArea(r->areanum, r->end, goal->areanum, travelflags, &t, &next)) return;
            const botReachability_t *ahead = Reach(next);
            if (!ahead) return;
            // Looks at the end of the reachability after this one, so the bot turns into the next
            // stretch early.
            Sub(ahead->end, ms->origin, dir);
        }
        Normalize(dir);
        Angles(dir, result->idealviewangles);
        result->flags |= BMR_ROUTE_VIEW;
    }
}

// ---------------------------------------------------------------------------
// Direction movement.

int BotMoveDirection(int handle, const float *dir, float speed, int movetype) {
    // Returns 1 when the move was issued or the bot is in the air, where nothing can be decided,
    // and 0 when the predicted move would be blocked or lead into a drop; nothing is issued then.
    botMoveState_t *ms = State(handle);
    if (!ms) return 0;
    if (AAS_PointInLiquid(ms->origin)) {
        float d[3];
        Copy(dir, d);
        Normalize(d);
        BotAct_Move(ms->client, d, speed);
        return 1;
    }
    if (!(ms->moveflags & BMF_ON_GROUND)) {
        // After a barrier jump the push forward waits until the rise has slowed below 50, when the
        // bot is high enough to clear the ledge.
        if ((ms->moveflags & BMF_BARRIER_JUMP) && ms->velocity[2] < 50) BotAct_Move(ms->client, dir, speed);
        return 1;
    }
    if (TryBarrierJump(ms, dir, speed)) return 1;
    // On the ground and not jumping again, so the previous barrier jump is over.
    ms->moveflags &= ~BMF_BARRIER_JUMP;
    float h[3] = {dir[0], dir[1], 0};
    Normalize(h);
    // Bit 4 asks for a jump and bit 2 for a crouch. A gap ahead turns a plain move into a jump,
    // which the prediction below then has to approve.
    if (!(movetype & 4) && GapLength(ms->origin, h, ms->entitynum) > 0) movetype |= 4;
    const bool jump = movetype & 4;
    float start[3];
    Copy(ms->origin, start);
    // Half a unit up, so that the prediction does not begin touching the floor.
    start[2] += 0.5f;
    const float cmd[3] = {h[0] * speed, h[1] * speed, jump ? 400.0f : 0.0f};
    // A jump is predicted standing, even if a crouch was asked for as well.
    const int presence = (movetype & 2) && !jump ? PRES_CROUCH : PRES_NORMAL;
    aasClientMove_t move;
    AAS_PredictMovement(&move, ms->entitynum, start, presence, 1, ms->velocity, cmd, jump ? 1 : 2, jump ? 30 : 2, 0.1f,
                        jump ? 0x3D : 0x3C, 0, 0);
    // The jump used up all 30 predicted frames of 0.1 seconds without a stop event, so after 3
    // seconds the bot would still be without a landing.
    if (jump && move.frames >= 30) return 0;
    if (move.stopevent & 0x30) return 0;
    if (move.stopevent & STOP_HIT_GROUND) {
        float v[3] = {move.velocity[0], move.velocity[1], 0};
        Normalize(v);
        // A landing right before another gap is refused. Both the direction the bot would slide in
        // and the one it was asked to go are tested.
        if (GapLength(move.endpos, v, ms->entitynum) > 0 || GapLength(move.endpos, h, ms->entitynum) > 0) return 0;
    }
    float travelled[3];
    // Something is in the way if the bot would cover less than half of what its speed allows in
    // one frame: 20 units at speed 400 and a think time of 0.1.
    if (Horizontal(move.endpos, start, travelled) < speed * ms->thinktime * 0.5f) return 0;
    if (jump) BotAct_Jump(ms->client);
    if (movetype & 2) BotAct_Crouch(ms->client);
    BotAct_Move(ms->client, h, speed);
    return 1;
}

// ---------------------------------------------------------------------------
// Route queries.

namespace {

// Walks one straight piece of a path. *distance is the length covered before it and grows by the
// piece; the result is 1 when the look-ahead point falls on it. With a look-ahead of 300 and 250
// covered, a piece of 100 gives the point 50 units along; a piece of 30 gives its end, 0 and a
// covered length of 280.
int TargetPointAhead(const float *from, const float *to, float lookahead, float *distance, float *target) {
    float dir[3];
    Sub(to, from, dir);
    const float l = Normalize(dir);
    if (lookahead > *distance + l) {
        Copy(to, target);
        *distance += l;
        return 0;
    }
    for (int i = 0; i < 3; i++) target[i] = from[i] + (lookahead - *distance) * dir[i];
    *distance = lookahead;
    return 1;
}

}  // namespace

// Follows the route from the bot's place and puts target at the point lookahead units along it, or
// at the goal if that comes first. It starts from the reachability in use, so it returns 0 before
// BotMoveTowardGoal has picked one. On 0 target may still have been written and should not be
// used.
int BotMoveViewTarget(int handle, const botGoal_t *goal, int travelflags, float lookahead, float *target) {
    botMoveState_t *ms = State(handle);
    if (!ms || !goal || !ms->lastreachnum) return 0;
    float d = 0, p[3];
    Copy(ms->origin, p);
    const botReachability_t *r = Reach(ms->lastreachnum);
    int area = ms->lastareanum;
    // A loop of hops that cover no distance would never end: at most as
    // many steps as the world has reachabilities.
    const int steps = aasWorld->count[AASLUMP_REACHABILITY];
    for (int step = 0; r && d < lookahead && step < steps; step++) {
        // The piece from the last point to the start of this reachability; the way from start to
        // end follows further down.
        const float e = Distance(r->start, p) + d;
        if (lookahead <= e) {
            float dir[3];
            Sub(r->start, p, dir);
            Normalize(dir);
            for (int i = 0; i < 3; i++) target[i] = p[i] + (lookahead - d) * dir[i];
            return 1;
        }
        Copy(r->start, target);
        d = e;
        const int type = ReachType(*r);
        // What lies behind a teleporter cannot be seen from here, so the view stays on its
        // entrance.
        if (type == BTT_TELEPORT) return 1;
        // Riding or flying does not follow the straight line from start to end, so that piece adds
        // no length and the target stays at the start.
        if (type != BTT_ELEVATOR && type != BTT_JUMP_PAD && type != BTT_FUNC_BOB) {
            if (TargetPointAhead(r->start, r->end, lookahead, &d, target)) return 1;
        }
        // Passes the area before this one as the previous area, which keeps the imagined walk from
        // turning straight back.
        const int next = BotPickReachability(r->end, r->areanum, -1, ms->lastgoalareanum, area, nullptr, goal,
                                             travelflags, travelflags);
        area = r->areanum;
        if (area == goal->areanum) {
            TargetPointAhead(r->end, goal->origin, lookahead, &d, target);
            return 1;
        }
        Copy(r->end, p);
        r = Reach(next);
    }
    return 0;
}

// Follows the route hop by hop, up to 20, and returns the first point on it with a free line to
// the goal's origin. The same two areas, a missing area or a route that breaks off give 0.
int BotMoveVisiblePosition(const float *origin, int areanum, const botGoal_t *goal, int travelflags, float *target) {
    if (!goal || !areanum || !goal->areanum || areanum == goal->areanum) return 0;
    float p[3];
    Copy(origin, p);
    int area = areanum, previous = areanum;
    const int avoid[3] = {0, 0, 0};
    const float zero[3] = {0, 0, 0};
    for (int step = 0; step < 20; step++) {
        // The goal's own area is passed as the last goal area as well, so the ban on turning back
        // to the previous area holds on each hop.
        const int rn = BotPickReachability(p, area, -1, goal->areanum, previous, avoid, goal, travelflags, travelflags);
        const botReachability_t *r = Reach(rn);
        if (!r) return 0;
        botTraceResult_t trace = WorldTrace(goal->origin, zero, zero, r->start, goal->entitynum, 0x10001);
        if (trace.fraction >= 1) {
            Copy(r->start, target);
            return 1;
        }
        trace = WorldTrace(goal->origin, zero, zero, r->end, goal->entitynum, 0x10001);
        // Reaching the goal's area counts even when the line to the goal is covered, since the
        // route ends there.
        if (trace.fraction >= 1 || r->areanum == goal->areanum) {
            Copy(r->end, target);
            return 1;
        }
        previous = area;
        area = r->areanum;
        Copy(r->end, p);
    }
    return 0;
}

// Like BotNearbyReachArea, but aware of what the origin rests on: on a known mover it answers with
// the area that mover leads to, because the place the mover stands at says little about where its
// rider can go.
int BotMoveAreaUnder(const float *origin, int passEntity) {
    float mins[3], maxs[3];
    AAS_PresenceTypeBoundingBox(PRES_CROUCH, mins, maxs);
    const float down[3] = {origin[0], origin[1], origin[2] - 3};
    const botTraceResult_t trace = WorldTrace(origin, mins, maxs, down, passEntity, 0x10001);
    if (!trace.startsolid && trace.fraction < 1 && trace.entityNum != ENTITY_NONE && trace.entityNum != ENTITY_WORLD) {
        const int model = AAS_EntityModelindex(trace.entityNum);
        if (model >= 0 && model < MAX_MOVER_MODELS && moverModels[model]) {
            const int r = AAS_ReachabilityForModel(0, model);
            if (r) return Reach(r)->areanum;
        }
        if (AAS_PointInLiquid(origin)) return BotNearbyReachArea(origin);
        const int area = BotNearbyReachArea(origin);
        if (AreaValid(area) && AAS_AreaReachability(area)) return area;
        // On top of some other entity with no usable area around: look up to 800 units down for
        // the floor beneath it and use the area there. If that trace starts in solid, the origin
        // itself has to do.
        const float far[3] = {origin[0], origin[1], origin[2] - 800};
        const aasTraceResult_t floor = AAS_TraceBoundingBox(origin, far, PRES_CROUCH, -1);
        return BotNearbyReachArea(floor.startsolid ? origin : floor.endpos);
    }
    return BotNearbyReachArea(origin);
}

// Writes only the entries for movement and leaves the rest of the table alone. The callers reach
// these functions through the table, so a changed signature has to match the entry's type in
// botLibExports_t.
void BotMove_FillExports(botLibExports_t *e) {
    e->BotMoveStateReset = BotMoveStateReset;
    e->BotMoveTowardGoal = BotMoveTowardGoal;
    e->BotMoveDirection = BotMoveDirection;
    e->BotAvoidReachReset = BotAvoidReachReset;
    e->BotAvoidReachResetLast = BotAvoidReachResetLast;
    e->BotMoveAreaUnder = BotMoveAreaUnder;
    e->BotMoveViewTarget = BotMoveViewTarget;
    e->BotMoveVisiblePosition = BotMoveVisiblePosition;
    e->BotMoveStateAlloc = BotMoveStateAlloc;
    e->BotMoveStateFree = BotMoveStateFree;
    e->BotMoveStateInit = BotMoveStateInit;
    e->BotAvoidReachClear = BotAvoidReachClear;
}
