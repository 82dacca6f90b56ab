// The sender limits (server/sv_limits.cpp) under a forger who puts a fresh
// source address on every datagram.
//
// BM_FreshSenderDatagram: what the limits cost a datagram from a fresh
// address, a question or a wrong connect, in real time, against the keyed
// hash of the address that picks its cells ("ratio_to_hash": 3.0 is three
// hashes' time); "ns" is the time of one.
// BM_NewcomersHeldAtRate/RATE: of newcomers that arrive while RATE fresh
// addresses a second each send a wrong connect (and a question and a
// challenge request), how many in a million find their address's
// allowance for wrong challenges taken by what the others spent
// ("held_per_million"), and of the flood's own senders how many
// ("flood_held_per_million"). Here the rate is the behaviour measured, so
// the engine's clock is driven: 2 s of flood, then a newcomer every 50
// flood datagrams.
#include <benchmark/benchmark.h>

#include <chrono>

#include "server/server_local.h"
#include "tests/bench/bench_reference.h"
#include "tests/server/sv_fixture.h"
#include "tests/shim/shim.h"

namespace {

void Bench_Setup() {
    static bool ready = false;
    if (ready) return;
    svtest::StartWithSampleMap("benchlimits", " +set com_hunkMegs 32 +set sv_queryTotalRate 0"
                                              " +set sv_badConnectTotalRate 0");
    ready = true;
}

netAddress_t Numbered(uint32_t i) {
    netAddress_t a{};
    a.type = ADDR_IP;
    a.ip[0] = static_cast<byte>(1 + (i >> 24) % 200);
    a.ip[1] = static_cast<byte>(i >> 16);
    a.ip[2] = static_cast<byte>(i >> 8);
    a.ip[3] = static_cast<byte>(i);
    return a;
}

// A wrong connect as the server meets it: looked at, checked, counted.
bool WrongConnect(const netAddress_t &from, int qport) {
    if (!SV_MayLookAtConnect(&from) || !SV_MayCheckChallenge(&from, qport)) return false;
    SV_CountBadChallenge(&from, qport);
    return true;
}

void BM_FreshSenderDatagram(benchmark::State &state) {
    Bench_Setup();
    SV_ClearSenderLimits();
    constexpr int kBatch = 4096;
    uint32_t next = 0;
    uint64_t key[2] = {0x0123456789abcdefull, 0xfedcba9876543210ull};
    uint64_t sink = 0;
    long datagrams = 0;
    double seconds = 0;
    zaln::bench::RunAgainstReference(
        state, "ratio_to_hash",
        [&] {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < kBatch; i++) {
                const netAddress_t from = Numbered(next++);
                if (i & 1) sink += WrongConnect(from, i);
                else sink += SV_AllowQuery(&from);
                if ((next & 1023) == 0) comFrameTime++;
            }
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            datagrams += kBatch;
        },
        [&] {
            for (int i = 0; i < kBatch; i++) {
                const netAddress_t from = Numbered(next + static_cast<uint32_t>(i));
                byte input[11] = {static_cast<byte>(from.type)};
                std::memcpy(input + 1, from.ip, 4);
                sink += SV_KeyedHash(key, input, sizeof(input));
            }
        });
    benchmark::DoNotOptimize(sink);
    state.counters["ns"] = datagrams ? seconds / static_cast<double>(datagrams) * 1e9 : 0;
}
BENCHMARK(BM_FreshSenderDatagram)->UseManualTime();

void BM_NewcomersHeldAtRate(benchmark::State &state) {
    Bench_Setup();
    const int perMs = static_cast<int>(state.range(0) / 1000);
    double held = 0, newcomers = 0, floodHeld = 0, flood = 0;
    for (auto _ : state) {
        SV_ClearSenderLimits();
        uint32_t next = 0, player = 1u << 30;
        for (int ms = 0; ms < 4000; ms++) {
            comFrameTime++;
            for (int n = 0; n < perMs; n++) {
                const netAddress_t from = Numbered(next++);
                SV_AllowQuery(&from);
                SV_AllowChallenge(&from);
                const bool checked = WrongConnect(from, n);
                if (ms >= 2000) {
                    flood++;
                    floodHeld += !checked;
                }
                if (ms >= 2000 && n % 50 == 0) {
                    const netAddress_t newcomer = Numbered(player++);
                    newcomers++;
                    held += !(SV_MayLookAtConnect(&newcomer) && SV_MayCheckChallenge(&newcomer, 1));
                }
            }
        }
    }
    state.counters["held_per_million"] = newcomers ? held / newcomers * 1e6 : 0;
    state.counters["flood_held_per_million"] = flood ? floodHeld / flood * 1e6 : 0;
}
BENCHMARK(BM_NewcomersHeldAtRate)
    ->Arg(100000)
    ->Arg(200000)
    ->Arg(400000)
    ->Arg(800000)
    ->Arg(1600000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
