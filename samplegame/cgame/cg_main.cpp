// The sample client game: it reads the gamestate, every snapshot and every
// server command through the engine's system calls and prints what it
// sees, one line each, so that a player (or a test) can follow the game.
// Each frame it draws the player's view of the map, with the sample models
// on the other entities, the map's mirrors, portals and coronas, and a
// status line. "playcamera NAME" flies the view along the camera path of
// "cameras/NAME.camera" until the path ends; "fade R G B A MS" (which the
// path's fade events run) fades the screen to a colour. The server game
// may send "playcamera NAME" too, and "stopcamera" to end a flight early.
// In the single-player program "openmenu NAME" asks the engine to open the
// user interface's menu of that name ("pregame", "briefing", "hbook1", ...;
// any other name is the popup).
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/cgame_interface.h"
#include "renderer/renderer.h"

#if defined(_WIN32)
#define CGAME_EXPORT extern "C" __declspec(dllexport)
#else
#define CGAME_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

vmSystemCall_t cgameSyscall;

template <typename... Args>
vmWord_t CG_Syscall(cgameSysCall_t number, Args... args) {
    static_assert(sizeof...(Args) <= VM_SYSCALL_ARGS, "a system call takes at most fifteen arguments");
    vmWord_t w[VM_SYSCALL_ARGS] = {VM_ToWord(args)...};
    return cgameSyscall(CG_CallNumber(number), w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11], w[12],
                        w[13], w[14]);
}

void CG_Printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void CG_Printf(const char *format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    CG_Syscall(CG_PRINT, text);
}

constexpr int ENTITY_TYPE_PLAYER = 1;
constexpr int SOLID_BRUSH_MODEL = 0xffffff;
constexpr int MAX_INLINE_MODELS = 256;
constexpr float STATUS_CHAR_SIZE = 16;
constexpr int CONTENTS_SOLID = 1;
constexpr int MAX_MAP_PORTALS = 16;
constexpr int MAX_MAP_CORONAS = 32;

// A mirror or portal surface of the map: its portal entity sits on the
// surface; a portal's camera is the misc_portal_camera its target names.
struct mapPortal_t {
    float origin[3];
    char target[64];
    bool haveCamera;
    float camera[3];
    float cameraAngles[3];
};

struct mapCorona_t {
    float origin[3];
    float colour[3];
    float scale;
};

struct cgameState_t {
    int clientNum;
    int processedSnapshot;        // the last snapshot number looked at
    int serverCommandSequence;    // the last server command looked at
    gameStateStore_t gameState;
    cgameSnapshot_t snapshot;
    bool haveSnapshot;
    char mapName[64];
    glConfigRecord_t glConfig;
    // What the view draws with.
    int boxModel, torsoModel, headModel, playerSkin, boxSkin;
    int inlineModels[MAX_INLINE_MODELS];
    int numInlineModels;
    int charset;
    mapPortal_t portals[MAX_MAP_PORTALS];
    int numPortals;
    mapCorona_t coronas[MAX_MAP_CORONAS];
    int numCoronas;
    int whiteShader;
    int time;                     // the server time of the last frame
    bool cameraPlaying;           // camera slot 0 drives the view
    // The screen fade: from one colour to another over a span of real time.
    float fadeFrom[4], fadeTo[4];
    int fadeStart, fadeDuration;
};
cgameState_t cg;

const char *ConfigString(int index) {
    return cg.gameState.stringData + cg.gameState.stringOffsets[index];
}

// The value of a key of an info string, into a buffer.
void InfoValue(const char *info, const char *key, char *out, size_t size) {
    out[0] = '\0';
    const size_t keyLength = strlen(key);
    const char *p = info;
    while (*p == '\\') {
        const char *k = p + 1;
        const char *v = strchr(k, '\\');
        if (!v) return;
        const char *end = strchr(v + 1, '\\');
        if (!end) end = v + strlen(v);
        if (static_cast<size_t>(v - k) == keyLength && !strncmp(k, key, keyLength)) {
            snprintf(out, size, "%.*s", static_cast<int>(end - v - 1), v + 1);
            return;
        }
        p = end;
    }
}

