// Message coding throughput: writing and reading a typical snapshot payload,
// and the Huffman coder alone over its bytes, each against memcpy of the same
// bytes timed in the same run; and delta-coding 1,024 entity states against
// their baselines, against memcpy of the records. Built for both programs'
// codings (bench_msg_sp: the change vectors of the single-player program).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "common/common.h"
#include "tests/bench/bench_reference.h"
#include "tests/common/net_core_fixture.h"

namespace {

// Times message coding on two generated data sets, each built once and then only read: Snapshot, a
// player with 64 entities, and World, with MAX_GENTITIES entities. The snapshot, Huffman and
// connect benchmarks time their own loops and pass the result to ReportAgainstMemcpy, while the
// entity deltas go through RunAgainstReference with CopyEntities as the reference. Snapshot also
// starts the net core, and World and ExpandConnect call it for that effect alone. ReadSnapshot has
// to take the fields in exactly the order in which WriteSnapshot puts them, so the two must be
// changed together.
struct snapshotFixture_t {
    netPlayerState_t playerBase{}, player{};
    std::vector<netEntityState_t> baselines, entities;
};

// A player who moves and fires among 64 entities of which a third changed.
const snapshotFixture_t &Snapshot() {
    // Built by the first caller and shared from then on, so StartNetCore runs once however many
    // benchmarks ask for the data.
    static snapshotFixture_t f = [] {
        zaln::test::StartNetCore("bench_msg");
        snapshotFixture_t s;
        s.player.commandTime = 123456;
        s.player.origin[0] = 1024.5f;
        s.player.origin[1] = -200.0f;
        s.player.origin[2] = 64.125f;
        s.player.velocity[0] = 320.0f;
        s.player.viewangles[1] = 91.40625f;
        s.player.weapon = 3;
        s.player.stats[0] = 100;
        s.player.ammo[3] = 50;
        // The base is copied between the first values and the changes below, so the player delta
        // covers just three fields: commandTime 123456 to 123506, origin[0] 1024.5 to 1040.5 and
        // ammo[3] 50 to 49.
        s.playerBase = s.player;
        s.player.commandTime += 50;
        s.player.origin[0] += 16.0f;
        s.player.ammo[3] = 49;
        // A fixed seed gives the same entities in every run, which keeps message sizes and timings
        // comparable.
        uint32_t seed = 5;
        for (int i = 0; i < 64; i++) {
            netEntityState_t e{};
            // Numbers rise in steps of 3, from 0 to 189. ReadSnapshot depends on the rising order
            // when it looks for a baseline.
            e.number = i * 3;
            e.eType = 1 + i % 5;
            e.pos.trType = 2;
            e.pos.trBase[0] = float(i * 37 % 4000);
            e.pos.trBase[1] = float(i * 91 % 3000) + 0.5f;
            e.pos.trBase[2] = 24.0f;
            e.modelindex = i % 200;
            // Stored before the changes below, so the same index in both lists means the same
            // entity.
            s.baselines.push_back(e);
            // Takes 22 of the 64 entities. The origin may gain 0, but trTime goes from 0 to at
            // least 5000, so each of them really differs from its baseline.
            if (i % 3 == 0) {
                seed = seed * 1664525u + 1013904223u;
                e.pos.trBase[0] += float(seed % 32);
                e.pos.trTime = 5000 + i;
                e.event = int(seed >> 24) % 64;
            }
            s.entities.push_back(e);
        }
        return s;
    }();
    return f;
}

int WriteSnapshot(msg_t *msg) {
    const snapshotFixture_t &s = Snapshot();
    MSG_PutLong(msg, 1000);
    MSG_PutByte(msg, 7);
    MSG_PutLong(msg, 123500);
    MSG_PutByte(msg, 1);
    MSG_PutByte(msg, 0);
    // The count of area bytes goes ahead of the bytes, and ReadSnapshot uses it as the length to
    // read. The first three bytes set 20 bits; the rest of the array is zero.
    MSG_PutByte(msg, 32);
    byte areaBits[32] = {0xFF, 0xFF, 0x0F};
    MSG_PutBytes(msg, areaBits, 32);
    MSG_PutPlayerDelta(msg, &s.playerBase, &s.player);
    for (size_t i = 0; i < s.entities.size(); i++) MSG_WriteDeltaEntity(msg, &s.baselines[i], &s.entities[i], 0);
    // Ends the entity list: it stands where the next entity number would, in the same number of
    // bits, and ReadSnapshot stops on it.
    MSG_WriteBits(msg, ENTITYNUM_NONE, GENTITYNUM_BITS);
    MSG_WriteString(msg, "cs 5 \"some configuration string\"");
    return msg->length;
}

void ReadSnapshot(msg_t *msg) {
    const snapshotFixture_t &s = Snapshot();
    MSG_GetLong(msg);
    MSG_GetByte(msg);
    MSG_GetLong(msg);
    MSG_GetByte(msg);
    MSG_GetByte(msg);
    int areaBytes = MSG_GetByte(msg);
    byte areaBits[32];
    MSG_GetBytes(msg, areaBits, areaBytes);
    netPlayerState_t player;
    MSG_GetPlayerDelta(msg, &s.playerBase, &player);
    // Only moves forward through the baselines. If number 9 is read while next is 1, the entries
    // for 3 and 6 are passed over and index 3 is used, so entities absent from the message cause
    // no trouble.
    size_t next = 0;
    netEntityState_t entity;
    for (;;) {
        int number = MSG_GetBits(msg, GENTITYNUM_BITS);
        // The second test ends the loop if reading has run past the message without meeting the
        // end mark.
        if (number == ENTITYNUM_NONE || msg->readOffset > msg->length) break;
        while (next < s.baselines.size() && s.baselines[next].number < number) next++;
        MSG_GetEntityDelta(msg, &s.baselines[next], &entity, number);
    }
    benchmark::DoNotOptimize(MSG_GetString(msg));
    benchmark::DoNotOptimize(entity);
}

// Seconds one memcpy of these bytes takes, timed in this run: the
// reference the coding benchmarks report against.
double MemcpySeconds(const byte *bytes, int length) {
    // Its size is fixed, so length must not exceed MAX_MSGLEN.
    static std::vector<byte> copy(MAX_MSGLEN);
    constexpr int kRounds = 200000;
    // Keeps the fastest of five passes, since interruptions by other programs can only add time.
    // Each pass averages over 200,000 copies because one alone is too short to time: a pass of 2
    // ms means 10 ns a copy.
    double best = 1e9;
    for (int pass = 0; pass < 5; pass++) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kRounds; i++) {
            memcpy(copy.data(), bytes, size_t(length));
            benchmark::DoNotOptimize(copy.data());
            benchmark::ClobberMemory();
        }
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count() / kRounds);
    }
    return best;
}

