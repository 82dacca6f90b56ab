// A client's reliable commands put into its store against plain appends of
// the same texts to a buffer of the same size. In the single-player program
// the store is a slab that the texts wrap around: once the slab ahead is
// taken by texts not yet acknowledged, a put searches the slab's released
// bytes for room. In the multiplayer programs it is the ring of 256 texts.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "server/server_local.h"
#include "tests/bench/bench_reference.h"

namespace {

constexpr int kSlabBytes = MAX_RELIABLE_COMMANDS * 384;

// Texts of several lengths, as configuration strings and prints are.
std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (int i = 0; i < 64; i++) texts.push_back("cs " + std::to_string(i) + " \"" + std::string(20 + (i * 37) % 360, 'x') + "\"");
    return texts;
}

// The client acknowledges commands lagging `lag` behind the newest, so the
// slab holds that many texts spread around it and the rest is released.
void BM_PutsOnFragmentedSlab(benchmark::State &state) {
    const int lag = static_cast<int>(state.range(0));
    const std::vector<std::string> texts = Texts();
    auto client = std::make_unique<serverClient_t>();
    std::vector<char> buffer(kSlabBytes);
    constexpr int kPuts = 4096;
    zaln::bench::RunAgainstReference(
        state, "store/append",
        [&] {
            SV_ReliableStoreInit(client.get(), MAX_RELIABLE_COMMANDS);
            client->reliableSequence = client->reliableAcknowledge = 0;
            for (int n = 1; n <= kPuts; n++) {
                client->reliableSequence = n;
                SV_ReliableStorePut(client.get(), n & 255, texts[n % texts.size()].c_str());
                if (n > lag) {
                    client->reliableAcknowledge = n - lag;
                    SV_ReliableStoreReleaseAcked(client.get());
                }
            }
            benchmark::DoNotOptimize(SV_ReliableStoreGet(client.get(), kPuts & 255));
            SV_ReliableStoreFree(client.get());
        },
        [&] {
            size_t at = 0;
            for (int n = 1; n <= kPuts; n++) {
                const std::string &text = texts[n % texts.size()];
                if (at + text.size() + 1 >= buffer.size()) at = 0;
                std::memcpy(buffer.data() + at, text.c_str(), text.size() + 1);
                at += text.size() + 1;
            }
            benchmark::DoNotOptimize(buffer.data());
        });
}
BENCHMARK(BM_PutsOnFragmentedSlab)->Arg(8)->Arg(64)->Arg(200)->UseManualTime();

}  // namespace
