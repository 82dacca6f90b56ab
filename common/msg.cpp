// Bit-level messages: set-up, the field writers and readers of both modes,
// and string coding.
//
// Bits are stored least significant first: bit n of the stream is bit
// (n mod 8) of byte n / 8. A byte is cleared when its first bit is written,
// so stale buffer contents never leak into the stream. Reads beyond maxsize
// see zero bits and never touch memory; writes are refused whole unless the
// field's worst-case size fits.

#include "common/msg_local.h"

namespace {

char msgStringBuffer[MSG_STRING_BUFFER];
char msgBigStringBuffer[MSG_BIG_STRING_BUFFER];
char msgLineBuffer[MSG_STRING_BUFFER];

inline int MSG_FieldWidth(int bits) { return bits < 0 ? -bits : bits; }

inline bool MSG_BadWidth(int bits) { return bits == 0 || bits < -31 || bits > 32; }

// A cursor at a byte's start after a write: the length counts that byte,
// which no bit has cleared yet; it goes as 0, not as what the buffer held.
inline void MSG_ClearCursorByte(msg_t *msg) {
    if ((msg->bitPos & 7) == 0 && msg->bitPos >> 3 < msg->maxsize) msg->data[msg->bitPos >> 3] = 0;
}

// Appends n (at most 57) bits of pattern, lowest first. The byte under the
// cursor is ORed into (its lower bits are earlier fields); every later byte
// the field reaches is written whole, as if cleared at its first bit; bytes
// beyond the field are left alone but for the one the cursor ends at the
// start of (MSG_ClearCursorByte). The bytes are stored one by one: the
// next field reads back only the byte under its cursor, which a byte store
// hands on at once, where a wide read over the last wide store would wait
// for it to reach the cache.
inline void MSG_PutStreamBits(msg_t *msg, uint64_t pattern, int n) {
    byte *data = msg->data;
    const int pos = msg->bitPos;
    const int index = pos >> 3;
    const int shift = pos & 7;
    if (index + 8 <= msg->maxsize) {
        byte *out = data + index;
        const uint64_t word = pattern << shift;
        out[0] = static_cast<byte>((shift ? out[0] : 0) | word);
        const int touched = (shift + n + 7) >> 3;  // bytes holding bits of the field
        for (int i = 1; i < touched; i++) out[i] = static_cast<byte>(word >> (8 * i));
        msg->bitPos = pos + n;
        MSG_ClearCursorByte(msg);
        return;
    }
    int at = pos;
    while (n > 0) {
        const int i = at >> 3;
        const int s = at & 7;
        int take = 8 - s;
        if (take > n) take = n;
        const byte bits = static_cast<byte>(pattern & ((1u << take) - 1));
        if (s == 0) {
            data[i] = bits;
        } else {
            data[i] |= static_cast<byte>(bits << s);
        }
        pattern >>= take;
        n -= take;
        at += take;
    }
    msg->bitPos = at;
    MSG_ClearCursorByte(msg);
}

// n (at most 32) bits of the stream from bit pos, lowest first; bytes at or
// beyond maxsize read as zero.
inline uint32_t MSG_PeekStreamBits(const msg_t *msg, int pos, int n) {
    const int index = pos >> 3;
    if (index >= 0 && index + 8 <= msg->maxsize) {
        uint64_t word;
        memcpy(&word, msg->data + index, sizeof(word));
        return static_cast<uint32_t>((word >> (pos & 7)) & ((1ull << n) - 1));
    }
    uint32_t result = 0;
    int got = 0;
    while (got < n) {
        const int i = pos >> 3;
        const int shift = pos & 7;
        int take = 8 - shift;
        if (take > n - got) take = n - got;
        const uint32_t b = (i >= 0 && i < msg->maxsize) ? msg->data[i] : 0;
        result |= ((b >> shift) & ((1u << take) - 1)) << got;
        got += take;
        pos += take;
    }
    return result;
}

void MSG_PutRawLittleEndian(msg_t *msg, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; i++) msg->data[msg->length + i] = static_cast<byte>(value >> (8 * i));
    msg->length += bytes;
    msg->bitPos += 8 * bytes;
}

