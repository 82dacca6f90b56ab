// Traces and contents: sweeping a box, a point or an upright capsule
// through the node tree and clipping it against the brushes and patches of
// the leafs it crosses; position tests; the contents at a point.
//
// Each trace advances the map's check counter, so a brush or patch that lies
// in several leafs is examined once per trace without any per-trace set. A
// thread other than the one that loaded the map keeps counters, stamps and
// a temporary box of its own (cm_local.h), so that its traces write nothing
// another thread reads.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "common/cm_local.h"

// ---------------------------------------------------------------------------
// Stamps and counters of the tracing thread

// The walks below are built twice: for the thread that loaded the map (kOwn
// true: the map's stamps and counters) and for any other thread (its own),
// so that the loading thread's traces test nothing more per brush.

// True the first time this trace meets the brush; stamps it.
template <bool kOwn>
static inline bool CM_FirstMeetingOfBrush(const traceJob_t *tw, int brushNum) {
    int &stamp = kOwn ? cmMap.brushes[brushNum].checkcount : tw->thread->brushChecks[static_cast<size_t>(brushNum)];
    const int now = kOwn ? cmMap.checkcount : tw->thread->checkcount;
    if (stamp == now) return false;
    stamp = now;
    return true;
}

// The same for a patch, by its surface number.
template <bool kOwn>
static inline bool CM_FirstMeetingOfPatch(const traceJob_t *tw, int surfaceNum, clipPatch_t *patch) {
    int &stamp = kOwn ? patch->checkcount : tw->thread->patchChecks[static_cast<size_t>(surfaceNum)];
    const int now = kOwn ? cmMap.checkcount : tw->thread->checkcount;
    if (stamp == now) return false;
    stamp = now;
    return true;
}

static inline void CM_AdvanceCheckCount(cmTraceThread_t *t) {
    if (t) {
        t->checkcount++;
    } else {
        cmMap.checkcount++;
    }
}

// A tracing thread's own box is no leaf of the map's tables: its one brush
// is the thread's (the box has no patches).
static inline bool CM_IsThreadBoxLeaf(const traceJob_t *tw, const clipLeaf_t *leaf) {
    return leaf == &tw->thread->box.model.leaf;
}

// ---------------------------------------------------------------------------
// Position tests

static void CM_PositionTestBrush(traceJob_t *tw, const clipBrush_t *brush) {
    if (!brush->numSides) return;
    // The bounds stand for the six axial sides.
    for (int i = 0; i < 3; i++) {
        if (tw->bounds[0][i] > brush->bounds[1][i] || tw->bounds[1][i] < brush->bounds[0][i]) return;
    }

    for (int i = 6; i < brush->numSides; i++) {
        const clipPlane_t *plane = brush->sides[i].plane;
        float d1;
        if (tw->sphere.use) {
            float dist = plane->dist + tw->sphere.radius;
            // The sphere centre that lies furthest behind the plane.
            float t = Vec3_Dot(plane->normal, tw->sphere.offset);
            vec3_t startp;
            if (t > 0) {
                Vec3_Subtract(tw->start, tw->sphere.offset, startp);
            } else {
                Vec3_Add(tw->start, tw->sphere.offset, startp);
            }
            d1 = Vec3_Dot(startp, plane->normal) - dist;
        } else {
            float dist = plane->dist - Vec3_Dot(tw->offsets[plane->signbits], plane->normal);
            d1 = Vec3_Dot(tw->start, plane->normal) - dist;
        }
        if (d1 > 0) return;  // outside this side
    }

    tw->trace.startSolid = tw->trace.allSolid = 1;
    tw->trace.fraction = 0;
    tw->trace.contents = brush->contents;
}

