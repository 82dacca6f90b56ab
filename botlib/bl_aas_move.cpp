// Movement prediction over the areas of the current world: a simplified
// player physics (gravity, friction, acceleration, stepping up, sliding)
// that stops at the events a caller asks for, and the ground, ladder and
// jump helpers built on the same settings.
#include <cmath>

#include "botlib/bl_aas_local.h"

// Simulates a player box frame by frame through the current world and reports where, when and why
// it stopped. Each frame applies gravity, friction and the commanded acceleration, moves the box
// by repeated traces that step up or slide, and then tests the events asked for. The ground state
// found at the end of a frame steers the next one. The jump, drop and ladder helpers answer
// narrower questions. Most of the code reads the shared aasPhysics settings, so AAS_InitPhysics
// has to run before it.
aasPhysicsSettings_t aasPhysics;

namespace {

float Dot(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void Copy(const float *from, float *to) {
    for (int i = 0; i < 3; i++) to[i] = from[i];
}

const float kUp[3] = {0, 0, 1};

// The plane a trace stopped on, or none when the number is not a plane.
const aasPlane_t *TracePlane(const aasTraceResult_t &trace) { return AAS_PlaneByNumber(trace.planenum); }

// Without a plane the result is 0, the same as for a vertical wall, so the steepness tests fail.
float PlaneUp(const aasTraceResult_t &trace) {
    const aasPlane_t *plane = TracePlane(trace);
    return plane ? Dot(plane->normal, kUp) : 0;
}

// Removes the part of v along n one component at a time, each step using
// the components already changed.
void ClipAlong(float *v, const float *n) {
    // The dot product is taken afresh for each component, so the order matters. With v (0, 0, -10)
    // and n (0.6, 0, 0.8) the result is (4.8, 0, -5.904), where a single projection would give
    // (4.8, 0, -3.6). For a normal along one axis both agree.
    for (int i = 0; i < 3; i++) v[i] -= n[i] * Dot(v, n);
}

bool GroundBelow(const float *p, int presence, int passent) {
    const float down[3] = {p[0], p[1], p[2] - 10};
    const aasTraceResult_t trace = AAS_TraceBoundingBox(p, down, presence, passent);
    // The single-player program counts a box stuck in solid as standing.
    if constexpr (zaln::kIsSinglePlayer) {
        if (trace.startsolid) return true;
    }
    // Ground is a surface hit within 10 units whose normal points up by at least maxsteepness:
    // with 0.7, a slope with normal z 0.8 carries the box and a wall with 0 does not.
    return !trace.startsolid && trace.fraction < 1 && p[2] - trace.endpos[2] <= 10 &&
           PlaneUp(trace) >= aasPhysics.maxsteepness;
}

int AreaContentsAt(const float *p) {
    const int area = AAS_PointAreaNum(p);
    return area ? AAS_SETTINGS(aasWorld)[area].contents : 0;
}

}  // namespace

// Until this has run the settings are all zero, and AAS_JumpHorizontalSpeed would divide by a zero
// gravity.
void AAS_InitPhysics() {
    aasPhysicsSettings_t &s = aasPhysics;
    s.friction = 6;
    s.stopspeed = 100;
    s.gravity = 800;
    s.waterfriction = 1;
    s.watergravity = 400;
    s.maxvelocity = 320;
    s.maxwalkvelocity = 300;
    s.maxcrouchvelocity = 100;
    s.maxswimvelocity = 150;
    s.walkaccel = 10;
    s.airaccel = 1;
    s.swimaccel = 4;
    s.maxstepheight = 18;
    // Compared with the z of a unit normal, so a larger value means flatter ground; 0.7 is a slope
    // of about 45 degrees.
    s.maxsteepness = 0.7f;
    s.maxwaterjumpheight = 17;
    s.maxbarrierheight = 44.7625f;
    s.jumpvelocity = 270;
}

// Returns 1 with the result in move, or 0 when a frame could not be resolved. Inside, v is the
// distance covered per frame, not per second, and onground is reused as running state: the
// caller's value counts only until the first frame updates it.
int AAS_PredictMovement(aasClientMove_t *move, int entnum, const float *origin, int presencetype, int onground,
                        const float *velocity, const float *cmdmove, int cmdframes, int maxframes, float frametime,
                        int stopevent, int stopareanum, int visualize) {
    const aasPhysicsSettings_t &phys = aasPhysics;
    // Written as a negation so that NaN falls back to 0.1 as well as zero and negative values.
    if (!(frametime > 0)) frametime = 0.1f;
    *move = aasClientMove_t{};
    const float jumpspeed = phys.jumpvelocity * frametime;
    float p[3], v[3];
    Copy(origin, p);
    p[2] += 0.25f;
    // From units per second to units per frame: 300 at a frametime of 0.1 becomes 30. The finish
    // lambda divides by frametime again.
    for (int i = 0; i < 3; i++) v[i] = velocity[i] * frametime;
    int lastjumpframe = -1;
    int presence = presencetype;
    aasTraceResult_t trace{};

    // Fills the result from the running state. An event in frame n reports n frames, so one in the
    // first frame gives time 0.
    auto finish = [&](int event, int n) {
        Copy(p, move->endpos);
        move->trace.startsolid = trace.startsolid;
        move->trace.fraction = trace.fraction;
        Copy(trace.endpos, move->trace.endpos);
        move->trace.ent = trace.ent;
        move->trace.lastarea = trace.lastarea;
        move->trace.area = trace.area;
        move->trace.planenum = trace.planenum;
        move->stopevent = event;
        move->presencetype = presence;
        move->time = static_cast<float>(n) * frametime;
        move->frames = n;
        for (int i = 0; i < 3; i++) move->velocity[i] = v[i] / frametime;
        return 1;
    };

    // With no frame to run, the velocity is handed back as given and the trace stays zeroed.
    if (maxframes < 1) {
        Copy(p, move->endpos);
        Copy(velocity, move->velocity);
        move->presencetype = presence;
        return 1;
    }

    for (int n = 0; n < maxframes; n++) {
        // Kept for the gap test, which puts the box back where the frame began.
        const float frameStart[3] = {p[0], p[1], p[2]};
        const float below[3] = {p[0], p[1], p[2] - 2};
        // The mask joins the three bits tested one by one further down: 8 for lava, 0x10 for slag
        // and 0x20 for water. The point lies 2 units below the position.
        const bool swimming = (blImport.PointContents(below) & 0x38) != 0;
        const float g = swimming ? phys.watergravity : phys.gravity;
        // At a frametime of 0.1 this takes 8 units per frame off v[2], or 4 while swimming.
        v[2] -= g * 0.1f * frametime;

        // A body that jumps leaves the ground in this frame and keeps its
        // speed, as the arc a jump is planned with does.
        const bool jumps = n < cmdframes && onground && !swimming && cmdmove[2] > 1;
        if ((onground || swimming) && !jumps) {
            const float f = swimming ? phys.friction : phys.waterfriction;
            const float s = std::sqrt(v[0] * v[0] + v[1] * v[1]) / frametime;
            // A body at rest is skipped, as the scale below divides by its speed.
            if (s != 0) {
                // Below stopspeed the loss is worked out as if the body moved at stopspeed, so a
                // slow one comes to a full stop instead of creeping. The floor at 0 keeps the
                // scale from reversing the motion.
                float fresh = s - (phys.stopspeed > s ? phys.stopspeed : s) * frametime * f;
                if (fresh < 0) fresh = 0;
                v[0] *= fresh / s;
                v[1] *= fresh / s;
            }
        }

        bool crouching = false;
        // The command acts only in the first cmdframes frames; after that the body coasts.
        if (n < cmdframes) {
            float wish[3];
            Copy(cmdmove, wish);
            float cap = phys.maxwalkvelocity, accel = phys.airaccel;
            bool jumped = false;
            if (onground) {
                if (cmdmove[2] < -300) {
                    crouching = true;
                    cap = phys.maxcrouchvelocity;
                }
                if (!swimming && cmdmove[2] > 1) {
                    lastjumpframe = n;
                    // This assignment discards the gravity already taken from v[2], so it is
                    // subtracted again. At a frametime of 0.1 the result is 27 - 8 + 5 = 24 units
                    // per frame.
                    v[2] = jumpspeed - g * 0.1f * frametime + 5;
                    wish[2] = 0;
                    accel = phys.airaccel;
                    jumped = true;
                } else {
                    accel = phys.walkaccel;
                }
            }
            if (!jumped) {
                // Only a swimmer keeps the vertical part of the command; on land and in the air it
                // is cleared.
                if (swimming) {
                    cap = phys.maxswimvelocity;
                    accel = phys.swimaccel;
                } else {
                    wish[2] = 0;
                }
            }
            float wishspeed = std::sqrt(Dot(wish, wish));
            if (wishspeed > 0) {
                for (float &w : wish) w /= wishspeed;
            }
            if (wishspeed > cap) wishspeed = cap;
            float u[3];
            for (int i = 0; i < 3; i++) u[i] = v[i] / frametime;
            // Only the speed still lacking along the wished direction is added, so a faster body
            // is not slowed here. From rest at frametime 0.1 with the wish capped at 300, walking
            // gains 10 * 0.1 * 300 = 300 in one frame, and a body in the air gains 30.
            const float add = wishspeed - Dot(u, wish);
            if (add > 0) {
                float amount = accel * frametime * wishspeed;
                if (amount > add) amount = add;
                for (int i = 0; i < 3; i++) u[i] += amount * wish[i];
            }
            for (int i = 0; i < 3; i++) v[i] = u[i] * frametime;
        }

        if (crouching) {
            presence = PRES_CROUCH;
        } else if (presence == PRES_CROUCH && (AAS_PresenceAtPoint(p) & PRES_NORMAL)) {
            presence = PRES_NORMAL;
        }

        float m[3];
        Copy(v, m);
        for (int tries = 0;; tries++) {
            // A box that keeps hitting things gives up after 20 traces; move then holds the zeros
            // set at the start.
            if (tries >= 20) return 0;
            const float end[3] = {p[0] + m[0], p[1] + m[1], p[2] + m[2]};
            trace = AAS_TraceBoundingBox(p, end, presence, entnum);
            if (visualize) {
                if (trace.startsolid) blImport.Print(BPT_MESSAGE, "PredictMovement: start solid\n");
                AAS_DebugLineTemp(p, trace.endpos, 1);
            }
            if (stopevent & STOP_ENTER_AREA) {
                int areas[20];
                float points[20][3];
                // Uses p before it advances, so the areas are those on the stretch just covered,
                // at most 20 of them.
                const int numAreas = AAS_TraceAreas(p, trace.endpos, areas, points, 20);
                for (int i = 0; i < numAreas; i++) {
                    if (areas[i] != stopareanum) continue;
                    Copy(points[i], p);
                    return finish(STOP_ENTER_AREA, n);
                }
            }
            Copy(trace.endpos, p);
            if (!(trace.fraction < 1)) break;
            const aasPlane_t *plane = TracePlane(trace);
            const float zeros[3] = {0, 0, 0};
            // With no plane the zero normal clips nothing, and its zero z sends the hit to the
            // step test like a wall.
            const float *normal = plane ? plane->normal : zeros;
            if ((stopevent & STOP_LAND_IN_AREA) && normal[2] > phys.maxsteepness) {
                // Looks half a unit above the contact point, so the lookup does not fall on the
                // floor plane itself. Velocity is not clipped yet, so the result reports the speed
                // of impact.
                const float above[3] = {p[0], p[1], p[2] + 0.5f};
                if (AAS_PointAreaNum(above) == stopareanum) return finish(STOP_LAND_IN_AREA, n);
            }
            // Stepping up is tried only against exactly vertical planes and not right after a
            // jump: after one in frame 5, frames 5 to 7 are barred and frame 8 is the first
            // allowed.
            if (normal[2] == 0 && (lastjumpframe < 0 || n - lastjumpframe > 2)) {
                // Probes for a step a quarter unit inside the wall, tracing down from
                // maxstepheight above. Starting in solid means the obstacle is too high.
                const float w[3] = {p[0] - 0.25f * normal[0], p[1] - 0.25f * normal[1], p[2] - 0.25f * normal[2]};
                const float top[3] = {w[0], w[1], w[2] + phys.maxstepheight};
                const aasTraceResult_t step = AAS_TraceBoundingBox(top, w, presence, entnum);
                if (!step.startsolid && step.fraction < 1 && PlaneUp(step) > phys.maxsteepness) {
                    // The rest of the move goes on from the top of the step.
                    for (int i = 0; i < 3; i++) m[i] = end[i] - step.endpos[i];
                    m[2] = 0;
                    v[2] = 0;
                    if (visualize && step.endpos[2] - p[2] > 0.125f) {
                        const float raised[3] = {p[0], p[1], step.endpos[2]};
                        AAS_DebugLineTemp(p, raised, 3);
                    }
                    p[2] = step.endpos[2];
                    // Skips the clipping below, so the horizontal speed survives the step.
                    continue;
                }
            }
            const float a = v[2];
            ClipAlong(v, normal);
            ClipAlong(m, normal);
            if (normal[2] > phys.maxsteepness) onground = 1;
            const float b = v[2];
            if (stopevent & STOP_HARD_LANDING) {
                float delta = 0;
                if (a < 0 && b > a) delta = onground ? b - a : a;
                else delta = onground ? b - a : 0;
                // Falling at 70 units per frame onto a flat floor gives delta 70, and 700 * 700 *
                // 0.0001 = 49 stops the move; 60 gives 36 and does not. The limit lies near 63.
                if (delta != 0 && !swimming && (10 * delta) * (10 * delta) * 0.0001f > 40) {
                    return finish(STOP_HARD_LANDING, n);
                }
            }
            v[2] = b;
        }

        // A body rising faster than 10 units per frame is not tested for liquids. After a jump at
        // 24 with frametime 0.1, the next frames have 16 and 8, so an unhindered jump is tested
        // from its third frame.
        if (v[2] <= 10) {
            const float deep[3] = {p[0], p[1], p[2] - 22};
            const int contents = blImport.PointContents(deep);
            const int areaContents = AreaContentsAt(p);
            int event = 0;
            if ((stopevent & STOP_ENTER_LAVA) && ((contents & 8) || (areaContents & AREACONTENTS_LAVA))) {
                event |= STOP_ENTER_LAVA;
            }
            if ((stopevent & STOP_ENTER_SLAG) && ((contents & 0x10) || (areaContents & AREACONTENTS_SLIME))) {
                event |= STOP_ENTER_SLAG;
            }
            if ((stopevent & STOP_ENTER_WATER) && ((contents & 0x20) || (areaContents & AREACONTENTS_WATER))) {
                event |= STOP_ENTER_WATER;
            }
            // Several liquids can be reported at once, so callers have to test stopevent by bit.
            if (event) {
                finish(event, n);
                move->endcontents = static_cast<float>(contents);
                return 1;
            }
        }

        // Decides friction, jumping and walking for the next frame. The events below look only at
        // this state, so STOP_HIT_GROUND also ends a move that was on the ground all along.
        onground = GroundBelow(p, presence, entnum);
        if (onground) {
            if (stopevent & STOP_HIT_GROUND) return finish(STOP_HIT_GROUND, n);
        } else {
            if (stopevent & STOP_LEAVE_GROUND) return finish(STOP_LEAVE_GROUND, n);
            if (stopevent & STOP_GAP) {
                // Traces 44.7625 + 48 units down. A drop of more than 19, the step height plus 1,
                // is a gap unless the lowest point lies in slag or water.
                const float low[3] = {p[0], p[1], p[2] - phys.maxbarrierheight - 48};
                const aasTraceResult_t gap = AAS_TraceBoundingBox(p, low, PRES_CROUCH, -1);
                if (!gap.startsolid && gap.endpos[2] < p[2] - phys.maxstepheight - 1 &&
                    !(blImport.PointContents(low) & 0x30)) {
                    // Reports the position before the frame that went over the edge.
                    Copy(frameStart, p);
                    return finish(STOP_GAP, n);
                }
            }
        }

        const int contents = AreaContentsAt(p);
        if ((stopevent & STOP_JUMP_PAD) && (contents & AREACONTENTS_JUMPPAD)) return finish(STOP_JUMP_PAD, n);
        if ((stopevent & STOP_TELEPORTER) && (contents & AREACONTENTS_TELEPORTER)) return finish(STOP_TELEPORTER, n);
    }
    return finish(0, maxframes);
}

int AAS_StandsOnGround(const float *origin, int presencetype, int passent) {
    return GroundBelow(origin, presencetype, passent) ? 1 : 0;
}

// The origin is untouched when the box starts in solid. Otherwise it takes the trace's end point,
// whether or not a floor stopped it within 100 units.
int AAS_DropToGround(float *origin, const float *mins, const float *maxs) {
    const float end[3] = {origin[0], origin[1], origin[2] - 100};
    botTraceResult_t trace{};
    blImport.Trace(&trace, origin, mins, maxs, end, 0, 1);
    if (trace.startsolid) return 0;
    Copy(trace.endpos, origin);
    return 1;
}

// Divides the horizontal distance by the time in the air: the rise to the top plus the fall to the
// height of end. With zvel 270 and gravity 800 each half of a level jump lasts 0.3375, so 135
// units need a speed of 200.
int AAS_JumpHorizontalSpeed(float zvel, const float *start, const float *end, float *speed) {
    const float g = aasPhysics.gravity;
    const float t0 = zvel / g;
    const float h = 0.5f * g * t0 * t0 + start[2] - end[2];
    // The end lies above the top of the arc; the square root below must not see a negative height.
    if (h < 0) {
        *speed = aasPhysics.maxvelocity;
        return 0;
    }
    const float dx = end[0] - start[0], dy = end[1] - start[1];
    *speed = std::sqrt(dx * dx + dy * dy) / (std::sqrt(h / (0.5f * g)) + t0);
    // The speed is capped and 0 returned: 270 units on that same level jump would need 400, over
    // the limit of 320.
    if (*speed > aasPhysics.maxvelocity) {
        *speed = aasPhysics.maxvelocity;
        return 0;
    }
    return 1;
}

// Finds a spot for a run-up by simulating a short walk from the start straight away from the end.
// Two frames are run, the command acting in the first.
void AAS_JumpRunStart(const botReachability_t *reach, float *runstart) {
    float dir[3] = {reach->start[0] - reach->end[0], reach->start[1] - reach->end[1], 0};
    const float length = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1]);
    if (length > 0) dir[0] /= length, dir[1] /= length;
    const float cmd[3] = {dir[0] * 400, dir[1] * 400, 0};
    const float zero[3] = {0, 0, 0};
    float start[3];
    Copy(reach->start, start);
    start[2] += 1;
    aasClientMove_t move;
    AAS_PredictMovement(&move, -1, start, PRES_NORMAL, 1, zero, cmd, 1, 2, 0.1f,
                        STOP_ENTER_WATER | STOP_ENTER_SLAG | STOP_ENTER_LAVA | STOP_HARD_LANDING | STOP_GAP, 0, 0);
    Copy(move.endpos, runstart);
    // Lava or a hard landing rejects the walk in favour of the raised start. After water, slag or
    // a gap the stopping point is kept.
    if (move.stopevent & (STOP_ENTER_LAVA | STOP_HARD_LANDING)) Copy(start, runstart);
}

