// The dedicated server's empty client: CL_NullInit registers the two client
// variables the server keeps, and every client, sound and input service the
// shared code calls does nothing here (or answers 0, "not handled").
//
// Nothing of a client exists: no connection, no key bindings (so "bind" and
// its family are no commands, and the written configuration holds no bind
// lines), no console text, no module of the client's. Packets and input
// events meant for a client are dropped; an unknown console command is
// dropped without a message, since there is no server to relay it to.
//
// The dedicated build compiles no file of client/, renderer/, sound/ or
// cameras/ and none of platform/in_*.cpp: shared code that comes to call
// another service of theirs either skips the call with
// `if constexpr (!zaln::kIsDedicated)` or finds its empty stand-in here.
#include "client/client.h"
#include "common/common.h"
#include "dedicated/dedicated.h"
#include "platform/platform.h"
#include "sound/sound.h"

void CL_NullInit() {
    Cvar_Get("cl_shownet", "0", CVF_TEMPORARY);
    Cvar_Get("cl_language", "0", CVF_SAVED);
}

// Start-up, frame, quit and errors: no client to start, run, stop or reset,
// and no client module ever loaded.
void CL_InitClient() { CL_NullInit(); }
void CL_Shutdown() {}
void CL_RunFrame(int) {}
void CL_DropConnection(int) {}
void CL_ResetModulesAndHunk() {}
void CL_BringUpModules() {}
void CL_PrepareForMapLoad() {}
void CL_StopModules() {}
// No client game to ask for a model's tag.
int CL_CgameGetTag(int, const char *, void *) { return 0; }

// Events: key, character, mouse and joystick events and packets for a
// client are consumed.
void CL_ReceivePacket(const netAddress_t *, msg_t *) {}
void Key_HandleEvent(int, int, int) {}
void Key_HandleChar(int) {}
void IN_RouteMouseEvent(int, int, int) {}
void CL_JoystickEvent(int, int, int) {}

// Printing reaches the console window and the log only.
void Con_PrintSink(const char *) {}

// No bindings: no commands to register, nothing to save.
void Key_RegisterBindCommands() {}
void Key_SaveBindings(int) {}

// No sound device to silence around slow file operations.
void S_FlushDeviceBuffer() {}

// No input layer.
void IN_Init() {}
void IN_Shutdown() {}
void IN_Frame() {}

// Console commands: no client game or user interface takes one, and one
// nobody took is dropped without a message (there is no server to relay it
// to).
int CL_CgameConsoleCommand() { return 0; }
int CL_UiConsoleCommand() { return 0; }
void CL_RelayCommandToServer(const char *) {}