void PlayCamera_f();
void StopCamera(const char *how, int time);

// Reads the numbers after *last up to latest, only the newest `held` of
// them (the engine keeps no more), moving *last on to each. The numbers come
// from the server (or a demo file) and wrap: only their difference counts.
void ReadNewNumbers(int *last, int latest, int held, void (*read)(int)) {
    int ahead = static_cast<int>(static_cast<unsigned>(latest) - static_cast<unsigned>(*last));
    if (ahead > held) ahead = held;
    for (; ahead > 0; ahead--) {
        *last = static_cast<int>(static_cast<unsigned>(latest) - static_cast<unsigned>(ahead - 1));
        read(*last);
    }
}

void ReadServerCommand(int number) {
    if (!CG_Syscall(CG_GET_SERVER_COMMAND, number)) return;
    char line[1024];
    CG_Syscall(CG_ARGS, line, static_cast<int>(sizeof(line)));
    char word[256];
    CG_Syscall(CG_ARGV, 0, word, static_cast<int>(sizeof(word)));
    CG_Printf("cgame: server command %d: %s %s\n", number, word, line);
    if (!strcmp(word, "cs")) CG_Syscall(CG_GET_GAMESTATE, &cg.gameState);
    else if (!strcmp(word, "playcamera")) PlayCamera_f();
    else if (!strcmp(word, "stopcamera") && cg.cameraPlaying) StopCamera("stopped", cg.time);
}

void ReadSnapshot(int number) {
    if (!CG_Syscall(CG_GET_SNAPSHOT, number, &cg.snapshot)) return;
    cg.haveSnapshot = true;
    const cgameSnapshot_t &s = cg.snapshot;
    // The client holds the last 256 commands.
    ReadNewNumbers(&cg.serverCommandSequence, s.serverCommandSequence, 256, ReadServerCommand);
    char text[900];
    int used = snprintf(text, sizeof(text), "cgame: snapshot %d time %d player %d at %.0f %.0f %.0f entities %d:",
                        number, s.serverTime, s.ps.clientNum, s.ps.origin[0], s.ps.origin[1], s.ps.origin[2],
                        s.numEntities);
    for (int i = 0; i < s.numEntities && used < static_cast<int>(sizeof(text)) - 40; i++) {
        const netEntityState_t &e = s.entities[i];
        used += snprintf(text + used, sizeof(text) - used, " %d@%.0f,%.0f,%.0f", e.number, e.pos.trBase[0],
                         e.pos.trBase[1], e.pos.trBase[2]);
    }
    CG_Printf("%s\n", text);
    // The engine's visibility test looks from the player's eye.
    // (The single-player program has no such call.)
    if (CG_CallNumber(CG_SET_CLIENT_LERP_ORIGIN) >= 0)
        CG_Syscall(CG_SET_CLIENT_LERP_ORIGIN, s.ps.origin[0], s.ps.origin[1], s.ps.origin[2]);
}

// A value cut to fit its buffer.
void CopyText(char *out, size_t size, const char *text) {
    const size_t length = strnlen(text, size - 1);
    memcpy(out, text, length);
    out[length] = '\0';
}

// Three numbers of a key's value ("x y z"); missing ones stay 0.
void ParseVector(const char *text, float out[3]) {
    out[0] = out[1] = out[2] = 0;
    sscanf(text, "%f %f %f", &out[0], &out[1], &out[2]);
}

