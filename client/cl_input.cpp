// User commands from input: the button records driven by the "+name" and
// "-name" commands that bound keys run, the mouse and joystick motion, and
// the arithmetic that turns them, once per client frame, into one userCmd_t
// with buttons, view angles and movement.
//
// A button knows the keys holding it and the event time of its press, so a
// command can say for what share of the frame it was held: a key tapped
// between two frames still counts, and two keys on one button keep it held
// until both are up.
#include <cmath>
#include <cstdlib>

#include "client/cl_local.h"
#include "platform/platform.h"

namespace {

struct inputButton_t {
    int downKeys[2];        // keys holding the button; 0 free, -1 the console
    unsigned pressTime;     // event time of the press, 0 when not given
    unsigned heldTime;      // ms held and not yet used by a command
    int active;             // held now
    int pressed;            // pressed since the last command
};

enum inputButtonIndex_t {
    BTN_LEFT, BTN_RIGHT, BTN_FORWARD, BTN_BACK, BTN_LOOKUP, BTN_LOOKDOWN, BTN_MOVELEFT, BTN_MOVERIGHT,
    BTN_STRAFE, BTN_SPEED, BTN_MOVEUP, BTN_MOVEDOWN, BTN_ATTACK, BTN_BUTTON1, BTN_USEITEM, BTN_SALUTE,
    BTN_BUTTON4, BTN_SPRINT, BTN_ACTIVATE, BTN_UNUSED, BTN_ATTACK2, BTN_ZOOM, BTN_QUICKGREN, BTN_RELOAD,
    BTN_LEANLEFT, BTN_LEANRIGHT, BTN_DROPWEAPON, BTN_WBUTTON7, BTN_MLOOK, BTN_KICK,
    BUTTON_COUNT
};
static_assert(BTN_ATTACK == 12 && BTN_ACTIVATE == 18 && BTN_ATTACK2 == 20 && BTN_KICK == 29 && BUTTON_COUNT == 30);

constexpr int MOUSE_SLOTS = 2;
constexpr int JOYSTICK_AXES = 6;
constexpr unsigned MAX_INPUT_FRAME_MSEC = 200;
// The player-state counter that, while non-zero, holds the player still
// (the moves are not sent) and lets the mouse turn at a fixed rate.
constexpr int PERS_MOVE_LOCK = 12;
constexpr float MOVE_LOCK_YAW_SCALE = 2.5f;
constexpr float MOVE_LOCK_PITCH_SCALE = 2.0f;
constexpr float MAX_PITCH_STEP = 90.0f;
constexpr float MAX_RECOIL_PITCH = 40.0f;

// The client's input state: buttons survive connections, the rest belongs
// to the current connection.
struct clientInput_t {
    inputButton_t buttons[BUTTON_COUNT];
    float viewAngles[3];            // degrees: pitch, yaw, roll
    int mouseDx[MOUSE_SLOTS];
    int mouseDy[MOUSE_SLOTS];
    int mouseIndex;                 // slot being filled
    int joystickAxes[JOYSTICK_AXES];
    int moduleValues[4];            // the client game's values for every command
    float sensitivityScale;         // the client game's mouse-sensitivity factor
    unsigned frameMsec;             // the input time span of this frame
    int previousFrameTime;
};
clientInput_t in;

cvarEntry_t *cl_nodelta;
cvarEntry_t *cl_debugMove;

// Packets a second over the internet, and how often a packet is repeated.
constexpr int MIN_MAX_PACKETS = 15;
constexpr int MAX_MAX_PACKETS = 100;
constexpr int MAX_PACKET_DUP = 5;
// While a download runs the client acknowledges at this interval; before
// the game runs it keeps the connection alive at the other.
constexpr int DOWNLOAD_PACKET_MSEC = 50;
constexpr int IDLE_PACKET_MSEC = 1000;
// Server commands are hashed over this many characters for the key.
constexpr int KEY_HASH_CHARS = 32;

// Buttons that set a bit of the command: record, which field, which bit.
struct buttonBit_t {
    int button;
    bool weapon;
    uint8_t bit;
};
constexpr buttonBit_t kButtonBits[] = {
    {BTN_ATTACK, false, 0x01},     {BTN_BUTTON1, false, 0x02},   {BTN_USEITEM, false, 0x04},
    {BTN_SALUTE, false, 0x08},     {BTN_BUTTON4, false, 0x10},   {BTN_SPRINT, false, 0x20},
    {BTN_ACTIVATE, false, 0x40},   {BTN_ATTACK2, true, 0x01},    {BTN_ZOOM, true, 0x02},
    {BTN_QUICKGREN, true, 0x04},   {BTN_RELOAD, true, 0x08},     {BTN_LEANLEFT, true, 0x10},
    {BTN_LEANRIGHT, true, 0x20},   {BTN_DROPWEAPON, true, 0x40},
};
// The single-player program names the record of weapon bit 0x40 by its bit.
constexpr const char *DROPWEAPON_COMMAND = zaln::kIsSinglePlayer ? "wbutton6" : "dropweapon";
constexpr uint8_t BUTTON_BIT_BUTTON1 = 0x02;
constexpr uint8_t BUTTON_BIT_WALK = 0x10;
constexpr uint8_t BUTTON_BIT_ACTIVATE = 0x40;
constexpr uint8_t BUTTON_BIT_ANY_KEY = 0x80;
constexpr uint8_t WEAPON_BIT_LEAN_LEFT = 0x10;
constexpr uint8_t WEAPON_BIT_LEAN_RIGHT = 0x20;

bool Active(int button) { return in.buttons[button].active != 0; }

// cl_bypassMouseInput lets the mouse and held keys past the catchers; the
// single-player program has no such setting.
int MouseBypass() {
    if constexpr (zaln::kIsSinglePlayer) return 0;
    return Cvar_IntegerOf("cl_bypassMouseInput");
}

// Token n of the current command as a number; the key and time that a
// bound key appends.
unsigned TokenNumber(int n) { return static_cast<unsigned>(std::atoi(Cmd_ArgAt(n))); }

void ButtonPress(inputButton_t *b) {
    const char *token = Cmd_ArgAt(1);
    const int k = token[0] ? std::atoi(token) : -1;
    if (k == b->downKeys[0] || k == b->downKeys[1]) return;   // a key's repeat
    if (!b->downKeys[0]) {
        b->downKeys[0] = k;
    } else if (!b->downKeys[1]) {
        b->downKeys[1] = k;
    } else {
        Com_PrintMessage("Three keys down for a button!\n");
        return;
    }
    if (b->active) return;
    b->pressTime = TokenNumber(2);
    b->active = 1;
    b->pressed = 1;
}

void ButtonRelease(inputButton_t *b) {
    const char *token = Cmd_ArgAt(1);
    if (!token[0]) {
        // Typed at the console: let go whatever holds it.
        b->downKeys[0] = b->downKeys[1] = 0;
        b->active = 0;
        return;
    }
    const int k = std::atoi(token);
    if (b->downKeys[0] == k) b->downKeys[0] = 0;
    else if (b->downKeys[1] == k) b->downKeys[1] = 0;
    else return;
    if (b->downKeys[0] || b->downKeys[1]) return;
    b->active = 0;
    const unsigned releaseTime = TokenNumber(2);
    if (releaseTime) b->heldTime += releaseTime - b->pressTime;
    else b->heldTime += in.frameMsec / 2;
}

// The share of this frame the button was held, 0 to 1; uses the held time up.
float ButtonFraction(int button) {
    inputButton_t &b = in.buttons[button];
    unsigned held = b.heldTime;
    b.heldTime = 0;
    const unsigned now = static_cast<unsigned>(comFrameTime);
    if (b.active) {
        if (b.pressTime == 0) held = now;
        else held += now - b.pressTime;
        b.pressTime = now;
    }
    if (in.frameMsec == 0) return held ? 1.0f : 0.0f;
    const float fraction = static_cast<float>(held) / static_cast<float>(in.frameMsec);
    return fraction < 0 ? 0 : fraction > 1 ? 1 : fraction;
}

template <int B>
void Down() {
    ButtonPress(&in.buttons[B]);
}
template <int B>
void Up() {
    ButtonRelease(&in.buttons[B]);
}

void MlookDown() { in.buttons[BTN_MLOOK].active = 1; }

void MlookUp() {
    in.buttons[BTN_MLOOK].active = 0;
    if (!Cvar_IntegerOf("cl_freelook")) IN_RecenterView_f();
}

// The multiplayer programs' "help"; the single-player program has "notebook".
[[maybe_unused]] void OpenHelp() {
    if (CL_ConnectionState() == CONN_ACTIVE && !CL_DemoPlaying() && CL_UiLoaded())
        CL_UiCall(UIENTRY_SET_ACTIVE_MENU, UIMENU_HELP, 0);
}

struct buttonCommand_t {
    const char *name;   // without its '+' or '-'
    cmdFunction_t down;
    cmdFunction_t up;
};
constexpr buttonCommand_t kButtonCommands[] = {
    {"left", Down<BTN_LEFT>, Up<BTN_LEFT>},
    {"right", Down<BTN_RIGHT>, Up<BTN_RIGHT>},
    {"forward", Down<BTN_FORWARD>, Up<BTN_FORWARD>},
    {"back", Down<BTN_BACK>, Up<BTN_BACK>},
    {"lookup", Down<BTN_LOOKUP>, Up<BTN_LOOKUP>},
    {"lookdown", Down<BTN_LOOKDOWN>, Up<BTN_LOOKDOWN>},
    {"moveleft", Down<BTN_MOVELEFT>, Up<BTN_MOVELEFT>},
    {"moveright", Down<BTN_MOVERIGHT>, Up<BTN_MOVERIGHT>},
    {"strafe", Down<BTN_STRAFE>, Up<BTN_STRAFE>},
    {"speed", Down<BTN_SPEED>, Up<BTN_SPEED>},
    {"moveup", Down<BTN_MOVEUP>, Up<BTN_MOVEUP>},
    {"movedown", Down<BTN_MOVEDOWN>, Up<BTN_MOVEDOWN>},
    {"attack", Down<BTN_ATTACK>, Up<BTN_ATTACK>},
    {"button1", Down<BTN_BUTTON1>, Up<BTN_BUTTON1>},
    {"useitem", Down<BTN_USEITEM>, Up<BTN_USEITEM>},
    {"salute", Down<BTN_SALUTE>, Up<BTN_SALUTE>},
    {"button4", Down<BTN_BUTTON4>, Up<BTN_BUTTON4>},
    {"sprint", Down<BTN_SPRINT>, Up<BTN_SPRINT>},
    {"activate", Down<BTN_ACTIVATE>, Up<BTN_ACTIVATE>},
    {"attack2", Down<BTN_ATTACK2>, Up<BTN_ATTACK2>},
    {"zoom", Down<BTN_ZOOM>, Up<BTN_ZOOM>},
    {"quickgren", Down<BTN_QUICKGREN>, Up<BTN_QUICKGREN>},
    {"reload", Down<BTN_RELOAD>, Up<BTN_RELOAD>},
    {"leanleft", Down<BTN_LEANLEFT>, Up<BTN_LEANLEFT>},
    {"leanright", Down<BTN_LEANRIGHT>, Up<BTN_LEANRIGHT>},
    {DROPWEAPON_COMMAND, Down<BTN_DROPWEAPON>, Up<BTN_DROPWEAPON>},
    {"wbutton7", Down<BTN_WBUTTON7>, Up<BTN_WBUTTON7>},
    {"mlook", MlookDown, MlookUp},
    {"kick", Down<BTN_KICK>, Up<BTN_KICK>},
};

// Motion comes from outside (a journal, a driver): every sum and
// conversion below saturates instead of overflowing.
int ClampMove(double v) {
    if (std::isnan(v)) return 0;
    if (v <= -128) return -128;
    if (v >= 127) return 127;
    return static_cast<int>(v);
}

int SaturatingAdd(int a, int b) {
    const int64_t sum = static_cast<int64_t>(a) + b;
    return sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : static_cast<int>(sum);
}

// An angle in degrees as 16-bit angle units.
int AngleUnitsOf(float degrees) {
    double units = static_cast<double>(degrees) * 65536.0 / 360.0;
    if (std::isnan(units)) return 0;
    if (std::fabs(units) >= 2147483648.0) units = std::fmod(units, 65536.0);
    return static_cast<int>(units) & 0xFFFF;
}

}  // namespace

