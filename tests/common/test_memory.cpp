// Hunk and zone memory on the real core: block layout, splitting and
// merging, the guards, size validation, the hunk's two ends and the reports.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "common/common.h"
#include "common/memory_local.h"
#include "tests/shim/expect.h"
#include "tests/shim/shim.h"

using zaln::test::AdvanceTime;
using zaln::test::Execute;
using zaln::test::ExpectDrop;
using zaln::test::ExpectFatal;
using zaln::test::TakeOutput;

namespace {

// 1048576 bytes. This is a multiple of both 32 and 16, so requests for exactly this much are not
// changed by rounding, and the failure messages checked below can be computed from it.
constexpr int TEST_HUNK_BYTES = 1 << 20;

// Steps back one header from the user pointer, because the zone keeps a block's record directly in
// front of the user area. It also works on a freed pointer, as long as the block was not merged
// into its left neighbour.
const memBlock_t *RecordOf(const void *user) {
    return reinterpret_cast<const memBlock_t *>(static_cast<const byte *>(user) - sizeof(memBlock_t));
}

int MainUsed() { return Z_ZoneForTag(MEMTAG_GENERAL)->used; }

// Recomputes the zone's block size independently: request, header and 4 bytes for the trailing
// identifier, rounded up to ZONE_ALIGN. With an alignment of 16, a raw size of 133 becomes 144,
// and 144 stays 144.
int ExpectedBlockSize(int size) {
    const int raw = size + static_cast<int>(sizeof(memBlock_t)) + 4;
    return (raw + ZONE_ALIGN - 1) / ZONE_ALIGN * ZONE_ALIGN;
}

class MemoryTest : public ::testing::Test {
protected:
    // Runs once for the suite, so zone contents carry over from one test to the next. That is why
    // the tests compare usage with a figure taken at their own start and not with a constant.
    static void SetUpTestSuite() {
        zaln::test::StartCore("+set dedicated 1 +set com_hunkMegs 2");
        zaln::test::RunFrames(1);
    }
    void SetUp() override {
        // Errors in quick succession turn fatal, so each test starts a second after the last one.
        AdvanceTime(1000);
        Com_ClearErrorState();
        // A small hunk of our own for each test; the zones are the engine's.
        Hunk_Init(TEST_HUNK_BYTES);
        // Besides emptying both ends, this forgets any mark and makes the low end the permanent
        // one again.
        Hunk_Clear();
        // Discards what the setup printed, such as the line from Hunk_Clear, so exact comparisons
        // of the output see only the test's own text.
        TakeOutput();
    }
};

// ---------------------------------------------------------------------------
// Zone

TEST_F(MemoryTest, ZoneBlocksAreAlignedSizedAndZeroFilled) {
    const int before = MainUsed();
    // The sizes cover an empty request, both sides of 16 and an odd larger one. Size 0 still gets
    // a full block with header and identifier.
    for (int size : {0, 1, 15, 16, 100, 1000, 4093}) {
        byte *p = static_cast<byte *>(Z_Malloc(size));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u) << size;
        const memBlock_t *block = RecordOf(p);
        // An exact match needs a block cut from a larger one; a hole with 64 bytes or less to
        // spare would be taken whole and report more.
        EXPECT_EQ(block->size, ExpectedBlockSize(size)) << size;
        EXPECT_EQ(block->tag, MEMTAG_GENERAL);
        EXPECT_EQ(block->guard, ZONEID);
        EXPECT_EQ(MainUsed(), before + block->size);
        for (int i = 0; i < size; i++) ASSERT_EQ(p[i], 0) << size << " @" << i;
        // A pointer-bearing record fits at the user area.
        struct withPointers_t {
            void *a;
            long double b;
        };
        // The placement new needs room for the whole struct, so the smallest sizes skip it. The
        // long double makes it a strict alignment check.
        if (size >= static_cast<int>(sizeof(withPointers_t))) new (p) withPointers_t{p, 1.5L};
        Z_Free(p);
        EXPECT_EQ(MainUsed(), before);
    }
}

