// The dedicated server's own services: what stands in for the client, and
// how the program learns that the operator asked it to stop.
#pragma once

// Registers the two client variables the dedicated server keeps
// (cl_shownet, cl_language); nothing else of a client exists.
void CL_NullInit();

// Makes SIGINT and SIGTERM request an orderly quit, which the event pump
// carries out on its next pass. Called once, before SDL starts.
void Sys_CatchQuitSignals();
// The signal that asked for the quit, or 0.
int Sys_QuitSignalled();
