// How much the server answers to whom, without a connection.
//
// "getinfo" and "getstatus" need no connection, and their replies are
// larger than the questions: a sender who puts another host's address on its
// questions would make the server flood that host. Each sender address gets
// a small burst of answers, then a steady rate, and all senders together get
// a larger burst and rate; past either the question is dropped without a
// word. "getchallenge" has an allowance of its own per address, much larger:
// every player behind one address (a house, a LAN party, a router's
// translated addresses) needs one to join, all at once when a map starts.
// Its reply is about twice the size of the question (31 to 33 bytes against
// 16), so the allowance is also what a forger can make the server send to
// the host it names: 128 answers at once, then 32 a second. Challenges are
// not kept (sv_challenge.cpp), so no number of them pushes out a player's,
// and no limit across all senders is needed, which a flood would spend for
// everyone.
// A "connect" whose challenge is wrong or missing has allowances of its own,
// per connection (address and qport) and per address, because every
// challenge the server checks is a guess: with 469 good challenges an
// address among 2^31 (see sv_challenge.cpp), a guesser needs 2^31 / 469 =
// 4,578,830 checked connects for a hit on average. At an address's default
// of 4 a second that is 1,144,708 s, 13 days, and 26 days for one
// connection at its 2: a guesser who forges a player's address, with the
// player's qport (to take its slot by a "reconnect") or with any others,
// needs that long. So a challenge is checked only while both have an
// answer left, and a wrong one spends one of each; past them the server
// drops the connect unchecked, before its text is even expanded where the
// wire allows (the qport is in the packed part). A good challenge never
// spends anything, and neither does a drop: players who join, however many
// at once, leave the allowances as they were, and so do the connects that
// were not looked at. (Were a drop charged, any sender at an address that
// sends wrong connects faster than the address's rate, a handful of stale
// clients, would keep the allowance spent for every player behind it.) A
// good challenge arriving while its address's allowance is spent is dropped
// too, and its player's client sends it again 3 s later: only what is sent
// from the player's own address holds that player.
// No level that all senders share gates the check: source addresses cost a
// forger nothing, so such a level would be spent by one forger for every
// player, good challenges and all. What all senders together get is only
// the replies to wrong challenges (sv_badConnectTotalBurst at once, then
// sv_badConnectTotalRate a second), so the server sends no more than that
// to the addresses a forger names. The price is that guessers spread over
// many addresses are bounded by their own sending alone: at 20,000 connects
// a second one of them hits a challenge of some address in 229 s on
// average, and gets a slot for an address it cannot receive at. Such a
// client never hears its connect's answer and so never sends a packet on
// its channel; the server frees its slot once it has been silent that way
// for SV_UNANSWERED_CONNECT_MSEC (sv_client.cpp) and a newcomer finds no
// other free, or else at the time-out (sv_timeout).
// The remote console lets one command a sender through every half second,
// so passwords cannot be tried quickly, and a guesser cannot shut the
// operator out by trying them from elsewhere.
//
// Where the allowances are kept. A table of records, one an address, can be
// filled: by as many fresh addresses as it has records, and then every
// newcomer shares whatever is left for those who found none, which a few
// senders keep spent; or it must forget a record to make room, and a
// guesser who has itself forgotten gets its allowance back. So nothing here
// belongs to an address. Each allowance is a count-min sketch: SENDER_ROWS
// rows of cells, and an address owns one cell in each row, picked by a
// keyed hash of the address (the key is drawn when the server starts, so
// no one can work out which addresses share a cell). A cell holds how much
// of its allowance is owed (the debt of a token bucket, as the time at
// which it is paid back: see below), each use raises all of the address's
// cells to its own debt plus the use, and the address's debt is the
// smallest of its cells. A cell shared with other addresses only ever owes
// more than the address's own use, never less: a collision can tighten a
// sender's bound, never loosen or reset it, and nothing another sender does
// makes the sketch forget a guesser. Raising only the cells that owe less
// than the new debt (a conservative update) keeps what collisions add to a
// minimum. A newcomer is held only when every one of its cells is owed by
// others, which the flood would have to keep so for all cells at once: each
// cell pays back its allowance's rate (4 wrong connects a second), so a row
// of SENDER_WIDTH cells takes 524,288 checked wrong connects a second to
// keep full, more than one core can check, and the README gives the rate
// from which collisions start to hold a player, as measured. Questions,
// challenge requests, wrong connects and remote commands each have a
// counter of their own in the cell, so none spends what another needs; the
// connections (address and qport) have a sketch of their own.
//
// An address is the sender's host without its port: a sender chooses its
// port freely, so a limit kept per port would be no limit. (On one machine
// every program sends from 127.0.0.1 and shares its limits; another
// loopback address such as 127.0.0.2 is another sender.)
#include <algorithm>
#include <cstring>

