// The single-player program's "notebook" command: the player's notebook
// menu, in a game of its own (not while loading or playing a demo back).
// The "you got mail" mark of the client game goes out as it opens.
#include "client/cl_local.h"

void CL_Notebook_f() {
    if (CL_ConnectionState() != CONN_ACTIVE || CL_DemoPlaying()) return;
    Cvar_ForceSet("cg_youGotMail", "0");
    if (CL_UiLoaded()) CL_UiCall(UIENTRY_SET_ACTIVE_MENU, SP_UIMENU_NOTEBOOK, 0);
}
