// Snapshots for 64 clients among 1,024 entities on a generated map of 8 × 8
// rooms (one cluster each, 2 × 2 rooms to an area, the areas of a row joined
// by open portals, each room seeing the rooms within two of it). Every
// server frame a quarter of the entities move, then each client's snapshot
// is built and written delta-coded against the one before it, as for
// clients that acknowledge every message.
//
// Reported against the 50 ms frame budget: "frame_share" is the CPU time of
// building and writing all 64 snapshots of one frame over 50 ms. The bytes
// of the delta-coded snapshots are compared with whole snapshots of the very
// same frames ("delta_to_full", bytes of the deltas / bytes of the whole
// ones), and "entities_per_snapshot" says how much each client sees.
#include <benchmark/benchmark.h>

#include <ctime>
#include <vector>

#include "server/server_local.h"
#include "tests/shim/shim.h"
#include "tools/bsp_writer.h"

namespace {

constexpr int kClients = 64;
constexpr int kEntities = 1024;
constexpr int kRooms = 8;          // per side
constexpr float kRoomSize = 256;
constexpr int kSight = 2;          // rooms seen in each direction
constexpr double kFrameBudgetSeconds = 0.050;

std::vector<gameEntity_t> entities;
std::vector<gamePlayer_t> players;

std::vector<uint8_t> GridMap() {
    using zaln::tools::BspBuilder;
    BspBuilder b;
    int floor = b.AddShader("textures/bench/floor", 0, CONTENTS_SOLID);
    const float side = kRooms * kRoomSize;
    b.AddBox({-16, -16, -16}, {side + 16, side + 16, 0}, floor);
    std::vector<std::vector<int>> visible(kRooms * kRooms);
    for (int y = 0; y < kRooms; y++) {
        for (int x = 0; x < kRooms; x++) {
            int cluster = y * kRooms + x;
            int area = (y / 2) * (kRooms / 2) + x / 2;
            b.AddZone({x * kRoomSize, y * kRoomSize, 0}, {(x + 1) * kRoomSize, (y + 1) * kRoomSize, kRoomSize}, area,
                      cluster);
            for (int vy = y - kSight; vy <= y + kSight; vy++) {
                for (int vx = x - kSight; vx <= x + kSight; vx++) {
                    if (vx >= 0 && vy >= 0 && vx < kRooms && vy < kRooms) visible[cluster].push_back(vy * kRooms + vx);
                }
            }
        }
    }
    b.SetVisibility(kRooms * kRooms, visible);
    b.AddEntity({{"classname", "worldspawn"}});
    return zaln::tools::BSP_Write(b.Build());
}

float RandomIn(int *seed, float lo, float hi) { return lo + Math_RandomFromSeed(seed) * (hi - lo); }

void Bench_Setup() {
    static bool ready = false;
    if (ready) return;
    zaln::test::StartCore("+set dedicated 1 +set com_hunkMegs 64 +set sv_maxclients 64");
    std::vector<uint8_t> bytes = GridMap();
    int checksum;
    CM_LoadMapFromBuffer("maps/grid.bsp", bytes.data(), static_cast<int>(bytes.size()), 0, &checksum);
    const int areasPerRow = kRooms / 2;
    for (int row = 0; row < areasPerRow; row++) {
        for (int x = 0; x + 1 < areasPerRow; x++) {
            CM_AdjustAreaPortalState(row * areasPerRow + x, row * areasPerRow + x + 1, 1);
        }
    }
    SV_ClearWorld();

    entities.assign(kEntities, gameEntity_t{});
    players.assign(kClients, gamePlayer_t{});
    sv.gentities = reinterpret_cast<byte *>(entities.data());
    sv.gentitySize = sizeof(gameEntity_t);
    sv.numEntities = kEntities;
    sv.gameClients = reinterpret_cast<byte *>(players.data());
    sv.gameClientSize = sizeof(gamePlayer_t);
    sv.state = SVSTATE_GAME;

    svs.clients = static_cast<serverClient_t *>(calloc(kClients, sizeof(serverClient_t)));
    svs.numSnapshotEntities = kClients * PACKET_BACKUP * 64;
    svs.snapshotEntities = static_cast<netEntityState_t *>(
        Hunk_Alloc(static_cast<int>(sizeof(netEntityState_t)) * svs.numSnapshotEntities));

    int seed = 1234;
    const float side = kRooms * kRoomSize;
    for (int i = 0; i < kEntities; i++) {
        gameEntity_t *e = &entities[i];
        e->s.number = i;
        e->s.eType = i < kClients ? 1 : 2;
        e->s.modelindex = 1 + i % 7;
        e->r.ownerNum = ENTITYNUM_NONE;
        Vec3_Set(e->r.currentOrigin, RandomIn(&seed, 16, side - 16), RandomIn(&seed, 16, side - 16),
                 RandomIn(&seed, 24, 200));
        Vec3_Copy(e->r.currentOrigin, e->s.origin);
        Vec3_Copy(e->r.currentOrigin, e->s.pos.trBase);
        Vec3_Set(e->r.mins, -15, -15, -24);
        Vec3_Set(e->r.maxs, 15, 15, 32);
        e->r.contents = CONTENTS_BODY;
        SV_LinkEntity(e);
    }
    for (int i = 0; i < kClients; i++) {
        serverClient_t *client = &svs.clients[i];
        client->state = CS_ACTIVE;
        client->gentity = &entities[i];
        client->netchan.peer.type = ADDR_IP;
        client->netchan.nextSendSequence = 1;
        client->deltaMessage = -1;
        netPlayerState_t &ps = players[i].ps;
        ps.clientNum = i;
        ps.viewheight = 26;
        Vec3_Copy(entities[i].r.currentOrigin, ps.origin);
    }
    ready = true;
}

// A quarter of the entities take a step, and the players' views follow.
void MoveEntities(int frame) {
    int seed = frame;
    const float side = kRooms * kRoomSize;
    for (int i = frame & 3; i < kEntities; i += 4) {
        gameEntity_t *e = &entities[i];
        for (int k = 0; k < 2; k++) {
            float v = e->r.currentOrigin[k] + RandomIn(&seed, -12, 12);
            e->r.currentOrigin[k] = v < 16 ? 16 : (v > side - 16 ? side - 16 : v);
        }
        Vec3_Copy(e->r.currentOrigin, e->s.origin);
        Vec3_Copy(e->r.currentOrigin, e->s.pos.trBase);
        e->s.pos.trTime = frame * 50;
        SV_LinkEntity(e);
        if (i < kClients) Vec3_Copy(e->r.currentOrigin, players[i].ps.origin);
    }
}

double ThreadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

void BM_SnapshotsFor64Clients(benchmark::State &state) {
    Bench_Setup();
    static byte buffer[MAX_MSGLEN];
    static byte fullBuffer[MAX_MSGLEN];
    double cpu = 0, deltaBytes = 0, fullBytes = 0, entitiesSent = 0;
    long frames = 0;
    for (auto _ : state) {
        MoveEntities(static_cast<int>(frames) + 1);
        svs.time += 50;
        int frameBytes = 0;
        double start = ThreadSeconds();
        for (int i = 0; i < kClients; i++) {
            serverClient_t *client = &svs.clients[i];
            SV_BuildClientSnapshot(client);
            msg_t msg;
            MSG_Setup(&msg, buffer, sizeof(buffer));
            SV_WriteSnapshotToClient(client, &msg);
            frameBytes += msg.length;
        }
        cpu += ThreadSeconds() - start;

        // The same frames whole, outside the timing, then every client
        // acknowledges what it got.
        for (int i = 0; i < kClients; i++) {
            serverClient_t *client = &svs.clients[i];
            client->deltaMessage = -1;
            msg_t msg;
            MSG_Setup(&msg, fullBuffer, sizeof(fullBuffer));
            SV_WriteSnapshotToClient(client, &msg);
            fullBytes += msg.length;
            entitiesSent += client->frames[client->netchan.nextSendSequence & (PACKET_BACKUP - 1)].entityCount;
            client->deltaMessage = client->netchan.nextSendSequence;
            client->netchan.nextSendSequence++;
        }
        deltaBytes += frameBytes;
        frames++;
    }
    state.counters["frame_share"] = cpu / frames / kFrameBudgetSeconds;
    state.counters["frame_us"] = cpu / frames * 1e6;
    state.counters["delta_to_full"] = fullBytes > 0 ? deltaBytes / fullBytes : 0;
    state.counters["entities_per_snapshot"] = entitiesSent / frames / kClients;
}
BENCHMARK(BM_SnapshotsFor64Clients)->Unit(benchmark::kMillisecond);

}  // namespace
