// The camera-path library inside: the parse sessions its readers share, the
// camera positions (fixed, interpolated, spline), the spline curve and the
// camera path with its events. The client game reaches it only through the
// three calls of cameras.h.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cameras/cameras.h"
#include "common/common.h"

// ---------------------------------------------------------------------------
// Parse sessions: the camera files' own tokenizer. Every read writes the
// current session's token text and returns it; the text stays valid until
// the next read in the same session.

inline constexpr int CAM_MAX_SESSIONS = 16;     // the base session and 15 more
inline constexpr int CAM_MAX_TOKEN = 1024;      // 1023 characters kept
inline constexpr int CAM_MAX_SESSION_NAME = 64;

struct parseSession_t {
    char token[CAM_MAX_TOKEN];
    int32_t line;          // the line of the last character read
    int32_t unget;         // non-zero: the next read returns the token again
    char name[CAM_MAX_SESSION_NAME];
};

void Com_BeginParseSession(const char *name);
void Com_EndParseSession();
// How many sessions are open above the base session.
int Com_ParseSessionDepth();
// Closes every session above depth (an error left them open).
void Com_UnwindParseSessions(int depth);
// The current session (tests read its line and name).
const parseSession_t &Com_CurrentParseSession();

char *Com_ParseExt(char **cursor, int allowLineBreaks);
char *Com_ParseToken(char **cursor);
char *Com_ParseOnLine(char **cursor);
float Com_ParseFloat(char **cursor);
void MatchToken(char **cursor, const char *expected, int warnOnly);
void Com_Parse1DMatrix(char **cursor, int count, float *out);
char *Com_UngetToken();
[[noreturn]] void Com_ScriptError(const char *format, ...) ZALN_PRINTF(1, 2);
void Com_ScriptWarning(const char *format, ...) ZALN_PRINTF(1, 2);

// The block reader of camera files: "{", then pairs of a key and its first
// value token handed to keyHandler (which may read further tokens or push
// the value back), then "}". A "(" where a key is expected is skipped;
// the end of the text inside a block is a script error.
void Cam_ParseBlock(char **cursor, const std::function<void(const char *key, const char *value, char **cursor)> &keyHandler);

// Numbers of a camera file: integers saturate at the int range, and every
// float that becomes an integer (times in milliseconds) does too, NaN giving
// 0, so no text or product of texts overflows a conversion.
int Cam_TextToInt(const char *text);
float Cam_TextToFloat(const char *text);
// A float of the file being read: one that is not finite is a script error.
float Cam_ReadFloat(const char *text);
int Cam_FloatToInt(double value);

// ---------------------------------------------------------------------------
// Debug drawing. The library draws nothing itself: its caller hands in the
// primitives (an editor's GL calls, a test's recorder).

struct camDrawFuncs_t {
    void *context;
    void (*points)(void *context, const vec3_t *points, int count, float size, const vec3_t colour);
    void (*lineStrip)(void *context, const vec3_t *points, int count, const vec3_t colour);
    void (*lineLoop)(void *context, const vec3_t *points, int count, const vec3_t colour);
    void (*label)(void *context, const vec3_t at, const char *text);
};

// ---------------------------------------------------------------------------
// The spline curve: control points sampled as a uniform cubic B-spline into
// a polyline of built points, along which a spline position moves by
// distance.

inline constexpr float CAM_DEFAULT_GRANULARITY = 0.1f;
// A finer step than this would build more than a thousand points per
// window of four control points (and a step that does not advance t never
// ends the window): the default is used in its place, with a warning.
inline constexpr float CAM_MIN_GRANULARITY = 0.001f;

struct camVec3_t {
    float v[3];
};

class ornSplineCurve {
public:
    ornSplineCurve() { Reset(); }
    void Reset();
    void AddPoint(float x, float y, float z);
    void Build();
    float TotalLength();
    void PointAt(float distance, vec3_t out);
    void SetTimeSpan(int start, int total);
    void Write(fsHandle_t handle, const char *blockName) const;
    void Draw(bool selected, const camDrawFuncs_t &draw);
    // Reads the curve body after "target {" up to its "}".
    void ParseBody(char **cursor);
    static float BasisWeight(int k, float t);

    int NumControlPoints() const { return static_cast<int>(controlPoints.size()); }
    float *ControlPoint(int n) { return controlPoints[n].v; }
    int NumBuiltPoints() {
        if (dirty) Build();
        return static_cast<int>(builtPoints.size());
    }
    const float *BuiltPoint(int n) const { return builtPoints[n].v; }
    void MarkDirty() { dirty = true; }
    bool Dirty() const { return dirty; }
    float Granularity() const { return granularity; }
    void SetGranularity(float g) { granularity = g; }
    const std::string &Name() const { return name; }
    const std::vector<double> &PointTimes() const { return pointTimes; }
    void SetActivePoint(int n) { activePoint = n; }

private:
    std::string name;
    std::vector<camVec3_t> controlPoints;
    std::vector<camVec3_t> builtPoints;
    // The length along the built points up to each of them (0 for the
    // first), summed in order in double precision.
    std::vector<double> along;
    std::vector<double> pointTimes;
    float curveColour[3], builtColour[3], controlColour[3], markerColour[3];
    float granularity;
    bool dirty;
    int activePoint;
    int startTime, totalTime;
};

