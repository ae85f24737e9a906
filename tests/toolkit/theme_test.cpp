/*
 * Checks the three built-in palettes against fixed byte colours, checks contrast_ratio against
 * known colour pairs, and checks default_style. The rule under test is that text is kept only when
 * it reaches 7:1 contrast with the background; otherwise it becomes black or white.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "toolkit/theme.hpp"

namespace toolkit {
namespace {

// Splits 0xRRGGBB into bytes, and each cast keeps only the low eight bits: for 0x282A36 the shift
// by 8 gives 0x282A, which the cast turns into 0x2A.
Color hex(uint32_t rgb) {
    return Color::from_rgb8(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                            static_cast<uint8_t>(rgb));
}

TEST(Theme, BuiltInPalettesHaveTheirColoursAndOpaqueAlpha) {
    struct Case {
        Theme theme;
        uint32_t background;
        uint32_t text;
    };
    for (const Case& c : {Case{Theme::Light, 0xFFFFFF, 0x000000}, Case{Theme::Dark, 0x202225, 0xE5E5E5},
                          Case{Theme::Dracula, 0x282A36, 0xF8F8F2}}) {
        const Palette& colors = palette(c.theme);
        EXPECT_EQ(colors.background, hex(c.background)) << static_cast<int>(c.theme);
        EXPECT_EQ(colors.text, hex(c.text)) << static_cast<int>(c.theme);
        // Every palette colour must be fully opaque, not just the two compared above.
        for (const Color& color : {colors.background, colors.text, colors.primary, colors.success, colors.danger}) {
            EXPECT_EQ(color.a, 1.0f);
        }
    }
    const Palette& dracula = palette(Theme::Dracula);
    EXPECT_EQ(dracula.primary, hex(0xBD93F9));
    EXPECT_EQ(dracula.success, hex(0x50FA7B));
    EXPECT_EQ(dracula.danger, hex(0xFF5555));
    // Byte values divided by 255, exactly.
    EXPECT_EQ(dracula.background.r, 40.0f / 255.0f);
    EXPECT_EQ(dracula.text.b, 242.0f / 255.0f);
}

// The order of the two colours does not matter: black and white give the maximum of 21 either way
// round, and identical colours give 1.
TEST(Theme, ContrastRatioFollowsWcag2) {
    EXPECT_FLOAT_EQ(contrast_ratio(hex(0xFFFFFF), hex(0x000000)), 21.0f);
    EXPECT_FLOAT_EQ(contrast_ratio(hex(0x000000), hex(0xFFFFFF)), 21.0f);
    EXPECT_FLOAT_EQ(contrast_ratio(hex(0x282A36), hex(0x282A36)), 1.0f);
    EXPECT_NEAR(contrast_ratio(hex(0xF8F8F2), hex(0x282A36)), 13.36f, 0.01f);
    EXPECT_NEAR(contrast_ratio(hex(0x595959), hex(0xFFFFFF)), 7.0f, 0.01f);
}

// Only the text colour may change; every case expects the background to come back untouched.
TEST(Theme, DefaultStyleKeepsTextOnlyAtSevenToOne) {
    struct Case {
        const char* name;
        uint32_t background;
        uint32_t text;
        uint32_t expected_text;
    };
    const Case cases[] = {
        {"dracula keeps its off-white", 0x282A36, 0xF8F8F2, 0xF8F8F2},
        {"light keeps black", 0xFFFFFF, 0x000000, 0x000000},
        {"dark keeps its grey", 0x202225, 0xE5E5E5, 0xE5E5E5},
        {"just above 7.0 is kept", 0xFFFFFF, 0x595959, 0x595959},
        {"just below 7.0 becomes black", 0xFFFFFF, 0x5C5C5C, 0x000000},
        {"dim text on dark becomes white", 0x282A36, 0x6272A4, 0xFFFFFF},
        {"grey on light grey becomes black", 0xD0D0D0, 0x909090, 0x000000},
        {"mid grey picks the stronger of the two", 0x777777, 0x888888, 0x000000},
    };
    for (const Case& c : cases) {
        // The palette is copied by value, so overriding its colours leaves the built-in Dracula
        // palette unchanged for the next case.
        Palette colors = palette(Theme::Dracula);
        colors.background = hex(c.background);
        colors.text = hex(c.text);
        const Appearance appearance = default_style(colors);
        EXPECT_EQ(appearance.background_color, hex(c.background)) << c.name;
        EXPECT_EQ(appearance.text_color, hex(c.expected_text)) << c.name;
    }
}

}  // namespace
}  // namespace toolkit
