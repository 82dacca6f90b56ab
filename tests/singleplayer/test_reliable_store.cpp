// The single-player server's store of reliable command texts: texts packed
// into one slab per client, searched for room once the slab ahead is taken,
// cleared as the client acknowledges them, and packed again when what is
// left lies in pieces too small.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "server/server_local.h"

namespace {

constexpr int kSlots = MAX_RELIABLE_COMMANDS;
constexpr int kCapacity = kSlots * SV_RELIABLE_STORE_SLOT_BYTES;

class ReliableStore : public ::testing::Test {
protected:
    void SetUp() override {
        client_ = std::make_unique<serverClient_t>();
        SV_ReliableStoreInit(client_.get(), kSlots);
    }
    void TearDown() override { SV_ReliableStoreFree(client_.get()); }

    // Queues a text under the next number, as the server does.
    int Queue(const std::string &text) {
        client_->reliableSequence++;
        return SV_ReliableStorePut(client_.get(), client_->reliableSequence & 255, text.c_str());
    }
    void Acknowledge(int number) {
        client_->reliableAcknowledge = number;
        SV_ReliableStoreReleaseAcked(client_.get());
    }
    std::string Get(int number) const { return SV_ReliableStoreGet(client_.get(), number & 255); }
    int OffsetOf(int number) const {
        return static_cast<int>(client_->reliableCommands.slotTexts[number & 255] - client_->reliableCommands.block);
    }
    // The invariant: every byte that no stored text occupies is 0, and the
    // last byte is never taken.
    void ExpectOnlyStoredBytes() const {
        const reliableCommandStore_t &store = client_->reliableCommands;
        std::string used(static_cast<size_t>(store.capacity), '\0');
        for (int slot = 0; slot < kSlots; slot++) {
            if (!store.slotTexts[slot]) continue;
            const int at = static_cast<int>(store.slotTexts[slot] - store.block);
            for (int i = 0; i <= store.slotLengths[slot]; i++) used[at + i] = 1;
        }
        for (int i = 0; i < store.capacity; i++) {
            if (!used[i]) {
                ASSERT_EQ(store.block[i], 0) << "byte " << i;
            }
        }
        EXPECT_FALSE(used[store.capacity - 1]);
    }

    static std::string Text(int length, char c) { return std::string(static_cast<size_t>(length), c); }

