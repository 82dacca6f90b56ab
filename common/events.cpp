// The event loop, the pushed-event ring and the journal.
//
// The engine's clock is the time of the empty event that ends each pass of
// the loop, so a journal that records every fetched event, the empty ones
// included, reproduces both the input and the clock of a run.
#include "common/events.h"

#include <ctime>
#include <memory>
#include <vector>

#include "client/client.h"
#include "common/common.h"
#include "platform/platform.h"
#include "server/server.h"

namespace {

// Pushed-event ring: events fetched while the engine only wanted the time.
struct pushedEventRing_t {
    queuedEvent_t events[COM_PUSHED_EVENTS];
    int head;     // next slot to fill (counter; slot = head % size)
    int tail;     // oldest event
    bool warned;  // overflow reported since the last push with room
};
pushedEventRing_t pushed;

// Drop simulation's pseudo-random seed.
int dropSimSeed;

int RingSlot(int counter) { return static_cast<int>(static_cast<unsigned>(counter) % COM_PUSHED_EVENTS); }

bool CvarOn(const cvarEntry_t *cvar) { return cvar && cvar->integer != 0; }

void FreeEventData(queuedEvent_t &event) {
    if (event.ptr) Z_Free(event.ptr);
    event.ptr = nullptr;
}

void PutInt32(byte *out, int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    out[0] = static_cast<byte>(v);
    out[1] = static_cast<byte>(v >> 8);
    out[2] = static_cast<byte>(v >> 16);
    out[3] = static_cast<byte>(v >> 24);
}

int32_t GetInt32(const byte *in) {
    return static_cast<int32_t>(static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
                                static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24);
}

// Whether a data length can belong to an event of that kind.
bool JournalLengthValid(int type, int length) {
    switch (type) {
    case EVT_NONE:
    case EVT_KEY:
    case EVT_CHAR:
    case EVT_MOUSE:
    case EVT_JOYSTICK_AXIS: return length == 0;
    case EVT_CONSOLE: return length >= 1 && length <= JOURNAL_MAX_CONSOLE_DATA;
    case EVT_PACKET: return length >= SYS_PACKET_ADDRESS_BYTES && length <= JOURNAL_MAX_PACKET_DATA;
    default: return false;
    }
}

int ReadJournalFile(void *buffer, int length, void *) { return FS_Read(buffer, length, comJournalFile); }

void WriteJournalEvent(const queuedEvent_t &event) {
    byte record[JOURNAL_RECORD_BYTES];
    Com_EncodeJournalRecord(event, record);
    if (FS_Write(record, JOURNAL_RECORD_BYTES, comJournalFile) != JOURNAL_RECORD_BYTES)
        Com_RaiseError(ERRLVL_FATAL, "Error writing to journal file");
    if (event.ptrLength > 0 && event.ptr) {
        if (FS_Write(event.ptr, event.ptrLength, comJournalFile) != event.ptrLength)
            Com_RaiseError(ERRLVL_FATAL, "Error writing to journal file");
    }
}

// Hands one packet to the server while it runs, else to the client; with
// com_speeds 3 the server's time is printed.
void DeliverPacket(const netAddress_t *from, msg_t *msg, bool toClientOtherwise) {
    if (CvarOn(com_svRunning)) {
        const bool timed = com_speeds && com_speeds->integer == 3;
        const int start = timed ? Sys_Milliseconds() : 0;
        SV_PacketEvent(from, msg);
        if (timed) Com_PrintMessage("SV_PacketEvent time: %i\n", Sys_Milliseconds() - start);
    } else if (toClientOtherwise) {
        CL_ReceivePacket(from, msg);
    }
}

void DispatchPacket(queuedEvent_t &event, msg_t *msg) {
    if (com_dropsim && com_dropsim->value > 0 && com_dropsim->value > Math_RandomFromSeed(&dropSimSeed)) return;
    const int datagramLength = event.ptrLength - SYS_PACKET_ADDRESS_BYTES;
    if (datagramLength > msg->maxsize) {
        Com_PrintMessage("Com_EventLoop: oversize packet\n");
        return;
    }
    if (datagramLength < 0 || !event.ptr) return;  // no room even for the address
    netAddress_t from;
    std::memcpy(&from, event.ptr, sizeof(from));
    // Received datagrams come from IP senders; a journal may hold any
    // sender, and a reply to a kind with no socket would be fatal.
    if (from.type != ADDR_IP) return;
    std::memcpy(msg->data, static_cast<const byte *>(event.ptr) + SYS_PACKET_ADDRESS_BYTES,
                static_cast<size_t>(datagramLength));
    msg->length = datagramLength;
    msg->readOffset = 0;
    msg->bitPos = 0;
    DeliverPacket(&from, msg, true);
}

// The packet buffer of one pass of the loop. The loop runs inside itself:
// the client's reading of a gamestate ends its loading (and so runs the
// loop again) before it has read its message to the end, and the packets
// the inner pass takes must not land in the bytes the outer pass is still
// reading. Each pass therefore reads into a buffer of its own depth. The
// buffers stay allocated for the next pass at that depth, so a pass costs
// no allocation once the deepest nesting has been seen, and the stack of a
// deeply nested load holds none of them.
class PassBuffer {
public:
    PassBuffer() {
        if (depth < COM_MAX_PACKET_NESTING) {
            if (depth == static_cast<int>(buffers.size()))
                buffers.push_back(std::make_unique<byte[]>(SYS_PACKET_BUFFER_SIZE));
            data_ = buffers[static_cast<size_t>(depth)].get();
        }
        depth++;
    }
    ~PassBuffer() { depth--; }
    PassBuffer(const PassBuffer &) = delete;
    PassBuffer &operator=(const PassBuffer &) = delete;
    byte *data() const { return data_; }
    // Whether this pass may take packets. A packet read in a pass can run
    // the loop again (a gamestate ends its loading inside its own reading),
    // so a server that sends gamestate after gamestate would nest the loop
    // once per datagram until the stack runs out. Passes nested deeper
    // than a load's own take no packets: the datagrams that reach them are
    // dropped, as the network may drop any, and the loopback queues wait
    // for the outer pass.
    bool takesPackets() const { return data_ != nullptr; }

private:
    static inline std::vector<std::unique_ptr<byte[]>> buffers;
    static inline int depth = 0;   // passes running now
    byte *data_ = nullptr;
};

}  // namespace

