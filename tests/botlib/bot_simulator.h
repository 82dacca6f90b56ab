// A headless bot: each frame the library's movement fills the bot's input
// record, the record is turned into a command as the game would, and the
// body is moved one frame by the library's movement prediction. The
// simulator plays the game's part for what the library does not move: lifts
// and bobbing platforms (moved here and handed to the library with
// BotUpdateEntity), jump pads, teleporters and ladders. It needs the
// library's world traces to see the movers: MoverTrace below answers for
// them and leaves the rest to the caller. A host whose game moves its own
// movers clears ownMovers and runs the game's frame in WorldFrame.
#pragma once

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "botlib/be_ea.h"
#include "botlib/bl_aas_local.h"

namespace zaln::test {

class BotSimulator {
public:
    // The prediction's gravity is right for frames of 0.1 s.
    static constexpr float kFrame = 0.1f;
    static constexpr int kBotEntity = 1;
    static constexpr int kBotClient = 1;
    static constexpr float kRunSpeed = 400;  // a command's full speed
    static constexpr float kDegree = 3.14159265f / 180;

    struct mover_t {
        int entity = 0, model = 0, kind = 0;  // 1 lift, 2 bobbing platform
        float mins[3] = {}, maxs[3] = {};     // the model where the map places it
        float offset[3] = {};                  // its displacement from there
        float height = 0, speed = 0;
        int axis = 2;
        int state = 0;  // lift: 0 down, 1 rising, 2 up, 3 lowering
        float waitUntil = 0;
    };
    struct trigger_t {
        float mins[3], maxs[3];
        bool teleport;
        float target[3];  // destination, or the launch velocity of a pad
    };

    explicit BotSimulator(botLibExports_t *exports) : e(exports) { Current() = this; }
    virtual ~BotSimulator() {
        if (Current() == this) Current() = nullptr;
    }

    // Reads the movers and triggers of the loaded map and places the bot
    // (just above the floor point given).
    void Start(const float *from, float time) {
        now = time;
        Copy(from, origin);
        origin[2] += 1;
        Zero(velocity);
        Zero(view);
        presence = PRES_NORMAL;
        handle = e->BotMoveStateAlloc();
        const float zero[3] = {0, 0, 0};
        int nextEntity = 100;
        for (int ent = AAS_BSPEntityNext(0); ent; ent = AAS_BSPEntityNext(ent)) {
            char classname[128] = "", model[128] = "", target[128] = "";
            AAS_BSPEntityValue(ent, "classname", classname, sizeof(classname));
            AAS_BSPEntityValue(ent, "model", model, sizeof(model));
            const int number = model[0] == '*' ? std::atoi(model + 1) : 0;
            float mins[3], maxs[3], unused[3];
            if (number) AAS_BSPModelBounds(number, zero, mins, maxs, unused);
            if (!std::strcmp(classname, "func_plat") || !std::strcmp(classname, "func_bobbing")) {
                if (!ownMovers) continue;
                mover_t m;
                m.entity = nextEntity++;
                m.model = number;
                m.kind = classname[5] == 'p' ? 1 : 2;
                Copy(mins, m.mins);
                Copy(maxs, m.maxs);
                AAS_BSPEntityFloat(ent, "height", &m.height);
                AAS_BSPEntityFloat(ent, "speed", &m.speed);
                int flags = 0;
                AAS_BSPEntityInt(ent, "spawnflags", &flags);
                if (m.kind == 1) {
                    if (!m.height) m.height = maxs[2] - mins[2] - 8;
                    if (!m.speed) m.speed = 200;
                    m.offset[2] = -m.height;  // lifts wait at the bottom
                } else {
                    if (!m.height) m.height = 32;
                    if (!m.speed) m.speed = 4;
                    m.axis = (flags & 1) ? 0 : (flags & 2) ? 1 : 2;
                }
                movers.push_back(m);
            } else if (!std::strcmp(classname, "trigger_push") || !std::strcmp(classname, "trigger_teleport")) {
                AAS_BSPEntityValue(ent, "target", target, sizeof(target));
                trigger_t t{};
                Copy(mins, t.mins);
                Copy(maxs, t.maxs);
                t.teleport = classname[8] == 't';
                float dest[3];
                if (!FindTarget(target, dest)) continue;
                if (t.teleport) {
                    Copy(dest, t.target);
                } else {
                    // The push the library expects: to the target's height,
                    // a tenth further than straight at it.
                    float c[3], d[3];
                    for (int i = 0; i < 3; i++) c[i] = (mins[i] + maxs[i]) / 2;
                    Sub(dest, c, d);
                    const float h = d[2], g = 800;
                    const float time = std::sqrt(h / (0.5f * g));
                    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                    for (int i = 0; i < 2; i++) t.target[i] = d[i] / length * (length / time * 1.1f);
                    t.target[2] = time * g;
                }
                triggers.push_back(t);
            }
        }
        if (ownMovers) UpdateEntities();
    }

