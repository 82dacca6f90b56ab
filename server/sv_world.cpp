// World sectors and entity links: the server's spatial index of the game
// module's entities, and the queries built on it (entities in a box, traces
// through the world and the solid entities, contents at a point).
//
// A fixed binary tree of depth 4 splits the map's horizontal extent in
// halves, always across its longer side. An entity hangs in the deepest
// node whose half-space holds its whole box, so a query walks only the
// nodes its own box overlaps. The tree is built once per map and never
// rebalanced; nothing is allocated per link or per query.
#include "server/server_local.h"

namespace {

worldSector_t sectors[SV_SECTOR_NODES];
int sectorsInUse;

// The queries' copy of the sector lists: per node, the numbers of its
// entities in one packed array (newest last, walked from the end, so in the
// order of the list), and per entity the absolute box it was linked with.
// A query then reads a few bytes per entity, in sequence, from memory that
// stays in cache, instead of chasing the list through two large records
// (the server's and the game's) per entity.
struct linkedBox_t {
    vec3_t absmin, absmax;
};
linkedBox_t linkedBoxes[MAX_GENTITIES];
uint16_t sectorMembers[SV_SECTOR_NODES][MAX_GENTITIES];
int sectorMemberCounts[SV_SECTOR_NODES];
// The box around all of a node's entities. Most entities of an inner node
// straddle its split, so their boxes form a thin slab there, which most
// queries miss as a whole.
linkedBox_t sectorBounds[SV_SECTOR_NODES];

void SV_AddToBounds(linkedBox_t *bounds, const linkedBox_t &box) {
    for (int i = 0; i < 3; i++) {
        if (box.absmin[i] < bounds->absmin[i]) bounds->absmin[i] = box.absmin[i];
        if (box.absmax[i] > bounds->absmax[i]) bounds->absmax[i] = box.absmax[i];
    }
}

void SV_RecomputeSectorBounds(int node) {
    const uint16_t *members = sectorMembers[node];
    if (!sectorMemberCounts[node]) return;
    sectorBounds[node] = linkedBoxes[members[0]];
    for (int i = 1; i < sectorMemberCounts[node]; i++) SV_AddToBounds(&sectorBounds[node], linkedBoxes[members[i]]);
}

int SV_EntityNumber(const serverEntity_t *svEnt) { return static_cast<int>(svEnt - sv.svEntities); }

// Removes an entity from the sector list it hangs in.
void SV_RemoveFromSector(serverEntity_t *svEnt) {
    worldSector_t *ws = svEnt->worldSector;
    svEnt->worldSector = nullptr;
    int node = static_cast<int>(ws - sectors);
    uint16_t *members = sectorMembers[node];
    int &count = sectorMemberCounts[node];
    for (int i = 0; i < count; i++) {
        if (members[i] != SV_EntityNumber(svEnt)) continue;
        std::memmove(members + i, members + i + 1, sizeof(members[0]) * (count - i - 1));
        count--;
        SV_RecomputeSectorBounds(node);
        break;
    }
    for (serverEntity_t **link = &ws->entities; *link; link = &(*link)->nextEntityInWorldSector) {
        if (*link == svEnt) {
            *link = svEnt->nextEntityInWorldSector;
            svEnt->nextEntityInWorldSector = nullptr;
            return;
        }
    }
    Com_PrintMessage("WARNING: SV_UnlinkEntity: not found in worldSector\n");
}

// The size of a box entity as clients predict collisions with it: x extent,
// depth below and height above the origin, 8 bits each.
int SV_EncodeSolid(const gameEntity_t *gEnt) {
    if (gEnt->r.bmodel) return 0xFFFFFF;
    if (!(gEnt->r.contents & (CONTENTS_SOLID | CONTENTS_BODY))) return 0;
    auto clampByte = [](float v) {
        int i = static_cast<int>(v);
        return i < 1 ? 1 : (i > 255 ? 255 : i);
    };
    int x = clampByte(gEnt->r.maxs[0]);
    int zDown = clampByte(-gEnt->r.mins[2]);
    int zUp = clampByte(gEnt->r.maxs[2] + 32);
    return zUp * 65536 + zDown * 256 + x;
}

void SV_AreaEntities_r(const worldSector_t *node, const vec3_t mins, const vec3_t maxs, int *list, int maxCount,
                       int *count) {
    const int index = static_cast<int>(node - sectors);
    const uint16_t *members = sectorMembers[index];
    int candidates = sectorMemberCounts[index];
    if (candidates && !Bounds_Touch(sectorBounds[index].absmin, sectorBounds[index].absmax, mins, maxs)) candidates = 0;
    for (int i = candidates - 1; i >= 0; i--) {
        int hit = Bounds_Touch(linkedBoxes[members[i]].absmin, linkedBoxes[members[i]].absmax, mins, maxs);
        if (*count == maxCount) {
            if (!hit) continue;
            Com_PrintMessage("SV_AreaEntities: MAXCOUNT\n");
            return;
        }
        // Written whether it is a hit or not, kept only when it is: no
        // branch on the unpredictable outcome.
        list[*count] = members[i];
        *count += hit;
    }
    if (node->axis == -1) return;
    if (maxs[node->axis] > node->dist) SV_AreaEntities_r(node->children[0], mins, maxs, list, maxCount, count);
    if (mins[node->axis] < node->dist) SV_AreaEntities_r(node->children[1], mins, maxs, list, maxCount, count);
}

// Sweeps against one entity's clip model where the entity stands; brush
// models turn with the entity, boxes and capsules never do.
void SV_SweepEntity(traceResult_t *result, const vec3_t start, const vec3_t mins, const vec3_t maxs,
                    const vec3_t end, const gameEntity_t *touch, int contentMask, int capsule) {
    static const vec3_t zero = {0, 0, 0};
    clipModelHandle_t model = SV_ClipHandleForEntity(touch);
    const float *angles = touch->r.bmodel ? touch->r.currentAngles : zero;
    CM_SweepBoxTransformed(result, start, end, mins, maxs, model, contentMask, touch->r.currentOrigin, angles,
                           capsule);
}

// The move of one trace and what it has found so far.
struct moveClip_t {
    vec3_t boxmins, boxmaxs;  // the bounds of the move as far as the world lets it go
    const float *mins, *maxs;
    const float *start, *end;
    traceResult_t trace;
    int passEntityNum;
    int contentMask;
    int capsule;
};

// The part of a move that the world let through, as a segment that the
// moving box is swept along: a box it does not meet cannot stop the move,
// nor hold its start. A long trace across an open level has a bounding box
// as large as the level, but its segment passes by most of the entities
// (and sectors) inside that box; they are left out of the clipping, which
// they could not have changed.
struct sweptSegment_t {
    vec3_t start, delta;
    vec3_t inverse;  // 1 / delta, where delta is not 0
    vec3_t grow;     // the moving box's reach beyond each side of a box, plus a unit
    vec3_t shrink;
};

bool SegmentMeetsBox(const sweptSegment_t &seg, const vec3_t absmin, const vec3_t absmax) {
    float enter = 0, leave = 1;
    for (int i = 0; i < 3; i++) {
        const float lo = absmin[i] - seg.grow[i], hi = absmax[i] + seg.shrink[i];
        if (seg.delta[i] == 0) {
            if (seg.start[i] < lo || seg.start[i] > hi) return false;
            continue;
        }
        float t0 = (lo - seg.start[i]) * seg.inverse[i], t1 = (hi - seg.start[i]) * seg.inverse[i];
        if (t0 > t1) std::swap(t0, t1);
        enter = t0 > enter ? t0 : enter;
        leave = t1 < leave ? t1 : leave;
        if (enter > leave) return false;
    }
    return true;
}

// As SV_AreaEntities_r, the same entities in the same order, less those the
// segment does not meet.
void SV_SegmentEntities_r(const worldSector_t *node, const vec3_t mins, const vec3_t maxs, const sweptSegment_t &seg,
                          int *list, int maxCount, int *count) {
    const int index = static_cast<int>(node - sectors);
    const uint16_t *members = sectorMembers[index];
    int candidates = sectorMemberCounts[index];
    if (candidates && (!Bounds_Touch(sectorBounds[index].absmin, sectorBounds[index].absmax, mins, maxs) ||
                       !SegmentMeetsBox(seg, sectorBounds[index].absmin, sectorBounds[index].absmax))) {
        candidates = 0;
    }
    for (int i = candidates - 1; i >= 0; i--) {
        const linkedBox_t &box = linkedBoxes[members[i]];
        if (!Bounds_Touch(box.absmin, box.absmax, mins, maxs) || !SegmentMeetsBox(seg, box.absmin, box.absmax)) {
            continue;
        }
        if (*count == maxCount) {
            Com_PrintMessage("SV_AreaEntities: MAXCOUNT\n");
            return;
        }
        list[(*count)++] = members[i];
    }
    if (node->axis == -1) return;
    if (maxs[node->axis] > node->dist) SV_SegmentEntities_r(node->children[0], mins, maxs, seg, list, maxCount, count);
    if (mins[node->axis] < node->dist) SV_SegmentEntities_r(node->children[1], mins, maxs, seg, list, maxCount, count);
}

void SV_TraceAgainstEntities(moveClip_t *clip) {
    int touchList[SV_MAX_AREA_ENTITIES];
    int count = 0;
    if (sectorsInUse) {
        sweptSegment_t seg;
        const float fraction = clip->trace.fraction;
        for (int i = 0; i < 3; i++) {
            seg.start[i] = clip->start[i];
            seg.delta[i] = (clip->end[i] - clip->start[i]) * fraction;
            seg.inverse[i] = seg.delta[i] != 0 ? 1 / seg.delta[i] : 0;
            seg.grow[i] = clip->maxs[i] + 1;
            seg.shrink[i] = -clip->mins[i] + 1;
        }
        SV_SegmentEntities_r(sectors, clip->boxmins, clip->boxmaxs, seg, touchList, SV_MAX_AREA_ENTITIES, &count);
    }

    // A pass entity number outside the entities (the bot library passes -1)
    // names none: there is no entity record to read its owner from.
    const bool passes = clip->passEntityNum != ENTITYNUM_NONE && clip->passEntityNum >= 0 &&
                        clip->passEntityNum < MAX_GENTITIES;
    int passOwnerNum = -1;
    if (passes) {
        passOwnerNum = SV_GentityNum(clip->passEntityNum)->r.ownerNum;
        if (passOwnerNum == ENTITYNUM_NONE) passOwnerNum = -1;
    }

    for (int i = 0; i < count; i++) {
        if (clip->trace.allSolid) return;
        const gameEntity_t *touch = SV_GentityNum(touchList[i]);
        if (passes) {
            if (touchList[i] == clip->passEntityNum) continue;      // the mover itself
            if (touch->r.ownerNum == clip->passEntityNum) continue;  // what it fired
            if (touch->r.ownerNum == passOwnerNum) continue;         // its owner's other things
            // The single-player game's entities of type 32 that name the
            // pass entity (by its number + 1) do not stop it either.
            if (zaln::kIsSinglePlayer && touch->s.eType == SV_ATTACHED_ENTITY_TYPE &&
                touch->s.otherEntityNum == clip->passEntityNum + 1) {
                continue;
            }
        }
        if (!(touch->r.contents & clip->contentMask)) continue;

        traceResult_t trace;
        clipModelHandle_t model = SV_ClipHandleForEntity(touch);
        // The temporary box collides with the entity's own contents for the
        // length of this sweep only; the single-player server leaves the
        // box's own contents.
        const bool boxContents = !zaln::kIsSinglePlayer && model == BOX_CLIP_HANDLE;
        if (boxContents) CM_SetBoxContents(touch->r.contents);
        SV_SweepEntity(&trace, clip->start, clip->mins, clip->maxs, clip->end, touch, clip->contentMask,
                       clip->capsule);
        if (boxContents) CM_SetBoxContents(CM_BOX_CONTENTS);

        if (trace.allSolid) {
            clip->trace.allSolid = 1;
            trace.entityNum = touch->s.number;
        } else if (trace.startSolid) {
            clip->trace.startSolid = 1;
            trace.entityNum = touch->s.number;
        }
        if (trace.fraction < clip->trace.fraction) {
            int startSolid = clip->trace.startSolid;
            clip->trace = trace;
            clip->trace.entityNum = touch->s.number;
            clip->trace.startSolid |= startSolid;
        }
    }
}

}  // namespace