template <bool kOwn>
static void CM_PositionTestLeafOf(traceJob_t *tw, const clipLeaf_t *leaf) {
    if (!kOwn && CM_IsThreadBoxLeaf(tw, leaf)) {
        if (tw->thread->boxBrush.contents & tw->contents) CM_PositionTestBrush(tw, &tw->thread->boxBrush);
        return;
    }
    for (int k = 0; k < leaf->numBrushes; k++) {
        if (!CM_FirstMeetingOfBrush<kOwn>(tw, leaf->brushes[k])) continue;
        const clipBrush_t *b = &cmMap.brushes[leaf->brushes[k]];
        if (!(b->contents & tw->contents)) continue;
        CM_PositionTestBrush(tw, b);
        if (tw->trace.allSolid) return;
    }

    if (cm_noCurves && cm_noCurves->integer) return;
    for (int k = 0; k < leaf->numSurfaces; k++) {
        clipPatch_t *patch = cmMap.surfaces[leaf->surfaces[k]];
        if (!patch) continue;
        if (!CM_FirstMeetingOfPatch<kOwn>(tw, leaf->surfaces[k], patch)) continue;
        if (!(patch->contents & tw->contents)) continue;
        if (CM_PositionTestPatch(tw, patch->pc)) {
            tw->trace.startSolid = tw->trace.allSolid = 1;
            tw->trace.fraction = 0;
            return;
        }
    }
}

void CM_PositionTestLeaf(traceJob_t *tw, const clipLeaf_t *leaf) {
    if (tw->thread) {
        CM_PositionTestLeafOf<false>(tw, leaf);
    } else {
        CM_PositionTestLeafOf<true>(tw, leaf);
    }
}

static void CM_PositionTestWorld(traceJob_t *tw) {
    int leafs[CM_MAX_POSITION_LEAFS];
    vec3_t mins, maxs;
    for (int i = 0; i < 3; i++) {
        mins[i] = tw->start[i] + tw->size[0][i] - 1;
        maxs[i] = tw->start[i] + tw->size[1][i] + 1;
    }
    int count = CM_LeafsInBox(mins, maxs, leafs, CM_MAX_POSITION_LEAFS, nullptr);
    CM_AdvanceCheckCount(tw->thread);
    for (int i = 0; i < count; i++) {
        CM_PositionTestLeaf(tw, &cmMap.leafs[leafs[i]]);
        if (tw->trace.allSolid) break;
    }
}

// ---------------------------------------------------------------------------
// Sweeps

// What is swept: chosen once per trace (CM_WalkFor below), not at every
// side of every brush.
enum class cmSweptShape_t { BOX, POINT, CAPSULE };

template <bool kOwn, cmSweptShape_t kShape>
static void CM_ClipTraceToBrushAs(traceJob_t *tw, const clipBrush_t *brush) {
    if (!brush->numSides) return;
    if constexpr (kOwn) {
        cm_brushTraces++;
    } else {
        tw->thread->brushTraces++;
    }

    float enterFrac = -1.0f, leaveFrac = 1.0f;
    int getout = 0, startout = 0;
    const clipPlane_t *clipplane = nullptr;
    const clipBrushSide_t *leadside = nullptr;

    for (int i = 0; i < brush->numSides; i++) {
        const clipBrushSide_t *side = &brush->sides[i];
        const clipPlane_t *plane = side->plane;
        float d1, d2;
        if constexpr (kShape == cmSweptShape_t::CAPSULE) {
            // Push the plane out by the radius and test from the sphere
            // centre that lies furthest behind it.
            float dist = plane->dist + tw->sphere.radius;
            float t = Vec3_Dot(plane->normal, tw->sphere.offset);
            vec3_t startp, endp;
            if (t > 0) {
                Vec3_Subtract(tw->start, tw->sphere.offset, startp);
                Vec3_Subtract(tw->end, tw->sphere.offset, endp);
            } else {
                Vec3_Add(tw->start, tw->sphere.offset, startp);
                Vec3_Add(tw->end, tw->sphere.offset, endp);
            }
            d1 = Vec3_Dot(startp, plane->normal) - dist;
            d2 = Vec3_Dot(endp, plane->normal) - dist;
        } else if constexpr (kShape == cmSweptShape_t::POINT) {
            // A point is its own corner: the corner's offset is 0 (a zero
            // whose sign no test below can see).
            d1 = Vec3_Dot(tw->start, plane->normal) - plane->dist;
            d2 = Vec3_Dot(tw->end, plane->normal) - plane->dist;
        } else {
            // The box corner furthest behind the plane decides.
            float dist = plane->dist - Vec3_Dot(tw->offsets[plane->signbits], plane->normal);
            d1 = Vec3_Dot(tw->start, plane->normal) - dist;
            d2 = Vec3_Dot(tw->end, plane->normal) - dist;
        }

        if (d2 > 0) getout = 1;  // the end point is not in solid
        if (d1 > 0) {
            startout = 1;
            // Completely in front of this side: the brush is missed.
            if (d2 >= CM_SURFACE_CLIP_EPSILON || d2 >= d1) return;
        }
        if (d1 <= 0 && d2 <= 0) continue;  // behind this side all the way

        if (d1 > d2) {
            // Entering the brush.
            float f = (d1 - CM_SURFACE_CLIP_EPSILON) / (d1 - d2);
            if (f < 0) f = 0;
            if (f > enterFrac) {
                enterFrac = f;
                clipplane = plane;
                leadside = side;
            }
        } else {
            // Leaving it.
            float f = (d1 + CM_SURFACE_CLIP_EPSILON) / (d1 - d2);
            if (f > 1) f = 1;
            if (f < leaveFrac) leaveFrac = f;
        }
    }

    if (!startout) {
        // The start is inside this brush.
        tw->trace.startSolid = 1;
        if (!getout) {
            tw->trace.allSolid = 1;
            tw->trace.fraction = 0;
        }
        return;
    }

    if (enterFrac < leaveFrac && enterFrac > -1 && enterFrac < tw->trace.fraction && clipplane) {
        if (enterFrac < 0) enterFrac = 0;
        tw->trace.fraction = enterFrac;
        tw->trace.plane = *clipplane;
        tw->trace.surfaceFlags = leadside->surfaceFlags;
        tw->trace.contents = brush->contents;
    }
}

