// The single-player program's client and its own server in one process: the
// connect request is plain text at protocol 49, payloads travel as written,
// the connectionless replies are those this program knows, the time-out is
// printed, the sound is left audible at a disconnect and silenced at a map
// start, and the end of the sample game opens the end-of-game menu of the
// sample user interface on the next client frame. Replies are injected
// into the client's loopback queue as the local server would send them.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "client/cl_local.h"
#include "client/cl_modules_local.h"
#include "server/server_local.h"
#include "sound/snd_local.h"
#include "tests/client/client_fixture.h"
#include "tests/shim/shim.h"

using zaln::test::Execute;
using zaln::test::FramesUntil;
using zaln::test::TakeOutput;

namespace {

namespace fs = std::filesystem;

netAddress_t Loopback() {
    netAddress_t address{};
    address.type = ADDR_LOOPBACK;
    return address;
}

// Puts a datagram into the client's loopback queue, as the local server
// sends one, and delivers it as the event loop does. (The event loop itself
// would also drop what the client answers, since no server runs.)
void InjectDatagram(const std::string &bytes) {
    const netAddress_t to = Loopback();
    NET_SendDatagram(NETSIDE_SERVER, static_cast<int>(bytes.size()), bytes.data(), &to);
    static byte buffer[NET_PACKET_BUFFER];
    msg_t msg;
    MSG_SetupRaw(&msg, buffer, sizeof(buffer));
    netAddress_t from;
    while (NET_TakeLoopbackPacket(NETSIDE_CLIENT, &from, &msg)) CL_ReceivePacket(&from, &msg);
}
void Inject(const std::string &text) { InjectDatagram(std::string(4, '\xFF') + text); }

// Every datagram queued on the loopback channel towards one side since the
// last call.
std::vector<std::string> TakeLoopbackQueue(int side) {
    std::vector<std::string> out;
    static byte buffer[NET_PACKET_BUFFER];
    msg_t msg;
    MSG_SetupRaw(&msg, buffer, sizeof(buffer));
    netAddress_t from;
    while (NET_TakeLoopbackPacket(side, &from, &msg))
        out.emplace_back(reinterpret_cast<const char *>(buffer), static_cast<size_t>(msg.length));
    return out;
}

// Every datagram the client has queued for the local server since the last
// call (the server is not running, so nobody else takes them).
std::vector<std::string> SentToServer() { return TakeLoopbackQueue(NETSIDE_SERVER); }

std::string Connectionless(const std::string &datagram) {
    return datagram.compare(0, 4, std::string(4, '\xFF')) == 0 ? datagram.substr(4) : std::string();
}

class SinglePlayerClient : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static const std::string ui = zaln::test::SampleUiOfThisProgram();
        zaln::test::StartLocalGameCore(zaln::test::PrivateFolder() / "spclient", ui.c_str(),
                                       " +set com_hunkMegs 160 +set cl_motd 0", "dummy");
        // The core starts once per process: a client an earlier run of the
        // suite shut down comes up again as start-up brings it, and its
        // global server list waits for a first reply, as after a new query.
        if (!Cvar_IntegerOf("cl_running")) {
            CL_InitClient();
            CL_BringUpModules();
            clBrowser.globalCount = -1;
        }
    }
    // The audio thread must not outlive the sound system's buffers.
    static void TearDownTestSuite() {
        if (Cvar_IntegerOf("sv_running")) Execute("killserver");
        if (Cvar_IntegerOf("cl_running")) CL_Shutdown();
        S_ShutdownSoundSystem();
    }
    void SetUp() override {
        zaln::test::AdvanceTime(1000);
        Com_ClearErrorState();
        TakeOutput();
    }
    void TearDown() override { Cvar_ForceSet("developer", "0"); }

    // No server, the client disconnected and its queues empty, both ways:
    // what a stopped server had sent goes too.
    static void Disconnected() {
        if (Cvar_IntegerOf("sv_running")) Execute("killserver");
        CL_DropConnection(0);
        SentToServer();
        TakeLoopbackQueue(NETSIDE_CLIENT);
        TakeOutput();
    }

    static int ActiveMenu() { return CL_UiCall(UIENTRY_GET_ACTIVE_MENU, 0, 0); }
};

