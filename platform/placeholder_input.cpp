// Until keyboard, mouse and joystick input is built: no input devices.
#include "platform/platform.h"

void IN_Init() {}
void IN_Shutdown() {}
void IN_Frame() {}
