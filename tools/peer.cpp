// The protocol peer's connection: see peer.h.
//
// Its channel is the engine's client-side net channel with a loopback
// peer: what the channel sends lands in this program's loopback queue, from
// where it is taken at once and sent over the peer's own socket, with the
// peer's own qport written into the header.
#include "tools/peer.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "server/server_local.h"

namespace zaln::peer {

namespace {

constexpr int RING = MAX_RELIABLE_COMMANDS;
constexpr int USERCMD_KEY_TEXT = 32;
constexpr int CLIENT_PAYLOAD_CODED_FROM = 12;
constexpr int SERVER_PAYLOAD_CODED_FROM = 4;
constexpr int QPORT_OFFSET = 4;  // after the 32-bit sequence

// Every datagram waiting in the loopback queue toward the server side,
// oldest first.
std::vector<std::vector<byte>> TakeLoopbackDatagrams() {
    static byte buffer[NET_PACKET_BUFFER];
    std::vector<std::vector<byte>> datagrams;
    msg_t msg;
    netAddress_t from;
    for (;;) {
        MSG_SetupRaw(&msg, buffer, sizeof(buffer));
        if (!NET_TakeLoopbackPacket(NETSIDE_SERVER, &from, &msg)) return datagrams;
        datagrams.emplace_back(buffer, buffer + msg.length);
    }
}

}  // namespace

bool SplitAddress(const std::string &text, std::string *host, int *port) {
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 == text.size()) return false;
    *host = text.substr(0, colon);
    *port = std::atoi(text.c_str() + colon + 1);
    return *port > 0 && *port < 65536;
}

ProtocolPeer::ProtocolPeer(PeerOptions options)
    : options_(std::move(options)),
      channel_(new netChannel_t{}),
      sentCommands_(RING),
      lostCommands_(RING),
      receivedCommands_(RING) {}

ProtocolPeer::~ProtocolPeer() {
    if (socketSet_) SDLNet_FreeSocketSet(socketSet_);
    if (socket_) SDLNet_UDP_Close(socket_);
    delete channel_;
}

bool ProtocolPeer::Open(const char *host, int port) {
    if (SDLNet_ResolveHost(&server_, host, static_cast<Uint16>(port)) != 0) return false;
    socket_ = SDLNet_UDP_Open(0);
    if (!socket_) return false;
    socketSet_ = SDLNet_AllocSocketSet(1);
    if (!socketSet_ || SDLNet_UDP_AddSocket(socketSet_, socket_) != 1) return false;
    if (!options_.qport) options_.qport = LocalPort() & 0xFFFF;
    return true;
}

int ProtocolPeer::LocalPort() const {
    IPaddress *local = socket_ ? SDLNet_UDP_GetPeerAddress(socket_, -1) : nullptr;
    return local ? SDL_SwapBE16(local->port) : 0;
}

void ProtocolPeer::Event(const std::string &line) {
    if (onEvent) onEvent(line);
}

void ProtocolPeer::SendRaw(const void *data, int length) {
    UDPpacket packet{};
    packet.channel = -1;
    packet.data = static_cast<Uint8 *>(const_cast<void *>(data));
    packet.len = length;
    packet.maxlen = length;
    packet.address = server_;
    SDLNet_UDP_Send(socket_, -1, &packet);
}

void ProtocolPeer::SendConnectionless(const std::string &text) {
    std::vector<byte> packet(4 + text.size(), 0xFF);
    std::memcpy(packet.data() + 4, text.data(), text.size());
    SendRaw(packet.data(), static_cast<int>(packet.size()));
}

