// How the single-player server's console variables differ from the shared
// table: its own defaults (protocol 49, the single-player game type and
// skill, no pure server, 8 clients), none of the multiplayer game's team,
// lives and download settings, and g_reloading, which the server game sets
// while it reloads a savegame.
#include <iterator>

#include "server/server_local.h"

namespace {

const cvarVariant_t variants[] = {
    {"dmflags", "0", CVF_SERVERINFO, true},
    {"fraglimit", "20", CVF_SERVERINFO, true},
    {"g_gametype", "0", CVF_SERVERINFO | CVF_LATCHED, true},
    {"g_gameskill", "1", CVF_SERVERINFO | CVF_LATCHED, true},
    {"protocol", "49", CVF_SERVERINFO | CVF_READ_ONLY, true},
    {"sv_hostname", "noname", CVF_SAVED | CVF_SERVERINFO, true},
    {"sv_maxclients", "8", CVF_SERVERINFO | CVF_LATCHED, true},
    {"g_friendlyFire", nullptr, 0, false},
    {"g_maxlives", nullptr, 0, false},
    {"g_noTeamSwitching", nullptr, 0, false},
    {"sv_cheats", "0", CVF_SYSTEMINFO | CVF_READ_ONLY, true},
    {"sv_pure", "0", CVF_SYSTEMINFO, true},
    {"sv_timeout", "120", CVF_TEMPORARY, true},
    {"sv_allowDownload", "1", 0, true},
    {"sv_master1", "mastersp.zaln.net", 0, true},
    {"sv_lanForceRate", nullptr, 0, false},
    {"sv_onlyVisibleClients", nullptr, 0, false},
    {"sv_showAverageBPS", nullptr, 0, false},
    {"g_userTimeLimit", nullptr, 0, false},
    {"g_userAlliedRespawnTime", nullptr, 0, false},
    {"g_userAxisRespawnTime", nullptr, 0, false},
    {"g_axismaxlives", nullptr, 0, false},
    {"g_alliedmaxlives", nullptr, 0, false},
    {"g_altStopwatchMode", nullptr, 0, false},
    {"g_fastres", nullptr, 0, false},
    {"g_minGameClients", nullptr, 0, false},
    {"g_complaintlimit", nullptr, 0, false},
    {"gamestate", nullptr, 0, false},
    {"g_currentRound", nullptr, 0, false},
    {"g_nextTimeLimit", nullptr, 0, false},
    {"g_fastResMsec", nullptr, 0, false},
    {"g_voteFlags", nullptr, 0, false},
    {"g_antilag", nullptr, 0, false},
    {"sv_dl_maxRate", nullptr, 0, false},
    // Its own, after the shared ones.
    {"g_reloading", "0", CVF_READ_ONLY, true},
};

}  // namespace

serverCvarVariantTable_t SV_ServerCvarVariants() { return {variants, static_cast<int>(std::size(variants))}; }
