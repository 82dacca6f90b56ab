// Snapshots: which entities a client may see this frame, recorded in the
// client's next frame, and the snapshot operation that sends the frame
// delta-coded against the newest one the client has acknowledged. Also the
// bandwidth statistics of the send loop.
//
// Visibility combines two tests. Areas are the regions that area portals
// (doors) separate: an entity in an area not connected to the viewer's is
// never sent. Clusters carry the map's precomputed visibility rows: an
// entity none of whose clusters the viewer's cluster may see is not sent
// either. The server game refines this with flags on its entities.
//
// Entity states of every frame live once in the circular array of svs, so
// a frame stays usable as a delta base until its states are overwritten.
#include <algorithm>

#include "server/server_local.h"

namespace {

// A frame is a delta base while fewer than this many messages went since.
constexpr int DELTA_MAX_AGE = PACKET_BACKUP - 3;

// Snapshot flags.
constexpr int SNAPFLAG_RATE_DELAYED = 1;
constexpr int SNAPFLAG_NOT_ACTIVE = 2;

// eFlags the snapshot builder reads or sets.
constexpr int EF_DEAD = 0x1;
constexpr int EF_NODRAW = 0x80;
constexpr int EF_VIEWING_CAMERA = 0x40000;
constexpr int ET_PLAYER = 1;

constexpr int ANGLE_ROLL_INDEX = 2;

// The snapshot index is fatal to wrap: delta bases compare indexes.
constexpr int SNAPSHOT_INDEX_LIMIT = 0x7FFFFFFE;

void SV_AddToList(serverEntity_t *svEnt, int number, snapshotEntityNumbers_t *list) {
    svEnt->snapshotCounter = sv.snapshotCounter;
    if (list->count == SV_MAX_SNAPSHOT_NUMBERS) return;
    list->numbers[list->count++] = number;
}

bool SV_ClusterVisible(const byte *row, int rowBytes, int cluster) {
    return cluster >= 0 && (cluster >> 3) < rowBytes && (row[cluster >> 3] & (1 << (cluster & 7)));
}

// The visibility test of one entity from a point in area `area` whose
// cluster row is `row`.
bool SV_EntityVisible(const serverEntity_t *svEnt, int area, const byte *row, int rowBytes) {
    if (!CM_AreasLinked(area, svEnt->areanum) && !CM_AreasLinked(area, svEnt->areanum2)) return false;
    if (!svEnt->numClusters || !row) return false;
    for (int i = 0; i < svEnt->numClusters; i++) {
        if (SV_ClusterVisible(row, rowBytes, svEnt->clusterNums[i])) return true;
    }
    // More clusters than could be listed: the range from the last listed one
    // to the last one touched stands for the rest.
    if (svEnt->lastCluster) {
        for (int c = svEnt->clusterNums[svEnt->numClusters - 1]; c <= svEnt->lastCluster; c++) {
            if (SV_ClusterVisible(row, rowBytes, c)) return true;
        }
    }
    return false;
}

// The entities a pass looks at: the game's count, never more than the
// server keeps records for.
int SV_SnapshotEntityLimit() { return sv.numEntities < MAX_GENTITIES ? sv.numEntities : MAX_GENTITIES; }

gameEntity_t *SV_CheckedGentity(int number) {
    if (number < 0 || number >= MAX_GENTITIES) Com_RaiseError(ERRLVL_DROP, "SV_SvEntityForGentity: bad gEnt");
    return SV_GentityNum(number);
}

// What a visible entity brings into the frame: itself, or for the two kinds
// of visibility dummy the entities they stand for. Returns false when the
// entity itself counts as not visible.
bool SV_AddVisibleEntity(gameEntity_t *ent, serverEntity_t *svEnt, int e, clientFrame_t *frame,
                         snapshotEntityNumbers_t *list, int local) {
    if (ent->r.svFlags & SVF_VISDUMMY) {
        int other = ent->s.otherEntityNum;
        gameEntity_t *ment = SV_CheckedGentity(other);
        serverEntity_t *master = &sv.svEntities[other];
        if (ment->r.linked && master->snapshotCounter != sv.snapshotCounter) SV_AddToList(master, other, list);
        return false;
    }
    if (ent->r.svFlags & SVF_VISDUMMY_MULTIPLE) {
        const int count = SV_SnapshotEntityLimit();
        for (int h = 0; h < count; h++) {
            gameEntity_t *ment = SV_GentityNum(h);
            if (ment == ent || !ment->r.linked) continue;
            if (ment->s.number != h) {
                Com_PrintDevMessage("FIXING vis dummy multiple ment->S.NUMBER!!!\n");
                ment->s.number = h;
            }
            if (ment->r.svFlags & SVF_NOCLIENT) continue;
            serverEntity_t *master = &sv.svEntities[h];
            if (master->snapshotCounter == sv.snapshotCounter) continue;
            if (ment->s.otherEntityNum == e) SV_AddToList(master, h, list);
        }
        return false;
    }
    if (svEnt->snapshotCounter != sv.snapshotCounter) SV_AddToList(svEnt, e, list);
    if (ent->r.svFlags & SVF_PORTAL) SV_AddEntitiesVisibleFromPoint(ent->s.origin2, frame, list, 1, local);
    return true;
}

}  // namespace

