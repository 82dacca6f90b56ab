// Demos: recording the messages a server sends this client, and playing
// them back through the server-message parser with the file standing in for
// the server, so that the client game replays the game.
//
// A demo file is a run of records, each a 32-bit sequence, a 32-bit length
// and that many bytes of a server message (coded, from the reliable
// acknowledgement on), all little-endian; a length of -1 ends it. The first
// record is a gamestate the recorder builds from what the client holds, and
// recording goes on only from the first whole (not delta-coded) snapshot,
// so that a player of the file never needs a message it does not have.
#include <cstdint>

#include "client/cl_console_local.h"
#include "client/cl_demo_local.h"
#include "platform/platform.h"
#include "server/server.h"

demoState_t demo;

namespace {

constexpr int DEMO_PATH_CHARS = MAX_QPATH;
constexpr int DEMO_NUMBERED_NAMES = 10000;   // "demo0000" .. "demo9999"
constexpr int DEMO_END_OF_FILE = -1;
// Time-demo frames advance the game by a fixed step, whatever the real rate.
constexpr int TIMEDEMO_FRAME_MSEC = 50;
constexpr char WAVE_FILE[] = "demodata.pcm";
constexpr int WAVE_CHUNK_FRAMES = 1024;

void PutLittleLong(byte *out, int value) {
    const uint32_t v = static_cast<uint32_t>(value);
    out[0] = static_cast<byte>(v);
    out[1] = static_cast<byte>(v >> 8);
    out[2] = static_cast<byte>(v >> 16);
    out[3] = static_cast<byte>(v >> 24);
}

int GetLittleLong(const byte *in) {
    return static_cast<int>(static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
                            static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24);
}

void WriteRecord(int sequence, const byte *data, int length) {
    byte head[8];
    PutLittleLong(head, sequence);
    PutLittleLong(head + 4, length);
    FS_Write(head, sizeof(head), demo.file);
    FS_Write(data, length, demo.file);
}

void DemoPath(char *path, const char *name) {
    Com_sprintf(path, DEMO_PATH_CHARS, "demos/%s.dm_%d", name, CL_PROTOCOL_VERSION);
}

// The gamestate the client holds, as the server would have sent it.
void WriteGamestateRecord() {
    static byte buffer[MAX_MSGLEN];
    msg_t msg;
    MSG_Setup(&msg, buffer, sizeof(buffer));
    MSG_PutLong(&msg, clc.reliableSequence);
    MSG_PutByte(&msg, svc_gamestate);
    MSG_PutLong(&msg, clc.serverCommandSequence);
    for (int i = 0; i < MAX_CONFIGSTRINGS_CLIENT; i++) {
        if (!cl.gameState.stringOffsets[i]) continue;
        MSG_PutByte(&msg, svc_configstring);
        MSG_PutShort(&msg, i);
        MSG_PutBigString(&msg, cl.gameState.stringData + cl.gameState.stringOffsets[i]);
    }
    static const netEntityState_t nullState{};
    for (const netEntityState_t &baseline : cl.baselines) {
        if (!baseline.number) continue;
        MSG_PutByte(&msg, svc_baseline);
        MSG_WriteDeltaEntity(&msg, &nullState, &baseline, 1);
    }
    MSG_PutByte(&msg, svc_endOfMessage);
    MSG_PutLong(&msg, clc.clientNum);
    MSG_PutLong(&msg, clc.checksumFeed);
    MSG_PutByte(&msg, svc_endOfMessage);
    // The gamestate goes as the message before the current one (which wraps).
    WriteRecord(Com_TimeAfter(clc.serverMessageSequence, -1), msg.data, msg.length);
}

void StopRecording() {
    byte tail[8];
    PutLittleLong(tail, DEMO_END_OF_FILE);
    PutLittleLong(tail + 4, DEMO_END_OF_FILE);
    FS_Write(tail, sizeof(tail), demo.file);
    FS_CloseHandle(demo.file);
    demo.file = 0;
    demo.recording = 0;
    Com_PrintMessage("Stopped demo.\n");
}

void StopWaveCapture() {
    if (demo.waveFile) FS_CloseHandle(demo.waveFile);
    demo.waveFile = 0;
    demo.waveCapturing = 0;
}

// The sound mixed since the previous message, into the wave file.
void CaptureSound() {
    const int painted = S_PaintedFrameCount();
    if (demo.lastPaintedCount != -1)
        CL_WriteWaveSamples(demo.waveFile, S_PaintBuffer(), S_PaintBufferFrames(), painted - demo.lastPaintedCount);
    demo.lastPaintedCount = painted;
}

}  // namespace

