// zaln_rview: the engine core and the renderer without client or console
// window. The renderer is bound through the client's interface table and
// registered once; then every pass of the main loop runs an engine frame and
// draws one renderer frame of what the rv_ commands queued, in their order:
//
//   rv_color R G B A            colour of the pictures that follow
//   rv_pic X Y W H [SHADER]     a stretched picture
//   rv_rotpic X Y W H ANGLE [SHADER]
//                               a picture turned by ANGLE (in turns)
//   rv_gradpic X Y W H R G B A [SHADER]
//                               a picture whose bottom edge takes the colour
//   rv_raw X Y W H COLS ROWS    a raw RGBA picture of COLS x ROWS pixels
//                               (the blocks of tools/raw_pattern.h)
//   rv_text X Y SIZE TEXT...    text in the font of that point size
//                               ("fonts/fontImage_SIZE.dat")
//   rv_clock MS                 the renderer's clock stops at MS
//                               milliseconds (for shader animations)
//   rv_frames N                 draws N frames at once
//   rv_map NAME                 loads the world map ("maps/sample.bsp")
//   rv_corona X Y Z R G B SCALE ID VISIBLE
//                               a corona flare of the last scene
//   rv_fog VAR FIRST SECOND R G B DENSITY
//                               a global fog setting (variable 10 with FIRST
//                               the target and SECOND the duration is a
//                               switch), made once as the first frame starts
//   rv_view X Y Z PITCH YAW ROLL [fov=F] [hide=AREA ...]
//                               a view of the world over the whole window
//                               from that camera, with those areas hidden by
//                               the scene's area mask; a later rv_view moves
//                               the same camera (at rv_clock's time if given)
//   rv_scene X Y W H FOV [TIME [PITCH YAW ROLL]]
//                               a scene without a world (from the origin,
//                               along +x unless turned); then its entities,
//                               polygons, lights, coronas:
//   rv_entity KIND NAME X Y Z [option=value ...]
//                               (NAME "-" for none, as a portal has; its
//                               end= is its camera) options: frame, oldframe, lerp, skin, radius,
//                               rotation, end=X,Y,Z, angles=P,Y,R (its axes),
//                               colour=R,G,B,A, tag=N:NAME,
//                               torso=YAW (degrees), torsoframe, oldtorsoframe,
//                               torsolerp, rflags, eflags, shadowplane
//   rv_poly SHADER X,Y,Z,S,T ...
//   rv_light X Y Z RADIUS R G B a dynamic light
//
// Pictures use the shader "white" (a script's white picture) unless one is named. Any other console
// command works as in the engine (+set, +gfxinfo, +cvarlist, +quit).
#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/cl_local.h"
#include "common/common.h"
#include "platform/platform.h"
#include "renderer/tr_local.h"
#include "tools/raw_pattern.h"