// Throughput of the coding and of memcpy over the same bytes, and how many
// such memcpys one coding costs.
void ReportAgainstMemcpy(benchmark::State &state, double codingSeconds, const byte *bytes, int length) {
    const double copySeconds = MemcpySeconds(bytes, length);
    state.counters["bytes"] = length;
    // For example, 1,000 bytes coded in 2 microseconds are 500 MB/s; if the memcpy takes 20 ns,
    // one coding costs 100 memcpys.
    state.counters["MB/s"] = length / codingSeconds / 1e6;
    state.counters["memcpy_MB/s"] = length / copySeconds / 1e6;
    state.counters["memcpys_per_coding"] = codingSeconds / copySeconds;
}

void BM_CodedWriteSnapshot(benchmark::State &state) {
    std::vector<byte> buffer(MAX_MSGLEN);
    int length = 0, fieldBits = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        msg_t msg;
        MSG_Setup(&msg, buffer.data(), MAX_MSGLEN);
        length = WriteSnapshot(&msg);
        fieldBits = MSG_BitsWritten(&msg);  // 0 in the single-player program
        benchmark::DoNotOptimize(buffer.data());
    }
    // The clock runs over the whole loop, so the time is divided by the iteration count below to
    // give the seconds of one coding.
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetBytesProcessed(int64_t(state.iterations()) * length);
    state.counters["fieldBits"] = fieldBits;
    ReportAgainstMemcpy(state, took.count() / double(state.iterations()), buffer.data(), length);
}
BENCHMARK(BM_CodedWriteSnapshot);