void SV_ClearWorld() {
    std::memset(sectors, 0, sizeof(sectors));
    sectorsInUse = 0;
    std::memset(sectorMemberCounts, 0, sizeof(sectorMemberCounts));
    vec3_t mins, maxs;
    CM_ModelExtents(CM_InlineModel(0), mins, maxs);
    SV_CreateWorldSector(0, mins, maxs);
}

worldSector_t *SV_CreateWorldSector(int depth, const vec3_t mins, const vec3_t maxs) {
    worldSector_t *node = &sectors[sectorsInUse++];
    if (depth == SV_SECTOR_DEPTH) {
        node->axis = -1;
        node->children[0] = node->children[1] = nullptr;
        return node;
    }
    node->axis = maxs[0] - mins[0] > maxs[1] - mins[1] ? 0 : 1;
    node->dist = 0.5f * (maxs[node->axis] + mins[node->axis]);

    vec3_t mins1, maxs1, mins2, maxs2;
    Vec3_Copy(mins, mins1);
    Vec3_Copy(mins, mins2);
    Vec3_Copy(maxs, maxs1);
    Vec3_Copy(maxs, maxs2);
    mins1[node->axis] = node->dist;
    maxs2[node->axis] = node->dist;
    node->children[0] = SV_CreateWorldSector(depth + 1, mins1, maxs1);
    node->children[1] = SV_CreateWorldSector(depth + 1, mins2, maxs2);
    return node;
}

