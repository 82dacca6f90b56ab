// The system event queue: every input becomes a queued event.
//
// Keys, characters and mouse motion are queued by the input layer while SDL's
// event queue is pumped; Sys_GetEvent hands the events out one at a time and,
// when none is pending, pumps SDL, takes the console window's typed text and
// one received datagram, and finally answers with an empty event that carries
// the current time.
#pragma once

#include <cstddef>

#include "common/net.h"
#include "common/types.h"

// Event kinds.
enum eventType_t {
    EVT_NONE = 0,            // nothing pending; time is the current time
    EVT_KEY = 1,             // value: engine key number, value2: 1 down / 0 up
    EVT_CHAR = 2,            // value: character code
    EVT_MOUSE = 3,           // value: horizontal motion, value2: vertical motion
    EVT_JOYSTICK_AXIS = 4,   // value: axis number, value2: axis position
    EVT_CONSOLE = 5,         // data: the typed text, zero-terminated
    EVT_PACKET = 6,          // data: 20-byte sender address, then the datagram
};

// One system event. The journal stores this record in its file exactly as it
// lies in memory (little-endian), so its layout is fixed.
struct queuedEvent_t {
    int32_t time;        // milliseconds
    int32_t type;        // eventType_t
    int32_t value;
    int32_t value2;
    int32_t ptrLength;   // bytes of the data block, 0 when there is none
    int32_t reserved;    // always 0
    void *ptr;           // zone block owned by the event, or null
};
static_assert(sizeof(queuedEvent_t) == 32);
static_assert(offsetof(queuedEvent_t, time) == 0);
static_assert(offsetof(queuedEvent_t, type) == 4);
static_assert(offsetof(queuedEvent_t, value) == 8);
static_assert(offsetof(queuedEvent_t, value2) == 12);
static_assert(offsetof(queuedEvent_t, ptrLength) == 16);
static_assert(offsetof(queuedEvent_t, reserved) == 20);
static_assert(offsetof(queuedEvent_t, ptr) == 24);

inline constexpr int SYS_EVENT_RING_SIZE = 256;      // events the platform queue holds
// The largest datagram taken per call: the net layer's receive-buffer size
// (a whole message behind its sequenced-packet header).
inline constexpr int SYS_PACKET_BUFFER_SIZE = NET_PACKET_BUFFER;
inline constexpr int SYS_PACKET_ADDRESS_BYTES = 20;  // the netAddress_t before a datagram

// Appends one event; the event takes ownership of ptr (a zone block). A time
// of 0 stands for the current time.
void Sys_QueEvent(int time, int type, int value, int value2, int ptrLength, void *ptr);
// The next event, or an EVT_NONE event with the current time. The caller owns
// the returned data block.
queuedEvent_t Sys_GetEvent();
// Drains SDL's event queue, routing each event, then updates the console
// window once. Called by Sys_GetEvent only.
void IN_PumpEvents();
// Lets SDL gather the window system's pending events into its own queue.
void Sys_PumpWindowEvents();
// Number of events waiting in the platform queue.
int Sys_PendingEventCount();
