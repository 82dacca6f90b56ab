// The RoQ cinematic player: sixteen handles for films shown full screen, in
// rectangles of the modules and on video surfaces of the renderer, paced
// against the cinematic clock at 30 frames a second (the single-player
// program at the rate its file gives, and with its sound).
#include <algorithm>

#include "client/cl_cin_local.h"
#include "client/cl_local.h"
#include "client/cl_screen_local.h"
#include "platform/platform.h"
#include "renderer/renderer.h"
#include "sound/sound.h"

cinHandle_t cinHandles[CIN_MAX_HANDLES];
int cinCurrentHandle = -1;

namespace {

// The resampled picture of a film larger than its draw size.
constexpr int CIN_RESAMPLED_SIDE = 256;

int cinFullscreenHandle = -1;

bool ValidHandle(int handle) { return handle >= 0 && handle < CIN_MAX_HANDLES; }

void FreeHandle(int handle) {
    cinHandles[handle].fileName[0] = '\0';
    if (cinCurrentHandle == handle) cinCurrentHandle = -1;
    if (cinDecoder.owner == handle) cinDecoder.owner = -1;
}

int TargetFrame(const cinHandle_t &h, unsigned int now) {
    const long long elapsed = static_cast<int>(now - h.startTime);
    // The single-player program plays at the rate of the file's header.
    if constexpr (zaln::kIsSinglePlayer) return static_cast<int>(elapsed * h.headerFrameRate / 1000);
    return static_cast<int>(elapsed * 3 / CIN_FRAME_MS_DIVISOR);
}

// Black bars above and below a letterboxed film, as wide as its picture.
void DrawLetterbox(float x, float width) {
    const glConfigRecord_t *config = CL_GlConfig();
    const float screenHeight = config ? static_cast<float>(config->vidHeight) : 480.0f;
    const float bar = 0.21875f * screenHeight;
    static const float kBlack[4] = {0, 0, 0, 1};
    SCR_FillPixels(x, 0, width, bar, kBlack);
    SCR_FillPixels(x, screenHeight - bar - 1, width, bar + 1, kBlack);
}

// The single-player program keeps a film with sound in step with the mixer.
// Its sound is heard from the first frame a mix may still change, where each
// picture's sound is queued as the picture is read. A stream that comes
// near that frame (the device plays faster than the film's clock runs, or
// the program was held up) moves the film's clock on by as long and reads
// on until it is ahead again; one more than two pictures past it (the
// device plays slower) holds the pictures back until their sound is due.
void KeepFilmWithSound(cinHandle_t &h) {
    if constexpr (!zaln::kIsSinglePlayer) return;
    const int rate = S_OutputRate();
    if (rate <= 0 || h.headerFrameRate <= 0) return;
    const int picture = rate / h.headerFrameRate;
    // Half a picture of sound past that frame is kept in hand: the device
    // moves on between two frames of the program.
    const int margin = picture / 2;
    const int lead = S_RawStreamLead(0);
    if (lead < margin) {
        h.startTime -= static_cast<unsigned int>(static_cast<long long>(margin - lead) * 1000 / rate);
        while (S_RawStreamLead(0) < margin && h.status == CIN_STATUS_PLAYING) CIN_ReadChunk();
    } else if (lead > 2 * picture) {
        h.startTime += static_cast<unsigned int>(static_cast<long long>(lead - picture) * 1000 / rate);
    }
}

// The single-player program's film whose file is over keeps its last
// picture up until its sound has played, rather than having the end of
// the film stop the sound still queued. The wait is bounded by what was
// queued, so a device that stands still cannot hold the film for ever.
bool WaitForFilmSound(cinHandle_t &h, unsigned int now) {
    if constexpr (!zaln::kIsSinglePlayer) return false;
    const int rate = S_OutputRate();
    const int queued = S_RawStreamEnd(0) - S_SoundTime();
    if (!h.soundStarted || h.silent || rate <= 0 || queued <= 0) return false;
    if (h.soundTailUntil == 0) {
        h.soundTailUntil = now + static_cast<unsigned int>(static_cast<long long>(queued) * 1000 / rate) + 250;
        if (h.soundTailUntil == 0) h.soundTailUntil = 1;
    }
    return static_cast<int>(h.soundTailUntil - now) > 0;
}

float TimescaleValue() { return com_timescale ? com_timescale->value : 1.0f; }

// The picture of a film larger than its draw size, reduced to 256 x 256.
void Resample(const cinHandle_t &h, byte *out) {
    const int xm = h.width / CIN_RESAMPLED_SIDE, ym = h.height / CIN_RESAMPLED_SIDE;
    const byte *source = h.frame;
    // Reads never leave the frame block, whatever the picture's proportions.
    const long long available = static_cast<long long>(cinDecoder.frames + sizeof cinDecoder.frames - source);
    const auto pixel = [&](long long index) -> const byte * {
        static const byte black[4] = {0, 0, 0, 255};
        return index * 4 + 4 <= available ? source + index * 4 : black;
    };
    for (int r = 0; r < CIN_RESAMPLED_SIDE; r++) {
        for (int c = 0; c < CIN_RESAMPLED_SIDE; c++) {
            byte *o = out + (r * CIN_RESAMPLED_SIDE + c) * 4;
            if (xm == 2 && ym == 2) {
                const byte *p[4] = {pixel((2LL * r) * 512 + 2 * c), pixel((2LL * r) * 512 + 2 * c + 1),
                                    pixel((2LL * r + 1) * 512 + 2 * c), pixel((2LL * r + 1) * 512 + 2 * c + 1)};
                for (int k = 0; k < 4; k++) o[k] = static_cast<byte>((p[0][k] + p[1][k] + p[2][k] + p[3][k]) >> 2);
            } else if (xm == 2 && ym == 1) {
                const byte *p0 = pixel(static_cast<long long>(r) * 512 + 2 * c), *p1 = pixel(r * 512LL + 2 * c + 1);
                for (int k = 0; k < 4; k++) o[k] = static_cast<byte>((p0[k] + p1[k]) >> 1);
            } else {
                const int row = h.width == 512 ? 512 : 256;
                std::memcpy(o, pixel(static_cast<long long>(r) * ym * row + c * xm), 4);
            }
        }
    }
}

}  // namespace

