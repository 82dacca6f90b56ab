// Until downloads are built, messages to clients carry no download blocks
// and the download commands do nothing. The definitions are weak so that the
// real ones replace them by being linked in; this file then goes.
#include "server/server_local.h"

#define ZALN_WEAK __attribute__((weak))

ZALN_WEAK void SV_SendDownloadBlocks(serverClient_t *, msg_t *) {}
ZALN_WEAK void SV_CloseDownload(serverClient_t *client) { client->downloadName[0] = '\0'; }
ZALN_WEAK void SV_BeginDownload_f(serverClient_t *) {}
ZALN_WEAK void SV_NextDownload_f(serverClient_t *) {}
ZALN_WEAK void SV_StopDownload_f(serverClient_t *) {}
ZALN_WEAK void SV_DoneDownload_f(serverClient_t *) {}
