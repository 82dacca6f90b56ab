// The event loop, the pushed-event ring and the journal, on the real core.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/common.h"
#include "platform/platform.h"
#include "tests/shim/shim.h"

using zaln::test::TakeOutput;

namespace {

// The core's home path is the absolute form of the folder it starts in. The death test below
// writes eventscore/main/bad.dat directly and then opens it through the file system as bad.dat, so
// both have to mean the same place.
void StartCoreOnce() {
    const auto base = std::filesystem::absolute("eventscore");
    zaln::test::StartCoreInFolder("eventscore", " +set fs_homepath " + base.string());
}

// Value-initialised, so an event has no data (null ptr, ptrLength 0) until a caller attaches a
// block. The time comes last and defaults to 0, unlike in a journal record, where it comes first.
queuedEvent_t Event(int type, int value = 0, int value2 = 0, int time = 0) {
    queuedEvent_t e{};
    e.time = time;
    e.type = type;
    e.value = value;
    e.value2 = value2;
    return e;
}

// The block is two bytes longer than the text and only the text is copied, so the string's end
// relies on the memory Z_Malloc returns being zeroed. The tests that push the event never free the
// block.
queuedEvent_t ConsoleEvent(const std::string &text) {
    queuedEvent_t e = Event(EVT_CONSOLE);
    e.ptrLength = static_cast<int>(text.size()) + 2;
    e.ptr = Z_Malloc(e.ptrLength);
    std::memcpy(e.ptr, text.data(), text.size());
    return e;
}

// A packet's data is the sender's address followed by the datagram, so ptrLength counts both. The
// sender defaults to an IP address; tests that need another kind overwrite the type inside the
// block.
queuedEvent_t PacketEvent(int datagramLength) {
    queuedEvent_t e = Event(EVT_PACKET);
    e.ptrLength = SYS_PACKET_ADDRESS_BYTES + datagramLength;
    e.ptr = Z_Malloc(e.ptrLength);
    netAddress_t from{};
    from.type = ADDR_IP;
    std::memcpy(e.ptr, &from, sizeof(from));
    return e;
}

// What was printed, without the blank that echo leaves before a line's end.
std::string Printed() {
    std::string out = TakeOutput(), clean;
    // Drops a blank only when a newline follows it directly: "typed line \n" becomes "typed
    // line\n", while blanks between words and at the very end of the output stay.
    for (size_t i = 0; i < out.size(); i++)
        if (!(out[i] == ' ' && i + 1 < out.size() && out[i + 1] == '\n')) clean += out[i];
    return clean;
}

// Runs the event loop and then the command buffer; returns what was printed.
std::string LoopAndRun() {
    // Older output is thrown away first, so the result covers this run alone. Console events only
    // reach the command buffer in the loop; their commands print once the buffer runs.
    TakeOutput();
    Com_EventLoop();
    Cbuf_RunPending();
    return Printed();
}

// Counts occurrences of the text anywhere, not whole lines, so a prefix such as "SV_PacketEvent
// time: " matches whatever number follows it.
int CountLines(const std::string &text, const std::string &line) {
    int n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) n++;
    return n;
}

class EventLoop : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartCoreOnce(); }
    void SetUp() override {
        // Events an earlier test left pushed run now; one may raise an error
        // (Escape disconnects, and no client runs here), which ends that
        // loop only.
        while (Com_PushedEventCount() > 0) {
            // The catch sits inside the while: an event that raises has already left the ring, so
            // the next pass goes on with those behind it.
            try {
                Com_EventLoop();
            } catch (const zaln::EngineError &) {
            }
        }
        Cbuf_RunPending();
        // Reset only after the drain, so each test starts with no server, no timing prints and no
        // simulated loss. The TakeOutput after it discards what the leftover events printed.
        Cvar_ForceSet("sv_running", "0");
        Cvar_ForceSet("com_speeds", "0");
        Cvar_ForceSet("com_dropsim", "0");
        TakeOutput();
    }
};

TEST_F(EventLoop, ConsoleLinesGoToTheCommandBuffer) {
    // The two events run in the order pushed, and the semicolon splits the second into two
    // commands, which gives three lines.
    queuedEvent_t e = ConsoleEvent("echo typed line");
    Com_PushEvent(&e);
    e = ConsoleEvent("echo second;echo third");
    Com_PushEvent(&e);
    EXPECT_EQ(LoopAndRun(), "typed line\nsecond\nthird\n");
    EXPECT_EQ(Com_PushedEventCount(), 0);
}

