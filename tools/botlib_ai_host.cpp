// zaln_botlib_host: the bot library on the real server. It starts the
// engine core as a dedicated server, turns the server's bot-library switch
// on (the programs that run bots do), and starts MAP with the sample server
// game, which sets the library up, loads the map's navigation and hands the
// library every entity each bot frame. Then it runs commands, separated by
// ";" arguments, and quits:
//
//   zaln_botlib_host [-v NAME VALUE]... MAP COMMAND ARGS [; COMMAND ARGS]... [+core commands]
//
//   character FILE SKILL          loads a character (the library prints
//                                 where each skill came from)
//   chat FILE NAME TYPE [VAR]...  an initial chat of a type, sent by a bot
//                                 in client slot 1 ("client 1: say ..." is
//                                 printed as the command goes to the server)
//   location NAME                 the map location of that name
//   campspots                     every camp spot
//   load [PLACE]...               the area of each place (the loading lines
//                                 come from the library)
//   route FROM GOAL               the route's time and first reachability
//   doorways                      the routes to every doorway (portal area)
//                                 from every area with reachabilities, by
//                                 doorway, and how many portal caches
//                                 towards doorways the world held before
//                                 and had to make for them
//   block MINS MAXS               switches the areas in a box off for routing
//   unblock                       switches them on again
//   hide FROM ENEMY               a hiding place from an enemy, and what the
//                                 server game says of it
//   bot FROM GOAL                 a bot runs from FROM to GOAL through the
//                                 game's world, doors, lifts and platforms;
//                                 on a failed move it re-plans, as a server
//                                 game does, and a run that comes no nearer
//                                 the goal for a while ends as a failure
//   pairs SEED COUNT              bots run between COUNT pairs of places with
//                                 a route, drawn with the engine's generator
//                                 from SEED, and how many arrive
//
// A PLACE (FROM, GOAL, ENEMY, MINS, MAXS) is "X,Y,Z" (a standing player's
// origin) or the name of one of the map's locations. -v sets a library
// variable before the map starts ("-v log 1" writes "botlib.log" in the
// working folder). Everything from the first "+" on is the core's command
// line ("+set fs_basepath DIR").
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "botlib/botlib.h"
#include "common/common.h"
#include "platform/platform.h"
#include "server/server_local.h"
#include "tests/botlib/bot_simulator.h"

