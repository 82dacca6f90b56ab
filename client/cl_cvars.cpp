// The client's console variables, with their defaults and flags: its own
// settings, and those that only the game modules and the user info read.

#include "client/cl_local.h"

namespace {

// Keeps the client's variables as one constant table and registers them in a single pass.
// CL_RegisterVariables hands the whole table to the cvar system, together with a list of variants
// that is filled only in the single-player program. No entry pointers are kept here, so code
// elsewhere looks a value up by name, as the console's print sink does with cl_noprint.
struct clientCvar_t {
    const char *name;
    // Text even for numbers, so one row type serves both "0.022" and "multi".
    const char *defaultValue;
    // CVF_ bits joined with |; 0 sets none of them.
    unsigned flags;
};

// Short local names for the CVF_ flags, so that each table row stays on one line.
constexpr unsigned SAVED = CVF_SAVED;
constexpr unsigned TEMP = CVF_TEMPORARY;
constexpr unsigned RO = CVF_READ_ONLY;
constexpr unsigned USERINFO = CVF_USERINFO;

// Rows are filled by position: name, default, flags. A new row is registered without any other
// change here. The strings are literals and live as long as the program, so pointers to them stay
// valid. Flags combine: "rate" is SAVED | USERINFO, while "password" has USERINFO without SAVED.
constexpr clientCvar_t kClientCvars[] = {
    {"cl_noprint", "0", 0},
    {"cl_motd", "1", 0},
    // Where the two master servers are (a port of their own may follow).
    {"cl_master", "master.zaln.net", 0},
    {"cl_master2", "", 0},
    {"cl_autoupdate", "1", SAVED},
    {"cl_timeout", "200", 0},
    {"cl_wavefilerecord", "0", TEMP},
    {"cl_timeNudge", "0", TEMP},
    {"cl_shownet", "0", TEMP},
    {"cl_shownuments", "0", TEMP},
    {"cl_visibleClients", "0", TEMP},
    {"cl_showServerCommands", "0", 0},
    {"cl_showSend", "0", TEMP},
    {"cl_showTimeDelta", "0", TEMP},
    {"cl_freezeDemo", "0", TEMP},
    {"rconPassword", "", TEMP},
    {"activeAction", "", TEMP},
    {"timedemo", "0", 0},
    {"cl_avidemo", "0", 0},
    {"cl_forceavidemo", "0", 0},
    {"rconAddress", "", 0},
    {"cl_yawspeed", "140", SAVED},
    {"cl_pitchspeed", "140", SAVED},
    {"cl_anglespeedkey", "1.5", 0},
    {"cl_maxpackets", "30", SAVED},
    {"cl_packetdup", "1", SAVED},
    {"cl_run", "1", SAVED},
    {"sensitivity", "5", SAVED},
    {"cl_mouseAccel", "0", SAVED},
    {"cl_freelook", "1", SAVED},
    {"cl_showmouserate", "0", 0},
    {"cl_allowDownload", "0", SAVED},
    {"cl_conXOffset", "0", 0},
    {"r_inGameVideo", "1", SAVED},
    {"cl_serverStatusResendTime", "750", 0},
    {"cg_recoilPitch", "0", RO},
    {"cl_bypassMouseInput", "0", 0},
    {"m_pitch", "0.022", SAVED},
    {"m_yaw", "0.022", SAVED},
    {"m_forward", "0.25", SAVED},
    {"m_side", "0.25", SAVED},
    {"m_filter", "0", SAVED},
    {"cl_motdString", "", RO},
    {"cl_maxPing", "800", SAVED},
    {"g_missionStats", "0", RO},
    {"cl_waitForFire", "0", RO},
    {"cl_language", "0", SAVED},
    {"cl_debugTranslation", "0", 0},
    {"cl_updateavailable", "0", RO},
    {"cl_updatefiles", "", RO},

    // Read by the game modules only.
    {"cg_autoswitch", "0", SAVED},
    {"cg_kestparticles", "1", SAVED},
    {"cg_drawCompass", "1", SAVED},
    {"cg_drawNotifyText", "1", SAVED},
    {"cg_quickMessageAlt", "1", SAVED},
    {"cg_popupLimboMenu", "1", SAVED},
    {"cg_descriptiveText", "1", SAVED},
    {"cg_drawTeamOverlay", "2", SAVED},
    {"cg_uselessNostalgia", "0", SAVED},
    {"cg_drawGun", "1", SAVED},
    {"cg_cursorHints", "1", SAVED},
    {"cg_voiceSpriteTime", "6000", SAVED},
    {"cg_teamChatsOnly", "0", SAVED},
    {"cg_noVoiceChats", "0", SAVED},
    {"cg_noVoiceText", "0", SAVED},
    {"cg_crosshairSize", "48", SAVED},
    {"cg_drawCrosshair", "1", SAVED},
    {"cg_zoomDefaultSniper", "20", SAVED},
    {"cg_zoomstepsniper", "2", SAVED},
    {"cg_viewsize", "100", SAVED},
    {"mp_playerType", "0", 0},
    {"mp_currentPlayerType", "0", 0},
    {"mp_weapon", "0", 0},
    {"mp_team", "0", 0},
    {"mp_currentTeam", "0", 0},

    // The user info.
    {"name", "KestPlayer", SAVED | USERINFO},
    {"rate", "5000", SAVED | USERINFO},
    {"snaps", "20", SAVED | USERINFO},
    {"model", "multi", SAVED | USERINFO},
    {"head", "default", SAVED | USERINFO},
    {"color", "4", SAVED | USERINFO},
    {"handicap", "100", SAVED | USERINFO},
    {"sex", "male", SAVED | USERINFO},
    {"cg_predictItems", "1", SAVED | USERINFO},
    {"cg_autoactivate", "1", SAVED | USERINFO},
    {"cg_autoReload", "1", SAVED | USERINFO},
    {"password", "", USERINFO},
};

}  // namespace

void CL_RegisterVariables() {
    // Starts empty, and stays so in the multiplayer program, which therefore passes no variants.
    std::span<const cvarVariant_t> variants;
    // This is not a template, so the discarded branch is still compiled: CL_ClientCvarVariants
    // must be declared in both programs, though only single-player calls it.
    if constexpr (zaln::kIsSinglePlayer) variants = CL_ClientCvarVariants();
    // The span takes its length from the array, so no count needs upkeep. The callback is empty
    // because nothing here needs the registered entry.
    Cvar_RegisterVaried(std::span<const clientCvar_t>(kClientCvars), variants, [](const clientCvar_t &, cvarEntry_t *) {});
}