// Calls walk<kOwn, shape>() for the trace's thread and shape.
template <template <bool, cmSweptShape_t> class walk_t, class... args_t>
static inline void CM_WalkFor(traceJob_t *tw, args_t... args) {
    if (tw->thread) {
        if (tw->sphere.use) {
            walk_t<false, cmSweptShape_t::CAPSULE>::Run(tw, args...);
        } else if (tw->isPoint) {
            walk_t<false, cmSweptShape_t::POINT>::Run(tw, args...);
        } else {
            walk_t<false, cmSweptShape_t::BOX>::Run(tw, args...);
        }
    } else if (tw->sphere.use) {
        walk_t<true, cmSweptShape_t::CAPSULE>::Run(tw, args...);
    } else if (tw->isPoint) {
        walk_t<true, cmSweptShape_t::POINT>::Run(tw, args...);
    } else {
        walk_t<true, cmSweptShape_t::BOX>::Run(tw, args...);
    }
}

// One brush of a leaf's run, met by the sweep: false once the sweep can go
// no further.
template <bool kOwn, cmSweptShape_t kShape>
static inline bool CM_ClipTraceToLeafBrush(traceJob_t *tw, int brushNum) {
    if (!CM_FirstMeetingOfBrush<kOwn>(tw, brushNum)) return true;
    const clipBrush_t *b = &cmMap.brushes[brushNum];
    if (!(b->contents & tw->contents)) return true;
    CM_ClipTraceToBrushAs<kOwn, kShape>(tw, b);
    return tw->trace.fraction != 0;
}

// The sweep's start and end, its reach and the margin: set once per world
// sweep for the leaf indexes, which take it only when every number is
// finite and well inside the range where the margin outweighs rounding.
template <cmSweptShape_t kShape>
static void CM_PrepareLeafIndexes(traceJob_t *tw) {
    tw->leafIndexPrepared = 1;
    tw->useLeafIndex = 0;
    if (cm_walkEveryLeafBrush) return;
    for (int k = 0; k < 3; k++) {
        float reach = 0;
        if constexpr (kShape == cmSweptShape_t::CAPSULE) {
            reach = std::fabs(tw->sphere.offset[k]) + tw->sphere.radius;
        } else if constexpr (kShape == cmSweptShape_t::BOX) {
            reach = std::fmax(std::fabs(tw->size[0][k]), std::fabs(tw->size[1][k]));
        }
        if (!(std::fabs(tw->start[k]) <= CM_LEAF_INDEX_RANGE) || !(std::fabs(tw->end[k]) <= CM_LEAF_INDEX_RANGE) ||
            !(reach <= CM_LEAF_INDEX_RANGE)) {
            return;
        }
        tw->cullReach[k] = reach + CM_LEAF_INDEX_MARGIN;
        const float move = tw->end[k] - tw->start[k];
        // Along an axis it hardly moves, the start stands for the whole
        // sweep (the margin covers the difference).
        tw->cullStill[k] = std::fabs(move) < 1.0f / 1024;
        tw->cullInverse[k] = tw->cullStill[k] ? 0 : 1 / move;
    }
    tw->useLeafIndex = 1;
}