unsigned int CIN_Clock() {
    return static_cast<unsigned int>(static_cast<int>(static_cast<float>(CL_TimescaledMsec()) * TimescaleValue()));
}

int CIN_FullscreenHandle() { return cinFullscreenHandle; }

int trFMV::play(const char *name, int x, int y, int width, int height, int flags) {
    char fileName[CIN_MAX_NAME];
    if (std::strchr(name, '/') || std::strchr(name, '\\')) {
        Com_sprintf(fileName, sizeof fileName, "%s", name);
    } else {
        Com_sprintf(fileName, sizeof fileName, "video/%s", name);
    }
    if (!(flags & CIN_FULLSCREEN)) {
        for (int i = 0; i < CIN_MAX_HANDLES; i++) {
            if (!std::strcmp(cinHandles[i].fileName, fileName)) return i;
        }
    }
    Com_PrintDevMessage("SCR_PlayCinematic( %s )\n", name);
    CIN_ClearDecoder();

    int handle = 0;
    while (handle < CIN_MAX_HANDLES && cinHandles[handle].fileName[0]) handle++;
    if (handle == CIN_MAX_HANDLES) Com_RaiseError(ERRLVL_DROP, "CIN_HandleForVideo: none free");
    cinHandle_t &h = cinHandles[handle];
    std::memset(&h, 0, sizeof h);
    cinCurrentHandle = cinDecoder.owner = handle;
    Ko_strncpyz(h.fileName, fileName, sizeof h.fileName);

    const int length = FS_FOpenFileRead(h.fileName, &h.file, 1);
    if (length <= 0) {
        Com_PrintDevMessage("play(%s), ROQSize<=0\n", name);
        if (h.file) FS_CloseHandle(h.file);  // an empty file is open all the same
        h.file = 0;
        FreeHandle(handle);
        return -1;
    }
    h.fileSize = length;
    h.rectX = x;
    h.rectY = y;
    h.rectWidth = width;
    h.rectHeight = height;
    h.dirty = 1;
    h.looping = (flags & CIN_LOOP) != 0;
    h.width = h.height = ROQ_MAX_SIDE;
    h.holdAtEnd = (flags & CIN_HOLD) != 0;
    h.fullscreen = (flags & CIN_FULLSCREEN) != 0;
    h.silent = (flags & CIN_SILENT) != 0;
    h.shader = (flags & CIN_SHADER) != 0;
    h.letterbox = zaln::kIsSinglePlayer && (flags & CIN_LETTERBOX) != 0;
    h.wallPlay = 1;
    if (h.fullscreen) {
        if (CL_UiLoaded()) CL_UiCall(UIENTRY_SET_ACTIVE_MENU, UIMENU_CLOSED, 0);
    } else {
        h.wallPlay = Cvar_Get("r_inGameVideo", "1", CVF_SAVED)->integer;
    }
    CIN_InitColorTables();

    byte header[ROQ_FILE_HEADER + ROQ_CHUNK_HEADER];
    if (FS_Read(header, sizeof header, h.file) != static_cast<int>(sizeof header) ||
        (header[0] | (header[1] << 8)) != ROQ_SIGNATURE) {
        Com_PrintDevMessage("trFMV::play(), invalid RoQ ID\n");
        FS_CloseHandle(h.file);
        h.file = 0;
        FreeHandle(handle);
        return -1;
    }
    CIN_InitFromHeader(header);
    h.status = CIN_STATUS_PLAYING;
    Com_PrintDevMessage("trFMV::play(), playing %s\n", name);
    if constexpr (zaln::kIsSinglePlayer) {
        // The film's sound starts where the mixer is now.
        Com_PrintDevMessage("Setting rawend to %i\n", S_SoundTime());
        S_RestartRawStreamAtSoundTime(0);
    }
    if (h.fullscreen) CL_SetConnectionState(CONN_CINEMATIC);
    Con_CloseImmediately();
    return handle;
}