const worldSector_t *SV_WorldSectors(int *countInUse) {
    if (countInUse) *countInUse = sectorsInUse;
    return sectors;
}

void SV_UnlinkEntity(gameEntity_t *gEnt) {
    serverEntity_t *svEnt = SV_SvEntityForGentity(gEnt);
    gEnt->r.linked = 0;
    if (svEnt->worldSector) SV_RemoveFromSector(svEnt);
}

void SV_LinkEntity(gameEntity_t *gEnt) {
    serverEntity_t *svEnt = SV_SvEntityForGentity(gEnt);
    const float *origin = gEnt->r.currentOrigin;
    if (!gEnt->r.bmodel && origin[0] == 0 && origin[1] == 0 && origin[2] == 0) {
        Com_PrintDevMessage("WARNING: BBOX entity is being linked at world origin, this is probably a bug\n");
    }
    if (svEnt->worldSector) SV_UnlinkEntity(gEnt);

    gEnt->s.solid = SV_EncodeSolid(gEnt);

    const float *angles = gEnt->r.currentAngles;
    if (gEnt->r.bmodel && (angles[0] || angles[1] || angles[2])) {
        // A turned brush model may reach anywhere within its bounding radius.
        float radius = Bounds_Radius(gEnt->r.mins, gEnt->r.maxs);
        for (int i = 0; i < 3; i++) {
            gEnt->r.absmin[i] = origin[i] - radius;
            gEnt->r.absmax[i] = origin[i] + radius;
        }
    } else {
        Vec3_Add(origin, gEnt->r.mins, gEnt->r.absmin);
        Vec3_Add(origin, gEnt->r.maxs, gEnt->r.absmax);
    }
    // Widened so that entities that only touch still find each other.
    for (int i = 0; i < 3; i++) {
        gEnt->r.absmin[i] -= 1;
        gEnt->r.absmax[i] += 1;
    }

    svEnt->numClusters = 0;
    svEnt->lastCluster = 0;
    svEnt->areanum = -1;
    svEnt->areanum2 = -1;

    int leafs[SV_MAX_LINK_LEAFS];
    int lastLeaf = 0;
    int numLeafs = CM_LeafsInBox(gEnt->r.absmin, gEnt->r.absmax, leafs, SV_MAX_LINK_LEAFS, &lastLeaf);
    if (!numLeafs) return;  // outside the world: it stays unlinked

    for (int i = 0; i < numLeafs; i++) {
        int area = CM_LeafArea(leafs[i]);
        if (area == -1) continue;
        if (svEnt->areanum == -1 || svEnt->areanum == area) {
            svEnt->areanum = area;
            continue;
        }
        if (svEnt->areanum2 != -1 && svEnt->areanum2 != area && sv.state == SVSTATE_LOADING) {
            Com_PrintDevMessage("Object %i touching 3 areas at %f %f %f\n", gEnt->s.number, gEnt->r.absmin[0],
                                gEnt->r.absmin[1], gEnt->r.absmin[2]);
        }
        svEnt->areanum2 = area;
    }

    for (int i = 0; i < numLeafs; i++) {
        int cluster = CM_LeafCluster(leafs[i]);
        if (cluster == -1) continue;
        svEnt->clusterNums[svEnt->numClusters++] = cluster;
        if (svEnt->numClusters == SV_MAX_ENTITY_CLUSTERS) {
            // Too many to list: snapshots fall back to the range up to the
            // last leaf's cluster.
            if (i != numLeafs - 1) svEnt->lastCluster = CM_LeafCluster(lastLeaf);
            break;
        }
    }

    gEnt->r.linkCount++;

    worldSector_t *node = sectors;
    while (node->axis != -1) {
        if (gEnt->r.absmin[node->axis] > node->dist) node = node->children[0];
        else if (gEnt->r.absmax[node->axis] < node->dist) node = node->children[1];
        else break;  // straddles the split
    }
    svEnt->worldSector = node;
    svEnt->nextEntityInWorldSector = node->entities;
    node->entities = svEnt;
    int number = SV_EntityNumber(svEnt);
    Vec3_Copy(gEnt->r.absmin, linkedBoxes[number].absmin);
    Vec3_Copy(gEnt->r.absmax, linkedBoxes[number].absmax);
    int index = static_cast<int>(node - sectors);
    if (sectorMemberCounts[index]) SV_AddToBounds(&sectorBounds[index], linkedBoxes[number]);
    else sectorBounds[index] = linkedBoxes[number];
    sectorMembers[index][sectorMemberCounts[index]++] = static_cast<uint16_t>(number);
    gEnt->r.linked = 1;
}