// ---------------------------------------------------------------------------
// Camera positions: where a point is at a game time. Interpolated and
// spline positions integrate their speed over time along their line or
// curve.

enum cameraPositionType_t {
    CAMPOS_FIXED = 0,
    CAMPOS_INTERPOLATED = 1,
    CAMPOS_SPLINE = 2,
};

struct cameraVelocity_t {
    int32_t start;      // ms after the position's start
    int32_t duration;   // ms
    float speed;        // units per second
};

class ornPointListInterface {
public:
    virtual ~ornPointListInterface() = default;
    virtual int NumPoints() { return 0; }
    virtual void AddPoint(const vec3_t) {}
    virtual void AddPointXYZ(float, float, float) {}
    virtual float *GetPoint(int) { return nullptr; }
    virtual void TranslateSelected(const vec3_t delta);
    virtual void TranslateSelectedXYZ(float x, float y, float z);

    // The editing selection: indices of points. Nothing here adds to it.
    std::vector<int> selected;
};

class ornCameraPosition : public ornPointListInterface {
public:
    explicit ornCameraPosition(int kind = CAMPOS_FIXED) : kind(kind) {}
    ~ornCameraPosition() override { releaseList(); }
    // Deletes every velocity entry (the single-player start begins with it).
    virtual void releaseList() { velocities.clear(); }
    // Clears the flag and the velocity entries.
    virtual void ClearVelocities();
    virtual void Start(int time) { startTime = time; }
    virtual void SetTotalTime(int ms) { totalTime = ms; }
    // The point at a time; the result stays valid until the next call.
    virtual const float *GetPosition(int) { return nullptr; }
    virtual void Draw(bool, const camDrawFuncs_t &) {}
    virtual void Parse(char **) {}
    virtual void Write(fsHandle_t handle, const char *blockName) const;
    virtual bool ParseBaseKey(const char *key, char **cursor);
    virtual void SetFlag() { flag = 1; }
    virtual void ClearFlag() { flag = 0; }

    void AddVelocity(int start, int duration, float speed) { velocities.push_back({start, duration, speed}); }
    // The speed the velocity entries give at a time, else the base speed.
    float SpeedAt(int time) const;

    int32_t startTime = 0;
    int32_t totalTime = 0;
    int32_t kind;
    std::string name = "position";
    uint8_t flag = 0;
    std::vector<cameraVelocity_t> velocities;
    float baseSpeed = 0;

protected:
    void WriteBaseKeys(fsHandle_t handle) const;
    // A whole block: the header, the base keys, the kind's own lines, "}".
    void WriteBlock(fsHandle_t handle, const char *blockName, const std::function<void()> &kindKeys) const;
    // Moves distance on at the speed of the time, over the whole interval
    // since lastTime (so the result depends on how often it is sampled).
    void Travel(int time, int32_t &lastTime, float &distance) const;
    // The block reader: "{" key-value pairs "}", each key handed to
    // ParseKey with its first value token already read.
    void ParseBlock(char **cursor);
    virtual void ParseKey(const char *key, const char *value, char **cursor);

    vec3_t result = {0, 0, 0};   // what a moving kind's GetPosition returns
};

class ornFixedPosition : public ornCameraPosition {
public:
    ornFixedPosition() : ornCameraPosition(CAMPOS_FIXED) {}
    int NumPoints() override { return 1; }
    void AddPoint(const vec3_t p) override { Vec3_Copy(p, point); }
    void AddPointXYZ(float x, float y, float z) override { Vec3_Set(point, x, y, z); }
    float *GetPoint(int) override { return point; }
    const float *GetPosition(int) override { return point; }
    void Draw(bool selected, const camDrawFuncs_t &draw) override;
    void Parse(char **cursor) override { ParseBlock(cursor); }
    void Write(fsHandle_t handle, const char *blockName) const override;

    vec3_t point = {0, 0, 0};

protected:
    void ParseKey(const char *key, const char *value, char **cursor) override;
};

class ornInterpolatedPosition : public ornCameraPosition {
public:
    ornInterpolatedPosition() : ornCameraPosition(CAMPOS_INTERPOLATED) {}
    int NumPoints() override { return 2; }
    void AddPoint(const vec3_t p) override { AddPointXYZ(p[0], p[1], p[2]); }
    void AddPointXYZ(float x, float y, float z) override;
    float *GetPoint(int n) override { return n == 0 ? startPoint : endPoint; }
    void Start(int time) override;
    const float *GetPosition(int time) override;
    void Draw(bool selected, const camDrawFuncs_t &draw) override;
    void Parse(char **cursor) override { ParseBlock(cursor); }
    void Write(fsHandle_t handle, const char *blockName) const override;