void IN_RegisterCommands() {
    for (const buttonCommand_t &c : kButtonCommands) {
        Cmd_AddCommand(va("+%s", c.name), c.down);
        Cmd_AddCommand(va("-%s", c.name), c.up);
    }
    Cmd_AddCommand("centerview", IN_RecenterView_f);
    // The single-player program has no help menu; its notebook takes the place.
    if constexpr (zaln::kIsSinglePlayer) Cmd_AddCommand("notebook", CL_Notebook_f);
    else Cmd_AddCommand("help", OpenHelp);
    cl_nodelta = Cvar_Get("cl_nodelta", "0", 0);
    cl_debugMove = Cvar_Get("cl_debugMove", "0", 0);
}

void IN_RemoveCommands() {
    for (const buttonCommand_t &c : kButtonCommands) {
        Cmd_DeleteCommand(va("+%s", c.name));
        Cmd_DeleteCommand(va("-%s", c.name));
    }
    Cmd_DeleteCommand("centerview");
    Cmd_DeleteCommand(zaln::kIsSinglePlayer ? "notebook" : "help");
}

void IN_ClearButtons() {
    for (inputButton_t &b : in.buttons) b = inputButton_t{};
}

void IN_RecenterView_f() {
    // The single-player program recentres without asking the client game.
    if (!zaln::kIsSinglePlayer && CL_CgameLoaded() && CL_CgameCall(CGENTRY_CHECK_CENTERVIEW, 0, 0) == 0) return;
    in.viewAngles[ANGLE_PITCH] = -static_cast<float>(CL_SnapshotDeltaAngle(ANGLE_PITCH)) * (360.0f / 65536.0f);
}