// The request: "connect", a blank and the user info in quotes, no Huffman
// coding, with protocol 49, the qport and challenge 0 of a loopback server.
// It goes again every 3000 ms until the server answers.
TEST_F(SinglePlayerClient, ConnectRequestIsPlainTextAtProtocol49) {
    Disconnected();
    Cvar_ForceSet("net_qport", "4321");
    CL_PrepareForMapLoad();   // as a map start of the local server connects
    ASSERT_EQ(cls.state, CONN_SENDING_CONNECT);
    std::vector<std::string> sent = SentToServer();
    ASSERT_EQ(sent.size(), 1u);
    const std::string text = Connectionless(sent[0]);
    ASSERT_EQ(text.substr(0, 9), "connect \"") << text;
    ASSERT_EQ(text.back(), '"') << text;
    const std::string info = text.substr(9, text.size() - 10);
    EXPECT_STREQ(Info_ValueForKey(info.c_str(), "protocol"), "49");
    EXPECT_STREQ(Info_ValueForKey(info.c_str(), "qport"), "4321");
    EXPECT_STREQ(Info_ValueForKey(info.c_str(), "challenge"), "0");
    EXPECT_STREQ(Info_ValueForKey(info.c_str(), "name"), Cvar_StringOf("name"));
    EXPECT_EQ(cvarChangedFlags & CVF_USERINFO, 0u);

    // The next tries: none before 3000 ms, one at 3000 ms.
    const int start = cls.realTime;
    for (int elapsed : {1000, 2999}) {
        cls.realTime = start + elapsed;
        CL_CheckForResend();
        EXPECT_TRUE(SentToServer().empty()) << elapsed;
    }
    cls.realTime = start + 3000;
    CL_CheckForResend();
    sent = SentToServer();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Connectionless(sent[0]).substr(0, 9), "connect \"");
    EXPECT_EQ(clc.connectPacketCount, 2);
}

// The program's own server takes that request and the client plays: the
// payloads of both sides are read as written. "connect localhost" then
// stops the server first and connects anew.
TEST_F(SinglePlayerClient, LocalServerTakesTheClientAndConnectLocalhostStopsItFirst) {
    Execute("map sample");
    ASSERT_TRUE(FramesUntil([] { return cls.state == CONN_ACTIVE; }, 20)) << TakeOutput();
    EXPECT_EQ(clc.netchan.peer.type, ADDR_LOOPBACK);
    ASSERT_TRUE(FramesUntil([] { return cl.snap.messageNum > 5; }, 20));
    EXPECT_NE(TakeOutput().find("cgame: snapshot "), std::string::npos);
    // The pak report of the end of loading: its word and the sums, with no
    // server identity between them.
    std::string report;
    for (const std::string &command : zaln::test::CommandsSince(0))
        if (command.rfind("cp ", 0) == 0) report = command;
    EXPECT_EQ(report, std::string("cp ") + FS_ListReferencedPakPureSums());

    Cvar_ForceSet("com_errorMessage", "kept");
    const std::string out = Execute("connect localhost");
    EXPECT_NE(out.find("----- Server Shutdown -----"), std::string::npos) << out;
    EXPECT_EQ(Cvar_IntegerOf("sv_running"), 0);
    EXPECT_EQ(cls.state, CONN_SENDING_CONNECT);
    // The single-player connect keeps the last error's text.
    EXPECT_STREQ(Cvar_StringOf("com_errorMessage"), "kept");
    CL_DropConnection(0);
}

