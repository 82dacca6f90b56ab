// Starts the core and the renderer once for a benchmark binary, on the fake
// window and the GL call recorder with its calls answered but not kept, so
// only the renderer's own work is timed.
#pragma once

#include <string>

#include "client/client.h"
#include "renderer/tr_local.h"
#include "tests/renderer/gl_recorder.h"
#include "tests/shim/shim.h"

namespace zaln::test {

inline void StartBenchRenderer(const char *folder, int hunkMegs = 8) {
    StartCoreInFolder(folder, " +set com_hunkMegs " + std::to_string(hunkMegs) + " +set r_fullscreen 0 +set r_mode 3");
    for (int i = 0; i < 8; i++) Cbuf_RunPending();
    InstallFakeWindow();
    CL_InitRendererInterface();
    glConfigRecord_t config;
    clRendererExports.StartRegistration(&config);
    Recorder().keepCalls = false;
}

}  // namespace zaln::test