void BM_CodedReadSnapshot(benchmark::State &state) {
    std::vector<byte> buffer(MAX_MSGLEN);
    msg_t msg;
    MSG_Setup(&msg, buffer.data(), MAX_MSGLEN);
    int length = WriteSnapshot(&msg);
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Both read positions go back to the start, so each pass decodes the same message without
        // writing it again.
        msg.readOffset = 0;
        msg.bitPos = 0;
        ReadSnapshot(&msg);
    }
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetBytesProcessed(int64_t(state.iterations()) * length);
    ReportAgainstMemcpy(state, took.count() / double(state.iterations()), buffer.data(), length);
}
BENCHMARK(BM_CodedReadSnapshot);

// The Huffman coder alone: the snapshot's bytes as a run of 8-bit fields.
void BM_HuffmanWriteBytes(benchmark::State &state) {
    std::vector<byte> snapshot(MAX_MSGLEN), buffer(MAX_MSGLEN);
    msg_t source;
    MSG_Setup(&source, snapshot.data(), MAX_MSGLEN);
    // The finished message serves only as sample data here; its bytes are coded a second time,
    // into another buffer.
    const int length = WriteSnapshot(&source);
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        msg_t msg;
        MSG_Setup(&msg, buffer.data(), MAX_MSGLEN);
        MSG_PutBytes(&msg, snapshot.data(), length);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetBytesProcessed(int64_t(state.iterations()) * length);
    ReportAgainstMemcpy(state, took.count() / double(state.iterations()), snapshot.data(), length);
}
BENCHMARK(BM_HuffmanWriteBytes);

void BM_HuffmanReadBytes(benchmark::State &state) {
    std::vector<byte> snapshot(MAX_MSGLEN), buffer(MAX_MSGLEN), out(MAX_MSGLEN);
    msg_t source;
    MSG_Setup(&source, snapshot.data(), MAX_MSGLEN);
    const int length = WriteSnapshot(&source);
    msg_t msg;
    MSG_Setup(&msg, buffer.data(), MAX_MSGLEN);
    MSG_PutBytes(&msg, snapshot.data(), length);
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        msg.readOffset = 0;
        msg.bitPos = 0;
        MSG_GetBytes(&msg, out.data(), length);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    // Checked after the clock has stopped, so it costs no measured time; it sees the output of the
    // last pass.
    if (memcmp(out.data(), snapshot.data(), size_t(length)) != 0) state.SkipWithError("the bytes came back changed");
    state.SetBytesProcessed(int64_t(state.iterations()) * length);
    ReportAgainstMemcpy(state, took.count() / double(state.iterations()), snapshot.data(), length);
}
BENCHMARK(BM_HuffmanReadBytes);