void SV_AddEntitiesVisibleFromPoint(const vec3_t origin, clientFrame_t *frame, snapshotEntityNumbers_t *list,
                                    int portal, int local) {
    if (sv.state == SVSTATE_DEAD) return;

    int leaf = CM_LeafAtPoint(origin);
    int area = CM_LeafArea(leaf);
    int cluster = CM_LeafCluster(leaf);
    frame->areaByteCount = CM_FillAreaBits(frame->areaBits, MAX_MAP_AREA_BYTES, area);
    const byte *row = CM_ClusterVisibility(cluster);
    int rowBytes = CM_ClusterRowBytes();

    const int viewer = frame->playerState.clientNum;
    const gameEntity_t *playerEnt = SV_CheckedGentity(viewer);
    const bool camera = !portal && (playerEnt->s.eFlags & EF_VIEWING_CAMERA);
    const bool sendHidden = local && sv_gametype->integer == GT_SINGLE_PLAYER;

    const int count = SV_SnapshotEntityLimit();
    for (int e = 0; e < count; e++) {
        gameEntity_t *ent = SV_GentityNum(e);
        if (!ent->r.linked) continue;
        if (ent->s.number != e) {
            Com_PrintDevMessage("FIXING ENT->S.NUMBER!!!\n");
            ent->s.number = e;
        }
        const int flags = ent->r.svFlags;
        if (flags & SVF_NOCLIENT) continue;
        if ((flags & SVF_SINGLECLIENT) && ent->r.singleClient != viewer) continue;
        if ((flags & SVF_NOTSINGLECLIENT) && ent->r.singleClient == viewer) continue;

        serverEntity_t *svEnt = &sv.svEntities[e];
        if (svEnt->snapshotCounter == sv.snapshotCounter) continue;

        if (camera) {
            if (!(flags & SVF_PORTAL)) continue;
            SV_AddToList(svEnt, e, list);
            SV_AddEntitiesVisibleFromPoint(ent->s.origin2, frame, list, 1, local);
            continue;
        }
        if (flags & SVF_BROADCAST) {
            SV_AddToList(svEnt, e, list);
            continue;
        }

        if (SV_EntityVisible(svEnt, area, row, rowBytes) && SV_AddVisibleEntity(ent, svEnt, e, frame, list, local)) {
            continue;
        }

        // Not visible. The program's own single-player client still gets
        // fresh events and living players, flagged not to be drawn.
        if (!sendHidden) continue;
        if (ent->r.eventTime == svs.time || (ent->s.eType == ET_PLAYER && !(ent->s.eFlags & EF_DEAD))) {
            ent->s.eFlags |= EF_NODRAW;
            if (svEnt->snapshotCounter != sv.snapshotCounter) SV_AddToList(svEnt, e, list);
        }
    }
}

