// zaln_botlib_host: the bot library on the engine core, without client or
// game module. It loads a map's collision model and area-awareness worlds,
// hands the library an import table over the core's own services (printing
// by kind, zone and hunk, the filesystem, world traces and contents, the
// map's entity text), runs one command and quits:
//
//   zaln_botlib_host [-v NAME VALUE]... MAP COMMAND ARGS... [+core commands]
//
//   character FILE SKILL          loads a character (the library prints
//                                 where each skill came from)
//   chat FILE NAME TYPE [VAR]...  an initial chat of a type, sent for
//                                 client 1 ("client 1: say ..." is printed
//                                 for the bot's command)
//   location NAME                 the map location of that name
//   campspots                     every camp spot
//
// -v sets a library variable before the library starts ("-v log 1" writes
// "botlib.log" in the working folder). Everything from the first "+" on is
// the core's command line ("+set fs_basepath DIR").
#include <SDL.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "botlib/botlib.h"
#include "common/common.h"
#include "platform/platform.h"

namespace {

void HostPrint(int kind, const char *format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    switch (kind) {
    case BPT_MESSAGE: Com_PrintMessage("%s", text); break;
    case BPT_WARNING: Com_PrintMessage("^3Warning: %s", text); break;
    case BPT_ERROR: Com_PrintMessage("^1Error: %s", text); break;
    case BPT_FATAL: Com_PrintMessage("^1Fatal: %s", text); break;
    case BPT_EXIT: Com_RaiseError(ERRLVL_DROP, "^1Exit: %s", text); break;
    default: Com_PrintMessage("unknown print type\n"); break;
    }
}

void CopyTrace(botTraceResult_t *out, const traceResult_t &t) {
    *out = botTraceResult_t{};
    out->allsolid = t.allSolid;
    out->startsolid = t.startSolid;
    out->fraction = t.fraction;
    for (int i = 0; i < 3; i++) {
        out->endpos[i] = t.endPos[i];
        out->plane.normal[i] = t.plane.normal[i];
    }
    out->plane.dist = t.plane.dist;
    out->plane.type = t.plane.type;
    out->plane.signbits = t.plane.signbits;
    out->surface.value = t.surfaceFlags;
    // No entities in this host: a hit is the world's.
    out->entityNum = t.fraction < 1 ? 1022 : 1023;
}

void HostTrace(botTraceResult_t *out, const float *start, const float *mins, const float *maxs, const float *end, int,
               int contentMask) {
    traceResult_t t;
    CM_SweepBox(&t, start, end, mins, maxs, 0, contentMask, 0);
    CopyTrace(out, t);
}

void HostEntityTrace(botTraceResult_t *out, const float *, const float *, const float *, const float *end, int,
                     int) {
    *out = botTraceResult_t{};
    out->fraction = 1;
    for (int i = 0; i < 3; i++) out->endpos[i] = end[i];
    out->entityNum = 1023;
}

void HostModelBounds(int model, const float *, float *mins, float *maxs, float *origin) {
    CM_ModelExtents(CM_InlineModel(model), mins, maxs);
    if (origin) origin[0] = origin[1] = origin[2] = 0;
}

int HostFileOpen(const char *path, int *handle, int mode) {
    fsHandle_t h = 0;
    const int length = FSH_FOpenFile(path, &h, mode == BOTLIB_FILE_WRITE ? FS_MODE_WRITE : FS_MODE_READ);
    *handle = h;
    return h ? length : -1;
}

botLibImports_t Imports() {
    botLibImports_t t{};
    t.Print = HostPrint;
    t.Trace = HostTrace;
    t.EntityTrace = HostEntityTrace;
    t.PointContents = [](const float *point) { return CM_ContentsAtPoint(point, 0); };
    t.InPVS = [](const float *, const float *) { return 1; };
    t.EntityText = []() { return CM_MapEntityText(); };
    t.ModelBounds = HostModelBounds;
    t.ClientCommand = [](int client, const char *text) { Com_PrintMessage("client %d: %s\n", client, text); };
    t.Alloc = [](int size) { return Z_TagMalloc(size, MEMTAG_BOTLIB); };
    t.Free = [](void *block) { Z_Free(block); };
    t.FreeAllMemory = []() { Z_FreeAllWithTag(MEMTAG_BOTLIB); };
    t.HunkAlloc = [](int size) { return Hunk_Alloc(size); };
    t.FileOpen = HostFileOpen;
    t.FileRead = [](void *buffer, int length, int handle) { return FS_Read(buffer, length, handle); };
    t.FileWrite = [](const void *buffer, int length, int handle) { return FS_Write(buffer, length, handle); };
    t.FileClose = [](int handle) { FS_CloseHandle(handle); };
    t.FileSeek = [](int handle, int offset, int origin) { return FS_Seek(handle, offset, origin); };
    t.DebugLineCreate = []() { return 0; };
    t.DebugLineDelete = [](int) {};
    t.DebugLineShow = [](int, const float *, const float *, int) {};
    t.DebugPolygonCreate = [](int, int, const float (*)[3]) { return 0; };
    t.DebugPolygonDelete = [](int) {};
    t.VisibleFrom = [](const float *, int, const float *, int, int) { return 0; };
    t.AttackFrom = [](int, int, const float *, int, int) { return 0; };
    return t;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: zaln_botlib_host [-v NAME VALUE]... MAP COMMAND ARGS... [+core commands]\n"
                 "  character FILE SKILL | chat FILE NAME TYPE [VAR]... | location NAME | campspots\n");
    return 2;
}

