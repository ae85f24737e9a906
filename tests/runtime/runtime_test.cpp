/*
 * Checks the runtime's failure paths. fatal and a failed expect print "fatal error: <context>:
 * <error>" and abort, and print aborts when stdout's reader is gone. Death tests run each case in
 * a child process. ReportQueue keeps the lines that fit in order and replaces the overflow with
 * one count line.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "runtime/console.hpp"
#include "runtime/fatal.hpp"
#include "runtime/report_queue.hpp"
#include "runtime/result.hpp"
#include "tests/rig/full_pipe.hpp"

namespace {

struct Oops {
    int code;
};
// Gives the text expect prints for an Oops failure, as in "Oops(7)".
std::string diagnostic(const Oops& oops) { return "Oops(" + std::to_string(oops.code) + ")"; }

// An odd n fails and carries n: half(7) fails with Oops{7}, while half(8) gives 4.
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

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// On a descriptor that takes nothing, pushing never waits: the lines that
// fit come out in order once it is read, then one line counts the rest.
TEST(ReportQueue, LinesThatDoNotFitAreCountedInTheirPlace) {
    using namespace std::chrono_literals;
    constexpr size_t CAPACITY = 3;
    constexpr int PUSHED = 10;
    rig::FullPipe pipe;
    auto queue = runtime::ReportQueue::create(pipe.write_end(), CAPACITY);
    for (int i = 0; i < PUSHED; ++i) queue->push("line " + std::to_string(i) + "\n");
    // The pipe takes nothing, so the queue can't empty within 50 ms.
    EXPECT_FALSE(queue->flush(50ms));

    std::vector<std::string> lines = lines_of(pipe.drain());
    ASSERT_GE(lines.size(), 2u);
    // The writer may have taken the first line before the queue filled up.
    const size_t kept = lines.size() - 1;
    EXPECT_TRUE(kept == CAPACITY || kept == CAPACITY + 1) << kept;
    for (size_t i = 0; i < kept; ++i) EXPECT_EQ(lines[i], "line " + std::to_string(i));
    EXPECT_EQ(lines.back(),
              std::to_string(PUSHED - static_cast<int>(kept)) + " error lines dropped while standard error was full");
    // Draining freed the pipe, so the count line and any rest now go out.
    EXPECT_TRUE(queue->flush(1s));

    queue->push("after\n");
    EXPECT_EQ(pipe.drain(), "after\n");
}

}  // namespace