int SV_AreaEntities(const vec3_t mins, const vec3_t maxs, int *list, int maxCount) {
    int count = 0;
    if (!sectorsInUse) return 0;
    SV_AreaEntities_r(sectors, mins, maxs, list, maxCount, &count);
    return count;
}

clipModelHandle_t SV_ClipHandleForEntity(const gameEntity_t *gEnt) {
    if (gEnt->r.bmodel) return CM_InlineModel(gEnt->s.modelindex);
    return CM_MakeBoxModel(gEnt->r.mins, gEnt->r.maxs, gEnt->r.svFlags & SVF_CAPSULE);
}

void SV_TraceEntity(traceResult_t *result, const vec3_t start, const vec3_t mins, const vec3_t maxs,
                    const vec3_t end, int entityNum, int contentMask, int capsule) {
    *result = traceResult_t{};
    const gameEntity_t *touch = SV_GentityNum(entityNum);
    if (!(touch->r.contents & contentMask)) {
        // Nothing to hit: the whole move is free.
        result->fraction = 1;
        Vec3_Copy(end, result->endPos);
        result->entityNum = ENTITYNUM_NONE;
        return;
    }
    SV_SweepEntity(result, start, mins, maxs, end, touch, contentMask, capsule);
    if (result->fraction < 1) result->entityNum = touch->s.number;
}

