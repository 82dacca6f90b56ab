// The renderer's settings and console commands, registered once per start
// in a fixed order: a table of steps, most of them registrations, a few of
// them clamps of a value just registered or a forced value.
#include "renderer/tr_local.h"

#include <cstring>

// Walks a constant table from top to bottom and hands each row to the engine through ri, as a
// registration, a clamp or a forced value. A registration's entry goes into an array local to the
// run and, where the row gives an address, into one of the global pointers defined here. Those
// pointers are null until R_RegisterCvarsAndCommands has passed their row, so nothing may read a
// setting through them earlier. Row order matters: a clamp finds its entry by searching the rows
// above it. A second table holds the console commands, and adding and removing them both loop over
// it.
cvarEntry_t *r_allowExtensions, *r_ext_compressed_textures, *r_ext_multitexture,
    *r_ext_compiled_vertex_array, *r_ext_texture_filter_anisotropic, *r_ext_NV_fog_dist, *r_nv_fogdist_mode,
    *r_ext_texture_env_add, *r_picmip, *r_roundImagesDown, *r_colorMipLevels, *r_detailtextures, *r_texturebits,
    *r_stereo, *r_overBrightBits, *r_ignorehwgamma, *r_mode, *r_fullscreen, *r_customwidth, *r_customheight,
    *r_customaspect, *r_simpleMipMaps, *r_vertexLight, *r_uifullscreen, *r_subdivisions, *r_ignoreFastPath,
    *r_mapOverBrightBits, *r_intensity, *r_singleShader, *r_lodCurveError, *r_lodbias, *r_flares, *r_znear,
    *r_zfar, *r_ignoreGLErrors, *r_fastsky, *r_drawSun, *r_dynamiclight, *r_finish, *r_textureMode,
    *r_textureAnisotropy, *r_swapInterval, *r_gamma, *r_facePlaneCull, *r_railWidth, *r_railCoreWidth,
    *r_railSegmentLength, *r_primitives, *r_ambientScale, *r_directedScale, *r_showImages, *r_debuglight,
    *r_debugSort, *r_printShaders, *r_cache, *r_cacheShaders, *r_cacheModels, *r_compressModels,
    *r_exportCompressedModels, *r_cacheGathering, *r_buildScript, *r_bonesDebug, *r_kestfog, *r_nocurves,
    *r_drawworld, *r_lightmap, *r_portalOnly, *r_flareSize, *r_flareFade, *r_showSmp, *r_skipBackEnd,
    *r_measureOverdraw, *r_lodscale, *r_norefresh, *r_drawentities, *r_nocull, *r_novis, *r_showcluster,
    *r_speeds, *r_debugSurface, *r_nobind, *r_showtris, *r_showsky, *r_shownormals, *r_clear, *r_offsetfactor,
    *r_offsetunits, *r_drawBuffer, *r_lockpvs, *r_noportals, *r_shadows, *r_skybox, *r_maxpolys, *r_maxpolyverts,
    *r_picmip2, *r_dlightScale, *r_fullbright;

