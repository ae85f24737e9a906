// The program on display servers that fail it: one that never answers its
// connection, and one that goes away while the window is open.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <optional>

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

// A desktop of either kind whose server can be killed while the program's
// window is open.
class Desktop {
public:
    explicit Desktop(Kind kind) {
        if (kind == Kind::X11) {
            xvfb_ = std::make_unique<rig::Xvfb>(rig::WindowManager::Absent);
            maps_ = std::make_unique<rig::MapWatcher>(*xvfb_);
        } else {
            sway_ = std::make_unique<rig::Sway>();
        }
    }

    rig::Environment environment() const { return xvfb_ ? xvfb_->environment() : sway_->environment(); }

    // Whether the program's window was shown and its first frame drawn: the
    // program then waits for window events.
    bool shows_drawn_window(pid_t pid) {
        if (sway_) return sway_->find_window(pid).has_value() && !sway_->screenshot(pid).rgb.empty();
        std::optional<unsigned long> window = maps_->wait_for_map(10s);
        return window.has_value() && !xvfb_->screenshot(*window).rgb.empty();
    }

    void kill_server() {
        maps_.reset();
        xvfb_.reset();
        sway_.reset();
    }

private:
    std::unique_ptr<rig::Xvfb> xvfb_;
    std::unique_ptr<rig::MapWatcher> maps_;
    std::unique_ptr<rig::Sway> sway_;
};

TEST(DisplayThatGoesAway, IsAFatalReportOfTheFailedWaitForWindowEvents) {
    for (Kind kind : {Kind::Wayland, Kind::X11}) {
        SCOPED_TRACE(name_of(kind));
        Desktop desktop(kind);
        rig::Process program = e2e::start(rig::merged(rig::base_environment(), desktop.environment()));
        ASSERT_TRUE(desktop.shows_drawn_window(program.pid())) << program.err();
        desktop.kill_server();
        auto ending = program.wait(10s);
        ASSERT_TRUE(ending.has_value()) << "the program outlived its display server";
        EXPECT_FALSE(ending->exited) << "status " << ending->status << ": " << program.err();
        EXPECT_EQ(ending->signal, SIGABRT);
        EXPECT_TRUE(program.err().starts_with("fatal error: Wait for window events: ")) << program.err();
        EXPECT_EQ(program.err().find("Error: "), std::string::npos) << program.err();
        EXPECT_EQ(program.out(), e2e::expected_stdout());
    }
}

}  // namespace
