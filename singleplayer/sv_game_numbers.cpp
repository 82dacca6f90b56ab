// The single-player program's numbering of the server game's system calls,
// 0 to 583: one table from the module's number to the service
// (gameSyscallNumber_t), which the shared dispatcher serves. Against the
// multiplayer numbering, 2 is the end of the game, the engine calls 2 to 46
// sit one further on, 323 is the bot library's route query and the shared
// 323 (blocking areas) is 324, and 583 copies a file.
#include "common/call_numbering.h"
#include "server/server_local.h"

namespace {

constexpr int CALL_COUNT = 584;

constexpr callNumberRun_t RUNS[] = {
    {0, 1, G_PRINT},
    {2, 2, G_END_GAME},
    {3, 47, G_MILLISECONDS},
    {200, 211, G_BOTLIB_SETUP},
    {303, 322, G_BOTLIB_FIRST_TABLE_CALL},
    {323, 323, G_AAS_FIRST_ROUTE_POINT_SEEING_GOAL},
    {324, 324, 323},
    {400, 427, 400},
    {500, 573, 500},
    {579, 582, 579},
    {583, 583, G_FS_COPY_FILE},
};

constexpr std::array<int, CALL_COUNT> SERVICE_OF_CALL = Com_BuildCallTable<CALL_COUNT>(RUNS);

// The module's side of the numbering (G_CallNumber) and this table agree.
static_assert(SERVICE_OF_CALL[G_CallNumber(G_MILLISECONDS)] == G_MILLISECONDS);
static_assert(SERVICE_OF_CALL[G_CallNumber(G_GET_TAG)] == G_GET_TAG);
static_assert(SERVICE_OF_CALL[G_CallNumber(G_END_GAME)] == G_END_GAME);
static_assert(SERVICE_OF_CALL[G_CallNumber(G_FS_COPY_FILE)] == G_FS_COPY_FILE);

}  // namespace

int SV_GameServiceOfCall(vmWord_t number) {
    return number >= 0 && number < static_cast<vmWord_t>(CALL_COUNT) ? SERVICE_OF_CALL[number] : -1;
}
