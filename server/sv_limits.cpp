// How much the server answers to whom, without a connection.
//
// "getinfo" and "getstatus" need no connection, and their replies are
// larger than the questions: a sender who puts another host's address on its
// questions would make the server flood that host. Each sender address gets
// a small burst of answers, then a steady rate, and all senders together get
// a larger burst and rate; past either the question is dropped without a
// word. "getchallenge" has an allowance of its own per address, much larger:
// its reply is hardly longer than the question, so it amplifies nothing,
// and every player behind one address (a house, a LAN party, a router's
// translated addresses) needs one to join, all at once when a map starts.
// Its limit only bounds the work one sender makes: challenges are not kept
// (sv_challenge.cpp), so no number of them pushes out a player's, and no
// limit across all senders is needed, which a flood would spend for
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
// spends anything: players who join, however many at once, leave the
// allowances as they were. A good challenge arriving while its address's
// allowance is spent is dropped too, and its player's client sends it again
// 3 s later: only a guesser who sends from the player's own address holds
// that player.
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
// The records of these allowances are kept in a table whose slots an
// address's keyed hash picks (the key is drawn when the server starts), so
// that no one can work out which addresses share a player's slots, and a
// record is handed to another address only once it holds nothing back (all
// its allowances full again): whatever others send, a guesser's record at
// a player's address stays spent until it has earned its answers back. An
// address that finds every slot near its place still refilling shares one
// record with all others that found none (see the README for the rate that
// takes). A dropped connect spends the allowance that dropped it, down to
// none, so a sender who keeps sending past it stays dry, and its connects
// are dropped before anything costly is done with them; a connect is
// expanded only as far as its challenge and qport when those decide it.
// The remote console lets one command a sender through every half second,
// so passwords cannot be tried quickly, and a guesser cannot shut the
// operator out by trying them from elsewhere.
//
// An address is the sender's host without its port: a sender chooses its
// port freely, so a limit kept per port would be no limit. (On one machine
// every program sends from 127.0.0.1 and shares its limits; another
// loopback address such as 127.0.0.2 is another sender.)
#include <algorithm>
#include <cstring>

#include "server/server_local.h"