void ProtocolPeer::Reset() {
    state_ = PeerState::Disconnected;
    serverSaidDisconnect_ = false;
    challenge_ = 0;
    clientNum_ = -1;
    checksumFeed_ = serverId_ = 0;
    refused_ = false;
    gamestates_ = 0;
    configstrings_.clear();
    bigConfigstring_.clear();
    std::fill(sentCommands_.begin(), sentCommands_.end(), std::string());
    std::fill(receivedCommands_.begin(), receivedCommands_.end(), std::string());
    std::fill(lostCommands_.begin(), lostCommands_.end(), false);
    reliableSequence_ = reliableAcknowledge_ = 0;
    serverCommandSequence_ = serverMessageSequence_ = 0;
    serverCommands_.clear();
    connectionless_.clear();
    commands_.clear();
    commandTime = 0;
    snapshotReader_.Clear();
    snapshots_.clear();
    invalidSnapshots_ = 0;
    snapshotsBeforeDisconnect_ = 0;
}

void ProtocolPeer::SendChallengeRequest() {
    SendConnectionless("getchallenge");
    state_ = PeerState::Challenging;
}

void ProtocolPeer::SendConnect() {
    char userinfo[MAX_INFO_STRING] = "";
    Info_SetValueForKey(userinfo, "name", options_.name.c_str());
    Info_SetValueForKey(userinfo, "protocol", std::to_string(options_.protocol).c_str());
    Info_SetValueForKey(userinfo, "qport", std::to_string(options_.qport).c_str());
    int challenge = options_.challengeOverride ? options_.challengeOverride : challenge_;
    Info_SetValueForKey(userinfo, "challenge", std::to_string(challenge).c_str());
    std::string info = std::string(userinfo) + options_.extraUserinfo;
    std::string text = "connect \"" + info + "\"";

    // The text after the first 12 bytes goes Huffman-coded, as a client
    // sends it.
    static byte buffer[MAX_MSGLEN];
    msg_t msg;
    MSG_SetupRaw(&msg, buffer, sizeof(buffer));
    MSG_PutLong(&msg, -1);
    MSG_PutBytes(&msg, text.c_str(), static_cast<int>(text.size()) + 1);
    Huffman_CompressMessage(&msg, 12);
    SendRaw(msg.data, msg.length);
    state_ = PeerState::Connecting;
}

void ProtocolPeer::QueueCommand(const std::string &text) {
    reliableSequence_++;
    sentCommands_[reliableSequence_ & (RING - 1)] = text.substr(0, MAX_STRING_CHARS - 1);
    lostCommands_[reliableSequence_ & (RING - 1)] = false;
}

void ProtocolPeer::SkipCommands(int n) {
    for (int i = 0; i < n; i++) {
        QueueCommand("");
        lostCommands_[reliableSequence_ & (RING - 1)] = true;
    }
}

void ProtocolPeer::QueuePureAnswer() {
    if (options_.pureAnswer == "-") return;
    // A peer reads no paks: nothing leads the answer, no pak follows the
    // separator, and the check value is the feed itself (feed XOR 0).
    std::string answer = options_.pureAnswer.empty() ? "@ " + std::to_string(checksumFeed_) : options_.pureAnswer;
    QueueCommand("cp " + std::to_string(serverId_) + " " + answer);
}

void ProtocolPeer::Transmit(msg_t *msg) {
    // The client's coding: after the three header values, keyed by the
    // challenge, the server identifier, the message acknowledge and the
    // server command the peer last received.
    MSG_PutByte(msg, clm_endOfMessage);
    if (msg->length > CLIENT_PAYLOAD_CODED_FROM) {
        byte key = static_cast<byte>(challenge_ ^ serverId_ ^ serverMessageSequence_);
        const char *text = receivedCommands_[serverCommandSequence_ & (RING - 1)].c_str();
        SV_Netchan_CodeBytes(msg->data, CLIENT_PAYLOAD_CODED_FROM, msg->length, key, text);
    }
    // The loopback queue toward the server side is the whole process's: a
    // client of this process (beside a server of this process) may have
    // datagrams waiting there. They are set aside, so that only what this
    // channel writes goes out on the peer's socket, and queued again in
    // their order afterwards.
    std::vector<std::vector<byte>> waiting = TakeLoopbackDatagrams();
    Netchan_Transmit(channel_, msg->length, msg->data);
    while (channel_->pendingFragments) Netchan_SendNextFragment(channel_);
    for (std::vector<byte> &datagram : TakeLoopbackDatagrams()) {
        if (datagram.size() >= QPORT_OFFSET + 2) {
            datagram[QPORT_OFFSET] = static_cast<byte>(options_.qport);
            datagram[QPORT_OFFSET + 1] = static_cast<byte>(options_.qport >> 8);
        }
        SendRaw(datagram.data(), static_cast<int>(datagram.size()));
    }
    netAddress_t loopback{};
    loopback.type = ADDR_LOOPBACK;
    for (const std::vector<byte> &datagram : waiting) {
        NET_SendDatagram(NETSIDE_CLIENT, static_cast<int>(datagram.size()), datagram.data(), &loopback);
    }
}

