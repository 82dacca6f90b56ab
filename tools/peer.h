// A protocol peer: the client side of the connection, spoken over real UDP
// with the engine's own message, Huffman, delta and channel code. It asks
// for a challenge, connects, reads the gamestate and the server's reliable
// commands, answers the pure check, and sends reliable commands and user
// commands in client messages. zaln_peer scripts it from its command line;
// the server's tests drive it directly.
#pragma once

#include <SDL2/SDL_net.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/common.h"
#include "common/protocol.h"
#include "tools/snapshot_reader.h"

namespace zaln::peer {

enum class PeerState {
    Disconnected,
    Challenging,  // "getchallenge" sent
    Connecting,   // "connect" sent
    Connected,    // "connectResponse" received, no gamestate yet
    Primed,       // gamestate received
};

struct PeerOptions {
    std::string name = "peer";
    int qport = 0;  // 0: the local port, as the engine's client takes it
    int protocol = PROTOCOL_VERSION;
    std::string extraUserinfo;  // "\key\value" pairs appended to the user info
    // The pure-check answer sent after each gamestate: empty for the one
    // that matches a server without paks ("cp <serverid> @ <feed>"), "-"
    // for none.
    std::string pureAnswer;
    int challengeOverride = 0;  // non-zero: connect with this challenge instead
    // Ask for snapshots delta-coded against the newest one received, as a
    // client does; false asks for whole snapshots every time.
    bool deltaSnapshots = true;
    // How long the join waits for an answer before it sends its challenge
    // request or connect again; a real client waits 3 s.
    int resendMs = 500;
};

class ProtocolPeer {
public:
    explicit ProtocolPeer(PeerOptions options);
    ~ProtocolPeer();
    ProtocolPeer(const ProtocolPeer &) = delete;
    ProtocolPeer &operator=(const ProtocolPeer &) = delete;

    // Opens the peer's own socket toward host:port (UDP, any local port).
    bool Open(const char *host, int port);
    int LocalPort() const;

    // Forgets the connection (keeping the socket and the qport), as a
    // client does before it connects again.
    void Reset();
    void SendChallengeRequest();
    void SendConnect();
    // Sends one client message: the unacknowledged reliable commands and,
    // once primed, a move of the newest user commands (moves 0: none; more
    // than a client may send are sent all the same).
    void SendMessage(int moves = 3);
    // Queues a reliable client command (sent with every message until the
    // server acknowledges it).
    void QueueCommand(const std::string &text);
    // Leaves n reliable sequences unused, as if those commands were lost
    // before they were ever sent.
    void SkipCommands(int n);
    // Sends a connectionless text (four 0xFF bytes and the text).
    void SendConnectionless(const std::string &text);
    // Sends raw bytes to the server.
    void SendRaw(const void *data, int length);

    // Reads every datagram waiting, for at most waitMs when none is there
    // yet. Returns the datagrams read.
    int Poll(int waitMs);

    // Challenge, connect and gamestate, resending as a client does, until
    // primed or timeoutMs passed. False on time-out or refusal.
    bool Connect(int timeoutMs);

    PeerState State() const { return state_; }
    bool Disconnected() const { return serverSaidDisconnect_; }
    int ClientNum() const { return clientNum_; }
    int ChecksumFeed() const { return checksumFeed_; }
    int ServerId() const { return serverId_; }
    int Challenge() const { return challenge_; }
    int Gamestates() const { return gamestates_; }
    int Baselines() const { return baselines_; }
    const std::map<int, std::string> &Configstrings() const { return configstrings_; }
    int ReliableAcknowledged() const { return reliableAcknowledge_; }
    int ReliableSequence() const { return reliableSequence_; }
    // Reliable server commands, each once, in sequence order.
    const std::vector<std::string> &ServerCommands() const { return serverCommands_; }
    // Connectionless texts received, without the four 0xFF bytes.
    const std::vector<std::string> &ConnectionlessTexts() const { return connectionless_; }
    // Messages that did not parse (bad operation, read past the end).
    int BadMessages() const { return badMessages_; }
    int MessagesReceived() const { return messagesReceived_; }
    // Datagrams from senders other than the server, left unread.
    int IgnoredDatagrams() const { return ignoredDatagrams_; }
    // Every snapshot received whole or rebuilt from its base, oldest
    // first, and the count of those whose base was unknown.
    const std::vector<zaln::tools::decodedSnapshot_t> &Snapshots() const { return snapshots_; }
    int InvalidSnapshots() const { return invalidSnapshots_; }
    // Snapshots, whole or rebuilt, that came before the server said to
    // disconnect (a server that shuts down sends its last word in one).
    int SnapshotsBeforeDisconnect() const { return snapshotsBeforeDisconnect_; }