void IN_RouteMouseEvent(int dx, int dy, int) {
    const int catchers = Key_GetCatchers();
    if ((catchers & CATCHER_UI) && MouseBypass() != 1) {
        if (CL_UiLoaded()) CL_UiCall(UIENTRY_MOUSE_EVENT, dx, dy);
    } else if (catchers & CATCHER_CGAME) {
        if (CL_CgameLoaded()) CL_CgameCall(CGENTRY_MOUSE_EVENT, dx, dy);
    } else {
        in.mouseDx[in.mouseIndex] = SaturatingAdd(in.mouseDx[in.mouseIndex], dx);
        in.mouseDy[in.mouseIndex] = SaturatingAdd(in.mouseDy[in.mouseIndex], dy);
    }
}

void CL_JoystickEvent(int axis, int value, int) {
    if (static_cast<unsigned>(axis) >= JOYSTICK_AXES) Com_RaiseError(ERRLVL_DROP, "CL_JoystickEvent: bad axis %i", axis);
    in.joystickAxes[axis] = value;
}

void CL_SetUserCmdValues(int a1, int a2, float sensitivityScale, int a4, int a5) {
    in.moduleValues[0] = a1;
    in.moduleValues[1] = a2;
    in.sensitivityScale = sensitivityScale;
    in.moduleValues[2] = a4;
    in.moduleValues[3] = a5;
}

