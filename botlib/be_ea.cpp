// Elementary actions: each bot's input record, which its AI and the
// library's movement fill during a frame and the server game takes and
// resets. Records are addressed by client number; a number outside the
// library's client count does nothing, since the server game hands these
// numbers in unchecked.
#include <cstring>

#include "botlib/be_ea.h"

namespace {

// Most actions write into one shared array with a record per client, looked up through Input, so a
// bad number or a missing array quietly ends the call. Button actions OR bits into actionflags,
// and movement, view and weapon overwrite their fields. Text actions bypass the record and go
// straight out as client commands. BotAct_Setup has to run before any of them takes effect. After
// that the cycle is setters, then BotAct_TakeInput to copy the record out, then BotAct_ResetInput,
// which turns a requested jump into a mark that the next record's jump requests look at.
botInputRecord_t *inputs = nullptr;
int numInputs = 0;

// The pointer leads into the array itself, so it must not be kept across BotAct_Setup or
// BotAct_Shutdown.
botInputRecord_t *Input(int client) {
    if (!inputs || client < 0 || client >= numInputs) return nullptr;
    return &inputs[client];
}

void SetBit(int client, int bit) {
    if (botInputRecord_t *in = Input(client)) in->actionflags |= bit;
}

void Command(int client, const char *format, const char *text) {
    // Input serves here as the range check alone; the record is not touched, so a command is
    // neither delayed until BotAct_TakeInput nor undone by a reset.
    if (!Input(client)) return;
    blImport.ClientCommand(client, va(format, text ? text : ""));
}

}  // namespace

int BotAct_Setup() {
    // Setup may be repeated: the array of an earlier run is released first, and its pending input
    // goes with it.
    BotMem_Free(inputs);
    numInputs = blGlobals.maxClients > 0 ? blGlobals.maxClients : 0;
    // With no clients one record is still allocated, but numInputs is 0, so Input refuses every
    // number.
    inputs = static_cast<botInputRecord_t *>(
        BotMem_HunkCleared(static_cast<int>(sizeof(botInputRecord_t)) * (numInputs ? numInputs : 1)));
    return BLR_OK;
}

void BotAct_Shutdown() {
    BotMem_Free(inputs);
    // Clearing the pointer makes later actions do nothing and keeps a following BotAct_Setup from
    // freeing the old block again.
    inputs = nullptr;
    numInputs = 0;
}

void BotAct_Say(int client, const char *text) { Command(client, "say %s", text); }
void BotAct_SayTeam(int client, const char *text) { Command(client, "say_team %s", text); }
void BotAct_Use(int client, const char *item) { Command(client, "use %s", item); }
void BotAct_Drop(int client, const char *item) { Command(client, "drop %s", item); }
void BotAct_InvUse(int client, const char *item) { Command(client, "invuse %s", item); }
void BotAct_InvDrop(int client, const char *item) { Command(client, "invdrop %s", item); }
void BotAct_Command(int client, const char *text) { Command(client, "%s", text); }

void BotAct_Attack(int client) { SetBit(client, BACT_ATTACK); }
void BotAct_SetBit2(int client) { SetBit(client, BACT_GAME_0002); }
void BotAct_SetBit4(int client) { SetBit(client, BACT_GAME_0004); }
// Sets the jump bit without the BACT_JUMPED test of BotAct_Jump, so it can ask for a jump in
// successive records.
void BotAct_MoveUp(int client) { SetBit(client, BACT_JUMP); }
void BotAct_Crouch(int client) { SetBit(client, BACT_CROUCH); }
void BotAct_MoveForward(int client) { SetBit(client, BACT_MOVE_FORWARD); }
void BotAct_SetBit40(int client) { SetBit(client, BACT_GAME_0040); }
// This is the bit BotAct_ResetInput leaves after a jump, so setting it by hand makes a later
// BotAct_Jump in the same record clear the request.
void BotAct_SetBit80(int client) { SetBit(client, BACT_JUMPED); }
void BotAct_SetBit100(int client) { SetBit(client, BACT_GAME_0100); }
void BotAct_SetBit400(int client) { SetBit(client, BACT_GAME_0400); }
void BotAct_SetBit800(int client) { SetBit(client, BACT_GAME_0800); }
void BotAct_Walk(int client) { SetBit(client, BACT_WALK); }
void BotAct_SetBit2000(int client) { SetBit(client, BACT_GAME_2000); }

// After a handed-out jump the next request clears instead of setting, so a
// jump is asked at most in every second record.
void BotAct_Jump(int client) {
    botInputRecord_t *in = Input(client);
    if (!in) return;
    // Record 1 sets BACT_JUMP, and the reset turns it into BACT_JUMPED. In record 2 this branch
    // clears the jump, so the next reset leaves 0 and record 3 may jump again.
    if (in->actionflags & BACT_JUMPED) in->actionflags &= ~BACT_JUMP;
    else in->actionflags |= BACT_JUMP;
}

