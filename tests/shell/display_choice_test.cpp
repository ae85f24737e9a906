/*
 * Checks how choose_display picks a display server from three environment-style variables, feeding
 * it a lookup over a map instead of the real environment. A table of cases covers the order of
 * priority (WAYLAND_DISPLAY, then WAYLAND_SOCKET, then DISPLAY), empty values, and values that are
 * not well-formed UTF-8, which the expected results treat like unset ones. Each case either
 * expects a particular server or expects the failure with one fixed message.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "toolkit/shell/display.hpp"

namespace {

using toolkit::shell::DisplayServer;
using Variables = std::map<std::string, std::string>;

// Wraps the map as the lookup callback: a missing name yields nullopt, so the chooser sees it as
// unset, while a present name yields its value even when that value is empty.
runtime::Result<DisplayServer, std::string> choose(const Variables& variables) {
    return toolkit::shell::choose_display([&](const char* name) -> std::optional<std::string> {
        auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
    });
}

struct Case {
    const char* what;
    Variables variables;
    std::optional<DisplayServer> expected;  // none: no server can be chosen
};

TEST(DisplayChoice, FollowsTheOrderOfTheThreeVariables) {
    const Case cases[] = {
        {"nothing set", {}, std::nullopt},
        {"all three empty", {{"WAYLAND_DISPLAY", ""}, {"WAYLAND_SOCKET", ""}, {"DISPLAY", ""}}, std::nullopt},
        {"X11 only", {{"DISPLAY", ":0"}}, DisplayServer::X11},
        {"empty Wayland name falls to X11", {{"WAYLAND_DISPLAY", ""}, {"DISPLAY", ":0"}}, DisplayServer::X11},
        {"both set: Wayland", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}, DisplayServer::WaylandDisplay},
        {"name before socket", {{"WAYLAND_DISPLAY", "wayland-1"}, {"WAYLAND_SOCKET", "3"}},
         DisplayServer::WaylandDisplay},
        {"socket alone", {{"WAYLAND_SOCKET", "3"}, {"DISPLAY", ":0"}}, DisplayServer::WaylandSocket},
        {"socket after an empty name", {{"WAYLAND_DISPLAY", ""}, {"WAYLAND_SOCKET", "3"}},
         DisplayServer::WaylandSocket},
        {"multibyte UTF-8 is text", {{"WAYLAND_DISPLAY", "w\xC3\xA4yland"}}, DisplayServer::WaylandDisplay},
        {"invalid byte counts as unset", {{"WAYLAND_DISPLAY", "way\xFFland"}, {"DISPLAY", ":0"}}, DisplayServer::X11},
        {"overlong form counts as unset", {{"WAYLAND_DISPLAY", "\xC0\xAF"}, {"DISPLAY", ":0"}}, DisplayServer::X11},
        {"surrogate counts as unset", {{"WAYLAND_SOCKET", "\xED\xA0\x80"}, {"DISPLAY", ":0"}}, DisplayServer::X11},
        {"truncated sequence counts as unset", {{"WAYLAND_DISPLAY", "w\xE2\x82"}, {"DISPLAY", ":0"}},
         DisplayServer::X11},
        {"invalid DISPLAY alone", {{"DISPLAY", ":\x80"}}, std::nullopt},
    };
    // SCOPED_TRACE labels every failing assertion in this iteration with the case's description,
    // since all cases share the same assertions.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        auto chosen = choose(test.variables);
        if (test.expected) {
            // ASSERT ends the whole test before value() is read from a failed result, so the
            // remaining cases are skipped after such a failure.
            ASSERT_TRUE(chosen.ok());
            EXPECT_EQ(chosen.value(), *test.expected);
        } else {
            ASSERT_FALSE(chosen.ok());
            // Every failing case expects this same message, including the one where only an
            // invalid DISPLAY is given, so an invalid value is reported as if unset.
            EXPECT_EQ(chosen.error(), "neither WAYLAND_DISPLAY nor WAYLAND_SOCKET nor DISPLAY is set.");
        }
    }
}

}  // namespace