int CIN_AdvanceFrame(int handle) {
    if (!ValidHandle(handle) || cinHandles[handle].status == CIN_STATUS_ENDED) return CIN_STATUS_ENDED;
    cinHandle_t &h = cinHandles[handle];
    // A free handle has no stream to go on with.
    if (!h.fileName[0]) return h.status;
    cinCurrentHandle = handle;
    if (cinDecoder.owner != handle) {
        // The decoder holds another film: this one starts again.
        cinDecoder.owner = handle;
        CIN_Rewind();
    }
    if (h.wallPlay < -1 || (h.fullscreen && CL_ConnectionState() != CONN_CINEMATIC)) return h.status;
    if (h.status == CIN_STATUS_IDLE) return CIN_STATUS_IDLE;

    const unsigned int now = CIN_Clock();
    const int sinceLast = static_cast<int>(now - h.lastTime);
    if (h.shader && (sinceLast > 100 || sinceLast < -100)) h.startTime += static_cast<unsigned int>(sinceLast);
    // A film whose file is over and whose sound still plays reads nothing.
    if (h.soundTailUntil != 0 && !WaitForFilmSound(h, now)) h.status = CIN_STATUS_ENDED;
    if (h.soundStarted && h.soundTailUntil == 0 && h.status == CIN_STATUS_PLAYING) KeepFilmWithSound(h);
    h.targetFrame = TargetFrame(h, now);
    // Frames are decoded up to the target and never beyond it; a count
    // already past the target (after a change of timescale) waits for it.
    while (h.soundTailUntil == 0 && h.frameCount < h.targetFrame && h.status == CIN_STATUS_PLAYING) {
        const unsigned int start = h.startTime;
        CIN_ReadChunk();
        if (h.startTime != start) h.targetFrame = TargetFrame(h, now);
    }
    h.lastTime = now;
    if (h.status == CIN_STATUS_LOOPED) h.status = CIN_STATUS_PLAYING;
    if (h.status == CIN_STATUS_ENDED) {
        if (h.looping) {
            CIN_Rewind();
        } else if (h.soundTailUntil == 0 && WaitForFilmSound(h, now)) {
            h.status = CIN_STATUS_PLAYING;
        } else {
            CIN_Finish();
        }
    }
    return h.status;
}

