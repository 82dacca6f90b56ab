// The 64 camera slots and the client game's three camera calls: load a
// camera file into a slot, start the slot at a game time, and ask for its
// view at a game time. The library runs nothing on its own; all of it
// happens inside these calls.
#include <cmath>

#include "cameras/cam_local.h"

namespace {

ornCameraPath camSlots[CAM_MAX_SLOTS];

bool BadSlot(int slot) { return static_cast<unsigned>(slot) >= static_cast<unsigned>(CAM_MAX_SLOTS); }

// Degrees of an arc value: 180 applied in single precision, the division
// by 3.14159 in double precision.
float Degrees(float arc) { return static_cast<float>(static_cast<double>(arc * 180.0f) / 3.14159); }

// The parse session of one file: closed when the file has been read, and
// also when a script error unwinds through the reader, so that errors do
// not pile up open sessions until none can be opened.
class FileSession {
public:
    explicit FileSession(const char *name) : depth_(Com_ParseSessionDepth()) { Com_BeginParseSession(name); }
    ~FileSession() { Com_UnwindParseSessions(depth_); }
    FileSession(const FileSession &) = delete;
    FileSession &operator=(const FileSession &) = delete;

private:
    int depth_;
};

}  // namespace

ornCameraPath *Cam_PathOfSlot(int slot) { return BadSlot(slot) ? nullptr : &camSlots[slot]; }

int Cam_LoadPath(int slot, const char *path) {
    if (BadSlot(slot)) return 0;
    ornCameraPath &camera = camSlots[slot];
    camera.Reset();
    if (!path) return 0;
    void *buffer = nullptr;
    const int length = FS_ReadFile(path, &buffer);
    if (length < 0 || !buffer) return 0;
    // The text is read from a copy: the file's buffer goes back at once, so
    // a script error (which clears the hunk on its way out) leaves no
    // pending load behind.
    std::string text(static_cast<const char *>(buffer), static_cast<size_t>(length));
    FS_FreeFile(buffer);

    camera.Reset();
    FileSession session(path);
    char *cursor = text.data();
    camera.Parse(&cursor);
    return 1;
}

void Cam_StartPath(int slot, int time) {
    if (BadSlot(slot)) return;
    // A slot without a camera (never loaded, or a failed load) is refused.
    camSlots[slot].Start(time);
}

int Cam_GetPathView(int slot, int time, float *origin, float *angles, float *fov) {
    if (BadSlot(slot) || !origin || !angles || !fov) return 0;
    ornCameraPath &camera = camSlots[slot];
    if (!camera.camera) return 0;
    vec3_t eye, direction = {0, 0, 0};
    Vec3_Copy(origin, eye);
    float viewFov = camera.fov.current;
    switch (camera.Evaluate(time, eye, direction, &viewFov)) {
    case CAMEVAL_OVER: return 0;
    case CAMEVAL_RELOADED:
        // The camera was replaced in this request: the old camera's last
        // view stands for it (or, before any view, the caller's origin).
        if (camera.haveLastView) {
            Vec3_Copy(camera.lastOrigin, origin);
            angles[0] = camera.lastAngles[0];
            angles[1] = camera.lastAngles[1];
            *fov = camera.lastFov;
        } else {
            angles[0] = angles[1] = 0;
            *fov = camera.fov.current;
        }
        return 1;
    case CAMEVAL_VIEW: break;
    }
    Vec3_Copy(eye, origin);
    angles[1] = Degrees(std::atan2(direction[1], direction[0]));
    // Rounding can put a unit vector's z a little past 1.
    const float z = direction[2] > 1.0f ? 1.0f : direction[2] < -1.0f ? -1.0f : direction[2];
    angles[0] = Degrees(std::asin(z));
    *fov = viewFov;
    camera.haveLastView = true;
    Vec3_Copy(origin, camera.lastOrigin);
    camera.lastAngles[0] = angles[0];
    camera.lastAngles[1] = angles[1];
    camera.lastFov = *fov;
    return 1;
}
