// Bot client slots and the bot library's debug polygons: the parts of the
// bot glue that the server game reaches without the library itself.
#include "server/server_local.h"

namespace {

constexpr int MAX_DEBUG_POLYGONS = 128;  // polygon 0 is never handed out
constexpr int MAX_DEBUG_POLYGON_POINTS = 128;
constexpr int BOT_CLIENT_RATE = 16384;

struct botDebugPolygon_t {
    int inUse;
    int color;
    int numPoints;
    vec3_t points[MAX_DEBUG_POLYGON_POINTS];
};

botDebugPolygon_t debugPolygons[MAX_DEBUG_POLYGONS];

}  // namespace

int SV_BotAllocateClient() {
    if (!svs.clients) return -1;
    // Slot 0 is the local player's and never a bot's.
    for (int i = 1; i < sv_maxclients->integer; i++) {
        serverClient_t *client = &svs.clients[i];
        if (client->state != CS_FREE) continue;
        SV_FreeClientResources(client);
        client->gentity = SV_GentityNum(i);
        client->gentity->s.number = i;
        client->state = CS_ACTIVE;
        client->lastPacketTime = svs.time;
        client->netchan.peer.type = ADDR_BOT;
        client->rate = BOT_CLIENT_RATE;
        return i;
    }
    return -1;
}

void SV_BotFreeClient(int clientNum) {
    if (!svs.clients || clientNum < 0 || clientNum >= sv_maxclients->integer) {
        Com_RaiseError(ERRLVL_DROP, "SV_BotFreeClient: bad clientNum: %i", clientNum);
    }
    serverClient_t *client = &svs.clients[clientNum];
    client->state = CS_FREE;
    client->name[0] = '\0';
    if (client->gentity) client->gentity->r.svFlags &= ~SVF_BOT;
}

int SV_BotDebugPolygonCreate(int color, int numPoints, const vec3_t *points) {
    for (int i = 1; i < MAX_DEBUG_POLYGONS; i++) {
        botDebugPolygon_t *poly = &debugPolygons[i];
        if (poly->inUse) continue;
        // A polygon holds at most MAX_DEBUG_POLYGON_POINTS points; more are
        // not drawn.
        if (numPoints < 0) numPoints = 0;
        if (numPoints > MAX_DEBUG_POLYGON_POINTS) numPoints = MAX_DEBUG_POLYGON_POINTS;
        poly->inUse = 1;
        poly->color = color;
        poly->numPoints = numPoints;
        if (numPoints) std::memcpy(poly->points, points, sizeof(vec3_t) * numPoints);
        return i;
    }
    return 0;
}

void SV_BotDebugPolygonDelete(int number) {
    if (number < 0 || number >= MAX_DEBUG_POLYGONS) return;
    debugPolygons[number].inUse = 0;
}
