// Linked into every test executable by quillora_add_test: after a run in which nothing failed
// and at least one case was skipped, prints one line that CTest's skip pattern matches, so the
// executable is reported as skipped instead of passed. A run with a failure never prints it, so
// a failure is never hidden behind a skip.
#include <gtest/gtest.h>

#include <cstdio>

namespace
{

class TSkipReport : public ::testing::EmptyTestEventListener
{
    void OnTestProgramEnd(const ::testing::UnitTest &Run) override
    {
        if (Run.Passed() && Run.skipped_test_count() > 0)
            std::printf("Quillora tests: %d skipped, %d passed, none failed\n", Run.skipped_test_count(),
                        Run.successful_test_count());
        std::fflush(stdout);
    }
};

// Registered before main runs; GoogleTest owns the listener from here on.
const bool Registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new TSkipReport);
    return true;
}();

} // namespace
