// The single-player program's numbering of the client game's system calls,
// 0 to 125: one table from the module's number to the service
// (cgameSysCall_t), which the shared dispatcher serves. Against the
// multiplayer numbering, 41 and 42 are the stream and master fades, 56 does
// nothing, 97 stops an entity's streams, 100 stops a camera, 123 sends
// Escape to the user interface and 125 passes through to the server game;
// the rest of the shared services sit further on, and eight of them have no
// number here.
#include "client/cl_local.h"
#include "common/call_numbering.h"

namespace {

constexpr int CALL_COUNT = 126;

constexpr callNumberRun_t RUNS[] = {
    {0, 20, CG_PRINT},
    {22, 40, CG_CM_TEMP_BOX_MODEL},
    {41, 41, CG_S_FADE_STREAM},
    {42, 42, CG_S_FADE_ALL_SOUNDS},
    {43, 55, CG_S_START_STREAMING_SOUND},
    {56, 56, CG_R_NOOP},
    {57, 72, CG_R_ADD_LIGHT_TO_SCENE},
    {73, 73, CG_SET_USER_CMD_VALUE},
    {74, 88, CG_R_REGISTER_SHADER_NOMIP},
    {89, 95, CG_SEND_MOVESPEEDS_TO_GAME},
    {96, 96, CG_S_STOP_STREAMING_SOUND},
    {97, 97, CG_S_STOP_ENTITY_STREAMS},
    {98, 99, CG_LOADCAMERA},
    {100, 100, CG_STOPCAMERA},
    {101, 101, CG_GETCAMERAINFO},
    {119, 120, CG_TESTPRINTINT},
    {122, 122, CG_INGAME_POPUP},
    {123, 123, CG_UI_ESCAPE},
    {124, 124, CG_LIMBOCHAT},
    {125, 125, CG_GAME_PASSTHROUGH},
};

constexpr std::array<int, CALL_COUNT> SERVICE_OF_CALL = Com_BuildCallTable<CALL_COUNT>(RUNS);

// The module's side of the numbering (CG_CallNumber) and this table agree.
static_assert(SERVICE_OF_CALL[CG_CallNumber(CG_S_FADE_ALL_SOUNDS)] == CG_S_FADE_ALL_SOUNDS);
static_assert(SERVICE_OF_CALL[CG_CallNumber(CG_GET_USER_CMD)] == CG_GET_USER_CMD);
static_assert(SERVICE_OF_CALL[CG_CallNumber(CG_STARTCAMERA)] == CG_STARTCAMERA);
static_assert(SERVICE_OF_CALL[CG_CallNumber(CG_LIMBOCHAT)] == CG_LIMBOCHAT);

}  // namespace

int CL_CgameServiceOfCall(vmWord_t number) {
    return number >= 0 && number < static_cast<vmWord_t>(CALL_COUNT) ? SERVICE_OF_CALL[number] : -1;
}