#include "server/server_local.h"

namespace {

constexpr int SENDER_WIDTH = SV_SENDER_WIDTH;  // cells a row, a power of two
constexpr int SENDER_ROWS = SV_SENDER_ROWS;
static_assert((SENDER_WIDTH & (SENDER_WIDTH - 1)) == 0, "rows are indexed by the hash's low bits");
// Debts are counted in thousandths of an answer: a rate of n answers a
// second pays back n thousandths each millisecond.
constexpr uint32_t CREDIT_PER_ANSWER = 1000;
constexpr int MAX_LIMIT_SETTING = 1000000;  // keeps a burst's debt within 31 bits
// The remote console's gate: one command, paid back in 500 ms.
constexpr int RCON_BURST = 1;
constexpr int RCON_PER_SECOND = 2;

// Answers owed at most (burst) and earned back (per second).
struct tokenBucket_t {
    int credit;
    int time;  // when the credit was last brought up to date
    bool started;
};

struct bucketLimits_t {
    int burst;
    int perSecond;  // below 1: no limit
};

// A cell of an allowance. It keeps the time at which its debt is paid back,
// on the allowance's own clock: the engine's milliseconds times the rate,
// which runs a thousandth of an answer a tick, modulo 2^32. Its debt is how
// far that lies ahead of now; one behind now, or further ahead than a
// whole burst can be owed (a cell left alone until the clock wrapped round
// to it), owes nothing.
using sketchCell_t = uint32_t;

// Each address's cells of the four allowances lie side by side, so that a
// look at one address reads one cache line a row.
struct senderCell_t {
    sketchCell_t queries;
    sketchCell_t challenges;
    sketchCell_t badConnects;
    sketchCell_t rcon;
};
static_assert(sizeof(senderCell_t) == 16, "four cells share a cache line");

alignas(64) senderCell_t senderCells[SENDER_ROWS][SENDER_WIDTH];
// A connection's cell (address and qport): its allowance for wrong
// challenges, and its record of wrong challenges lately (see
// STALE_CONNECTION_MS).
struct connectionCell_t {
    sketchCell_t badConnects;
    sketchCell_t lately;
};
alignas(64) connectionCell_t connectionCells[SENDER_ROWS][SENDER_WIDTH];
uint64_t tableKey[2];

// The cells of one key, a row each.
struct sketchPlace_t {
    uint32_t at[SENDER_ROWS];
};

// The latest key of a kind looked up and its place: a connect asks for its
// sender's place and its connection's several times over.
template <size_t KeyBytes>
struct placeCache_t {
    bool valid;
    byte key[KeyBytes];
    sketchPlace_t place;

