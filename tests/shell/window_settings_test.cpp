/*
 * Pins the settings record returned by window_settings(): the window group's fields and the
 * renderer group's fonts, default font and text size. It also checks that each call returns a new,
 * equal record rather than one shared object that a caller could alter.
 */
#include <gtest/gtest.h>

#include <variant>

#include "src/window/settings.hpp"

namespace {

TEST(WindowSettings, WindowGroupHoldsTheProgramsValues) {
    const toolkit::WindowSettings window = window_settings().window;
    EXPECT_EQ(window.id, std::nullopt);
    // The extra parentheses keep the comma inside the braced initializer from splitting the
    // macro's arguments.
    EXPECT_EQ(window.size, (toolkit::Size{330.0f, 60.0f}));
    EXPECT_TRUE(std::holds_alternative<toolkit::DefaultPosition>(window.position));
    EXPECT_EQ(window.min_size, std::nullopt);
    EXPECT_EQ(window.max_size, std::nullopt);
    EXPECT_TRUE(window.visible);
    EXPECT_FALSE(window.resizable);
    EXPECT_TRUE(window.decorations);
    EXPECT_FALSE(window.transparent);
    EXPECT_EQ(window.level, toolkit::Level::Normal);
    EXPECT_EQ(window.icon, std::nullopt);
    EXPECT_EQ(window.application_id, "");
    EXPECT_TRUE(window.exit_on_close_request);
}

TEST(WindowSettings, RendererGroupHoldsTheProgramsValues) {
    const toolkit::Settings settings = window_settings();
    EXPECT_TRUE(settings.fonts.empty());
    EXPECT_EQ(settings.default_font.family, toolkit::Font::Family::SansSerif);
    EXPECT_EQ(settings.default_font.weight, 400);
    EXPECT_EQ(settings.default_font.stretch, toolkit::Font::Stretch::Normal);
    EXPECT_EQ(settings.default_font.style, toolkit::Font::Style::Normal);
    EXPECT_EQ(settings.default_text_size, 16.0f);
    EXPECT_EQ(settings.antialiasing, std::nullopt);
}

TEST(WindowSettings, EveryCallGivesAnEqualNewRecord) {
    toolkit::Settings first = window_settings();
    // Changing the returned copy must not reach later calls: the inequality shows the change
    // stayed in this copy, and the next check shows two fresh calls still agree.
    first.window.application_id = "changed";
    first.fonts.push_back({1, 2, 3});
    EXPECT_NE(first, window_settings());
    EXPECT_EQ(window_settings(), window_settings());
}

}  // namespace