namespace {

// Selects the case in the loop of R_RegisterCvarsAndCommands and tells which fields of a
// cvarStep_t count. A new kind needs its own case there, since the switch has no default and would
// pass over the row silently.
enum cvarStepKind_t { STEP_REGISTER, STEP_CLAMP, STEP_FORCE };

// The limits of one clamp row, written as a braced list such as {"r_picmip", 0, 3, true}. The
// limits are floats so that a fractional bound like the 1.5 of r_intensity fits beside whole ones.
struct cvarClamp_t {
    const char *name;
    float minimum, maximum;
    // Passed on unchanged to R_ClampCvarRange; r_intensity is the one row that sets it to false.
    bool integral;
};

// One row of the table, with the fields of all kinds side by side. The helper functions below fill
// it by position, so a change in the order of the fields must be made in them too; name and value
// have the same type, and swapping them would still compile.
struct cvarStep_t {
    cvarStepKind_t kind;
    // Null marks a forced value that this build leaves out; registrations and clamps need a real
    // name, because Registered compares it with strcmp.
    const char *name;
    const char *value;   // default, or the forced value
    unsigned int flags;
    // Address of the global pointer that receives the entry, or null when no global is kept for
    // the setting, as with r_glDriver. It need not match the name: "com_buildscript" fills
    // r_buildScript and "cg_shadows" fills r_shadows.
    cvarEntry_t **target;
    cvarClamp_t clamp;
};

// The empty last initializer zeroes the clamp, which the loop never reads for a registration.
constexpr cvarStep_t R_CVAR(const char *name, const char *value, unsigned int flags, cvarEntry_t **target) {
    return {STEP_REGISTER, name, value, flags, target, {}};
}
// Copies the name out of the clamp into the row itself, since the loop looks up the entry by
// step.name and not by step.clamp.name.
constexpr cvarStep_t R_CLAMP(cvarClamp_t clamp) { return {STEP_CLAMP, clamp.name, nullptr, 0, nullptr, clamp}; }
// Takes no target because setting a value by name yields no entry to keep; a registration row for
// the same name must supply the pointer.
constexpr cvarStep_t R_FORCE(const char *name, const char *value) {
    return {STEP_FORCE, name, value, 0, nullptr, {}};
}

// Fixed at compile time, so each build has one set of rows. It changes the second defaults of the
// two r_ati_truform modes, drops the cheat flag from r_kestfog and turns the forced r_flareFade
// into a row without a name. The number of rows is the same either way.
constexpr bool SP = zaln::kIsSinglePlayer;

// The pair r_ati_truform_normalmode/pointmode is registered twice in a row,
// as it always was; the second registration finds the first.
const cvarStep_t cvarSteps[] = {
    R_CVAR("r_glDriver", "opengl32", CVF_SAVED | CVF_LATCHED, nullptr),
    R_CVAR("r_allowExtensions", "1", CVF_SAVED | CVF_LATCHED, &r_allowExtensions),
    R_CVAR("r_ext_compressed_textures", "1", CVF_SAVED | CVF_LATCHED, &r_ext_compressed_textures),
    R_CVAR("r_ext_gamma_control", "1", CVF_SAVED | CVF_LATCHED, nullptr),
    R_CVAR("r_ext_multitexture", "1", CVF_SAVED | CVF_LATCHED, &r_ext_multitexture),
    R_CVAR("r_ext_compiled_vertex_array", "1", CVF_SAVED | CVF_LATCHED, &r_ext_compiled_vertex_array),
    R_CVAR("r_glIgnoreWicked3D", "0", CVF_SAVED | CVF_LATCHED, nullptr),
    R_CVAR("r_ext_ATI_pntriangles", "0", CVF_SAVED | CVF_LATCHED, nullptr),
    R_CVAR("r_ati_truform_tess", "1", CVF_SAVED, nullptr),
    R_CVAR("r_ati_truform_normalmode", "GL_PN_TRIANGLES_NORMAL_MODE_LINEAR", CVF_SAVED, nullptr),
    R_CVAR("r_ati_truform_pointmode", "GL_PN_TRIANGLES_POINT_MODE_LINEAR", CVF_SAVED, nullptr),
    R_CVAR("r_ati_truform_normalmode", SP ? "QUADRATIC" : "GL_PN_TRIANGLES_NORMAL_MODE_LINEAR", CVF_SAVED, nullptr),
    R_CVAR("r_ati_truform_pointmode", SP ? "CUBIC" : "GL_PN_TRIANGLES_POINT_MODE_LINEAR", CVF_SAVED, nullptr),
    R_CVAR("r_ati_fsaa_samples", "0", CVF_SAVED, nullptr),
    R_CVAR("r_ext_texture_filter_anisotropic", "1", CVF_SAVED | CVF_LATCHED, &r_ext_texture_filter_anisotropic),
    R_CVAR("r_ext_NV_fog_dist", "1", CVF_SAVED | CVF_LATCHED, &r_ext_NV_fog_dist),
    R_CVAR("r_nv_fogdist_mode", "GL_EYE_RADIAL_NV", CVF_SAVED, &r_nv_fogdist_mode),
    R_CVAR("r_ext_texture_env_add", "1", CVF_SAVED | CVF_LATCHED, &r_ext_texture_env_add),
    R_CVAR("r_clampToEdge", "1", CVF_SAVED | CVF_LATCHED, nullptr),
    R_CVAR("r_picmip", "0", CVF_SAVED | CVF_LATCHED, &r_picmip),
    R_CVAR("r_picmip2", "0", CVF_SAVED | CVF_LATCHED, &r_picmip2),
    R_CVAR("r_roundImagesDown", "1", CVF_SAVED | CVF_LATCHED, &r_roundImagesDown),
    R_CVAR("r_lowMemTextureSize", "0", CVF_SAVED | CVF_LATCHED, nullptr),
    R_CVAR("r_lowMemTextureThreshold", "15.0", CVF_SAVED | CVF_LATCHED, nullptr),
    R_CVAR("r_rmse", "0.0", CVF_SAVED | CVF_LATCHED, nullptr),
    R_CVAR("r_colorMipLevels", "0", CVF_LATCHED, &r_colorMipLevels),
    R_CLAMP({"r_picmip", 0, 3, true}),
    R_CLAMP({"r_picmip2", 0, 3, true}),
    R_CVAR("r_detailtextures", "1", CVF_SAVED | CVF_LATCHED, &r_detailtextures),
    R_CVAR("r_texturebits", "0", CVF_SAVED | CVF_LATCHED, &r_texturebits),
    R_CVAR("r_colorbits", "0", CVF_SAVED | CVF_LATCHED, nullptr),
    R_CVAR("r_stereo", "0", CVF_SAVED | CVF_LATCHED, &r_stereo),
    R_CVAR("r_stencilbits", "0", CVF_SAVED | CVF_LATCHED, nullptr),
    R_CVAR("r_depthbits", "0", CVF_SAVED | CVF_LATCHED, nullptr),
    R_CVAR("r_overBrightBits", "0", CVF_SAVED | CVF_LATCHED, &r_overBrightBits),
    R_CLAMP({"r_overBrightBits", 0, 1, true}),
    R_CVAR("r_ignorehwgamma", "0", CVF_SAVED | CVF_LATCHED, &r_ignorehwgamma),
    R_CVAR("r_mode", "4", CVF_SAVED | CVF_LATCHED, &r_mode),
    R_CVAR("r_oldMode", "", CVF_SAVED, nullptr),
    R_CVAR("r_fullscreen", "1", CVF_SAVED | CVF_LATCHED, &r_fullscreen),
    R_CVAR("r_customwidth", "1600", CVF_SAVED | CVF_LATCHED, &r_customwidth),
    R_CVAR("r_customheight", "1024", CVF_SAVED | CVF_LATCHED, &r_customheight),
    R_CVAR("r_customaspect", "1", CVF_SAVED | CVF_LATCHED, &r_customaspect),
    R_CVAR("r_simpleMipMaps", "1", CVF_SAVED | CVF_LATCHED, &r_simpleMipMaps),
    R_CVAR("r_vertexLight", "0", CVF_SAVED | CVF_LATCHED, &r_vertexLight),
    R_CVAR("r_uifullscreen", "0", 0, &r_uifullscreen),
    R_CVAR("r_subdivisions", "4", CVF_SAVED | CVF_LATCHED, &r_subdivisions),
    R_CVAR("r_smp", "0", CVF_SAVED | CVF_LATCHED, nullptr),
    R_CVAR("r_ignoreFastPath", "1", CVF_SAVED | CVF_LATCHED, &r_ignoreFastPath),
    R_CVAR("r_displayRefresh", "0", CVF_LATCHED, nullptr),
    R_CVAR("r_fullbright", "0", CVF_CHEAT | CVF_LATCHED, &r_fullbright),
    R_CVAR("r_mapOverBrightBits", "0", CVF_LATCHED, &r_mapOverBrightBits),
    R_CLAMP({"r_mapOverBrightBits", 0, 3, true}),
    R_CVAR("r_intensity", "1", CVF_LATCHED, &r_intensity),
    R_CLAMP({"r_intensity", 0, 1.5f, false}),
    R_CVAR("r_singleShader", "0", CVF_CHEAT | CVF_LATCHED, &r_singleShader),
    R_CVAR("r_lodCurveError", "250", CVF_SAVED, &r_lodCurveError),
    R_CVAR("r_lodbias", "0", CVF_SAVED, &r_lodbias),
    R_CVAR("r_flares", "1", CVF_SAVED, &r_flares),
    R_CVAR("r_znear", "4", CVF_CHEAT, &r_znear),
    R_CLAMP({"r_znear", 0.001f, 200, true}),
    R_CVAR("r_zfar", "0", CVF_CHEAT, &r_zfar),
    R_CVAR("r_ignoreGLErrors", "1", CVF_SAVED, &r_ignoreGLErrors),
    R_CVAR("r_fastsky", "0", CVF_SAVED, &r_fastsky),
    R_CVAR("r_inGameVideo", "1", CVF_SAVED, nullptr),
    R_CVAR("r_drawSun", "1", CVF_SAVED, &r_drawSun),
    R_CVAR("r_dynamiclight", "1", CVF_SAVED, &r_dynamiclight),
    R_CVAR("r_dlightScale", "1.0", CVF_SAVED, &r_dlightScale),
    R_CVAR("r_dlightBacks", "1", CVF_SAVED, nullptr),
    R_CVAR("r_finish", "0", CVF_SAVED, &r_finish),
    R_CVAR("r_textureMode", "GL_LINEAR_MIPMAP_NEAREST", CVF_SAVED, &r_textureMode),
    R_CVAR("r_textureAnisotropy", "0", CVF_SAVED, &r_textureAnisotropy),
    R_CVAR("r_swapInterval", "1", CVF_SAVED, &r_swapInterval),
    R_CVAR("r_gamma", "1.3", CVF_SAVED, &r_gamma),
    R_CVAR("r_facePlaneCull", "1", CVF_SAVED, &r_facePlaneCull),
    R_CVAR("r_railWidth", "16", CVF_SAVED, &r_railWidth),
    R_CVAR("r_railCoreWidth", "1", CVF_SAVED, &r_railCoreWidth),
    R_CVAR("r_railSegmentLength", "32", CVF_SAVED, &r_railSegmentLength),
    R_CVAR("r_waterFogColor", "0", CVF_READ_ONLY, nullptr),
    R_CVAR("r_mapFogColor", "0", CVF_READ_ONLY, nullptr),
    R_CVAR("r_savegameFogColor", "0", CVF_READ_ONLY, nullptr),
    R_CVAR("r_primitives", "0", CVF_SAVED, &r_primitives),
    R_CVAR("r_ambientScale", "0.5", CVF_CHEAT, &r_ambientScale),
    R_CVAR("r_directedScale", "1", CVF_CHEAT, &r_directedScale),
    R_CVAR("r_showImages", "0", CVF_TEMPORARY, &r_showImages),
    R_CVAR("r_debuglight", "0", CVF_TEMPORARY, &r_debuglight),
    R_CVAR("r_debugSort", "0", CVF_CHEAT, &r_debugSort),
    R_CVAR("r_printShaders", "0", 0, &r_printShaders),
    R_CVAR("r_saveFontData", "0", 0, nullptr),
    R_CVAR("r_cache", "1", CVF_LATCHED, &r_cache),
    R_CVAR("r_cacheShaders", "1", CVF_LATCHED, &r_cacheShaders),
    R_CVAR("r_cacheModels", "1", CVF_LATCHED, &r_cacheModels),
    R_CVAR("r_compressModels", "0", 0, &r_compressModels),
    R_CVAR("r_exportCompressedModels", "0", 0, &r_exportCompressedModels),
    R_CVAR("cl_cacheGathering", "0", 0, &r_cacheGathering),
    R_CVAR("com_buildscript", "0", 0, &r_buildScript),
    R_CVAR("r_bonesDebug", "0", CVF_CHEAT, &r_bonesDebug),
    R_CVAR("r_kestfog", "1", SP ? 0u : CVF_CHEAT, &r_kestfog),
    R_CVAR("r_nocurves", "0", CVF_CHEAT, &r_nocurves),
    R_CVAR("r_drawworld", "1", CVF_CHEAT, &r_drawworld),
    R_CVAR("r_drawfoliage", "1", CVF_CHEAT, nullptr),
    R_CVAR("r_lightmap", "0", CVF_CHEAT, &r_lightmap),
    R_CVAR("r_portalOnly", "0", CVF_CHEAT, &r_portalOnly),
    R_CVAR("r_flareSize", "40", CVF_CHEAT, &r_flareSize),
    // The single-player program keeps a player's r_flareFade.
    R_FORCE(SP ? nullptr : "r_flareFade", "5"),
    R_CVAR("r_flareFade", "5", CVF_CHEAT, &r_flareFade),
    R_CVAR("r_showSmp", "0", CVF_CHEAT, &r_showSmp),
    R_CVAR("r_skipBackEnd", "0", CVF_CHEAT, &r_skipBackEnd),
    R_CVAR("r_measureOverdraw", "0", CVF_CHEAT, &r_measureOverdraw),
    R_CVAR("r_lodscale", "5", CVF_CHEAT, &r_lodscale),
    R_CVAR("r_norefresh", "0", CVF_CHEAT, &r_norefresh),
    R_CVAR("r_drawentities", "1", CVF_CHEAT, &r_drawentities),
    R_CVAR("r_ignore", "1", CVF_CHEAT, nullptr),
    R_CVAR("r_nocull", "0", CVF_CHEAT, &r_nocull),
    R_CVAR("r_novis", "0", CVF_CHEAT, &r_novis),
    R_CVAR("r_showcluster", "0", CVF_CHEAT, &r_showcluster),
    R_CVAR("r_speeds", "0", CVF_CHEAT, &r_speeds),
    R_CVAR("r_verbose", "0", CVF_CHEAT, nullptr),
    R_CVAR("r_logFile", "0", CVF_CHEAT, nullptr),
    R_CVAR("r_debugSurface", "0", CVF_CHEAT, &r_debugSurface),
    R_CVAR("r_nobind", "0", CVF_CHEAT, &r_nobind),
    R_CVAR("r_showtris", "0", CVF_CHEAT, &r_showtris),
    R_CVAR("r_trisColor", "1.0 1.0 1.0 1.0", CVF_SAVED, nullptr),
    R_CVAR("r_showsky", "0", CVF_CHEAT, &r_showsky),
    R_CVAR("r_shownormals", "0", CVF_CHEAT, &r_shownormals),
    R_CVAR("r_normallength", "0.5", CVF_SAVED, nullptr),
    R_CVAR("r_showmodelbounds", "0", CVF_CHEAT, nullptr),
    R_CVAR("r_clear", "0", CVF_CHEAT, &r_clear),
    R_CVAR("r_offsetfactor", "-1", CVF_CHEAT, &r_offsetfactor),
    R_CVAR("r_offsetunits", "-2", CVF_CHEAT, &r_offsetunits),
    R_CVAR("r_drawBuffer", "GL_BACK", CVF_CHEAT, &r_drawBuffer),
    R_CVAR("r_lockpvs", "0", CVF_CHEAT, &r_lockpvs),
    R_CVAR("r_noportals", "0", CVF_CHEAT, &r_noportals),
    R_CVAR("cg_shadows", "1", 0, &r_shadows),
    R_CVAR("cg_skybox", "1", 0, &r_skybox),
    R_CVAR("r_maxpolys", "4096", 0, &r_maxpolys),
    R_CVAR("r_maxpolyverts", "8192", 0, &r_maxpolyverts),
    R_CVAR("r_highQualityVideo", "1", CVF_SAVED, nullptr),
    R_CVAR("r_dbg_use_glsl_shader_files", "0", CVF_SAVED | CVF_CHEAT, nullptr),
};

// Pairs a console name with its handler; removal needs the name alone.
struct rendererCommand_t {
    const char *name;
    void (*handler)();
};

// Read by both R_RegisterCvarsAndCommands and R_RemoveCommands, so a command added here is also
// removed without further changes.
const rendererCommand_t rendererCommands[] = {
    {"imagelist", R_ListImages_f},
    {"shaderlist", R_ListShaders_f},
    {"skinlist", R_ListSkins_f},
    {"modellist", R_ListModels_f},
    {"modelist", R_ListModes_f},
    {"screenshot", R_SaveScreenshotTGA_f},
    {"screenshotJPEG", R_SaveScreenshotJPEG_f},
    {"gfxinfo", R_PrintGLInfo_f},
    {"taginfo", R_ShowTagInfo_f},
    {"cropimages", R_CropImageDir_f},
    {"r_reload_programs", R_ReloadPrograms_f},
};

// Counted from the table so that new rows need no other edit. It has to be a compile-time constant
// because it is the bound of the records array.
constexpr int NUM_CVAR_STEPS = static_cast<int>(sizeof(cvarSteps) / sizeof(cvarSteps[0]));

// The record an earlier step of this run registered under the name.
cvarEntry_t *Registered(cvarEntry_t *const *records, int step, const char *name) {
    // Decrementing before the first test leaves out the calling row and searches upwards, so the
    // nearest registration wins when a name occurs twice. For the clamp of r_picmip at index 26,
    // the search runs from 25 back to 19 and returns records[19].
    while (--step >= 0) {
        // The kind must be tested before the name: a forced row may have a null name, which strcmp
        // must not be given, and rows of the other kinds have no record. The clamp of r_picmip2 at
        // index 27 passes over the clamp at 26 this way and stops at 20.
        if (cvarSteps[step].kind == STEP_REGISTER && !std::strcmp(cvarSteps[step].name, name)) return records[step];
    }
    // Reached only when no row above registers the name. The caller does not test for it, so a
    // clamp row must stay below its registration.
    return nullptr;
}

}  // namespace