namespace {

enum rvKind_t { RV_COLOUR, RV_PIC, RV_ROTPIC, RV_GRADPIC, RV_RAW, RV_TEXT, RV_SCENE, RV_FOG };

// Names are registered when the entity is first drawn: the renderer starts
// after the command line has been read.
struct rvEntity_t {
    renderEntity_t entity;
    std::string model, shader, skin;
    int tagParent;  // -1: placed where given
    std::string tagName;
};

struct rvPoly_t {
    std::string shader;
    std::vector<polyVertex_t> vertexes;
};

struct rvLight_t {
    vec3_t origin;
    float radius;
    float colour[3];
};

struct rvItem_t {
    rvKind_t kind;
    float x, y, w, h;
    float angle;
    float colour[4];
    int cols, rows;
    int pointSize;
    std::string text;
    std::string shader;
    std::vector<uint8_t> pixels;
    sceneDef_t scene;
    std::vector<rvEntity_t> entities;
    std::vector<rvPoly_t> polys;
    std::vector<rvLight_t> lights;
    std::vector<std::vector<float>> coronas;  // x y z r g b scale id visible
    mutable bool made;  // a fog setting, once made
};

std::vector<rvItem_t> items;
glConfigRecord_t rvConfig;

float ArgFloat(int index) { return static_cast<float>(std::atof(Cmd_ArgAt(index))); }

// The rectangle of arguments 1-4 and, when given, the shader at index.
rvItem_t Picture(rvKind_t kind, int shaderIndex) {
    rvItem_t item{};
    item.kind = kind;
    item.x = ArgFloat(1);
    item.y = ArgFloat(2);
    item.w = ArgFloat(3);
    item.h = ArgFloat(4);
    item.shader = Cmd_ArgCount() > shaderIndex ? Cmd_ArgAt(shaderIndex) : "white";
    return item;
}

bool Usage(int count, const char *usage) {
    if (Cmd_ArgCount() >= count) return true;
    Com_PrintMessage("usage: %s\n", usage);
    return false;
}

void RV_Colour_f() {
    if (!Usage(5, "rv_color <r> <g> <b> <a>")) return;
    rvItem_t item{};
    item.kind = RV_COLOUR;
    for (int i = 0; i < 4; i++) item.colour[i] = ArgFloat(i + 1);
    items.push_back(item);
}

void RV_Pic_f() {
    if (!Usage(5, "rv_pic <x> <y> <w> <h> [shader]")) return;
    items.push_back(Picture(RV_PIC, 5));
}

void RV_RotPic_f() {
    if (!Usage(6, "rv_rotpic <x> <y> <w> <h> <angle> [shader]")) return;
    rvItem_t item = Picture(RV_ROTPIC, 6);
    item.angle = ArgFloat(5);
    items.push_back(item);
}

void RV_GradPic_f() {
    if (!Usage(9, "rv_gradpic <x> <y> <w> <h> <r> <g> <b> <a> [shader]")) return;
    rvItem_t item = Picture(RV_GRADPIC, 9);
    for (int i = 0; i < 4; i++) item.colour[i] = ArgFloat(i + 5);
    items.push_back(item);
}

void RV_Raw_f() {
    if (!Usage(7, "rv_raw <x> <y> <w> <h> <cols> <rows>")) return;
    rvItem_t item = Picture(RV_RAW, 7);
    item.cols = std::atoi(Cmd_ArgAt(5));
    item.rows = std::atoi(Cmd_ArgAt(6));
    if (item.cols <= 0 || item.rows <= 0 || item.cols > 4096 || item.rows > 4096) {
        Com_PrintMessage("rv_raw: columns and rows must be 1 to 4096\n");
        return;
    }
    item.pixels = zaln::tools::RawPattern(item.cols, item.rows);
    items.push_back(item);
}

void RV_Text_f() {
    if (!Usage(5, "rv_text <x> <y> <size> <text...>")) return;
    rvItem_t item{};
    item.kind = RV_TEXT;
    item.x = ArgFloat(1);
    item.y = ArgFloat(2);
    item.pointSize = std::atoi(Cmd_ArgAt(3));
    for (int i = 4; i < Cmd_ArgCount(); i++) {
        if (i > 4) item.text += ' ';
        item.text += Cmd_ArgAt(i);
    }
    items.push_back(item);
}

// The renderer's clock, when stopped.
int fixedClock = -1;
int FixedClock() { return fixedClock; }

void RV_Clock_f() {
    if (!Usage(2, "rv_clock <milliseconds>")) return;
    fixedClock = std::atoi(Cmd_ArgAt(1));
    if (ri.scaledMilliseconds) ri.scaledMilliseconds = FixedClock;
}

// Each glyph a picture of its page, from the baseline at y + the font's
// height, advancing by its skip.
void DrawText(const rvItem_t &item) {
    static fontRecord_t font;
    clRendererExports.RegisterFont("rview", item.pointSize, &font);
    float x = item.x;
    for (const char c : item.text) {
        const fontGlyph_t &glyph = font.glyphs[static_cast<unsigned char>(c)];
        const float top = item.y + static_cast<float>(glyph.metrics[0] - glyph.metrics[1]);
        clRendererExports.QueueStretchPic(x, top, static_cast<float>(glyph.metrics[5]),
                                          static_cast<float>(glyph.metrics[6]), glyph.rectangle[0],
                                          glyph.rectangle[1], glyph.rectangle[2], glyph.rectangle[3], glyph.shader);
        x += static_cast<float>(glyph.metrics[4]);
    }
}

rvItem_t *LastScene() {
    if (items.empty() || items.back().kind != RV_SCENE) {
        Com_PrintMessage("no rv_scene to add to\n");
        return nullptr;
    }
    return &items.back();
}

void RV_Scene_f() {
    if (!Usage(6, "rv_scene <x> <y> <w> <h> <fov> [time [pitch yaw roll]]")) return;
    rvItem_t item{};
    item.kind = RV_SCENE;
    sceneDef_t &scene = item.scene;
    scene.x = std::atoi(Cmd_ArgAt(1));
    scene.y = std::atoi(Cmd_ArgAt(2));
    scene.width = std::atoi(Cmd_ArgAt(3));
    scene.height = std::atoi(Cmd_ArgAt(4));
    scene.fovX = ArgFloat(5);
    // The same angle over the height as the width covers, for square pixels.
    const float halfX = scene.fovX * static_cast<float>(M_PI) / 360.0f;
    scene.fovY = scene.width > 0 ? 2 * std::atan(std::tan(halfX) * scene.height / scene.width) * 180.0f /
                                       static_cast<float>(M_PI)
                                 : scene.fovX;
    Axis_SetIdentity(scene.viewAxis);
    if (Cmd_ArgCount() > 9) {
        const vec3_t angles = {ArgFloat(7), ArgFloat(8), ArgFloat(9)};
        Angles_BuildAxis(angles, scene.viewAxis);
    }
    scene.time = Cmd_ArgCount() > 6 ? std::atoi(Cmd_ArgAt(6)) : 0;
    scene.flags = RDF_NOWORLDMODEL;
    items.push_back(item);
}

bool ParseFloats(const char *text, float *out, int count) {
    for (int i = 0; i < count; i++) {
        char *end = nullptr;
        out[i] = std::strtof(text, &end);
        if (end == text) return false;
        text = *end == ',' ? end + 1 : end;
    }
    return true;
}

int KindNamed(const char *name) {
    static const char *const kinds[] = {"model", nullptr, "sprite", "flat", "beam", "rail", "axis", "rings",
                                        "lightning", "portal"};
    for (int i = 0; i < 10; i++) {
        if (kinds[i] && !std::strcmp(kinds[i], name)) return i;
    }
    return -1;
}

void RV_Entity_f() {
    if (!Usage(6, "rv_entity <kind> <name> <x> <y> <z> [option=value ...]")) return;
    rvItem_t *scene = LastScene();
    if (!scene) return;
    const int kind = KindNamed(Cmd_ArgAt(1));
    if (kind < 0) {
        Com_PrintMessage("rv_entity: unknown kind %s\n", Cmd_ArgAt(1));
        return;
    }
    rvEntity_t e{};
    e.tagParent = -1;
    renderEntity_t &r = e.entity;
    r.reType = kind;
    // "-" names nothing (a portal entity has no shader).
    if (std::strcmp(Cmd_ArgAt(2), "-")) (kind == REFTYPE_MODEL ? e.model : e.shader) = Cmd_ArgAt(2);
    for (int i = 0; i < 3; i++) r.origin[i] = ArgFloat(3 + i);
    Vec3_Copy(r.origin, r.oldOrigin);
    Vec3_Copy(r.origin, r.lightingPoint);
    Axis_SetIdentity(r.axis);
    Axis_SetIdentity(r.torsoAxis);
    r.radius = 8;
    r.colour[0] = r.colour[1] = r.colour[2] = r.colour[3] = 255;
    for (int i = 6; i < Cmd_ArgCount(); i++) {
        const std::string option = Cmd_ArgAt(i);
        const size_t equals = option.find('=');
        const std::string key = option.substr(0, equals);
        const char *value = equals == std::string::npos ? "" : option.c_str() + equals + 1;
        float colour[4];
        vec3_t angles;
        if (key == "frame") r.frame = std::atoi(value);
        else if (key == "oldframe") r.oldFrame = std::atoi(value);
        else if (key == "lerp") r.backLerp = static_cast<float>(std::atof(value));
        else if (key == "skin") e.skin = value;
        else if (key == "radius") r.radius = static_cast<float>(std::atof(value));
        else if (key == "rotation") r.rotation = static_cast<float>(std::atof(value));
        else if (key == "torsoframe") r.torsoFrame = std::atoi(value);
        else if (key == "oldtorsoframe") r.oldTorsoFrame = std::atoi(value);
        else if (key == "torsolerp") r.torsoBackLerp = static_cast<float>(std::atof(value));
        else if (key == "rflags") r.renderFlags = std::atoi(value);
        else if (key == "eflags") r.entityFlags = std::atoi(value);
        else if (key == "shadowplane") r.shadowPlane = static_cast<float>(std::atof(value));
        else if (key == "torso") {
            const vec3_t turn = {0, static_cast<float>(std::atof(value)), 0};
            Angles_BuildAxis(turn, r.torsoAxis);
        }
        else if (key == "end" && ParseFloats(value, r.oldOrigin, 3)) {
        } else if (key == "angles" && ParseFloats(value, angles, 3)) {
            Angles_BuildAxis(angles, r.axis);
        } else if (key == "colour" && ParseFloats(value, colour, 4)) {
            for (int k = 0; k < 4; k++) r.colour[k] = static_cast<byte>(colour[k] * 255);
        } else if (key == "tag" && std::strchr(value, ':')) {
            e.tagParent = std::atoi(value);
            e.tagName = std::strchr(value, ':') + 1;
        } else {
            Com_PrintMessage("rv_entity: unknown option %s\n", option.c_str());
        }
    }
    if (e.tagParent >= static_cast<int>(scene->entities.size())) {
        Com_PrintMessage("rv_entity: no entity %d to hang on\n", e.tagParent);
        return;
    }
    scene->entities.push_back(e);
}

void RV_Poly_f() {
    if (!Usage(5, "rv_poly <shader> <x,y,z,s,t> <x,y,z,s,t> <x,y,z,s,t> ...")) return;
    rvItem_t *scene = LastScene();
    if (!scene) return;
    rvPoly_t poly;
    poly.shader = Cmd_ArgAt(1);
    for (int i = 2; i < Cmd_ArgCount(); i++) {
        float v[5];
        if (!ParseFloats(Cmd_ArgAt(i), v, 5)) {
            Com_PrintMessage("rv_poly: bad vertex %s\n", Cmd_ArgAt(i));
            return;
        }
        polyVertex_t vertex{};
        Vec3_Set(vertex.xyz, v[0], v[1], v[2]);
        vertex.st[0] = v[3];
        vertex.st[1] = v[4];
        vertex.modulate[0] = vertex.modulate[1] = vertex.modulate[2] = vertex.modulate[3] = 255;
        poly.vertexes.push_back(vertex);
    }
    scene->polys.push_back(poly);
}

void RV_Light_f() {
    if (!Usage(8, "rv_light <x> <y> <z> <radius> <r> <g> <b>")) return;
    rvItem_t *scene = LastScene();
    if (!scene) return;
    rvLight_t light{};
    for (int i = 0; i < 3; i++) {
        light.origin[i] = ArgFloat(1 + i);
        light.colour[i] = ArgFloat(5 + i);
    }
    light.radius = ArgFloat(4);
    scene->lights.push_back(light);
}

void RV_Corona_f() {
    if (!Usage(10, "rv_corona <x> <y> <z> <r> <g> <b> <scale> <id> <visible>")) return;
    rvItem_t *scene = LastScene();
    if (!scene) return;
    std::vector<float> corona;
    for (int i = 1; i < 10; i++) corona.push_back(ArgFloat(i));
    scene->coronas.push_back(corona);
}

void RV_Fog_f() {
    if (!Usage(8, "rv_fog <variable> <first> <second> <r> <g> <b> <density>")) return;
    rvItem_t item{};
    item.kind = RV_FOG;
    item.cols = std::atoi(Cmd_ArgAt(1));
    item.x = ArgFloat(2);
    item.y = ArgFloat(3);
    for (int i = 0; i < 4; i++) item.colour[i] = ArgFloat(4 + i);
    items.push_back(item);
}

// An entity hung on its parent's tag takes the tag's place and axes in the
// parent's space.
void PlaceOnTag(const renderEntity_t &parent, const char *tagName, renderEntity_t *child) {
    orientationRecord_t tag;
    clRendererExports.InterpolateTag(&tag, &parent, tagName, 0);
    Vec3_Copy(parent.origin, child->origin);
    for (int i = 0; i < 3; i++) Vec3_MA(child->origin, tag.origin[i], parent.axis[i], child->origin);
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            child->axis[r][c] = tag.axis[r][0] * parent.axis[0][c] + tag.axis[r][1] * parent.axis[1][c] +
                                tag.axis[r][2] * parent.axis[2][c];
        }
    }
    Vec3_Copy(child->origin, child->lightingPoint);
}