TEST_F(EventLoop, ReturnsTheTimeOfTheEmptyEvent) {
    zaln::test::SetTime(123456);
    // The key carries time 99 and the clock stands at 123456. The loop must return the time of the
    // empty event that ended it, not that of the last real event.
    queuedEvent_t key = Event(EVT_KEY, 13, 1, 99);
    Com_PushEvent(&key);
    EXPECT_EQ(Com_EventLoop(), 123456);
}

TEST_F(EventLoop, PacketsGoToTheRunningServerAndOversizeOnesAreDropped) {
    Cvar_ForceSet("sv_running", "1");
    // At this setting each packet handed to the server prints one "SV_PacketEvent time: " line,
    // which is how the packet tests count deliveries.
    Cvar_ForceSet("com_speeds", "3");
    queuedEvent_t small = PacketEvent(100);
    Com_PushEvent(&small);
    // The size limit is inclusive: a datagram of exactly SYS_PACKET_BUFFER_SIZE is delivered, and
    // one byte more is dropped with a message.
    queuedEvent_t biggest = PacketEvent(SYS_PACKET_BUFFER_SIZE);
    Com_PushEvent(&biggest);
    queuedEvent_t oversize = PacketEvent(SYS_PACKET_BUFFER_SIZE + 1);
    Com_PushEvent(&oversize);
    queuedEvent_t noAddress = Event(EVT_PACKET);
    // Seven bytes cannot hold even the sender's address. This packet is dropped too, but without
    // the oversize message, hence two deliveries and one warning for four packets.
    noAddress.ptrLength = 7;
    noAddress.ptr = Z_Malloc(7);
    Com_PushEvent(&noAddress);
    const std::string out = LoopAndRun();
    EXPECT_EQ(CountLines(out, "SV_PacketEvent time: "), 2) << out;
    EXPECT_EQ(CountLines(out, "Com_EventLoop: oversize packet\n"), 1) << out;
}

// The echo literal is in two pieces because a hex escape takes every hex digit after it: joined,
// the "ec" of "echo" would become part of the last \xFF.
TEST_F(EventLoop, PacketsOfSendersNoSocketGivesAreDropped) {
    // A journal may say a packet came from anywhere; the server's and the
    // client's replies to such a sender could not be sent.
    const std::string echo = "\xFF\xFF\xFF\xFF" "echo hi";
    for (const char *running : {"0", "1"}) {
        Cvar_ForceSet("sv_running", running);
        for (int type : {ADDR_BOT, ADDR_BAD, ADDR_LOOPBACK, ADDR_BROADCAST, ADDR_IPX, ADDR_BROADCAST_IPX}) {
            queuedEvent_t e = PacketEvent(static_cast<int>(echo.size()));
            // Replaces the IP type that PacketEvent stored; the datagram itself starts right after
            // the address bytes.
            static_cast<netAddress_t *>(e.ptr)->type = type;
            std::memcpy(static_cast<byte *>(e.ptr) + SYS_PACKET_ADDRESS_BYTES, echo.data(), echo.size());
            Com_PushEvent(&e);
            EXPECT_NO_THROW(LoopAndRun()) << type;
        }
    }
}

TEST_F(EventLoop, DropSimulationLosesAboutHalfAtOneHalfAndNoneAtZero) {
    Cvar_ForceSet("sv_running", "1");
    Cvar_ForceSet("com_speeds", "3");
    auto delivered = [] {
        // 200 packets fit in the ring of 256, so a missing one was lost to the simulation and not
        // to an overflow.
        for (int i = 0; i < 200; i++) {
            queuedEvent_t p = PacketEvent(8);
            Com_PushEvent(&p);
        }
        return CountLines(LoopAndRun(), "SV_PacketEvent time: ");
    };
    EXPECT_EQ(delivered(), 200);
    Cvar_ForceSet("com_dropsim", "0.5");
    const int kept = delivered();
    // About 100 of 200 are expected, with a standard deviation near 7, so bounds 40 away hardly
    // ever fail by chance.
    EXPECT_GT(kept, 60);
    EXPECT_LT(kept, 140);
    // Loopback packets are never dropped.
    netAddress_t loop{};
    loop.type = ADDR_LOOPBACK;
    // The drop rate is still one half here; if it applied to loopback, all ten would arrive only
    // about once in 1024 runs.
    for (int i = 0; i < 10; i++) NET_SendDatagram(NETSIDE_CLIENT, 4, "abcd", &loop);
    EXPECT_EQ(CountLines(LoopAndRun(), "SV_PacketEvent time: "), 10);
}

