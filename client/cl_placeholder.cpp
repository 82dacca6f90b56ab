// Until the rest of the client is built, the connection and the modules run
// without it: no server browser. What the built parts ask of them answers as
// a client that has found no servers.
#include "client/cl_local.h"

// No message-of-the-day or update server.
void CL_RequestMotd() {}
void CL_ClearUpdateFlags() {}
void CL_ClearUpdateRequested() {}
const char *CL_UpdateInfoText() { return ""; }
void CL_RequestUpdateInfo() {}
void CL_ConnectToUpdateServer() {}

// No pings, status queries, server cache, limbo chat or web browser yet.
int CL_CountActivePings() { return 0; }
void CL_ClearPingSlot(int) {}
void CL_GetPingResult(int, char *buffer, int size, int *ping) {
    if (buffer && size > 0) buffer[0] = 0;
    if (ping) *ping = 0;
}
void CL_GetPingInfoText(int, char *buffer, int size) {
    if (buffer && size > 0) buffer[0] = 0;
}
int CL_RefreshVisiblePings(int) { return 0; }
void CL_LoadServerCache() {}
void CL_SaveServerCache() {}
int CL_QueryServerStatus(const char *, char *, int) { return 0; }