    const sketchPlace_t &Of(const byte (&wanted)[KeyBytes]);
};
placeCache_t<11> lastSender;
placeCache_t<16> lastConnection;

tokenBucket_t allSenders;
tokenBucket_t allBadConnectReplies;
cvarEntry_t *sv_queryBurst, *sv_queryRate, *sv_queryTotalBurst, *sv_queryTotalRate;
cvarEntry_t *sv_challengeBurst, *sv_challengeRate;
cvarEntry_t *sv_badConnectBurst, *sv_badConnectRate, *sv_badConnectTotalBurst, *sv_badConnectTotalRate;

bucketLimits_t LimitsOf(const cvarEntry_t *burst, const cvarEntry_t *perSecond) {
    return {std::clamp(burst->integer, 1, MAX_LIMIT_SETTING), std::min(perSecond->integer, MAX_LIMIT_SETTING)};
}

// One connection of an address gets half of the address's allowance, so
// that a guesser at one connection leaves the others of its address some.
bucketLimits_t ConnectionLimits() {
    const bucketLimits_t address = LimitsOf(sv_badConnectBurst, sv_badConnectRate);
    const int perSecond = address.perSecond < 1 ? address.perSecond : std::max(address.perSecond / 2, 1);
    return {std::max(address.burst / 2, 1), perSecond};
}

// ---------------------------------------------------------------------------
// The sketches

// An allowance's clock now (see sketchCell_t) and the most it may owe.
struct sketchClock_t {
    uint32_t now;
    uint32_t full;
    bool unlimited;
};

sketchClock_t ClockOf(bucketLimits_t limits, int now) {
    sketchClock_t clock{};
    clock.unlimited = limits.perSecond < 1;
    if (clock.unlimited) return clock;
    clock.now = static_cast<uint32_t>(now) * static_cast<uint32_t>(limits.perSecond);
    clock.full = static_cast<uint32_t>(limits.burst) * CREDIT_PER_ANSWER;
    return clock;
}

uint32_t CellDebt(sketchCell_t cell, const sketchClock_t &clock) {
    const uint32_t ahead = cell - clock.now;
    // Behind now (the top bit set) or past a whole burst: nothing owed.
    return ahead > clock.full ? 0 : ahead;
}

// What a key owes: the least of its cells.
template <typename Cell>
uint32_t SketchDebt(const sketchPlace_t &place, const sketchClock_t &clock, Cell cellAt) {
    uint32_t debt = clock.full;
    for (int row = 0; row < SENDER_ROWS; row++) debt = std::min(debt, CellDebt(*cellAt(row, place.at[row]), clock));
    return debt;
}

template <typename Cell>
bool SketchHas(const sketchPlace_t &place, const sketchClock_t &clock, Cell cellAt) {
    return clock.unlimited || SketchDebt(place, clock, cellAt) + CREDIT_PER_ANSWER <= clock.full;
}

// Spends an answer of the key (or that much of its debt): every cell of it that owes less than the
// key's new debt is raised to it, the others already owe more.
template <typename Cell>
void SketchSpend(const sketchPlace_t &place, const sketchClock_t &clock, Cell cellAt,
                 uint32_t amount = CREDIT_PER_ANSWER) {
    if (clock.unlimited) return;
    const uint32_t debt = std::min(SketchDebt(place, clock, cellAt) + amount, clock.full);
    for (int row = 0; row < SENDER_ROWS; row++) {
        sketchCell_t *cell = cellAt(row, place.at[row]);
        if (CellDebt(*cell, clock) < debt) *cell = clock.now + debt;
    }
}

// The accessors of the sketches' cells.
auto QueryCell = [](int row, uint32_t at) { return &senderCells[row][at].queries; };
auto ChallengeCell = [](int row, uint32_t at) { return &senderCells[row][at].challenges; };
auto BadConnectCell = [](int row, uint32_t at) { return &senderCells[row][at].badConnects; };
auto RconCell = [](int row, uint32_t at) { return &senderCells[row][at].rcon; };
auto ConnectionCell = [](int row, uint32_t at) { return &connectionCells[row][at].badConnects; };

// A connection whose challenge was found wrong, and that sends it again
// within STALE_CONNECTION_MS, is most likely a client that keeps a
// challenge the server no longer takes (one from before a restart, say): it
// resends every 3 s for a while. Its record is a sketch of its own, on a
// clock of milliseconds: each wrong challenge owes STALE_CONNECTION_MS,
// paid back a millisecond a millisecond, so a connection owes more than
// that only when its last two came within it. A connection seen once, as
// every one of a flood of fresh addresses is, owes no more than that: such
// a flood marks none stale. A collision can only make a connection look
// stale, which only makes it wait longer.
constexpr uint32_t STALE_CONNECTION_MS = 10000;
constexpr uint32_t STALE_RECORD_MS = 3 * STALE_CONNECTION_MS;  // the most owed

sketchClock_t StaleClock(int now) { return {static_cast<uint32_t>(now), STALE_RECORD_MS, false}; }
auto LatelyCell = [](int row, uint32_t at) { return &connectionCells[row][at].lately; };

// A key's cells from its keyed hash: one a row, the rows' picks apart by a
// second part of the hash.
sketchPlace_t PlaceOf(uint64_t hash) {
    const uint32_t first = static_cast<uint32_t>(hash), step = static_cast<uint32_t>(hash >> 32) | 1u;
    sketchPlace_t place;
    for (int row = 0; row < SENDER_ROWS; row++) {
        place.at[row] = (first + static_cast<uint32_t>(row) * step) & (SENDER_WIDTH - 1);
    }
    return place;
}

// The hashed form of an address: its kind and bytes.
void AddressKey(const netAddress_t *from, byte key[11]) {
    std::memset(key, 0, 11);
    key[0] = static_cast<byte>(from->type);
    if (from->type == ADDR_IP) std::memcpy(key + 1, from->ip, 4);
    else if (from->type == ADDR_IPX) std::memcpy(key + 1, from->ipx, 10);
}

template <size_t KeyBytes>
const sketchPlace_t &placeCache_t<KeyBytes>::Of(const byte (&wanted)[KeyBytes]) {
    if (valid && !std::memcmp(key, wanted, KeyBytes)) return place;
    std::memcpy(key, wanted, KeyBytes);
    place = PlaceOf(SV_KeyedHash(tableKey, key, KeyBytes));
    valid = true;
    return place;
}

const sketchPlace_t &SenderPlace(const netAddress_t *from) {
    byte key[11];
    AddressKey(from, key);
    return lastSender.Of(key);
}

// A connection's cells: the address and the qport, apart from every
// address's by a kind byte no address has.
const sketchPlace_t &ConnectionPlace(const netAddress_t *from, int qport) {
    byte key[16];
    AddressKey(from, key);
    key[0] |= 0x80;
    for (int i = 0; i < 4; i++) key[11 + i] = static_cast<byte>(static_cast<uint32_t>(qport) >> (8 * i));
    key[15] = 0;
    return lastConnection.Of(key);
}

// ---------------------------------------------------------------------------
// The levels all senders share (their answers only)

// Milliseconds from then to now; a clock that went back counts as none.
unsigned Elapsed(int then, int now) {
    const unsigned elapsed = static_cast<unsigned>(now) - static_cast<unsigned>(then);
    return elapsed > static_cast<unsigned>(INT32_MAX) ? 0 : elapsed;
}

// Brings the bucket's credit up to date; true when it has an answer left.
bool Bucket_Has(tokenBucket_t *bucket, int now, bucketLimits_t limits) {
    if (limits.perSecond < 1) return true;
    const int full = limits.burst * static_cast<int>(CREDIT_PER_ANSWER);
    if (!bucket->started) {
        bucket->started = true;
        bucket->credit = full;
    } else {
        const int64_t credit = bucket->credit + static_cast<int64_t>(Elapsed(bucket->time, now)) * limits.perSecond;
        bucket->credit = static_cast<int>(std::min<int64_t>(full, credit));
    }
    bucket->time = now;
    return bucket->credit >= static_cast<int>(CREDIT_PER_ANSWER);
}

// True when the bucket has an answer left, which is then spent.
bool Bucket_Take(tokenBucket_t *bucket, int now, bucketLimits_t limits) {
    if (!Bucket_Has(bucket, now, limits)) return false;
    if (limits.perSecond >= 1) bucket->credit -= static_cast<int>(CREDIT_PER_ANSWER);
    return true;
}

// The developer's note of a drop. The sender's address is written out only
// when the note is printed: a flood's drops cost no formatting.
void DroppedOne(const char *what, const netAddress_t *from) {
    if (com_developer && com_developer->integer) {
        Com_PrintDevMessage("too many %s, dropped one from %s\n", what, NET_AddressToText(from));
    }
}

}  // namespace