void ProtocolPeer::SendMessage(int moves) {
    if (state_ < PeerState::Connected) return;
    static byte buffer[MAX_MSGLEN];
    msg_t msg;
    MSG_Setup(&msg, buffer, sizeof(buffer));
    MSG_PutLong(&msg, serverId_);
    MSG_PutLong(&msg, serverMessageSequence_);
    MSG_PutLong(&msg, serverCommandSequence_);
    for (int i = reliableAcknowledge_ + 1; i <= reliableSequence_; i++) {
        if (lostCommands_[i & (RING - 1)]) continue;
        MSG_PutByte(&msg, clm_clientCommand);
        MSG_PutLong(&msg, i);
        MSG_WriteString(&msg, sentCommands_[i & (RING - 1)].c_str());
    }

    uint32_t now = SDL_GetTicks();
    if (state_ == PeerState::Primed && moves > 0) {
        int elapsed = lastSendTicks_ ? static_cast<int>(now - lastSendTicks_) : 1;
        commandTime += elapsed > 0 ? elapsed : 1;
        userCmd_t cmd = nextCommand;
        cmd.serverTime = commandTime;
        commands_.push_back(cmd);
        if (commands_.size() > 2 * MAX_PACKET_USERCMDS) commands_.erase(commands_.begin());
        int count = static_cast<int>(commands_.size()) < moves ? static_cast<int>(commands_.size()) : moves;
        // A delta is asked against the snapshot of the last message only
        // when that message brought one this peer could rebuild.
        const zaln::tools::decodedSnapshot_t *latest = snapshotReader_.Latest();
        bool delta = options_.deltaSnapshots && latest && latest->messageNum == serverMessageSequence_;
        MSG_PutByte(&msg, delta ? clm_move : clm_moveNoSnapDelta);
        MSG_PutByte(&msg, count);
        int key = checksumFeed_ ^ serverMessageSequence_ ^
                  Com_HashString(receivedCommands_[serverCommandSequence_ & (RING - 1)].c_str(), USERCMD_KEY_TEXT);
        userCmd_t previous{};
        for (size_t i = commands_.size() - count; i < commands_.size(); i++) {
            MSG_PutKeyedCommandDelta(&msg, key, &previous, &commands_[i]);
            previous = commands_[i];
        }
    }
    lastSendTicks_ = now;
    Transmit(&msg);
}

