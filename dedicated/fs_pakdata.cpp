// The dedicated server's built-in data about the game's data archives: a
// mounted "pak0" stands for the six of them in the lists a pure server
// publishes, so clients that have the six archives can play on a server
// that mounts none of them. The numbers describe one data set: the six
// archives tests/dedicated/test_paklists.cpp writes, and that test checks
// every number here against the filesystem's own checksums. A distribution
// with other data archives replaces this table; the code stays.
#include <cstdint>

#include "common/common.h"
#include "dedicated/dedicated.h"
#include "platform/platform.h"

namespace {

constexpr int kFeedCount = 5;

const char *const kNames = "mp_pak4 mp_pak3 mp_pak2 mp_pak1 mp_pak0 pak0";
const char *const kSums = "-506483138 -2081911466 536687896 1820790553 1319630662 502123025";

// The feeds a map start may draw, and for each the pure checksums of the
// six archives (in the order of kNames) under it.
constexpr uint32_t kFeeds[kFeedCount] = {0x2d6f1c95u, 0x84b0e3a7u, 0x5a17c4d1u, 0xc3e9602bu, 0x1f8a5b3eu};
const char *const kPureSums[kFeedCount] = {
    "1405983325 -236522173 -210374058 -3003576 -1302601207 2019070929",
    "988717011 -275495853 593510151 2009612891 -1279177767 -453823368",
    "-489249327 -363135299 -780409739 1494683332 171268694 1939993142",
    "1070143139 -2084021692 911199080 -808554926 1915057465 247479742",
    "-1380276370 2008205594 -1783987353 1121618920 -1407941387 1835592145",
};

// Which feed comes at each position, and the position drawn last (-1: none
// yet). The order is shuffled once, at the first draw of the process.
int feedOrder[kFeedCount] = {0, 1, 2, 3, 4};
int feedPosition = -1;

// Fifteen-bit draws of a small linear congruential generator.
uint32_t shuffleState;
int DrawFifteenBits() {
    shuffleState = shuffleState * 1103515245u + 12345u;
    return static_cast<int>((shuffleState >> 16) & 0x7fff);
}

}  // namespace

unsigned FS_NextChecksumFeed() {
    if (feedPosition < 0) {
        // Seeded from the clock: the order depends on when the first map
        // starts, so servers started apart cycle their feeds apart.
        shuffleState = static_cast<uint32_t>(Sys_Milliseconds());
        for (int p = 0; p < kFeedCount; p++) {
            const int j = static_cast<int>(DrawFifteenBits() * static_cast<double>(kFeedCount) / 32768.0);
            const int swapped = feedOrder[p];
            feedOrder[p] = feedOrder[j];
            feedOrder[j] = swapped;
        }
    }
    feedPosition = (feedPosition + 1) % kFeedCount;
    return kFeeds[feedOrder[feedPosition]];
}

const char *FS_DataSetList(dataSetList_t list) {
    switch (list) {
    case DATASET_NAMES: return kNames;
    case DATASET_SUMS: return kSums;
    case DATASET_PURE_SUMS: return feedPosition < 0 ? "" : kPureSums[feedOrder[feedPosition]];
    }
    return "";
}