// Tests both sides of the split limit. The second hole has 80 spare bytes and not 65, because
// block sizes are multiples of ZONE_ALIGN.
TEST_F(MemoryTest, ZoneSplitsOnlyWhenMoreThan64BytesAreLeft) {
    // A hole of a given block size between two used blocks; the rover is left
    // on it by the free, so the next allocation examines it first.
    // The left block is larger than any hole earlier tests may have left, so
    // all three come from the zone's large free remainder, side by side.
    auto makeHole = [](int holeBlockSize, void **left, void **right) {
        *left = Z_Malloc(65536);
        // Takes off exactly what the zone adds, so the block comes out at holeBlockSize, provided
        // that is already a multiple of ZONE_ALIGN.
        void *hole = Z_Malloc(holeBlockSize - static_cast<int>(sizeof(memBlock_t)) - 4);
        *right = Z_Malloc(64);
        EXPECT_EQ(RecordOf(hole)->size, holeBlockSize);
        EXPECT_EQ(RecordOf(hole)->prev, RecordOf(*left));
        EXPECT_EQ(RecordOf(hole)->next, RecordOf(*right));
        // Both neighbours are in use, so nothing merges and the hole keeps its exact size. The
        // returned pointer is dangling and serves only for comparing addresses.
        Z_Free(hole);
        return hole;
    };
    const int needed = ExpectedBlockSize(100);

    void *left, *right;
    void *hole = makeHole(needed + 64, &left, &right);
    void *p = Z_Malloc(100);
    EXPECT_EQ(p, hole);
    EXPECT_EQ(RecordOf(p)->size, needed + 64);  // 64 to spare: used whole
    Z_Free(p);
    Z_Free(left);
    Z_Free(right);

    hole = makeHole(needed + 80, &left, &right);
    p = Z_Malloc(100);
    EXPECT_EQ(p, hole);
    EXPECT_EQ(RecordOf(p)->size, needed);  // split
    const memBlock_t *rest = RecordOf(p)->next;
    EXPECT_EQ(rest->tag, MEMTAG_FREE);
    // The hole had needed + 80 bytes and the allocation kept needed. The 80 left over include the
    // new free block's own header.
    EXPECT_EQ(rest->size, 80);
    EXPECT_EQ(rest->next, RecordOf(right));
    Z_Free(p);
    Z_Free(left);
    Z_Free(right);
}

// The two guard blocks stay in use throughout, so merging cannot reach beyond a, b and c and the
// total is predictable.
TEST_F(MemoryTest, FreeMergesNeighboursAndFillsWithAA) {
    void *guardLeft = Z_Malloc(65536);  // taken from the large remainder, as all after it
    byte *a = static_cast<byte *>(Z_Malloc(200));
    byte *b = static_cast<byte *>(Z_Malloc(300));
    byte *c = static_cast<byte *>(Z_Malloc(400));
    void *guardRight = Z_Malloc(32);
    const int total = RecordOf(a)->size + RecordOf(b)->size + RecordOf(c)->size;

    // b goes first, while a and c are still in use, so it stays a separate block and its record
    // and fill can be examined.
    Z_Free(b);
    const memBlock_t *freed = RecordOf(b);
    EXPECT_EQ(freed->tag, MEMTAG_FREE);
    // The fill runs to the end of the block, over the old padding and identifier as well, not just
    // over the 300 requested bytes.
    for (int i = 0; i < freed->size - static_cast<int>(sizeof(memBlock_t)); i++) ASSERT_EQ(b[i], 0xAA) << i;

    // Freeing a joins it to the free block after it; freeing c joins it to the free block before
    // it. Both directions are covered, and the surviving record is the leftmost, a's.
    Z_Free(a);
    Z_Free(c);
    const memBlock_t *merged = RecordOf(a);
    EXPECT_EQ(merged->tag, MEMTAG_FREE);
    EXPECT_EQ(merged->size, total);
    EXPECT_EQ(merged->next, RecordOf(guardRight));
    EXPECT_EQ(RecordOf(guardRight)->prev, merged);
    Z_Free(guardLeft);
    Z_Free(guardRight);

    EXPECT_EQ(Execute("meminfo").find("ERROR"), std::string::npos);
}

