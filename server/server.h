// The server's public interface.
#pragma once

#include "common/common.h"

struct netAddress_t;
struct msg_t;

void SV_Init();
void SV_Frame(int msec);
// Game milliseconds until the next server frame is due (0 when one is due
// now), or -1 while no map runs.
int SV_MsecUntilFrame();
void SV_Shutdown(const char *finalMessage);
// Shuts the server-game module down (Hunk_Clear uses it).
void SV_ShutdownGameModule();
void SV_PacketEvent(const netAddress_t *from, msg_t *msg);
// Offers an unclaimed console command to the server game; non-zero when
// the game handled it.
int SV_GameCommand();
// Hands a client game's message to the server game of the same program;
// without a server game the answer is client unchanged.
int SV_GameClientMessage(int client, void *data);
// The single-player client game's pass-through to the server game: the
// module's answer, 0 without a server game.
vmWord_t SV_GameModulePassThrough(int value, void *pointer1, void *pointer2);
// Milliseconds until a client's rate lets its next fragment (or, while it
// downloads, its next message) go between server frames: 0 when one is due
// now, -1 when no client waits for one. The dedicated loop sleeps no longer
// than this and then runs a frame, whose SV_Frame sends what is due.
int SV_MsecUntilFragment();