uint32_t MSG_GetRawLittleEndian(msg_t *msg, int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; i++) {
        int index = msg->readOffset + i;
        uint32_t b = (index >= 0 && index < msg->maxsize) ? msg->data[index] : 0;
        value |= b << (8 * i);
    }
    msg->readOffset += bytes;
    msg->bitPos += 8 * bytes;
    return value;
}

}  // namespace

// ---------------------------------------------------------------------------
// Set-up and state

void MSG_Setup(msg_t *msg, byte *buffer, int size) {
    MSG_BuildStaticHuffman();
    memset(msg, 0, sizeof(*msg));
    msg->data = buffer;
    msg->maxsize = size;
}

void MSG_SetupRaw(msg_t *msg, byte *buffer, int size) {
    MSG_Setup(msg, buffer, size);
    msg->rawMode = 1;
}

void MSG_StartRawRead(msg_t *msg) {
    msg->rawMode = 1;
    msg->readOffset = 0;
    msg->bitPos = 0;
}

void MSG_SetHuffmanMode(msg_t *msg) { msg->rawMode = 0; }

void MSG_Reset(msg_t *msg) {
    msg->length = 0;
    msg->overflowed = 0;
    msg->bitPos = 0;
}

void MSG_Copy(msg_t *dst, byte *buffer, int size, const msg_t *src) {
    if (size < src->length) Com_RaiseError(ERRLVL_DROP, "MSG_Copy: can't copy into a smaller msg_t buffer");
    int length = src->length > 0 ? src->length : 0;
    const byte *from = src->data;
    *dst = *src;
    if (length > 0) memmove(buffer, from, size_t(length));
    dst->data = buffer;
    // The copy's capacity is its own buffer's, so writes to it stay inside.
    dst->maxsize = size;
}

int MSG_CodedFieldMaxBits(int bits) {
    MSG_BuildStaticHuffman();
    int width = MSG_FieldWidth(bits);
    return width <= 32 ? huffFieldMaxBits[width] : 0;
}

// ---------------------------------------------------------------------------
// Writing

void MSG_WriteBits(msg_t *msg, int value, int bits) {
    // Well inside the buffer every test below passes: the batched coder
    // writes the same bits (and counts the width).
    if (!MSG_BadWidth(bits) && MSG_BatchWriteFits(msg, MSG_MAX_FIELD_CODED_BITS)) {
        MsgBatchWriter out(msg);
        out.Put(value, bits);
        out.Finish();
        return;
    }
    int width = MSG_FieldWidth(bits);
    MSG_CountBits(msg, width);
    if (msg->maxsize - msg->length < 4) {
        msg->overflowed = 1;
        return;
    }
    if (MSG_BadWidth(bits)) Com_RaiseError(ERRLVL_DROP, "MSG_WriteBits: bad bits %i", bits);

    if (msg->rawMode) {
        if (bits != 8 && bits != 16 && bits != 32) Com_RaiseError(ERRLVL_DROP, "can't read %d bits\n", bits);
        int bytes = bits / 8;
        if (msg->length < 0 || msg->length + bytes > msg->maxsize) {
            msg->overflowed = 1;
            return;
        }
        MSG_PutRawLittleEndian(msg, static_cast<uint32_t>(value), bytes);
        return;
    }

    // The field must fit even if each of its bytes takes the longest code,
    // and the length that follows (bitPos / 8 + 1) must stay within maxsize.
    const int64_t end = int64_t(msg->bitPos) + huffFieldMaxBits[width];
    if (msg->bitPos < 0 || end >= int64_t(msg->maxsize) * 8) {
        msg->overflowed = 1;
        return;
    }
    uint32_t v = static_cast<uint32_t>(value);
    const int plain = width & 7;
    uint64_t pattern = v & ((1u << plain) - 1);
    int n = plain;
    v = width == 32 ? v : v & ((1u << width) - 1);
    v >>= plain;
    for (int i = plain; i < width; i += 8) {
        const int symbol = v & 0xFF;
        pattern |= uint64_t(huffStatic.code[symbol]) << n;
        n += huffStatic.length[symbol];
        v >>= 8;
    }
    MSG_PutStreamBits(msg, pattern, n);
    msg->length = msg->bitPos / 8 + 1;
}