// The adaptive coder of a connect request: expanding the packed tail of a
// player's connect, as the server does for every connect it looks at, and
// of a guesser's shorter one, against memcpy of the expanded bytes.
void ExpandConnect(benchmark::State &state, const char *text) {
    Snapshot();
    std::vector<byte> packed(MAX_MSGLEN), work(MAX_MSGLEN);
    const int length = static_cast<int>(strlen(text));
    // Four 0xFF bytes come before the text, and the packing starts at byte 12: 4 for these and 8
    // for "connect " with its blank. The part from the opening quote on is what gets packed.
    memset(packed.data(), 0xFF, 4);
    memcpy(packed.data() + 4, text, size_t(length));
    msg_t msg;
    MSG_SetupRaw(&msg, packed.data(), MAX_MSGLEN);
    // The bytes were placed with memcpy rather than by message calls, so the length has to be set
    // by hand before compressing.
    msg.length = 4 + length;
    Huffman_CompressMessage(&msg, 12);
    // Read after the compression, which works in place and changes msg.length.
    const int packedLength = msg.length;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Expanding overwrites its input, so every pass needs a fresh copy of the packed bytes.
        // This small copy is part of the measured time.
        memcpy(work.data(), packed.data(), size_t(packedLength));
        msg_t in;
        MSG_SetupRaw(&in, work.data(), MAX_MSGLEN);
        in.length = packedLength;
        Huffman_ExpandMessage(&in, 12);
        benchmark::DoNotOptimize(work.data());
        benchmark::ClobberMemory();
    }
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    // Starts after the four 0xFF bytes and covers the whole text, the unpacked "connect "
    // included.
    if (memcmp(work.data() + 4, text, size_t(length)) != 0) state.SkipWithError("the connect came back changed");
    state.SetBytesProcessed(int64_t(state.iterations()) * length);
    ReportAgainstMemcpy(state, took.count() / double(state.iterations()), work.data(), 4 + length);
}

void BM_HuffmanExpandPlayerConnect(benchmark::State &state) {
    ExpandConnect(state,
                  "connect \"\\cg_predictItems\\1\\cl_anonymous\\0\\cl_guid\\0123456789ABCDEF0123456789ABCDEF"
                  "\\cl_punkbuster\\0\\cl_wwwDownload\\1\\color\\4\\g_redteam\\Axis\\g_blueteam\\Allies"
                  "\\handicap\\100\\head\\default\\model\\multi\\name\\Player One\\rate\\25000"
                  "\\snaps\\20\\protocol\\60\\qport\\31337\\challenge\\1873462938\"");
}
BENCHMARK(BM_HuffmanExpandPlayerConnect);

void BM_HuffmanExpandGuessedConnect(benchmark::State &state) {
    ExpandConnect(state, "connect \"\\challenge\\1873462938\\qport\\31337\\protocol\\60\\name\\guesser\"");
}
BENCHMARK(BM_HuffmanExpandGuessedConnect);


// The two lists run in step: index i in both is the entity whose number is i, which lets
// BM_DeltaRead1024Entities use a number it has read as an index.
struct entityWorld_t {
    std::vector<netEntityState_t> baselines, states;
};

const entityWorld_t &World() {
    static entityWorld_t w = [] {
        Snapshot();
        entityWorld_t world;
        uint32_t seed = 11;
        for (int i = 0; i < MAX_GENTITIES; i++) {
            netEntityState_t e{};
            e.number = i;
            e.eType = i % 8;
            e.pos.trBase[0] = float(i * 8);
            e.pos.trBase[1] = float(i % 32) * 64.0f;
            e.angles[1] = float(i % 360);
            e.modelindex = i % 256;
            world.baselines.push_back(e);
            seed = seed * 1664525u + 1013904223u;
            // The low bits of this sequence repeat, so the choice is regular: the test holds for i
            // = 2, 6, 10 and so on, exactly a quarter of the entities.
            if (seed % 4 == 0) {
                e.pos.trBase[0] += 0.25f * float(seed % 100);
                e.pos.trTime = int(seed >> 8);
                e.eFlags = int(seed & 0xFFFF);
            }
            // Holds for one entity in 16, at i = 13, 29, 45 and so on. A seed that leaves 1 here
            // cannot be a multiple of 4, so these never overlap with the ones moved above: 256 +
            // 64 of 1,024 are altered.
            if (seed % 16 == 1) e.animMovetype = 3;
            world.states.push_back(e);
        }
        return world;
    }();
    return w;
}

