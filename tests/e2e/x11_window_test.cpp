// The program on an X11 desktop: Xvfb with openbox, one server for all tests.
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

#include "tests/e2e/program.hpp"

namespace {

using namespace std::chrono_literals;

// One Xvfb with openbox serves every test of the suite: SetUpTestSuite creates it and
// TearDownTestSuite destroys it. Each test starts its own program against it, finds that program's
// window by process id, and ends it through close_and_expect_success.
class X11Window : public testing::Test {
protected:
    static void SetUpTestSuite() { server = std::make_unique<rig::Xvfb>(); }
    static void TearDownTestSuite() { server.reset(); }

    // The base environment comes first, then DISPLAY for the shared server, then `extra`. Because
    // `extra` is applied last, a case can override any name, DISPLAY included.
    static rig::Environment environment(const rig::Environment& extra = {}) {
        rig::Environment environment = rig::base_environment();
        environment["DISPLAY"] = server->display();
        for (const auto& [name, value] : extra) environment[name] = value;
        return environment;
    }

    // Closes the window as the desktop does and expects a clean exit.
    static void close_and_expect_success(rig::Process& program, unsigned long window) {
        server->send_delete_window(window);
        // The 10 s limit guards against a hang. An ASSERT inside this void helper returns only
        // from the helper, so the calling test still runs its own later checks.
        auto ending = program.wait(10s);
        ASSERT_TRUE(ending.has_value()) << "the program did not end on WM_DELETE_WINDOW";
        EXPECT_TRUE(ending->exited) << "ended by signal " << ending->signal << ": " << program.err();
        EXPECT_EQ(ending->status, 0);
    }