TEST_F(EventLoop, ServerLoopbackPacketsAreDiscardedWithoutAServer) {
    Cvar_ForceSet("com_speeds", "3");
    netAddress_t loop{};
    loop.type = ADDR_LOOPBACK;
    NET_SendDatagram(NETSIDE_CLIENT, 4, "abcd", &loop);
    EXPECT_EQ(CountLines(LoopAndRun(), "SV_PacketEvent time: "), 0);
    // Taken and discarded, not left waiting for a later server.
    Cvar_ForceSet("sv_running", "1");
    EXPECT_EQ(CountLines(LoopAndRun(), "SV_PacketEvent time: "), 0);
}

TEST_F(EventLoop, PushedRingDropsTheOldestAndWarnsOnce) {
    // 258 pushes into 256 places overflow twice, at e256 and e257, pushing out e0 and e1. Only the
    // first overflow warns.
    for (int i = 0; i < 258; i++) {
        queuedEvent_t e = ConsoleEvent("echo e" + std::to_string(i));
        Com_PushEvent(&e);
    }
    std::string out = TakeOutput();
    EXPECT_EQ(CountLines(out, "WARNING: Com_PushEvent overflow\n"), 1);
    EXPECT_EQ(Com_PushedEventCount(), 256);

    // The two oldest are gone; the rest run.
    Com_EventLoop();
    EXPECT_EQ(Com_PushedEventCount(), 0);
    Cbuf_RunPending();
    out = Printed();
    // The leading "e" and the newline make the match exact: "e10\n" does not contain "e0\n".
    EXPECT_EQ(out.find("e0\n"), std::string::npos);
    EXPECT_EQ(out.find("e1\n"), std::string::npos);
    EXPECT_NE(out.find("e2\n"), std::string::npos);
    EXPECT_NE(out.find("e257\n"), std::string::npos);
    // The ring was drained above, so these 256 fill it without overflow and the extra push causes
    // the one warning. The keys stay in the ring for the next SetUp to drain.
    for (int i = 0; i < 256; i++) {
        queuedEvent_t e = Event(EVT_KEY, i, 1);
        Com_PushEvent(&e);
    }
    queuedEvent_t extra = Event(EVT_KEY);
    Com_PushEvent(&extra);
    // Pushes into a ring with room cleared the warning state: it warns anew.
    EXPECT_EQ(CountLines(TakeOutput(), "WARNING: Com_PushEvent overflow\n"), 1);
}

// To learn the time, Com_CurrentTime fetches system events up to the empty one and pushes the
// others into the ring, so both are still there for the loop afterwards.
TEST_F(EventLoop, CurrentTimeKeepsEveryOtherEventForLater) {
    zaln::test::SetTime(5000);
    Sys_QueEvent(0, EVT_KEY, 1, 1, 0, nullptr);
    char *text = static_cast<char *>(Z_Malloc(16));
    std::strcpy(text, "echo later");
    Sys_QueEvent(0, EVT_CONSOLE, 0, 0, 16, text);
    EXPECT_EQ(Com_CurrentTime(), 5000);
    EXPECT_EQ(Com_PushedEventCount(), 2);
    EXPECT_EQ(LoopAndRun(), "later\n");
}

TEST_F(EventLoop, LocalTimeFillsTheNineFields) {
    localTime_t t{};
    const time_t before = time(nullptr);
    const int now = Com_LocalTime(&t);
    EXPECT_GE(now, static_cast<int>(before));
    struct tm utc {};
    // Built from the returned time rather than from "before", so a second that ticks over between
    // the two calls cannot fail the comparison.
    const time_t seconds = now;
    gmtime_r(&seconds, &utc);  // the tests run with TZ=UTC
    EXPECT_EQ(t.seconds, utc.tm_sec);
    EXPECT_EQ(t.minutes, utc.tm_min);
    EXPECT_EQ(t.hours, utc.tm_hour);
    EXPECT_EQ(t.monthDay, utc.tm_mday);
    EXPECT_EQ(t.month, utc.tm_mon);
    EXPECT_EQ(t.year, utc.tm_year);
    EXPECT_EQ(t.weekDay, utc.tm_wday);
    EXPECT_EQ(t.yearDay, utc.tm_yday);
    EXPECT_EQ(t.isDst, 0);
    // Null is allowed for a caller that wants only the seconds.
    EXPECT_GE(Com_LocalTime(nullptr), now);
}

// ---------------------------------------------------------------------------
// The journal