void ProtocolPeer::HandleConnectionless(const byte *data, int length) {
    std::string text(reinterpret_cast<const char *>(data) + 4, length - 4);
    connectionless_.push_back(text);
    Cmd_SplitLine(text.c_str());
    std::string word = Cmd_ArgAt(0);
    if (word == "challengeResponse") {
        const int challenge = std::atoi(Cmd_ArgAt(1));
        Event("challengeResponse " + std::to_string(challenge));
        // As a client does, the peer keeps the challenge it connects with:
        // the answer to a request it repeated may bring another one.
        if (state_ > PeerState::Challenging) return;
        challenge_ = challenge;
        if (state_ == PeerState::Challenging) SendConnect();
    } else if (word == "connectResponse") {
        Event("connectResponse");
        if (state_ == PeerState::Connecting) {
            netAddress_t loopback{};
            loopback.type = ADDR_LOOPBACK;
            Netchan_Open(NETSIDE_CLIENT, channel_, &loopback, options_.qport);
            state_ = PeerState::Connected;
            SendMessage(0);
        }
    } else if (word == "disconnect") {
        Event("disconnect");
        serverSaidDisconnect_ = true;
    } else {
        Event("connectionless: " + text);
        // What the server prints to a peer that asks to join is its refusal.
        if (word == "print" && (state_ == PeerState::Challenging || state_ == PeerState::Connecting))
            refused_ = true;
    }
}

bool ProtocolPeer::ParseGamestate(msg_t *msg) {
    serverCommandSequence_ = MSG_GetLong(msg);
    configstrings_.clear();
    baselines_ = 0;
    snapshotReader_.Clear();
    for (;;) {
        int op = MSG_GetByte(msg);
        if (op == svc_endOfMessage) break;
        if (op == svc_configstring) {
            int index = MSG_GetShort(msg);
            if (index < 0 || index >= MAX_CONFIGSTRINGS) return false;
            configstrings_[index] = MSG_GetBigString(msg);
        } else if (op == svc_baseline) {
            int number = MSG_GetBits(msg, GENTITYNUM_BITS);
            if (number < 0 || number >= MAX_GENTITIES) return false;
            static const netEntityState_t nullState{};
            netEntityState_t baseline;
            MSG_GetEntityDelta(msg, &nullState, &baseline, number);
            snapshotReader_.SetBaseline(baseline);
            baselines_++;
        } else {
            return false;
        }
        if (msg->readOffset > msg->length) return false;
    }
    clientNum_ = MSG_GetLong(msg);
    checksumFeed_ = MSG_GetLong(msg);
    serverId_ = std::atoi(Info_ValueForKey(configstrings_[CSTR_SYSTEMINFO].c_str(), "sv_serverid"));
    gamestates_++;
    state_ = PeerState::Primed;
    Event("gamestate clientNum " + std::to_string(clientNum_) + " feed " + std::to_string(checksumFeed_) +
          " serverid " + std::to_string(serverId_) + " configstrings " + std::to_string(configstrings_.size()) +
          " baselines " + std::to_string(baselines_));
    QueuePureAnswer();
    return true;
}

void ProtocolPeer::ApplyConfigstringCommand(const std::string &text) {
    // A long configuration string comes in pieces: "bcs0" starts it, "bcs1"
    // adds to it and "bcs2" ends it, and the whole is then a "cs" command.
    std::string command = text;
    Cmd_SplitLine(command.c_str());
    const std::string word = Cmd_ArgAt(0);
    if (word == "bcs0") {
        bigConfigstring_ = std::string("cs ") + Cmd_ArgAt(1) + " \"" + Cmd_ArgAt(2);
        return;
    }
    if (word == "bcs1" || word == "bcs2") {
        bigConfigstring_ += Cmd_ArgAt(2);
        if (word == "bcs1") return;
        command = bigConfigstring_ + "\"";
        bigConfigstring_.clear();
        Cmd_SplitLine(command.c_str());
    } else if (word != "cs") {
        return;
    }
    const unsigned index = static_cast<unsigned>(std::atoi(Cmd_ArgAt(1)));
    if (index >= static_cast<unsigned>(MAX_CONFIGSTRINGS)) return;
    configstrings_[static_cast<int>(index)] = Cmd_JoinedArgsFrom(2);
    // A map restart gives the level a new identity in the system info:
    // messages that still carry the old one are ignored by the server.
    if (index == CSTR_SYSTEMINFO) {
        const int id = std::atoi(Info_ValueForKey(configstrings_[CSTR_SYSTEMINFO].c_str(), "sv_serverid"));
        if (id != serverId_) {
            serverId_ = id;
            Event("serverid " + std::to_string(serverId_));
        }
    }
}

