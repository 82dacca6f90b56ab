// What the model and skin fuzzers share: the renderer started on the fake
// window and the GL call recorder, the fuzz input served as every model or
// skin file, fresh names, and a new registration cycle before the tables
// or the hunk fill up.
#pragma once

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "client/client.h"
#include "renderer/tr_local.h"
#include "tests/renderer/gl_recorder.h"
#include "tests/shim/shim.h"

namespace zaln::test {

namespace fuzzdetail {
inline const uint8_t *data;
inline int size;
inline int names;
inline int (*realRead)(const char *, void **);
inline void (*realFree)(void *);
inline std::set<void *> copies;

inline bool Served(const std::string &path) { return path.rfind("fuzz/", 0) == 0; }

inline int Serve(const char *path, void **buffer) {
    if (!Served(path)) return realRead(path, buffer);
    if (!buffer) return size;
    // A copy of its own with the terminating zero the file services add,
    // so that a read past the end is seen.
    auto *copy = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(size) + 1));
    std::memcpy(copy, data, static_cast<size_t>(size));
    copy[size] = 0;
    copies.insert(copy);
    *buffer = copy;
    return size;
}
inline void Free(void *buffer) {
    // The fuzz input comes from malloc, the search path's files from the hunk.
    if (copies.erase(buffer)) std::free(buffer);
    else realFree(buffer);
}
inline void WriteNothing(const char *, const void *, int) {}

// A new registration cycle empties the model and skin tables and the hunk.
inline void RestartWhenFull() {
    if (names < 1000 && Hunk_FreeSpace() > (24 << 20)) return;
    clRendererExports.Shutdown(0);
    glConfigRecord_t config;
    clRendererExports.StartRegistration(&config);
    names = 0;
}
}  // namespace fuzzdetail

inline void FuzzStartRenderer(const char *folder) {
    StartCoreInFolder(folder, " +set com_hunkMegs 64 +set r_fullscreen 0 +set r_mode 3 +set r_cache 0");
    for (int i = 0; i < 8; i++) Cbuf_RunPending();
    InstallFakeWindow();
    Recorder().keepCalls = false;
    CL_InitRendererInterface();
    fuzzdetail::realRead = ri.fileRead;
    ri.fileRead = fuzzdetail::Serve;
    fuzzdetail::realFree = ri.fileFree;
    ri.fileFree = fuzzdetail::Free;
    ri.fileWrite = fuzzdetail::WriteNothing;
    glConfigRecord_t config;
    clRendererExports.StartRegistration(&config);
}

inline void FuzzServeModelFiles(const uint8_t *data, int size) {
    fuzzdetail::data = data;
    fuzzdetail::size = size;
    fuzzdetail::RestartWhenFull();
}

// A drop error leaves the file being loaded unreleased: the engine's own
// buffers go with the hunk's temporary blocks, the fuzz input's here.
inline void FuzzReleaseServedFiles() {
    for (void *copy : fuzzdetail::copies) std::free(copy);
    fuzzdetail::copies.clear();
}

inline const char *FuzzNextModelName() {
    static char name[MAX_QPATH];
    std::snprintf(name, sizeof(name), "fuzz/m%d.md3", fuzzdetail::names++);
    return name;
}

inline const char *FuzzNextSkinName() {
    static char name[MAX_QPATH];
    std::snprintf(name, sizeof(name), "fuzz/s%d.skin", fuzzdetail::names++);
    return name;
}

// One frame of the model between two of its frames, at a back-lerp picked
// by the input, with its tags: every vertex and tag of those frames is read.
inline void FuzzDrawModel(int handle, int pick) {
    renderEntity_t entity{};
    entity.reType = REFTYPE_MODEL;
    entity.modelHandle = handle;
    Axis_SetIdentity(entity.axis);
    Vec3_Set(entity.origin, 64, 0, 0);
    entity.frame = pick & 7;
    entity.oldFrame = (pick >> 3) & 7;
    entity.backLerp = 0.5f;
    entity.skinNumber = pick - 64;
    entity.torsoFrame = (pick >> 2) & 7;
    entity.oldTorsoFrame = (pick >> 5) & 7;
    entity.torsoBackLerp = 0.25f;
    const vec3_t turn = {0, static_cast<float>(pick), 0};
    Angles_BuildAxis(turn, entity.torsoAxis);
    orientationRecord_t tag;
    clRendererExports.InterpolateTag(&tag, &entity, "tag_head", pick & 3);
    vec3_t mins, maxs;
    clRendererExports.GetModelBounds(handle, mins, maxs);
    clRendererExports.BeginFrame(0);
    clRendererExports.AddRefEntityToScene(&entity);
    sceneDef_t scene{};
    scene.width = 64;
    scene.height = 64;
    scene.fovX = scene.fovY = 90;
    Axis_SetIdentity(scene.viewAxis);
    scene.flags = RDF_NOWORLDMODEL;
    clRendererExports.RenderScene(&scene);
    clRendererExports.FinishFrame(nullptr, nullptr);
}

}  // namespace zaln::test
