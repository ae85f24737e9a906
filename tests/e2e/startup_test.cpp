// Start-up without any display server to reach.
#include <gtest/gtest.h>

#include <csignal>

#include "tests/e2e/program.hpp"

namespace {

using namespace std::chrono_literals;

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
        rig::Process program = e2e::start(environment);
        auto ending = program.wait(10s);
        ASSERT_TRUE(ending.has_value());
        EXPECT_FALSE(ending->exited);
        EXPECT_EQ(ending->signal, SIGABRT);
        std::string err = program.err();
        EXPECT_NE(err.find("Create event loop"), std::string::npos) << err;
        EXPECT_NE(err.find("neither WAYLAND_DISPLAY nor WAYLAND_SOCKET nor DISPLAY is set."), std::string::npos)
            << err;
        EXPECT_EQ(err.find("Error: "), std::string::npos) << err;
        EXPECT_EQ(program.out(), e2e::expected_stdout());
    }
}

}  // namespace