void DrawScene(const rvItem_t &item) {
    const rendererExports_t &re = clRendererExports;
    re.ResetScene();
    std::vector<renderEntity_t> placed;
    for (const rvEntity_t &e : item.entities) {
        renderEntity_t entity = e.entity;
        if (!e.model.empty()) entity.modelHandle = re.RegisterModel(e.model.c_str());
        if (!e.shader.empty()) entity.customShader = re.LoadShader(e.shader.c_str());
        if (!e.skin.empty()) entity.customSkin = re.RegisterSkin(e.skin.c_str());
        if (e.tagParent >= 0) PlaceOnTag(placed[static_cast<size_t>(e.tagParent)], e.tagName.c_str(), &entity);
        placed.push_back(entity);
        re.AddRefEntityToScene(&entity);
    }
    for (const rvPoly_t &poly : item.polys) {
        re.AddPolyToScene(re.LoadShader(poly.shader.c_str()), static_cast<int>(poly.vertexes.size()),
                          poly.vertexes.data());
    }
    for (const rvLight_t &light : item.lights)
        re.AddDynamicLight(light.origin, light.radius, light.colour[0], light.colour[1], light.colour[2], 0);
    for (const std::vector<float> &c : item.coronas) {
        const vec3_t origin = {c[0], c[1], c[2]};
        re.AddCoronaFlare(origin, c[3], c[4], c[5], c[6], static_cast<int>(c[7]), static_cast<int>(c[8]));
    }
    re.RenderScene(&item.scene);
}

