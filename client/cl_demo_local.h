// Demo recording and playback (cl_demo.cpp): what the rest of the client
// calls beyond the services of cl_local.h.
#pragma once

#include "client/cl_local.h"
#include "sound/sound.h"

constexpr int DEMO_NAME_CHARS = 64;

// The demo state of the connection: cleared whenever the connection ends.
struct demoState_t {
    char name[DEMO_NAME_CHARS];
    int recording;
    int waiting;          // recording, but no whole snapshot arrived yet
    int playing;
    fsHandle_t file;      // being written or read; 0 for none
    int firstFrameSkipped;
    int timedemoFrames;
    int timedemoStart;    // Sys_Milliseconds of the first time-demo frame
    int baseTime;         // server time of the first usable snapshot
    fsHandle_t waveFile;
    int waveCapturing;
    int lastPaintedCount;   // -1 before the first message
};
extern demoState_t demo;

// "record [name]", "stoprecord" and "demo <name>".
void CL_RecordCommand();
void CL_StopRecordCommand();
void CL_DemoCommand();
// Reads and parses the next message of the demo being played; the end of
// the file (or a short read) ends playback.
void CL_ReadDemoMessage();
// Ends playback: prints the time-demo summary, disconnects and runs the
// "nextdemo" text.
void CL_NextDemo();
// Appends a server message the client has just parsed to the recording
// (from the end of the channel's header on), once it no longer waits for a
// whole snapshot.
void CL_WriteDemoMessage(const msg_t *msg, int headerBytes);
// The recording: whether one runs, its name and the file's write position.
int CL_DemoRecording();
const char *CL_DemoName();
int CL_DemoFilePosition();
// Writes the first frames of the mixer's paint buffer as 16-bit little-
// endian stereo samples; frames is bounded by what the buffer holds and
// writes nothing when not above 0.
void CL_WriteWaveSamples(fsHandle_t file, const soundPaintPair_t *paint, int bufferFrames, int frames);
