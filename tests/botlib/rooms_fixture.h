// The bot library on the rooms level through the import table the server
// builds: the engine core runs with its own base folder holding the level's
// map and its two area files; the collision model holds the map, so the
// library's traces are the server's, and its memory comes from the engine's
// zone and hunk.
#pragma once

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "botlib/bl_aas_local.h"
#include "server/server_local.h"
#include "tests/shim/shim.h"
#include "tools/rooms_world_writer.h"

namespace zaln::test {

// Every world's compressed visibility rows and waypoints, by area.
struct roomsRows_t {
    std::vector<std::vector<unsigned char>> rows[AAS_MAX_WORLDS];
    std::vector<std::array<float, 3>> waypoints[AAS_MAX_WORLDS];
};

// The rows and waypoints of both worlds as the last load made them.
inline roomsRows_t RowsOfBothWorlds() {
    roomsRows_t built;
    for (int world = 0; world < AAS_MAX_WORLDS; world++) {
        AAS_SetCurrentWorld(world);
        for (int a = 0; a < aasWorld->count[AASLUMP_AREAS]; a++) {
            const unsigned char *row = aasWorld->areavisibility[a];
            built.rows[world].emplace_back(row, row + (row ? aasWorld->areavisibilitySize[a] : 0));
            const float *p = aasWorld->areawaypoints[a];
            built.waypoints[world].push_back({p[0], p[1], p[2]});
        }
    }
    AAS_SetCurrentWorld(0);
    return built;
}

class RoomsLevel {
public:
    // Starts the core once (the first level's extra arguments count) and
    // writes the level as map NAME; world 1's area file describes the same
    // level unless another description is given for it (its areas on the
    // map's pillars then have no floor under their centre).
    RoomsLevel(const char *name, const tools::roomsWorldDesc_t &desc, const std::string &coreArguments = "",
               const tools::roomsWorldDesc_t *secondWorld = nullptr)
        : RoomsLevel(name, tools::RoomsWorld_Map(desc), tools::RoomsWorld_Areas(desc),
                     tools::RoomsWorld_Areas(secondWorld ? *secondWorld : desc), coreArguments) {}
    // Any level: its map and the area files of its two worlds.
    RoomsLevel(const char *name, const tools::bspLumps_t &map, const tools::aasWorldLumps_t &world0,
               const tools::aasWorldLumps_t &world1, const std::string &coreArguments = "")
        : name_(name) {
        // The engine's own memory sizes, not the small hunk of the shim's
        // other tests.
        base_ = StartCoreInFolder("rooms", std::string(" +set com_hunkMegs ") + kLimits.hunkMegsDefault + coreArguments);
        std::filesystem::create_directories(base_ / "main/maps");
        WriteFile("maps/" + name_ + ".bsp", tools::BSP_Write(map));
        CM_LoadMap(("maps/" + name_ + ".bsp").c_str(), 0, &checksum_);
        WriteFile("maps/" + name_ + "_b0.aas", tools::AAS_WriteFileBytes(world0, checksum_));
        WriteFile("maps/" + name_ + "_b1.aas", tools::AAS_WriteFileBytes(world1, checksum_));
        // The server game's entities, none of them linked.
        entities_.assign(MAX_GENTITIES, gameEntity_t{});
        for (int i = 0; i < MAX_GENTITIES; i++) {
            entities_[static_cast<size_t>(i)].s.number = i;
            entities_[static_cast<size_t>(i)].r.ownerNum = ENTITYNUM_NONE;
        }
        sv.gentities = reinterpret_cast<byte *>(entities_.data());
        sv.gentitySize = sizeof(gameEntity_t);
        sv.numEntities = MAX_GENTITIES;
        SV_ClearWorld();
        if (!botlib_export) SV_BotInitBotLib();
    }

    // Loads both worlds from a fresh library and runs the frame that sets
    // their routing up; false when a world did not become initialised.
    bool Load(bool keepRouteCache = false) {
        if (!keepRouteCache) DropRouteCache();
        if (blGlobals.setup) botlib_export->BotLibShutdown();
        Hunk_Clear();
        CM_ForgetMap();
        CM_LoadMap(("maps/" + name_ + ".bsp").c_str(), 0, &checksum_);
        SV_ClearWorld();
        LinkBoxes();
        if (botlib_export->BotLibInit() != BLR_OK) return false;
        botlib_export->BotLibSetVariable("sv_mapChecksum", std::to_string(checksum_).c_str());
        if (botlib_export->BotLoadMap(name_.c_str()) != BLR_OK) return false;
        botlib_export->BotStartFrame(time_ += 0.1f);
        bool ready = true;
        for (int world = 0; world < AAS_MAX_WORLDS; world++) {
            AAS_SetCurrentWorld(world);
            ready = ready && AAS_IsInitialized();
        }
        AAS_SetCurrentWorld(0);
        return ready;
    }

    // Solid boxes of the server game's entities (centre and half size), linked
    // at every load from the next one on, as a level's crates stand; one
    // given an inline model number is a brush model entity of that model,
    // one given other contents (a trigger's, an item's) stops no trace of
    // the library's.
    struct solidBox_t {
        float origin[3];
        float half;
        int inlineModel = 0;
        int contents = CONTENTS_SOLID;
    };
    void StandBoxes(std::vector<solidBox_t> boxes) { boxes_ = std::move(boxes); }

    // Removes the route cache file of one world (-1: of both).
    void DropRouteCache(int world = -1) {
        for (int w = 0; w < AAS_MAX_WORLDS; w++) {
            if (world < 0 || w == world) {
                std::filesystem::remove(base_ / "main/maps" / (name_ + "_b" + std::to_string(w) + ".rcd"));
            }
        }
    }

    const std::filesystem::path &Base() const { return base_; }

private:
    void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes) {
        std::ofstream out(base_ / "main" / path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    void LinkBoxes() {
        for (size_t i = 0; i < boxes_.size(); i++) {
            gameEntity_t *e = &entities_[i + 1];
            const solidBox_t &box = boxes_[i];
            for (int k = 0; k < 3; k++) {
                e->r.currentOrigin[k] = e->s.origin[k] = box.origin[k];
                e->r.mins[k] = -box.half;
                e->r.maxs[k] = box.half;
            }
            e->r.contents = box.contents;
            e->r.bmodel = box.inlineModel != 0;
            e->s.modelindex = box.inlineModel;
            SV_LinkEntity(e);
        }
    }

    std::string name_;
    std::vector<solidBox_t> boxes_;
    std::filesystem::path base_;
    std::vector<gameEntity_t> entities_;
    int checksum_ = 0;
    float time_ = 1;
};

}  // namespace zaln::test
