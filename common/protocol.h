// The operations of the sequenced messages between client and server, the
// one layout both ends and the tools that speak for them share.
#pragma once

// Server to client.
enum serverMessageOp_t {
    svc_bad = 0,
    svc_nop = 1,
    svc_gamestate = 2,
    svc_configstring = 3,  // only inside a gamestate
    svc_baseline = 4,      // only inside a gamestate
    svc_serverCommand = 5,
    svc_download = 6,
    svc_snapshot = 7,
    svc_endOfMessage = 8,
};

// Client to server.
enum clientMessageOp_t {
    clm_bad = 0,
    clm_nop = 1,
    clm_move = 2,
    clm_moveNoSnapDelta = 3,
    clm_clientCommand = 4,
    clm_endOfMessage = 5,
};

// User commands one client message carries at most.
inline constexpr int MAX_PACKET_USERCMDS = 32;
// The protocol this engine speaks; connects of any other are refused.
inline constexpr int PROTOCOL_VERSION = 60;

// Configuration strings of the engine; the others are the game module's.
inline constexpr int CSTR_SERVERINFO = 0;
inline constexpr int CSTR_SYSTEMINFO = 1;
inline constexpr int CSTR_GAMEINFO = 36;