// Whether the sweep comes within its reach and the margin of the box at
// any point between its start and end.
static inline bool CM_SweepNearsBox(const traceJob_t *tw, const vec3_t mins, const vec3_t maxs) {
    // The axes it hardly moves along first: the cheapest test, and the one
    // that sets a level sweep apart from the ground below it.
    for (int k = 0; k < 3; k++) {
        if (tw->cullStill[k] &&
            (tw->start[k] < mins[k] - tw->cullReach[k] || tw->start[k] > maxs[k] + tw->cullReach[k])) {
            return false;
        }
    }
    float enter = 0, leave = 1;
    for (int k = 0; k < 3; k++) {
        if (tw->cullStill[k]) continue;
        const float lo = mins[k] - tw->cullReach[k], hi = maxs[k] + tw->cullReach[k];
        float t0 = (lo - tw->start[k]) * tw->cullInverse[k], t1 = (hi - tw->start[k]) * tw->cullInverse[k];
        if (tw->cullInverse[k] < 0) std::swap(t0, t1);
        if (t0 > enter) enter = t0;
        if (t1 < leave) leave = t1;
        if (enter > leave) return false;
    }
    return true;
}

// The brushes of an indexed leaf that the sweep comes near, in the order
// of the leaf's run: false once the sweep can go no further.
template <bool kOwn, cmSweptShape_t kShape>
static bool CM_ClipTraceToIndexedLeaf(traceJob_t *tw, const clipLeaf_t *leaf) {
    for (int c = 0; c < leaf->index->numChunks; c++) {
        const clipLeafChunk_t &chunk = leaf->index->chunks[c];
        uint64_t nearby[CM_LEAF_CHUNK_BRUSHES / 64];
        const int words = (chunk.count + 63) / 64;
        std::memset(nearby, 0, static_cast<size_t>(words) * sizeof(uint64_t));
        for (int u = 0; u < chunk.numUnbounded; u++) {
            nearby[chunk.unbounded[u] >> 6] |= uint64_t{1} << (chunk.unbounded[u] & 63);
        }
        if (chunk.nodes) {
            int stack[CM_LEAF_TREE_STACK];
            int depth = 0;
            stack[depth++] = 0;
            while (depth) {
                const int n = stack[--depth];
                const clipBoxNode_t &node = chunk.nodes[n];
                if (!CM_SweepNearsBox(tw, node.mins, node.maxs)) continue;
                if (node.child < 0) {
                    const int slot = -1 - node.child;
                    nearby[slot >> 6] |= uint64_t{1} << (slot & 63);
                } else if (depth + 2 > CM_LEAF_TREE_STACK) {
                    // Deeper than a balanced tree gets: every brush of the
                    // chunk is near enough.
                    std::memset(nearby, 0xff, static_cast<size_t>(words) * sizeof(uint64_t));
                    if (chunk.count & 63) nearby[words - 1] = (uint64_t{1} << (chunk.count & 63)) - 1;
                    break;
                } else {
                    stack[depth++] = node.child;
                    stack[depth++] = n + 1;
                }
            }
        }
        for (int w = 0; w < words; w++) {
            for (uint64_t bits = nearby[w]; bits; bits &= bits - 1) {
                const int slot = w * 64 + std::countr_zero(bits);
                if (!CM_ClipTraceToLeafBrush<kOwn, kShape>(tw, leaf->brushes[chunk.first + slot])) return false;
            }
        }
    }
    return true;
}

