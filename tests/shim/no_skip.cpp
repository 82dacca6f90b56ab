// Every test binary of the suite links this file: a case that reports itself
// skipped fails instead. A skip there hides a part that is missing (a suite
// whose set-up could not find the sample game module skips every case), and
// CTest, which the discovery of the cases tells to count a case that prints
// "[  SKIPPED ]" as skipped whatever else is asked of it, would still report
// every test as passed. The failure is added when the case ends, before the
// result is printed, so neither the printed result nor the exit code says
// "skipped".
#include <gtest/gtest.h>

#include <string>

namespace {

class SkippedCaseFails : public ::testing::EmptyTestEventListener {
public:
    void OnTestEnd(const ::testing::TestInfo &info) override {
        // A suite's set-up that skips lets its cases run on without what
        // it found missing: they fail too.
        const ::testing::TestSuite *suite = ::testing::UnitTest::GetInstance()->current_test_suite();
        const ::testing::TestResult *suiteResult = suite ? &suite->ad_hoc_test_result() : nullptr;
        const bool suiteSkipped = suiteResult && suiteResult->Skipped();
        if (!info.result()->Skipped() && !suiteSkipped) return;
        std::string reasons;
        for (const ::testing::TestResult *result : {suiteResult, info.result()}) {
            for (int i = 0; result && i < result->total_part_count(); i++) {
                const ::testing::TestPartResult &part = result->GetTestPartResult(i);
                if (part.skipped() && part.message()[0]) reasons += std::string("\n") + part.message();
            }
        }
        ADD_FAILURE() << info.test_suite_name() << "." << info.name()
                      << " was skipped, and no case of this suite may pass by skipping" << reasons;
    }
};

// GoogleTest tells the listeners of a case's end in the reverse of their
// order: appended after the printer, this one sees the end first, and the
// printer then prints the case as failed.
const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new SkippedCaseFails);
    return true;
}();

}  // namespace