void SV_InitSenderLimits() {
    sv_queryBurst = Cvar_Get("sv_queryBurst", "10", 0);
    sv_queryRate = Cvar_Get("sv_queryRate", "2", 0);
    sv_queryTotalBurst = Cvar_Get("sv_queryTotalBurst", "40", 0);
    sv_queryTotalRate = Cvar_Get("sv_queryTotalRate", "20", 0);
    // Twice as many as the most players a server takes (64), all asking at
    // once: those whose reply was lost ask again within the burst.
    sv_challengeBurst = Cvar_Get("sv_challengeBurst", "128", 0);
    sv_challengeRate = Cvar_Get("sv_challengeRate", "32", 0);
    // Connects with a wrong challenge: a player sends one only with a
    // challenge that has outlived its lifetime (or the server's key), every
    // 3 s until it gives up. See the top of this file for the time these
    // leave a guesser.
    sv_badConnectBurst = Cvar_Get("sv_badConnectBurst", "8", 0);
    sv_badConnectRate = Cvar_Get("sv_badConnectRate", "4", 0);
    sv_badConnectTotalBurst = Cvar_Get("sv_badConnectTotalBurst", "32", 0);
    sv_badConnectTotalRate = Cvar_Get("sv_badConnectTotalRate", "16", 0);
    SV_DrawKey(tableKey, "sender table");
    lastSender.valid = lastConnection.valid = false;
}

