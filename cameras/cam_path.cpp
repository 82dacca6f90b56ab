// The camera path: reading a camera file's body, preparing the timing when
// the path starts (the total time, the slow-down, pause and speed-up that
// each WAIT asks of the camera, each target's share of the time), and one
// view request: the events that are due fire in list order, then the camera
// and the active target move and the view is taken from one to the other.
#include <cmath>
#include <iterator>

#include "cameras/cam_local.h"

namespace {

// The camera files' event name table, by number; the programs without
// FEATHER end it before that name.
constexpr const char *EVENT_NAMES[] = {"NA",   "WAIT",   "TARGETWAIT", "SPEED",   "TARGET", "SNAPTARGET", "FOV",
                                       "CMD",  "TRIGGER", "STOP",      "CAMERA",  "FADEOUT", "FADEIN",    "FEATHER"};
static_assert(CAMEVENT_COUNT <= static_cast<int>(std::size(EVENT_NAMES)));

// The ramps of a FEATHER event: the camera eases in from a standstill to
// its base speed over the path's first second and back to a standstill
// over the second before the path's time runs out, in steps of 10 ms of a
// hundredth of the base speed each.
void AddFeatherRamps(ornCameraPosition &camera, float pathSeconds) {
    const float base = camera.baseSpeed;
    const float step = base / 100.0f;
    float v = 0;
    for (int k = 0; k <= 1000; k += 10, v += step) camera.AddVelocity(k, 10, v > base ? base : v);
    // The time as the loop over the events has it: the pauses of the WAIT
    // events are added only after it.
    const int64_t s = Cam_FloatToInt(static_cast<double>(pathSeconds * 1000.0f - 1000.0f));
    v = base - step;
    for (int64_t k = s; k < s + 1000; k += 10, v -= step)
        camera.AddVelocity(Cam_FloatToInt(static_cast<double>(k)), 10, v < 0 ? 0 : v);
}

// Event parameters split at blanks, tabs and commas (a copy of at most
// 1023 characters), as the FOV and CAMERA events read them.
std::vector<std::string> SplitParameter(const std::string &param) {
    const std::string text = param.substr(0, CAM_MAX_TOKEN - 1);
    std::vector<std::string> pieces;
    size_t at = 0;
    while (at < text.size()) {
        const size_t begin = text.find_first_not_of(" \t,", at);
        if (begin == std::string::npos) break;
        size_t end = text.find_first_of(" \t,", begin);
        if (end == std::string::npos) end = text.size();
        pieces.push_back(text.substr(begin, end - begin));
        at = end;
    }
    return pieces;
}

// The numbers an event's parameter holds for its type (a wait's seconds, a
// field of view and its seconds, a fade's time) are refused as the file's
// other numbers are when they are not finite; checked as soon as both the
// type and the parameter are known, so the error names that line.
void CheckEventNumbers(const ornCameraPathEvent &e) {
    switch (e.type) {
    case CAMEVENT_WAIT:
    case CAMEVENT_FADEOUT:
    case CAMEVENT_FADEIN: Cam_ReadFloat(e.param.c_str()); break;
    case CAMEVENT_FOV: {
        const std::vector<std::string> pieces = SplitParameter(e.param);
        for (size_t i = 0; i < pieces.size() && i < 2; i++) Cam_ReadFloat(pieces[i].c_str());
        break;
    }
    default: break;
    }
}

int SaturatedSum(int64_t a, int64_t b) { return Cam_FloatToInt(static_cast<double>(a + b)); }

}  // namespace

const char *Cam_EventName(int type) {
    return type >= 0 && type < CAMEVENT_COUNT ? EVENT_NAMES[type] : nullptr;
}

float ornFovRamp::ValueAt(int now) {
    if (duration == 0) return current;
    float f = static_cast<float>(static_cast<int64_t>(now) - startTime) / duration;
    if (f < 0) f = 0;
    if (f > 1) f = 1;
    current = startValue + (endValue - startValue) * f;
    if (f == 1) duration = 0;
    return current;
}