    static inline std::unique_ptr<rig::Xvfb> server;
};

TEST_F(X11Window, ShowsTheTitleAndTaglineAndClosesWithSuccess) {
    rig::Process program = e2e::start(environment());
    auto window = server->find_window(program.pid());
    ASSERT_TRUE(window.has_value()) << program.err();

    rig::WindowInfo info = server->info(*window);
    EXPECT_EQ(info.title, "Blunderhaus Nitwitzer 11");
    EXPECT_EQ(info.width, 330u);
    EXPECT_EQ(info.height, 60u);

    // Not resizable: the size hints pin it, and the window manager offers
    // neither resizing nor maximising; decorated: it has a frame.
    std::string hints = server->property(*window, "WM_NORMAL_HINTS");
    // `hints` is the property in xprop's text form, so these are substring searches on its
    // wording. A minimum and maximum both equal to 330 by 60 leave no size to resize to.
    EXPECT_NE(hints.find("minimum size: 330 by 60"), std::string::npos) << hints;
    EXPECT_NE(hints.find("maximum size: 330 by 60"), std::string::npos) << hints;
    std::string actions = server->property(*window, "_NET_WM_ALLOWED_ACTIONS");
    EXPECT_NE(actions.find("_NET_WM_ACTION_CLOSE"), std::string::npos) << actions;
    EXPECT_NE(actions.find("_NET_WM_ACTION_MINIMIZE"), std::string::npos) << actions;
    // Searching without the prefix catches both EWMH maximise actions,
    // _NET_WM_ACTION_MAXIMIZE_HORZ and _NET_WM_ACTION_MAXIMIZE_VERT.
    EXPECT_EQ(actions.find("MAXIMIZE"), std::string::npos) << actions;
    EXPECT_EQ(actions.find("_NET_WM_ACTION_RESIZE"), std::string::npos) << actions;
    // All-zero extents would mean no frame. The text compared against includes xprop's trailing
    // newline, so it must match exactly.
    EXPECT_NE(server->property(*window, "_NET_FRAME_EXTENTS"), "_NET_FRAME_EXTENTS = 0, 0, 0, 0\n");

    // The glyph rows it returns are not needed here; only the pixel checks inside it matter.
    e2e::check_window_pixels(server->screenshot(*window), 1);

    close_and_expect_success(program, *window);
    EXPECT_EQ(program.out(), e2e::expected_stdout());
    EXPECT_EQ(program.err(), "");
}

// No position is requested: the desktop places the window. xprop names
// USPosition and PPosition "user specified location" and "program specified
// location".
TEST_F(X11Window, TheNormalHintsRequestNoPosition) {
    rig::Process program = e2e::start(environment());
    auto window = server->find_window(program.pid());
    ASSERT_TRUE(window.has_value()) << program.err();
    std::string hints = server->property(*window, "WM_NORMAL_HINTS");
    EXPECT_NE(hints.find("minimum size: 330 by 60"), std::string::npos) << hints;
    // One search for the shared suffix rules out both flags at once.
    EXPECT_EQ(hints.find("specified location"), std::string::npos) << hints;
    close_and_expect_success(program, *window);
}

TEST_F(X11Window, OpensOnX11WhateverElseTheEnvironmentHolds) {
    struct Case {
        const char* what;
        rig::Environment extra;
        std::vector<std::string> arguments;
    };
    // Each case runs a fresh program with the shared DISPLAY. The Wayland and SDL variables are
    // empty, not valid text, or force a driver, and the arguments are arbitrary. In every case the
    // window must still appear on X11 with the usual output.
    const Case cases[] = {
        {"empty WAYLAND_DISPLAY", {{"WAYLAND_DISPLAY", ""}}, {}},
        {"WAYLAND_DISPLAY not valid text", {{"WAYLAND_DISPLAY", "wayland-\xFF"}}, {}},
        {"empty WAYLAND_SOCKET", {{"WAYLAND_DISPLAY", ""}, {"WAYLAND_SOCKET", ""}}, {}},
        {"inherited SDL driver choice", {{"SDL_VIDEODRIVER", "wayland"}}, {}},
        {"arguments of any kind", {}, {"--help", "-v", "", "extra argument", "--display=:99"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // The arguments go to the program after its own name; the cases that give none pass an
        // empty list.
        rig::Process program = e2e::start(environment(test.extra), test.arguments);
        auto window = server->find_window(program.pid());
        ASSERT_TRUE(window.has_value()) << program.err();
        EXPECT_EQ(server->info(*window).title, "Blunderhaus Nitwitzer 11");
        close_and_expect_success(program, *window);
        EXPECT_EQ(program.out(), e2e::expected_stdout());
        EXPECT_EQ(program.err(), "");
    }
}

TEST_F(X11Window, RunsAsUsualWithStandardOutputClosed) {
    // Standard output is closed rather than redirected, so program.out() is not checked; only the
    // window, the clean exit and an empty standard error are.
    rig::Process program = e2e::start(environment(), {}, rig::Stdout::Closed);
    auto window = server->find_window(program.pid());
    ASSERT_TRUE(window.has_value()) << program.err();
    close_and_expect_success(program, *window);
    EXPECT_EQ(program.err(), "");
}

TEST_F(X11Window, StandardOutputWithoutReaderIsFatalBeforeAnyWindow) {
    // Every write to a pipe nobody reads fails with "Broken pipe". The run must end by SIGABRT,
    // not by exiting, with that failure reported on standard error.
    rig::Process program = e2e::start(environment(), {}, rig::Stdout::PipeWithoutReader);
    auto ending = program.wait(10s);
    ASSERT_TRUE(ending.has_value());
    EXPECT_FALSE(ending->exited);
    EXPECT_EQ(ending->signal, SIGABRT);
    EXPECT_NE(program.err().find("failed printing to stdout: Broken pipe"), std::string::npos) << program.err();
    // No "Error: " prefix keeps this fatal stop apart from the status-1 error report seen in the
    // GPU tests.
    EXPECT_EQ(program.err().find("Error: "), std::string::npos);
    // The window query runs after the process has ended: no window of that process id exists.
    EXPECT_FALSE(server->has_window(program.pid()));
}

TEST_F(X11Window, UnreachableWaylandIsFatalWithoutTryingX11) {
    // DISPLAY still names the working Xvfb. Only WAYLAND_DISPLAY, pointing at no server, decides
    // the outcome.
    rig::Process program = e2e::start(environment({{"WAYLAND_DISPLAY", "no-such-wayland-display"}}));
    auto ending = program.wait(10s);
    // A timeout here would mean an X11 window had opened and the program was waiting to be closed.
    ASSERT_TRUE(ending.has_value()) << "the program fell back to X11";
    EXPECT_FALSE(ending->exited);
    EXPECT_EQ(ending->signal, SIGABRT);
    std::string err = program.err();
    EXPECT_NE(err.find("Create event loop"), std::string::npos) << err;
    EXPECT_EQ(err.find("Error: "), std::string::npos) << err;
    EXPECT_FALSE(server->has_window(program.pid()));
    // Standard output is already complete, so it is printed before the event loop is created.
    EXPECT_EQ(program.out(), e2e::expected_stdout());
}

}  // namespace