// Reads the map's entities once for what the client game draws of them
// itself: portal surfaces with their cameras, and coronas.
void ReadMapEntities() {
    struct camera_t {
        char name[64];
        float origin[3], angles[3];
    } cameras[MAX_MAP_PORTALS];
    int numCameras = 0;
    char token[256];
    while (CG_Syscall(CG_GET_ENTITY_TOKEN, token, static_cast<int>(sizeof(token)))) {
        if (strcmp(token, "{")) continue;
        char classname[64] = "", origin[128] = "", angles[128] = "", target[64] = "", targetname[64] = "";
        char colour[128] = "1 1 1", scale[32] = "1";
        struct {
            const char *key;
            char *value;
            size_t size;
        } const wanted[] = {{"classname", classname, sizeof(classname)}, {"origin", origin, sizeof(origin)},
                            {"angles", angles, sizeof(angles)},          {"target", target, sizeof(target)},
                            {"targetname", targetname, sizeof(targetname)}, {"_color", colour, sizeof(colour)},
                            {"scale", scale, sizeof(scale)}};
        char key[256];
        while (CG_Syscall(CG_GET_ENTITY_TOKEN, key, static_cast<int>(sizeof(key))) && strcmp(key, "}")) {
            if (!CG_Syscall(CG_GET_ENTITY_TOKEN, token, static_cast<int>(sizeof(token)))) break;
            for (const auto &w : wanted) {
                if (!strcmp(key, w.key)) CopyText(w.value, w.size, token);
            }
        }
        if (!strcmp(classname, "misc_portal_surface") && cg.numPortals < MAX_MAP_PORTALS) {
            mapPortal_t &p = cg.portals[cg.numPortals++];
            ParseVector(origin, p.origin);
            snprintf(p.target, sizeof(p.target), "%s", target);
        } else if (!strcmp(classname, "misc_portal_camera") && numCameras < MAX_MAP_PORTALS) {
            camera_t &c = cameras[numCameras++];
            snprintf(c.name, sizeof(c.name), "%s", targetname);
            ParseVector(origin, c.origin);
            ParseVector(angles, c.angles);
        } else if (!strcmp(classname, "corona") && cg.numCoronas < MAX_MAP_CORONAS) {
            mapCorona_t &c = cg.coronas[cg.numCoronas++];
            ParseVector(origin, c.origin);
            ParseVector(colour, c.colour);
            c.scale = static_cast<float>(atof(scale));
        }
    }
    for (int i = 0; i < cg.numPortals; i++) {
        mapPortal_t &p = cg.portals[i];
        for (int k = 0; p.target[0] && k < numCameras; k++) {
            if (strcmp(cameras[k].name, p.target)) continue;
            p.haveCamera = true;
            memcpy(p.camera, cameras[k].origin, sizeof(p.camera));
            memcpy(p.cameraAngles, cameras[k].angles, sizeof(p.cameraAngles));
        }
        // A portal whose camera is missing shows nothing rather than a mirror.
        if (p.target[0] && !p.haveCamera) CG_Printf("cgame: no camera \"%s\" for a portal\n", p.target);
    }
}

// The fog a player asks for with cg_fog ("END R G B": a distance fog from
// the eye to END units in that colour), switched to at once.
void SetFogOfSetting() {
    constexpr int FOG_WATER = 5, FOG_SWITCH = 10;
    char text[64] = "";
    CG_Syscall(CG_CVAR_VARIABLE_STRING_BUFFER, "cg_fog", text, static_cast<int>(sizeof(text)));
    float end, r, g, b;
    if (sscanf(text, "%f %f %f %f", &end, &r, &g, &b) != 4 || end <= 0) return;
    CG_Syscall(CG_R_SET_FOG, FOG_WATER, 0, static_cast<int>(end), r, g, b, 2.0f);
    CG_Syscall(CG_R_SET_FOG, FOG_SWITCH, FOG_WATER, 0, 0.0f, 0.0f, 0.0f, 0.0f);
}

void RegisterGraphics(const char *mapPath) {
    CG_Syscall(CG_GET_GLCONFIG, &cg.glConfig);
    CG_Syscall(CG_R_LOAD_WORLD_MAP, mapPath);
    cg.boxModel = static_cast<int>(CG_Syscall(CG_R_REGISTER_MODEL, "models/sample/box.md3"));
    cg.torsoModel = static_cast<int>(CG_Syscall(CG_R_REGISTER_MODEL, "models/sample/torso.md3"));
    cg.headModel = static_cast<int>(CG_Syscall(CG_R_REGISTER_MODEL, "models/sample/head.md3"));
    cg.boxSkin = static_cast<int>(CG_Syscall(CG_R_REGISTER_SKIN, "models/sample/box.skin"));
    cg.playerSkin = static_cast<int>(CG_Syscall(CG_R_REGISTER_SKIN, "models/sample/player.skin"));
    cg.charset = static_cast<int>(CG_Syscall(CG_R_REGISTER_SHADER, "gfx/2d/hudchars"));
    cg.whiteShader = static_cast<int>(CG_Syscall(CG_R_REGISTER_SHADER, "white"));
    // Brush models by their number: doors and movers name them so.
    int count = static_cast<int>(CG_Syscall(CG_CM_NUM_INLINE_MODELS));
    if (count > MAX_INLINE_MODELS) count = MAX_INLINE_MODELS;
    cg.numInlineModels = count;
    for (int i = 1; i < count; i++) {
        char name[16];
        snprintf(name, sizeof(name), "*%d", i);
        cg.inlineModels[i] = static_cast<int>(CG_Syscall(CG_R_REGISTER_MODEL, name));
    }
    ReadMapEntities();
    SetFogOfSetting();
}