void ornCameraPath::Reset() {
    started = 0;
    activeTarget = 0;
    baseTime = 30;
    name = "camera01";
    fov.current = 90;
    targets.clear();
    events.clear();
    camera.reset();
    haveLastView = false;
}

// ---------------------------------------------------------------------------
// Reading

void ornCameraPath::ParseFovBlock(char **cursor) {
    Cam_ParseBlock(cursor, [this](const char *key, const char *value, char **) {
        if (!Ko_strcmpnocase(key, "fov")) fov.current = Cam_ReadFloat(value);
        else if (!Ko_strcmpnocase(key, "startFOV")) fov.startValue = Cam_ReadFloat(value);
        else if (!Ko_strcmpnocase(key, "endFOV")) fov.endValue = Cam_ReadFloat(value);
        else if (!Ko_strcmpnocase(key, "time")) fov.time = Cam_TextToInt(value);
    });
}

void ornCameraPath::ParseEventBlock(char **cursor) {
    auto event = std::make_unique<ornCameraPathEvent>();
    ornCameraPathEvent &e = *event;
    Cam_ParseBlock(cursor, [&e](const char *key, const char *value, char **) {
        if (!Ko_strcmpnocase(key, "type")) {
            e.type = Cam_TextToInt(value);
            CheckEventNumbers(e);
        } else if (!Ko_strcmpnocase(key, "param")) {
            e.param = value;
            CheckEventNumbers(e);
        } else if (!Ko_strcmpnocase(key, "time")) {
            e.time = Cam_TextToInt(value);
        }
    });
    events.push_back(std::move(event));
}

void ornCameraPath::Parse(char **cursor) {
    static const struct {
        const char *key;
        int kind;
        bool isCamera;
    } kPositionKeys[] = {
        {"camera_fixed", CAMPOS_FIXED, true},        {"camera_interpolated", CAMPOS_INTERPOLATED, true},
        {"camera_spline", CAMPOS_SPLINE, true},      {"target_fixed", CAMPOS_FIXED, false},
        {"target_interpolated", CAMPOS_INTERPOLATED, false}, {"target_spline", CAMPOS_SPLINE, false},
    };
    for (;;) {
        const char *token = Com_ParseToken(cursor);
        if (!*cursor && !token[0]) break;
        if (!std::strcmp(token, "}")) break;
        if (!Ko_strcmpnocase(token, "time")) {
            baseTime = Com_ParseFloat(cursor);
            continue;
        }
        if (!Ko_strcmpnocase(token, "fov")) {
            ParseFovBlock(cursor);
            continue;
        }
        if (!Ko_strcmpnocase(token, "event")) {
            ParseEventBlock(cursor);
            continue;
        }
        for (const auto &k : kPositionKeys) {
            if (Ko_strcmpnocase(token, k.key)) continue;
            std::unique_ptr<ornCameraPosition> position = Cam_NewPosition(k.kind);
            // The slot keeps what was read so far when the block fails.
            ornCameraPosition *p = position.get();
            if (k.isCamera) camera = std::move(position);
            else targets.push_back(std::move(position));
            p->Parse(cursor);
            break;
        }
    }
    if (!camera) {
        Com_PrintMessage("no camera position specified\n");
        camera = Cam_NewPosition(CAMPOS_FIXED);
    }
    Com_UngetToken();
    MatchToken(cursor, "}", 0);
}

// ---------------------------------------------------------------------------
// Targets

void ornCameraPath::AddTarget(const char *targetName, int kind) {
    std::unique_ptr<ornCameraPosition> position = Cam_NewPosition(kind);
    if (!position) return;
    position->name = targetName ? targetName : "";
    targets.push_back(std::move(position));
    activeTarget = static_cast<int>(targets.size()) - 1;
    if (targets.size() == 1) {
        auto event = std::make_unique<ornCameraPathEvent>();
        event->type = CAMEVENT_TARGET;
        event->param = targetName ? targetName : "";
        events.push_back(std::move(event));
        Prepare();
    }
}