    // One frame towards the goal: the movement result of the frame.
    botMoveResult_t Frame(const botGoal_t &goal, int travelflags) {
        now += kFrame;
        WorldFrame();
        botMoveInit_t init{};
        Copy(origin, init.origin);
        Copy(velocity, init.velocity);
        init.viewoffset[2] = 26;
        init.entitynum = kBotEntity;
        init.client = kBotClient;
        init.thinktime = kFrame;
        init.presencetype = presence;
        Copy(view, init.viewangles);
        init.initflags = (onGround ? BMF_ON_GROUND : 0) | (teleported ? BMF_TELEPORTED : 0);
        teleported = false;
        e->BotMoveStateInit(handle, &init);
        botMoveResult_t result{};
        e->BotMoveTowardGoal(&result, handle, &goal, travelflags);
        botInputRecord_t input{};
        e->BotAct_TakeInput(kBotClient, kFrame, &input);
        e->BotAct_ResetInput(kBotClient, nullptr);
        lastActions = input.actionflags;
        if (result.flags & (BMR_MOVEMENT_VIEW | BMR_SWIM_VIEW)) Copy(result.idealviewangles, view);
        else if (result.flags & BMR_VIEW_SET) Copy(input.viewangles, view);
        if (result.traveltype) travelTypes |= 1u << result.traveltype;
        Act(input);
        Moved();
        return result;
    }

    int Area() const { return AAS_PointAreaNum(origin); }

    // World traces of the movers: the caller's trace is cut short where a
    // mover stops the box first.
    static void MoverTrace(botTraceResult_t *r, const float *start, const float *mins, const float *maxs,
                           const float *end, int pass, int onlyEntity) {
        BotSimulator *sim = Current();
        if (!sim) return;
        for (const mover_t &m : sim->movers) {
            if (m.entity == pass || (onlyEntity >= 0 && m.entity != onlyEntity)) continue;
            float lo[3], hi[3];
            for (int i = 0; i < 3; i++) {
                lo[i] = m.mins[i] + m.offset[i] - maxs[i];
                hi[i] = m.maxs[i] + m.offset[i] - mins[i];
            }
            float enter = -1, leave = 1;
            bool inside = true, miss = false;
            for (int i = 0; i < 3 && !miss; i++) {
                const float d = end[i] - start[i];
                if (start[i] <= lo[i] || start[i] >= hi[i]) inside = false;
                if (d == 0) {
                    if (start[i] <= lo[i] || start[i] >= hi[i]) miss = true;
                    continue;
                }
                float t0 = (lo[i] - start[i]) / d, t1 = (hi[i] - start[i]) / d;
                if (t0 > t1) std::swap(t0, t1);
                enter = std::max(enter, t0);
                leave = std::min(leave, t1);
            }
            if (miss) continue;
            if (inside) {
                r->startsolid = 1;
                r->fraction = 0;
                Copy(start, r->endpos);
                r->entityNum = m.entity;
                continue;
            }
            if (enter < 0 || enter > leave || !(enter < r->fraction)) continue;
            const float f = std::max(0.0f, enter - 0.001f);
            r->fraction = f;
            for (int i = 0; i < 3; i++) r->endpos[i] = start[i] + (end[i] - start[i]) * f;
            r->entityNum = m.entity;
            r->plane.normal[2] = end[2] < start[2] ? 1.0f : 0.0f;
        }
    }

    static BotSimulator *&Current() {
        static BotSimulator *current = nullptr;
        return current;
    }