    uint8_t nextPoint = 1;
    vec3_t startPoint = {0, 0, 0};
    vec3_t endPoint = {0, 0, 0};
    int32_t lastTime = 0;
    float distance = 0;

protected:
    void ParseKey(const char *key, const char *value, char **cursor) override;
};

class ornSplinePosition : public ornCameraPosition {
public:
    ornSplinePosition() : ornCameraPosition(CAMPOS_SPLINE) {}
    int NumPoints() override { return curve.NumControlPoints(); }
    void AddPoint(const vec3_t p) override { curve.AddPoint(p[0], p[1], p[2]); }
    void AddPointXYZ(float x, float y, float z) override { curve.AddPoint(x, y, z); }
    float *GetPoint(int n) override {
        return n >= 0 && n < curve.NumControlPoints() ? curve.ControlPoint(n) : nullptr;
    }
    void TranslateSelected(const vec3_t delta) override;
    void Start(int time) override;
    const float *GetPosition(int time) override;
    void Draw(bool selected, const camDrawFuncs_t &draw) override { curve.Draw(selected, draw); }
    void Parse(char **cursor) override { ParseBlock(cursor); }
    void Write(fsHandle_t handle, const char *blockName) const override;

    ornSplineCurve curve;
    int32_t lastTime = 0;
    float distance = 0;

protected:
    void ParseKey(const char *key, const char *value, char **cursor) override;
};

// A new position of a kind (0 fixed, 1 interpolated, 2 spline); null for
// another number.
std::unique_ptr<ornCameraPosition> Cam_NewPosition(int kind);

// ---------------------------------------------------------------------------
// The camera path: one slot's camera, targets, field of view and events.

enum cameraEventType_t {
    CAMEVENT_NA = 0,
    CAMEVENT_WAIT = 1,
    CAMEVENT_TARGETWAIT = 2,
    CAMEVENT_SPEED = 3,
    CAMEVENT_TARGET = 4,
    CAMEVENT_SNAPTARGET = 5,
    CAMEVENT_FOV = 6,
    CAMEVENT_CMD = 7,
    CAMEVENT_TRIGGER = 8,
    CAMEVENT_STOP = 9,
    CAMEVENT_CAMERA = 10,
    CAMEVENT_FADEOUT = 11,
    CAMEVENT_FADEIN = 12,
    // Eases the camera in over the first second of the path and out over
    // its last: the single-player program's alone.
    CAMEVENT_FEATHER = 13,
};

// The event types a program knows; the others have no effect.
inline constexpr int CAMEVENT_COUNT = zaln::kIsSinglePlayer ? 14 : 13;

// The event's name in the camera files' event name table; null for a type
// the program does not know.
const char *Cam_EventName(int type);

struct ornCameraPathEvent {
    int32_t type = CAMEVENT_NA;
    std::string param;
    int32_t time = 0;        // ms after the path's start
    bool triggered = false;
};

struct ornFovRamp {
    float current = 90;
    float startValue = 90;
    float endValue = 90;
    int32_t startTime = 0;
    int32_t time = 0;        // read from the file, not used
    float duration = 0;      // ms; 0: no change in progress

    float ValueAt(int now);
};

// What one evaluation gave.
enum camEvaluation_t {
    CAMEVAL_OVER,        // the path is over (or a STOP fired)
    CAMEVAL_VIEW,        // eye, direction and field of view computed
    CAMEVAL_RELOADED,    // a CAMERA event restarted the path; nothing computed
};

class ornCameraPath {
public:
    ornCameraPath() { Reset(); }
    void Reset();
    void Parse(char **cursor);
    void Prepare();
    void Start(int time);
    camEvaluation_t Evaluate(int time, vec3_t eye, vec3_t direction, float *fov);
    void AddTarget(const char *name, int kind);
    ornCameraPosition *ActiveTarget();
    void SetActiveTarget(const char *name);

    std::string name;
    uint8_t started = 0;
    std::unique_ptr<ornCameraPosition> camera;
    std::vector<std::unique_ptr<ornCameraPosition>> targets;
    std::vector<std::unique_ptr<ornCameraPathEvent>> events;
    ornFovRamp fov;
    int32_t activeTarget = 0;
    float totalTime = 30;
    float baseTime = 30;
    int32_t startTime = 0;

    // The last view handed out, given again by the request in which a
    // CAMERA event replaces the camera.
    bool haveLastView = false;
    vec3_t lastOrigin = {0, 0, 0};
    vec3_t lastAngles = {0, 0, 0};
    float lastFov = 90;

private:
    void ParseFovBlock(char **cursor);
    void ParseEventBlock(char **cursor);
};

// The slot's path (tests and tools look inside); null for a bad slot.
ornCameraPath *Cam_PathOfSlot(int slot);
