// Until the server is built, the engine runs without one: it registers
// nothing, runs no frame and never reports itself as running, so packets go
// to the client side.
#include "server/server.h"

void SV_Init() {}
void SV_Frame(int) {}
void SV_Shutdown(const char *) {}
void SV_ShutdownGameModule() {}
void SV_PacketEvent(const netAddress_t *, msg_t *) {}
