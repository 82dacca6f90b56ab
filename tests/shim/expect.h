// Expecting an engine error from a piece of test code (GoogleTest only).
// Errors raised in quick succession escalate; each expected error is given
// its own moment on the fake clock first, and a fatal one is cleared
// afterwards so that the next case starts with no error in progress. The
// output printed on the way is taken; the error's message is returned.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/common.h"
#include "tests/shim/shim.h"

namespace zaln::test {

namespace detail {
template <class Error, class F, class OnCaught>
std::string ExpectRaised(F f, const char *missing, OnCaught onCaught) {
    AdvanceTime(1000);
    try {
        f();
    } catch (const Error &e) {
        onCaught(e);
        TakeOutput();
        return e.what();
    }
    ADD_FAILURE() << missing;
    return "";
}
}  // namespace detail

// Runs f, which must raise a drop error.
template <class F>
std::string ExpectDrop(F f) {
    return detail::ExpectRaised<zaln::EngineError>(f, "no drop error raised", [](const zaln::EngineError &e) {
        EXPECT_EQ(e.level(), ERRLVL_DROP);
    });
}

// Runs f, which must raise a fatal error (Sys_Error, which the shim throws).
template <class F>
std::string ExpectFatal(F f) {
    return detail::ExpectRaised<zaln::FatalError>(f, "no fatal error raised",
                                                  [](const zaln::FatalError &) { Com_ClearErrorState(); });
}

// Runs f, which must raise a non-fatal error, and then does with it what
// the frame's recovery point does: the game ends as the error's level asks.
// The error's message.
template <class F>
std::string RaiseAndRecover(F f) {
    try {
        f();
    } catch (const zaln::EngineError &e) {
        Com_RecoverFromError(e);
        return e.what();
    }
    ADD_FAILURE() << "no error raised";
    return "";
}

}  // namespace zaln::test