void CIN_DrawFrame(int handle) {
    if (!ValidHandle(handle)) return;
    cinHandle_t &h = cinHandles[handle];
    if (h.status == CIN_STATUS_ENDED || !h.frame) return;
    float x = static_cast<float>(h.rectX), y = static_cast<float>(h.rectY);
    float w = static_cast<float>(h.rectWidth), ht = static_cast<float>(h.rectHeight);
    SCR_Scale640x480(&x, &y, &w, &ht);
    if (h.letterbox) DrawLetterbox(x, w);
    const auto draw = [&](int cols, int rows, const byte *data, int dirty) {
        if (clRendererExports.StretchRaw) {
            clRendererExports.StretchRaw(static_cast<int>(x), static_cast<int>(y), static_cast<int>(w),
                                    static_cast<int>(ht), cols, rows, data, handle, dirty);
        }
    };
    if (!h.dirty || (h.drawWidth == h.width && h.drawHeight == h.height)) {
        draw(h.drawWidth, h.drawHeight, h.frame, h.dirty);
        h.dirty = 0;
        return;
    }
    byte *resampled = static_cast<byte *>(Hunk_AllocateTempMemory(CIN_RESAMPLED_SIDE * CIN_RESAMPLED_SIDE * 4));
    Resample(h, resampled);
    draw(CIN_RESAMPLED_SIDE, CIN_RESAMPLED_SIDE, resampled, 1);
    h.dirty = 0;
    Hunk_FreeTempMemory(resampled);
}

void CIN_SetRect(int handle, int x, int y, int width, int height) {
    if (!ValidHandle(handle) || cinHandles[handle].status == CIN_STATUS_ENDED) return;
    cinHandle_t &h = cinHandles[handle];
    h.rectX = x;
    h.rectY = y;
    h.rectWidth = width;
    h.rectHeight = height;
    h.dirty = 1;
}

void CIN_UploadFrame(int handle) {
    if (!ValidHandle(handle) || !cinHandles[handle].frame) return;
    cinHandle_t &h = cinHandles[handle];
    if (h.wallPlay <= 0 && h.dirty) {
        if (h.wallPlay == 0) {
            h.wallPlay = -1;
        } else if (h.wallPlay == -1) {
            h.wallPlay = -2;
        } else {
            h.dirty = 0;
        }
    }
    if (clRendererExports.UpdateCinematicTexture) {
        clRendererExports.UpdateCinematicTexture(256, 256, 256, 256, h.frame, handle, h.dirty);
    }
    if (Cvar_Get("r_inGameVideo", "1", CVF_SAVED)->integer == 0 && h.wallPlay == 1) h.wallPlay = 0;
}

int trFMV::stop(int handle) {
    if (!ValidHandle(handle) || cinHandles[handle].status == CIN_STATUS_ENDED) return CIN_STATUS_ENDED;
    cinHandle_t &h = cinHandles[handle];
    cinCurrentHandle = handle;
    Com_PrintDevMessage("trFMV::stop(), closing %s\n", h.fileName);
    if (!h.frame) return CIN_STATUS_ENDED;
    if (h.fullscreen && CL_ConnectionState() != CONN_CINEMATIC) return h.status;
    h.status = CIN_STATUS_ENDED;
    CIN_Finish();
    return CIN_STATUS_ENDED;
}

