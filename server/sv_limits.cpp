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

constexpr int SENDER_SLOTS = 4096;  // a power of two
constexpr int SENDER_PROBES = 8;    // slots looked at from an address's hash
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
    int lastSeen;
    tokenBucket_t queries;
    tokenBucket_t challenges;
    tokenBucket_t badConnects;
    connectionLimit_t connections[CONNECTIONS_PER_SENDER];
    int lastRcon;
    bool rconSeen;
};

senderLimit_t senders[SENDER_SLOTS];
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
    return true;
}

// True when the bucket's credit is full by now.
bool BucketFullNow(const tokenBucket_t &bucket, int now, bucketLimits_t limits) {
    if (BucketFull(bucket, now, limits)) return true;
    const int64_t credit = bucket.credit + static_cast<int64_t>(Elapsed(bucket.time, now)) * limits.perSecond;
    return credit >= static_cast<int64_t>(limits.burst) * CREDIT_PER_ANSWER;
}

// The record of the address's connection with that qport, null when it has
// none (its allowance is then whole).
connectionLimit_t *FindConnection(senderLimit_t *s, int qport) {
    for (connectionLimit_t &c : s->connections) {
        if (c.used && c.qport == qport) return &c;
    }
    return nullptr;
}

// The record of the address's connection with that qport, made when it has
// none. When all are taken, an idle one, or else the one used longest ago,
// is given to it: a guesser who cycles through qports to have fresh ones
// still spends the address's own allowance with every connect.
connectionLimit_t *ConnectionRecord(senderLimit_t *s, int qport, int now) {
    if (connectionLimit_t *found = FindConnection(s, qport)) return found;
    connectionLimit_t *freeSlot = nullptr, *idle = nullptr, *oldest = nullptr;
    for (connectionLimit_t &c : s->connections) {
        if (!c.used) {
            if (!freeSlot) freeSlot = &c;
            continue;
        }
        if (!idle && BucketFullNow(c.badConnects, now, ConnectionLimits())) idle = &c;
        if (!oldest || Elapsed(c.badConnects.time, now) > Elapsed(oldest->badConnects.time, now)) oldest = &c;
    }
    connectionLimit_t *taken = freeSlot ? freeSlot : idle ? idle : oldest;
    *taken = connectionLimit_t{};
    taken->used = true;
    taken->qport = qport;
    return taken;
}

// The record of the sender's address. When the slots near its place are
// taken, an idle record there, or else the one seen longest ago, is given
// to it.
senderLimit_t *SenderRecord(const netAddress_t *from, int now) {
    byte key[10] = {};
    if (from->type == ADDR_IP) std::memcpy(key, from->ip, 4);
    else if (from->type == ADDR_IPX) std::memcpy(key, from->ipx, 10);
    uint32_t hash = 2166136261u ^ static_cast<uint32_t>(from->type);
    for (byte b : key) hash = (hash ^ b) * 16777619u;

    senderLimit_t *freeSlot = nullptr, *idle = nullptr, *oldest = nullptr;
    for (int probe = 0; probe < SENDER_PROBES; probe++) {
        senderLimit_t *s = &senders[(hash + probe) & (SENDER_SLOTS - 1)];
        if (!s->used) {
            if (!freeSlot) freeSlot = s;
            continue;
        }
        if (s->addressType == from->type && !std::memcmp(s->key, key, sizeof(key))) {
            s->lastSeen = now;
            return s;
        }
        if (!idle && SenderIdle(*s, now)) idle = s;
        if (!oldest || Elapsed(s->lastSeen, now) > Elapsed(oldest->lastSeen, now)) oldest = s;
    }
    senderLimit_t *taken = freeSlot ? freeSlot : idle ? idle : oldest;
    *taken = senderLimit_t{};
    taken->used = true;
    taken->addressType = from->type;
    std::memcpy(taken->key, key, sizeof(key));
    taken->lastSeen = now;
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
}

void SV_ClearSenderLimits() {
    for (senderLimit_t &s : senders) s = senderLimit_t{};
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
    if (!Bucket_Take(&SenderRecord(from, now)->challenges, now, LimitsOf(sv_challengeBurst, sv_challengeRate))) {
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
    if (!Bucket_Has(&SenderRecord(from, now)->badConnects, now, LimitsOf(sv_badConnectBurst, sv_badConnectRate))) {
        Com_PrintDevMessage("too many connects with a bad challenge, dropped one from %s\n", NET_AddressToText(from));
        return false;
    }
    return true;
}

bool SV_MayCheckChallenge(const netAddress_t *from, int qport) {
    const int now = comFrameTime;
    senderLimit_t *s = SenderRecord(from, now);
    connectionLimit_t *connection = FindConnection(s, qport);
    if ((connection && !Bucket_Has(&connection->badConnects, now, ConnectionLimits())) ||
        !Bucket_Has(&s->badConnects, now, LimitsOf(sv_badConnectBurst, sv_badConnectRate))) {
        Com_PrintDevMessage("too many connects with a bad challenge, dropped one from %s\n", NET_AddressToText(from));
        return false;
    }
    return true;
}

bool SV_CountBadChallenge(const netAddress_t *from, int qport) {
    const int now = comFrameTime;
    senderLimit_t *s = SenderRecord(from, now);
    connectionLimit_t *connection = ConnectionRecord(s, qport, now);
    // A new record starts full.
    if (Bucket_Has(&connection->badConnects, now, ConnectionLimits()))
        Bucket_Spend(&connection->badConnects, ConnectionLimits());
    Bucket_Spend(&s->badConnects, LimitsOf(sv_badConnectBurst, sv_badConnectRate));
    return Bucket_Take(&allBadConnectReplies, now, LimitsOf(sv_badConnectTotalBurst, sv_badConnectTotalRate));
}