unsigned IN_UpdateFrameMsec() {
    unsigned msec = static_cast<unsigned>(comFrameTime) - static_cast<unsigned>(in.previousFrameTime);
    if (msec > MAX_INPUT_FRAME_MSEC) msec = MAX_INPUT_FRAME_MSEC;
    in.frameMsec = msec;
    in.previousFrameTime = comFrameTime;
    return msec;
}

float *IN_ViewAngles() { return in.viewAngles; }

void IN_ClearConnectionInput() {
    inputButton_t buttons[BUTTON_COUNT];
    memcpy(buttons, in.buttons, sizeof(buttons));
    in = clientInput_t{};
    memcpy(in.buttons, buttons, sizeof(buttons));
}

userCmd_t IN_BuildUserCmd() {
    const float oldPitch = in.viewAngles[ANGLE_PITCH];
    const float oldYaw = in.viewAngles[ANGLE_YAW];
    const float yawSpeed = Cvar_ValueOf("cl_yawspeed");
    const float pitchSpeed = Cvar_ValueOf("cl_pitchspeed");
    const bool strafe = Active(BTN_STRAFE);
    const bool speedHeld = Active(BTN_SPEED);
    const float speed = static_cast<float>(CL_RealFrameMsec()) * 0.001f *
                        (speedHeld ? Cvar_ValueOf("cl_anglespeedkey") : 1.0f);
    const bool moveLocked = CL_SnapshotPersistant(PERS_MOVE_LOCK) != 0;

    // Key turning.
    if (!strafe) {
        in.viewAngles[ANGLE_YAW] -= speed * yawSpeed * ButtonFraction(BTN_RIGHT);
        in.viewAngles[ANGLE_YAW] += speed * yawSpeed * ButtonFraction(BTN_LEFT);
    }
    in.viewAngles[ANGLE_PITCH] -= speed * pitchSpeed * ButtonFraction(BTN_LOOKUP);
    in.viewAngles[ANGLE_PITCH] += speed * pitchSpeed * ButtonFraction(BTN_LOOKDOWN);

    userCmd_t cmd{};

    // Button bits: held now, or tapped since the last command.
    for (const buttonBit_t &bb : kButtonBits) {
        inputButton_t &b = in.buttons[bb.button];
        if (b.active || b.pressed) (bb.weapon ? cmd.weaponButtons : cmd.buttons) |= bb.bit;
        b.pressed = 0;
    }
    const int catchers = Key_GetCatchers();
    const int bypass = MouseBypass();
    if (catchers && bypass == 0) cmd.buttons |= BUTTON_BIT_BUTTON1;
    if (Key_KeysDownCount() > 0 && (catchers == 0 || bypass != 0)) cmd.buttons |= BUTTON_BIT_ANY_KEY;

    // Key movement: running unless "+speed" says otherwise; walking sets
    // the walk bit.
    const bool walk = (Cvar_IntegerOf("cl_run") != 0) == speedHeld;
    const float moveSpeed = walk ? 64.0f : 127.0f;
    if (walk) cmd.buttons |= BUTTON_BIT_WALK;
    else cmd.buttons &= static_cast<uint8_t>(~BUTTON_BIT_WALK);
    int side = 0;
    if (strafe) {
        side = static_cast<int>(moveSpeed * ButtonFraction(BTN_RIGHT));
        side = static_cast<int>(static_cast<float>(side) - moveSpeed * ButtonFraction(BTN_LEFT));
    }
    side = static_cast<int>(static_cast<float>(side) + moveSpeed * ButtonFraction(BTN_MOVERIGHT));
    side = static_cast<int>(static_cast<float>(side) - moveSpeed * ButtonFraction(BTN_MOVELEFT));
    if (cmd.buttons & BUTTON_BIT_ACTIVATE) {
        // While activating, sideways movement leans instead.
        if (side > 0) cmd.weaponButtons |= WEAPON_BIT_LEAN_RIGHT;
        else if (side < 0) cmd.weaponButtons |= WEAPON_BIT_LEAN_LEFT;
        side = 0;
    }
    int up = static_cast<int>(moveSpeed * ButtonFraction(BTN_MOVEUP));
    up = static_cast<int>(static_cast<float>(up) - moveSpeed * ButtonFraction(BTN_MOVEDOWN));
    int forward = static_cast<int>(moveSpeed * ButtonFraction(BTN_FORWARD));
    forward = static_cast<int>(static_cast<float>(forward) - moveSpeed * ButtonFraction(BTN_BACK));
    const int kick = static_cast<int>(ButtonFraction(BTN_KICK));
    if (!moveLocked) {
        cmd.forwardMove = static_cast<int8_t>(ClampMove(forward));
        cmd.rightMove = static_cast<int8_t>(ClampMove(side));
        cmd.upMove = static_cast<int8_t>(ClampMove(up));
        cmd.heldButtonValue = static_cast<int8_t>(kick);
    }

    // Mouse.
    float mx, my;
    if (Cvar_IntegerOf("m_filter")) {
        mx = (static_cast<float>(in.mouseDx[0]) + static_cast<float>(in.mouseDx[1])) * 0.5f;
        my = (static_cast<float>(in.mouseDy[0]) + static_cast<float>(in.mouseDy[1])) * 0.5f;
    } else {
        mx = static_cast<float>(in.mouseDx[in.mouseIndex]);
        my = static_cast<float>(in.mouseDy[in.mouseIndex]);
    }
    in.mouseIndex ^= 1;
    in.mouseDx[in.mouseIndex] = 0;
    in.mouseDy[in.mouseIndex] = 0;
    const float rate = in.frameMsec ? std::sqrt(mx * mx + my * my) / static_cast<float>(in.frameMsec) : 0.0f;
    const float sensitivity =
        (Cvar_ValueOf("sensitivity") + rate * Cvar_ValueOf("cl_mouseAccel")) * in.sensitivityScale;
    if (Cvar_IntegerOf("cl_showmouserate") && rate != 0) Com_PrintMessage("%f : %f\n", rate, sensitivity);
    if (moveLocked) {
        mx *= MOVE_LOCK_YAW_SCALE;
        my *= MOVE_LOCK_PITCH_SCALE;
    } else {
        mx *= sensitivity;
        my *= sensitivity;
    }
    if (mx != 0 || my != 0) {
        if (strafe) cmd.rightMove = static_cast<int8_t>(ClampMove(cmd.rightMove + Cvar_ValueOf("m_side") * mx));
        else in.viewAngles[ANGLE_YAW] -= Cvar_ValueOf("m_yaw") * mx;
        if ((Active(BTN_MLOOK) || Cvar_IntegerOf("cl_freelook")) && !strafe)
            in.viewAngles[ANGLE_PITCH] += Cvar_ValueOf("m_pitch") * my;
        else
            cmd.forwardMove = static_cast<int8_t>(ClampMove(cmd.forwardMove - Cvar_ValueOf("m_forward") * my));
    }

    if (walk) cmd.buttons |= BUTTON_BIT_WALK;

    // Joystick.
    if (!strafe) in.viewAngles[ANGLE_YAW] += speed * yawSpeed * static_cast<float>(in.joystickAxes[0]);
    else cmd.rightMove = static_cast<int8_t>(ClampMove(static_cast<double>(cmd.rightMove) + in.joystickAxes[0]));
    if (Active(BTN_MLOOK))
        in.viewAngles[ANGLE_PITCH] += speed * pitchSpeed * static_cast<float>(in.joystickAxes[1]);
    else
        cmd.forwardMove = static_cast<int8_t>(ClampMove(static_cast<double>(cmd.forwardMove) + in.joystickAxes[1]));
    cmd.upMove = static_cast<int8_t>(ClampMove(static_cast<double>(cmd.upMove) + in.joystickAxes[2]));

    // At most 90 degrees of pitch per command; the weapon's recoil is added
    // when it leaves the view within 40 degrees.
    if (in.viewAngles[ANGLE_PITCH] - oldPitch > MAX_PITCH_STEP) in.viewAngles[ANGLE_PITCH] = oldPitch + MAX_PITCH_STEP;
    if (oldPitch - in.viewAngles[ANGLE_PITCH] > MAX_PITCH_STEP) in.viewAngles[ANGLE_PITCH] = oldPitch - MAX_PITCH_STEP;
    if (cvarEntry_t *recoil = Cvar_Lookup("cg_recoilPitch")) {
        const float p = in.viewAngles[ANGLE_PITCH] + recoil->value;
        if (std::fabs(p) < MAX_RECOIL_PITCH) in.viewAngles[ANGLE_PITCH] = p;
        // Used up without a change notification: the module set it for
        // this one command.
        recoil->value = 0;
        recoil->integer = 0;
    }

    cmd.moduleValue1 = static_cast<uint8_t>(in.moduleValues[0]);
    cmd.moduleValue2 = static_cast<uint8_t>(in.moduleValues[1]);
#if defined(ZALN_FLAVOUR_SP)
    // One 16-bit value, from the fourth argument of the client game's call.
    cmd.moduleValue3 = static_cast<uint16_t>(in.moduleValues[2]);
#else
    cmd.moduleValue3 = static_cast<int8_t>(static_cast<uint8_t>(in.moduleValues[2]));
    cmd.moduleValue4 = static_cast<int8_t>(static_cast<uint8_t>(in.moduleValues[3]));
#endif
    cmd.serverTime = CL_ServerTime();
    for (int i = 0; i < 3; i++) cmd.angles[i] = AngleUnitsOf(in.viewAngles[i]);

    if (cl_debugMove && cl_debugMove->integer == 1) SCR_AddGraphValue(std::fabs(in.viewAngles[ANGLE_YAW] - oldYaw), 0);
    else if (cl_debugMove && cl_debugMove->integer == 2) SCR_AddGraphValue(std::fabs(in.viewAngles[ANGLE_PITCH] - oldPitch), 0);
    return cmd;
}

