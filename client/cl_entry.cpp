// The client's entry points: what the engine core calls to start the
// client, to run one client frame and to shut the client down.
//
// They stand in a file of their own so that a tool that drives part of the
// engine with a client of its own (the renderer viewer, the sound tool) can
// put its own in their place: its target links the engine without this file
// (zaln_engine_<flavour>_own_entry) and defines these three. The dedicated
// server has no client at all and defines them in its empty client.
#include "client/cl_local.h"

void CL_InitClient() { CL_StartClient(); }
void CL_Shutdown() { CL_StopClient(); }
void CL_RunFrame(int msec) { CL_ClientFrame(msec); }