void ProtocolPeer::StartDownload(const std::string &name) {
    downloading_ = true;
    downloadFinished_ = false;
    downloadBlock_ = 0;
    downloadSize_ = 0;
    downloadBlocksReceived_ = 0;
    downloadData_.clear();
    downloadRefusal_.clear();
    QueueCommand("download " + name);
}

bool ProtocolPeer::ParseDownload(msg_t *msg) {
    constexpr int MAX_BLOCK = 2048;
    const int block = MSG_GetShort(msg) & 0xFFFF;
    int size = 0;
    if (block == 0) {
        size = MSG_GetLong(msg);
        if (size == -1) {
            std::string reason = MSG_GetString(msg);
            if (msg->readOffset > msg->length) return false;
            Event("download refused: " + reason);
            if (downloading_) {
                downloadRefusal_ = reason;
                downloadSize_ = -1;
                downloading_ = false;
                downloadFinished_ = true;
            }
            return true;
        }
    }
    const int length = MSG_GetShort(msg);
    if (length < 0 || length > MAX_BLOCK) return false;
    std::string bytes(static_cast<size_t>(length), '\0');
    MSG_GetBytes(msg, bytes.data(), length);
    if (msg->readOffset > msg->length) return false;
    downloadBlocksReceived_++;
    if (!downloading_ || block != (downloadBlock_ & 0xFFFF)) return true;
    if (block == 0) downloadSize_ = size;
    downloadData_ += bytes;
    QueueCommand("nextdl " + std::to_string(downloadBlock_));
    downloadBlock_++;
    if (length == 0) {
        downloading_ = false;
        downloadFinished_ = true;
        Event("download finished: " + std::to_string(downloadData_.size()) + " bytes");
    }
    return true;
}

bool ProtocolPeer::ParseMessage(msg_t *msg) {
    MSG_SetHuffmanMode(msg);
    int acknowledged = MSG_GetLong(msg);
    if (acknowledged >= reliableSequence_ - RING && acknowledged <= reliableSequence_) reliableAcknowledge_ = acknowledged;
    for (;;) {
        if (msg->readOffset > msg->length) return false;
        int op = MSG_GetByte(msg);
        switch (op) {
        case svc_endOfMessage:
            return true;
        case svc_nop:
            break;
        case svc_serverCommand: {
            int sequence = MSG_GetLong(msg);
            std::string text = MSG_GetString(msg);
            if (sequence <= serverCommandSequence_) break;  // a repeat
            if (sequence != serverCommandSequence_ + 1) {
                Event("lost server commands before " + std::to_string(sequence));
            }
            serverCommandSequence_ = sequence;
            receivedCommands_[sequence & (RING - 1)] = text;
            serverCommands_.push_back(text);
            Event("serverCommand " + std::to_string(sequence) + ": " + text);
            if (text.rfind("disconnect", 0) == 0) serverSaidDisconnect_ = true;
            // As a client's game reads them: once it has a gamestate, which
            // already holds what the commands before it changed.
            if (state_ == PeerState::Primed) ApplyConfigstringCommand(text);
            break;
        }
        case svc_gamestate:
            if (!ParseGamestate(msg)) return false;
            break;
        case svc_download:
            if (!ParseDownload(msg)) return false;
            break;
        case svc_snapshot: {
            zaln::tools::decodedSnapshot_t snap;
            std::string error;
            if (!snapshotReader_.Read(msg, serverMessageSequence_, &snap, &error)) {
                Event("bad snapshot: " + error);
                return false;
            }
            Event(zaln::tools::Snapshot_Describe(snap));
            // User commands follow the server's clock, as a client's do.
            if (snap.valid && commandTime < snap.serverTime) commandTime = snap.serverTime;
            if (snap.valid && !serverSaidDisconnect_) snapshotsBeforeDisconnect_++;
            if (snap.valid) snapshots_.push_back(std::move(snap));
            else invalidSnapshots_++;
            break;
        }
        default:
            return false;
        }
    }
}