static_assert(sizeof(netAddress_t) == SYS_PACKET_ADDRESS_BYTES);

void Com_ResetEventRing() {
    std::memset(&pushed, 0, sizeof(pushed));
    dropSimSeed = 0;
}

int Com_PushedEventCount() { return pushed.head - pushed.tail; }

void Com_PushEvent(const queuedEvent_t *event) {
    if (pushed.head - pushed.tail >= COM_PUSHED_EVENTS) {
        if (!pushed.warned) {
            Com_PrintMessage("WARNING: Com_PushEvent overflow\n");
            pushed.warned = true;
        }
        FreeEventData(pushed.events[RingSlot(pushed.tail)]);
        pushed.tail++;
    } else {
        pushed.warned = false;
    }
    pushed.events[RingSlot(pushed.head)] = *event;
    pushed.head++;
}

void Com_EncodeJournalRecord(const queuedEvent_t &event, byte out[JOURNAL_RECORD_BYTES]) {
    PutInt32(out + 0, event.time);
    PutInt32(out + 4, event.type);
    PutInt32(out + 8, event.value);
    PutInt32(out + 12, event.value2);
    PutInt32(out + 16, event.ptrLength);
    PutInt32(out + 20, 0);
    // The recording-time address of the data means nothing to a replay; a
    // zero keeps journals of equal runs equal.
    std::memset(out + 24, 0, 8);
}

bool Com_ReadJournalEvent(journalRead_t read, void *context, queuedEvent_t *event) {
    byte record[JOURNAL_RECORD_BYTES];
    *event = queuedEvent_t{};
    if (read(record, JOURNAL_RECORD_BYTES, context) != JOURNAL_RECORD_BYTES) return false;
    queuedEvent_t ev{};
    ev.time = GetInt32(record + 0);
    ev.type = GetInt32(record + 4);
    ev.value = GetInt32(record + 8);
    ev.value2 = GetInt32(record + 12);
    ev.ptrLength = GetInt32(record + 16);
    if (!JournalLengthValid(ev.type, ev.ptrLength)) return false;
    if (ev.ptrLength > 0) {
        ev.ptr = Z_Malloc(ev.ptrLength);
        if (read(ev.ptr, ev.ptrLength, context) != ev.ptrLength ||
            (ev.type == EVT_CONSOLE && static_cast<const char *>(ev.ptr)[ev.ptrLength - 1] != '\0')) {
            Z_Free(ev.ptr);
            return false;
        }
    }
    *event = ev;
    return true;
}