// Does settings first and commands second, in a single pass over each table. The ri function table
// must be filled in before the call.
void R_RegisterCvarsAndCommands() {
    // Indexed by row, not by setting: the slots of clamp and forced rows stay null. The array
    // lasts for this call only, so entries needed later must also have a target.
    cvarEntry_t *records[NUM_CVAR_STEPS] = {};
    for (int i = 0; i < NUM_CVAR_STEPS; i++) {
        const cvarStep_t &step = cvarSteps[i];
        switch (step.kind) {
        case STEP_REGISTER:
            // Recorded even when the row has no target, so that a clamp can be put on a setting
            // that has no global pointer.
            records[i] = ri.cvarRegister(step.name, step.value, step.flags);
            if (step.target) *step.target = records[i];
            break;
        case STEP_CLAMP:
            // The limits apply as soon as the loop gets here, before the rows below are
            // registered. For r_overBrightBits that means 0 to 1, right after its own
            // registration.
            R_ClampCvarRange(Registered(records, i, step.name), step.clamp.minimum, step.clamp.maximum,
                             step.clamp.integral);
            break;
        case STEP_FORCE:
            // Works by name because r_flareFade is forced one row before it is registered, when no
            // entry has been recorded for it yet. In the single-player build the name is null and
            // the row does nothing.
            if (step.name) ri.cvarSetValue(step.name, step.value);
            break;
        }
    }
    for (const rendererCommand_t &command : rendererCommands) ri.commandAdd(command.name, command.handler);
}

// Undoes the command half of R_RegisterCvarsAndCommands only; the settings stay registered and the
// global pointers keep their values.
void R_RemoveCommands() {
    for (const rendererCommand_t &command : rendererCommands) ri.commandRemove(command.name);
}
