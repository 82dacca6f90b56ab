// The client's calls into its two modules and its demo state, as the key
// layer, the console and the screen ask for them.
//
// They stand in a file of their own so that a test of the key layer can put
// modules of its own in their place: its target links the engine without
// this file (zaln_engine_<flavour>_own_modcalls) and defines these five.
#include "client/cl_demo_local.h"
#include "client/cl_modules_local.h"

int CL_UiLoaded() { return uivm ? 1 : 0; }

int CL_UiCall(int command, int arg0, int arg1) {
    if (!uivm) return 0;
    return static_cast<int>(VM_Call(uivm, command, arg0, arg1));
}

int CL_CgameLoaded() { return cgvm != nullptr; }

int CL_CgameCall(int command, int arg0, int arg1) {
    return cgvm ? static_cast<int>(VM_Call(cgvm, command, arg0, arg1)) : 0;
}

int CL_DemoPlaying() { return demo.playing; }