namespace {

constexpr int HOST_FRAME_MSEC = 100;  // the bot's movement prediction is right for frames of 0.1 s
constexpr int PRINT_EVERY = 10;
constexpr int BOT_MAX_FRAMES = 1200;
constexpr int BOT_FAILED_FRAMES = 100;  // a move that fails this long, re-planned each frame, ends the run
// A run whose route to the goal has not become shorter for this long (frames
// spent waiting for a route aside) ends: twice the longest time the library
// gives one reachability (a lift's).
constexpr int BOT_NO_PROGRESS_FRAMES = 200;
constexpr int PAIR_DRAWS = 1000;  // draws of places for one pair before giving up
constexpr int SEARCHER_ENTITY = 1;
constexpr int ENEMY_ENTITY = 2;

using Args = std::vector<std::string>;

const char *TravelTypeName(int type) {
    switch (type) {
    case BTT_WALK: return "walk";
    case BTT_CROUCH: return "crouch";
    case BTT_BARRIER_JUMP: return "barrier jump";
    case BTT_JUMP: return "jump";
    case BTT_LADDER: return "ladder";
    case BTT_WALK_OFF_LEDGE: return "walk off ledge";
    case BTT_SWIM: return "swim";
    case BTT_WATER_JUMP: return "water jump";
    case BTT_TELEPORT: return "teleport";
    case BTT_ELEVATOR: return "elevator";
    case BTT_ROCKET_JUMP: return "rocket jump";
    case BTT_GRAPPLE: return "grapple";
    case BTT_JUMP_PAD: return "jump pad";
    case BTT_FUNC_BOB: return "func_bobbing";
    default: return "none";
    }
}

// Every travel type a bot may take, through the air and water too.
int AllTravelFlags() {
    int flags = TRAVELFLAG_AIR | TRAVELFLAG_WATER;
    for (int t = BTT_WALK; t <= BTT_FUNC_BOB; t++) flags |= AAS_TravelTypeFlag(t);
    return flags & ~TRAVELFLAG_INVALID;
}

bool ParsePlace(const std::string &text, float *out) {
    char end = 0;
    if (std::sscanf(text.c_str(), "%f,%f,%f%c", &out[0], &out[1], &out[2], &end) == 3) return true;
    botGoal_t g{};
    if (botlib_export->BotGoalMapLocationByName(text.c_str(), &g)) {
        for (int i = 0; i < 3; i++) out[i] = g.origin[i];
        return true;
    }
    Com_PrintMessage("no place %s\n", text.c_str());
    return false;
}

// The area of a standing origin; a point on an area's floor belongs below
// it, so the point is taken a unit up.
int StandingArea(const float *origin) {
    const float above[3] = {origin[0], origin[1], origin[2] + 1};
    return AAS_PointAreaNum(above);
}

// The world the commands use: the first of the map's two that is ready.
int navigationWorld = 0;

bool SelectNavigationWorld() {
    for (int world = 0; world < 2; world++) {
        botlib_export->AAS_SetCurrentWorld(world);
        if (botlib_export->AAS_IsInitialized()) {
            navigationWorld = world;
            return true;
        }
    }
    return false;
}

// The headless bot with the server's world: its body is a bot client's
// entity of the game, moved by the library's prediction and carried by the
// game's movers. Each frame is a server frame as the programs that run bots
// have it: the game's bot frame (the library's frame and the entities), the
// bot's move, then the game's frame (doors, lifts and platforms move).
// Without a server game (the single-player build runs the library alone on
// the server's world) the bot is the simulator's own, movers and all.
class HostBot : public zaln::test::BotSimulator {
public:
    HostBot() : BotSimulator(botlib_export) { ownMovers = gvm == nullptr; }
    // The bot leaves the game and gives its client slot and move state back,
    // so that runs one after another do not run out of either.
    ~HostBot() override {
        if (handle) botlib_export->BotMoveStateFree(handle);
        if (!gvm || client < 0) return;
        VM_Call(gvm, GMCMD_CLIENT_DISCONNECT, client);
        SV_BotFreeClient(client);
    }

    bool Enter() {
        if (!gvm) return true;
        client = SV_BotAllocateClient();
        if (client < 0) {
            Com_PrintMessage("no client slot for the bot\n");
            return false;
        }
        SV_SetUserinfo(client, "\\name\\hostbot");
        if (VM_Call(gvm, GMCMD_CLIENT_CONNECT, client, 1, 1)) {
            Com_PrintMessage("the game refused the bot\n");
            return false;
        }
        VM_Call(gvm, GMCMD_CLIENT_BEGIN, client);
        entity = SV_GentityNum(client);
        entity->r.svFlags |= SVF_BOT;
        return true;
    }

    // The body at a place, handed to the game.
    void Place(const float *from) {
        Start(from, static_cast<float>(svs.time) * 0.001f);
        Moved();
    }

protected:
    void WorldFrame() override {
        if (!gvm) {
            BotSimulator::WorldFrame();
            botlib_export->AAS_SetCurrentWorld(navigationWorld);
            return;
        }
        svs.time += HOST_FRAME_MSEC;
        now = static_cast<float>(svs.time) * 0.001f;
        for (int i = 0; i < 3; i++) origin[i] = entity->r.currentOrigin[i];  // carried by a mover
        SV_BotFrame(svs.time);
        botlib_export->AAS_SetCurrentWorld(navigationWorld);  // the frame leaves the last world current
    }

