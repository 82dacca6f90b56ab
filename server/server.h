// The server's public interface.
#pragma once

#include "common/common.h"

struct netAddress_t;
struct msg_t;

void SV_Init();
void SV_Frame(int msec);
void SV_Shutdown(const char *finalMessage);
// Shuts the server-game module down (Hunk_Clear uses it).
void SV_ShutdownGameModule();
void SV_PacketEvent(const netAddress_t *from, msg_t *msg);