void ProtocolPeer::HandleSequenced(byte *data, int length) {
    if (state_ < PeerState::Connected) return;
    msg_t msg;
    MSG_SetupRaw(&msg, data, NET_PACKET_BUFFER);
    msg.length = length;
    if (!Netchan_Receive(channel_, &msg)) return;
    serverMessageSequence_ = channel_->lastReceivedSequence;

    // The server's coding: after the leading acknowledge, keyed by the
    // challenge, the packet's sequence and the command it acknowledges.
    int offset = msg.readOffset, bit = msg.bitPos;
    MSG_SetHuffmanMode(&msg);
    int acknowledged = MSG_GetLong(&msg);
    msg.readOffset = offset;
    msg.bitPos = bit;
    msg.rawMode = 1;
    byte key = static_cast<byte>(challenge_ ^ msg.data[0]);
    const char *text = sentCommands_[acknowledged & (RING - 1)].c_str();
    if (offset + SERVER_PAYLOAD_CODED_FROM < msg.length) {
        SV_Netchan_CodeBytes(msg.data, offset + SERVER_PAYLOAD_CODED_FROM, msg.length, key, text);
    }
    messagesReceived_++;
    bool parsed;
    try {
        parsed = ParseMessage(&msg);
    } catch (const EngineError &error) {
        // The engine's delta code refuses what cannot be a state.
        Com_ClearErrorState();
        Event(std::string("bad message: ") + error.what());
        parsed = false;
    }
    if (!parsed) {
        badMessages_++;
        Event("bad message " + std::to_string(serverMessageSequence_));
    }
}

int ProtocolPeer::Poll(int waitMs) {
    static byte buffer[NET_PACKET_BUFFER];
    UDPpacket packet{};
    packet.data = buffer;
    packet.maxlen = sizeof(buffer);
    int count = 0;
    uint32_t deadline = SDL_GetTicks() + static_cast<uint32_t>(waitMs);
    for (;;) {
        int got = SDLNet_UDP_Recv(socket_, &packet);
        // Only the server's datagrams: another program's that reach this
        // port (one still sending to a port that has changed hands) are not
        // the server's words.
        if (got == 1 && (packet.address.host != server_.host || packet.address.port != server_.port)) {
            ignoredDatagrams_++;
            continue;
        }
        if (got == 1) {
            count++;
            if (packet.len >= 4 && !std::memcmp(buffer, "\xFF\xFF\xFF\xFF", 4)) {
                HandleConnectionless(buffer, packet.len);
            } else {
                HandleSequenced(buffer, packet.len);
            }
            continue;
        }
        const int32_t left = static_cast<int32_t>(deadline - SDL_GetTicks());
        if (count || left <= 0) return count;
        // Asleep until a datagram arrives or the time is up: a crowd of
        // peers on one machine leaves its cores to the server and clients.
        SDLNet_CheckSockets(socketSet_, static_cast<Uint32>(left));
    }
}

bool ProtocolPeer::Connect(int timeoutMs) {
    uint32_t deadline = SDL_GetTicks() + static_cast<uint32_t>(timeoutMs);
    uint32_t lastTry = 0;
    while (static_cast<int32_t>(SDL_GetTicks() - deadline) < 0) {
        if (serverSaidDisconnect_ || refused_) return false;
        uint32_t now = SDL_GetTicks();
        if (!lastTry || now - lastTry >= static_cast<uint32_t>(options_.resendMs)) {
            lastTry = now;
            if (state_ <= PeerState::Challenging) SendChallengeRequest();
            else if (state_ == PeerState::Connecting) SendConnect();
            else if (state_ == PeerState::Connected) SendMessage(0);
        }
        Poll(10);
        if (state_ == PeerState::Primed) return true;
    }
    return false;
}

}  // namespace zaln::peer
