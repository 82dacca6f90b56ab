// Camera files as text (see camera_writer.h).
#include "tools/camera_writer.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace zaln::tools {

namespace {

// Only ASCII-style key text goes through here; names, numbers and parameters keep their case. The
// cast to unsigned char is needed because std::toupper is undefined for a negative char.
std::string Key(const std::string &key, bool upper) {
    if (!upper) return key;
    std::string out = key;
    for (char &c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// %g keeps six significant digits and drops trailing zeros, so 0.1f comes out as 0.1 and 96 as 96,
// while 1234567 would become 1.23457e+06. The buffer is far longer than any such text.
std::string Number(float value) {
    char text[64];
    std::snprintf(text, sizeof(text), "%g", static_cast<double>(value));
    return text;
}

std::string Vector(const CameraVector &v) {
    return "( " + Number(v.x) + " " + Number(v.y) + " " + Number(v.z) + " )";
}

// A bare word goes out unchanged, so text with blanks, such as "60 2", has to be marked Quoted to
// stay one value.
std::string Word(const std::string &text, CameraQuoting quoting) {
    return quoting == CameraQuoting::Quoted ? CameraFile_Quote(text) : text;
}

// The number serves both as the value of "type" and as the index into the key names in
// CameraFile_PositionKey, so the two must change together.
int KindNumber(CameraKind kind) {
    switch (kind) {
    case CameraKind::Fixed: return 0;
    case CameraKind::Interpolated: return 1;
    case CameraKind::Spline: return 2;
    }
    // Reached only by a value outside the enumeration, which then counts as fixed.
    return 0;
}

// The pillar in the middle of room A, which both sample cameras look at.
CameraPosition SamplePillar() {
    CameraPosition pillar;
    pillar.kind = CameraKind::Fixed;
    pillar.name = "pillar";
    pillar.pos = {256, 256, 64};
    return pillar;
}

}  // namespace

// Nothing is escaped: a double quote within the text would end the quoted string early.
std::string CameraFile_Quote(const std::string &text) { return "\"" + text + "\""; }

// The order of the names must follow KindNumber: Spline gives 2, hence "camera_spline" or
// "target_spline".
std::string CameraFile_PositionKey(CameraKind kind, bool isCamera) {
    const char *kinds[] = {"fixed", "interpolated", "spline"};
    return std::string(isCamera ? "camera_" : "target_") + kinds[KindNumber(kind)];
}

// The key is written exactly as passed, and `upper` changes only the keys inside the block. A
// caller that wants the whole block in capitals converts the key first, as CameraFile_Text does.
std::string CameraFile_Position(const CameraPosition &p, const std::string &key, bool upper) {
    std::string out = key + " {\n";
    auto line = [&](const std::string &k, const std::string &value) { out += "\t" + Key(k, upper) + " " + value + "\n"; };
    if (!p.name.empty()) line("name", Word(p.name, p.nameQuoting));
    if (p.writeTime) line("time", std::to_string(p.time));
    if (p.writeType) line("type", std::to_string(KindNumber(p.kind)));
    if (p.writeBaseVelocity) line("baseVelocity", Number(p.baseVelocity));
    for (const CameraVelocity &v : p.velocities)
        line("velocity", std::to_string(v.start) + " " + std::to_string(v.duration) + " " + Number(v.speed));
    // Only the fields of the position's own kind are written; values set for another kind are
    // silently left out.
    switch (p.kind) {
    case CameraKind::Fixed: line("pos", Vector(p.pos)); break;
    case CameraKind::Interpolated:
        line("startPos", Vector(p.startPos));
        line("endPos", Vector(p.endPos));
        break;
    case CameraKind::Spline:
        // The curve is a nested block called "target" even when the position is the camera itself.
        // Its name is always bare, whatever nameQuoting says.
        out += "\t" + Key("target", upper) + " {\n";
        if (p.writeGranularity) out += "\t\t" + Key("granularity", upper) + " " + Number(p.granularity) + "\n";
        if (!p.curveName.empty()) out += "\t\t" + Key("name", upper) + " " + p.curveName + "\n";
        for (const CameraVector &v : p.controlPoints) out += "\t\t" + Vector(v) + "\n";
        out += "\t}\n";
        break;
    }
    // These lines get a tab but no case change, so a test controls their exact text.
    for (const std::string &extra : p.extraLines) out += "\t" + extra + "\n";
    out += "}\n";
    return out;
}

std::string CameraFile_Text(const CameraFile &file) {
    const bool upper = file.upperCaseKeys;
    std::string out;
    // The line comment must stay on one line, as anything after a line break would be read as
    // keys. The block comment may span lines but must not contain its own end mark.
    if (!file.lineComment.empty()) out += "// " + file.lineComment + "\n";
    if (!file.blockComment.empty()) out += "/* " + file.blockComment + " */\n";
    if (file.writeTime) out += Key("time", upper) + " " + Number(file.time) + "\n";
    if (file.haveCamera)
        out += CameraFile_Position(file.camera, Key(CameraFile_PositionKey(file.camera.kind, true), upper), upper);
    for (const CameraPosition &t : file.targets)
        out += CameraFile_Position(t, Key(CameraFile_PositionKey(t.kind, false), upper), upper);
    // "fov" names both the block and the first value in it. The time here is a whole number,
    // unlike the file's own time, which is a float in seconds.
    if (file.writeFov) {
        out += Key("fov", upper) + " {\n";
        out += "\t" + Key("fov", upper) + " " + Number(file.fov.fov) + "\n";
        out += "\t" + Key("startFOV", upper) + " " + Number(file.fov.startFov) + "\n";
        out += "\t" + Key("endFOV", upper) + " " + Number(file.fov.endFov) + "\n";
        out += "\t" + Key("time", upper) + " " + std::to_string(file.fov.time) + "\n";
        out += "}\n";
    }
    // Events keep the order of the list and are not sorted by time; the sample relies on this to
    // put a FEATHER at 0 after a WAIT at 3000.
    for (const CameraEvent &e : file.events) {
        out += Key("event", upper) + " {\n";
        out += "\t" + Key("type", upper) + " " + std::to_string(e.type) + "\n";
        // An empty parameter drops the key altogether, even when marked Quoted, so an empty quoted
        // string can't be written this way.
        if (!e.param.empty()) out += "\t" + Key("param", upper) + " " + Word(e.param, e.paramQuoting) + "\n";
        out += "\t" + Key("time", upper) + " " + std::to_string(e.time) + "\n";
        out += "}\n";
    }
    // Leaving this brace out gives the file with a missing end that tests ask for.
    if (file.closingBrace) out += "}\n";
    return out;
}

CameraFile CameraFile_Sample() {
    CameraFile f;
    f.lineComment = "the sample camera: a flight through room A of the sample map";
    f.blockComment = "the camera stands still from 3 s to 9 s, looking at the pillar,\n"
                     "   then from 6 s at the corridor's door; at 12 s it hands over to sample_end";
    // Seconds here, milliseconds in the camera's own time below: 8 and 8000 are the same length
    // and should be changed together.
    f.time = 8;
    CameraPosition &c = f.camera;
    c.kind = CameraKind::Spline;
    c.name = "flyby";
    c.writeTime = true;
    c.time = 8000;
    c.writeType = true;
    // About the speed the start computes, so that the pause's slow-down and
    // speed-up ramp from it.
    c.writeBaseVelocity = true;
    c.baseVelocity = 100;
    c.writeGranularity = true;
    c.granularity = 0.1f;
    c.curveName = "flyby_curve";
    // At a constant height of 96 the points run down the side at x = 64, across near y = 48 to 64,
    // and back up at x = 448 to y = 256, passing round the pillar at (256, 256).
    c.controlPoints = {{64, 448, 96}, {64, 256, 96}, {64, 64, 96}, {256, 48, 96}, {448, 64, 96}, {448, 256, 96}};

    CameraPosition door;
    door.kind = CameraKind::Fixed;
    door.name = "door";
    door.nameQuoting = CameraQuoting::Quoted;
    door.pos = {508, 256, 96};
    // The TARGET events below refer to these positions by name, so renaming one means changing its
    // event too.
    f.targets = {SamplePillar(), door};

    // Each entry is type, parameter, quoting and time in milliseconds.
    f.events = {
        {CAMFILE_EVENT_FADEOUT, "0", CameraQuoting::Bare, 0},
        {CAMFILE_EVENT_FADEIN, "1000", CameraQuoting::Bare, 0},
        {CAMFILE_EVENT_TARGET, "pillar", CameraQuoting::Bare, 0},
        {CAMFILE_EVENT_FOV, "60 2", CameraQuoting::Quoted, 1000},
        {CAMFILE_EVENT_WAIT, "6", CameraQuoting::Bare, 3000},
        // After the WAIT, whose pause, ahead in the camera's list, holds
        // through the ease-out that falls inside it.
        {CAMFILE_EVENT_FEATHER, "", CameraQuoting::Bare, 0},
        {CAMFILE_EVENT_TARGET, "door", CameraQuoting::Quoted, 6000},
        {CAMFILE_EVENT_CAMERA, "sample_end", CameraQuoting::Bare, 12000},
    };
    return f;
}

CameraFile CameraFile_SampleEnd() {
    CameraFile f;
    f.lineComment = "the end of the sample camera: back across room A, fading out";
    // Again the same length twice, 3 seconds and 3000 milliseconds.
    f.time = 3;
    CameraPosition &c = f.camera;
    c.kind = CameraKind::Interpolated;
    c.name = "back";
    c.writeTime = true;
    c.time = 3000;
    c.startPos = {448, 400, 128};
    c.endPos = {96, 400, 128};
    f.targets = {SamplePillar()};
    // All three angles are set to 60 because each defaults to 90; a start or end left alone would
    // be written as 90.
    f.writeFov = true;
    f.fov.fov = 60;
    f.fov.startFov = 60;
    f.fov.endFov = 60;
    f.events = {
        {CAMFILE_EVENT_TARGET, "pillar", CameraQuoting::Bare, 0},
        {CAMFILE_EVENT_FADEOUT, "1000", CameraQuoting::Bare, 2000},
        {CAMFILE_EVENT_FADEIN, "500", CameraQuoting::Bare, 3500},
    };
    return f;
}

bool CameraFile_WriteSample(const std::string &folder) {
    const std::filesystem::path dir = std::filesystem::path(folder) / "cameras";
    std::error_code error;
    // The error_code form doesn't throw, and a folder that already exists is no error. If creation
    // fails, opening the file below fails as well and the function returns false.
    std::filesystem::create_directories(dir, error);
    // The second file's name without its extension is the parameter of the first camera's CAMERA
    // event, so the two must match.
    const std::pair<const char *, CameraFile> files[] = {{"sample.camera", CameraFile_Sample()},
                                                         {"sample_end.camera", CameraFile_SampleEnd()}};
    for (const auto &[name, file] : files) {
        // Binary mode keeps each "\n" as one byte on every platform. If the open fails, the stream
        // is in a failed state, the output does nothing and the check returns false, leaving later
        // files unwritten.
        std::ofstream out(dir / name, std::ios::binary);
        out << CameraFile_Text(file);
        if (!out) return false;
    }
    return true;
}

}  // namespace zaln::tools