ornCameraPosition *ornCameraPath::ActiveTarget() {
    if (targets.empty()) {
        targets.push_back(Cam_NewPosition(CAMPOS_FIXED));
        activeTarget = 0;
    }
    if (activeTarget < 0 || activeTarget >= static_cast<int>(targets.size())) activeTarget = 0;
    return targets[activeTarget].get();
}

void ornCameraPath::SetActiveTarget(const char *targetName) {
    for (size_t i = 0; i < targets.size(); i++) {
        if (!Ko_strcmpnocase(targets[i]->name.c_str(), targetName)) {
            activeTarget = static_cast<int>(i);
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Timing

void ornCameraPath::Prepare() {
    if (!camera) return;
    totalTime = baseTime;
    camera->SetTotalTime(Cam_FloatToInt(static_cast<double>(baseTime * 1000.0f)));
    std::vector<float> waits;
    std::vector<size_t> targetEvents;
    for (size_t i = 0; i < events.size(); i++) {
        ornCameraPathEvent &e = *events[i];
        e.triggered = false;
        if (e.type == CAMEVENT_TARGET) {
            targetEvents.push_back(i);
            continue;
        }
        if (zaln::kIsSinglePlayer && e.type == CAMEVENT_FEATHER) {
            AddFeatherRamps(*camera, totalTime);
            continue;
        }
        if (e.type != CAMEVENT_WAIT) continue;
        const float w = Cam_TextToFloat(e.param.c_str());
        waits.push_back(w);
        // The camera slows to a halt over the second before the event,
        // stands for the wait, and gathers speed over the second after it.
        const int64_t t = e.time;
        const int64_t s0 = t - 1000 >= 0 ? t - 1000 : 0;
        const int64_t steps = (t - s0) / 10;
        // A wait in the first 10 ms has no slow-down to divide into steps.
        const float step = t < 10 || steps == 0 ? 0.0f : camera->baseSpeed / static_cast<float>(steps);
        float v = camera->baseSpeed;
        for (int64_t k = s0; k <= t - 10; k += 10, v -= step) camera->AddVelocity(static_cast<int>(k), 10, v);
        const int pause = Cam_FloatToInt(static_cast<double>(w * 1000.0f));
        camera->AddVelocity(static_cast<int>(t), pause, 0);
        const int64_t s1 = Cam_FloatToInt(static_cast<double>(w * 1000.0f + static_cast<float>(t)));
        v = 0;
        for (int64_t k = s1; k <= s1 + 1000; k += 10, v += step) camera->AddVelocity(Cam_FloatToInt(k), 10, v);
    }
    for (float w : waits) totalTime += w;

    const int total = Cam_FloatToInt(static_cast<double>(totalTime * 1000.0f));
    int64_t given = 0;
    const size_t count = targetEvents.size();
    for (size_t n = 0; n < count; n++) {
        const ornCameraPathEvent &e = *events[targetEvents[n]];
        SetActiveTarget(e.param.c_str());
        int share;
        if (n + 1 == count) share = Cam_FloatToInt(static_cast<double>(total - given));
        else if (count == 2) share = events[targetEvents[n + 1]]->time;  // until the next target takes over
        else share = static_cast<int>(total / static_cast<int64_t>(count));
        ActiveTarget()->SetTotalTime(share);
        given += share;
    }
}

void ornCameraPath::Start(int time) {
    if (!camera) return;
    if constexpr (zaln::kIsSinglePlayer) {
        // The single-player program starts afresh: the speed changes of an
        // earlier start (and those of the file) go, and the camera starts
        // before the timing is prepared, so that the ramps of the events
        // take the base speed this start computes.
        camera->releaseList();
        camera->Start(time);
        Prepare();
    } else {
        Prepare();
        camera->Start(time);
    }
    fov.startValue = 90;
    fov.endValue = 90;
    fov.startTime = time;
    fov.duration = 0;
    startTime = time;
    started = 1;
    haveLastView = false;
}

// ---------------------------------------------------------------------------
// A view request

camEvaluation_t ornCameraPath::Evaluate(int time, vec3_t eye, vec3_t direction, float *fovOut) {
    if (!camera) return CAMEVAL_OVER;
    const int64_t elapsed = static_cast<int64_t>(time) - startTime;
    if (static_cast<double>(elapsed / 1000) > totalTime) return CAMEVAL_OVER;

    // Events may add to the list (a first target) or replace it (a CAMERA
    // event reloading this slot): each is fetched by its index, and nothing
    // of the list is read after a reload.
    for (size_t i = 0; i < events.size(); i++) {
        ornCameraPathEvent &e = *events[i];
        if (e.triggered || static_cast<int64_t>(time) < static_cast<int64_t>(e.time) + startTime) continue;
        e.triggered = true;
        const int type = e.type;
        const int dueTime = SaturatedSum(e.time, startTime);
        const std::string param = e.param;
        switch (type) {
        case CAMEVENT_TARGET:
            SetActiveTarget(param.c_str());
            if (targets.empty()) AddTarget(nullptr, CAMPOS_FIXED);
            ActiveTarget()->Start(dueTime);
            break;
        case CAMEVENT_FOV: {
            const std::vector<std::string> pieces = SplitParameter(param);
            const float value = pieces.size() > 0 ? Cam_TextToFloat(pieces[0].c_str()) : 90.0f;
            const float seconds = pieces.size() > 1 ? Cam_TextToFloat(pieces[1].c_str()) : 0.0f;
            fov.startValue = fov.ValueAt(time);
            fov.startTime = time;
            fov.endValue = value;
            fov.duration = seconds * 1000.0f;
            break;
        }
        case CAMEVENT_STOP: return CAMEVAL_OVER;
        case CAMEVENT_CAMERA: {
            const std::vector<std::string> pieces = SplitParameter(param);
            int slot = 0;
            std::string file;
            if (pieces.size() > 1) {
                slot = Cam_TextToInt(pieces[0].c_str());
                file = "cameras/" + pieces[1] + ".camera";
            } else {
                file = "cameras/" + param + ".camera";
            }
            // Loading into this path's own slot replaces the event list
            // being walked: this is the last look at it.
            // The request hands out the old camera's last view, which the
            // reload and the restart would forget.
            const bool hadView = haveLastView;
            vec3_t viewOrigin, viewAngles;
            Vec3_Copy(lastOrigin, viewOrigin);
            Vec3_Copy(lastAngles, viewAngles);
            const float viewFov = lastFov;
            Cam_LoadPath(slot, file.c_str());
            Start(time);
            haveLastView = hadView;
            Vec3_Copy(viewOrigin, lastOrigin);
            Vec3_Copy(viewAngles, lastAngles);
            lastFov = viewFov;
            return CAMEVAL_RELOADED;
        }
        case CAMEVENT_FADEOUT:
        case CAMEVENT_FADEIN: {
            char line[128];
            snprintf(line, sizeof(line), type == CAMEVENT_FADEOUT ? "fade 0 0 0 255 %f\n" : "fade 0 0 0 0 %f\n",
                     static_cast<double>(Cam_TextToFloat(param.c_str())));
            // Only the fade line runs now: the rest of the command buffer
            // could unload the client game in the middle of its call.
            Cbuf_ExecuteText(EXEC_WHEN_NOW, line);
            break;
        }
        default: break;
        }
    }

    const float *at = camera->GetPosition(time);
    if (at) Vec3_Copy(at, eye);
    if (fov.duration != 0) fov.ValueAt(time);
    *fovOut = fov.current;

    vec3_t look;
    Vec3_Copy(eye, look);
    if (!targets.empty()) {
        const float *target = ActiveTarget()->GetPosition(time);
        if (target) Vec3_Copy(target, look);
    }
    Vec3_Subtract(look, eye, direction);
    const float length = std::sqrt(Vec3_Dot(direction, direction));
    if (length != 0) {
        for (int k = 0; k < 3; k++) direction[k] /= length;
    }
    return CAMEVAL_VIEW;
}