void BotAct_DelayedJump(int client) {
    botInputRecord_t *in = Input(client);
    if (!in) return;
    // Tests the same mark as BotAct_Jump, but BotAct_ResetInput derives that mark from BACT_JUMP,
    // not from the delayed bit.
    if (in->actionflags & BACT_JUMPED) in->actionflags &= ~BACT_DELAYED_JUMP;
    else in->actionflags |= BACT_DELAYED_JUMP;
}

void BotAct_Move(int client, const float *dir, float speed) {
    botInputRecord_t *in = Input(client);
    if (!in) return;
    // The direction is stored as given, without normalising; the limit below applies to speed
    // alone, so 1000 becomes 400 and -1000 becomes -400.
    for (int i = 0; i < 3; i++) in->dir[i] = dir[i];
    // NaN fails both tests and would stay; it is stored as 0.
    if (speed > 400) speed = 400;
    else if (speed < -400) speed = -400;
    else if (!(speed == speed)) speed = 0;
    in->speed = speed;
}

void BotAct_View(int client, const float *angles) {
    botInputRecord_t *in = Input(client);
    if (!in) return;
    for (int i = 0; i < 3; i++) in->viewangles[i] = angles[i];
}

void BotAct_SelectWeapon(int client, int weapon) {
    if (botInputRecord_t *in = Input(client)) in->weapon = weapon;
}

void BotAct_TakeInput(int client, float thinktime, botInputRecord_t *out) {
    botInputRecord_t *in = Input(client);
    if (!in || !out) return;
    // Stored before the copy so that out carries it. The actions stay in the record, so taking
    // twice without a reset hands them out twice.
    in->thinktime = thinktime;
    std::memcpy(out, in, sizeof(*out));
}

void BotAct_ResetInput(int client, const botInputRecord_t *init) {
    botInputRecord_t *in = Input(client);
    if (!in) return;
    in->actionflags &= ~BACT_JUMPED;
    in->thinktime = 0;
    // Direction and speed go back to zero, while viewangles and weapon are left as they were and
    // carry over into the next record.
    for (float &d : in->dir) d = 0;
    in->speed = 0;
    // Replaces the whole flag word: jump plus attack becomes BACT_JUMPED alone, and attack without
    // jump becomes 0.
    in->actionflags = (in->actionflags & BACT_JUMP) ? BACT_JUMPED : 0;
    // A given init overwrites the whole record, including the jump mark just made, so the mark
    // survives only if init has it.
    if (init) std::memcpy(in, init, sizeof(*in));
}

void BotAct_Unused(int, float) {}

void BotAct_FillExports(botLibExports_t *e) {
    e->BotAct_Say = BotAct_Say;
    e->BotAct_SayTeam = BotAct_SayTeam;
    e->BotAct_Use = BotAct_Use;
    e->BotAct_Drop = BotAct_Drop;
    e->BotAct_InvUse = BotAct_InvUse;
    e->BotAct_InvDrop = BotAct_InvDrop;
    e->BotAct_SetBit800 = BotAct_SetBit800;
    e->BotAct_Command = BotAct_Command;
    e->BotAct_SelectWeapon = BotAct_SelectWeapon;
    e->BotAct_SetBit400 = BotAct_SetBit400;
    e->BotAct_Attack = BotAct_Attack;
    e->BotAct_SetBit2000 = BotAct_SetBit2000;
    e->BotAct_SetBit2 = BotAct_SetBit2;
    e->BotAct_SetBit4 = BotAct_SetBit4;
    e->BotAct_Jump = BotAct_Jump;
    e->BotAct_DelayedJump = BotAct_DelayedJump;
    e->BotAct_Crouch = BotAct_Crouch;
    e->BotAct_MoveUp = BotAct_MoveUp;
    // Two table entries share one function, so either sets BACT_CROUCH.
    e->BotAct_Crouch2 = BotAct_Crouch;
    e->BotAct_MoveForward = BotAct_MoveForward;
    e->BotAct_SetBit40 = BotAct_SetBit40;
    e->BotAct_SetBit80 = BotAct_SetBit80;
    e->BotAct_SetBit100 = BotAct_SetBit100;
    e->BotAct_Move = BotAct_Move;
    e->BotAct_View = BotAct_View;
    e->BotAct_Unused46 = BotAct_Unused;
    e->BotAct_TakeInput = BotAct_TakeInput;
    e->BotAct_ResetInput = BotAct_ResetInput;
}
