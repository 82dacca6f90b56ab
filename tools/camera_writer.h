// Camera files as text: the base time, the camera position, target
// positions of the three kinds, a field-of-view block and timed events,
// with the comment and quoting forms the camera tokenizer reads. The build's
// sample cameras are written from here, and tests build variants of them (a
// block left open, keys in other cases, an unknown key, a missing "}").
#pragma once

#include <string>
#include <vector>

namespace zaln::tools {

struct CameraVector {
    float x = 0, y = 0, z = 0;
};

struct CameraVelocity {
    int start = 0;      // ms after the position starts
    int duration = 0;   // ms
    float speed = 0;    // units per second
};

enum class CameraKind { Fixed, Interpolated, Spline };

// How a name or a parameter is written: as a bare word or in double quotes
// (which keeps blanks).
enum class CameraQuoting { Bare, Quoted };

// One position block. Unset optional keys (time, type, baseVelocity below
// 0 where noted) are left out of the block.
struct CameraPosition {
    CameraKind kind = CameraKind::Fixed;
    std::string name;                    // left out when empty
    CameraQuoting nameQuoting = CameraQuoting::Bare;
    bool writeTime = false;
    int time = 0;                        // ms, the position's total time
    bool writeType = false;              // the kind's number as "type"
    bool writeBaseVelocity = false;
    float baseVelocity = 0;
    std::vector<CameraVelocity> velocities;
    CameraVector pos;                    // fixed
    CameraVector startPos, endPos;       // interpolated
    // Spline: the curve body.
    bool writeGranularity = false;
    float granularity = 0.1f;
    std::string curveName;               // left out when empty
    std::vector<CameraVector> controlPoints;
    // Lines written as they are at the end of the block (unknown keys, say).
    std::vector<std::string> extraLines;
};

struct CameraEvent {
    int type = 0;                        // the event number (WAIT 1, TARGET 4, FOV 6, ...)
    std::string param;                   // left out when empty
    CameraQuoting paramQuoting = CameraQuoting::Bare;
    int time = 0;                        // ms after the path's start
};

// Event numbers of the camera files.
enum cameraFileEvent_t {
    CAMFILE_EVENT_WAIT = 1,
    CAMFILE_EVENT_TARGET = 4,
    CAMFILE_EVENT_FOV = 6,
    CAMFILE_EVENT_CMD = 7,
    CAMFILE_EVENT_STOP = 9,
    CAMFILE_EVENT_CAMERA = 10,
    CAMFILE_EVENT_FADEOUT = 11,
    CAMFILE_EVENT_FADEIN = 12,
    CAMFILE_EVENT_FEATHER = 13,   // the single-player program's alone
};

struct CameraFov {
    float fov = 90, startFov = 90, endFov = 90;
    int time = 0;
};

struct CameraFile {
    std::string lineComment;             // "// ..." at the top, when not empty
    std::string blockComment;            // "/* ... */" after it, when not empty
    bool writeTime = true;
    float time = 30;                     // seconds
    bool haveCamera = true;
    CameraPosition camera;
    std::vector<CameraPosition> targets;
    bool writeFov = false;
    CameraFov fov;
    std::vector<CameraEvent> events;
    bool closingBrace = true;            // the "}" that ends the body
    // Key case of the top level and the blocks: "camera_spline" or as given
    // by upperCaseKeys ("CAMERA_SPLINE", "TIME", ...).
    bool upperCaseKeys = false;
};

// The text of a whole file, and of one position block under a key
// ("camera_fixed", "target_spline", ...).
std::string CameraFile_Text(const CameraFile &file);
std::string CameraFile_Position(const CameraPosition &position, const std::string &key, bool upperCaseKeys = false);
// The key of a position block of that kind: "camera_..." or "target_...".
std::string CameraFile_PositionKey(CameraKind kind, bool isCamera);
// A text in double quotes.
std::string CameraFile_Quote(const std::string &text);

// The build's sample cameras for the sample map: "cameras/sample.camera"
// (a spline camera through room A with two targets, a pause, a field-of-
// view change, a target switch, fades, an easing in and out that only the
// single-player program knows, and a chain to the next file) and
// "cameras/sample_end.camera" (an interpolated move back across the room).
CameraFile CameraFile_Sample();
CameraFile CameraFile_SampleEnd();
// Writes both below folder ("<folder>/cameras/...").
bool CameraFile_WriteSample(const std::string &folder);

}  // namespace zaln::tools