void CIN_Finish() {
    if (!ValidHandle(cinCurrentHandle)) return;
    const int handle = cinCurrentHandle;
    cinHandle_t &h = cinHandles[handle];
    // A film that ended before its first frame (a broken file) is finished
    // all the same, so that its file and handle are not kept for ever.
    if (h.status == CIN_STATUS_IDLE || (!h.frame && h.status != CIN_STATUS_ENDED)) return;
    Com_PrintDevMessage("finished cinematic\n");
    h.status = CIN_STATUS_IDLE;
    if (h.file) FS_CloseHandle(h.file);
    h.file = 0;
    if (h.fullscreen) {
        CL_SetConnectionState(CONN_DISCONNECTED);
        const char *next = Cvar_StringOf("nextmap");
        if (next[0]) {
            Cbuf_ExecuteText(EXEC_WHEN_APPEND, va("%s\n", next));
            Cvar_Set2("nextmap", "", 0);
        }
        cinFullscreenHandle = -1;
    }
    FreeHandle(handle);
}

void CIN_CloseAll() {
    for (int i = 0; i < CIN_MAX_HANDLES; i++) {
        cinHandle_t &h = cinHandles[i];
        if (!h.fileName[0] || h.status == CIN_STATUS_ENDED) continue;
        cinCurrentHandle = i;
        Com_PrintDevMessage("trFMV::stop(), closing %s\n", h.fileName);
        if ((h.frame && !h.fullscreen) || CL_ConnectionState() == CONN_CINEMATIC) {
            h.status = CIN_STATUS_ENDED;
            CIN_Finish();
        }
    }
}

void CIN_UpdateFullscreen() {
    if (ValidHandle(cinFullscreenHandle)) CIN_AdvanceFrame(cinFullscreenHandle);
}

void CIN_DrawFullscreen() {
    if (ValidHandle(cinFullscreenHandle)) CIN_DrawFrame(cinFullscreenHandle);
}

void CIN_StopFullscreen() {
    if (ValidHandle(cinFullscreenHandle)) trFMV::stop(cinFullscreenHandle);
    S_HaltAllSounds();
    cinFullscreenHandle = -1;
}

void CL_PlayCinematic_f() {
    Com_PrintDevMessage("CL_PlayCinematic_f\n");
    if (CL_ConnectionState() == CONN_CINEMATIC) CIN_StopFullscreen();
    const char *name = Cmd_ArgAt(1);
    const char *mode = Cmd_ArgAt(2);
    int flags = CIN_FULLSCREEN;
    if (mode[0] == '1' || !Ko_strcmpnocase(name, "demoend.roq") || !Ko_strcmpnocase(name, "end.roq")) {
        flags |= CIN_HOLD;
    }
    if (mode[0] == '2') flags |= CIN_LOOP;
    if (zaln::kIsSinglePlayer && mode[0] == '3') flags |= CIN_LETTERBOX;
    S_HaltAllSounds();
    // A film is heard at full volume, whatever fade the game left behind.
    if constexpr (zaln::kIsSinglePlayer) S_FadeMasterVolume(1.0f, 0);
    const bool letterbox = (flags & CIN_LETTERBOX) != 0;
    cinFullscreenHandle = trFMV::play(name, 0, letterbox ? 105 : 0, 640, letterbox ? 270 : 480, flags);
    if (cinFullscreenHandle < 0) return;
    // The first frame is decoded at once: waiting on the clock for it would
    // never end while the clock stands still (timescale 0).
    const int handle = cinFullscreenHandle;
    cinHandle_t &h = cinHandles[handle];
    CIN_AdvanceFrame(handle);
    while (h.fileName[0] && !h.frame && h.status == CIN_STATUS_PLAYING) {
        cinCurrentHandle = handle;
        CIN_ReadChunk();
        if (h.status == CIN_STATUS_ENDED) {
            if (h.looping) {
                CIN_Rewind();
            } else {
                CIN_Finish();
            }
        }
    }
}