template <bool kOwn, cmSweptShape_t kShape>
static void CM_ClipTraceToLeafOf(traceJob_t *tw, const clipLeaf_t *leaf) {
    if (!kOwn && CM_IsThreadBoxLeaf(tw, leaf)) {
        if (tw->thread->boxBrush.contents & tw->contents) {
            CM_ClipTraceToBrushAs<kOwn, kShape>(tw, &tw->thread->boxBrush);
        }
        return;
    }
    // Only world leafs have indexes, and only world sweeps reach them.
    if (leaf->index && !tw->leafIndexPrepared) CM_PrepareLeafIndexes<kShape>(tw);
    if (leaf->index && tw->useLeafIndex) {
        if (!CM_ClipTraceToIndexedLeaf<kOwn, kShape>(tw, leaf)) return;
    } else {
        for (int k = 0; k < leaf->numBrushes; k++) {
            if (!CM_ClipTraceToLeafBrush<kOwn, kShape>(tw, leaf->brushes[k])) return;
        }
    }

    if (cm_noCurves && cm_noCurves->integer) return;
    for (int k = 0; k < leaf->numSurfaces; k++) {
        clipPatch_t *patch = cmMap.surfaces[leaf->surfaces[k]];
        if (!patch) continue;
        if (!CM_FirstMeetingOfPatch<kOwn>(tw, leaf->surfaces[k], patch)) continue;
        if (!(patch->contents & tw->contents)) continue;
        if constexpr (kOwn) {
            cm_patchTraces++;
        } else {
            tw->thread->patchTraces++;
        }
        float oldFrac = tw->trace.fraction;
        CM_ClipTraceToPatch(tw, patch->pc);
        if (tw->trace.fraction < oldFrac) {
            tw->trace.surfaceFlags = patch->surfaceFlags;
            tw->trace.contents = patch->contents;
        }
        if (!tw->trace.fraction) return;
    }
}

template <bool kOwn, cmSweptShape_t kShape>
struct cmLeafSweep_t {
    static void Run(traceJob_t *tw, const clipLeaf_t *leaf) { CM_ClipTraceToLeafOf<kOwn, kShape>(tw, leaf); }
};

void CM_ClipTraceToLeaf(traceJob_t *tw, const clipLeaf_t *leaf) { CM_WalkFor<cmLeafSweep_t>(tw, leaf); }

template <bool kOwn, cmSweptShape_t kShape>
static void CM_SweepTraceThroughNodes(traceJob_t *tw, int num, float p1f, float p2f, const vec3_t p1,
                                      const vec3_t p2) {
    if (tw->trace.fraction <= p1f) return;  // already hit something nearer

    if (num < 0) {
        CM_ClipTraceToLeafOf<kOwn, kShape>(tw, &cmMap.leafs[-1 - num]);
        return;
    }

    const clipNode_t *node = &cmMap.nodes[num];
    const clipPlane_t *plane = node->plane;
    float t1, t2, offset;
    if (plane->type < PLANE_NON_AXIAL) {
        t1 = p1[plane->type] - plane->dist;
        t2 = p2[plane->type] - plane->dist;
        offset = tw->extents[plane->type];
    } else {
        t1 = Vec3_Dot(plane->normal, p1) - plane->dist;
        t2 = Vec3_Dot(plane->normal, p2) - plane->dist;
        offset = tw->isPoint ? 0 : CM_NONAXIAL_ALLOWANCE;
    }

    // Entirely on one side: descend that side only.
    if (t1 >= offset + 1 && t2 >= offset + 1) {
        CM_SweepTraceThroughNodes<kOwn, kShape>(tw, node->children[0], p1f, p2f, p1, p2);
        return;
    }
    if (t1 < -offset - 1 && t2 < -offset - 1) {
        CM_SweepTraceThroughNodes<kOwn, kShape>(tw, node->children[1], p1f, p2f, p1, p2);
        return;
    }

    // Split the segment, the near side first.
    int side;
    float frac, frac2;
    if (t1 < t2) {
        float idist = 1.0f / (t1 - t2);
        side = 1;
        frac2 = (t1 + offset + CM_SURFACE_CLIP_EPSILON) * idist;
        frac = (t1 - offset + CM_SURFACE_CLIP_EPSILON) * idist;
    } else if (t1 > t2) {
        float idist = 1.0f / (t1 - t2);
        side = 0;
        frac2 = (t1 - offset - CM_SURFACE_CLIP_EPSILON) * idist;
        frac = (t1 + offset + CM_SURFACE_CLIP_EPSILON) * idist;
    } else {
        side = 0;
        frac = 1;
        frac2 = 0;
    }

    if (frac < 0) frac = 0;
    if (frac > 1) frac = 1;
    float midf = p1f + (p2f - p1f) * frac;
    vec3_t mid;
    for (int i = 0; i < 3; i++) mid[i] = p1[i] + frac * (p2[i] - p1[i]);
    CM_SweepTraceThroughNodes<kOwn, kShape>(tw, node->children[side], p1f, midf, p1, mid);

    if (frac2 < 0) frac2 = 0;
    if (frac2 > 1) frac2 = 1;
    midf = p1f + (p2f - p1f) * frac2;
    for (int i = 0; i < 3; i++) mid[i] = p1[i] + frac2 * (p2[i] - p1[i]);
    CM_SweepTraceThroughNodes<kOwn, kShape>(tw, node->children[side ^ 1], midf, p2f, mid, p2);
}

