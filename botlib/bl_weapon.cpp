// Bot weapons and genetic selection. A weapon state holds the weapon
// weights of one bot; the library loads no weapon definitions, so no weapon
// is ever chosen or described. The genetic selection picks two parents and
// a child to replace from a ranking of bots by roulette.
#include <cstring>

#include "botlib/bl_ai_local.h"

namespace {

inline constexpr int MAX_GENETIC_RANKS = 256;

struct botWeaponState_t {
    weightConfig_t *weaponweightconfig;
    int *weaponweightindex;
};

// Handles index this table directly from 1, so slot 0 stays unused and 0 can stand for "no state".
// A null slot is free.
botWeaponState_t *weaponStates[kBotLibMaxHandles + 1];

// Handle check shared by the entry points that take a handle: it prints and returns null for a
// handle outside 1 to kBotLibMaxHandles or for an empty slot, so callers only test the result.
botWeaponState_t *State(int handle) {
    if (handle <= 0 || handle > kBotLibMaxHandles) {
        blImport.Print(BPT_FATAL, "move state handle %d out of range\n", handle);
        return nullptr;
    }
    if (!weaponStates[handle]) {
        blImport.Print(BPT_FATAL, "invalid move state %d\n", handle);
        return nullptr;
    }
    return weaponStates[handle];
}

// Clearing both pointers lets the state be loaded again or freed later without releasing the same
// blocks twice. The configuration goes through BotWeightConfigDrop because the cache may still own
// it.
void ReleaseWeights(botWeaponState_t *ws) {
    BotWeightConfigDrop(ws->weaponweightconfig);
    BotMem_Free(ws->weaponweightindex);
    ws->weaponweightconfig = nullptr;
    ws->weaponweightindex = nullptr;
}

int Export_BotWeaponChooseBest(int handle, int *) {
    // Without weapon definitions there is nothing to choose from.
    State(handle);
    return 0;
}

// The output record is left untouched, so a caller must not read it after this call.
void Export_BotWeaponInfoGet(int handle, int, botWeaponInfo_t *) {
    if (!State(handle)) return;
    blImport.Print(BPT_ERROR, "weapon number out of range\n");
}

int Export_BotWeaponWeightsLoad(int handle, const char *fileName) {
    botWeaponState_t *ws = State(handle);
    if (!ws) return BLR_CANNOT_LOAD_WEAPONWEIGHTS;
    // The old weights go before the new file is read, so a failed load leaves the state without
    // any.
    ReleaseWeights(ws);
    ws->weaponweightconfig = fileName ? BotWeightConfigRead(fileName) : nullptr;
    if (!ws->weaponweightconfig) {
        blImport.Print(BPT_FATAL, "couldn't load weapon config %s\n", fileName ? fileName : "");
        return BLR_CANNOT_LOAD_WEAPONWEIGHTS;
    }
    // The weights stay in the state even though the result is not BLR_OK.
    return BLR_CANNOT_LOAD_WEAPONCONFIG;
}

// Hands out the lowest free handle, so the number of a freed state is soon used again. A full
// table gives 0, which State rejects.
int Export_BotWeaponStateAlloc() {
    for (int h = 1; h <= kBotLibMaxHandles; h++) {
        if (!weaponStates[h]) {
            weaponStates[h] = static_cast<botWeaponState_t *>(BotMem_Cleared(sizeof(botWeaponState_t)));
            return h;
        }
    }
    return 0;
}

// Needs a live handle, since it dereferences the slot unchecked; both callers test it first.
void FreeState(int handle) {
    ReleaseWeights(weaponStates[handle]);
    BotMem_Free(weaponStates[handle]);
    weaponStates[handle] = nullptr;
}

void Export_BotWeaponStateFree(int handle) {
    if (State(handle)) FreeState(handle);
}

// The state keeps its weights; there is nothing else in it to reset.
void Export_BotWeaponStateReset(int handle) { State(handle); }

// Picks an index with a chance proportional to its rank; negative ranks are out of the draw. With
// ranks 1, -1, 3 the sum is 4; a random 0.5 gives point 2, index 0 lowers it to 1, and index 2
// takes it below zero and wins. n must be above 0 because of the modulo.
int RouletteSelect(const float *ranks, int n) {
    float sum = 0;
    for (int i = 0; i < n; i++) {
        if (ranks[i] >= 0) sum += ranks[i];
    }
    if (sum > 0) {
        float point = BotLib_Random() * sum;
        for (int i = 0; i < n; i++) {
            if (ranks[i] < 0) continue;
            point -= ranks[i];
            if (point <= 0) return i;
        }
    }
    // Reached when all usable ranks are 0, or when rounding leaves point just above zero. It takes
    // the first usable index from a random start, wrapping round; the modulo keeps start in range
    // even if the random value is 1.
    const int start = static_cast<int>(BotLib_Random() * static_cast<float>(n)) % n;
    for (int k = 0; k < n; k++) {
        const int i = (start + k) % n;
        if (ranks[i] >= 0) return i;
    }
    return 0;
}

int Export_GeneticParentsAndChildSelection(int numranks, float *ranks, int *parent1, int *parent2, int *child) {
    auto refuse = [&](const char *warning) {
        blImport.Print(BPT_WARNING, "%s", warning);
        if (parent1) *parent1 = 0;
        if (parent2) *parent2 = 0;
        if (child) *child = 0;
        return 0;
    };
    // Must come before the copy below, which fills a fixed array of this size.
    if (numranks > MAX_GENETIC_RANKS) return refuse("GeneticParentsAndChildSelection: too many bots\n");
    int valid = 0;
    for (int i = 0; i < numranks; i++) {
        if (ranks && ranks[i] >= 0) valid++;
    }
    // Two parents and a child need three distinct entries. A null ranks array or a count of zero
    // or less also ends here, as valid stays 0.
    if (valid < 3 || !parent1 || !parent2 || !child) {
        return refuse("GeneticParentsAndChildSelection: too few valid bots\n");
    }
    float r[MAX_GENETIC_RANKS];
    // Works on a copy, because entries are struck out and inverted below while the caller's ranks
    // must survive.
    std::memcpy(r, ranks, sizeof(float) * static_cast<size_t>(numranks));
    *parent1 = RouletteSelect(r, numranks);
    // A rank of -1 takes the first parent out of the later draws, so the three results differ.
    r[*parent1] = -1;
    *parent2 = RouletteSelect(r, numranks);
    r[*parent2] = -1;
    // The worst bots get the largest share of the wheel for replacement.
    float best = 0;
    for (int i = 0; i < numranks; i++) {
        if (r[i] > best) best = r[i];
    }
    // Inverts the remaining ranks: 1, 4, 6 become 5, 2, 0. The parents keep -1. Equal ranks all
    // become 0, and the child is then picked by the random start in RouletteSelect.
    for (int i = 0; i < numranks; i++) {
        if (r[i] >= 0) r[i] = best - r[i];
    }
    *child = RouletteSelect(r, numranks);
    return 1;
}

}  // namespace

// Has to run before BotWeightsShutdown, because dropping a state's weights reads the cached flag
// of a configuration that the cache would already have freed.
void BotWeaponShutdown() {
    for (int h = 1; h <= kBotLibMaxHandles; h++) {
        if (weaponStates[h]) FreeState(h);
    }
}

void BotWeapon_FillExports(botLibExports_t *e) {
    e->BotWeaponChooseBest = Export_BotWeaponChooseBest;
    e->BotWeaponInfoGet = Export_BotWeaponInfoGet;
    e->BotWeaponWeightsLoad = Export_BotWeaponWeightsLoad;
    e->BotWeaponStateAlloc = Export_BotWeaponStateAlloc;
    e->BotWeaponStateFree = Export_BotWeaponStateFree;
    e->BotWeaponStateReset = Export_BotWeaponStateReset;
    e->GeneticParentsAndChildSelection = Export_GeneticParentsAndChildSelection;
}