void DrawItem(const rvItem_t &item) {
    if (item.kind == RV_TEXT) {
        DrawText(item);
        return;
    }
    const rendererExports_t &re = clRendererExports;
    if (item.kind == RV_SCENE) {
        DrawScene(item);
        return;
    }
    if (item.kind == RV_FOG) {
        // Settings persist: made once, not every frame.
        if (item.made) return;
        item.made = true;
        re.ConfigureFog(item.cols, static_cast<int>(item.x), static_cast<int>(item.y), item.colour[0], item.colour[1],
                        item.colour[2], item.colour[3]);
        return;
    }
    const int shader = item.kind == RV_COLOUR ? 0 : re.LoadShader(item.shader.c_str());
    switch (item.kind) {
    case RV_COLOUR: re.SetDrawColor(item.colour); break;
    case RV_PIC: re.QueueStretchPic(item.x, item.y, item.w, item.h, 0, 0, 1, 1, shader); break;
    case RV_ROTPIC: re.QueueRotatedPic(item.x, item.y, item.w, item.h, 0, 0, 1, 1, shader, item.angle); break;
    case RV_GRADPIC:
        re.QueueGradientPic(item.x, item.y, item.w, item.h, 0, 0, 1, 1, shader, item.colour, 0);
        break;
    case RV_TEXT: break;
    case RV_SCENE: break;
    case RV_FOG: break;
    case RV_RAW:
        re.StretchRaw(static_cast<int>(item.x), static_cast<int>(item.y), static_cast<int>(item.w),
                      static_cast<int>(item.h), item.cols, item.rows, item.pixels.data(), 0, 1);
        break;
    }
}

