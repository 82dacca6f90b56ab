// How the single-player client's start-up differs from the shared tables:
// its own defaults (the player's name, model and rate, weapon switching),
// none of the multiplayer game's team, class, update and translation
// settings and commands, and a few commands of its own.
#include <cstdlib>

#include "client/cl_local.h"
#include "client/cl_modules_local.h"

namespace {

constexpr unsigned SAVED = CVF_SAVED;
constexpr unsigned USERINFO = CVF_USERINFO;

const cvarVariant_t cvarVariants[] = {
    {"cl_autoupdate", nullptr, 0, false},
    {"cl_wavefilerecord", nullptr, 0, false},
    {"cl_shownuments", nullptr, 0, false},
    {"cl_visibleClients", nullptr, 0, false},
    {"cl_showServerCommands", nullptr, 0, false},
    {"cl_bypassMouseInput", nullptr, 0, false},
    {"cl_updateavailable", nullptr, 0, false},
    {"cl_updatefiles", nullptr, 0, false},
    {"cg_autoswitch", "2", SAVED, true},
    {"cg_drawCompass", nullptr, 0, false},
    {"cg_drawNotifyText", nullptr, 0, false},
    {"cg_quickMessageAlt", nullptr, 0, false},
    {"cg_popupLimboMenu", nullptr, 0, false},
    {"cg_descriptiveText", nullptr, 0, false},
    {"cg_drawTeamOverlay", nullptr, 0, false},
    {"cg_uselessNostalgia", nullptr, 0, false},
    {"cg_drawGun", nullptr, 0, false},
    {"cg_cursorHints", nullptr, 0, false},
    {"cg_voiceSpriteTime", nullptr, 0, false},
    {"cg_teamChatsOnly", nullptr, 0, false},
    {"cg_noVoiceChats", nullptr, 0, false},
    {"cg_noVoiceText", nullptr, 0, false},
    {"cg_crosshairSize", nullptr, 0, false},
    {"cg_drawCrosshair", nullptr, 0, false},
    {"cg_zoomDefaultSniper", nullptr, 0, false},
    {"cg_zoomstepsniper", nullptr, 0, false},
    {"mp_playerType", nullptr, 0, false},
    {"mp_currentPlayerType", nullptr, 0, false},
    {"mp_weapon", nullptr, 0, false},
    {"mp_team", nullptr, 0, false},
    {"mp_currentTeam", nullptr, 0, false},
    {"cg_autoReload", nullptr, 0, false},
    {"name", "Player", SAVED | USERINFO, true},
    {"rate", "3000", SAVED | USERINFO, true},
    {"model", "kz2", SAVED | USERINFO, true},
    // Its own, after the shared ones.
    {"cg_emptyswitch", "0", SAVED | USERINFO, true},
};

// "shellExecute open <url> [doExit]": hands the address to the platform's
// open step, which opens nothing here.
void CL_ShellExecute_URL_f() {
    Com_PrintDevMessage("CL_ShellExecute_URL_f\n");
    if (Ko_strcmpnocase(Cmd_ArgAt(1), "open")) {
        Com_PrintDevMessage("invalid CL_ShellExecute_URL_f syntax (shellExecute \"open\" <url> <doExit>)\n");
        return;
    }
    const int doExit = Cmd_ArgCount() >= 4 ? std::atoi(Cmd_ArgAt(3)) : 1;
    CL_OpenOutsideLink(Cmd_ArgAt(2), doExit);
}

// "startMultiplayer": the multiplayer program through the same open step.
void CL_StartMultiplayer_f() { CL_OpenOutsideLink("zaln_mp_x86", 1); }

// "cld": does nothing.
void CL_Cld_f() {}

// The client's "map_restart", for a program without a server of its own:
// the server's command of that name comes first, so this one is refused at
// registration and the server's stays in force.
void CL_MapRestartNotice_f() {
    if (!Cvar_IntegerOf("cl_running")) return;
    Com_PrintMessage("This command is no longer functional.\nUse \"loadgame current\" to load the current map.");
}

const clientCommandVariant_t commandVariants[] = {
    {"ui_restart", nullptr, nullptr, false},
    {"SaveTranslations", nullptr, nullptr, false},
    {"SaveNewTranslations", nullptr, nullptr, false},
    {"LoadTranslations", nullptr, nullptr, false},
    {"startSingleplayer", nullptr, nullptr, false},
    {"buyNow", nullptr, nullptr, false},
    {"singlePlayLink", nullptr, nullptr, false},
    // Its own, before the last shared one.
    {"cld", CL_Cld_f, "setRecommended", false},
    {"startMultiplayer", CL_StartMultiplayer_f, "setRecommended", false},
    {"shellExecute", CL_ShellExecute_URL_f, "setRecommended", false},
    {"map_restart", CL_MapRestartNotice_f, "setRecommended", true},
};

}  // namespace

std::span<const cvarVariant_t> CL_ClientCvarVariants() { return cvarVariants; }
std::span<const clientCommandVariant_t> CL_ClientCommandVariants() { return commandVariants; }