TEST_F(MemoryTest, OverrunsDoubleFreesAndStrayPointersAreFatal) {
    // One byte past the requested size is caught whether it lands in the
    // alignment padding or on the trailing identifier.
    for (int size : {100, 108, 92}) {
        byte *p = static_cast<byte *>(Z_Malloc(size));
        // With a header and alignment in multiples of 16, 108 + 4 and 92 + 4 leave no padding, so
        // the write hits the identifier, while 100 + 4 leaves 8 bytes of padding.
        p[size] = 1;
        EXPECT_EQ(ExpectFatal([&] { Z_Free(p); }), "Z_Free: memory block wrote past end") << size;
    }

    // Used neighbours keep the freed p from merging, so the second Z_Free still finds its record
    // with the free tag.
    void *left = Z_Malloc(16);
    void *p = Z_Malloc(50);
    void *right = Z_Malloc(16);
    Z_Free(p);
    EXPECT_EQ(ExpectFatal([&] { Z_Free(p); }), "Z_Free: freed a freed pointer");
    Z_Free(left);
    Z_Free(right);

    int onStack = 0;
    EXPECT_EQ(ExpectFatal([&] { Z_Free(&onStack); }), "Z_Free: freed a pointer without ZONEID");
    byte *q = static_cast<byte *>(Z_Malloc(64));
    EXPECT_EQ(ExpectFatal([&] { Z_Free(q + 16); }), "Z_Free: freed a pointer without ZONEID");
    // The refused free left the block as it was, so the real pointer can still be released.
    Z_Free(q);

    EXPECT_EQ(ExpectDrop([] { Z_Free(nullptr); }), "Z_Free: NULL pointer");
    // MEMTAG_FREE is how the zone marks free blocks; a used block with that tag could not be told
    // from a hole.
    EXPECT_EQ(ExpectFatal([] { Z_TagMalloc(16, MEMTAG_FREE); }), "Z_TagMalloc: tried to use a 0 tag");
}

TEST_F(MemoryTest, BadSizesAreDropErrorsAndExhaustionIsFatal) {
    const int before = MainUsed();
    EXPECT_EQ(ExpectDrop([] { Z_Malloc(-1); }), "Z_TagMalloc: bad size -1");
    // The message names Z_TagMalloc, so the small allocator shares the same size check.
    EXPECT_EQ(ExpectDrop([] { Z_SmallAlloc(INT_MIN); }), "Z_TagMalloc: bad size -2147483648");
    // Rounding INT_MAX up would wrap into a small block.
    EXPECT_EQ(ExpectDrop([] { Z_Malloc(INT_MAX); }), "Z_TagMalloc: bad size 2147483647");
    EXPECT_EQ(ExpectDrop([] { Hunk_Alloc(-32); }), "Hunk_Alloc: bad size -32");
    EXPECT_EQ(ExpectDrop([] { Hunk_AllocateTempMemory(-5); }), "Hunk_AllocateTempMemory: bad size -5");
    EXPECT_EQ(MainUsed(), before);

    const int zoneSize = Z_ZoneForTag(MEMTAG_GENERAL)->size;
    // The size itself is valid, but the header and identifier come on top, so even an empty zone
    // could not hold it.
    const std::string message = ExpectFatal([&] { Z_Malloc(zoneSize); });
    // rfind with position 0 tests for a prefix.
    EXPECT_EQ(message.rfind("Z_Malloc: failed on allocation of ", 0), 0u) << message;
    EXPECT_NE(message.find(" bytes from the main zone"), std::string::npos) << message;
    EXPECT_EQ(MainUsed(), before);
}

TEST_F(MemoryTest, DuplicateStringUsesStaticBlocksForShortTexts) {
    char *empty = Z_DuplicateString("");
    // Equal pointers show that the empty string is one shared block, not a fresh copy for each
    // call.
    EXPECT_EQ(empty, Z_DuplicateString(""));
    EXPECT_STREQ(empty, "");
    char *seven = Z_DuplicateString("7");
    EXPECT_EQ(seven, Z_DuplicateString("7"));
    EXPECT_STREQ(seven, "7");
    EXPECT_EQ(RecordOf(seven)->tag, MEMTAG_STATIC);
    // Callers may free any duplicated string without knowing whether it is shared; the text must
    // still be intact afterwards.
    Z_Free(empty);  // no-ops
    Z_Free(seven);
    EXPECT_STREQ(Z_DuplicateString("7"), "7");

    const int before = Z_ZoneForTag(MEMTAG_SMALL)->used;
    char *copy = Z_DuplicateString("hello");
    EXPECT_STREQ(copy, "hello");
    EXPECT_EQ(RecordOf(copy)->tag, MEMTAG_SMALL);
    // At least the string's block; a hole with 64 bytes or less to spare is
    // taken whole.
    EXPECT_GE(RecordOf(copy)->size, ExpectedBlockSize(6));
    EXPECT_LE(RecordOf(copy)->size, ExpectedBlockSize(6) + ZONE_MIN_FRAGMENT);
    EXPECT_EQ(Z_ZoneForTag(MEMTAG_SMALL)->used, before + RecordOf(copy)->size);
    // Starts with a digit but has two characters, so it needs a block of its own.
    char *longer = Z_DuplicateString("77");
    EXPECT_NE(longer, seven);
    Z_Free(copy);
    Z_Free(longer);
    EXPECT_EQ(Z_ZoneForTag(MEMTAG_SMALL)->used, before);
}