// The plain reference of the entity deltas: copying the 1,024 records whole.
void CopyEntities(const entityWorld_t &w, std::vector<netEntityState_t> *copy) {
    // memcpy does not grow the vector, so the caller has to pass a copy already as long as states.
    memcpy(copy->data(), w.states.data(), w.states.size() * sizeof(netEntityState_t));
    benchmark::DoNotOptimize(copy->data());
    benchmark::ClobberMemory();
}

void BM_DeltaWrite1024Entities(benchmark::State &state) {
    const entityWorld_t &w = World();
    std::vector<byte> buffer(MAX_MSGLEN * 4);
    std::vector<netEntityState_t> copy(w.states.size());
    int length = 0;
    zaln::bench::RunAgainstReference(
        state, "vs_memcpy",
        [&] {
            msg_t msg;
            MSG_Setup(&msg, buffer.data(), int(buffer.size()));
            for (int i = 0; i < MAX_GENTITIES; i++) MSG_WriteDeltaEntity(&msg, &w.baselines[i], &w.states[i], 1);
            // Kept outside the lambda for the counter; each batch writes the same data, so the
            // last value stands for all.
            length = msg.length;
            benchmark::DoNotOptimize(buffer.data());
        },
        [&] { CopyEntities(w, &copy); });
    state.SetItemsProcessed(int64_t(state.iterations()) * MAX_GENTITIES);
    state.counters["bytes"] = length;
}
// RunAgainstReference sets each iteration's time itself, leaving out the reference's share, and
// that takes effect only with manual time.
BENCHMARK(BM_DeltaWrite1024Entities)->UseManualTime();

void BM_DeltaRead1024Entities(benchmark::State &state) {
    const entityWorld_t &w = World();
    std::vector<byte> buffer(MAX_MSGLEN * 4);
    std::vector<netEntityState_t> copy(w.states.size());
    msg_t msg;
    MSG_Setup(&msg, buffer.data(), int(buffer.size()));
    // Written once, before the timing. The reading loop takes exactly MAX_GENTITIES entries and
    // looks for no end mark, so it needs an entry for every entity, changed or not.
    for (int i = 0; i < MAX_GENTITIES; i++) MSG_WriteDeltaEntity(&msg, &w.baselines[i], &w.states[i], 1);
    netEntityState_t out;
    zaln::bench::RunAgainstReference(
        state, "vs_memcpy",
        [&] {
            msg.readOffset = 0;
            msg.bitPos = 0;
            for (int i = 0; i < MAX_GENTITIES; i++) {
                // The number comes ahead of the fields and is read separately, because it selects
                // the baseline that the delta is applied to.
                int number = MSG_GetBits(&msg, GENTITYNUM_BITS);
                MSG_GetEntityDelta(&msg, &w.baselines[number], &out, number);
            }
            benchmark::DoNotOptimize(out);
        },
        [&] { CopyEntities(w, &copy); });
    state.SetItemsProcessed(int64_t(state.iterations()) * MAX_GENTITIES);
}
BENCHMARK(BM_DeltaRead1024Entities)->UseManualTime();

// The floor of the entity work: comparing the records field by field.
void BM_Compare1024Entities(benchmark::State &state) {
    const entityWorld_t &w = World();
    for (auto _ : state) {
        int changed = 0;
        for (int i = 0; i < MAX_GENTITIES; i++) {
            // Adds 1 for a record with any differing byte; the sum is then passed to DoNotOptimize
            // so the comparisons cannot be dropped.
            changed += memcmp(&w.baselines[i], &w.states[i], sizeof(netEntityState_t)) != 0;
        }
        benchmark::DoNotOptimize(changed);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * MAX_GENTITIES);
}
BENCHMARK(BM_Compare1024Entities);

}  // namespace