    void Moved() override {
        if (!gvm) return;
        gamePlayer_t *player = SV_GameClientNum(client);
        for (int i = 0; i < 3; i++) {
            entity->r.currentOrigin[i] = origin[i];
            entity->s.pos.trBase[i] = origin[i];
            entity->s.origin[i] = origin[i];
            player->ps.origin[i] = origin[i];
            player->ps.velocity[i] = velocity[i];
        }
        SV_LinkEntity(entity);
        VM_Call(gvm, GMCMD_RUN_FRAME, svs.time);
    }

private:
    int client = -1;
    gameEntity_t *entity = nullptr;
};

void PrintGoal(const char *what, const botGoal_t &g) {
    Com_PrintMessage("%s at %1.1f %1.1f %1.1f, area %d\n", what, g.origin[0], g.origin[1], g.origin[2], g.areanum);
}

int RouteCommand(const float *from, const float *to) {
    const int start = StandingArea(from), goal = StandingArea(to);
    int time = 0, reach = 0;
    if (!start || !goal || !AAS_AreaTravelTimeToGoalArea(start, from, goal, AAS_DEFAULT_TRAVELFLAGS, &time, &reach)) {
        Com_PrintMessage("no route from area %d to area %d\n", start, goal);
        return 1;
    }
    if (start == goal) {
        Com_PrintMessage("route from area %d to area %d: time %d, already there\n", start, goal, time);
        return 0;
    }
    botReachability_t r{};
    AAS_CopyReachability(reach, &r);
    Com_PrintMessage("route from area %d to area %d: time %d, first reachability %d: %s to area %d\n", start, goal,
                     time, reach, TravelTypeName(r.traveltype & 0xFFFFFF), r.areanum);
    return 0;
}

int HideCommand(const float *from, const float *enemy) {
    float hide[3] = {};
    if (!botlib_export->AAS_HidePositionExport(from, SEARCHER_ENTITY, StandingArea(from), enemy, ENEMY_ENTITY,
                                               StandingArea(enemy), hide)) {
        Com_PrintMessage("no hiding place\n");
        return 1;
    }
    Com_PrintMessage("hide in area %d at %1.1f %1.1f %1.1f\n", AAS_PointAreaNum(hide), hide[0], hide[1], hide[2]);
    if (!gvm) return 0;
    const bool seen = VM_Call(gvm, GMCMD_AI_VISIBLE_FROM_POS, enemy, ENEMY_ENTITY, hide, SEARCHER_ENTITY, 0) != 0;
    Com_PrintMessage("the server game says the enemy %s it\n", seen ? "sees" : "does not see");
    return 0;
}

// The routes the routing set-up asks for towards the doorways, from each
// area's waypoint with the default travel flags: after a load that read the
// route cache file, every portal cache they need comes from the file.
int DoorwaysCommand() {
    const int numAreas = aasWorld->count[AASLUMP_AREAS];
    std::vector<int> starts, doorways;
    for (int a = 1; a < numAreas; a++) {
        const aasAreaSettings_t &s = AAS_SETTINGS(aasWorld)[a];
        if (!s.numreachableareas) continue;
        starts.push_back(a);
        if (s.cluster < 0) doorways.push_back(a);
    }
    int held = 0;
    for (const int d : doorways) {
        for (const aasRoutingCache_t *c = aasWorld->portalcache[d]; c; c = c->next) held++;
    }
    const int made = aasRouting.portalCacheUpdates;
    for (const int d : doorways) {
        int found = 0;
        long total = 0;
        for (const int s : starts) {
            int time = 0, reach = 0;
            if (s != d && AAS_AreaTravelTimeToGoalArea(s, aasWorld->areawaypoints[s], d, AAS_DEFAULT_TRAVELFLAGS, &time,
                                                       &reach)) {
                found++;
                total += time;
            }
        }
        Com_PrintMessage("doorway area %d: routes from %d of %d areas, times %ld in all\n", d, found,
                         static_cast<int>(starts.size()) - 1, total);
    }
    Com_PrintMessage("portal caches towards doorways: %d held, %d made\n", held, aasRouting.portalCacheUpdates - made);
    return doorways.empty() ? 1 : 0;
}

// How a bot's run ended.
struct botRun_t {
    bool arrived = false;
    int frames = 0;
    int replans = 0;
    std::string end;  // how a run that did not arrive ended
};

// The travel time from where the bot stands to the goal; 0 without a route.
int RouteTime(const float *origin, int goalArea) {
    const int area = StandingArea(origin);
    int time = 0, reach = 0;
    if (!area || !AAS_AreaTravelTimeToGoalArea(area, origin, goalArea, AllTravelFlags(), &time, &reach)) return 0;
    return time;
}

botRun_t RunBot(const float *from, const float *to, bool printFrames) {
    botRun_t run;
    HostBot bot;
    if (!bot.Enter()) return run;
    botGoal_t goal{};
    for (int i = 0; i < 3; i++) {
        goal.origin[i] = to[i];
        goal.mins[i] = -8;
        goal.maxs[i] = 8;
    }
    goal.areanum = StandingArea(to);
    bot.Place(from);
    if (printFrames) Com_PrintMessage("bot from area %d to goal area %d\n", bot.Area(), goal.areanum);
    const int travel = AllTravelFlags();
    int failed = 0, best = 0, sinceBest = 0;
    for (int frame = 1; frame <= BOT_MAX_FRAMES; frame++) {
        run.frames = frame;
        const botMoveResult_t result = bot.Frame(goal, travel);
        failed = result.failure ? failed + 1 : 0;
        if (printFrames && frame % PRINT_EVERY == 0) {
            Com_PrintMessage("frame %d: %1.1f %1.1f %1.1f, area %d, %s\n", frame, bot.origin[0], bot.origin[1],
                             bot.origin[2], bot.Area(), TravelTypeName(result.traveltype));
        }
        if (printFrames && zaln::kIsSinglePlayer && result.traveltype == BTT_LADDER) {
            // The single-player ladder actions: up, down and the side corrections.
            Com_PrintMessage("frame %d: ladder actions 0x%x\n", frame, bot.lastActions &
                             (BACT_MOVE_FORWARD | BACT_GAME_0040 | BACT_JUMPED | BACT_GAME_0100));
        }
        if (bot.Area() == goal.areanum && bot.onGround) {
            run.arrived = true;
            if (!printFrames) return run;
            std::string used;
            for (int t = 0; t < 32; t++) {
                if (bot.travelTypes & (1u << t)) used += std::string(used.empty() ? "" : ", ") + TravelTypeName(t);
            }
            Com_PrintMessage("reached goal area %d after %d frames\n", goal.areanum, frame);
            Com_PrintMessage("travel types used: %s\n", used.c_str());
            if (run.replans) Com_PrintMessage("re-planned %d times\n", run.replans);
            return run;
        }
        if (failed >= BOT_FAILED_FRAMES) {
            run.end = "no way on from area " + std::to_string(bot.Area());
            if (printFrames) Com_PrintMessage("failure: %s after %d frames\n", run.end.c_str(), frame);
            return run;
        }
        if (result.failure) {
            // As a server game does: the move failed, so the bot plans anew
            // (another goal, for a game; here the same one, afresh).
            botlib_export->BotAvoidReachReset(bot.handle);
            run.replans++;
            if (printFrames && failed == 1) {
                Com_PrintMessage("frame %d: the move failed in area %d, re-planned\n", frame, bot.Area());
            }
        }
        // A frame that fails with no reachability waits for its route (the
        // library makes at most one new area cache a frame, so crossing
        // into a cluster of many portals takes a frame each); such frames
        // count for the failing run above, not against progress.
        const int time = RouteTime(bot.origin, goal.areanum);
        if (time && (!best || time < best)) {
            best = time;
            sinceBest = 0;
        } else if (!(result.failure && !result.traveltype) && ++sinceBest >= BOT_NO_PROGRESS_FRAMES) {
            run.end = "no progress towards goal area " + std::to_string(goal.areanum) + " from area " +
                      std::to_string(bot.Area());
            if (printFrames) {
                Com_PrintMessage("failure: %s after %d frames, %d re-plans\n", run.end.c_str(), frame, run.replans);
            }
            return run;
        }
    }
    run.end = "goal area " + std::to_string(goal.areanum) + " not reached";
    if (printFrames) Com_PrintMessage("failure: %s after %d frames\n", run.end.c_str(), BOT_MAX_FRAMES);
    return run;
}

int BotCommand(const float *from, const float *to) { return RunBot(from, to, true).arrived ? 0 : 1; }

// Places with a route between them: the waypoints of the areas that have
// visibility rows (standing origins on a floor). The pairs of one seed are
// the same on every run.
int PairsCommand(int seed, int count) {
    const int numAreas = aasWorld->count[AASLUMP_AREAS];
    std::vector<int> places;
    for (int a = 1; a < numAreas; a++) {
        if (aasWorld->areavisibility && aasWorld->areavisibility[a]) places.push_back(a);
    }
    if (places.size() < 2) {
        Com_PrintMessage("no places to run between\n");
        return 1;
    }
    auto draw = [&] {
        const int k = static_cast<int>(Math_RandomFromSeed(&seed) * static_cast<float>(places.size()));
        return places[static_cast<size_t>(std::clamp(k, 0, static_cast<int>(places.size()) - 1))];
    };
    int arrived = 0;
    std::vector<double> ratios;
    for (int pair = 1; pair <= count; pair++) {
        int from = 0, to = 0, route = 0;
        for (int d = 0; d < PAIR_DRAWS && !route; d++) {
            from = draw();
            to = draw();
            if (from != to) route = RouteTime(aasWorld->areawaypoints[from], to);
        }
        if (!route) {
            Com_PrintMessage("pair %d: no two places with a route\n", pair);
            continue;
        }
        float a[3], b[3];
        for (int i = 0; i < 3; i++) {
            a[i] = aasWorld->areawaypoints[from][i];
            b[i] = aasWorld->areawaypoints[to][i];
        }
        const botRun_t run = RunBot(a, b, false);
        // Frames of 0.1 s against hundredths of a second.
        const double ratio = run.frames * 10.0 / route;
        if (run.arrived) {
            arrived++;
            ratios.push_back(ratio);
        }
        Com_PrintMessage("pair %d: area %d to area %d (%1.0f,%1.0f,%1.0f to %1.0f,%1.0f,%1.0f), route %d: %s after %d "
                         "frames (%1.2f), %d re-plans\n", pair, from, to, a[0], a[1], a[2], b[0], b[1], b[2], route, run.arrived ? "arrived" : ("failed, " + run.end).c_str(), run.frames, ratio,
                         run.replans);
    }
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios.empty() ? 0
                          : ratios.size() % 2 ? ratios[ratios.size() / 2]
                                              : (ratios[ratios.size() / 2 - 1] + ratios[ratios.size() / 2]) / 2;
    Com_PrintMessage("%d of %d pairs arrived, median %1.2f times the route's travel time\n", arrived, count, median);
    return 0;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: zaln_botlib_host [-v NAME VALUE]... MAP COMMAND ARGS [; COMMAND ARGS]... [+core commands]\n"
                 "  character FILE SKILL | chat FILE NAME TYPE [VAR]... | location NAME | campspots |\n"
                 "  load [PLACE]... | route FROM GOAL | doorways | block MINS MAXS | unblock | hide FROM ENEMY |\n"
                 "  bot FROM GOAL | pairs SEED COUNT\n");
    return 2;
}

