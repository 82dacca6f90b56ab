// The system event queue. SDL's event pump (IN_PumpEvents) lives apart,
// with the input layer it feeds.
//
// One fixed ring of events, filled by the input objects while SDL's queue is
// pumped and by Sys_GetEvent itself with the console window's typed text and
// the datagrams waiting on the socket. The counters only ever grow; the slot
// of a counter is its low eight bits.
//
// A busy server is woken by every datagram, so the cost of a pass of the
// event loop goes by the work it finds: the datagrams that woke it are read
// together, and SDL is pumped and the socket read once a pass (once between
// two empty events), not once per datagram.
#include <SDL.h>

#include "common/common.h"
#include "platform/conwin_local.h"
#include "platform/platform.h"
#include "platform/sys_net.h"

namespace {

struct sysEventRing_t {
    queuedEvent_t events[SYS_EVENT_RING_SIZE];
    int written;   // events ever queued
    int read;      // events ever handed out or dropped
};
sysEventRing_t ring;

byte packetReceiveBuffer[SYS_PACKET_BUFFER_SIZE];

// Whether SDL was pumped and the socket read since Sys_GetEvent last
// answered an empty event (the end of a pass of the event loop): both
// happen in the first call of a pass that finds the ring empty.
bool passBegun;

int RingSlot(int counter) { return static_cast<int>(static_cast<unsigned>(counter) % SYS_EVENT_RING_SIZE); }

queuedEvent_t TakeOldest() {
    queuedEvent_t &slot = ring.events[RingSlot(ring.read)];
    queuedEvent_t event = slot;
    slot.ptr = nullptr;  // the caller owns the data now
    ring.read++;
    return event;
}

}  // namespace

void Sys_QueEvent(int time, int type, int value, int value2, int ptrLength, void *ptr) {
    queuedEvent_t &slot = ring.events[RingSlot(ring.written)];
    if (ring.written - ring.read >= SYS_EVENT_RING_SIZE) {
        Com_PrintMessage("Sys_QueEvent: overflow\n");
        if (slot.ptr) Z_Free(slot.ptr);
        slot.ptr = nullptr;
        ring.read++;
    }
    ring.written++;
    if (time == 0) time = Sys_Milliseconds();
    slot.time = time;
    slot.type = type;
    slot.value = value;
    slot.value2 = value2;
    slot.ptrLength = ptrLength;
    slot.reserved = 0;
    slot.ptr = ptr;
}

int Sys_PendingEventCount() { return ring.written - ring.read; }

// The dedicated server's one window takes its events in its own pump
// (dedicated/in_pump.cpp), which knows when there can be any.
void Sys_PumpWindowEvents() {
    if constexpr (!zaln::kIsDedicated) SDL_PumpEvents();
}

queuedEvent_t Sys_GetEvent() {
    if (ring.written > ring.read) return TakeOldest();

    const bool begun = passBegun;
    passBegun = true;
    if (!begun) IN_PumpEvents();

    if (const char *typed = ConWin_TakeInput()) {
        // The text ends with the "\n" of its last line, which is dropped;
        // the block is zero-filled, so it is terminated.
        const int n = static_cast<int>(std::strlen(typed));
        if (n > 0) {
            char *text = static_cast<char *>(Z_Malloc(n + 1));
            std::memcpy(text, typed, static_cast<size_t>(n - 1));
            Sys_QueEvent(0, EVT_CONSOLE, 0, 0, n + 1, text);
        }
    }

    // Every datagram waiting, as many as the ring has room for; they all
    // arrived by now. The rest wait on the socket, and so do those that
    // arrive while the pass hands these out: a pass reads the socket once,
    // so that a server whose clients send faster than it can read them
    // still runs its frames (and sends its snapshots) between passes, where
    // reading until the socket is empty would keep it in one pass for as
    // long as the flood lasts.
    msg_t msg;
    MSG_Setup(&msg, packetReceiveBuffer, sizeof(packetReceiveBuffer));
    bool stamped = false;
    int arrival = 0;
    while (!begun && ring.written - ring.read < SYS_EVENT_RING_SIZE) {
        netAddress_t from{};
        if (!NET_GetPacket(&from, &msg)) break;
        if (msg.length < 0 || msg.length > msg.maxsize) continue;
        const int n = msg.length;
        byte *data = static_cast<byte *>(Z_Malloc(SYS_PACKET_ADDRESS_BYTES + n));
        std::memcpy(data, &from, SYS_PACKET_ADDRESS_BYTES);
        std::memcpy(data + SYS_PACKET_ADDRESS_BYTES, msg.data, static_cast<size_t>(n));
        if (!stamped) arrival = Sys_Milliseconds();
        stamped = true;
        Sys_QueEvent(arrival, EVT_PACKET, 0, 0, SYS_PACKET_ADDRESS_BYTES + n, data);
    }

    if (ring.written > ring.read) return TakeOldest();

    passBegun = false;
    queuedEvent_t none{};
    none.time = Sys_Milliseconds();
    return none;
}