int AAS_TouchingLadder(const float *origin, int areanum) {
    aasWorld_t *w = aasWorld;
    if (!w->loaded) return 0;
    int area = AAS_PointAreaNum(origin);
    static const float offsets[4][2] = {{1, 0}, {1, 1}, {-1, 1}, {-1, -1}};
    // When the point itself is in no area, four points around it are tried, and after those the
    // caller's area.
    for (int i = 0; !area && i < 4; i++) {
        const float p[3] = {origin[0] + offsets[i][0], origin[1] + offsets[i][1], origin[2]};
        area = AAS_PointAreaNum(p);
    }
    if (!area) area = areanum;
    if (area <= 0 || area >= w->count[AASLUMP_AREAS]) return 0;
    const aasAreaSettings_t &s = AAS_SETTINGS(w)[area];
    if (!(s.areaflags & AREA_LADDER) || !(s.presencetype & PRES_NORMAL)) return 0;
    const aasArea_t &a = AAS_AREAS(w)[area];
    for (int i = 0; i < a.numfaces; i++) {
        const int32_t listed = AAS_FACEINDEX(w)[a.firstface + i];
        const int facenum = listed < 0 ? -listed : listed;
        const aasFace_t &face = AAS_FACES(w)[facenum];
        if (!(face.faceflags & FACE_LADDER)) continue;
        // A negative entry means the face is seen from behind, so the twin plane with the opposite
        // normal is used. AAS_ValidateWorld has checked that both planes of the pair exist.
        const aasPlane_t *plane = AAS_PlaneByNumber(face.planenum ^ (listed < 0 ? 1 : 0));
        if (plane && std::fabs(Dot(plane->normal, origin) - plane->dist) < 3 && AAS_FaceContainsPoint(facenum, origin, 0.1f)) {
            return 1;
        }
    }
    return 0;
}

void BotLib_FillMoveExports(botLibExports_t *e) { e->PredictMovement = AAS_PredictMovement; }
