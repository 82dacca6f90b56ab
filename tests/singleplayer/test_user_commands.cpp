// The single-player program's user commands on their whole way: the client
// and the server of one process play the sample map over the loopback, and
// the values the client game sets with its call 73 arrive in the server's
// copy of the player's command as they were given, the third of them with
// all 16 bits.
#include <gtest/gtest.h>

#include "client/cl_local.h"
#include "server/server_local.h"
#include "tests/client/client_fixture.h"
#include "tests/shim/shim.h"

using zaln::test::Execute;
using zaln::test::FramesUntil;

namespace {

// Call 73 as the client game makes it: two values, the mouse scale and the
// third value.
void SetModuleValues(int a1, int a2, float scale, int a4) {
    vmWord_t args[VM_SYSCALL_WORDS] = {73, VM_ToWord(a1), VM_ToWord(a2), VM_ToWord(scale), VM_ToWord(a4)};
    ASSERT_EQ(CL_DispatchCgameCall(args), 0);
}

TEST(SinglePlayerUserCommands, TheClientGameValuesReachTheServer) {
    zaln::test::StartLocalGameCore(zaln::test::PrivateFolder() / "spcmd");
    Execute("map sample");
    ASSERT_TRUE(FramesUntil([] { return cls.state == CONN_ACTIVE; }));
    ASSERT_TRUE(FramesUntil([] { return cl.snap.messageNum > 3; }));
    serverClient_t &player = svs.clients[0];
    ASSERT_EQ(player.state, CS_ACTIVE);

    // The sample client game sets its own values while it draws each
    // frame: the values of the call made here go into the command built in
    // the next frame, which the server reads in the frame after.
    const int first = cl.cmdNumber;
    SetModuleValues(0x1A5, 7, 1.0f, 300);
    zaln::test::RunFrames(1, 20);
    ASSERT_EQ(cl.cmdNumber, first + 1);
    const userCmd_t &sent = cl.cmds[cl.cmdNumber & (CL_CMD_BACKUP - 1)];
    EXPECT_EQ(sent.moduleValue1, 0xA5);
    EXPECT_EQ(sent.moduleValue2, 7);
    EXPECT_EQ(sent.moduleValue3, 300);
    zaln::test::RunFrames(1, 20);
    EXPECT_EQ(player.lastUsercmd.serverTime, sent.serverTime);
    EXPECT_EQ(player.lastUsercmd.moduleValue1, 0xA5);
    EXPECT_EQ(player.lastUsercmd.moduleValue2, 7);
    EXPECT_EQ(player.lastUsercmd.moduleValue3, 300);
    Execute("killserver");
}

}  // namespace
