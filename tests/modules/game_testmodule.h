// Commands of the server's test module (game_testmodule.cpp) beyond the
// engine's own.
#pragma once

enum gameTestCommand_t {
    GAMETEST_RELAY = 100,         // call number, arguments -> the call's result
    GAMETEST_INIT_COUNT = 101,    // -> GMCMD_INIT calls since the module was loaded
    GAMETEST_RESTART_FLAG = 102,  // -> the restart flag of the last GMCMD_INIT
    GAMETEST_SET_MARK = 103,      // word
    GAMETEST_GET_MARK = 104,      // -> the word
};