void SV_BuildClientSnapshot(serverClient_t *client) {
    sv.snapshotCounter++;
    clientFrame_t *frame = &client->frames[client->netchan.nextSendSequence & (PACKET_BACKUP - 1)];
    static snapshotEntityNumbers_t list;
    list.count = 0;
    std::memset(frame->areaBits, 0, sizeof(frame->areaBits));
    frame->entityCount = 0;

    if (!client->gentity || client->state == CS_ZOMBIE) return;

    int slot = static_cast<int>(client - svs.clients);
    frame->playerState = SV_GameClientNum(slot)->ps;
    const netPlayerState_t &ps = frame->playerState;

    // The client rebuilds its own entity from the player state.
    SV_CheckedGentity(ps.clientNum);
    sv.svEntities[ps.clientNum].snapshotCounter = sv.snapshotCounter;

    vec3_t viewpoint;
    Vec3_Copy(ps.origin, viewpoint);
    viewpoint[2] += ps.viewheight;
    if (ps.leanf != 0) {
        vec3_t angles, right;
        Vec3_Copy(ps.viewangles, angles);
        angles[ANGLE_ROLL_INDEX] += ps.leanf / 2;
        Angles_ToVectors(angles, nullptr, right, nullptr);
        for (int i = 0; i < 3; i++) viewpoint[i] += right[i] * ps.leanf;
    }

    SV_AddEntitiesVisibleFromPoint(viewpoint, frame, &list, 0, client->netchan.peer.type == ADDR_LOOPBACK);

    // Most frames come out in order already: portals and visibility dummies
    // are what add numbers out of turn.
    if (!std::is_sorted(list.numbers, list.numbers + list.count)) std::sort(list.numbers, list.numbers + list.count);
    for (int i = 1; i < list.count; i++) {
        if (list.numbers[i] == list.numbers[i - 1]) Com_RaiseError(ERRLVL_DROP, "SV_QsortEntityStates: duplicated entity");
    }

    for (byte &b : frame->areaBits) b = static_cast<byte>(~b);

    frame->firstEntity = svs.nextSnapshotEntities;
    for (int i = 0; i < list.count; i++) {
        netEntityState_t *state = &svs.snapshotEntities[svs.nextSnapshotEntities % svs.numSnapshotEntities];
        *state = SV_GentityNum(list.numbers[i])->s;
        // A visibility dummy's entity may not have had its number repaired
        // yet; the wire order depends on it matching the list.
        state->number = list.numbers[i];
        svs.nextSnapshotEntities++;
        if (svs.nextSnapshotEntities >= SNAPSHOT_INDEX_LIMIT) {
            Com_RaiseError(ERRLVL_FATAL, "svs.nextSnapshotEntities wrapped");
        }
        frame->entityCount++;
    }
}