// Renderer blocks surround each general one, and the last of a round can lie next to the first of
// the following round, so the release has to cope with blocks merging as it goes.
TEST_F(MemoryTest, FreeAllWithTagReleasesOnlyThatTag) {
    const int before = MainUsed();
    std::vector<byte *> general;
    for (int i = 0; i < 6; i++) {
        Z_TagMalloc(100 + i * 10, MEMTAG_RENDERER);
        general.push_back(static_cast<byte *>(Z_Malloc(50)));
        // A different value in each block reveals a survivor that was overwritten by the release.
        general.back()[0] = static_cast<byte>(i + 1);
        Z_TagMalloc(20, MEMTAG_RENDERER);
    }
    Z_TagMalloc(70, MEMTAG_BOTLIB);
    Z_FreeAllWithTag(MEMTAG_RENDERER);

    int generalBytes = 0;
    for (size_t i = 0; i < general.size(); i++) {
        EXPECT_EQ(RecordOf(general[i])->tag, MEMTAG_GENERAL);
        EXPECT_EQ(general[i][0], i + 1);
        // Adds the recorded sizes, since a block that took a hole whole is larger than its request
        // implies.
        generalBytes += RecordOf(general[i])->size;
    }
    EXPECT_EQ(MainUsed(), before + generalBytes + ExpectedBlockSize(70));

    Z_FreeAllWithTag(MEMTAG_BOTLIB);
    for (byte *p : general) Z_Free(p);
    EXPECT_EQ(MainUsed(), before);
    EXPECT_EQ(Execute("meminfo").find("ERROR"), std::string::npos);
}

