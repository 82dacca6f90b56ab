// The client's side of the renderer boundary: the table of engine services
// handed to RE_GetInterface and the client's copy of the renderer's exports.
#include "client/client.h"

#include <cstring>

#include "client/cl_cin_local.h"

#include "platform/platform.h"

// Fills a table of engine functions, passes it to the renderer, and keeps the function table it
// returns. The small adapters here give engine calls the shape the import table expects. Screen
// code draws through clRendererExports, whose entries are null until CL_InitRendererInterface has
// run, so SCR_UpdateScreen tests BeginFrame before drawing.
rendererExports_t clRendererExports;

namespace {

// The message is expanded first and passed on through "%s", so a percent sign in the result is not
// read as a format again. Text beyond MAXPRINTMSG - 1 characters is cut, and levels other than 0,
// 1 and 2 print nothing.
void CL_RendererPrint(int level, const char *format, ...) {
    char text[MAXPRINTMSG];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    switch (level) {
    case 0: Com_PrintMessage("%s", text); break;
    case 1: Com_PrintDevMessage("^1%s", text); break;
    case 2: Com_PrintMessage("^3%s", text); break;
    default: break;
    }
}

void *CL_RendererHunkAlloc(int size, int) { return Hunk_Alloc(size); }
#if !defined(ZALN_FLAVOUR_SP)
void *CL_RendererZoneAlloc(int size) { return Z_TagMalloc(size, MEMTAG_RENDERER); }
void CL_RendererZoneRelease() { Z_FreeAllWithTag(MEMTAG_RENDERER); }
#endif

}  // namespace

int CL_TimescaledMsec() {
    const float scale = com_timescale ? com_timescale->value : 1.0f;
    return static_cast<int>(static_cast<float>(Sys_Milliseconds()) * scale);
}

void CL_InitRendererInterface() {
    Com_PrintMessage("----- Initializing Renderer ----\n");
    rendererImports_t imports{};
    imports.printMessage = CL_RendererPrint;
    imports.raiseError = Com_RaiseError;
    imports.scaledMilliseconds = CL_TimescaledMsec;
    imports.hunkClearToMark = Hunk_ReturnToMark;
    imports.hunkAlloc = CL_RendererHunkAlloc;
    imports.hunkAllocTemp = Hunk_AllocateTempMemory;
    imports.hunkFreeTemp = Hunk_FreeTempMemory;
#if !defined(ZALN_FLAVOUR_SP)
    // The single-player program has no zone: its renderer uses the heap.
    imports.zoneAlloc = CL_RendererZoneAlloc;
    imports.zoneFree = Z_Free;
    imports.zoneFreeRendererBlocks = CL_RendererZoneRelease;
#endif
    imports.cvarRegister = Cvar_Get;
    imports.cvarSetValue = Cvar_ForceSet;
    imports.commandAdd = Cmd_AddCommand;
    imports.commandRemove = Cmd_DeleteCommand;
    imports.commandArgCount = Cmd_ArgCount;
    imports.commandArg = Cmd_ArgAt;
    imports.commandBufferExec = Cbuf_ExecuteText;
    imports.collisionDebugDraw = CM_DebugDrawLastPatch;
    imports.fileInPak = FS_LookupPakFile;
    imports.fileRead = FS_ReadFile;
    imports.fileFree = FS_FreeFile;
    imports.fileList = FS_ListDirectory;
    imports.fileListFree = FS_ReleaseNameList;
    imports.fileWrite = FS_WriteFile;
    imports.fileExists = FS_ExistsInHomeGame;
    // Video surfaces: the renderer plays, advances and uploads films.
    imports.cinematicUpload = CIN_UploadFrame;
    imports.cinematicStart = trFMV::play;
    imports.cinematicRun = CIN_AdvanceFrame;

    // The import table is a local, so the renderer must copy it rather than keep its address.
    const rendererExports_t *exports = RE_GetInterface(REF_API_VERSION, &imports);
    Com_PrintMessage("-------------------------------\n");
    if (!exports) Com_RaiseError(ERRLVL_FATAL, "Couldn't initialize refresh");
    // Copied by value, so later changes to the renderer's own table do not show here.
    clRendererExports = *exports;
    Cvar_ForceSet("cl_paused", "0");
}