void MSG_PutByte(msg_t *msg, int value) { MSG_WriteBits(msg, value, 8); }

void MSG_PutShort(msg_t *msg, int value) { MSG_WriteBits(msg, value, 16); }

void MSG_PutLong(msg_t *msg, int value) { MSG_WriteBits(msg, value, 32); }

// A run of bytes as 8-bit fields, batched when the whole run fits.
void MSG_PutBytes(msg_t *msg, const void *data, int length) {
    const byte *bytes = static_cast<const byte *>(data);
    if (length <= 0) return;
    MSG_WriteRecord(msg, int64_t(length) * HUFF_STATIC_MAX_CODE, [&](auto &out) {
        for (int i = 0; i < length; i++) out.PutByte(bytes[i]);
    });
}

namespace {

void MSG_WriteLimitedString(msg_t *msg, const char *text, int limit, const char *warning) {
    if (!text) {
        MSG_WriteBits(msg, 0, 8);
        return;
    }
    size_t length = strlen(text);
    if (length >= size_t(limit)) {
        Com_PrintMessage("%s", warning);
        MSG_WriteBits(msg, 0, 8);
        return;
    }
    byte filtered[BIG_INFO_STRING];
    for (size_t i = 0; i <= length; i++) {
        const byte c = static_cast<byte>(text[i]);
        filtered[i] = c >= 128 ? byte('.') : c;
    }
    MSG_PutBytes(msg, filtered, int(length) + 1);
}

}  // namespace

void MSG_WriteString(msg_t *msg, const char *text) {
    MSG_WriteLimitedString(msg, text, MAX_STRING_CHARS, "MSG_WriteString: MAX_STRING_CHARS");
}

void MSG_PutBigString(msg_t *msg, const char *text) {
    MSG_WriteLimitedString(msg, text, BIG_INFO_STRING, "MSG_WriteString: BIG_INFO_STRING");
}

// ---------------------------------------------------------------------------
// Reading

int MSG_GetBits(msg_t *msg, int bits) {
    if (msg->rawMode) {
        if (bits != 8 && bits != 16 && bits != 32) Com_RaiseError(ERRLVL_DROP, "can't read %d bits\n", bits);
        return static_cast<int>(MSG_GetRawLittleEndian(msg, bits / 8));
    }
    if (MSG_BadWidth(bits)) Com_RaiseError(ERRLVL_DROP, "MSG_GetBits: bad bits %i", bits);
    if (MSG_BatchReadFits(msg, MSG_MAX_FIELD_CODED_BITS)) {
        MsgBatchReader in(msg);
        const int value = in.Get(bits);
        in.Finish();
        return value;
    }
    int width = MSG_FieldWidth(bits);
    if (msg->bitPos < 0) msg->bitPos = 0;

    uint64_t value = 0;
    int plain = width & 7;
    if (plain) {
        value = MSG_PeekStreamBits(msg, msg->bitPos, plain);
        msg->bitPos += plain;
    }
    for (int i = plain; i < width; i += 8) {
        const uint32_t entry = huffStatic.decode[MSG_PeekStreamBits(msg, msg->bitPos, huffStatic.decodeBits)];
        Huffman_CheckEntry(entry);
        const uint64_t symbol = entry & HUFF_DECODE_SYMBOL_MASK;
        msg->bitPos += int(entry >> HUFF_DECODE_LENGTH_SHIFT);
        // The escape symbol (never sent) would spill into the next byte, as
        // any decoder of this code does.
        value |= symbol << i;
        // A malformed stream may drive the cursor far beyond the buffer;
        // keep it where the arithmetic stays defined.
        if (msg->bitPos > (1 << 30)) msg->bitPos = 1 << 30;
    }
    msg->readOffset = msg->bitPos / 8 + 1;

    uint32_t result = static_cast<uint32_t>(value);
    if (width < 32) {
        result &= (1u << width) - 1;
        if (bits < 0 && (result & (1u << (width - 1)))) result |= ~((1u << width) - 1);
    }
    return static_cast<int>(result);
}