namespace {

constexpr int SENDER_SLOTS = 16384;  // a power of two
constexpr int SENDER_PROBES = 8;     // slots looked at from an address's hash
constexpr int RCON_MIN_INTERVAL = 500;
// Credit is counted in thousandths of an answer: a rate of n answers a
// second earns n thousandths each millisecond.
constexpr int CREDIT_PER_ANSWER = 1000;

constexpr int MAX_LIMIT_SETTING = 1000000;  // keeps the credit arithmetic within an int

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

// The allowance of one connection (qport) of an address for connects with a
// wrong challenge.
struct connectionLimit_t {
    bool used;
    int qport;
    tokenBucket_t badConnects;
};
constexpr int CONNECTIONS_PER_SENDER = 4;

struct senderLimit_t {
    bool used;
    int addressType;
    byte key[10];  // the IPv4 bytes, or the IPX bytes
    tokenBucket_t queries;
    tokenBucket_t challenges;
    tokenBucket_t badConnects;
    connectionLimit_t connections[CONNECTIONS_PER_SENDER];
    // The one allowance of the address's other connections while all of
    // the above are still refilling.
    tokenBucket_t otherConnections;
    int lastRcon;
    bool rconSeen;
};

senderLimit_t senders[SENDER_SLOTS];
// Beside each slot, a tag of its address's hash, 0 while the slot is free:
// a look through an address's slots reads these, not the records.
uint32_t senderTags[SENDER_SLOTS];
// What the senders share who find no slot of their own.
senderLimit_t roomless;
uint64_t tableKey[2];
// The record of the latest sender looked up: a connect asks for its
// sender's record several times over.
senderLimit_t *lastRecord;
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

// Milliseconds in which an empty bucket fills up.
unsigned FillTime(bucketLimits_t limits) {
    return static_cast<unsigned>(limits.burst * CREDIT_PER_ANSWER / limits.perSecond) + 1;
}

// Milliseconds from then to now; a clock that went back counts as none.
unsigned Elapsed(int then, int now) {
    const unsigned elapsed = static_cast<unsigned>(now) - static_cast<unsigned>(then);
    return elapsed > static_cast<unsigned>(INT32_MAX) ? 0 : elapsed;
}

// Brings the bucket's credit up to date; true when it has an answer left.
bool Bucket_Has(tokenBucket_t *bucket, int now, bucketLimits_t limits) {
    if (limits.perSecond < 1) return true;
    const int full = limits.burst * CREDIT_PER_ANSWER;
    if (!bucket->started) {
        bucket->started = true;
        bucket->credit = full;
    } else {
        const unsigned elapsed = Elapsed(bucket->time, now);
        if (elapsed >= FillTime(limits)) bucket->credit = full;
        else bucket->credit = std::min(full, bucket->credit + static_cast<int>(elapsed) * limits.perSecond);
    }
    bucket->time = now;
    return bucket->credit >= CREDIT_PER_ANSWER;
}

// Spends an answer of a bucket that Bucket_Has found one in.
void Bucket_Spend(tokenBucket_t *bucket, bucketLimits_t limits) {
    if (limits.perSecond >= 1) bucket->credit -= CREDIT_PER_ANSWER;
}

// True when the bucket has an answer left, which is then spent.
bool Bucket_Take(tokenBucket_t *bucket, int now, bucketLimits_t limits) {
    if (!Bucket_Has(bucket, now, limits)) return false;
    Bucket_Spend(bucket, limits);
    return true;
}

// A request dropped by a bucket that Bucket_Has found empty spends it all
// the same, down to none: a sender who keeps sending faster than the
// bucket fills never gets another answer until it slows down.
void Bucket_Drain(tokenBucket_t *bucket, bucketLimits_t limits) {
    if (limits.perSecond >= 1) bucket->credit = std::max(bucket->credit - CREDIT_PER_ANSWER, 0);
}

bool RconGateOpen(const senderLimit_t &s, int now) {
    return !s.rconSeen || Elapsed(s.lastRcon, now) >= static_cast<unsigned>(RCON_MIN_INTERVAL);
}

// True when the bucket's credit would be full again by now.
bool BucketFull(const tokenBucket_t &bucket, int now, bucketLimits_t limits) {
    return !bucket.started || limits.perSecond < 1 || Elapsed(bucket.time, now) >= FillTime(limits);
}

// A record that holds nothing back any more: the credit of its queries, of
// its challenges and of its connects would be full again and its
// remote-console gate is open.
bool SenderIdle(const senderLimit_t &s, int now) {
    if (!RconGateOpen(s, now) || !BucketFull(s.queries, now, LimitsOf(sv_queryBurst, sv_queryRate)) ||
        !BucketFull(s.challenges, now, LimitsOf(sv_challengeBurst, sv_challengeRate)) ||
        !BucketFull(s.badConnects, now, LimitsOf(sv_badConnectBurst, sv_badConnectRate))) {
        return false;
    }
    for (const connectionLimit_t &c : s.connections) {
        if (c.used && !BucketFull(c.badConnects, now, ConnectionLimits())) return false;
    }
    return BucketFull(s.otherConnections, now, ConnectionLimits());
}

// True when the bucket's credit is full by now.
bool BucketFullNow(const tokenBucket_t &bucket, int now, bucketLimits_t limits) {
    if (BucketFull(bucket, now, limits)) return true;
    const int64_t credit = bucket.credit + static_cast<int64_t>(Elapsed(bucket.time, now)) * limits.perSecond;
    return credit >= static_cast<int64_t>(limits.burst) * CREDIT_PER_ANSWER;
}

// The allowance of the address's connection with that qport, made when it
// has none. When all are taken, an idle one is given to it; when none is
// idle, the connection shares the address's allowance for its other
// connections: a guesser who cycles through qports cannot make the record
// of a player's qport be forgotten, and still spends the address's own
// allowance with every connect.
tokenBucket_t *ConnectionAllowance(senderLimit_t *s, int qport, int now) {
    connectionLimit_t *freeSlot = nullptr, *idle = nullptr;
    for (connectionLimit_t &c : s->connections) {
        if (!c.used) {
            if (!freeSlot) freeSlot = &c;
            continue;
        }
        if (c.qport == qport) return &c.badConnects;
        if (!idle && BucketFullNow(c.badConnects, now, ConnectionLimits())) idle = &c;
    }
    connectionLimit_t *taken = freeSlot ? freeSlot : idle;
    if (!taken) return &s->otherConnections;
    *taken = connectionLimit_t{};
    taken->used = true;
    taken->qport = qport;
    return &taken->badConnects;
}

// The table's key of an address: its kind and bytes.
void AddressKey(const netAddress_t *from, byte key[10]) {
    std::memset(key, 0, 10);
    if (from->type == ADDR_IP) std::memcpy(key, from->ip, 4);
    else if (from->type == ADDR_IPX) std::memcpy(key, from->ipx, 10);
}

// The keyed hash of an address, which picks its slots.
uint64_t SenderHash(const netAddress_t *from) {
    byte input[11];
    input[0] = static_cast<byte>(from->type);
    AddressKey(from, input + 1);
    return SV_KeyedHash(tableKey, input, sizeof(input));
}

// What a used slot's tag holds: bits of its address's hash that the slot
// number does not give, never 0 (a free slot's).
uint32_t SlotTag(uint64_t hash) { return static_cast<uint32_t>(hash >> 32) | 1u; }

bool HoldsAddress(const senderLimit_t &s, int type, const byte key[10]) {
    return s.used && s.addressType == type && !std::memcmp(s.key, key, 10);
}

// The record of the sender's address. When the slots near its place are
// taken, an idle record there is given to it; when none is idle, the
// sender shares the record of those who found no room.
senderLimit_t *SenderRecord(const netAddress_t *from, int now) {
    byte key[10];
    AddressKey(from, key);
    if (lastRecord && HoldsAddress(*lastRecord, from->type, key)) return lastRecord;
    const uint64_t hash = SenderHash(from);
    const uint32_t tag = SlotTag(hash);
    const auto slotAt = [hash](int probe) {
        return static_cast<int>((hash + static_cast<uint64_t>(probe)) & (SENDER_SLOTS - 1));
    };

    // The address's own record first, by the tags alone: the records of
    // others are not looked at unless a slot must be found for it.
    int freeSlot = -1;
    for (int probe = 0; probe < SENDER_PROBES; probe++) {
        const int slot = slotAt(probe);
        if (senderTags[slot] == tag && HoldsAddress(senders[slot], from->type, key)) {
            lastRecord = &senders[slot];
            return lastRecord;
        }
        if (!senderTags[slot] && freeSlot < 0) freeSlot = slot;
    }
    for (int probe = 0; freeSlot < 0 && probe < SENDER_PROBES; probe++) {
        if (SenderIdle(senders[slotAt(probe)], now)) freeSlot = slotAt(probe);
    }
    if (freeSlot < 0) return &roomless;
    senderLimit_t *taken = &senders[freeSlot];
    *taken = senderLimit_t{};
    taken->used = true;
    taken->addressType = from->type;
    std::memcpy(taken->key, key, sizeof(key));
    senderTags[freeSlot] = tag;
    lastRecord = taken;
    return taken;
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
}

int SV_SenderTableSlot(const netAddress_t *from) { return static_cast<int>(SenderHash(from) & (SENDER_SLOTS - 1)); }

void SV_ClearSenderLimits() {
    for (senderLimit_t &s : senders) s = senderLimit_t{};
    for (uint32_t &tag : senderTags) tag = 0;
    roomless = senderLimit_t{};
    lastRecord = nullptr;
    allSenders = tokenBucket_t{};
    allBadConnectReplies = tokenBucket_t{};
}

// Both limits go by the frame's time: reading the clock here would take in
// every datagram waiting, a flood's too, ahead of its turn.

bool SV_AllowQuery(const netAddress_t *from) {
    const int now = comFrameTime;
    // The sender's own limit first: what it is refused costs the others
    // nothing.
    if (!Bucket_Take(&SenderRecord(from, now)->queries, now, LimitsOf(sv_queryBurst, sv_queryRate)) ||
        !Bucket_Take(&allSenders, now, LimitsOf(sv_queryTotalBurst, sv_queryTotalRate))) {
        Com_PrintDevMessage("too many queries, dropped one from %s\n", NET_AddressToText(from));
        return false;
    }
    return true;
}

bool SV_AllowChallenge(const netAddress_t *from) {
    const int now = comFrameTime;
    // A sender with no record of its own is answered as a new one would
    // be: the reply is no larger than the question, and every player needs
    // one to join.
    senderLimit_t *s = SenderRecord(from, now);
    if (s != &roomless && !Bucket_Take(&s->challenges, now, LimitsOf(sv_challengeBurst, sv_challengeRate))) {
        Com_PrintDevMessage("too many challenge requests, dropped one from %s\n", NET_AddressToText(from));
        return false;
    }
    return true;
}

bool SV_AllowRemoteCommand(const netAddress_t *from) {
    const int now = comFrameTime;
    senderLimit_t *s = SenderRecord(from, now);
    if (!RconGateOpen(*s, now)) return false;
    s->rconSeen = true;
    s->lastRcon = now;
    return true;
}

bool SV_MayLookAtConnect(const netAddress_t *from) {
    const int now = comFrameTime;
    const bucketLimits_t limits = LimitsOf(sv_badConnectBurst, sv_badConnectRate);
    tokenBucket_t *address = &SenderRecord(from, now)->badConnects;
    if (!Bucket_Has(address, now, limits)) {
        Bucket_Drain(address, limits);
        Com_PrintDevMessage("too many connects with a bad challenge, dropped one from %s\n", NET_AddressToText(from));
        return false;
    }
    return true;
}

bool SV_MayCheckChallenge(const netAddress_t *from, int qport) {
    const int now = comFrameTime;
    const bucketLimits_t limits = LimitsOf(sv_badConnectBurst, sv_badConnectRate);
    senderLimit_t *s = SenderRecord(from, now);
    tokenBucket_t *connection = ConnectionAllowance(s, qport, now);
    // Both are brought up to date before either decides.
    const bool connectionHas = Bucket_Has(connection, now, ConnectionLimits());
    const bool addressHas = Bucket_Has(&s->badConnects, now, limits);
    if (!connectionHas || !addressHas) {
        Bucket_Drain(connection, ConnectionLimits());
        Bucket_Drain(&s->badConnects, limits);
        Com_PrintDevMessage("too many connects with a bad challenge, dropped one from %s\n", NET_AddressToText(from));
        return false;
    }
    return true;
}

bool SV_CountBadChallenge(const netAddress_t *from, int qport) {
    const int now = comFrameTime;
    senderLimit_t *s = SenderRecord(from, now);
    tokenBucket_t *connection = ConnectionAllowance(s, qport, now);
    // A new record starts full.
    if (Bucket_Has(connection, now, ConnectionLimits())) Bucket_Spend(connection, ConnectionLimits());
    Bucket_Drain(&s->badConnects, LimitsOf(sv_badConnectBurst, sv_badConnectRate));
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