// A journal in memory, read as Com_FetchSystemEvent reads the file.
struct memoryJournal_t {
    std::vector<byte> bytes;
    // Never passes the end of bytes, so the subtraction in ReadMemory cannot wrap.
    size_t at = 0;
};
// Behaves like a file near its end: it returns fewer bytes than asked for, then 0. That is how the
// cut records below are noticed.
int ReadMemory(void *buffer, int length, void *context) {
    auto *j = static_cast<memoryJournal_t *>(context);
    const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(length), j->bytes.size() - j->at));
    if (n > 0) std::memcpy(buffer, j->bytes.data() + j->at, static_cast<size_t>(n));
    j->at += static_cast<size_t>(n);
    return n;
}

// The length field and the data are independent, so a record can lie about its size: "data cut
// short" claims 9 bytes and carries 4.
std::vector<byte> Record(int time, int type, int value, int value2, int length, const std::string &data = "") {
    queuedEvent_t e = Event(type, value, value2, time);
    e.ptrLength = length;
    byte rec[JOURNAL_RECORD_BYTES];
    Com_EncodeJournalRecord(e, rec);
    std::vector<byte> out(JOURNAL_RECORD_BYTES + data.size());
    std::memcpy(out.data(), rec, JOURNAL_RECORD_BYTES);
    if (!data.empty()) std::memcpy(out.data() + JOURNAL_RECORD_BYTES, data.data(), data.size());
    return out;
}

TEST(Journal, RecordLayoutIsLittleEndian) {
    queuedEvent_t e = Event(EVT_MOUSE, -2, 0x01020304, 0x11223344);
    e.ptrLength = 0;
    byte rec[JOURNAL_RECORD_BYTES];
    Com_EncodeJournalRecord(e, rec);
    // In order: time 0x11223344, type 3, value -2 as fe ff ff ff, value2 0x01020304, length 0,
    // then zeros up to 32 bytes.
    const byte expected[JOURNAL_RECORD_BYTES] = {0x44, 0x33, 0x22, 0x11, 3, 0, 0, 0, 0xfe, 0xff, 0xff, 0xff,
                                                 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<byte>(rec, rec + 32), std::vector<byte>(expected, expected + 32));
}

TEST(Journal, RecordsAreValidatedByKind) {
    StartCoreOnce();
    const std::string packet(SYS_PACKET_ADDRESS_BYTES + 5, 'p');
    const std::string maxPacket(JOURNAL_MAX_PACKET_DATA, 'p');
    // Nine bytes: seven characters and two terminators, added as single characters because a
    // literal would end at its first null.
    const std::string line = std::string("echo hi") + '\0' + '\0';
    struct journalCase_t {
        const char *what;
        std::vector<byte> bytes;
        bool valid;
    };
    std::vector<journalCase_t> cases = {
        {"empty event", Record(10, EVT_NONE, 0, 0, 0), true},
        {"key", Record(10, EVT_KEY, 13, 1, 0), true},
        {"console line", Record(10, EVT_CONSOLE, 0, 0, 9, line), true},
        {"packet", Record(10, EVT_PACKET, 0, 0, static_cast<int>(packet.size()), packet), true},
        {"largest packet", Record(10, EVT_PACKET, 0, 0, JOURNAL_MAX_PACKET_DATA, maxPacket), true},
        {"nothing", {}, false},
        {"cut record", std::vector<byte>(31, 0), false},
        {"unknown type", Record(10, 7, 0, 0, 0), false},
        {"negative type", Record(10, -1, 0, 0, 0), false},
        {"negative length", Record(10, EVT_CONSOLE, 0, 0, -5, line), false},
        {"huge length", Record(10, EVT_CONSOLE, 0, 0, 0x7fffffff, line), false},
        {"key with data", Record(10, EVT_KEY, 13, 1, 4, "abcd"), false},
        {"packet shorter than its address", Record(10, EVT_PACKET, 0, 0, 19, std::string(19, 'a')), false},
        {"packet beyond the receive buffer",
         Record(10, EVT_PACKET, 0, 0, JOURNAL_MAX_PACKET_DATA + 1, maxPacket + "x"), false},
        {"console line without terminator", Record(10, EVT_CONSOLE, 0, 0, 7, "echo hi"), false},
        {"empty console data", Record(10, EVT_CONSOLE, 0, 0, 0), false},
        {"data cut short", Record(10, EVT_CONSOLE, 0, 0, 9, "echo"), false},
    };
    for (const journalCase_t &c : cases) {
        memoryJournal_t journal{c.bytes};
        queuedEvent_t e;
        const bool ok = Com_ReadJournalEvent(ReadMemory, &journal, &e);
        EXPECT_EQ(ok, c.valid) << c.what;
        if (ok) {
            EXPECT_EQ(e.time, 10) << c.what;
            EXPECT_EQ(e.ptr != nullptr, e.ptrLength > 0) << c.what;
            if (e.ptr) Z_Free(e.ptr);
        } else {
            // e was not initialised, so a refused record must have had its ptr set to null by the
            // reader; no block is left to free.
            EXPECT_EQ(e.ptr, nullptr) << c.what;
        }
    }
}