void SV_SenderCells(const netAddress_t *from, int cells[SV_SENDER_ROWS]) {
    const sketchPlace_t &place = SenderPlace(from);
    for (int row = 0; row < SENDER_ROWS; row++) cells[row] = static_cast<int>(place.at[row]);
}

void SV_ClearSenderLimits() {
    std::memset(senderCells, 0, sizeof(senderCells));
    std::memset(connectionCells, 0, sizeof(connectionCells));
    lastSender.valid = lastConnection.valid = false;
    allSenders = tokenBucket_t{};
    allBadConnectReplies = tokenBucket_t{};
}

// Every limit goes by the frame's time: reading the clock here would take
// in every datagram waiting, a flood's too, ahead of its turn.

bool SV_AllowQuery(const netAddress_t *from) {
    const int now = comFrameTime;
    const sketchPlace_t &place = SenderPlace(from);
    const sketchClock_t clock = ClockOf(LimitsOf(sv_queryBurst, sv_queryRate), now);
    // The sender's own limit first: what it is refused costs the others
    // nothing.
    if (!SketchHas(place, clock, QueryCell) ||
        !Bucket_Take(&allSenders, now, LimitsOf(sv_queryTotalBurst, sv_queryTotalRate))) {
        DroppedOne("queries", from);
        return false;
    }
    SketchSpend(place, clock, QueryCell);
    return true;
}

bool SV_AllowChallenge(const netAddress_t *from) {
    const sketchPlace_t &place = SenderPlace(from);
    const sketchClock_t clock = ClockOf(LimitsOf(sv_challengeBurst, sv_challengeRate), comFrameTime);
    if (!SketchHas(place, clock, ChallengeCell)) {
        DroppedOne("challenge requests", from);
        return false;
    }
    SketchSpend(place, clock, ChallengeCell);
    return true;
}