// ---------------------------------------------------------------------------
// The client-to-server message

namespace {

// The most bits one keyed user command can take: the time flag and a full
// time, the changed flag, and a flag and full value for each of its
// fields (three angles of 16 bits and ten 8-bit values).
int MaxKeyedCommandBits() {
    return MSG_CodedFieldMaxBits(1) * (2 + 13) + MSG_CodedFieldMaxBits(32) + 3 * MSG_CodedFieldMaxBits(16) +
           10 * MSG_CodedFieldMaxBits(8);
}

// What writing a client command takes at most: opcode, sequence, text and
// terminator.
int MaxClientCommandBits(const char *text) {
    return MSG_CodedFieldMaxBits(8) * (2 + static_cast<int>(strlen(text))) + MSG_CodedFieldMaxBits(32);
}

// Bits still free in a coded message, keeping back the few bytes the
// writer wants in hand.
int FreeBits(const msg_t &msg) { return (msg.maxsize - 4) * 8 - msg.bitPos; }

int ClampedCvar(const char *name, int low, int high) {
    const int value = Cvar_IntegerOf(name);
    if (value < low) {
        Cvar_ForceSet(name, va("%i", low));
        return low;
    }
    if (value > high) {
        Cvar_ForceSet(name, va("%i", high));
        return high;
    }
    return value;
}

bool InGame() { return cls.state == CONN_PRIMED || cls.state == CONN_ACTIVE; }

bool PacketDue() {
    if (CL_DemoPlaying() || cls.state == CONN_CINEMATIC) return false;
    const int sinceLast = Com_ElapsedMs(cls.realTime, clc.lastPacketSentTime);
    const bool downloading = CL_DownloadInProgress() != 0;
    if (downloading && sinceLast < DOWNLOAD_PACKET_MSEC) return false;
    if (!InGame() && !downloading && sinceLast < IDLE_PACKET_MSEC) return false;
    if (NET_IsLoopbackAddress(&clc.netchan.peer) || Sys_IsLANAddress(&clc.netchan.peer)) return true;
    const int maxPackets = ClampedCvar("cl_maxpackets", MIN_MAX_PACKETS, MAX_MAX_PACKETS);
    const outPacket_t &previous = cl.outPackets[(clc.netchan.nextSendSequence - 1) & (CL_PACKET_BACKUP - 1)];
    return Com_ElapsedMs(cls.realTime, previous.realTime) >= 1000 / maxPackets;
}

}  // namespace

