// The single-player program's numbering of the user interface's system
// calls, 0 to 96: one table from the module's number to the service
// (uiSysCall_t), which the shared dispatcher serves. Against the
// multiplayer numbering, 15 seeks in a file, 37 and 38 are the stream and
// master fades and 81 and 82 do nothing; the shared services sit one or
// three further on, and 34, 52 to 55, 63, 64 and 91 are not assigned.
#include "client/cl_local.h"
#include "common/call_numbering.h"

namespace {

constexpr int CALL_COUNT = 97;

constexpr callNumberRun_t RUNS[] = {
    {0, 14, UISYS_ERROR},
    {15, 15, UISYS_FS_SEEK},
    {16, 33, UISYS_FS_WRITE},
    {35, 36, UISYS_S_REGISTER_SOUND},
    {37, 37, UISYS_S_FADE_STREAM},
    {38, 38, UISYS_S_FADE_ALL_SOUNDS},
    {39, 51, UISYS_KEY_NAME},
    {56, 62, UISYS_PING_COUNT},
    {65, 80, UISYS_R_REGISTER_FONT},
    {81, 81, UISYS_SP_NOTHING},
    {82, 82, UISYS_SP_NOTHING},
    {83, 90, UISYS_LAN_ADD_SERVER},
    {92, 96, UISYS_LAN_SERVER_STATUS},
};

constexpr std::array<int, CALL_COUNT> SERVICE_OF_CALL = Com_BuildCallTable<CALL_COUNT>(RUNS);

// The module's side of the numbering (UI_CallNumber) and this table agree.
static_assert(SERVICE_OF_CALL[UI_CallNumber(UISYS_FS_SEEK)] == UISYS_FS_SEEK);
static_assert(SERVICE_OF_CALL[UI_CallNumber(UISYS_KEY_SET_CATCHER)] == UISYS_KEY_SET_CATCHER);
static_assert(SERVICE_OF_CALL[UI_CallNumber(UISYS_R_REGISTER_FONT)] == UISYS_R_REGISTER_FONT);
static_assert(SERVICE_OF_CALL[UI_CallNumber(UISYS_LIMBO_CHAT_LINE)] == UISYS_LIMBO_CHAT_LINE);

}  // namespace

int CL_UiServiceOfCall(vmWord_t number) {
    return number >= 0 && number < static_cast<vmWord_t>(CALL_COUNT) ? SERVICE_OF_CALL[number] : -1;
}
