// Bit-level messages: the bit layout of coded fields, round trips over every
// width, raw mode, the room test, strings and reads past the end.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "common/common.h"
#include "common/msg_local.h"
#include "tests/common/net_core_fixture.h"
#include "tests/shim/shim.h"

namespace {

class MsgTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { zaln::test::StartNetCore("msg"); }
    void SetUp() override {
        // Errors in quick succession turn fatal; keep the tests' errors apart.
        zaln::test::AdvanceTime(1000);
        zaln::test::TakeOutput();
    }
    void Coded(int size = 256) {
        buffer_.assign(size_t(size), 0xAA);
        MSG_Setup(&msg_, buffer_.data(), size);
    }
    void StartReading() {
        msg_.readOffset = 0;
        msg_.bitPos = 0;
    }
    std::vector<byte> buffer_;
    msg_t msg_;
};

// The stream bits of a message, first bit first, as '0'/'1'.
std::string StreamBits(const msg_t &msg, int count) {
    std::string bits;
    for (int i = 0; i < count; i++) bits += (msg.data[i >> 3] >> (i & 7)) & 1 ? '1' : '0';
    return bits;
}

std::string CodeBits(int symbol) {
    std::string bits;
    for (int i = 0; i < huffStatic.length[symbol]; i++) bits += (huffStatic.code[symbol] >> i) & 1 ? '1' : '0';
    return bits;
}

TEST_F(MsgTest, ByteZeroIsTwoBitsAtTheStart) {
    Coded();
    MSG_PutByte(&msg_, 0);
    EXPECT_EQ(buffer_[0], 0x02);
    EXPECT_EQ(msg_.bitPos, 2);
    EXPECT_EQ(msg_.length, 1);
    EXPECT_EQ(msg_.bitsWritten, 8);
    StartReading();
    EXPECT_EQ(MSG_GetByte(&msg_), 0);
    EXPECT_EQ(msg_.readOffset, 1);
}

TEST_F(MsgTest, FieldsArePlainLowBitsThenByteCodes) {
    // A 10-bit field: its 2 low bits plain, lowest first, then the code of
    // the remaining byte. A 1-bit field is one plain bit.
    Coded();
    MSG_WriteBits(&msg_, (0x41 << 2) | 0x1, 10);
    MSG_WriteBits(&msg_, 1, 1);
    MSG_WriteBits(&msg_, 0x12345678, 32);
    std::string expected = "10" + CodeBits(0x41) + "1" + CodeBits(0x78) + CodeBits(0x56) + CodeBits(0x34) +
                           CodeBits(0x12);
    EXPECT_EQ(StreamBits(msg_, int(expected.size())), expected);
    EXPECT_EQ(msg_.bitPos, int(expected.size()));
    EXPECT_EQ(msg_.length, msg_.bitPos / 8 + 1);
    EXPECT_EQ(msg_.bitsWritten, 43);

    // A 13-bit field: 5 plain bits, then one code.
    Coded();
    MSG_WriteBits(&msg_, 4108, 13);
    EXPECT_EQ(StreamBits(msg_, 5 + huffStatic.length[4108 >> 5]), "00110" + CodeBits(4108 >> 5));
}

TEST_F(MsgTest, SignedFieldsAreSignExtendedOnlyWhenReadSigned) {
    Coded();
    MSG_WriteBits(&msg_, -1, -16);
    MSG_WriteBits(&msg_, -1, -16);
    StartReading();
    EXPECT_EQ(MSG_GetBits(&msg_, -16), -1);
    EXPECT_EQ(MSG_GetBits(&msg_, 16), 65535);
}