TEST_F(MemoryTest, MeminfoReportsZoneAndHunkFigures) {
    void *bot = Z_TagMalloc(1000, MEMTAG_BOTLIB);
    void *ren = Z_TagMalloc(500, MEMTAG_RENDERER);
    Hunk_Alloc(1000);                         // 1024 bytes, low end
    void *temp = Hunk_AllocateTempMemory(100);  // 128 bytes, high end
    char line[128];

    std::string out = Execute("meminfo");
    Com_sprintf(line, sizeof(line), "%8i bytes total hunk\n", TEST_HUNK_BYTES);
    EXPECT_EQ(out.rfind(line, 0), 0u) << out;
    EXPECT_NE(out.find("\n    1024 low permanent\n       0 low tempHighwater\n\n"), std::string::npos) << out;
    EXPECT_NE(out.find("       0 high permanent\n     128 high temp\n     128 high tempHighwater\n"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("low temp\n"), std::string::npos);  // equal to permanent: not shown
    // The total is the permanent 1024 + 0 and leaves out the 128 temporary bytes. The high end's
    // highwater stands 128 above its permanent 0.
    EXPECT_NE(out.find("\n    1024 total hunk in use\n     128 unused highwater\n\n"), std::string::npos) << out;
    Com_sprintf(line, sizeof(line), "        %8i bytes in dynamic botlib\n", ExpectedBlockSize(1000));
    EXPECT_NE(out.find(line), std::string::npos) << out;
    Com_sprintf(line, sizeof(line), "        %8i bytes in dynamic renderer\n", ExpectedBlockSize(500));
    EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_NE(out.find(" bytes in small Zone memory\n"), std::string::npos);
    EXPECT_EQ(out.find("block:"), std::string::npos);
    EXPECT_EQ(out.find("ERROR"), std::string::npos);

    out = Execute("meminfo blocks");
    EXPECT_NE(out.find("block:"), std::string::npos);
    Com_sprintf(line, sizeof(line), "    size:%7i    tag:%3i\n", ExpectedBlockSize(1000), MEMTAG_BOTLIB);
    EXPECT_NE(out.find(line), std::string::npos) << line;

    Hunk_FreeTempMemory(temp);
    Z_Free(bot);
    Z_Free(ren);

    Com_TouchMemory();
    EXPECT_EQ(TakeOutput(), "Com_TouchMemory: 0 msec\n");
}

// ---------------------------------------------------------------------------
// Hunk

TEST_F(MemoryTest, HunkPermanentBlocksAre32ByteGranularAndZeroed) {
    // Dirty the low end first, so zero-filling is observable.
    byte *scratch = static_cast<byte *>(Hunk_Alloc(4096));
    memset(scratch, 0x5a, 4096);
    // Clearing hands the same low bytes out again, now filled with 0x5a, so the next allocations
    // must zero them.
    Hunk_Clear();
    EXPECT_EQ(TakeOutput(), "Hunk_Clear: reset the hunk ok\n");
    EXPECT_EQ(Cvar_IntegerOf("com_hunkused"), 0);

    const int free0 = Hunk_FreeSpace();
    byte *a = static_cast<byte *>(Hunk_Alloc(1));
    EXPECT_EQ(Hunk_FreeSpace(), free0 - 32);
    byte *b = static_cast<byte *>(Hunk_Alloc(33));
    // 33 rounds up to 64, and with the first 32 that makes 96.
    EXPECT_EQ(Hunk_FreeSpace(), free0 - 96);
    EXPECT_EQ(b - a, 32);
    // Checks all 64 bytes, including the rounding beyond the 33 requested.
    for (int i = 0; i < 64; i++) ASSERT_EQ(b[i], 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % alignof(std::max_align_t), 0u);

    // com_hunkused follows in steps of more than 10000 bytes.
    Hunk_Alloc(20000 - 96);
    // 96 + 19904 = 20000, a step of more than 10000 from 0, so the cvar is updated.
    EXPECT_EQ(Cvar_IntegerOf("com_hunkused"), 20000);
    Hunk_Alloc(9984);
    // Usage is now 29984, only 9984 past the last reported value, so the cvar stays behind.
    EXPECT_EQ(Cvar_IntegerOf("com_hunkused"), 20000);
    Hunk_Alloc(32);
    // 32 more bytes bring usage to 30016, which is 10016 past the reported 20000.
    EXPECT_EQ(Cvar_IntegerOf("com_hunkused"), 30016);

    const std::string message = ExpectDrop([] { Hunk_Alloc(TEST_HUNK_BYTES); });
    EXPECT_EQ(message, "Hunk_Alloc failed on " + std::to_string(TEST_HUNK_BYTES));
}

TEST_F(MemoryTest, HunkTemporaryBlocksFreeInReverseOrder) {
    const int free0 = Hunk_FreeSpace();
    byte *a = static_cast<byte *>(Hunk_AllocateTempMemory(5));
    const int blockBytes = free0 - Hunk_FreeSpace();
    EXPECT_EQ(blockBytes, 32);  // 16 bytes of header, 5 rounded up to 16
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % alignof(std::max_align_t), 0u);
    byte *b = static_cast<byte *>(Hunk_AllocateTempMemory(5));
    EXPECT_EQ(Hunk_HighEnd()->temp, 64);

    // Freeing out of order only prints a warning; the space stays taken until the temporary memory
    // is reset.
    Hunk_FreeTempMemory(a);  // not the last one
    EXPECT_EQ(TakeOutput(), "Hunk_FreeTempMemory: not the final block\n");
    EXPECT_EQ(Hunk_HighEnd()->temp, 64);
    Hunk_FreeTempMemory(b);
    EXPECT_EQ(TakeOutput(), "");
    EXPECT_EQ(Hunk_HighEnd()->temp, 32);  // only the second block's space came back
    Hunk_ResetTemp();
    EXPECT_EQ(Hunk_FreeSpace(), free0);

    // b was already freed properly, which invalidated the magic in its header.
    EXPECT_EQ(ExpectFatal([&] { Hunk_FreeTempMemory(b); }), "Hunk_FreeTempMemory: bad magic");
    int onStack[8] = {};
    // Four ints are 16 bytes, so the header that is read lies inside the zeroed array and holds no
    // valid magic.
    EXPECT_EQ(ExpectFatal([&] { Hunk_FreeTempMemory(onStack + 4); }), "Hunk_FreeTempMemory: bad magic");

    // A block left over from before a reset gives nothing back, even when its
    // position happens to line up.
    byte *stale = static_cast<byte *>(Hunk_AllocateTempMemory(100));
    Hunk_ResetTemp();
    // The stale header still has its magic, so this gets past the fatal check and is refused on
    // position alone.
    Hunk_FreeTempMemory(stale);
    EXPECT_EQ(TakeOutput(), "Hunk_FreeTempMemory: not the final block\n");
    EXPECT_EQ(Hunk_HighEnd()->temp, Hunk_HighEnd()->permanent);

    const std::string message = ExpectDrop([] { Hunk_AllocateTempMemory(TEST_HUNK_BYTES); });
    // The request is already a multiple of 16, so only the 16 header bytes are added.
    EXPECT_EQ(message, "Hunk_AllocateTempMemory: failed on " + std::to_string(TEST_HUNK_BYTES + 16));
}