void CL_WriteWaveSamples(fsHandle_t file, const soundPaintPair_t *paint, int bufferFrames, int frames) {
    // The mixer's counter can run ahead of what one mixing slice leaves in
    // the buffer (several slices between two messages), or back (a restart
    // of the sound system): only what the buffer holds is written.
    if (frames > bufferFrames) frames = bufferFrames;
    if (frames <= 0 || !paint) return;
    byte chunk[WAVE_CHUNK_FRAMES * 4];
    int used = 0;
    auto put = [&](int32_t sample) {
        int value = sample >> 8;
        value = value < -32768 ? -32768 : value > 32767 ? 32767 : value;
        chunk[used++] = static_cast<byte>(value);
        chunk[used++] = static_cast<byte>(static_cast<unsigned>(value) >> 8);
    };
    for (int i = 0; i < frames; i++) {
        put(paint[i].left);
        put(paint[i].right);
        if (used == static_cast<int>(sizeof(chunk))) {
            FS_Write(chunk, used, file);
            used = 0;
        }
    }
    if (used) FS_Write(chunk, used, file);
}

// ---------------------------------------------------------------------------
// Recording

void CL_RecordCommand() {
    if (Cmd_ArgCount() > 2) {
        Com_PrintMessage("record <demoname>\n");
        return;
    }
    if (demo.recording) {
        Com_PrintMessage("Already recording.\n");
        return;
    }
    if (cls.state != CONN_ACTIVE) {
        Com_PrintMessage("You must be in a level to record.\n");
        return;
    }
    if constexpr (zaln::kIsSinglePlayer) {
        if (Cvar_ValueOf("g_synchronousClients") == 0.0f) {
            Com_PrintMessage("The server must have 'g_synchronousClients 1' set for demos\n");
            return;
        }
    } else if (Cvar_ValueOf("g_synchronousClients") == 0.0f) {
        Com_PrintMessage("^3WARNING: You should set 'g_synchronousClients 1' for smoother demo recording\n");
    }

    char name[DEMO_NAME_CHARS];
    char path[DEMO_PATH_CHARS];
    if (Cmd_ArgCount() == 2) {
        // A name whose file name does not fit is refused: cut, it would
        // lose its extension.
        const char *argument = Cmd_ArgAt(1);
        if (!Com_BuildFileName(path, DEMO_PATH_CHARS, argument, "demos/%s.dm_%d", argument, CL_PROTOCOL_VERSION))
            return;
        Ko_strncpyz(name, argument, sizeof(name));
    } else {
        // The first free numbered name; with all taken, the last is reused.
        for (int n = 0; n < DEMO_NUMBERED_NAMES; n++) {
            Com_sprintf(name, sizeof(name), "demo%i%i%i%i", n / 1000, n / 100 % 10, n / 10 % 10, n % 10);
            DemoPath(path, name);
            if (FS_ReadFile(path, nullptr) <= 0) break;
        }
    }

    Com_PrintMessage("recording to %s.\n", path);
    demo.file = FS_FOpenFileWrite(path);
    if (!demo.file) {
        Com_PrintMessage("ERROR: couldn't open.\n");
        return;
    }
    demo.recording = 1;
    Ko_strncpyz(demo.name, name, sizeof(demo.name));
    demo.waiting = 1;
    WriteGamestateRecord();
}

void CL_StopRecordCommand() {
    if (!demo.recording) {
        Com_PrintMessage("Not recording a demo.\n");
        return;
    }
    StopRecording();
}

void CL_WriteDemoMessage(const msg_t *msg, int headerBytes) {
    if (!demo.recording || demo.waiting) return;
    const int length = msg->length - headerBytes;
    if (length < 0) return;
    WriteRecord(clc.serverMessageSequence, msg->data + headerBytes, length);
}

int CL_DemoWaitingForSnapshot() { return demo.waiting; }
void CL_ClearDemoWaiting() { demo.waiting = 0; }
int CL_DemoRecording() { return demo.recording; }
const char *CL_DemoName() { return demo.name; }
int CL_DemoFilePosition() { return demo.file ? FS_TellHandle(demo.file) : 0; }

// ---------------------------------------------------------------------------
// Playback