// Forward, left and up of pitch, yaw and roll in degrees.
void AnglesToAxis(const float angles[3], vec3_t axis[3]) {
    const float degrees = static_cast<float>(M_PI) / 180.0f;
    const float sp = std::sin(angles[0] * degrees), cp = std::cos(angles[0] * degrees);
    const float sy = std::sin(angles[1] * degrees), cy = std::cos(angles[1] * degrees);
    const float sr = std::sin(angles[2] * degrees), cr = std::cos(angles[2] * degrees);
    const float forward[3] = {cp * cy, cp * sy, -sp};
    const float right[3] = {-sr * sp * cy + cr * sy, -sr * sp * sy - cr * cy, -sr * cp};
    const float up[3] = {cr * sp * cy + sr * sy, cr * sp * sy - sr * cy, cr * cp};
    for (int k = 0; k < 3; k++) {
        axis[0][k] = forward[k];
        axis[1][k] = -right[k];
        axis[2][k] = up[k];
    }
}

void AddModel(int model, int skin, const float origin[3], const float angles[3], int entityNumber) {
    if (!model) return;
    renderEntity_t entity{};
    entity.reType = REFTYPE_MODEL;
    entity.modelHandle = model;
    entity.customSkin = skin;
    entity.entityNumber = entityNumber;
    for (int k = 0; k < 3; k++) entity.origin[k] = entity.oldOrigin[k] = entity.lightingPoint[k] = origin[k];
    AnglesToAxis(angles, entity.axis);
    CG_Syscall(CG_R_ADD_REFENTITY_TO_SCENE, &entity);
}

// Every entity of the snapshot but the player's own: brush models by their
// number, other players as a torso and head, anything else as the box.
void AddEntities() {
    const cgameSnapshot_t &s = cg.snapshot;
    for (int i = 0; i < s.numEntities; i++) {
        const netEntityState_t &e = s.entities[i];
        if (e.number == s.ps.clientNum) continue;
        const float *origin = e.pos.trBase;
        const float *angles = e.apos.trBase;
        if (e.solid == SOLID_BRUSH_MODEL) {
            if (e.modelindex > 0 && e.modelindex < cg.numInlineModels)
                AddModel(cg.inlineModels[e.modelindex], 0, origin, angles, e.number);
        } else if (e.eType == ENTITY_TYPE_PLAYER) {
            AddModel(cg.torsoModel, cg.playerSkin, origin, angles, e.number);
            const float head[3] = {origin[0], origin[1], origin[2] + 24};
            AddModel(cg.headModel, cg.playerSkin, head, angles, e.number);
        } else {
            AddModel(cg.boxModel, cg.boxSkin, origin, angles, e.number);
        }
    }
}

// The portal entities the renderer matches with the map's mirror and portal
// surfaces: a mirror's camera is the entity's own place; a portal's looks
// from its camera along the camera's angles.
void AddPortals() {
    for (int i = 0; i < cg.numPortals; i++) {
        const mapPortal_t &p = cg.portals[i];
        if (p.target[0] && !p.haveCamera) continue;
        renderEntity_t entity{};
        entity.reType = REFTYPE_NOTHING;
        for (int k = 0; k < 3; k++) {
            entity.origin[k] = entity.lightingPoint[k] = p.origin[k];
            entity.oldOrigin[k] = p.haveCamera ? p.camera[k] : p.origin[k];
        }
        const float none[3] = {0, 0, 0};
        AnglesToAxis(p.haveCamera ? p.cameraAngles : none, entity.axis);
        CG_Syscall(CG_R_ADD_REFENTITY_TO_SCENE, &entity);
    }
}