void CL_SendCommandsIfDue() {
    if (cls.state < CONN_CONNECTED) return;
    if (com_svRunning->integer && com_svPaused->integer && com_clPaused->integer) return;
    if (InGame()) {
        IN_UpdateFrameMsec();
        cl.cmdNumber++;
        cl.cmds[cl.cmdNumber & (CL_CMD_BACKUP - 1)] = IN_BuildUserCmd();
    }
    if (PacketDue()) CL_TransmitUserCmds();
    else if (Cvar_IntegerOf("cl_showSend")) Com_PrintMessage(". ");
}

int CL_TransmitUserCmds(byte *kept) {
    if (CL_DemoPlaying() || cls.state == CONN_CINEMATIC) return 0;
    const bool showSend = Cvar_IntegerOf("cl_showSend") != 0;

    byte buffer[MAX_MSGLEN];
    msg_t msg;
    MSG_Setup(&msg, buffer, sizeof(buffer));
    MSG_PutLong(&msg, cl.serverId);
    MSG_PutLong(&msg, clc.serverMessageSequence);
    MSG_PutLong(&msg, clc.serverCommandSequence);

    const int packetDup = ClampedCvar("cl_packetdup", 0, MAX_PACKET_DUP);
    const int oldPacket = (clc.netchan.nextSendSequence - 1 - packetDup) & (CL_PACKET_BACKUP - 1);
    int count = cl.cmdNumber - cl.outPackets[oldPacket].commandNumber;
    if (count > MAX_PACKET_USERCMDS) {
        count = MAX_PACKET_USERCMDS;
        Com_PrintMessage("MAX_PACKET_USERCMDS\n");
    }

    // Pending commands go oldest first while they leave room for the move
    // and the end; the rest wait for the next packets.
    const int reserveBits = count > 0 ? 2 * MSG_CodedFieldMaxBits(8) + count * MaxKeyedCommandBits() : 0;
    const int endBits = MSG_CodedFieldMaxBits(8);
    for (int i = clc.reliableAcknowledge + 1; i <= clc.reliableSequence; i++) {
        const char *text = clc.reliableCommands[i & (CL_MAX_RELIABLE_COMMANDS - 1)];
        if (MaxClientCommandBits(text) + reserveBits + endBits > FreeBits(msg)) break;
        MSG_PutByte(&msg, clm_clientCommand);
        MSG_PutLong(&msg, i);
        MSG_WriteString(&msg, text);
    }

    if (count >= 1) {
        if (showSend) Com_PrintMessage("(%i)", count);
        int snapshotMessage = 0;
        const bool deltaFromSnapshot = !cl_nodelta->integer && CL_LatestSnapshotMessage(&snapshotMessage) &&
                                       !CL_DemoWaitingForSnapshot() &&
                                       clc.serverMessageSequence == snapshotMessage;
        MSG_PutByte(&msg, deltaFromSnapshot ? clm_move : clm_moveNoSnapDelta);
        MSG_PutByte(&msg, count);
        const char *lastServerCommand = clc.serverCommands[clc.serverCommandSequence & (CL_MAX_RELIABLE_COMMANDS - 1)];
        const int key = clc.checksumFeed ^ clc.serverMessageSequence ^ Com_HashString(lastServerCommand, KEY_HASH_CHARS);
        userCmd_t previous{};
        for (int i = 0; i < count; i++) {
            const userCmd_t &cmd = cl.cmds[(cl.cmdNumber - count + i + 1) & (CL_CMD_BACKUP - 1)];
            MSG_PutKeyedCommandDelta(&msg, key, &previous, &cmd);
            previous = cmd;
        }
    }

    outPacket_t &sent = cl.outPackets[clc.netchan.nextSendSequence & (CL_PACKET_BACKUP - 1)];
    sent.realTime = cls.realTime;
    sent.serverTime = count >= 1 ? cl.cmds[cl.cmdNumber & (CL_CMD_BACKUP - 1)].serverTime : 0;
    sent.commandNumber = cl.cmdNumber;
    clc.lastPacketSentTime = cls.realTime;
    if (showSend) Com_PrintMessage("%i ", msg.length);

    CL_EncodeAndTransmit(&clc.netchan, &msg);
    while (clc.netchan.pendingFragments) {
        if (!zaln::kIsSinglePlayer && showSend) Com_PrintMessage("WARNING: unsent fragments (not supposed to happen!)\n");
        CL_SendNextFragment(&clc.netchan);
    }
    if (kept) memcpy(kept, msg.data, static_cast<size_t>(msg.length));
    return msg.length;
}