void SV_Trace(traceResult_t *result, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
              int passEntityNum, int contentMask, int capsule) {
    static const vec3_t zero = {0, 0, 0};
    if (!mins) mins = zero;
    if (!maxs) maxs = zero;

    moveClip_t clip{};
    CM_SweepBox(&clip.trace, start, end, mins, maxs, 0, contentMask, capsule);
    clip.trace.entityNum = clip.trace.fraction != 1 ? ENTITYNUM_WORLD : ENTITYNUM_NONE;
    if (clip.trace.fraction == 0) {
        // Stuck in the world: no entity can stop it sooner.
        *result = clip.trace;
        return;
    }

    clip.contentMask = contentMask;
    clip.start = start;
    clip.end = end;
    clip.mins = mins;
    clip.maxs = maxs;
    clip.passEntityNum = passEntityNum;
    clip.capsule = capsule;
    // An entity beyond the point where the world stopped the move cannot
    // stop it sooner (nor hold its start): only the part of the move up to
    // that point is searched for entities. A long trace that meets a wall
    // early so looks at the few entities before the wall, not at every
    // entity of the level.
    for (int i = 0; i < 3; i++) {
        float stop = clip.trace.fraction == 1 ? end[i] : start[i] + clip.trace.fraction * (end[i] - start[i]);
        float lo = start[i] < stop ? start[i] : stop;
        float hi = start[i] < stop ? stop : start[i];
        clip.boxmins[i] = lo + mins[i] - 1;
        clip.boxmaxs[i] = hi + maxs[i] + 1;
    }
    SV_TraceAgainstEntities(&clip);
    *result = clip.trace;
}

int SV_PointContents(const vec3_t point, int passEntityNum) {
    int contents = CM_ContentsAtPoint(point, 0);

    int touchList[SV_MAX_AREA_ENTITIES];
    int count = SV_AreaEntities(point, point, touchList, SV_MAX_AREA_ENTITIES);
    for (int i = 0; i < count; i++) {
        if (touchList[i] == passEntityNum) continue;
        const gameEntity_t *hit = SV_GentityNum(touchList[i]);
        clipModelHandle_t model = SV_ClipHandleForEntity(hit);
        contents |= CM_ContentsAtPointTransformed(point, model, hit->s.origin, hit->s.angles);
    }
    return contents;
}

void SV_SectorList_f() {
    for (int i = 0; i < SV_SECTOR_NODES; i++) {
        int count = 0;
        for (const serverEntity_t *svEnt = sectors[i].entities; svEnt; svEnt = svEnt->nextEntityInWorldSector) count++;
        Com_PrintMessage("sector %i: %i entities\n", i, count);
    }
}