void SV_WriteSnapshotToClient(serverClient_t *client, msg_t *msg) {
    const int sequence = client->netchan.nextSendSequence;
    const clientFrame_t *frame = &client->frames[sequence & (PACKET_BACKUP - 1)];
    const clientFrame_t *base = nullptr;
    int deltaNum = 0;
    const int age = sequence - client->deltaMessage;
    // A delta message at or past this one (a client acknowledging what was
    // never sent) would name this very frame or a stale one as the base:
    // the snapshot goes out whole instead.
    if (client->deltaMessage <= 0 || client->state != CS_ACTIVE || age < 1) {
        // whole snapshot
    } else if (age >= DELTA_MAX_AGE) {
        Com_PrintDevMessage("%s: Delta request from out of date packet.\n", client->name);
    } else {
        base = &client->frames[client->deltaMessage & (PACKET_BACKUP - 1)];
        deltaNum = age;
        if (base->firstEntity <= svs.nextSnapshotEntities - svs.numSnapshotEntities) {
            Com_PrintDevMessage("%s: Delta request from out of date entities.\n", client->name);
            base = nullptr;
            deltaNum = 0;
        }
    }

    MSG_PutByte(msg, svc_snapshot);
    MSG_PutLong(msg, svs.time);
    MSG_PutByte(msg, deltaNum);
    int flags = svs.snapFlagServerBit;
    if (client->rateDelayed) flags |= SNAPFLAG_RATE_DELAYED;
    if (client->state != CS_ACTIVE) flags |= SNAPFLAG_NOT_ACTIVE;
    MSG_PutByte(msg, flags);
    MSG_PutByte(msg, frame->areaByteCount);
    MSG_PutBytes(msg, frame->areaBits, frame->areaByteCount);
    MSG_PutPlayerDelta(msg, base ? &base->playerState : nullptr, &frame->playerState);

    // The two sorted lists side by side: changes, additions against the
    // baseline, removals.
    const int size = svs.numSnapshotEntities;
    const int oldCount = base ? base->entityCount : 0;
    int newIndex = 0, oldIndex = 0;
    while (newIndex < frame->entityCount || oldIndex < oldCount) {
        const netEntityState_t *newEnt = nullptr, *oldEnt = nullptr;
        int newNum = 9999, oldNum = 9999;
        if (newIndex < frame->entityCount) {
            newEnt = &svs.snapshotEntities[(frame->firstEntity + newIndex) % size];
            newNum = newEnt->number;
        }
        if (oldIndex < oldCount) {
            oldEnt = &svs.snapshotEntities[(base->firstEntity + oldIndex) % size];
            oldNum = oldEnt->number;
        }
        if (newNum == oldNum) {
            MSG_WriteDeltaEntity(msg, oldEnt, newEnt, 0);
            newIndex++;
            oldIndex++;
        } else if (newNum < oldNum) {
            MSG_WriteDeltaEntity(msg, &sv.svEntities[newNum].baseline, newEnt, 1);
            newIndex++;
        } else {
            MSG_WriteDeltaEntity(msg, oldEnt, nullptr, 1);
            oldIndex++;
        }
    }
    MSG_WriteBits(msg, MAX_GENTITIES - 1, GENTITYNUM_BITS);

    int pad = Cvar_IntegerOf("sv_padPackets");
    for (int i = 0; i < pad; i++) MSG_PutByte(msg, svc_nop);
}

// ---------------------------------------------------------------------------
// Bandwidth statistics

void SV_BandwidthStartFrame() {
    sv.bandwidth.frameBytes = 0;
    sv.bandwidth.frameUncompressed = 0;
}

void SV_BandwidthAddMessage(const msg_t *msg) {
    sv.bandwidth.frameBytes += msg->length;
    sv.bandwidth.frameUncompressed += MSG_BitsWritten(msg) / 8;
}

void SV_BandwidthEndFrame(int clientsCounted) {
    if (!clientsCounted || !Cvar_IntegerOf("sv_showAverageBPS")) return;
    serverBandwidth_t &bw = sv.bandwidth;
    std::copy(bw.bytesWindow + 1, bw.bytesWindow + SV_BANDWIDTH_WINDOW, bw.bytesWindow);
    std::copy(bw.uncompressedWindow + 1, bw.uncompressedWindow + SV_BANDWIDTH_WINDOW, bw.uncompressedWindow);
    bw.bytesWindow[SV_BANDWIDTH_WINDOW - 1] = bw.frameBytes;
    bw.uncompressedWindow[SV_BANDWIDTH_WINDOW - 1] = bw.frameUncompressed;
    bw.maxBytes = std::max(bw.maxBytes, bw.frameBytes);
    bw.maxUncompressed = std::max(bw.maxUncompressed, bw.frameUncompressed);
    if (++bw.step % SV_BANDWIDTH_WINDOW) return;

    float ave = 0, uave = 0;
    for (int i = 0; i < SV_BANDWIDTH_WINDOW; i++) {
        ave += bw.bytesWindow[i];
        uave += bw.uncompressedWindow[i];
    }
    ave /= SV_BANDWIDTH_WINDOW;
    uave /= SV_BANDWIDTH_WINDOW;
    // Frames that only carried fragments of earlier messages count no
    // bytes: there is no ratio to give.
    if (uave <= 0) return;
    float ratio = (1 - ave / uave) * 100;
    bw.ratioSum += ratio;
    bw.ratioCount++;
    Com_PrintDevMessage("bpspc(%2.0f) bps(%2.0f) pk(%i) ubps(%2.0f) upk(%i) cr(%2.2f) acr(%2.2f)\n",
                        ave / clientsCounted, ave, bw.maxBytes, uave, bw.maxUncompressed, ratio,
                        bw.ratioSum / bw.ratioCount);
}
