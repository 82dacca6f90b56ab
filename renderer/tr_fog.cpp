// The global fog: its records, the switch and the transition between two
// fogs, the far clip it shortens, and its GL state on both paths (GL_FOG on
// the fixed-function path, the program's fog uniforms on the GLSL path).
#include "renderer/tr_fog.h"

#include "renderer/tr_glsl.h"

fogVariables_t fogVars;

namespace {

fogSettings_t &Record(int variable) { return fogVars.records[variable]; }

bool Fixed() { return glPath != GLPATH_GLSL; }

void StartSwitch(int target, int duration) {
    const fogSettings_t &current = Record(FOGVAR_CURRENT);
    // The single-player program takes a switch to the map fog as the end of
    // the fog: the next update turns it off, whatever the map fog held.
    if (zaln::kIsSinglePlayer && target == FOGVAR_MAP) {
        if (current.registered) Record(FOGVAR_PREVIOUS) = current;
        Record(FOGVAR_MAP) = fogSettings_t{};
        Record(FOGVAR_TARGET) = fogSettings_t{};
        fogVars.lastSwitched = 0;
        return;
    }
    // A target outside the table is ignored like any other bad variable.
    if (target < 0 || target >= NUM_FOG_VARIABLES || !Record(target).registered) return;
    fogVars.lastSwitched = target;
    // Without a current fog the transition starts from the map fog, in the
    // single-player program from the target itself.
    const int fallback = zaln::kIsSinglePlayer ? target : FOGVAR_MAP;
    Record(FOGVAR_PREVIOUS) = current.registered ? current : Record(fallback);
    fogSettings_t &to = Record(FOGVAR_TARGET);
    to = Record(target);
    if (zaln::kIsSinglePlayer && duration == 0) {
        to.startTime = to.finishTime = 0;  // taken at the next update
        return;
    }
    to.startTime = trv.scene.time;
    to.finishTime = trv.scene.time + duration;
}

// The single-player view flag that moves the fog out past the far clip.
constexpr int RDF_FOG_BEYOND = 0x40;

// GL_FOG, or the program's fog switch with its other fog values kept.
void SwitchGLFog(bool on) {
    if (Fixed()) {
        if (on) glEnable(GL_FOG);
        else glDisable(GL_FOG);
    } else {
        const OglTessUniforms &u = oglUniforms;
        oglUniforms.setFog(on, u.fogMode.value, u.fogDistanceMode.value, u.fogHint.value, u.fogDensity.value,
                           u.fogStart.value, u.fogEnd.value, u.fogColour.value);
        oglUniforms.commit();
    }
    fogVars.glFogOn = on ? 1 : 0;
}

float Lerp(float from, float to, float t) { return from + (to - from) * t; }

// One step of a running transition between fogs of the same kind.
void Blend(const fogSettings_t &previous, const fogSettings_t &target, int now) {
    fogSettings_t &current = Record(FOGVAR_CURRENT);
    const int span = target.finishTime - target.startTime;
    float t = static_cast<float>(now - target.startTime) / static_cast<float>(span > 1 ? span : 1);
    // A scene clock that went back (a rewound demo) holds the start instead
    // of running the fade backwards past it.
    if (t < 0) t = 0;
    if (t > 1) t = 1;
    current.start = Lerp(previous.start, target.start, t);
    current.end = Lerp(previous.end, target.end, t);
    for (int c = 0; c < 3; c++) current.colour[c] = Lerp(previous.colour[c], target.colour[c], t);
    current.density = target.density;
    current.mode = target.mode;
    current.registered = 1;
    current.clearScreen = (target.clearScreen || previous.clearScreen) ? 1 : 0;
}

}  // namespace

void RE_ConfigureFog(int variable, int first, int second, float r, float g, float b, float density) {
    if (variable < 0 || variable >= NUM_FOG_VARIABLES) return;
    if (variable == FOGCMD_SWITCH) {
        StartSwitch(first, second);
        return;
    }
    fogSettings_t &fog = Record(variable);
    if (first == 0 && second == 0) {
        fog.registered = 0;
        return;
    }
    fog.colour[0] = r;
    fog.colour[1] = g;
    fog.colour[2] = b;
    fog.colour[3] = 1;
    fog.start = static_cast<float>(first);
    fog.end = static_cast<float>(second);
    fog.hint = GL_DONT_CARE;
    fog.registered = 1;
    // The single-player program makes a density of exactly 1 linear too.
    if (zaln::kIsSinglePlayer ? density >= 1 : density > 1) {
        fog.mode = GL_LINEAR;
        fog.density = 1;
        fog.drawSky = 0;
        fog.clearScreen = 1;
    } else {
        fog.mode = GL_EXP;
        fog.density = density;
        fog.drawSky = 1;
        fog.clearScreen = 0;
    }
}

