// The camera paths the client game plays: scripted camera moves read from
// camera files into 64 slots.
#pragma once

inline constexpr int CAM_MAX_SLOTS = 64;

// Reads and parses a camera file into a slot (cleared first): 1 when it
// loaded, 0 for a bad slot or a missing file.
int Cam_LoadPath(int slot, const char *path);
// Starts a slot's camera at a time in milliseconds.
void Cam_StartPath(int slot, int time);
// The single-player program's start call of the client game (defined only
// there): a slot above 63, negative ones included, is ignored; otherwise
// the slot's path starts at the time in that program's order.
void CL_StartCameraSlot(int slot, int time);
// The camera's position, view angles and field of view at a time: 1 while
// the path runs, 0 when the slot is bad or the path has finished.
int Cam_GetPathView(int slot, int time, float *origin, float *angles, float *fov);
