// Bot goals: one goal state per bot with its goal stack, its goals to
// avoid and its item weights; the map's named locations and camp spots
// read from the map's entities; the touching and seen-missing tests. The
// library has no item definitions, so no level item ever exists and the
// item-goal choice never chooses.
#include <climits>
#include <cstring>

#include "botlib/bl_aas_local.h"
#include "botlib/bl_ai_local.h"

namespace {

// A goalstacktop of 0 means an empty stack, so seven goals fit, in entries 1 to 7.
inline constexpr int MAX_GOALSTACK = 8;  // entry 0 is never used
inline constexpr int MAX_AVOIDGOALS = 64;
inline constexpr int GFL_ITEM = 1;
inline constexpr int MASK_SOLID = 1;

// Everything behind one handle. The state owns both weight pointers, which ReleaseItemWeights
// frees. The goals are held by value, so the stack needs no freeing of its own.
struct botGoalState_t {
    weightConfig_t *itemweightconfig;
    int *itemweightindex;
    int client;
    // The fallback of ChooseItemGoal for an origin with no usable area. A state reset leaves it
    // alone.
    int lastreachabilityarea;
    botGoal_t goalstack[MAX_GOALSTACK];
    int goalstacktop;
    // Pairs with avoidgoaltimes by index: entry i avoids number avoidgoals[i] until world time
    // avoidgoaltimes[i]. The times are absolute, not durations.
    int avoidgoals[MAX_AVOIDGOALS];
    float avoidgoaltimes[MAX_AVOIDGOALS];
};

struct botMapLocation_t {
    float origin[3];
    int areanum;
    char name[128];
    botMapLocation_t *next;
};

struct botCampSpot_t {
    float origin[3];
    int areanum;
    char name[128];
    float range;
    float weight;
    float wait;
    float random;
    botCampSpot_t *next;
};

struct botLevelItem_t {
    int number;
    int iteminfo;
    int notteam;
    int notfree;
    int notsingle;
    float origin[3];
    int goalareanum;
    float goalorigin[3];
    int entitynum;
    float timeout;
    botLevelItem_t *prev;
    botLevelItem_t *next;
};

// Indexed by handle. Slot 0 stays empty so that 0 can be the answer of a failed allocation; the
// extra element makes kBotLibMaxHandles itself a valid handle.
botGoalState_t *goalStates[kBotLibMaxHandles + 1];
botMapLocation_t *mapLocations;
botCampSpot_t *campSpots;
botLevelItem_t *levelItemHeap;

// Turns a handle into its state. A bad handle prints a message and gives null, so callers must
// test the result before using it.
botGoalState_t *State(int handle) {
    if (handle <= 0 || handle > kBotLibMaxHandles) {
        blImport.Print(BPT_FATAL, "goal state handle %d out of range\n", handle);
        return nullptr;
    }
    if (!goalStates[handle]) {
        blImport.Print(BPT_FATAL, "invalid goal state %d\n", handle);
        return nullptr;
    }
    return goalStates[handle];
}

// Reads each next pointer before its node is freed. Both heads end up null, so the lists can be
// rebuilt or freed again afterwards.
void FreeMarkers() {
    while (mapLocations) {
        botMapLocation_t *next = mapLocations->next;
        BotMem_Free(mapLocations);
        mapLocations = next;
    }
    while (campSpots) {
        botCampSpot_t *next = campSpots->next;
        BotMem_Free(campSpots);
        campSpots = next;
    }
}

void FreeLevelItems() {
    BotMem_Free(levelItemHeap);
    levelItemHeap = nullptr;
}

// Rebuilds both marker lists from the map's entities. Old markers go first, so a second load does
// not add to the first. Areas are looked up here once and stored, so the area data must be in
// place before this runs.
void MapMarkersLoad() {
    FreeMarkers();
    int numLocations = 0, numCampSpots = 0;
    char classname[MAX_TOKEN];
    // Entity number 0 both starts and ends the walk, so the body never sees entity 0.
    for (int ent = AAS_BSPEntityNext(0); ent; ent = AAS_BSPEntityNext(ent)) {
        if (!AAS_BSPEntityValue(ent, "classname", classname, sizeof(classname))) continue;
        if (!std::strcmp(classname, "target_location")) {
            botMapLocation_t *ml = static_cast<botMapLocation_t *>(BotMem_Cleared(sizeof(botMapLocation_t)));
            AAS_BSPEntityValue(ent, "message", ml->name, sizeof(ml->name));
            AAS_BSPEntityVector(ent, "origin", ml->origin);
            ml->areanum = AAS_PointAreaNum(ml->origin);
            // New records go in front, so the list runs opposite to the entity order. When two
            // locations share a name, the one read last is found first.
            ml->next = mapLocations;
            mapLocations = ml;
            numLocations++;
        } else if (!std::strcmp(classname, "info_camp")) {
            botCampSpot_t *cs = static_cast<botCampSpot_t *>(BotMem_Cleared(sizeof(botCampSpot_t)));
            AAS_BSPEntityVector(ent, "origin", cs->origin);
            AAS_BSPEntityValue(ent, "message", cs->name, sizeof(cs->name));
            AAS_BSPEntityFloat(ent, "range", &cs->range);
            AAS_BSPEntityFloat(ent, "weight", &cs->weight);
            AAS_BSPEntityFloat(ent, "wait", &cs->wait);
            AAS_BSPEntityFloat(ent, "random", &cs->random);
            cs->areanum = AAS_PointAreaNum(cs->origin);
            // Area 0 means the point lies in no area. Such a camp spot is freed before it is
            // linked or counted, while a map location with area 0 is kept.
            if (!cs->areanum) {
                blImport.Print(BPT_MESSAGE, "camp spot at %1.1f %1.1f %1.1f in solid\n", cs->origin[0], cs->origin[1],
                               cs->origin[2]);
                BotMem_Free(cs);
                continue;
            }
            cs->next = campSpots;
            campSpots = cs;
            numCampSpots++;
        }
    }
    if (LibVar_ReadValue("bot_developer") != 0) {
        blImport.Print(BPT_MESSAGE, "%d map locations\n", numLocations);
        blImport.Print(BPT_MESSAGE, "%d camp spots\n", numCampSpots);
    }
}

// A marker as a goal: its place, its area and a 16-unit box.
void MarkerGoal(const float *origin, int areanum, botGoal_t *goal) {
    for (int i = 0; i < 3; i++) {
        goal->origin[i] = origin[i];
        // With an origin of 100 on one axis, the box covers 92 to 108 there.
        goal->mins[i] = -8;
        goal->maxs[i] = 8;
    }
    goal->areanum = areanum;
    // Entity number 0 stands for no entity; Export_BotGoalItemSeenMissing answers 0 for it. The
    // goal's flags are not written here and stay as the caller had them.
    goal->entitynum = 0;
}

// Lists the goals from the bottom of the stack up. The text after each number is empty because
// goals have no names here.
void DumpGoalStack(const botGoalState_t *gs) {
    for (int i = 1; i <= gs->goalstacktop; i++) BotLog_Printf("%d: %s", i, "");
}

// ---------------------------------------------------------------------------
// Export slots.

void Export_BotGoalStateReset(int handle) {
    botGoalState_t *gs = State(handle);
    if (!gs) return;
    // Only the stack and the avoid entries are cleared. The client, the item weights and the last
    // reachable area survive a reset.
    std::memset(gs->goalstack, 0, sizeof(gs->goalstack));
    gs->goalstacktop = 0;
    std::memset(gs->avoidgoals, 0, sizeof(gs->avoidgoals));
    std::memset(gs->avoidgoaltimes, 0, sizeof(gs->avoidgoaltimes));
}

void Export_BotAvoidGoalsReset(int handle) {
    botGoalState_t *gs = State(handle);
    if (!gs) return;
    std::memset(gs->avoidgoals, 0, sizeof(gs->avoidgoals));
    std::memset(gs->avoidgoaltimes, 0, sizeof(gs->avoidgoaltimes));
}

// The first entry that avoids the item now, or -1.
int ActiveAvoidEntry(const botGoalState_t *gs, int number) {
    const float now = AAS_WorldTime();
    for (int i = 0; i < MAX_AVOIDGOALS; i++) {
        // An entry whose end time equals the current time still counts as active.
        if (gs->avoidgoals[i] == number && gs->avoidgoaltimes[i] >= now) return i;
    }
    return -1;
}

void Export_BotAvoidGoalRemove(int handle, int number) {
    botGoalState_t *gs = State(handle);
    if (!gs) return;
    const int i = ActiveAvoidEntry(gs, number);
    // Setting the end time to 0 puts it in the past once the world clock has passed 0. The number
    // stays in the entry, which is harmless because lookups test the time as well.
    if (i >= 0) gs->avoidgoaltimes[i] = 0;
}

// Turns the stored end time into seconds from now: an end of 12.5 at world time 10 gives 2.5. An
// item that is not being avoided gives 0.
float Export_BotAvoidGoalTimeLeft(int handle, int number) {
    botGoalState_t *gs = State(handle);
    if (!gs) return 0;
    const int i = ActiveAvoidEntry(gs, number);
    return i >= 0 ? gs->avoidgoaltimes[i] - AAS_WorldTime() : 0;
}

void Export_BotGoalPush(int handle, const botGoal_t *goal) {
    botGoalState_t *gs = State(handle);
    if (!gs || !goal) return;
    // At a top of 7 the last entry is taken. The new goal is dropped, the stack stays as it was,
    // and its contents go to the log.
    if (gs->goalstacktop >= MAX_GOALSTACK - 1) {
        blImport.Print(BPT_ERROR, "goal heap overflow\n");
        DumpGoalStack(gs);
        return;
    }
    // The top is raised before the copy, so the first goal lands in entry 1. The goal is copied,
    // so the caller may reuse its own record.
    gs->goalstack[++gs->goalstacktop] = *goal;
}

// Popping an empty stack does nothing. The popped record stays in the array, out of reach, until a
// later push overwrites it.
void Export_BotGoalPop(int handle) {
    botGoalState_t *gs = State(handle);
    if (gs && gs->goalstacktop > 0) gs->goalstacktop--;
}

void Export_BotGoalStackClear(int handle) {
    botGoalState_t *gs = State(handle);
    if (gs) gs->goalstacktop = 0;
}

void Export_BotAvoidGoalsDump(int handle) {
    botGoalState_t *gs = State(handle);
    if (!gs) return;
    const float now = AAS_WorldTime();
    for (int i = 0; i < MAX_AVOIDGOALS; i++) {
        if (gs->avoidgoaltimes[i] >= now) {
            BotLog_Printf("avoid goal %s, number %d for %f seconds", "", gs->avoidgoals[i],
                          gs->avoidgoaltimes[i] - now);
        }
    }
}

void Export_BotGoalStackDump(int handle) {
    const botGoalState_t *gs = State(handle);
    if (gs) DumpGoalStack(gs);
}

// No item definitions: no item has a name.
void Export_BotGoalNameByNumber(int, char *, int) {}

// Copies the top goal out without popping it. On an answer of 0 the caller's record is not
// touched.
int Export_BotGoalTop(int handle, botGoal_t *goal) {
    const botGoalState_t *gs = State(handle);
    if (!gs || !goal || gs->goalstacktop <= 0) return 0;
    *goal = gs->goalstack[gs->goalstacktop];
    return 1;
}

int Export_BotGoalSecond(int handle, botGoal_t *goal) {
    const botGoalState_t *gs = State(handle);
    // Two goals are needed: with a top of 1, the entry below would be the unused entry 0. With a
    // top of 3, entry 2 is copied.
    if (!gs || !goal || gs->goalstacktop <= 1) return 0;
    *goal = gs->goalstack[gs->goalstacktop - 1];
    return 1;
}

// The item-goal choice: finds the bot's area, and then no item to go for.
int ChooseItemGoal(botGoalState_t *gs, const float *origin) {
    // Without a weight configuration the area is not looked up, so lastreachabilityarea keeps its
    // old value.
    if (!gs->itemweightconfig || !origin) return 0;
    int area = BotMoveAreaUnder(origin, gs->client);
    // When the bot is in no area, or in one without reachabilities, the last usable area stands in
    // for it and is stored again unchanged.
    if (!area || !AAS_AreaReachability(area)) area = gs->lastreachabilityarea;
    gs->lastreachabilityarea = area;
    return 0;
}

int Export_BotGoalChooseLongTerm(int handle, const float *origin, int *, int) {
    botGoalState_t *gs = State(handle);
    return gs ? ChooseItemGoal(gs, origin) : 0;
}

int Export_BotGoalChooseNearby(int handle, const float *origin, int *, int, const botGoal_t *, float) {
    botGoalState_t *gs = State(handle);
    return gs ? ChooseItemGoal(gs, origin) : 0;
}

// Grows the goal's box by the player's box and tests the player's origin as a point against the
// result, which is the same as testing whether the two boxes meet. Touching edges count.
int Export_BotGoalTouching(const float *origin, const botGoal_t *goal) {
    if (!origin || !goal) return 0;
    float pmins[3], pmaxs[3];
    AAS_PresenceTypeBoundingBox(PRES_NORMAL, pmins, pmaxs);
    for (int i = 0; i < 3; i++) {
        // The player's upper side reaches the goal from below, so pmaxs widens the low limit and
        // pmins the high one. For a goal at 100 with a box of -8 to 8 and a player box of -15 to
        // 15, the limits are 77 and 123.
        const float low = goal->origin[i] + goal->mins[i] - pmaxs[i];
        const float high = goal->origin[i] + goal->maxs[i] - pmins[i];
        if (origin[i] < low || origin[i] > high) return 0;
    }
    return 1;
}

// Answers 1 when the bot could see the item's place but the item's entity has had no recent
// update, which means that it is gone. An answer of 0 also covers every case that can't be
// decided, such as a blocked view.
int Export_BotGoalItemSeenMissing(int viewer, const float *eye, const float *, const botGoal_t *goal) {
    if (!eye || !goal || !(goal->flags & GFL_ITEM)) return 0;
    float middle[3];
    // The box need not be centred on the origin: with mins -8 and maxs 24 the middle lies 8 above
    // it.
    for (int i = 0; i < 3; i++) middle[i] = goal->origin[i] + (goal->mins[i] + goal->maxs[i]) / 2;
    botTraceResult_t trace;
    const float zero[3] = {0, 0, 0};
    blImport.Trace(&trace, eye, zero, zero, middle, viewer, MASK_SOLID);
    // A fraction below 1 means that something solid stopped the line before the middle of the box,
    // so nothing can be said about the item.
    if (trace.fraction < 1) return 0;
    if (goal->entitynum <= 0) return 0;
    aasEntityInfoRecord_t info;
    AAS_EntityInfo(goal->entitynum, &info);
    // At world time 20, an entity last updated at 19.4 counts as missing and one updated at 19.6
    // does not.
    return info.updatetime < AAS_WorldTime() - 0.5f ? 1 : 0;
}

int Export_BotGoalLevelItemByName(int, const char *, botGoal_t *) { return -1; }

// Steps through the camp spots by index. The caller starts with 0 and passes each answer back in
// until it gets 0: with two spots the answers are 1, 2, 0. The index is a position in the current
// list, so a walk must not continue across a map load.
int Export_BotGoalCampSpotNext(int num, botGoal_t *goal) {
    if (num < 0) num = 0;
    int i = 0;
    for (const botCampSpot_t *cs = campSpots; cs; cs = cs->next, i++) {
        if (i < num) continue;
        if (goal) MarkerGoal(cs->origin, cs->areanum, goal);
        return num + 1;
    }
    return 0;
}

int Export_BotGoalMapLocationByName(const char *name, botGoal_t *goal) {
    if (!name) return 0;
    for (const botMapLocation_t *ml = mapLocations; ml; ml = ml->next) {
        // The comparison ignores case, and the first match in the list ends the search.
        if (!Ko_strcmpnocase(ml->name, name)) {
            if (goal) MarkerGoal(ml->origin, ml->areanum, goal);
            return 1;
        }
    }
    return 0;
}

void Export_BotLevelItemsInit() { BotLevelItemsInit(); }

// No level items exist to time out or to add.
void Export_BotLevelItemsUpdate() {}

// The pointers are set to null after the release because the state lives on, and other functions
// test itemweightconfig to see whether weights are loaded.
void ReleaseItemWeights(botGoalState_t *gs) {
    BotWeightConfigDrop(gs->itemweightconfig);
    BotMem_Free(gs->itemweightindex);
    gs->itemweightconfig = nullptr;
    gs->itemweightindex = nullptr;
}

int Export_BotItemWeightsLoad(int handle, const char *fileName) {
    botGoalState_t *gs = State(handle);
    if (!gs) return BLR_CANNOT_LOAD_ITEMWEIGHTS;
    // The old weights go before the new file is read, so a failed load leaves the state without
    // weights.
    ReleaseItemWeights(gs);
    // A configuration that was read stays in the state even though the answer below is an error
    // code, so the interbreed and mutate slots can work on it.
    gs->itemweightconfig = fileName ? BotWeightConfigRead(fileName) : nullptr;
    if (!gs->itemweightconfig) {
        blImport.Print(BPT_FATAL, "couldn't load weights\n");
        return BLR_CANNOT_LOAD_ITEMWEIGHTS;
    }
    // Without an item configuration no weight index can be made.
    return BLR_CANNOT_LOAD_ITEMWEIGHTS;
}

void Export_BotItemWeightsFree(int handle) {
    botGoalState_t *gs = State(handle);
    if (gs) ReleaseItemWeights(gs);
}

// Looks up all three handles before testing them, so each bad one prints its own message. The
// child must already have a configuration, since the result goes into that one.
void Export_BotGoalFuzzyInterbreed(int parent1, int parent2, int child) {
    botGoalState_t *p1 = State(parent1);
    botGoalState_t *p2 = State(parent2);
    botGoalState_t *c = State(child);
    if (!p1 || !p2 || !c) return;
    if (!p1->itemweightconfig || !p2->itemweightconfig || !c->itemweightconfig) return;
    BotWeightConfigsInterbreed(p1->itemweightconfig, p2->itemweightconfig, c->itemweightconfig);
}

// Nothing is written: the library keeps no item weight files of its own.
void Export_BotGoalFuzzySave(int handle, const char *) { State(handle); }

void Export_BotGoalFuzzyMutate(int handle, float) {
    botGoalState_t *gs = State(handle);
    if (gs && gs->itemweightconfig) BotWeightConfigEvolve(gs->itemweightconfig);
}

// Hands out the lowest free handle, so a freed handle is soon used again and an old copy of it may
// then name another bot's state. Returns 0 when all slots are taken.
int Export_BotGoalStateAlloc(int client) {
    for (int h = 1; h <= kBotLibMaxHandles; h++) {
        if (!goalStates[h]) {
            // The cleared block is already a valid state: empty stack, no weights.
            goalStates[h] = static_cast<botGoalState_t *>(BotMem_Cleared(sizeof(botGoalState_t)));
            goalStates[h]->client = client;
            return h;
        }
    }
    return 0;
}

// Expects a handle whose slot is in use; both callers check that first. The weights go before the
// state because the pointers to them are stored in it.
void FreeState(int handle) {
    ReleaseItemWeights(goalStates[handle]);
    BotMem_Free(goalStates[handle]);
    goalStates[handle] = nullptr;
}

void Export_BotGoalStateFree(int handle) {
    if (handle <= 0 || handle > kBotLibMaxHandles) {
        blImport.Print(BPT_FATAL, "goal state handle %d out of range\n", handle);
        return;
    }
    if (!goalStates[handle]) {
        blImport.Print(BPT_FATAL, "invalid goal state handle %d\n", handle);
        return;
    }
    FreeState(handle);
}

}  // namespace