    botLibExports_t *e;
    bool ownMovers = true;  // lifts and bobbing platforms moved here
    int handle = 0;
    float origin[3] = {}, velocity[3] = {}, view[3] = {};
    bool onGround = true, teleported = false;
    int presence = PRES_NORMAL;
    float now = 0;
    unsigned travelTypes = 0;  // bit per travel type used
    int lastActions = 0;       // the action bits of the last frame
    std::vector<mover_t> movers;
    std::vector<trigger_t> triggers;

protected:
    // The world's frame before the bot thinks: the library's frame and the
    // movers where they are now.
    virtual void WorldFrame() {
        e->BotStartFrame(now);
        MoveMovers();
        UpdateEntities();
    }
    // After the body moved.
    virtual void Moved() {}

    static void Copy(const float *a, float *b) {
        for (int i = 0; i < 3; i++) b[i] = a[i];
    }
    static void Sub(const float *a, const float *b, float *out) {
        for (int i = 0; i < 3; i++) out[i] = a[i] - b[i];
    }
    static void Zero(float *a) { a[0] = a[1] = a[2] = 0; }

    static bool FindTarget(const char *name, float *origin) {
        for (int ent = AAS_BSPEntityNext(0); ent; ent = AAS_BSPEntityNext(ent)) {
            char text[128];
            if (AAS_BSPEntityValue(ent, "targetname", text, sizeof(text)) && !std::strcmp(text, name)) {
                return AAS_BSPEntityVector(ent, "origin", origin) != 0;
            }
        }
        return false;
    }

    bool StandsOn(const mover_t &m) const {
        for (int i = 0; i < 2; i++) {
            if (origin[i] + 15 <= m.mins[i] + m.offset[i] || origin[i] - 15 >= m.maxs[i] + m.offset[i]) return false;
        }
        const float feet = origin[2] - 24, top = m.maxs[2] + m.offset[2];
        return feet >= top - 2 && feet <= top + 4;
    }

    // Lifts rise while ridden, wait a second at the top, and go back down;
    // bobbing platforms swing along their axis.
    void MoveMovers() {
        for (mover_t &m : movers) {
            float before[3];
            Copy(m.offset, before);
            if (m.kind == 1) {
                const bool ridden = StandsOn(m);
                if (m.state == 0 && ridden) m.state = 1;
                if (m.state == 1) {
                    m.offset[2] = std::min(0.0f, m.offset[2] + m.speed * kFrame);
                    if (m.offset[2] >= 0) m.state = 2, m.waitUntil = now + 1;
                } else if (m.state == 2 && now >= m.waitUntil && !ridden) {
                    m.state = 3;
                } else if (m.state == 3) {
                    m.offset[2] = std::max(-m.height, m.offset[2] - m.speed * kFrame);
                    if (m.offset[2] <= -m.height) m.state = 0;
                }
            } else {
                m.offset[m.axis] = std::sin(now * 2 * 3.14159265f / m.speed) * m.height;
            }
            bool carried = false;
            mover_t was = m;
            Copy(before, was.offset);
            carried = StandsOn(was);
            if (carried) {
                for (int i = 0; i < 3; i++) origin[i] += m.offset[i] - before[i];
            }
        }
    }

    void UpdateEntities() {
        for (const mover_t &m : movers) {
            botEntityUpdate_t u{};
            u.type = 4;
            u.solid = 3;
            u.modelindex = m.model;
            Copy(m.offset, u.origin);
            Copy(m.offset, u.oldorigin);
            e->BotUpdateEntity(m.entity, &u);
        }
        botEntityUpdate_t u{};
        u.type = 1;
        u.solid = 2;
        Copy(origin, u.origin);
        const float mins[3] = {-15, -15, -24}, maxs[3] = {15, 15, 32};
        Copy(mins, u.mins);
        Copy(maxs, u.maxs);
        e->BotUpdateEntity(kBotEntity, &u);
    }

