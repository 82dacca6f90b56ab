// Until the client is built, the engine runs without one: no connection, no
// bindings, no in-game console. Every call is a no-op, so the program runs
// as a dedicated engine.
#include "client/client.h"

void CL_InitClient() {}
void CL_Shutdown() {}
void CL_RunFrame(int) {}
void CL_DropConnection(int) {}
void CL_ResetModulesAndHunk() {}
void CL_BringUpModules() {}
void CL_ShutdownCgameModule() {}
void CL_ShutdownUiModule() {}
void CIN_CloseAll() {}
int CL_CgameGetTag(int, const char *, void *) { return 0; }
void CL_ReceivePacket(const netAddress_t *, msg_t *) {}
void CL_JoystickEvent(int, int, int) {}
void IN_RouteMouseEvent(int, int, int) {}
void Con_PrintSink(const char *) {}
void Key_RegisterBindCommands() {}
void Key_SaveBindings(int) {}
void Key_HandleEvent(int, int, int) {}
void Key_HandleChar(int) {}
