// How the single-player server's operator commands differ from the shared
// list: its own map commands, "loadgame" and "map_restart", which pass
// through savegames, and no report to the master servers.
#include <iterator>

#include "server/server_local.h"

namespace {

const serverCommandVariant_t variants[] = {
    {"map_restart", SV_SPMapRestart_f},
    {"map", SV_SPMap_f},
    {"devmap", SV_SPMap_f},
    {"spmap", SV_SPMap_f},
    {"spdevmap", SV_SPMap_f},
    {"gameCompleteStatus", nullptr},
    {"loadgame", SV_SPLoadGame_f},
};

}  // namespace

serverCommandVariantTable_t SV_OperatorCommandVariants() {
    return {variants, static_cast<int>(std::size(variants))};
}