// One frame of every item. An item whose drawing ends in an error is taken
// out of the list, so that its error is reported once, not every frame.
void DrawFrame() {
    size_t current = 0;
    try {
        clRendererExports.BeginFrame(0);
        for (current = 0; current < items.size(); current++) DrawItem(items[current]);
        clRendererExports.FinishFrame(nullptr, nullptr);
    } catch (const zaln::EngineError &error) {
        Com_RecoverFromError(error);
        if (current < items.size()) items.erase(items.begin() + static_cast<std::ptrdiff_t>(current));
    }
}

void RV_Map_f() {
    if (!Usage(2, "rv_map <name>")) return;
    try {
        clRendererExports.LoadWorldMap(Cmd_ArgAt(1));
    } catch (const zaln::EngineError &error) {
        Com_RecoverFromError(error);
    }
}

// The camera's scene: the first one that draws the world.
rvItem_t *WorldScene() {
    for (rvItem_t &item : items) {
        if (item.kind == RV_SCENE && !(item.scene.flags & RDF_NOWORLDMODEL)) return &item;
    }
    return nullptr;
}

void RV_View_f() {
    if (!Usage(7, "rv_view <x> <y> <z> <pitch> <yaw> <roll> [fov=F] [hide=AREA ...]")) return;
    float fov = 90;
    byte areaMask[32] = {};
    for (int i = 7; i < Cmd_ArgCount(); i++) {
        const char *option = Cmd_ArgAt(i);
        if (!std::strncmp(option, "fov=", 4)) {
            fov = static_cast<float>(std::atof(option + 4));
        } else if (!std::strncmp(option, "hide=", 5) && std::atoi(option + 5) >= 0 && std::atoi(option + 5) < 256) {
            const int area = std::atoi(option + 5);
            areaMask[area >> 3] |= static_cast<byte>(1 << (area & 7));
        } else {
            Com_PrintMessage("rv_view: unknown option %s\n", option);
            return;
        }
    }
    rvItem_t *item = WorldScene();
    if (!item) {
        items.push_back(rvItem_t{});
        item = &items.back();
        item->kind = RV_SCENE;
    }
    sceneDef_t &scene = item->scene;
    scene = sceneDef_t{};
    scene.width = rvConfig.vidWidth;
    scene.height = rvConfig.vidHeight;
    scene.fovX = fov;
    const float halfX = fov * static_cast<float>(M_PI) / 360.0f;
    scene.fovY = 2 * std::atan(std::tan(halfX) * scene.height / scene.width) * 180.0f / static_cast<float>(M_PI);
    for (int i = 0; i < 3; i++) scene.viewOrigin[i] = ArgFloat(1 + i);
    const vec3_t angles = {ArgFloat(4), ArgFloat(5), ArgFloat(6)};
    Angles_BuildAxis(angles, scene.viewAxis);
    std::memcpy(scene.areaMask, areaMask, sizeof(areaMask));
    // The world's time is the stopped clock's, so that what moves with it
    // (fog fades, clouds) stands where the clock says.
    if (fixedClock >= 0) scene.time = fixedClock;
}