void CL_DemoCommand() {
    if (Cmd_ArgCount() != 2) {
        Com_PrintMessage("playdemo <demoname>\n");
        return;
    }
    // What follows ends the connection and runs other code; the argument is
    // kept first.
    char argument[MAX_STRING_CHARS];
    Cmd_ArgAtToBuffer(1, argument, sizeof(argument));

    char extension[16];
    Com_sprintf(extension, sizeof(extension), ".dm_%d", CL_PROTOCOL_VERSION);
    const int length = static_cast<int>(strlen(argument));
    const int extensionLength = static_cast<int>(strlen(extension));
    char path[DEMO_PATH_CHARS];
    // A name whose file name does not fit is refused before anything ends.
    const bool named = length >= extensionLength && !Ko_strcmpnocase(argument + length - extensionLength, extension)
                           ? Com_BuildFileName(path, sizeof(path), argument, "demos/%s", argument)
                           : Com_BuildFileName(path, sizeof(path), argument, "demos/%s.dm_%d", argument,
                                               CL_PROTOCOL_VERSION);
    if (!named) return;

    // A local server stops now, as "connect" stops it: left to the next
    // frame, its shutdown would end the playback that starts below.
    Cvar_ForceSet("sv_killserver", "1");
    SV_Frame(0);
    CL_DropConnection(1);

    FS_FOpenFileRead(path, &demo.file, 1);
    if (!demo.file) Com_RaiseError(ERRLVL_DROP, "couldn't open %s", path);
    Ko_strncpyz(demo.name, argument, sizeof(demo.name));
    Con_CloseImmediately();
    cls.state = CONN_CONNECTED;
    demo.playing = 1;

    if constexpr (!zaln::kIsSinglePlayer) {
        if (Cvar_IntegerOf("cl_wavefilerecord")) {
            demo.waveFile = FS_FOpenFileWrite(WAVE_FILE);
            demo.lastPaintedCount = -1;
            demo.waveCapturing = 1;
        }
    }
    Ko_strncpyz(cls.serverName, argument, sizeof(cls.serverName));

    // The gamestate record takes the client to loading and priming.
    while (cls.state == CONN_CONNECTED || cls.state == CONN_LOADING) {
        CL_ReadDemoMessage();
        if (demo.waveCapturing) CaptureSound();
    }
    demo.firstFrameSkipped = 0;
    if (demo.waveCapturing) StopWaveCapture();
}

void CL_ReadDemoMessage() {
    if (!demo.file) {
        CL_NextDemo();
        return;
    }
    byte word[4];
    if (FS_Read(word, 4, demo.file) != 4) {
        CL_NextDemo();
        return;
    }
    clc.serverMessageSequence = GetLittleLong(word);
    if (FS_Read(word, 4, demo.file) != 4) {
        CL_NextDemo();
        return;
    }
    const int length = GetLittleLong(word);
    if (length == DEMO_END_OF_FILE) {
        CL_NextDemo();
        return;
    }
    // A negative length other than the end marker is as broken as one past
    // the largest message, and would be taken as a huge read.
    if (length > MAX_MSGLEN || length < 0) Com_RaiseError(ERRLVL_DROP, "CL_ReadDemoMessage: demoMsglen > MAX_MSGLEN");
    static byte buffer[MAX_MSGLEN + 1];
    if (FS_Read(buffer, length, demo.file) != length) {
        Com_PrintMessage("Demo file was truncated.\n");
        CL_NextDemo();
        return;
    }
    clc.lastPacketTime = cls.realTime;
    msg_t msg;
    MSG_Setup(&msg, buffer, sizeof(buffer));
    msg.length = length;
    CL_ParseServerMessage(&msg);
}

void CL_NextDemo() {
    if (Cvar_IntegerOf("timedemo")) {
        const int time = Sys_Milliseconds() - demo.timedemoStart;
        if (time > 0) {
            Com_PrintMessage("%i frames, %3.1f seconds: %3.1f fps\n", demo.timedemoFrames, time / 1000.0,
                             demo.timedemoFrames * 1000.0 / time);
        }
    }
    CL_DropConnection(1);

    char next[MAX_STRING_CHARS];
    Cvar_StringOfToBuffer("nextdemo", next, sizeof(next));
    Com_PrintDevMessage("CL_NextDemo: %s\n", next);
    if (!next[0]) return;
    Cvar_ForceSet("nextdemo", "");
    Cbuf_AddText(next);
    Cbuf_AddText("\n");
    Cbuf_RunPending();
}

void CL_SetDemoBaseTime(int serverTime) { demo.baseTime = serverTime; }

int CL_DemoAdvanceWhilePrimed() {
    // The first frame after the gamestate only marks itself: the loading
    // that came before it must not count as playing time.
    if (!demo.firstFrameSkipped) {
        demo.firstFrameSkipped = 1;
        return 0;
    }
    CL_ReadDemoMessage();
    return 1;
}

void CL_AdvanceDemoTime() {
    if (Cvar_IntegerOf("timedemo")) {
        if (!demo.timedemoFrames) demo.timedemoStart = Sys_Milliseconds();
        demo.timedemoFrames++;
        // The base is the demo's own server time, which can be anything.
        cl.serverTime = Com_TimeAfter(demo.baseTime, TIMEDEMO_FRAME_MSEC * demo.timedemoFrames);
    }
    // The demo's times can be anywhere and wrap: modulo 2^32, as the clock.
    while (Com_ElapsedMs(cl.serverTime, cl.snap.serverTime) >= 0) {
        CL_ReadDemoMessage();
        if (cls.state != CONN_ACTIVE) return;
    }
}

// The end of a connection ends its demo: a recording is closed properly, a
// file being played is closed, and the demo state starts over.
void CL_StopDemoAndDownloads() {
    if (demo.recording) StopRecording();
    if (demo.file) FS_CloseHandle(demo.file);
    StopWaveCapture();
    demo = demoState_t{};
}