bool SV_AllowRemoteCommand(const netAddress_t *from) {
    const sketchPlace_t &place = SenderPlace(from);
    const sketchClock_t clock = ClockOf({RCON_BURST, RCON_PER_SECOND}, comFrameTime);
    if (!SketchHas(place, clock, RconCell)) return false;
    SketchSpend(place, clock, RconCell);
    return true;
}

bool SV_MayLookAtConnect(const netAddress_t *from) {
    const sketchClock_t clock = ClockOf(LimitsOf(sv_badConnectBurst, sv_badConnectRate), comFrameTime);
    if (!SketchHas(SenderPlace(from), clock, BadConnectCell)) {
        DroppedOne("connects with a bad challenge", from);
        return false;
    }
    return true;
}

// A stale connection (see STALE_CONNECTION_MS) is checked only while its
// address has an answer more than it needs: the last one is kept for the
// address's other connections, so that a few stale clients, which together
// send faster than the address's rate, leave every player behind that
// address its turn. A guesser who takes a new qport for every guess is a
// new connection each time and is held by the address's rate alone.
bool SV_MayCheckChallenge(const netAddress_t *from, int qport) {
    const int now = comFrameTime;
    const sketchPlace_t &connection = ConnectionPlace(from, qport);
    const bucketLimits_t addressLimits = LimitsOf(sv_badConnectBurst, sv_badConnectRate);
    const sketchClock_t address = ClockOf(addressLimits, now);
    const sketchPlace_t &sender = SenderPlace(from);
    bool addressHas = SketchHas(sender, address, BadConnectCell);
    if (addressHas && !address.unlimited && addressLimits.burst > 1 &&
        SketchDebt(connection, StaleClock(now), LatelyCell) > STALE_CONNECTION_MS) {
        addressHas = SketchDebt(sender, address, BadConnectCell) + 2 * CREDIT_PER_ANSWER <= address.full;
    }
    if (!addressHas || !SketchHas(connection, ClockOf(ConnectionLimits(), now), ConnectionCell)) {
        DroppedOne("connects with a bad challenge", from);
        return false;
    }
    return true;
}

bool SV_CountBadChallenge(const netAddress_t *from, int qport) {
    const int now = comFrameTime;
    const sketchPlace_t &connection = ConnectionPlace(from, qport);
    SketchSpend(connection, ClockOf(ConnectionLimits(), now), ConnectionCell);
    SketchSpend(connection, StaleClock(now), LatelyCell, STALE_CONNECTION_MS);
    SketchSpend(SenderPlace(from), ClockOf(LimitsOf(sv_badConnectBurst, sv_badConnectRate), now), BadConnectCell);
    return Bucket_Take(&allBadConnectReplies, now, LimitsOf(sv_badConnectTotalBurst, sv_badConnectTotalRate));
}