// Each corona glows while nothing solid lies between it and the eye.
void AddCoronas(const float eye[3]) {
    for (int i = 0; i < cg.numCoronas; i++) {
        const mapCorona_t &c = cg.coronas[i];
        traceResult_t trace{};
        const float none[3] = {0, 0, 0};
        CG_Syscall(CG_CM_BOX_TRACE, &trace, eye, c.origin, none, none, 0, CONTENTS_SOLID);
        const int visible = trace.fraction >= 1.0f ? 1 : 0;
        CG_Syscall(CG_R_ADD_CORONA_TO_SCENE, c.origin, c.colour[0], c.colour[1], c.colour[2], c.scale, i, visible);
    }
}

// One line of text in the charset's 16 x 16 cells.
void DrawText(float x, float y, const char *text) {
    for (; *text; text++, x += STATUS_CHAR_SIZE) {
        const int c = static_cast<unsigned char>(*text);
        if (c == ' ') continue;
        const float s = static_cast<float>(c & 15) / 16, t = static_cast<float>(c >> 4) / 16;
        CG_Syscall(CG_R_DRAW_STRETCH_PIC, x, y, STATUS_CHAR_SIZE, STATUS_CHAR_SIZE, s, t, s + 0.0625f, t + 0.0625f,
                   cg.charset);
    }
}

// "playcamera NAME": loads "cameras/NAME.camera" into camera slot 0 and
// starts it at the current time.
void PlayCamera_f() {
    char name[64];
    CG_Syscall(CG_ARGV, 1, name, static_cast<int>(sizeof(name)));
    if (!name[0]) {
        CG_Printf("usage: playcamera <name>\n");
        return;
    }
    char path[96];
    snprintf(path, sizeof(path), "cameras/%s.camera", name);
    if (!CG_Syscall(CG_LOADCAMERA, 0, path)) {
        CG_Printf("cgame: no camera %s\n", path);
        return;
    }
    CG_Syscall(CG_STARTCAMERA, 0, cg.time);
    cg.cameraPlaying = true;
    CG_Printf("cgame: playing camera %s at %d\n", path, cg.time);
}

// The end of a flight, at the end of its path or when the server game
// stops it.
void StopCamera(const char *how, int time) {
    cg.cameraPlaying = false;
    // The single-player program lets keys interrupt camera 0 until it is
    // told the camera stopped.
    if (CG_CallNumber(CG_STOPCAMERA) >= 0) CG_Syscall(CG_STOPCAMERA, 0);
    CG_Printf("cgame: camera %s at %d\n", how, time);
}

// The fade's colour now, components 0 to 1.
void FadeColour(float out[4]) {
    const int now = static_cast<int>(CG_Syscall(CG_MILLISECONDS));
    float f = 1;
    if (cg.fadeDuration > 0) {
        f = static_cast<float>(now - cg.fadeStart) / static_cast<float>(cg.fadeDuration);
        if (f < 0) f = 0;
        if (f > 1) f = 1;
    }
    for (int k = 0; k < 4; k++) out[k] = cg.fadeFrom[k] + (cg.fadeTo[k] - cg.fadeFrom[k]) * f;
}

// "fade R G B A MS": from the colour on the screen now to R G B A (0 to 255)
// over MS milliseconds.
void Fade_f() {
    char args[5][32];
    for (int i = 0; i < 5; i++) CG_Syscall(CG_ARGV, i + 1, args[i], static_cast<int>(sizeof(args[i])));
    CG_Printf("fade %s %s %s %s %s\n", args[0], args[1], args[2], args[3], args[4]);
    FadeColour(cg.fadeFrom);
    for (int k = 0; k < 4; k++) cg.fadeTo[k] = static_cast<float>(atof(args[k])) / 255.0f;
    cg.fadeStart = static_cast<int>(CG_Syscall(CG_MILLISECONDS));
    cg.fadeDuration = atoi(args[4]);
}

