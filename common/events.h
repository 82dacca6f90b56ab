// The event loop, the pushed-event ring and the journal.
//
// Every input reaches the engine as a queuedEvent_t (platform/sys_events.h).
// Com_EventLoop takes the events one by one and hands each to its consumer
// (keys, characters, mouse and joystick to the client, typed lines to the
// command buffer, packets to the server or the client), then delivers the
// loopback packets and returns the time of the empty event that ended it:
// the engine's clock. With `journal` 1 every event fetched from the platform
// is recorded in "journal.dat"; with 2 the events come from that file
// instead, so a run can be reproduced exactly.
#pragma once

#include <cstddef>

#include "common/cmd.h"
#include "common/types.h"
#include "platform/sys_events.h"

inline constexpr int COM_PUSHED_EVENTS = 256;      // slots of the pushed-event ring
inline constexpr int COM_MAX_PACKET_NESTING = 4;   // nested event-loop passes that take packets
inline constexpr int JOURNAL_RECORD_BYTES = 32;    // one record before its data
// The largest data block a journal record may carry, by kind: a packet is
// the sender's address and at most one receive buffer; a console line is
// bounded by what the command buffer can take (plus the terminator).
inline constexpr int JOURNAL_MAX_PACKET_DATA = SYS_PACKET_ADDRESS_BYTES + SYS_PACKET_BUFFER_SIZE;
inline constexpr int JOURNAL_MAX_CONSOLE_DATA = CBUF_MAX_SIZE + 1;

// The calendar time as the game modules receive it: nine int32 fields.
struct localTime_t {
    int32_t seconds;
    int32_t minutes;
    int32_t hours;
    int32_t monthDay;
    int32_t month;       // 0-11
    int32_t year;        // years since 1900
    int32_t weekDay;     // 0 = Sunday
    int32_t yearDay;     // 0-365
    int32_t isDst;
};
static_assert(sizeof(localTime_t) == 36);
static_assert(offsetof(localTime_t, month) == 16);
static_assert(offsetof(localTime_t, isDst) == 32);

// Empties the pushed-event ring (start-up).
void Com_ResetEventRing();
// Dispatches every pending event, then the loopback packets; returns the
// time of the empty event that ended it (ms).
int Com_EventLoop();
// The engine clock: fetches events until an empty one, keeping every other
// event on the pushed-event ring, and returns the empty event's time.
int Com_CurrentTime();
// The next event from the journal (replay) or the platform, recorded when
// journaling. A bad or short journal read is fatal.
queuedEvent_t Com_FetchSystemEvent();
// Appends to the pushed-event ring; when full, the oldest event is dropped
// (its data freed) with a warning printed once.
void Com_PushEvent(const queuedEvent_t *event);
// Events waiting on the pushed-event ring.
int Com_PushedEventCount();
// The calendar time in seconds (low 32 bits); fills record with the local
// time when one is given.
int Com_LocalTime(localTime_t *record);

// Reads one journal record and its data through read (which answers the
// number of bytes it delivered). False for a short read or a record that is
// not one the engine can have written: an unknown type, a data length out of
// the bounds of its kind, a packet shorter than its address, a console line
// without its terminator. On success the data is a zone block owned by the
// event; on failure nothing is left allocated.
typedef int (*journalRead_t)(void *buffer, int length, void *context);
bool Com_ReadJournalEvent(journalRead_t read, void *context, queuedEvent_t *event);
// The 32-byte record of an event as the journal stores it.
void Com_EncodeJournalRecord(const queuedEvent_t &event, byte out[JOURNAL_RECORD_BYTES]);