TEST_F(MemoryTest, HunkSwapsEndsAfterHeavyTemporaryUse) {
    EXPECT_EQ(Hunk_LowIsPermanent(), 1);
    // Permanent allocations without temporary use stay on one end.
    Hunk_Alloc(500);
    Hunk_Alloc(500);
    EXPECT_EQ(Hunk_LowIsPermanent(), 1);
    // Each 500 rounds up to 512.
    EXPECT_EQ(Hunk_LowEnd()->permanent, 1024);
    void *big = Hunk_AllocateTempMemory(100000);
    // Freeing lowers the temporary usage but not the highwater, and that leftover highwater is
    // what triggers the swap.
    Hunk_FreeTempMemory(big);
    // The high end saw much more temporary use and now holds none: the next
    // permanent allocation moves there.
    byte *p = static_cast<byte *>(Hunk_Alloc(64));
    EXPECT_EQ(Hunk_LowIsPermanent(), 0);
    EXPECT_EQ(Hunk_HighEnd()->permanent, 64);
    EXPECT_EQ(p[0], 0);
    // The low end keeps its 1024 permanent bytes after the swap, so both ends count against the
    // free space.
    EXPECT_EQ(Hunk_FreeSpace(), Hunk_TotalBytes() - 1024 - 64);
    // Temporary blocks now come from the low end.
    Hunk_AllocateTempMemory(10);
    // Temporary space is stacked on top of the end's permanent bytes: 1024, then 16 of header and
    // 10 rounded up to 16.
    EXPECT_EQ(Hunk_LowEnd()->temp, 1024 + 32);
    Hunk_Clear();
    EXPECT_EQ(Hunk_LowIsPermanent(), 1);
}

TEST_F(MemoryTest, HunkMarks) {
    EXPECT_EQ(Hunk_HasMark(), 0);
    Hunk_Alloc(1000);
    Hunk_RecordMark();
    EXPECT_EQ(Hunk_HasMark(), 1);
    const int atMark = Hunk_FreeSpace();
    Hunk_Alloc(5000);
    Hunk_AllocateTempMemory(300);
    // Drops the 5000 permanent bytes and the unfreed temporary block together; the 1000 bytes
    // allocated before the mark remain.
    Hunk_ReturnToMark();
    EXPECT_EQ(Hunk_FreeSpace(), atMark + 0);
    EXPECT_EQ(Hunk_LowEnd()->permanent, 1024);
    EXPECT_EQ(Hunk_HighEnd()->temp, 0);
    Hunk_Clear();
    EXPECT_EQ(Hunk_HasMark(), 0);
}

TEST_F(MemoryTest, CopyAndFill) {
    char buffer[16] = "abcdefgh";
    // A plain forward byte copy would read bytes it had just written and give "abababab".
    Com_CopyMemory(buffer + 2, buffer, 6);  // overlapping is safe
    EXPECT_STREQ(buffer, "ababcdef");
    Com_FillMemory(buffer, 'z', 3);
    EXPECT_STREQ(buffer, "zzzbcdef");
    // A negative count must be treated as zero; converted to an unsigned size it would be
    // enormous.
    Com_FillMemory(buffer, 'y', -4);  // nothing
    Com_CopyMemory(buffer, "q", 0);
    EXPECT_STREQ(buffer, "zzzbcdef");
}

}  // namespace