void RV_Frames_f() {
    const int count = Cmd_ArgCount() > 1 ? std::atoi(Cmd_ArgAt(1)) : 1;
    for (int i = 0; i < count; i++) DrawFrame();
}

// The world loader asks for a screen update between lumps so that a
// client's loading screen keeps moving; the viewer has no loading screen.
void RV_UpdateScreen_f() {}

}  // namespace

// The viewer is the renderer without the client: the client never comes
// up, so its modules never take the window; its frame and shutdown are the
// real client's, which find it down and do nothing.
void CL_InitClient() {}
void CL_Shutdown() { CL_StopClient(); }
void CL_RunFrame(int msec) { CL_ClientFrame(msec); }

int main(int argc, char **argv) {
    Sys_CatchQuitSignals();
    if (SDL_Init(0) != 0) return 1;

    // The core keeps pointers into this text for the whole run.
    static std::string commandLine;
    for (int i = 1; i < argc; i++) {
        if (!commandLine.empty()) commandLine += ' ';
        commandLine += argv[i];
    }

    Sys_Milliseconds();
    Com_Startup(commandLine.data());

    Cmd_AddCommand("rv_color", RV_Colour_f);
    Cmd_AddCommand("rv_pic", RV_Pic_f);
    Cmd_AddCommand("rv_rotpic", RV_RotPic_f);
    Cmd_AddCommand("rv_gradpic", RV_GradPic_f);
    Cmd_AddCommand("rv_raw", RV_Raw_f);
    Cmd_AddCommand("rv_frames", RV_Frames_f);
    Cmd_AddCommand("rv_text", RV_Text_f);
    Cmd_AddCommand("rv_clock", RV_Clock_f);
    Cmd_AddCommand("rv_scene", RV_Scene_f);
    Cmd_AddCommand("rv_entity", RV_Entity_f);
    Cmd_AddCommand("rv_poly", RV_Poly_f);
    Cmd_AddCommand("rv_light", RV_Light_f);
    Cmd_AddCommand("rv_map", RV_Map_f);
    Cmd_AddCommand("rv_view", RV_View_f);
    Cmd_AddCommand("rv_corona", RV_Corona_f);
    Cmd_AddCommand("rv_fog", RV_Fog_f);
    Cmd_AddCommand("updatescreen", RV_UpdateScreen_f);

    CL_InitRendererInterface();
    if (fixedClock >= 0) ri.scaledMilliseconds = FixedClock;
    try {
        clRendererExports.StartRegistration(&rvConfig);
    } catch (const zaln::EngineError &) {
        Sys_Error("Error during renderer initialization");
    }

    for (;;) {
        Com_RunFrame();
        DrawFrame();
    }
}