void PrintGoal(const char *what, const botGoal_t &g) {
    Com_PrintMessage("%s at %1.1f %1.1f %1.1f, area %d\n", what, g.origin[0], g.origin[1], g.origin[2], g.areanum);
}

int RunCommand(botLibExports_t *e, const std::vector<std::string> &a) {
    const std::string &command = a[0];
    if (command == "character" && a.size() == 3) {
        const int h = e->BotCharacterLoad(a[1].c_str(), std::atoi(a[2].c_str()));
        if (!h) return 1;
        Com_PrintMessage("character %d\n", h);
        return 0;
    }
    if (command == "chat" && a.size() >= 4) {
        const int cs = e->BotChatStateAlloc();
        if (e->BotChatFileLoad(cs, a[1].c_str(), a[2].c_str()) != BLR_OK) return 1;
        const char *v[8] = {};
        for (size_t i = 4; i < a.size() && i < 12; i++) v[i - 4] = a[i].c_str();
        e->BotChatInitial(cs, a[3].c_str(), 0, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
        e->BotChatSend(cs, 1, 0);
        e->BotChatStateFree(cs);
        return 0;
    }
    if (command == "location" && a.size() == 2) {
        botGoal_t g{};
        if (!e->BotGoalMapLocationByName(a[1].c_str(), &g)) {
            Com_PrintMessage("no location %s\n", a[1].c_str());
            return 1;
        }
        PrintGoal(a[1].c_str(), g);
        return 0;
    }
    if (command == "campspots" && a.size() == 1) {
        botGoal_t g{};
        for (int n = e->BotGoalCampSpotNext(0, &g); n; n = e->BotGoalCampSpotNext(n, &g)) PrintGoal("camp spot", g);
        return 0;
    }
    return Usage();
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::pair<std::string, std::string>> libVars;
    std::vector<std::string> args;
    static std::string commandLine = "+set net_noudp 1 +set dedicated 1";
    int i = 1;
    for (; i < argc && argv[i][0] != '+'; i++) {
        if (!std::strcmp(argv[i], "-v") && i + 2 < argc) {
            libVars.emplace_back(argv[i + 1], argv[i + 2]);
            i += 2;
        } else {
            args.push_back(argv[i]);
        }
    }
    for (; i < argc; i++) commandLine += std::string(" ") + argv[i];
    if (args.size() < 2) return Usage();
    if (SDL_Init(0) != 0) return 1;
    Sys_Milliseconds();
    Com_Startup(commandLine.data());

    int status = 1;
    try {
        int checksum = 0;
        CM_LoadMap(("maps/" + args[0] + ".bsp").c_str(), 0, &checksum);
        botLibImports_t imports = Imports();
        botLibExports_t *e = BotLib_BuildExports(BOTLIB_API_VERSION, &imports);
        for (const auto &v : libVars) e->BotLibSetVariable(v.first.c_str(), v.second.c_str());
        e->BotLibSetVariable("sv_mapChecksum", std::to_string(checksum).c_str());
        if (e->BotLibInit() == BLR_OK && e->BotLoadMap(args[0].c_str()) == BLR_OK) {
            for (int frame = 1; frame <= 3; frame++) e->BotStartFrame(0.1f * static_cast<float>(frame));
            status = RunCommand(e, std::vector<std::string>(args.begin() + 1, args.end()));
        }
        e->BotLibShutdown();
    } catch (const zaln::EngineError &) {
        status = 1;
    }
    std::fflush(stdout);
    std::_Exit(status);
}