queuedEvent_t Com_FetchSystemEvent() {
    if (com_journal && com_journal->integer == 2) {
        queuedEvent_t event;
        if (!comJournalFile || !Com_ReadJournalEvent(ReadJournalFile, nullptr, &event))
            Com_RaiseError(ERRLVL_FATAL, "Error reading from journal file");
        return event;
    }
    queuedEvent_t event = Sys_GetEvent();
    if (com_journal && com_journal->integer == 1 && comJournalFile) WriteJournalEvent(event);
    return event;
}

int Com_EventLoop() {
    const PassBuffer packetBuffer;
    msg_t msg{};

    Sys_PumpWindowEvents();
    if (packetBuffer.takesPackets()) MSG_Setup(&msg, packetBuffer.data(), SYS_PACKET_BUFFER_SIZE);

    for (;;) {
        queuedEvent_t event;
        if (pushed.head > pushed.tail) {
            event = pushed.events[RingSlot(pushed.tail)];
            pushed.events[RingSlot(pushed.tail)].ptr = nullptr;
            pushed.tail++;
        } else {
            event = Com_FetchSystemEvent();
        }

        if (event.type == EVT_NONE) {
            FreeEventData(event);
            // The loopback queues: the client's side first, then the server's,
            // which nobody takes while no local server runs.
            if (!packetBuffer.takesPackets()) return event.time;
            netAddress_t from;
            while (NET_TakeLoopbackPacket(NETSIDE_CLIENT, &from, &msg)) CL_ReceivePacket(&from, &msg);
            while (NET_TakeLoopbackPacket(NETSIDE_SERVER, &from, &msg)) DeliverPacket(&from, &msg, false);
            return event.time;
        }

        // Whatever happens to the event, its data goes with it.
        struct dataGuard_t {
            queuedEvent_t &event;
            ~dataGuard_t() { FreeEventData(event); }
        } guard{event};

        switch (event.type) {
        case EVT_KEY: Key_HandleEvent(event.value, event.value2, event.time); break;
        case EVT_CHAR: Key_HandleChar(event.value); break;
        case EVT_MOUSE: IN_RouteMouseEvent(event.value, event.value2, event.time); break;
        case EVT_JOYSTICK_AXIS: CL_JoystickEvent(event.value, event.value2, event.time); break;
        case EVT_CONSOLE:
            if (event.ptr && event.ptrLength > 0) {
                // The block is zero-filled by its producer; make sure anyway.
                static_cast<char *>(event.ptr)[event.ptrLength - 1] = '\0';
                Cbuf_AddText(static_cast<const char *>(event.ptr));
            }
            Cbuf_AddText("\n");
            break;
        case EVT_PACKET:
            if (packetBuffer.takesPackets())
                DispatchPacket(event, &msg);
            else
                Com_PrintDevMessage("Com_EventLoop: packet dropped in a nested load\n");
            break;
        default: Com_RaiseError(ERRLVL_FATAL, "Com_EventLoop: bad event type %i", event.type);
        }
    }
}

int Com_CurrentTime() {
    for (;;) {
        queuedEvent_t event = Com_FetchSystemEvent();
        if (event.type == EVT_NONE) return event.time;
        Com_PushEvent(&event);
    }
}

int Com_LocalTime(localTime_t *record) {
    const time_t now = std::time(nullptr);
    if (record) {
        struct tm local {};
        localtime_r(&now, &local);
        record->seconds = local.tm_sec;
        record->minutes = local.tm_min;
        record->hours = local.tm_hour;
        record->monthDay = local.tm_mday;
        record->month = local.tm_mon;
        record->year = local.tm_year;
        record->weekDay = local.tm_wday;
        record->yearDay = local.tm_yday;
        record->isDst = local.tm_isdst;
    }
    return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(now)));
}
