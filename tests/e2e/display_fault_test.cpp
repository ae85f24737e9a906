// The program on a display server that fails it: one that never answers its
// connection.
#include <gtest/gtest.h>
#include <signal.h>

#include "tests/e2e/program.hpp"

namespace {

using namespace std::chrono_literals;
using Kind = rig::SilentDisplay::Kind;

const char* name_of(Kind kind) { return kind == Kind::Wayland ? "Wayland" : "X11"; }

// The window shell waits for the server's first answer inside its start-up;
// SIGINT and SIGTERM must still end the program there.
TEST(DisplayThatNeverAnswers, SigintAndSigtermEndTheProgramWhileItWaits) {
    for (Kind kind : {Kind::Wayland, Kind::X11}) {
        for (int sig : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(std::string(name_of(kind)) + ", signal " + std::to_string(sig));
            rig::SilentDisplay display(kind);
            rig::Process program = e2e::start(rig::merged(rig::base_environment(), display.environment()));
            ASSERT_TRUE(display.wait_for_client(10s)) << "the program never connected: " << program.err();
            ASSERT_EQ(::kill(program.pid(), sig), 0);
            auto ending = program.wait(10s);
            ASSERT_TRUE(ending.has_value()) << "the signal did not end the program";
            EXPECT_FALSE(ending->exited) << "status " << ending->status << ": " << program.err();
            EXPECT_EQ(ending->signal, sig);
            EXPECT_EQ(program.out(), e2e::expected_stdout());
        }
    }
}

}  // namespace