// "fadeup MS": the single-player program's master volume up to full over
// MS milliseconds.
void FadeUp_f() {
    char ms[32];
    CG_Syscall(CG_ARGV, 1, ms, static_cast<int>(sizeof(ms)));
    CG_Syscall(CG_S_FADE_ALL_SOUNDS, 1.0f, atoi(ms));
    CG_Printf("cgame: master volume up over %d ms\n", atoi(ms));
}

// The single-player program's user interface shows the menus the engine
// opens by name for the client game; the other programs' shows none.
#if defined(ZALN_FLAVOUR_SP)
constexpr bool kOpensMenusByName = true;
#else
constexpr bool kOpensMenusByName = false;
#endif

// "openmenu NAME": the engine opens the menu of that name.
void OpenMenu_f() {
    char name[64];
    CG_Syscall(CG_ARGV, 1, name, static_cast<int>(sizeof(name)));
    CG_Printf("cgame: open menu %s\n", name);
    CG_Syscall(CG_INGAME_POPUP, name);
}

int ConsoleCommand() {
    char command[64];
    CG_Syscall(CG_ARGV, 0, command, static_cast<int>(sizeof(command)));
    if (!strcmp(command, "playcamera")) {
        PlayCamera_f();
        return 1;
    }
    if (!strcmp(command, "fade")) {
        Fade_f();
        return 1;
    }
    if (CG_CallNumber(CG_S_FADE_ALL_SOUNDS) >= 0 && !strcmp(command, "fadeup")) {
        FadeUp_f();
        return 1;
    }
    if (kOpensMenusByName && !strcmp(command, "openmenu")) {
        OpenMenu_f();
        return 1;
    }
    return 0;
}

void DrawView(int serverTime) {
    const cgameSnapshot_t &s = cg.snapshot;
    const int width = cg.glConfig.vidWidth, height = cg.glConfig.vidHeight;
    if (width <= 0 || height <= 0) return;
    float origin[3], angles[3];
    for (int k = 0; k < 3; k++) {
        origin[k] = s.ps.origin[k];
        angles[k] = s.ps.viewangles[k];
    }
    origin[2] += static_cast<float>(s.ps.viewheight);
    float fov = 90;
    if (cg.cameraPlaying) {
        // The camera's events (fades among them) run inside this call.
        float cameraOrigin[3] = {origin[0], origin[1], origin[2]}, cameraAngles[3] = {0, 0, 0}, cameraFov = fov;
        if (CG_Syscall(CG_GETCAMERAINFO, 0, serverTime, cameraOrigin, cameraAngles, &cameraFov)) {
            memcpy(origin, cameraOrigin, sizeof(origin));
            // The camera's pitch is positive looking up, the view's looking down.
            angles[0] = -cameraAngles[0];
            angles[1] = cameraAngles[1];
            angles[2] = 0;
            fov = cameraFov;
        } else {
            StopCamera("over", serverTime);
        }
    }
    CG_Syscall(CG_R_CLEAR_SCENE);
    AddEntities();
    sceneDef_t scene{};
    scene.width = width;
    scene.height = height;
    scene.fovX = fov;
    const float halfX = scene.fovX * static_cast<float>(M_PI) / 360.0f;
    scene.fovY = 2 * std::atan(std::tan(halfX) * static_cast<float>(height) / static_cast<float>(width)) * 180.0f /
                 static_cast<float>(M_PI);
    for (int k = 0; k < 3; k++) scene.viewOrigin[k] = origin[k];
    AnglesToAxis(angles, scene.viewAxis);
    scene.time = serverTime;
    // The player's areas, or every area for a camera that may fly anywhere.
    if (!cg.cameraPlaying) memcpy(scene.areaMask, s.areamask, sizeof(scene.areaMask));
    AddPortals();
    AddCoronas(scene.viewOrigin);
    CG_Syscall(CG_R_RENDER_SCENE, &scene);

    float fade[4];
    FadeColour(fade);
    if (fade[3] > 0) {
        CG_Syscall(CG_R_SET_COLOR, fade);
        CG_Syscall(CG_R_DRAW_STRETCH_PIC, 0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f,
                   0.0f, 1.0f, 1.0f, cg.whiteShader);
    }
    // A camera move shows the scene alone.
    if (cg.cameraPlaying) return;
    char status[96];
    snprintf(status, sizeof(status), "HEALTH %d  %s", s.ps.stats[0], cg.mapName);
    CG_Syscall(CG_R_SET_COLOR, nullptr);
    DrawText(8, static_cast<float>(height) - STATUS_CHAR_SIZE - 8, status);
}