namespace {

// What the first bytes of a connect's user info say: its challenge and its
// qport, as the connect's own reading of the whole text will find them.
// The text is "connect" and a blank, then the user info in quotes; a pair
// of the user info is read once the backslash after its value has come,
// and only while everything before it is inside the quotes and within the
// room the command line and the user info have, so the first pair of each
// key is the one the whole text yields.
struct connectPeek_t {
    int keyStart, keyEnd, valueStart;
    bool inValue;
    bool gaveUp;
    int challenge, qport;
    bool haveChallenge, haveQport;
    // Both are read, or the look stopped (the quotes or the room ended).
    bool Done() const { return gaveUp || (haveChallenge && haveQport); }
};

// Bytes of the expanded text the command line can hold after "connect "
// and the opening quote, with room to spare: the line reader stops at
// MSG_STRING_BUFFER - 1 characters from byte 4, and the user info keeps
// MAX_INFO_STRING - 1.
constexpr int CONNECT_PEEK_LIMIT = std::min(MSG_STRING_BUFFER, MAX_INFO_STRING) - 16;
// The expanded text past which nothing of a connect is read: the line
// reader's characters from byte 4 and the byte after them.
constexpr int CONNECT_EXPANSION_LIMIT = MSG_STRING_BUFFER + 4 - 12 + 1;
constexpr int CONNECT_PEEK_STEP = 2;   // bytes expanded between looks
constexpr int CONNECT_TEXT = 13;       // where the user info starts

// The value of a finished pair, as atoi reads it from the user info.
int PairValue(const byte *text, int start, int end) {
    char value[MAX_INFO_STRING];
    const int length = std::min(end - start, MAX_INFO_STRING - 1);
    std::memcpy(value, text + start, static_cast<size_t>(length));
    value[length] = '\0';
    // The line reader writes '%' as '.'; atoi stops at either.
    return atoi(value);
}

bool PairKeyIs(const byte *text, int start, int end, const char *key) {
    const int length = static_cast<int>(strlen(key));
    return end - start == length && !Ko_strncmpnocase(key, reinterpret_cast<const char *>(text) + start, length);
}

// Takes in the user info's byte at index i (from CONNECT_TEXT).
void PeekConnectByte(connectPeek_t *peek, const byte *text, int i) {
    const byte c = text[i];
    const int j = i - CONNECT_TEXT;
    if (c == '"' || c == '\0' || c == '\n' || j >= CONNECT_PEEK_LIMIT) {
        peek->gaveUp = true;
        return;
    }
    if (c != '\\') return;
    if (j == 0) {
        // A leading backslash goes before the first key.
        peek->keyStart = i + 1;
        return;
    }
    if (!peek->inValue) {
        peek->keyEnd = i;
        peek->valueStart = i + 1;
        peek->inValue = true;
        return;
    }
    if (!peek->haveChallenge && PairKeyIs(text, peek->keyStart, peek->keyEnd, "challenge")) {
        peek->challenge = PairValue(text, peek->valueStart, i);
        peek->haveChallenge = true;
    } else if (!peek->haveQport && PairKeyIs(text, peek->keyStart, peek->keyEnd, "qport")) {
        peek->qport = PairValue(text, peek->valueStart, i);
        peek->haveQport = true;
    }
    peek->keyStart = i + 1;
    peek->inValue = false;
}

}  // namespace

bool SV_ExpandConnect(const netAddress_t *from, msg_t *msg) {
    const bool guess = !NET_IsLoopbackAddress(from);
    if (guess && !SV_MayLookAtConnect(from)) return false;
    huffExpansion_t expansion;
    Huffman_BeginExpansion(&expansion, msg, 12);
    const byte *text = msg->data;
    const bool peekable = guess && msg->length > CONNECT_TEXT && text[11] == ' ';
    connectPeek_t peek{};
    peek.keyStart = CONNECT_TEXT;
    int looked = 12;
    while (peekable && !peek.Done()) {
        const int expanded = 12 + Huffman_ExpandSome(&expansion, CONNECT_PEEK_STEP);
        if (looked == 12 && expanded > 12) {
            if (text[12] != '"') break;
            looked = CONNECT_TEXT;
        }
        for (; looked < expanded && !peek.Done(); looked++)
            PeekConnectByte(&peek, text, looked);
        if (expanded - 12 >= expansion.count || expansion.exhausted) break;
    }
    if (peek.haveChallenge && peek.haveQport && !peek.gaveUp) {
        if (!SV_MayCheckChallenge(from, peek.qport)) return false;
        int issuedAt;
        if (!SV_ChallengeIssuedTo(from, peek.challenge, svs.time, &issuedAt)) {
            // Only a reply needs the rest of the text (which one it is).
            const int now = comFrameTime;
            if (!Bucket_Has(&allBadConnectReplies, now, LimitsOf(sv_badConnectTotalBurst, sv_badConnectTotalRate))) {
                SV_CountBadChallenge(from, peek.qport);
                return false;
            }
        }
    }
    Huffman_FinishExpansion(&expansion, CONNECT_EXPANSION_LIMIT);
    return true;
}