int RunCommand(botLibExports_t *e, const Args &a) {
    const std::string &command = a[0];
    float p[3], q[3];
    if (command == "character" && a.size() == 3) {
        const int h = e->BotCharacterLoad(a[1].c_str(), std::atoi(a[2].c_str()));
        if (!h) return 1;
        Com_PrintMessage("character %d\n", h);
        return 0;
    }
    if (command == "chat" && a.size() >= 4) {
        HostBot bot;  // the chat's client: the server hands its command to the game
        if (!bot.Enter()) return 1;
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
    if (command == "load") {
        for (size_t i = 1; i < a.size(); i++) {
            if (!ParsePlace(a[i], p)) return 1;
            Com_PrintMessage("%s: area %d\n", a[i].c_str(), StandingArea(p));
        }
        return 0;
    }
    if (command == "doorways" && a.size() == 1) return DoorwaysCommand();
    if (command == "unblock" && a.size() == 1) {
        // A box of no size switches every blocked area on again: with block
        // 0, or a negative block in the single-player program.
        const float zero[3] = {0, 0, 0};
        e->AAS_BlockAreasInBox(zero, zero, zaln::kIsSinglePlayer ? -1 : 0);
        e->AAS_SetCurrentWorld(navigationWorld);  // the switching leaves the last world current
        Com_PrintMessage("areas unblocked\n");
        return 0;
    }
    if (a.size() != 3) return Usage();
    if (command == "pairs") return PairsCommand(std::atoi(a[1].c_str()), std::atoi(a[2].c_str()));
    if (!ParsePlace(a[1], p) || !ParsePlace(a[2], q)) return 1;
    if (command == "route") return RouteCommand(p, q);
    if (command == "block") {
        e->AAS_BlockAreasInBox(p, q, 1);
        e->AAS_SetCurrentWorld(navigationWorld);
        Com_PrintMessage("areas in %1.1f %1.1f %1.1f .. %1.1f %1.1f %1.1f blocked\n", p[0], p[1], p[2], q[0], q[1], q[2]);
        return 0;
    }
    if (command == "hide") return HideCommand(p, q);
    if (command == "bot") return BotCommand(p, q);
    return Usage();
}

// The single-player build: the server's world of the map without a server
// game, the library set up and the map's navigation loaded by the host.
[[maybe_unused]] bool StartLibraryOnTheWorld(const std::string &map,
                                             const std::vector<std::pair<std::string, std::string>> &libVars) {
    static std::vector<gameEntity_t> entities(MAX_GENTITIES);
    for (int i = 0; i < MAX_GENTITIES; i++) {
        entities[static_cast<size_t>(i)] = gameEntity_t{};
        entities[static_cast<size_t>(i)].s.number = i;
        entities[static_cast<size_t>(i)].r.ownerNum = ENTITYNUM_NONE;
    }
    int checksum = 0;
    CM_LoadMap(("maps/" + map + ".bsp").c_str(), 0, &checksum);
    sv.gentities = reinterpret_cast<byte *>(entities.data());
    sv.gentitySize = sizeof(gameEntity_t);
    sv.numEntities = MAX_GENTITIES;
    SV_ClearWorld();
    if (!botlib_export) SV_BotInitBotLib();
    if (!botlib_export) return false;
    for (const auto &v : libVars) botlib_export->BotLibSetVariable(v.first.c_str(), v.second.c_str());
    if (botlib_export->BotLibInit() != BLR_OK) return false;
    botlib_export->BotLibSetVariable("sv_mapChecksum", std::to_string(checksum).c_str());
    if (botlib_export->BotLoadMap(map.c_str()) != BLR_OK) return false;
    // The library computes what the files lack a frame at a time.
    float time = 1;
    for (int frame = 0; frame < 20000; frame++) {
        botlib_export->BotStartFrame(time += 0.1f);
        if (SelectNavigationWorld()) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::pair<std::string, std::string>> libVars;
    Args args;
    static std::string commandLine = "+set net_noudp 1 +set dedicated 1 +set sv_maxclients 4 +set bot_enable 1";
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
    std::vector<Args> commands(1);
    for (size_t k = 1; k < args.size(); k++) {
        if (args[k] == ";") commands.emplace_back();
        else commands.back().push_back(args[k]);
    }
    for (const Args &c : commands) {
        if (c.empty()) return Usage();
    }
    if (SDL_Init(0) != 0) return 1;
    Sys_Milliseconds();
    Com_Startup(commandLine.data());

    int status = 1;
    try {
        svBotEnable = 1;
        // What the library sends a client is printed on its way to the server.
        static void (*serverClientCommand)(int, const char *) = blImport.ClientCommand;
        blImport.ClientCommand = [](int client, const char *text) {
            Com_PrintMessage("client %d: %s\n", client, text);
            serverClientCommand(client, text);
        };
        if constexpr (zaln::kIsSinglePlayer) {
            if (!StartLibraryOnTheWorld(args[0], libVars)) {
                Com_PrintMessage("no bot navigation for %s\n", args[0].c_str());
            } else {
                status = 0;
                for (const Args &c : commands) status = std::max(status, RunCommand(botlib_export, c));
                botlib_export->BotLibShutdown();
            }
            std::fflush(stdout);
            std::_Exit(status);
        }
        for (const auto &v : libVars) botlib_export->BotLibSetVariable(v.first.c_str(), v.second.c_str());
        Cbuf_ExecuteText(EXEC_WHEN_NOW, ("map " + args[0] + "\n").c_str());
        if (sv.state != SVSTATE_GAME || !gvm) {
            Com_PrintMessage("map %s did not start\n", args[0].c_str());
        } else {
            // The game finishes the navigation while the map loads; a map
            // may have only its first world's file.
            if (!SelectNavigationWorld()) {
                Com_PrintMessage("no bot navigation for %s\n", args[0].c_str());
            } else {
                // Every command runs; the exit status is the worst of theirs.
                status = 0;
                for (const Args &c : commands) status = std::max(status, RunCommand(botlib_export, c));
            }
            // The game shuts the library down with the map (its log closes).
            Cbuf_ExecuteText(EXEC_WHEN_NOW, "killserver\n");
        }
    } catch (const zaln::EngineError &error) {
        Com_RecoverFromError(error);
        status = 1;
    }
    std::fflush(stdout);
    std::_Exit(status);
}