    // The game's part: every elementary action of the record becomes part
    // of the player's command, as a game turns a bot's input into one.
    // Movement goes along the record's direction at its speed; moving
    // forward goes along the view (level on land, as pitched in water) at
    // full speed; walking keeps to half the running speed; a jump, a
    // delayed jump or moving up jumps on land and swims up in water (the
    // game's next command is this frame's), crouching crouches or swims
    // down. Attacking, weapons and client commands move nothing here: the
    // simulator has no weapons or hook.
    void Act(const botInputRecord_t &in) {
        const int flags = in.actionflags;
        const float yaw = view[1] * kDegree, pitch = view[0] * kDegree;
        const float forward[3] = {std::cos(pitch) * std::cos(yaw), std::cos(pitch) * std::sin(yaw), -std::sin(pitch)};
        // The single-player game climbs down on bit 0x40 and steps aside on
        // 0x80 (left) and 0x100 (right).
        const int climbBits = zaln::kIsSinglePlayer ? BACT_MOVE_FORWARD | BACT_GAME_0040 : BACT_MOVE_FORWARD;
        if ((flags & climbBits) && AAS_TouchingLadder(origin, AAS_PointAreaNum(origin))) {
            // The game's ladders: forward climbs, towards where the view
            // points up or down, pressed against the ladder.
            const bool down = zaln::kIsSinglePlayer ? (flags & BACT_GAME_0040) != 0 : forward[2] < -0.17f;
            float side = 0;
            if (zaln::kIsSinglePlayer) side = (flags & BACT_GAME_0100) ? 40.0f : (flags & BACT_JUMPED) ? -40.0f : 0.0f;
            const float step[3] = {(std::cos(yaw) * 40 + std::sin(yaw) * side) * kFrame,
                                   (std::sin(yaw) * 40 - std::cos(yaw) * side) * kFrame, (down ? -200.0f : 200.0f) * kFrame};
            // Up or down first, then against the ladder, so that the wall
            // does not stop the climb.
            const float vertical[3] = {origin[0], origin[1], origin[2] + step[2]};
            aasTraceResult_t t = AAS_TraceBoundingBox(origin, vertical, PRES_NORMAL, kBotEntity);
            if (!t.startsolid) Copy(t.endpos, origin);
            const float ahead[3] = {origin[0] + step[0], origin[1] + step[1], origin[2]};
            t = AAS_TraceBoundingBox(origin, ahead, PRES_NORMAL, kBotEntity);
            if (!t.startsolid) Copy(t.endpos, origin);
            velocity[0] = velocity[1] = 0;
            velocity[2] = step[2] / kFrame;
            onGround = AAS_StandsOnGround(origin, PRES_NORMAL, kBotEntity);
            Triggers();
            return;
        }
        const bool liquid = AAS_PointInLiquid(origin);
        float dir[3];
        Copy(in.dir, dir);
        const float length = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
        float cmd[3] = {0, 0, 0};
        for (int i = 0; i < 3; i++) cmd[i] = length > 0 ? dir[i] / length * in.speed : 0;
        if (flags & BACT_MOVE_FORWARD) {
            for (int i = 0; i < 3; i++) cmd[i] += forward[i] * kRunSpeed;
        }
        if (!liquid) cmd[2] = 0;
        float speed = std::sqrt(cmd[0] * cmd[0] + cmd[1] * cmd[1] + cmd[2] * cmd[2]);
        const float most = (flags & BACT_WALK) ? kRunSpeed / 2 : kRunSpeed;
        if (speed > most) {
            for (float &c : cmd) c *= most / speed;
        }
        if (flags & (BACT_JUMP | BACT_DELAYED_JUMP)) cmd[2] = kRunSpeed;
        else if (flags & BACT_CROUCH) cmd[2] = -kRunSpeed;
        aasClientMove_t move;
        if (e->PredictMovement(&move, kBotEntity, origin, presence, onGround ? 1 : 0, velocity, cmd, 1, 1, kFrame,
                               0, 0, 0)) {
            Copy(move.endpos, origin);
            Copy(move.velocity, velocity);
            presence = move.presencetype;
        }
        onGround = AAS_StandsOnGround(origin, PRES_NORMAL, kBotEntity);
        if (onGround && velocity[2] < 0) velocity[2] = 0;
        for (const mover_t &m : movers) onGround = onGround || StandsOn(m);
        Triggers();
    }

    void Triggers() {
        for (const trigger_t &t : triggers) {
            bool touch = true;
            for (int i = 0; i < 3; i++) {
                const float lo = i == 2 ? -24.0f : -15.0f, hi = i == 2 ? 32.0f : 15.0f;
                touch = touch && origin[i] + hi > t.mins[i] && origin[i] + lo < t.maxs[i];
            }
            if (!touch) continue;
            if (t.teleport) {
                Copy(t.target, origin);
                origin[2] += 1;
                Zero(velocity);
                teleported = true;
            } else {
                Copy(t.target, velocity);
                onGround = false;
            }
        }
    }
};

}  // namespace zaln::test