// Payloads both ways are left as written, whatever the challenge and the
// acknowledged command texts (which key the multiplayer coding).
TEST_F(SinglePlayerClient, PayloadsAreNotScrambled) {
    Disconnected();
    zaln::test::OpenLoopbackConnection(CONN_CONNECTED);
    clc.challenge = 0x5a5a5a;
    for (int i = 0; i < CL_MAX_RELIABLE_COMMANDS; i++) {
        Ko_strncpyz(clc.reliableCommands[i], "a command text", CL_RELIABLE_COMMAND_CHARS);
        Ko_strncpyz(clc.serverCommands[i], "a server text", CL_RELIABLE_COMMAND_CHARS);
    }

    // Outgoing: the payload and the end-of-message byte after the channel's
    // header (sequence and qport).
    static byte out[MAX_MSGLEN];
    msg_t msg;
    MSG_SetupRaw(&msg, out, sizeof(out));
    std::string payload;
    for (int i = 0; i < 40; i++) payload += static_cast<char>(i * 7 + 3);
    MSG_PutBytes(&msg, payload.data(), static_cast<int>(payload.size()));
    CL_EncodeAndTransmit(&clc.netchan, &msg);
    std::vector<std::string> sent = SentToServer();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].substr(6), payload + static_cast<char>(clm_endOfMessage));

    // Incoming: what the server's channel sends reads back unchanged.
    netChannel_t serverChannel{};
    const netAddress_t client = Loopback();
    Netchan_Open(NETSIDE_SERVER, &serverChannel, &client, 1);
    Netchan_Transmit(&serverChannel, static_cast<int>(payload.size()), reinterpret_cast<const byte *>(payload.data()));
    static byte in[MAX_MSGLEN];
    msg_t incoming;
    MSG_SetupRaw(&incoming, in, sizeof(in));
    netAddress_t from;
    ASSERT_TRUE(NET_TakeLoopbackPacket(NETSIDE_CLIENT, &from, &incoming));
    MSG_StartRawRead(&incoming);
    ASSERT_EQ(CL_DecodeIncoming(&clc.netchan, &incoming), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(in + incoming.readOffset),
                          static_cast<size_t>(incoming.length - incoming.readOffset)),
              payload);
    CL_DropConnection(0);
}

