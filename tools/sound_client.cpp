// zaln_sound_client: the engine with a stand-in client that drives the sound
// system the way the client does (start-up with its modules, one update a
// frame, "snd_restart", shutdown) and plays what the sample game's user
// interface and client game play, so that the sound system can be heard and
// captured without a renderer. It links the engine without the client's
// entry points and defines its own start-up, frame and shutdown here; the
// rest of the client (its variables, input commands, connection state) is
// the real one.
//
// Its own commands and settings:
//   sg_state <n>     the connection state the sound system sees (1 menus, 8 in game)
//   sg_quitms <ms>   quits once the clock passes this time (0: never)
//   sg_menu          the sample user interface: its music and a click
//   sg_door          the sample client game's door, to the listener's left
//   sg_hum <0|1>     the hum looped at room C's trigger, every frame
//   sg_handles       registers the sample sounds and prints their handles
//   sg_film <name>   plays the sound chunks of the RoQ film "video/<name>" as
//                    the cinematic player does (raw stream 0, 22050 Hz,
//                    stereo, volume 1), one chunk per frame of 1/30 s
#include <SDL.h>

#include <vector>

#include "client/cl_local.h"
#include "common/common.h"
#include "platform/platform.h"
#include "sound/snd_local.h"
#include "tools/roq_writer.h"

namespace {

cvarEntry_t *sg_state, *sg_quitms;
bool humOn;
bool quitQueued;

// The listener stands at room C's trigger, facing +x (so +y is its left).
const vec3_t kTriggerOrigin = {1280, 832, 48};
const vec3_t kDoorOrigin = {1280, 1032, 48};
const int kListenerEntity = 0;
const int kDoorEntity = 1;

void SoundRestart() {
    S_ShutdownSoundSystem();
    S_InitSoundSystem();
}

void Menu() {
    S_StartBackgroundTrack("music/sample", "music/sample");
    S_StartLocalSound(S_RegisterSfx("sound/sample/click.wav", 0), 6);
}

void Door() {
    S_UpdateEntityPosition(kDoorEntity, kDoorOrigin);
    S_QueueStartSound(nullptr, kDoorEntity, 1, S_RegisterSfx("sound/sample/door.wav", 0));
}

void Hum() { humOn = Cmd_ArgCount() > 1 && std::atoi(Cmd_ArgAt(1)) != 0; }

// The film's sound chunks as stereo samples, and when it started.
std::vector<std::vector<int16_t>> filmBlocks;
size_t filmNext;


void Film() {
    if (Cmd_ArgCount() != 2) {
        Com_PrintMessage("sg_film <name>\n");
        return;
    }
    void *buffer = nullptr;
    const int length = FS_ReadFile(va("video/%s", Cmd_ArgAt(1)), &buffer);
    if (!buffer) {
        Com_PrintMessage("sg_film: no video/%s\n", Cmd_ArgAt(1));
        return;
    }
    // The sound chunks, decoded as the cinematic player does: each byte adds
    // its step to the predictor of its side (the chunk's argument starts
    // them); mono chunks play on both sides.
    const byte *data = static_cast<const byte *>(buffer);
    filmBlocks.clear();
    for (int pos = 8; pos + 8 <= length;) {
        const int id = data[pos] | (data[pos + 1] << 8);
        const int size = data[pos + 2] | (data[pos + 3] << 8) | (data[pos + 4] << 16);
        const int argument = data[pos + 6] | (data[pos + 7] << 8);
        if (pos + 8 + size > length) break;
        const byte *payload = data + pos + 8;
        if (id == zaln::tools::ROQ_ID_SOUND_MONO || id == zaln::tools::ROQ_ID_SOUND_STEREO) {
            const bool stereo = id == zaln::tools::ROQ_ID_SOUND_STEREO;
            int predictor[2] = {static_cast<int16_t>(stereo ? argument & 0xff00 : argument),
                                static_cast<int16_t>(argument << 8)};
            std::vector<int16_t> samples;
            for (int i = 0; i < size; i++) {
                int &p = predictor[stereo ? i & 1 : 0];
                p = static_cast<int16_t>(p + zaln::tools::RoQ_SoundStep(payload[i]));
                samples.push_back(static_cast<int16_t>(p));
                if (!stereo) samples.push_back(static_cast<int16_t>(p));
            }
            filmBlocks.push_back(samples);
        }
        pos += 8 + size;
    }
    FS_FreeFile(buffer);
    S_HaltAllSounds();
    filmNext = 0;
}

void FeedFilm() {
    // Chunks go out while the film's raw stream holds less than 12000 frames
    // ahead of the device: far enough that each is there before its frames
    // are painted, never so far that it overruns the stream's ring. The film
    // keeps the device's time, not the clock's: SDL's disk driver falls
    // behind the clock on a busy machine.
    while (filmNext < filmBlocks.size() && snd_rawStreams[0].end - snd_soundTime < 12000) {
        const std::vector<int16_t> &block = filmBlocks[filmNext++];
        S_RawSamples(static_cast<int>(block.size() / 2), 22050, 2, 2, reinterpret_cast<const byte *>(block.data()),
                     1.0f, 1.0f, 0);
    }
}

void Handles() {
    Com_PrintMessage("handles: %i %i %i\n", S_RegisterSfx("sound/sample/click.wav", 0),
                     S_RegisterSfx("sound/sample/door.wav", 0), S_RegisterSfx("sound/sample/hum.wav", 0));
}

}  // namespace

void CL_InitClient() {
    CL_RegisterVariables();
    IN_RegisterCommands();
    sg_state = Cvar_Get("sg_state", "1", 0);
    cls.state = sg_state->integer;
    sg_quitms = Cvar_Get("sg_quitms", "0", 0);
    Cmd_AddCommand("snd_restart", SoundRestart);
    Cmd_AddCommand("sg_menu", Menu);
    Cmd_AddCommand("sg_door", Door);
    Cmd_AddCommand("sg_hum", Hum);
    Cmd_AddCommand("sg_handles", Handles);
    Cmd_AddCommand("sg_film", Film);
    S_InitSoundSystem();
    S_ResetSfxTable();
}

void CL_Shutdown() { S_ShutdownSoundSystem(); }

void CL_RunFrame(int) {
    // The connection state the sound system sees is the client's own.
    cls.state = sg_state->integer;
    vec3_t axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    S_UpdateEntityPosition(kListenerEntity, kTriggerOrigin);
    S_SetListener(kListenerEntity, kTriggerOrigin, axis, 0);
    if (humOn) {
        const vec3_t still = {0, 0, 0};
        S_ClearLoopRequests();
        S_AddLoopingSound(2, kTriggerOrigin, still, 0, S_RegisterSfx("sound/sample/hum.wav", 0), 255);
    }
    FeedFilm();
    S_FrameUpdate();
    if (sg_quitms->integer > 0 && Sys_Milliseconds() >= sg_quitms->integer && !quitQueued) {
        quitQueued = true;
        Cbuf_AddText("quit\n");
    }
    // A real client waits for the display; this one gives the processor back.
    SDL_Delay(4);
}