template <bool kOwn, cmSweptShape_t kShape>
struct cmWorldSweep_t {
    static void Run(traceJob_t *tw) { CM_SweepTraceThroughNodes<kOwn, kShape>(tw, 0, 0, 1, tw->start, tw->end); }
};

// ---------------------------------------------------------------------------
// A box trace against the capsule model: the trace box becomes the temporary
// box and the capsule becomes the trace, so the brush code does the work.

[[maybe_unused]] static void CM_ExchangeBoxAndCapsule(traceJob_t *tw, clipModelHandle_t model) {
    vec3_t mins, maxs, offset;
    CM_ModelExtents(model, mins, maxs);
    for (int i = 0; i < 3; i++) offset[i] = (mins[i] + maxs[i]) * 0.5f;
    tw->sphere.use = 1;
    tw->sphere.radius = maxs[0] - offset[0];
    tw->sphere.halfheight = maxs[2] - offset[2];
    if (tw->sphere.radius > tw->sphere.halfheight) tw->sphere.radius = tw->sphere.halfheight;
    Vec3_Set(tw->sphere.offset, 0, 0, tw->sphere.halfheight - tw->sphere.radius);
    Vec3_Subtract(tw->start, offset, tw->start);
    Vec3_Subtract(tw->end, offset, tw->end);
    CM_MakeBoxModel(tw->size[0], tw->size[1], 0);
}

// The temporary box of the tracing thread.
[[maybe_unused]] static const clipModel_t *CM_BoxModel(const traceJob_t *tw) { return &CM_ThreadBox(tw->thread)->model; }

// ---------------------------------------------------------------------------
// The core

// The single-player program has no capsule-against-capsule case.
static constexpr bool kCapsuleModelIsABox = zaln::kIsSinglePlayer;

