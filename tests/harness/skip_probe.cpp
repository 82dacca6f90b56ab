// Cases of the ways a case of the suite can end up skipped, for
// tests/harness/test_skips.cpp, which runs each alone under CTest. Linked
// as the suite's test binaries are, with tests/shim/no_skip.cpp.
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// A fixture whose set-up finds a part missing and skips.
class SkipsInSetUp : public ::testing::Test {
protected:
    void SetUp() override { GTEST_SKIP() << "the sample game module is missing"; }
};
TEST_F(SkipsInSetUp, Case) { SUCCEED(); }

// A suite whose set-up fails (a fixture file that is not there to copy):
// GoogleTest skips every case of it.
class SuiteSetUpThrows : public ::testing::Test {
protected:
    static void SetUpTestSuite() { throw std::runtime_error("cannot copy main/mogame_mp_x64.so"); }
};
TEST_F(SuiteSetUpThrows, Case) { SUCCEED(); }

class SuiteSetUpSkips : public ::testing::Test {
protected:
    static void SetUpTestSuite() { GTEST_SKIP() << "the sample map is missing"; }
};
TEST_F(SuiteSetUpSkips, Case) { SUCCEED(); }

TEST(SkipsInBody, Case) { GTEST_SKIP() << "no display"; }

TEST(Passes, Case) { EXPECT_EQ(1 + 1, 2); }

}  // namespace
