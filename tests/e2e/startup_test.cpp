// Start-up without any display server to reach.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "tests/e2e/program.hpp"

namespace {

using namespace std::chrono_literals;

// Runs the program on `environment`, which reaches no display, and checks
// that it stopped fatally before any window, with all of its standard output
// printed; gives its standard error.
std::string fatal_stop_before_window(const rig::Environment& environment) {
    rig::Process program = e2e::start(environment);
    auto ending = program.wait(10s);
    EXPECT_TRUE(ending.has_value()) << "still running";
    if (ending) {
        EXPECT_FALSE(ending->exited);
        EXPECT_EQ(ending->signal, SIGABRT);
    }
    std::string err = program.err();
    EXPECT_EQ(err.find("Error: "), std::string::npos) << err;
    EXPECT_EQ(program.out(), e2e::expected_stdout());
    return err;
}

TEST(StartupWithoutDisplay, NoDisplayVariableIsFatalWithTheShellsReport) {
    struct Case {
        const char* what;
        rig::Environment extra;
    };
    const Case cases[] = {
        {"none set", {}},
        {"all empty", {{"WAYLAND_DISPLAY", ""}, {"WAYLAND_SOCKET", ""}, {"DISPLAY", ""}}},
        {"none valid text", {{"WAYLAND_DISPLAY", "\xC0\xAF"}, {"WAYLAND_SOCKET", "\xFF"}, {"DISPLAY", ":\x80"}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        rig::Environment environment = rig::base_environment();
        environment.insert(test.extra.begin(), test.extra.end());
        std::string err = fatal_stop_before_window(environment);
        EXPECT_NE(err.find("Create event loop"), std::string::npos) << err;
        EXPECT_NE(err.find("neither WAYLAND_DISPLAY nor WAYLAND_SOCKET nor DISPLAY is set."), std::string::npos)
            << err;
    }
}

// A WAYLAND_SOCKET that names no usable connection is fatal like an
// unreachable server: the same report, before any window.
TEST(StartupWithoutDisplay, UnusableWaylandSocketIsFatalWithTheShellsReport) {
    struct Case {
        const char* what;
        const char* value;
    };
    const Case cases[] = {
        {"not a number", "wayland-0"},
        {"a descriptor that is not open", "99"},
        {"standard output, a plain file", "1"},
        {"standard input, the null device", "0"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        rig::Environment environment = rig::base_environment();
        environment["WAYLAND_SOCKET"] = test.value;
        std::string err = fatal_stop_before_window(environment);
        EXPECT_TRUE(err.starts_with("fatal error: Create event loop: OsError { ")) << err;
    }
}

}  // namespace