int MSG_GetByte(msg_t *msg) {
    int c = MSG_GetBits(msg, 8);
    if (msg->readOffset > msg->length) c = -1;
    return c;
}

int MSG_GetShort(msg_t *msg) {
    int c = static_cast<int16_t>(MSG_GetBits(msg, 16));
    if (msg->readOffset > msg->length) c = -1;
    return c;
}

int MSG_GetLong(msg_t *msg) {
    int c = MSG_GetBits(msg, 32);
    if (msg->readOffset > msg->length) c = -1;
    return c;
}

// A run of 8-bit fields. Where the stream lies well inside the buffer one
// 64-bit read serves five codes; a byte read past the written length is
// 255, as from MSG_GetByte.
void MSG_GetBytes(msg_t *msg, void *buffer, int length) {
    byte *out = static_cast<byte *>(buffer);
    int i = 0;
    if (!msg->rawMode && length > 0) {
        if (!huffStaticBuilt) MSG_BuildStaticHuffman();
        const uint16_t *decode = huffStatic.decode;
        const uint32_t mask = (1u << huffStatic.decodeBits) - 1;
        const int64_t pastEnd = int64_t(msg->length) * 8;  // readOffset > length from here on
        int pos = msg->bitPos;
        const int fastEnd = msg->maxsize - 8;  // the last byte a 64-bit read may start at
        // Five codes of at most 11 bits take 55 of the 57 bits a read gives.
        while (i + 5 <= length && pos >= 0 && (pos >> 3) <= fastEnd) {
            uint64_t window;
            memcpy(&window, msg->data + (pos >> 3), sizeof(window));
            window >>= pos & 7;
            for (int k = 0; k < 5; k++) {
                const uint32_t entry = decode[window & mask];
                Huffman_CheckEntry(entry);
                const int used = int(entry >> HUFF_DECODE_LENGTH_SHIFT);
                window >>= used;
                pos += used;
                out[i++] = pos >= pastEnd ? 255 : static_cast<byte>(entry);
            }
        }
        if (i > 0) {
            msg->bitPos = pos;
            msg->readOffset = pos / 8 + 1;
        }
    }
    for (; i < length; i++) out[i] = static_cast<byte>(MSG_GetByte(msg));
}

namespace {

// A string of exactly the reader's limit is followed by its terminator,
// which belongs to it: take it too, so the next field is read from the
// right place. Anything else after the limit is left for the next read.
void MSG_TakeTerminatorAtLimit(msg_t *msg, bool lineToo) {
    msg_t saved = *msg;
    int c = MSG_GetByte(msg);
    if (c == 0 || (lineToo && c == '\n')) return;
    *msg = saved;
}

}  // namespace

char *MSG_GetString(msg_t *msg) {
    int l = 0;
    for (;;) {
        if (l == MSG_STRING_BUFFER - 1) {
            MSG_TakeTerminatorAtLimit(msg, false);
            break;
        }
        int c = MSG_GetByte(msg);
        if (c == -1 || c == 0) break;
        if (c == '%' || c >= 128) c = '.';
        msgStringBuffer[l++] = static_cast<char>(c);
    }
    msgStringBuffer[l] = 0;
    return msgStringBuffer;
}

char *MSG_GetBigString(msg_t *msg) {
    int l = 0;
    for (;;) {
        if (l == MSG_BIG_STRING_BUFFER - 1) {
            MSG_TakeTerminatorAtLimit(msg, false);
            break;
        }
        int c = MSG_GetByte(msg);
        if (c == -1 || c == 0) break;
        if (c == '%') c = '.';
        msgBigStringBuffer[l++] = static_cast<char>(c);
    }
    msgBigStringBuffer[l] = 0;
    return msgBigStringBuffer;
}

char *MSG_GetLine(msg_t *msg) {
    int l = 0;
    for (;;) {
        if (l == MSG_STRING_BUFFER - 1) {
            MSG_TakeTerminatorAtLimit(msg, true);
            break;
        }
        int c = MSG_GetByte(msg);
        if (c == -1 || c == 0 || c == '\n') break;
        if (c == '%') c = '.';
        msgLineBuffer[l++] = static_cast<char>(c);
    }
    msgLineBuffer[l] = 0;
    return msgLineBuffer;
}
