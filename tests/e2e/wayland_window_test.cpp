// The program on a Wayland desktop: headless sway, one server for all tests.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <memory>

#include "tests/e2e/program.hpp"

namespace {

using namespace std::chrono_literals;

class WaylandWindow : public testing::Test {
protected:
    static void SetUpTestSuite() { server = std::make_unique<rig::Sway>(1); }
    static void TearDownTestSuite() { server.reset(); }
    void TearDown() override { server->set_scale(1); }

    static rig::Environment environment(const rig::Environment& extra = {}) {
        rig::Environment environment = rig::base_environment();
        for (const auto& [name, value] : server->environment()) environment[name] = value;
        for (const auto& [name, value] : extra) environment[name] = value;
        return environment;
    }

    static void close_and_expect_success(rig::Process& program) {
        server->kill_window(program.pid());
        auto ending = program.wait(10s);
        ASSERT_TRUE(ending.has_value()) << "the program did not end on the close request";
        EXPECT_TRUE(ending->exited) << "ended by signal " << ending->signal << ": " << program.err();
        EXPECT_EQ(ending->status, 0);
    }

    // Starts the program, checks its window and pixels at `scale`, closes
    // it; gives the glyph rows.
    static std::vector<e2e::InkRun> show_and_close(int scale) {
        rig::Process program = e2e::start(environment());
        auto window = server->find_window(program.pid());
        EXPECT_TRUE(window.has_value()) << program.err();
        if (!window) return {};
        EXPECT_EQ(window->title, "Blunderhaus Nitwitzer 11");
        EXPECT_EQ(window->width, 330u);
        EXPECT_EQ(window->height, 60u);
        auto runs = e2e::check_window_pixels(server->screenshot(program.pid()), scale);
        close_and_expect_success(program);
        EXPECT_EQ(program.out(), e2e::expected_stdout());
        EXPECT_EQ(program.err(), "");
        return runs;
    }

    static inline std::unique_ptr<rig::Sway> server;
};

TEST_F(WaylandWindow, ShowsTheTitleAndTaglineAndClosesWithSuccess) { show_and_close(1); }

// Fixed-size windows float in sway instead of being tiled to the output's
// size; even a forced resize of its container leaves the window's own size.
TEST_F(WaylandWindow, TheWindowStaysAt330By60) {
    rig::Process program = e2e::start(environment());
    auto shown = server->find_window(program.pid());
    ASSERT_TRUE(shown.has_value()) << program.err();
    EXPECT_TRUE(shown->floating) << "sway tiles the window: it saw no fixed size";
    const std::string criteria = "[pid=" + std::to_string(program.pid()) + "]";
    server->swaymsg({criteria, "resize", "set", "500", "200"});
    auto window = server->find_window(program.pid());
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->width, 330u);
    EXPECT_EQ(window->height, 60u);
    close_and_expect_success(program);
}

TEST_F(WaylandWindow, OutputScale2DoublesTheBufferAndTheLayout) {
    std::vector<e2e::InkRun> at_1 = show_and_close(1);
    server->set_scale(2);
    std::vector<e2e::InkRun> at_2 = show_and_close(2);
    ASSERT_EQ(at_1.size(), 2u);
    ASSERT_EQ(at_2.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "title" : "tagline");
        // Glyphs are rasterised at the physical size, so edges may move by a
        // pixel or two; the rows themselves scale by 2.
        EXPECT_NEAR(at_2[i].first_row, 2 * at_1[i].first_row, 3);
        EXPECT_NEAR(at_2[i].last_row, 2 * at_1[i].last_row + 1, 3);
    }
}

// A small novelty window must not keep the desktop from blanking or locking.
TEST_F(WaylandWindow, TheWindowDoesNotInhibitIdle) {
    rig::Process program = e2e::start(environment());
    ASSERT_TRUE(server->find_window(program.pid()).has_value()) << program.err();
    EXPECT_EQ(server->window_field(program.pid(), "inhibit_idle"), "false");
    close_and_expect_success(program);
}

// SDL makes both a signal and a lost compositor a quit event: a signal still
// ends the run as a close does.
TEST_F(WaylandWindow, SigintAndSigtermCloseTheWindowWithSuccess) {
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE("signal " + std::to_string(sig));
        rig::Process program = e2e::start(environment());
        ASSERT_TRUE(server->find_window(program.pid()).has_value()) << program.err();
        // Drawn: the run is in its event loop.
        ASSERT_FALSE(server->screenshot(program.pid()).rgb.empty());
        ASSERT_EQ(::kill(program.pid(), sig), 0);
        auto ending = program.wait(10s);
        ASSERT_TRUE(ending.has_value());
        EXPECT_TRUE(ending->exited && ending->status == 0)
            << "status " << ending->status << ", signal " << ending->signal << ": " << program.err();
        EXPECT_EQ(program.err(), "");
        EXPECT_EQ(program.out(), e2e::expected_stdout());
    }
}

TEST_F(WaylandWindow, WaylandWinsOverX11) {
    // DISPLAY names a server that does not exist: only Wayland can work.
    rig::Process program = e2e::start(environment({{"DISPLAY", ":4095"}}));
    ASSERT_TRUE(server->find_window(program.pid()).has_value()) << program.err();
    close_and_expect_success(program);
}

}  // namespace
