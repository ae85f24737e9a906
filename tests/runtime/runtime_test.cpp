#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "runtime/console.hpp"
#include "runtime/fatal.hpp"
#include "runtime/result.hpp"

namespace {

struct Oops {
    int code;
};
std::string diagnostic(const Oops& oops) { return "Oops(" + std::to_string(oops.code) + ")"; }

runtime::Result<int, Oops> half(int n) {
    if (n % 2 != 0) return runtime::Failure{Oops{n}};
    return n / 2;
}

TEST(Fatal, ReportsMessageAndErrorThenAborts) {
    EXPECT_EXIT(runtime::fatal("Create event loop", "no display"), testing::KilledBySignal(SIGABRT),
                "^fatal error: Create event loop: no display\n$");
}

TEST(Fatal, ExpectUnwrapsOrNamesTheError) {
    EXPECT_EQ(runtime::expect(half(8), "halving"), 4);
    EXPECT_EXIT(runtime::expect(half(7), "halving"), testing::KilledBySignal(SIGABRT),
                "fatal error: halving: Oops\\(7\\)");
}

TEST(Print, FailedWriteToPipeWithoutReaderIsFatal) {
    EXPECT_EXIT(
        {
            runtime::prepare_standard_streams();
            int fds[2];
            if (pipe(fds) != 0) _exit(3);
            close(fds[0]);
            dup2(fds[1], STDOUT_FILENO);
            runtime::print("line\n");
            _exit(0);
        },
        testing::KilledBySignal(SIGABRT), "fatal error: failed printing to stdout: Broken pipe");
}

}  // namespace