    std::unique_ptr<serverClient_t> client_;
};

TEST_F(ReliableStore, TextsAreAppendedAndAnEmptyTextIsOneNul) {
    EXPECT_EQ(client_->reliableCommands.capacity, kCapacity);
    EXPECT_EQ(Queue("print \"hello\""), 1);
    EXPECT_EQ(Queue(""), 1);
    EXPECT_EQ(Queue("cs 3 x"), 1);
    EXPECT_EQ(Get(1), "print \"hello\"");
    EXPECT_EQ(Get(2), "");
    EXPECT_EQ(Get(3), "cs 3 x");
    EXPECT_EQ(OffsetOf(1), 0);
    EXPECT_EQ(OffsetOf(2), 14);
    EXPECT_EQ(OffsetOf(3), 15);
    EXPECT_EQ(Get(4), "");
    ExpectOnlyStoredBytes();
}

// A release clears the slots below the acknowledged one down to the first
// empty slot, wrapping below 0, and keeps the acknowledged one.
TEST_F(ReliableStore, ReleaseClearsWhatWasAcknowledgedButTheLastOne) {
    client_->reliableSequence = 250;
    client_->reliableAcknowledge = 250;
    for (int i = 0; i < 10; i++) Queue("command " + std::to_string(client_->reliableSequence + 1));
    ASSERT_EQ(client_->reliableSequence, 260);
    Acknowledge(258);  // slot 2
    for (int n : {251, 252, 253, 254, 255, 256, 257}) EXPECT_EQ(Get(n), "") << n;
    EXPECT_EQ(Get(258), "command 258");
    EXPECT_EQ(Get(259), "command 259");
    ExpectOnlyStoredBytes();
    // Nothing more to release: the acknowledged slot stays.
    Acknowledge(258);
    EXPECT_EQ(Get(258), "command 258");
}

// Texts released at the front of the slab take the next texts once the
// tail has no room: the search finds the freed run.
TEST_F(ReliableStore, SlabFragmentedByReleasedTextsTakesATextThatFitsItsFreeBytes) {
    for (int i = 1; i <= 200; i++) ASSERT_EQ(Queue(Text(383, 'a' + i % 26)), 1);
    Acknowledge(100);
    // The tail holds 55 more texts of 384 bytes; the next one cannot end
    // on the last byte, and goes to the front.
    for (int i = 201; i <= 255; i++) ASSERT_EQ(Queue(Text(383, 'x')), 1) << i;
    EXPECT_EQ(OffsetOf(255), 254 * 384);
    ASSERT_EQ(Queue(Text(383, 'f')), 1);
    EXPECT_EQ(OffsetOf(256), 0);
    EXPECT_EQ(Get(256), Text(383, 'f'));
    EXPECT_EQ(Get(100), Text(383, 'a' + 100 % 26));
    ExpectOnlyStoredBytes();
}

// Free bytes at the write position that hold the text but not its NUL are
// not taken: a stored text follows them. Here no other run holds it
// either, and the store is packed to make room.
TEST_F(ReliableStore, TextIsNotStoredWhereItsNulWouldTouchAnotherText) {
    for (int i = 1; i <= 255; i++) ASSERT_EQ(Queue(Text(383, 'k')), 1);
    Acknowledge(3);  // frees texts 1 and 2: bytes 0 to 767
    const std::string third = Get(3);
    ASSERT_EQ(Queue(Text(768, 'n')), 1);
    EXPECT_NE(OffsetOf(256), 0);
    EXPECT_EQ(Get(256), Text(768, 'n'));
    EXPECT_EQ(Get(3), third);
    for (int n = 4; n <= 255; n++) ASSERT_EQ(Get(n), Text(383, 'k')) << n;
    ExpectOnlyStoredBytes();
}

// An acknowledge raised without a release (the server does so when a
// client's acknowledge is out of range) leaves stale texts in the slab;
// a text that finds no room then gives them up rather than being lost.
TEST_F(ReliableStore, StaleTextsAreGivenUpWhenATextFindsNoRoom) {
    for (int i = 1; i <= 255; i++) ASSERT_EQ(Queue(Text(383, 's')), 1);
    client_->reliableAcknowledge = client_->reliableSequence;
    ASSERT_EQ(Queue(Text(383, 'j')), 1);
    EXPECT_EQ(Get(256), Text(383, 'j'));
    EXPECT_EQ(Get(255), Text(383, 's'));  // the acknowledged text still keys user commands
    EXPECT_EQ(Get(100), "");
    ExpectOnlyStoredBytes();
}

// The slot of a command 256 numbers back is reused: its old text is not
// sent again under the new number.
TEST_F(ReliableStore, ReusedSlotHoldsOnlyTheNewText) {
    Queue("first");
    client_->reliableAcknowledge = 1;
    client_->reliableSequence = 256;
    ASSERT_EQ(Queue("second"), 1);
    EXPECT_EQ(Get(257), "second");
    ExpectOnlyStoredBytes();
}

// 256 unacknowledged texts of 383 characters need every byte of the slab,
// its last one too: the last of them does not fit.
TEST_F(ReliableStore, UnacknowledgedTextsThatCannotAllFitAreRefused) {
    for (int i = 1; i <= 255; i++) ASSERT_EQ(Queue(Text(383, 'u')), 1) << i;
    EXPECT_EQ(Queue(Text(383, 'u')), 0);
    EXPECT_EQ(Get(256), "");
    for (int n = 1; n <= 255; n++) ASSERT_EQ(Get(n), Text(383, 'u')) << n;
    ExpectOnlyStoredBytes();
}

// A client being dropped gives up every text it has not acknowledged: a
// store filled to its last bytes then takes its last commands, and only the
// acknowledged text, which keys its user commands, stays.
TEST_F(ReliableStore, DroppedClientGivesUpWhatItHasNotAcknowledged) {
    for (int i = 1; i <= 255; i++) ASSERT_EQ(Queue(Text(383, 'p')), 1) << i;
    Acknowledge(10);
    ASSERT_EQ(Queue(Text(5000, 'q')), 0);
    client_->reliableSequence--;
    SV_ReliableStoreDropUnacknowledged(client_.get());
    EXPECT_EQ(Get(10), Text(383, 'p'));
    for (int n = 11; n <= 255; n++) ASSERT_EQ(Get(n), "") << n;
    ExpectOnlyStoredBytes();
    EXPECT_EQ(Queue(Text(5000, 'q')), 1);
    EXPECT_EQ(Queue("disconnect"), 1);
    EXPECT_EQ(Get(257), "disconnect");
    ExpectOnlyStoredBytes();
    // A client without a store has nothing to give up.
    SV_ReliableStoreFree(client_.get());
    SV_ReliableStoreDropUnacknowledged(client_.get());
    EXPECT_EQ(Get(10), "");
}

TEST_F(ReliableStore, ClientWithoutAStoreStoresNothingAndReadsEmpty) {
    SV_ReliableStoreFree(client_.get());
    EXPECT_EQ(client_->reliableCommands.capacity, 0);
    EXPECT_FALSE(SV_ReliableStoreHolds(client_.get()));
    EXPECT_EQ(Queue("lost"), 0);
    EXPECT_EQ(Get(1), "");
    SV_ReliableStoreReleaseAcked(client_.get());
    SV_ReliableStoreFree(client_.get());
    SV_ReliableStoreInit(client_.get(), 0);
    EXPECT_EQ(client_->reliableCommands.block, nullptr);
    EXPECT_EQ(Queue("lost"), 0);
}

// A slab sized for fewer commands still files every command number: the
// slot is the number & 255 whatever the slab holds.
TEST_F(ReliableStore, SmallSlabFilesEveryCommandNumber) {
    SV_ReliableStoreInit(client_.get(), 2);
    for (int n = 1; n <= 300; n++) {
        client_->reliableAcknowledge = n - 1;
        SV_ReliableStoreReleaseAcked(client_.get());
        ASSERT_EQ(Queue("cmd " + std::to_string(n)), 1) << n;
        EXPECT_EQ(Get(n), "cmd " + std::to_string(n));
    }
}

}  // namespace