// The connectionless rows of this program, each reply injected as the
// local server would send it.
TEST_F(SinglePlayerClient, ConnectionlessRepliesOfThisProgram) {
    Disconnected();
    Cvar_ForceSet("developer", "1");

    // A challenge response moves the handshake on, without the multiplayer
    // program's trace; another one is unwanted.
    cls.state = CONN_REQUESTING_CHALLENGE;
    clc.serverAddress = Loopback();
    Inject("challengeResponse 1234");
    EXPECT_EQ(cls.state, CONN_SENDING_CONNECT);
    EXPECT_EQ(clc.challenge, 1234);
    EXPECT_EQ(clc.connectTime, CL_CONNECT_NOW);
    std::string out = TakeOutput();
    EXPECT_NE(out.find("CL packet loopback: challengeResponse\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("challenge: 1234"), std::string::npos) << out;
    Inject("challengeResponse 99");
    EXPECT_NE(TakeOutput().find("Unwanted challenge response received.  Ignored.\n"), std::string::npos);
    EXPECT_EQ(clc.challenge, 1234);

    // The connect response opens the channel once.
    Inject("connectResponse");
    EXPECT_EQ(cls.state, CONN_CONNECTED);
    EXPECT_EQ(clc.netchan.peer.type, ADDR_LOOPBACK);
    EXPECT_EQ(clc.lastPacketSentTime, CL_SEND_NOW);
    Inject("connectResponse");
    EXPECT_NE(TakeOutput().find("Dup connect received.  Ignored.\n"), std::string::npos);

    // "print" shows the text as it is: no error-dialog markers here.
    Cvar_ForceSet("com_errorMessage", "unchanged");
    Inject("print\n[err_dialog]The server says hello\n");
    EXPECT_STREQ(clc.serverMessage, "[err_dialog]The server says hello\n");
    EXPECT_NE(TakeOutput().find("[err_dialog]The server says hello\n"), std::string::npos);
    EXPECT_STREQ(Cvar_StringOf("com_errorMessage"), "unchanged");

    // "echo" answers with its argument.
    SentToServer();
    Inject("echo pong");
    const std::vector<std::string> sent = SentToServer();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Connectionless(sent[0]), "pong");

    // No update server here.
    Cvar_ForceSet("cl_updateavailable", "0");
    Inject("updateResponse 1 some/files.zip");
    EXPECT_NE(TakeOutput().find("Unknown connectionless packet command.\n"), std::string::npos);
    EXPECT_STREQ(Cvar_StringOf("cl_updateavailable"), "0");

    // "disconnect" counts only from a server silent for 3000 ms, and ends
    // the connection with a print, without an error text.
    clc.lastPacketTime = cls.realTime - 2999;
    Inject("disconnect");
    EXPECT_EQ(cls.state, CONN_CONNECTED);
    clc.lastPacketTime = cls.realTime - 3000;
    Inject("disconnect");
    EXPECT_EQ(cls.state, CONN_DISCONNECTED);
    EXPECT_NE(TakeOutput().find("Server disconnected for unknown reason\n"), std::string::npos);
    EXPECT_STREQ(Cvar_StringOf("com_errorMessage"), "unchanged");
}

// The server browser: a master's reply fills the global list, which this
// program numbers 2 (its 1 is the second master's list); a server of
// another protocol or game still answers a ping and shows in the list.
TEST_F(SinglePlayerClient, BrowserListsUseThisProgramsNumbering) {
    Disconnected();
    Cvar_ForceSet("developer", "1");
    std::string reply = "getserversResponse";
    for (int i = 0; i < 3; i++) {
        const char record[] = {'\\', 10, 0, 0, static_cast<char>(i + 1), 0x6d, 0x38};
        reply.append(record, sizeof(record));
    }
    reply += "\\EOT";
    Inject(reply);
    EXPECT_NE(TakeOutput().find("3 servers parsed (total 3)\n"), std::string::npos);
    EXPECT_EQ(clBrowser.globalCount, 3);
    EXPECT_EQ(BROWSE_GLOBAL, 2);
    EXPECT_EQ(BROWSE_SECONDARY, 1);
    EXPECT_EQ(BROWSE_FAVORITES, 3);
    char info[MAX_INFO_STRING];
    CL_BrowserServerInfo(2, 2, info, sizeof(info));
    EXPECT_STREQ(Info_ValueForKey(info, "addr"), "10.0.0.3:27960") << info;
    EXPECT_STREQ(Info_ValueForKey(info, "ping"), "-1");
    // Source 1 is a list of 128: index 200 is past its end; source 2 holds
    // 2048 records.
    CL_BrowserServerInfo(1, 200, info, sizeof(info));
    EXPECT_STREQ(info, "");
    Ko_strncpyz(clBrowser.global[2047].hostName, "Last", sizeof(clBrowser.global[2047].hostName));
    CL_BrowserServerInfo(2, 2047, info, sizeof(info));
    EXPECT_STREQ(Info_ValueForKey(info, "hostname"), "Last") << info;
    CL_BrowserServerInfo(4, 0, info, sizeof(info));
    EXPECT_STREQ(info, "");
    EXPECT_EQ(CL_RefreshVisiblePings(4), 0);

    // Nine more replies of 256 fill the global list and leave the rest in
    // reserve; a visible record of source 2 that did not answer gives its
    // place to the last address of the reserve.
    for (int packet = 0; packet < 9; packet++) {
        std::string more = "getserversResponse";
        for (int i = 0; i < 256; i++) {
            const char record[] = {'\\', 10, static_cast<char>(packet + 1), 0, static_cast<char>(i), 0x6d, 0x38};
            more.append(record, sizeof(record));
        }
        Inject(more + "\\EOT");
    }
    EXPECT_EQ(clBrowser.globalCount, 2048);
    EXPECT_NE(TakeOutput().find("256 servers parsed (total 2307)\n"), std::string::npos);
    serverBrowserEntry_t &silent = clBrowser.global[5];
    silent.visible = 1;
    silent.ping = 0;
    CL_RefreshVisiblePings(BROWSE_SECONDARY);
    EXPECT_STREQ(NET_AddressToText(&silent.address), "10.1.0.2:27960");
    CL_RefreshVisiblePings(2);
    EXPECT_STREQ(NET_AddressToText(&silent.address), "10.9.0.255:27960");
    EXPECT_EQ(silent.ping, -1);
    EXPECT_EQ(silent.visible, 1);

    // A ping answered by a server of the multiplayer protocol and another
    // game: noted, and used all the same.
    Execute("ping localhost");
    Inject("infoResponse\n\\protocol\\60\\gamename\\other\\hostname\\Far away\\mapname\\sample\\clients\\2"
           "\\sv_maxclients\\8\\friendlyFire\\1\n");
    EXPECT_NE(TakeOutput().find("Different protocol info packet: "), std::string::npos);
    char address[64];
    int ping = -1;
    CL_GetPingResult(0, address, sizeof(address), &ping);
    EXPECT_STREQ(address, "loopback");
    EXPECT_GT(ping, 0);
    char pinged[MAX_INFO_STRING];
    CL_GetPingInfoText(0, pinged, sizeof(pinged));
    EXPECT_STREQ(Info_ValueForKey(pinged, "hostname"), "Far away");

    // An answer to the local scan joins the local list; its record reads
    // the single-player keys only.
    Execute("localservers");
    Inject("infoResponse\n\\protocol\\49\\hostname\\Next door\n");
    ASSERT_EQ(clBrowser.localCount, 1);
    CL_FillBrowserEntry(&clBrowser.local[0], "\\hostname\\Next door\\clients\\3\\game\\main\\friendlyFire\\1", 30);
    CL_BrowserServerInfo(BROWSE_LOCAL, 0, info, sizeof(info));
    EXPECT_STREQ(Info_ValueForKey(info, "hostname"), "Next door");
    EXPECT_STREQ(Info_ValueForKey(info, "clients"), "3");
    EXPECT_STREQ(Info_ValueForKey(info, "ping"), "30");
    EXPECT_STREQ(Info_ValueForKey(info, "friendlyFire"), "");
    static_assert(sizeof(serverBrowserEntry_t) == 148);
}

// Missing paks are fetched only while cl_allowDownload is set; the list
// comes from the filesystem, which tells which paks it needs, and no
// readable list of them is kept. Loading goes on at once otherwise.
TEST_F(SinglePlayerClient, MissingPaksAreFetchedOnlyWhenAllowed) {
    Disconnected();
    zaln::test::OpenLoopbackConnection(CONN_CONNECTED);
    FS_SetPureReferencedList("12345", "main/extra");
    Cvar_ForceSet("com_missingFiles", "untouched");
    Cvar_ForceSet("cl_allowDownload", "1");
    int before = clc.reliableSequence;
    CL_BuildDownloadList();
    EXPECT_EQ(zaln::test::CommandsSince(before), std::vector<std::string>{"download main/extra.pk3"});
    EXPECT_EQ(cls.state, CONN_CONNECTED);
    EXPECT_EQ(clc.downloadRestart, 1);
    EXPECT_STREQ(Cvar_StringOf("cl_downloadName"), "main/extra.pk3");
    EXPECT_STREQ(Cvar_StringOf("com_missingFiles"), "untouched");
    const std::string out = TakeOutput();
    const std::string need = "Need paks: @main/extra.pk3@main/extra.pk3\n";
    ASSERT_NE(out.find(need), std::string::npos) << out;
    EXPECT_EQ(out.find(need, out.find(need) + 1), std::string::npos) << out;

    CL_DropConnection(0);
    zaln::test::OpenLoopbackConnection(CONN_CONNECTED);
    Cvar_ForceSet("cl_allowDownload", "0");
    before = clc.reliableSequence;
    zaln::test::ErrorOf([] { CL_BuildDownloadList(); });
    for (const std::string &command : zaln::test::CommandsSince(before)) EXPECT_NE(command.rfind("download", 0), 0u);
    EXPECT_NE(cls.state, CONN_CONNECTED);
    EXPECT_EQ(clc.downloadRestart, 0);
    FS_SetPureReferencedList("", "");
    CL_DropConnection(0);
}

// A server silent past cl_timeout for five frames is still waited for; the
// sixth frame prints the time-out and disconnects, without an error text.
TEST_F(SinglePlayerClient, TimeOutIsPrintedOnTheSixthFrame) {
    Disconnected();
    zaln::test::OpenLoopbackConnection(CONN_CONNECTED);
    Cvar_ForceSet("cl_timeout", "1");
    Cvar_ForceSet("com_errorMessage", "unchanged");
    clc.lastPacketTime = cls.realTime - 1001;
    for (int frame = 1; frame <= 5; frame++) {
        CL_RunFrame(1);
        ASSERT_EQ(cls.state, CONN_CONNECTED) << frame;
    }
    TakeOutput();
    CL_RunFrame(1);
    EXPECT_EQ(cls.state, CONN_DISCONNECTED);
    EXPECT_NE(TakeOutput().find("\nServer connection timed out.\n"), std::string::npos);
    EXPECT_STREQ(Cvar_StringOf("com_errorMessage"), "unchanged");
    Cvar_ForceSet("cl_timeout", "200");
}

// A map start silences the program at once, connected or not; a disconnect
// stops the sounds but does not mute the device, so the menus are heard.
TEST_F(SinglePlayerClient, MapStartSilencesAndDisconnectLeavesTheSoundOn) {
    ASSERT_EQ(snd_started, 1);
    Disconnected();
    S_FadeMasterVolume(1.0f, 0);
    Execute("map sample");   // not connected: a new connection
    EXPECT_EQ(S_MasterFadeVolume(), 0.0f);
    ASSERT_TRUE(FramesUntil([] { return cls.state == CONN_ACTIVE; }, 20));
    S_FadeMasterVolume(1.0f, 0);
    Execute("map sample");   // connected to the local server: a map change
    EXPECT_EQ(cls.state, CONN_CONNECTED);
    EXPECT_EQ(S_MasterFadeVolume(), 0.0f);
    ASSERT_TRUE(FramesUntil([] { return cls.state == CONN_ACTIVE; }, 20));

    snd_muted = 0;
    CL_DropConnection(1);
    EXPECT_EQ(snd_muted, 0);
    for (const mixChannel_t &channel : snd_channels) EXPECT_EQ(channel.sound, nullptr);
    Execute("killserver");
}

// The sample game ends when the player reaches the trigger of room C. The
// frame of that error leaves the client disconnected; the next client
// frame opens the end-of-game menu, which stays until a key leads back to
// the main menu.
TEST_F(SinglePlayerClient, EndOfTheGameOpensTheEndMenuOnTheNextFrame) {
    Execute("map sample");
    ASSERT_TRUE(FramesUntil([] { return cls.state == CONN_ACTIVE; }, 20));
    netPlayerState_t &player = SV_GameClientNum(0)->ps;
    player.origin[0] = 1280;
    player.origin[1] = 830;
    bool ended = false;
    for (int frame = 0; frame < 500 && !ended; frame++) {
        zaln::test::RunFrames(1, 20);
        ended = Cvar_IntegerOf("sv_running") == 0;
    }
    ASSERT_TRUE(ended) << TakeOutput();
    EXPECT_EQ(cls.state, CONN_DISCONNECTED);
    // The hunk was cleared without a server: the collision map on it is
    // gone too, so the next load of the same map reads its file again.
    EXPECT_EQ(CM_InlineModelCount(), 0);
    ASSERT_TRUE(CL_UiLoaded());
    EXPECT_EQ(ActiveMenu(), UIMENU_CLOSED);

    zaln::test::RunFrames(1, 20);
    EXPECT_EQ(ActiveMenu(), UIMENU_ENDGAME);
    EXPECT_NE(TakeOutput().find("ui: end of game\n"), std::string::npos);
    EXPECT_TRUE(Key_GetCatchers() & CATCHER_UI);
    zaln::test::RunFrames(10, 20);
    EXPECT_EQ(ActiveMenu(), UIMENU_ENDGAME);

    CL_UiCall(UIENTRY_KEY_EVENT, K_ENTER, 1);
    EXPECT_EQ(ActiveMenu(), UIMENU_FRONT);
}

}  // namespace
