// Replies to "getstatus" from a server running the sample game with 16
// players, against the server's own frame: the share of a 50 ms frame that
// 100 such queries take ("frame_share"), and what one 50 ms step of the
// server frame costs ("frame_us") in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "server/server_local.h"
#include "tests/server/sv_fixture.h"
#include "tests/shim/shim.h"

namespace {

constexpr int kPlayers = 16;
constexpr int kQueries = 100;
constexpr double kFrameSeconds = 0.050;

void Bench_Setup() {
    static bool ready = false;
    if (ready) return;
    // Without the limits on answers to one sender and to all: every query
    // is answered, which is the cost measured.
    svtest::StartWithSampleMap("benchstatus", " +set com_hunkMegs 48 +set sv_maxclients 20 +set sv_queryRate 0"
                                              " +set sv_queryTotalRate 0");
    zaln::test::RunFrames(1);
    zaln::test::Execute("map sample");
    for (int i = 0; i < kPlayers; i++) {
        serverClient_t *client = &svs.clients[i];
        client->state = CS_ACTIVE;
        client->netchan.peer.type = ADDR_IP;
        client->ping = 20 + i;
        SV_SetUserinfo(i, ("\\name\\player" + std::to_string(i)).c_str());
    }
    ready = true;
}

void DrainReplies() {
    static byte buffer[NET_PACKET_BUFFER];
    msg_t msg;
    netAddress_t from;
    for (;;) {
        MSG_SetupRaw(&msg, buffer, sizeof(buffer));
        if (!NET_TakeLoopbackPacket(NETSIDE_CLIENT, &from, &msg)) return;
    }
}

void BM_GetStatus(benchmark::State &state) {
    Bench_Setup();
    static byte buffer[64];
    const char question[] = "getstatus 1234";
    netAddress_t from{};
    from.type = ADDR_LOOPBACK;
    double queryTime = 0, frameTime = 0;
    long frames = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kQueries; i++) {
            msg_t msg;
            MSG_SetupRaw(&msg, buffer, sizeof(buffer));
            MSG_PutLong(&msg, -1);
            MSG_PutBytes(&msg, question, sizeof(question) - 1);
            SV_PacketEvent(&from, &msg);
            if ((i & 7) == 7) DrainReplies();  // the client side's queue holds 16
        }
        auto t1 = std::chrono::steady_clock::now();
        SV_Frame(50);
        auto t2 = std::chrono::steady_clock::now();
        queryTime += std::chrono::duration<double>(t1 - t0).count();
        frameTime += std::chrono::duration<double>(t2 - t1).count();
        frames++;
        DrainReplies();
    }
    state.counters["replies/s"] = benchmark::Counter(static_cast<double>(frames) * kQueries / queryTime);
    state.counters["frame_share"] = queryTime / frames / kFrameSeconds;
    state.counters["frame_us"] = frameTime / frames * 1e6;
}
BENCHMARK(BM_GetStatus);

}  // namespace
