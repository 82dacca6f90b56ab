// Until the rest of the client is built, the engine runs without one: no
// connection, no module bridges, no in-game console or screen. The key layer
// (cl_keys.cpp) is real; what it asks of the rest of the client answers as a
// client that is disconnected and has no modules loaded.
//
// The connection and module queries are weak so that the key layer's tests
// can put the client in the state they need; start-up, shutdown and the
// frame are weak so that the sound system's stand-in client
// (tools/sound_client.cpp) can drive sound through them.
#include "client/cl_local.h"

#define ZALN_WEAK __attribute__((weak))

// Until the client's start-up is built, its input variables and the
// button commands come up here.
void CL_InitInput() {
    static bool registered;
    if (registered) return;
    registered = true;
    struct {
        const char *name, *value;
        unsigned flags;
    } const inputCvars[] = {
        {"cl_yawspeed", "140", CVF_SAVED},    {"cl_pitchspeed", "140", CVF_SAVED}, {"cl_anglespeedkey", "1.5", 0},
        {"cl_run", "1", CVF_SAVED},           {"cl_maxpackets", "30", CVF_SAVED},  {"cl_packetdup", "1", CVF_SAVED},
        {"sensitivity", "5", CVF_SAVED},      {"cl_mouseAccel", "0", CVF_SAVED},   {"cl_freelook", "1", CVF_SAVED},
        {"cl_showmouserate", "0", 0},         {"m_pitch", "0.022", CVF_SAVED},     {"m_yaw", "0.022", CVF_SAVED},
        {"m_forward", "0.25", CVF_SAVED},     {"m_side", "0.25", CVF_SAVED},       {"m_filter", "0", CVF_SAVED},
        {"cg_recoilPitch", "0", CVF_READ_ONLY}, {"cl_bypassMouseInput", "0", 0},   {"cl_showSend", "0", 0},
    };
    for (const auto &c : inputCvars) Cvar_Get(c.name, c.value, c.flags);
    IN_RegisterCommands();
}
ZALN_WEAK void CL_InitClient() { CL_InitInput(); }
ZALN_WEAK void CL_Shutdown() {}
ZALN_WEAK void CL_RunFrame(int) {}
void CL_DropConnection(int) {}
void CL_PrepareForMapLoad() {}
void CL_StopModules() {}
void CL_ResetModulesAndHunk() {}
void CL_BringUpModules() {}
void CL_ShutdownCgameModule() {}
void CL_ShutdownUiModule() {}
int CL_CgameGetTag(int, const char *, void *) { return 0; }
void CL_ReceivePacket(const netAddress_t *, msg_t *) {}
void Con_PrintSink(const char *) {}

// A connection state that only full-screen cinematics change.
static int placeholderConnectionState = CONN_DISCONNECTED;
ZALN_WEAK int CL_ConnectionState() { return placeholderConnectionState; }
void CL_SetConnectionState(int state) { placeholderConnectionState = state; }
ZALN_WEAK int CL_DemoPlaying() { return 0; }
ZALN_WEAK int CL_UiLoaded() { return 0; }
ZALN_WEAK int CL_UiCall(int, int, int) { return 0; }
ZALN_WEAK int CL_CgameLoaded() { return 0; }
ZALN_WEAK int CL_CgameCall(int, int, int) { return 0; }
ZALN_WEAK void CL_QueueReliableCommand(const char *) {}
void CL_Disconnect_f() {}
ZALN_WEAK int CL_RealFrameMsec() { return 0; }
ZALN_WEAK int CL_ServerTime() { return 0; }
ZALN_WEAK int CL_SnapshotPersistant(int) { return 0; }
ZALN_WEAK int CL_SnapshotDeltaAngle(int) { return 0; }
void SCR_AddGraphValue(float) {}

// Without the console's text buffer, toggling the console only moves the
// keyboard between the console line and the game.
ZALN_WEAK void Con_ToggleConsole_f() {
    EditField_Reset(Key_ConsoleField());
    Key_ConsoleField()->widthInChars = Key_ConsoleFieldWidth();
    Key_ToggleCatchers(CATCHER_CONSOLE);
}
void Con_PageUp() {}
void Con_PageDown() {}
void Con_Top() {}
void Con_Bottom() {}
void SCR_UpdateScreen() {}
// The cinematic player's screen is the 640 x 480 virtual screen itself, and
// there is no console to close.
void SCR_Scale640x480(float *, float *, float *, float *) {}
void Con_CloseImmediately() {}