void CM_RunTrace(traceResult_t *result, const vec3_t start, const vec3_t end, const vec3_t mins, const vec3_t maxs,
                 clipModelHandle_t model, const vec3_t origin, int contentMask, int capsule,
                 const traceSphere_t *sphere) {
    // With no map loaded the world has no model record; its traces return
    // untouched below.
    const clipModel_t *cmod = model == 0 && !cmMap.numSubModels ? nullptr : CM_ClipHandleToModel(model);
    cmTraceThread_t *thread = CM_TracingThread();
    CM_AdvanceCheckCount(thread);
    if (thread) {
        thread->traces++;
    } else {
        cm_traces++;
    }

    traceJob_t tw;
    std::memset(&tw, 0, sizeof(tw));
    tw.thread = thread;
    tw.trace.fraction = 1;
    Vec3_Copy(origin, tw.modelOrigin);

    if (!cmMap.numNodes) {
        *result = tw.trace;
        return;
    }

    static const vec3_t zero = {0, 0, 0};
    if (!mins) mins = zero;
    if (!maxs) maxs = zero;

    // Centre the box: the trace runs with symmetric half sizes.
    vec3_t offset;
    for (int i = 0; i < 3; i++) {
        offset[i] = (mins[i] + maxs[i]) * 0.5f;
        tw.size[0][i] = mins[i] - offset[i];
        tw.size[1][i] = maxs[i] - offset[i];
        tw.start[i] = start[i] + offset[i];
        tw.end[i] = end[i] + offset[i];
    }
    tw.contents = contentMask;

    if (sphere) {
        tw.sphere = *sphere;
    } else {
        tw.sphere.use = capsule;
        tw.sphere.radius = tw.size[1][0] > tw.size[1][2] ? tw.size[1][2] : tw.size[1][0];
        tw.sphere.halfheight = tw.size[1][2];
        Vec3_Set(tw.sphere.offset, 0, 0, tw.size[1][2] - tw.sphere.radius);
    }

    // The single-player program traces the temporary box and capsule models
    // as boxes, and every other model as it is.
    if constexpr (kCapsuleModelIsABox) {
        if (model == BOX_CLIP_HANDLE || model == CAPSULE_CLIP_HANDLE) tw.sphere.use = 0;
    }

    // offsets[signbits] is the corner that lies furthest behind a plane of
    // those sign bits.
    for (int i = 0; i < 8; i++) {
        for (int j = 0; j < 3; j++) tw.offsets[i][j] = tw.size[(i >> j) & 1][j];
    }

    if (tw.sphere.use) {
        // The capsule's own bounds: its sphere centres lie at +/- offset, so
        // on each axis it reaches that far plus the radius (an upright one
        // the radius across and its half height up and down). The position
        // test takes these bounds for the brushes' six axial sides, so a
        // reach as wide as the capsule is tall would find it inside a wall
        // it rests beside.
        for (int i = 0; i < 3; i++) {
            float reach = std::fabs(tw.sphere.offset[i]) + tw.sphere.radius;
            float lo = tw.start[i] < tw.end[i] ? tw.start[i] : tw.end[i];
            float hi = tw.start[i] < tw.end[i] ? tw.end[i] : tw.start[i];
            tw.bounds[0][i] = lo - reach;
            tw.bounds[1][i] = hi + reach;
        }
    } else {
        for (int i = 0; i < 3; i++) {
            if (tw.start[i] < tw.end[i]) {
                tw.bounds[0][i] = tw.start[i] + tw.size[0][i];
                tw.bounds[1][i] = tw.end[i] + tw.size[1][i];
            } else {
                tw.bounds[0][i] = tw.end[i] + tw.size[0][i];
                tw.bounds[1][i] = tw.start[i] + tw.size[1][i];
            }
        }
    }

    if (Vec3_Equal(tw.start, tw.end)) {
        // A position test.
        if (model == 0) {
            CM_PositionTestWorld(&tw);
        } else if constexpr (kCapsuleModelIsABox) {
            CM_PositionTestLeaf(&tw, &cmod->leaf);
        } else {
            if (model == CAPSULE_CLIP_HANDLE && cmod == CM_BoxModel(&tw)) {
                if (tw.sphere.use) {
                    CM_PositionTestCapsules(&tw, model);
                } else {
                    CM_ExchangeBoxAndCapsule(&tw, model);
                    CM_PositionTestLeaf(&tw, &CM_BoxModel(&tw)->leaf);
                }
            } else {
                CM_PositionTestLeaf(&tw, &cmod->leaf);
            }
        }
    } else {
        if (tw.size[0][0] == 0 && tw.size[0][1] == 0 && tw.size[0][2] == 0) {
            tw.isPoint = 1;
            Vec3_Clear(tw.extents);
        } else {
            tw.isPoint = 0;
            Vec3_Copy(tw.size[1], tw.extents);
        }

        if (model == 0) {
            CM_WalkFor<cmWorldSweep_t>(&tw);
        } else if constexpr (kCapsuleModelIsABox) {
            CM_ClipTraceToLeaf(&tw, &cmod->leaf);
        } else {
            if (model == CAPSULE_CLIP_HANDLE && cmod == CM_BoxModel(&tw)) {
                if (tw.sphere.use) {
                    CM_SweepCapsuleAgainstCapsule(&tw, model);
                } else {
                    CM_ExchangeBoxAndCapsule(&tw, model);
                    CM_ClipTraceToLeaf(&tw, &CM_BoxModel(&tw)->leaf);
                }
            } else {
                CM_ClipTraceToLeaf(&tw, &cmod->leaf);
            }
        }
    }

    // The end position from the caller's points, not the centred ones.
    if (tw.trace.fraction == 1) {
        Vec3_Copy(end, tw.trace.endPos);
    } else {
        for (int i = 0; i < 3; i++) tw.trace.endPos[i] = start[i] + tw.trace.fraction * (end[i] - start[i]);
    }
    *result = tw.trace;
}

void CM_SweepBox(traceResult_t *result, const vec3_t start, const vec3_t end, const vec3_t mins, const vec3_t maxs,
                 clipModelHandle_t model, int contentMask, int capsule) {
    static const vec3_t origin = {0, 0, 0};
    CM_RunTrace(result, start, end, mins, maxs, model, origin, contentMask, capsule, nullptr);
}

static bool CM_AnglesAreZero(const vec3_t angles) { return !angles[0] && !angles[1] && !angles[2]; }