TEST(Journal, RecordingAndReplayDeliverTheSameEvents) {
    StartCoreOnce();
    // Record: events come from the platform and are written as fetched.
    Cvar_ForceSet("journal", "1");
    comJournalFile = FS_FOpenFileWrite("journal.dat");
    ASSERT_NE(comJournalFile, 0);
    zaln::test::SetTime(777);
    Sys_QueEvent(700, EVT_KEY, 65, 1, 0, nullptr);
    char *text = static_cast<char *>(Z_Malloc(12));
    std::strcpy(text, "echo hello");
    Sys_QueEvent(0, EVT_CONSOLE, 0, 0, 12, text);
    std::vector<queuedEvent_t> recorded;
    // Three fetches for two queued events: the third yields an empty event, which is journalled as
    // well. The fourth, at clock 800, shows that an idle moment's time is replayed too.
    for (int i = 0; i < 3; i++) recorded.push_back(Com_FetchSystemEvent());
    zaln::test::SetTime(800);
    recorded.push_back(Com_FetchSystemEvent());
    FS_CloseHandle(comJournalFile);

    Cvar_ForceSet("journal", "2");
    ASSERT_GT(FS_FOpenFileRead("journal.dat", &comJournalFile, 1), 0);
    zaln::test::SetTime(99999);  // the replay's clock is the journal's
    for (const queuedEvent_t &want : recorded) {
        queuedEvent_t got = Com_FetchSystemEvent();
        EXPECT_EQ(got.time, want.time);
        EXPECT_EQ(got.type, want.type);
        EXPECT_EQ(got.value, want.value);
        EXPECT_EQ(got.value2, want.value2);
        // An assertion, because the memcmp below reads want.ptrLength bytes from both blocks.
        ASSERT_EQ(got.ptrLength, want.ptrLength);
        if (want.ptr) {
            EXPECT_EQ(std::memcmp(got.ptr, want.ptr, static_cast<size_t>(want.ptrLength)), 0);
            Z_Free(got.ptr);
            Z_Free(want.ptr);
        }
    }
    EXPECT_EQ(recorded[0].time, 700);
    // Queued with time 0, so the event was stamped with the clock, 777; the key kept its own 700.
    EXPECT_EQ(recorded[1].time, 777);
    EXPECT_EQ(recorded[2].type, EVT_NONE);
    EXPECT_EQ(recorded[3].time, 800);
    FS_CloseHandle(comJournalFile);
    // Without this reset, later fetches in the same process would still go to the closed journal.
    comJournalFile = 0;
    Cvar_ForceSet("journal", "0");
}

// A fatal error ends the process in the program; here it runs in a child.
void ExpectFatal(void (*body)(), const char *message) {
    // This style runs the test binary anew for the child, so nothing earlier tests set up exists
    // there and each body starts the core itself.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            try {
                body();
            } catch (const zaln::FatalError &e) {
                std::fprintf(stderr, "fatal: %s\n", e.what());
                // Exit code 3 means a FatalError was caught; a body that returns normally exits
                // with 0 and fails the test. The message is matched against what was printed to
                // stderr.
                std::_Exit(3);
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(3), message);
}

TEST(JournalDeathTest, BadRecordIsAReadError) {
    ExpectFatal(
        [] {
            StartCoreOnce();
            // The stream is a temporary, closed at the end of this statement, so the record is
            // fully written before it is opened for reading.
            std::ofstream(std::filesystem::absolute("eventscore/main/bad.dat"), std::ios::binary)
                << std::string(reinterpret_cast<const char *>(Record(1, EVT_CONSOLE, 0, 0, -1).data()), 32);
            Cvar_ForceSet("journal", "2");
            FS_FOpenFileRead("bad.dat", &comJournalFile, 1);
            Com_FetchSystemEvent();
        },
        "fatal: Error reading from journal file");
}

TEST(EventLoopDeathTest, UnknownEventTypeIsFatal) {
    ExpectFatal(
        [] {
            StartCoreOnce();
            // Com_PushEvent accepts the unknown type; it is the loop that refuses it when it takes
            // the event out.
            queuedEvent_t e = Event(9);
            Com_PushEvent(&e);
            Com_EventLoop();
        },
        "fatal: Com_EventLoop: bad event type 9");
}

}  // namespace