TEST_F(MsgTest, EveryWidthRoundTripsItsWholeRange) {
    uint32_t seed = 7;
    std::vector<std::pair<int, int>> written;
    Coded(MAX_MSGLEN);
    for (int bits = -31; bits <= 32; bits++) {
        if (bits == 0) continue;
        int width = bits < 0 ? -bits : bits;
        std::vector<int64_t> values;
        if (bits > 0) {
            int64_t top = width == 32 ? 0xFFFFFFFFll : (1ll << width) - 1;
            values = {0, 1, top, top - 1, top / 2, top / 2 + 1};
        } else {
            int64_t low = -(1ll << (width - 1)), high = (1ll << (width - 1)) - 1;
            values = {0, -1, low, high, low + 1, high - 1};
        }
        for (int i = 0; i < 20; i++) {
            seed = seed * 1664525u + 1013904223u;
            int64_t v = seed;
            if (width < 32) v &= (1ll << width) - 1;
            if (bits < 0 && (v & (1ll << (width - 1)))) v -= 1ll << width;
            values.push_back(v);
        }
        for (int64_t v : values) {
            MSG_WriteBits(&msg_, static_cast<int>(v), bits);
            written.push_back({static_cast<int>(v), bits});
        }
    }
    ASSERT_FALSE(msg_.overflowed);
    StartReading();
    for (auto [value, bits] : written) {
        ASSERT_EQ(MSG_GetBits(&msg_, bits), value) << "width " << bits;
    }
    EXPECT_EQ(msg_.readOffset, msg_.length);
}

TEST_F(MsgTest, ValuesKeepOnlyTheirLowBits) {
    Coded();
    MSG_WriteBits(&msg_, 0x1FF, 8);
    MSG_WriteBits(&msg_, 0x7FF5, 4);
    StartReading();
    EXPECT_EQ(MSG_GetBits(&msg_, 8), 0xFF);
    EXPECT_EQ(MSG_GetBits(&msg_, 4), 5);
}

TEST_F(MsgTest, RawModeIsLittleEndianBytes) {
    buffer_.assign(64, 0);
    MSG_SetupRaw(&msg_, buffer_.data(), 64);
    MSG_PutLong(&msg_, 0x11223344);
    MSG_PutShort(&msg_, 0xBEEF);
    MSG_PutByte(&msg_, 0x7F);
    const byte expected[] = {0x44, 0x33, 0x22, 0x11, 0xEF, 0xBE, 0x7F};
    EXPECT_EQ(msg_.length, 7);
    EXPECT_EQ(msg_.bitPos, 56);
    EXPECT_EQ(memcmp(buffer_.data(), expected, sizeof(expected)), 0);

    MSG_StartRawRead(&msg_);
    EXPECT_EQ(MSG_GetLong(&msg_), 0x11223344);
    EXPECT_EQ(MSG_GetShort(&msg_), int16_t(0xBEEF));
    EXPECT_EQ(MSG_GetByte(&msg_), 0x7F);
    EXPECT_EQ(MSG_GetByte(&msg_), -1);
    EXPECT_EQ(msg_.readOffset, 8);
}