void CM_SweepBoxTransformed(traceResult_t *result, const vec3_t start, const vec3_t end, const vec3_t mins,
                            const vec3_t maxs, clipModelHandle_t model, int contentMask, const vec3_t origin,
                            const vec3_t angles, int capsule) {
    static const vec3_t zero = {0, 0, 0};
    if (!mins) mins = zero;
    if (!maxs) maxs = zero;

    vec3_t offset, symetricSize[2], startL, endL;
    for (int i = 0; i < 3; i++) {
        offset[i] = (mins[i] + maxs[i]) * 0.5f;
        symetricSize[0][i] = mins[i] - offset[i];
        symetricSize[1][i] = maxs[i] - offset[i];
        startL[i] = start[i] + offset[i] - origin[i];
        endL[i] = end[i] + offset[i] - origin[i];
    }

    // The box model has no orientation of its own.
    bool rotated = model != BOX_CLIP_HANDLE && !CM_AnglesAreZero(angles);
    vec3_t axis[3];
    if (rotated) Angles_BuildAxis(angles, axis);

    traceSphere_t sphere;
    sphere.use = capsule;
    sphere.radius = symetricSize[1][0] > symetricSize[1][2] ? symetricSize[1][2] : symetricSize[1][0];
    sphere.halfheight = symetricSize[1][2];
    float t = sphere.halfheight - sphere.radius;
    if (rotated) {
        Vec3_Set(sphere.offset, axis[0][2] * t, -axis[1][2] * t, axis[2][2] * t);
        vec3_t v;
        Vec3_Copy(startL, v);
        Vec3_Set(startL, Vec3_Dot(axis[0], v), Vec3_Dot(axis[1], v), Vec3_Dot(axis[2], v));
        Vec3_Copy(endL, v);
        Vec3_Set(endL, Vec3_Dot(axis[0], v), Vec3_Dot(axis[1], v), Vec3_Dot(axis[2], v));
    } else {
        Vec3_Set(sphere.offset, 0, 0, t);
    }

    traceResult_t trace;
    CM_RunTrace(&trace, startL, endL, symetricSize[0], symetricSize[1], model, origin, contentMask, capsule, &sphere);

    if (rotated && trace.fraction != 1.0f) {
        // The plane normal back to world axes; the distance stays.
        vec3_t n;
        Vec3_Copy(trace.plane.normal, n);
        for (int i = 0; i < 3; i++) {
            trace.plane.normal[i] = axis[0][i] * n[0] + axis[1][i] * n[1] + axis[2][i] * n[2];
        }
    }

    for (int i = 0; i < 3; i++) trace.endPos[i] = start[i] + trace.fraction * (end[i] - start[i]);
    *result = trace;
}

// ---------------------------------------------------------------------------
// Contents

int CM_ContentsAtPoint(const vec3_t p, clipModelHandle_t model) {
    if (!cmMap.numNodes) return 0;

    const clipLeaf_t *leaf;
    if (model) {
        leaf = &CM_ClipHandleToModel(model)->leaf;
    } else {
        leaf = &cmMap.leafs[CM_LeafAtPointFromNode(p, 0)];
    }
    cmTraceThread_t *thread = model == BOX_CLIP_HANDLE || model == CAPSULE_CLIP_HANDLE ? CM_TracingThread() : nullptr;

    int contents = 0;
    for (int k = 0; k < leaf->numBrushes; k++) {
        const clipBrush_t *b = thread ? &thread->boxBrush : &cmMap.brushes[leaf->brushes[k]];
        int i;
        for (i = 0; i < b->numSides; i++) {
            const clipPlane_t *plane = b->sides[i].plane;
            if (Vec3_Dot(p, plane->normal) > plane->dist) break;
        }
        if (i == b->numSides) contents |= b->contents;
    }
    return contents;
}

int CM_ContentsAtPointTransformed(const vec3_t p, clipModelHandle_t model, const vec3_t origin,
                                  const vec3_t angles) {
    vec3_t local;
    Vec3_Subtract(p, origin, local);
    if (model != BOX_CLIP_HANDLE && !CM_AnglesAreZero(angles)) {
        vec3_t forward, right, up, v;
        Angles_ToVectors(angles, forward, right, up);
        Vec3_Copy(local, v);
        local[0] = Vec3_Dot(v, forward);
        local[1] = -Vec3_Dot(v, right);
        local[2] = Vec3_Dot(v, up);
    }
    return CM_ContentsAtPoint(local, model);
}