void R_ResetFogSwitch() { fogVars.lastSwitched = 0; }

bool R_FogVariableRegistered(int variable) {
    return variable >= 0 && variable < NUM_FOG_VARIABLES && Record(variable).registered;
}

int R_FogSwitchedToLast() { return fogVars.lastSwitched; }

void R_FarClipFromFog() {
    viewParams_t &view = trv.view;
    fogSettings_t &target = Record(FOGVAR_TARGET);
    fogSettings_t &current = Record(FOGVAR_CURRENT);
    if (!target.registered) {
        const bool report = r_speeds->integer == 5;
        if (report) ri.printMessage(PRINT_ALL, "no fog - calc zFar: %0.1f\n", view.farClip);
        // The single-player fog follows an unregistered target too: off.
        if (!zaln::kIsSinglePlayer || report) return;
    }
    const int now = trv.scene.time;
    if (target.finishTime != 0 && target.finishTime >= now) {
        const fogSettings_t &previous = Record(FOGVAR_PREVIOUS);
        if ((previous.mode == GL_EXP && target.mode == GL_LINEAR) ||
            (previous.mode == GL_LINEAR && target.mode == GL_EXP)) {
            // Density and distance fogs do not blend: the switch is at once.
            current = target;
            target.finishTime = 0;
        } else {
            Blend(previous, target, now);
        }
    } else {
        current = target;
    }
    const bool linear = current.mode == GL_LINEAR;
    if (linear && current.end < view.farClip) view.farClip = current.end;
    if (zaln::kIsSinglePlayer && linear && (backEndView.scene.flags & RDF_FOG_BEYOND)) view.farClip += 1000;
    if (r_speeds->integer == 5) {
        if (linear) {
            ri.printMessage(PRINT_ALL, "farclip fog - den: %0.1f  calc zFar: %0.1f  fog zfar: %0.1f\n", current.density,
                            view.farClip, current.end);
        } else {
            ri.printMessage(PRINT_ALL,
                            zaln::kIsSinglePlayer ? "density fog - den: %0.6f  calc zFar: %0.1f  fog zFar: %0.1f\n"
                                                  : "density fog - den: %0.4f  calc zFar: %0.1f  fog zFar: %0.1f\n",
                            current.density, view.farClip, current.end);
        }
    }
}

void R_DisableGLFog() {
    if (!fogVars.glFogOn) return;
    SwitchGLFog(false);
}

void R_EnableGLFog() {
    if (fogVars.glFogOn) return;
    // The single-player program never fogs 2D drawing; the others keep fog
    // off while the interface covers the screen.
    const bool fogless = zaln::kIsSinglePlayer ? backEnd.projection2D != 0 : r_uifullscreen->integer != 0;
    if (fogless) {
        R_DisableGLFog();
        return;
    }
    if (!r_kestfog->integer) return;
    if (backEnd.sceneFlags & RDF_SKYSCENE) {
        if (!Record(FOGVAR_SKY_SCENE).registered) return;
    } else if (fogVars.lastSwitched == 0) {
        return;
    }
    SwitchGLFog(true);
}

void R_ApplyGLFog(int variable) {
    if (variable < 0 || variable >= NUM_FOG_VARIABLES) return;
    fogSettings_t &fog = Record(variable);
    if (!r_kestfog->integer || !fog.registered) {
        R_DisableGLFog();
        return;
    }
    if (fog.density == 0) fog.density = 1;
    if (fog.hint == 0) fog.hint = GL_DONT_CARE;
    if (fog.mode == 0) fog.mode = GL_LINEAR;
    R_EnableGLFog();
    float start = fog.start;
    float end = r_zfar->value != 0 ? r_zfar->value : fog.end;
    // The single-player view flag puts the fog past the record's end.
    if (zaln::kIsSinglePlayer && (backEndView.scene.flags & RDF_FOG_BEYOND)) {
        start = fog.end;
        end = r_zfar->value != 0 ? r_zfar->value : fog.end + 1000;
    }
    if (Fixed()) {
        glFogi(GL_FOG_MODE, fog.mode);
        glFogfv(GL_FOG_COLOR, fog.colour);
        glFogf(GL_FOG_DENSITY, fog.density);
        glHint(GL_FOG_HINT, static_cast<GLenum>(fog.hint));
        glFogf(GL_FOG_START, start);
        glFogf(GL_FOG_END, end);
        if (glConfig.NVFogAvailable) glFogi(GL_FOG_DISTANCE_MODE_NV, glConfig.NVFogMode);
    } else {
        oglUniforms.setFog(fogVars.glFogOn != 0, fog.mode, glConfig.NVFogMode, fog.hint, fog.density, start, end,
                           fog.colour);
        oglUniforms.commit();
    }
    glClearColor(fog.colour[0], fog.colour[1], fog.colour[2], fog.colour[3]);
}