TEST_F(MsgTest, BadWidthsAreDropErrors) {
    struct {
        bool raw;
        bool write;
        int bits;
        const char *message;
    } cases[] = {
        {false, true, 0, "MSG_WriteBits: bad bits 0"},
        {false, true, 33, "MSG_WriteBits: bad bits 33"},
        {false, true, -32, "MSG_WriteBits: bad bits -32"},
        {true, true, 12, "can't read 12 bits\n"},
        {true, false, 24, "can't read 24 bits\n"},
    };
    for (const auto &c : cases) {
        zaln::test::AdvanceTime(1000);
        buffer_.assign(64, 0);
        if (c.raw) {
            MSG_SetupRaw(&msg_, buffer_.data(), 64);
        } else {
            MSG_Setup(&msg_, buffer_.data(), 64);
        }
        try {
            if (c.write) {
                MSG_WriteBits(&msg_, 1, c.bits);
            } else {
                MSG_GetBits(&msg_, c.bits);
            }
            ADD_FAILURE() << "no error for " << c.bits;
        } catch (const zaln::EngineError &e) {
            EXPECT_EQ(e.level(), ERRLVL_DROP);
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST_F(MsgTest, ThreeBytesLeftDropsTheField) {
    Coded(16);
    msg_.length = 13;
    msg_.bitPos = 13 * 8;
    std::vector<byte> before = buffer_;
    MSG_WriteBits(&msg_, 1, 1);
    EXPECT_TRUE(msg_.overflowed);
    EXPECT_EQ(msg_.bitsWritten, 1);
    EXPECT_EQ(msg_.length, 13);
    EXPECT_EQ(msg_.bitPos, 13 * 8);
    EXPECT_EQ(buffer_, before);
}

TEST_F(MsgTest, NoCodedWriteLeavesTheBuffer) {
    // Byte 0xF7 has one of the longest codes, so the 32-bit field 0xF7F7F7F7
    // takes 44 bits: more than the 4 bytes the simple room test keeps free.
    ASSERT_EQ(huffStatic.length[0xF7], 11);
    ASSERT_EQ(MSG_CodedFieldMaxBits(32), 44);
    for (int size = 8; size <= 64; size++) {
        // The message lives at the end of an allocation of exactly its size,
        // so the sanitizer sees any byte written past it.
        std::unique_ptr<byte[]> data(new byte[size_t(size)]);
        msg_t msg;
        MSG_Setup(&msg, data.get(), size);
        int fields = 0;
        while (!msg.overflowed) {
            MSG_WriteBits(&msg, int(0xF7F7F7F7u), 32);
            if (!msg.overflowed) fields++;
        }
        ASSERT_LE(msg.length, size);
        ASSERT_LT(msg.bitPos, size * 8);
        // Exactly as many fields as fit in the worst case were taken.
        ASSERT_EQ(fields, (size * 8 - 1) / 44) << size;
        msg.readOffset = 0;
        msg.bitPos = 0;
        for (int i = 0; i < fields; i++) ASSERT_EQ(MSG_GetBits(&msg, 32), int(0xF7F7F7F7u));
    }
}

// A coded message's length counts the byte its bit cursor is in, even when
// the cursor sits at that byte's start and no bit of it was written: the
// bits from the cursor to the length go as zeros, never as what the buffer
// held before (a message to another client, in a reused buffer). Fields of
// every width and byte runs, far from the buffer's end and up to it.
TEST_F(MsgTest, NoStaleBitsFollowTheStream) {
    uint32_t seed = 4242;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    int onBoundary = 0;
    for (int size : {12, 16, 23, 40, 64, 512}) {
        for (int run = 0; run < 40; run++) {
            std::vector<byte> data(size_t(size), byte(run & 1 ? 0xFF : 0xA5));
            msg_t msg;
            MSG_Setup(&msg, data.data(), size);
            for (int field = 0; !msg.overflowed && field < 400; field++) {
                const int kind = int(next() % 8);
                if (kind == 0) {
                    const byte bytes[3] = {byte(next() >> 24), 0xF7, byte(next() >> 16)};
                    MSG_PutBytes(&msg, bytes, int(next() % 3) + 1);
                } else {
                    MSG_WriteBits(&msg, int(next()), kind == 1 ? 32 : int(next() % 31) + 1);
                }
                if (msg.overflowed) break;
                ASSERT_EQ(msg.length, msg.bitPos / 8 + 1);
                if (msg.bitPos % 8 == 0) onBoundary++;
                for (int bit = msg.bitPos; bit < msg.length * 8; bit++)
                    ASSERT_EQ((data[size_t(bit >> 3)] >> (bit & 7)) & 1, 0)
                        << "size " << size << " run " << run << " field " << field << " bit " << bit;
            }
        }
    }
    EXPECT_GT(onBoundary, 100);
}

TEST_F(MsgTest, RawWritesStopAtTheEnd) {
    std::unique_ptr<byte[]> data(new byte[10]);
    msg_t msg;
    MSG_SetupRaw(&msg, data.get(), 10);
    MSG_PutLong(&msg, 1);
    MSG_PutShort(&msg, 2);
    MSG_PutLong(&msg, 3);  // 4 bytes left: fits exactly
    EXPECT_FALSE(msg.overflowed);
    EXPECT_EQ(msg.length, 10);
    MSG_PutByte(&msg, 4);
    EXPECT_TRUE(msg.overflowed);
    EXPECT_EQ(msg.length, 10);
}

TEST_F(MsgTest, ReadsPastTheEndNeverTouchMemory) {
    // A buffer of exactly 6 bytes, all written; readers run far beyond it.
    for (int raw = 0; raw < 2; raw++) {
        std::unique_ptr<byte[]> data(new byte[6]);
        memset(data.get(), 0xF7, 6);
        msg_t msg;
        if (raw) {
            MSG_SetupRaw(&msg, data.get(), 6);
        } else {
            MSG_Setup(&msg, data.get(), 6);
        }
        msg.length = 6;
        for (int i = 0; i < 50; i++) MSG_GetLong(&msg);
        EXPECT_GT(msg.readOffset, msg.length);
        EXPECT_EQ(MSG_GetByte(&msg), -1);
        EXPECT_EQ(MSG_GetShort(&msg), -1);
        EXPECT_EQ(MSG_GetLong(&msg), -1);
        byte bytes[4];
        MSG_GetBytes(&msg, bytes, 4);
        for (byte b : bytes) EXPECT_EQ(b, 255);
        EXPECT_STREQ(MSG_GetString(&msg), "");
    }
}

// Runs of bytes (MSG_PutBytes, MSG_GetBytes and the strings on top of them)
// take a faster path where the whole run fits; they must give what one
// 8-bit field at a time gives, at every bit offset, up to the last byte of
// the buffer and past the written length.
TEST_F(MsgTest, ByteRunsCodeAsOneFieldAtATime) {
    uint32_t seed = 99;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int size : {8, 13, 40, 64, 300}) {
        for (int lead = 0; lead < 24; lead++) {
            const int count = int(next() % 80);
            std::vector<byte> run(size_t(count) + 1);
            for (byte &b : run) b = (next() & 3) ? byte(next() >> 24) : byte(0xF7);  // some longest codes
            // The same buffer contents before, with stale bytes to clear.
            std::vector<byte> one(size_t(size), 0x5A), batch = one;
            msg_t a, b;
            MSG_Setup(&a, one.data(), size);
            MSG_Setup(&b, batch.data(), size);
            for (int i = 0; i < lead; i++) {
                MSG_WriteBits(&a, i * 37, 1 + i % 5);
                MSG_WriteBits(&b, i * 37, 1 + i % 5);
            }
            for (int i = 0; i < count; i++) MSG_WriteBits(&a, run[size_t(i)], 8);
            MSG_PutBytes(&b, run.data(), count);
            ASSERT_EQ(one, batch) << size << " " << lead << " " << count;
            ASSERT_EQ(std::make_tuple(a.bitPos, a.length, a.bitsWritten, a.overflowed),
                      std::make_tuple(b.bitPos, b.length, b.bitsWritten, b.overflowed));

            // Read back past the end, from a reader whose length is short.
            for (int cut : {a.length, a.length / 2}) {
                msg_t ra = a, rb = a;
                ra.length = rb.length = cut;
                ra.bitPos = rb.bitPos = ra.readOffset = rb.readOffset = 0;
                for (int i = 0; i < lead; i++) {
                    MSG_GetBits(&ra, 1 + i % 5);
                    MSG_GetBits(&rb, 1 + i % 5);
                }
                std::vector<byte> fromOne(size_t(count) + 8), fromRun(size_t(count) + 8);
                for (byte &v : fromOne) v = byte(MSG_GetByte(&ra));
                MSG_GetBytes(&rb, fromRun.data(), int(fromRun.size()));
                ASSERT_EQ(fromOne, fromRun) << size << " " << lead << " " << count << " cut " << cut;
                ASSERT_EQ(std::make_pair(ra.bitPos, ra.readOffset), std::make_pair(rb.bitPos, rb.readOffset));
            }
        }
    }
}

TEST_F(MsgTest, StringsAreFilteredAndLimited) {
    Coded(4 * MAX_STRING_CHARS);
    MSG_WriteString(&msg_, "caf\xE9!");
    std::string longest(1023, 'x'), tooLong(1024, 'y');
    MSG_WriteString(&msg_, longest.c_str());
    MSG_WriteString(&msg_, tooLong.c_str());
    EXPECT_EQ(zaln::test::TakeOutput(), "MSG_WriteString: MAX_STRING_CHARS");
    MSG_WriteString(&msg_, nullptr);
    MSG_WriteString(&msg_, "100%");
    StartReading();
    EXPECT_STREQ(MSG_GetString(&msg_), "caf.!");
    EXPECT_EQ(MSG_GetString(&msg_), longest);
    EXPECT_STREQ(MSG_GetString(&msg_), "");
    EXPECT_STREQ(MSG_GetString(&msg_), "");
    EXPECT_STREQ(MSG_GetString(&msg_), "100.");
    EXPECT_EQ(msg_.readOffset, msg_.length);
}

TEST_F(MsgTest, BigStringsAndLines) {
    Coded(3 * BIG_INFO_STRING);
    std::string big(8191, 'b');
    big[100] = '%';
    MSG_PutBigString(&msg_, big.c_str());
    MSG_PutBigString(&msg_, std::string(8192, 'z').c_str());
    EXPECT_EQ(zaln::test::TakeOutput(), "MSG_WriteString: BIG_INFO_STRING");
    // Bytes of 128 and above reach the line and big-string readers unfiltered.
    const char raw[] = "line one\nnext\x80%";
    for (const char *p = raw; *p; p++) MSG_PutByte(&msg_, static_cast<byte>(*p));
    MSG_PutByte(&msg_, 0);
    StartReading();
    std::string expected = big;
    expected[100] = '.';
    EXPECT_EQ(MSG_GetBigString(&msg_), expected);
    EXPECT_STREQ(MSG_GetBigString(&msg_), "");
    EXPECT_STREQ(MSG_GetLine(&msg_), "line one");
    EXPECT_STREQ(MSG_GetLine(&msg_), "next\x80.");
}

TEST_F(MsgTest, StringReadersStopAtTheirLimits) {
    // Without a terminator a reader takes 1023 (or 8191) characters and the
    // next read continues where it stopped.
    Coded(3 * BIG_INFO_STRING);
    for (int i = 0; i < 9000; i++) MSG_PutByte(&msg_, 'a' + i % 26);
    StartReading();
    EXPECT_EQ(strlen(MSG_GetString(&msg_)), 1023u);
    EXPECT_EQ(MSG_GetString(&msg_)[0], 'a' + 1023 % 26);
    msg_.readOffset = msg_.bitPos = 0;
    EXPECT_EQ(strlen(MSG_GetBigString(&msg_)), 8191u);
    EXPECT_EQ(strlen(MSG_GetBigString(&msg_)), 9000u - 8191u);
}

TEST_F(MsgTest, CopyAndReset) {
    Coded(64);
    MSG_WriteString(&msg_, "copied");
    byte small[4], big[64];
    msg_t copy;
    try {
        MSG_Copy(&copy, small, sizeof(small), &msg_);
        ADD_FAILURE() << "copied into a smaller buffer";
    } catch (const zaln::EngineError &e) {
        EXPECT_STREQ(e.what(), "MSG_Copy: can't copy into a smaller msg_t buffer");
    }
    MSG_Copy(&copy, big, sizeof(big), &msg_);
    EXPECT_EQ(copy.data, big);
    EXPECT_EQ(copy.length, msg_.length);
    copy.readOffset = copy.bitPos = 0;
    EXPECT_STREQ(MSG_GetString(&copy), "copied");

    MSG_Reset(&msg_);
    EXPECT_EQ(msg_.length, 0);
    EXPECT_EQ(msg_.bitPos, 0);
    EXPECT_EQ(msg_.overflowed, 0);
}

TEST_F(MsgTest, ChangeVectorsPrintsNothing) {
    EXPECT_EQ(zaln::test::Execute("changeVectors"), "");
}

}  // namespace