// Besides the level item store, this reloads the map's markers, so it has to run again for each
// new map.
void BotLevelItemsInit() {
    MapMarkersLoad();
    FreeLevelItems();
    const int count = static_cast<int>(LibVar_ValueOrDefault("max_levelitems", "256"));
    // A count that is not positive gives no store; no item could go in it.
    const long long bytes = static_cast<long long>(count) * static_cast<long long>(sizeof(botLevelItem_t));
    // The size is computed in 64 bits, so a huge max_levelitems is caught here before the cast to
    // int could overflow. In the refused cases levelItemHeap stays null from FreeLevelItems.
    if (count > 0 && bytes <= INT_MAX) levelItemHeap = static_cast<botLevelItem_t *>(BotMem_Cleared(static_cast<int>(bytes)));
}

// Releases what this code holds and leaves the lists, the item store and the handle slots null, so
// handles still held by callers are invalid afterwards.
void BotGoalShutdown() {
    FreeLevelItems();
    FreeMarkers();
    for (int h = 1; h <= kBotLibMaxHandles; h++) {
        if (goalStates[h]) FreeState(h);
    }
}

// The export functions are local to this file, so outside callers reach them through this table. A
// new slot needs its own assignment here.
void BotGoal_FillExports(botLibExports_t *e) {
    e->BotGoalStateReset = Export_BotGoalStateReset;
    e->BotAvoidGoalsReset = Export_BotAvoidGoalsReset;
    e->BotAvoidGoalRemove = Export_BotAvoidGoalRemove;
    e->BotGoalPush = Export_BotGoalPush;
    e->BotGoalPop = Export_BotGoalPop;
    e->BotGoalStackClear = Export_BotGoalStackClear;
    e->BotAvoidGoalsDump = Export_BotAvoidGoalsDump;
    e->BotGoalStackDump = Export_BotGoalStackDump;
    e->BotGoalNameByNumber = Export_BotGoalNameByNumber;
    e->BotGoalTop = Export_BotGoalTop;
    e->BotGoalSecond = Export_BotGoalSecond;
    e->BotGoalChooseLongTerm = Export_BotGoalChooseLongTerm;
    e->BotGoalChooseNearby = Export_BotGoalChooseNearby;
    e->BotGoalTouching = Export_BotGoalTouching;
    e->BotGoalItemSeenMissing = Export_BotGoalItemSeenMissing;
    e->BotGoalLevelItemByName = Export_BotGoalLevelItemByName;
    e->BotGoalCampSpotNext = Export_BotGoalCampSpotNext;
    e->BotGoalMapLocationByName = Export_BotGoalMapLocationByName;
    e->BotAvoidGoalTimeLeft = Export_BotAvoidGoalTimeLeft;
    e->BotLevelItemsInit = Export_BotLevelItemsInit;
    e->BotLevelItemsUpdate = Export_BotLevelItemsUpdate;
    e->BotItemWeightsLoad = Export_BotItemWeightsLoad;
    e->BotItemWeightsFree = Export_BotItemWeightsFree;
    e->BotGoalFuzzyInterbreed = Export_BotGoalFuzzyInterbreed;
    e->BotGoalFuzzySave = Export_BotGoalFuzzySave;
    e->BotGoalFuzzyMutate = Export_BotGoalFuzzyMutate;
    e->BotGoalStateAlloc = Export_BotGoalStateAlloc;
    e->BotGoalStateFree = Export_BotGoalStateFree;
}