void CG_Init(int serverMessageNum, int serverCommandSequence, int clientNum) {
    memset(&cg, 0, sizeof(cg));
    cg.clientNum = clientNum;
    cg.serverCommandSequence = serverCommandSequence;
    cg.processedSnapshot = serverMessageNum;
    CG_Syscall(CG_GET_GAMESTATE, &cg.gameState);
    InfoValue(ConfigString(CSTR_SERVERINFO), "mapname", cg.mapName, sizeof(cg.mapName));
    int strings = 0;
    for (int i = 0; i < MAX_CONFIGSTRINGS_CLIENT; i++) strings += cg.gameState.stringOffsets[i] != 0;
    CG_Printf("cgame: init client %d map %s with %d configuration strings\n", clientNum, cg.mapName, strings);
    char path[96];
    snprintf(path, sizeof(path), "maps/%s.bsp", cg.mapName);
    CG_Syscall(CG_CM_LOAD_MAP, path);
    RegisterGraphics(path);
    CG_Syscall(CG_ADD_COMMAND, "playcamera");
    CG_Syscall(CG_ADD_COMMAND, "fade");
    if (CG_CallNumber(CG_S_FADE_ALL_SOUNDS) >= 0) CG_Syscall(CG_ADD_COMMAND, "fadeup");
    if (kOpensMenusByName) CG_Syscall(CG_ADD_COMMAND, "openmenu");
}

void CG_DrawFrame(int serverTime) {
    cg.time = serverTime;
    int latest = 0, latestTime = 0;
    CG_Syscall(CG_GET_CURRENT_SNAPSHOT_NUMBER, &latest, &latestTime);
    // The mouse turns the view at the player's own sensitivity.
    CG_Syscall(CG_SET_USER_CMD_VALUE, 0, 0, 1.0f, 0, 0);
    // Until the first snapshot arrives the client's latest number is 0 (its
    // record of the game is fresh), which is no snapshot's: a recording's
    // numbers can run through it, so walking on to it would pass over the
    // snapshots before it. Nothing is read until the latest one is there.
    const bool arrived = cg.haveSnapshot || CG_Syscall(CG_GET_SNAPSHOT, latest, &cg.snapshot);
    // The client's ring holds the last 32 snapshots.
    if (arrived) ReadNewNumbers(&cg.processedSnapshot, latest, 32, ReadSnapshot);
    if (cg.haveSnapshot) DrawView(serverTime);
}

}  // namespace

CGAME_EXPORT void dllEntry(vmSystemCall_t systemCalls) { cgameSyscall = systemCalls; }

CGAME_EXPORT vmWord_t vmMain(int command, vmWord_t a0, vmWord_t a1, vmWord_t a2, vmWord_t, vmWord_t, vmWord_t,
                             vmWord_t, vmWord_t, vmWord_t, vmWord_t, vmWord_t, vmWord_t, vmWord_t, vmWord_t,
                             vmWord_t, vmWord_t) {
    switch (command) {
    case CGENTRY_INIT: CG_Init(static_cast<int>(a0), static_cast<int>(a1), static_cast<int>(a2)); return 0;
    case CGENTRY_SHUTDOWN: CG_Printf("cgame: shutdown\n"); return 0;
    case CGENTRY_CONSOLE_COMMAND: return ConsoleCommand();
    case CGENTRY_DRAW_FRAME: CG_DrawFrame(static_cast<int>(a0)); return 0;
    case CGENTRY_CHAT_TARGET:
    case CGENTRY_CHAT_TARGET_ALT: return -1;
    default: return 0;
    }
}