    // A download: "download <name>" goes as a reliable command; each block
    // that comes in order is kept and acknowledged with "nextdl <n>" (the
    // acknowledgement leaves with the next SendMessage); the empty block or
    // a refusal ends it. Repeated and early blocks are ignored.
    void StartDownload(const std::string &name);
    bool Downloading() const { return downloading_; }
    bool DownloadFinished() const { return downloadFinished_; }
    const std::string &DownloadData() const { return downloadData_; }
    int DownloadSize() const { return downloadSize_; }  // from block 0; -1 refused
    const std::string &DownloadRefusal() const { return downloadRefusal_; }
    int DownloadBlocksReceived() const { return downloadBlocksReceived_; }  // repeats included

    // Called with one line for everything received (the tool prints them).
    std::function<void(const std::string &)> onEvent;

    // The user command the next message adds; serverTime is filled in.
    userCmd_t nextCommand{};
    // Server time of user commands: grows by the milliseconds between
    // messages from this start.
    int commandTime = 0;

private:
    void Event(const std::string &line);
    void HandleConnectionless(const byte *data, int length);
    void HandleSequenced(byte *data, int length);
    bool ParseMessage(msg_t *msg);
    bool ParseGamestate(msg_t *msg);
    bool ParseDownload(msg_t *msg);
    // Keeps the configuration strings as the server's "cs" commands (and
    // the "bcs0", "bcs1", "bcs2" pieces of a long one) change them, and the
    // server identifier with the system info.
    void ApplyConfigstringCommand(const std::string &text);
    void QueuePureAnswer();
    void Transmit(msg_t *msg);

    PeerOptions options_;
    UDPsocket socket_ = nullptr;
    SDLNet_SocketSet socketSet_ = nullptr;  // the socket alone, to wait on it
    IPaddress server_{};
    netChannel_t *channel_;
    PeerState state_ = PeerState::Disconnected;
    bool serverSaidDisconnect_ = false;
    bool refused_ = false;  // the server printed a refusal while we asked to join
    int challenge_ = 0;
    int clientNum_ = -1;
    int checksumFeed_ = 0;
    int serverId_ = 0;
    int gamestates_ = 0;
    int baselines_ = 0;
    std::map<int, std::string> configstrings_;
    std::string bigConfigstring_;  // a long configuration string's pieces so far

    // Reliable commands of the client, ring of 256 by sequence.
    std::vector<std::string> sentCommands_;
    std::vector<bool> lostCommands_;  // by ring slot: never sent
    int reliableSequence_ = 0;
    int reliableAcknowledge_ = 0;
    // Reliable commands of the server.
    std::vector<std::string> receivedCommands_;
    int serverCommandSequence_ = 0;
    std::vector<std::string> serverCommands_;
    int serverMessageSequence_ = 0;

    std::vector<userCmd_t> commands_;  // every user command made, oldest first
    uint32_t lastSendTicks_ = 0;

    std::vector<std::string> connectionless_;
    int badMessages_ = 0;
    int messagesReceived_ = 0;
    int ignoredDatagrams_ = 0;

    bool downloading_ = false;
    bool downloadFinished_ = false;
    int downloadBlock_ = 0;  // the next block wanted
    int downloadSize_ = 0;
    int downloadBlocksReceived_ = 0;
    std::string downloadData_;
    std::string downloadRefusal_;

    zaln::tools::SnapshotReader snapshotReader_;
    std::vector<zaln::tools::decodedSnapshot_t> snapshots_;
    int invalidSnapshots_ = 0;
    int snapshotsBeforeDisconnect_ = 0;
};

// "HOST:PORT" into its two parts; false when there is no port.
bool SplitAddress(const std::string &text, std::string *host, int *port);

}  // namespace zaln::peer
