/*
 * Tests TextSystem: resolving font requests to ids (repeated requests give the same id, and
 * sans-serif and monospace give different faces), shaping text into lines of positioned glyphs
 * with no font fallback, breaking lines at spaces, vertical metrics, and an abort when fontconfig
 * finds no font at all.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>

#include "toolkit/text_system.hpp"

namespace toolkit {
namespace {

// A width large enough that no test string wraps.
constexpr float NO_LIMIT = 1.0e6f;

TEST(TextSystem, ResolvesEachRequestOnceThroughFontconfig) {
    TextSystem text_system = TextSystem::create(Font{}, 16.0f);
    EXPECT_EQ(text_system.default_font(), Font{});
    EXPECT_EQ(text_system.default_text_size(), 16.0f);
    const FontId sans = text_system.resolve(Font{});
    const Font mono_request{Font::Family::Monospace};
    const FontId mono = text_system.resolve(mono_request);
    // Resolving the same request again gives back the same id.
    EXPECT_EQ(text_system.resolve(Font{}), sans);
    EXPECT_EQ(text_system.resolve(mono_request), mono);
    EXPECT_NE(sans, mono);
    auto width = [&](FontId font, std::string_view text) {
        return text_system.shape(font, text, 16.0f, NO_LIMIT).front().width;
    };
    // The monospace family really is another font: its glyphs share one advance.
    EXPECT_FLOAT_EQ(width(mono, "iii"), width(mono, "mmm"));
    EXPECT_LT(width(sans, "iii"), width(sans, "mmm"));
    const VerticalMetrics metrics = text_system.vertical_metrics(sans, 16.0f);
    EXPECT_GT(metrics.ascent, 0.0f);
    EXPECT_GT(metrics.descent, 0.0f);
    // Ascent plus descent must fit within one line of 16 × 1.3 = 20.8.
    EXPECT_LT(metrics.ascent + metrics.descent, 16.0f * 1.3f);
}

TEST(TextSystem, BasicShapingUsesOneFontWithoutFallback) {
    TextSystem text_system = TextSystem::create(Font{}, 16.0f);
    const FontId font = text_system.resolve(Font{});
    // Two characters the sans-serif font lacks both become its missing glyph.
    const std::vector<ShapedLine> lines = text_system.shape(font, "a\xE4\xB8\xAD\xE6\x97\xA5", 16.0f, NO_LIMIT);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].glyphs.size(), 3u);
    EXPECT_NE(lines[0].glyphs[0].glyph_index, 0u);
    EXPECT_EQ(lines[0].glyphs[1].glyph_index, 0u);
    EXPECT_EQ(lines[0].glyphs[2].glyph_index, 0u);
    // Both missing glyphs have the same advance: the gap between them equals the distance from the
    // last glyph to the line's end.
    EXPECT_FLOAT_EQ(lines[0].glyphs[2].x - lines[0].glyphs[1].x, lines[0].width - lines[0].glyphs[2].x);
    EXPECT_EQ(lines[0].glyphs[0].x, 0.0f);
}

TEST(TextSystem, BrokenLinesStartAfterTheSpaceAndDropIt) {
    TextSystem text_system = TextSystem::create(Font{}, 16.0f);
    const FontId font = text_system.resolve(Font{});
    const float first = text_system.shape(font, "alpha", 16.0f, NO_LIMIT)[0].width;
    const ShapedLine second = text_system.shape(font, "beta", 16.0f, NO_LIMIT)[0];
    // Offering one pixel more than "alpha" makes "alpha beta" break at the space; the second line
    // must equal "beta" shaped alone, so it starts at x 0 and neither line keeps the space.
    const std::vector<ShapedLine> lines = text_system.shape(font, "alpha beta", 16.0f, first + 1.0f);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].glyphs.size(), 5u);
    EXPECT_FLOAT_EQ(lines[0].width, first);
    EXPECT_EQ(lines[1], second);
}

TEST(TextSystemDeath, NoFontAtAllIsFatal) {
    // Writes an empty fontconfig configuration under the NITWITZER_BINARY_DIR directory so that no
    // font can be found.
    const std::string config = std::string(NITWITZER_BINARY_DIR) + "/no-fonts.conf";
    std::ofstream(config) << "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
    // EXPECT_EXIT runs the block in a child process, so setting FONTCONFIG_FILE there does not
    // affect other tests; the child must die by SIGABRT with this message on stderr.
    EXPECT_EXIT(
        {
            setenv("FONTCONFIG_FILE", config.c_str(), 1);
            TextSystem::create(Font{}, 16.0f);
        },
        ::testing::KilledBySignal(SIGABRT), "fatal error: no font found for sans-serif at weight 400");
}

}  // namespace
}  // namespace toolkit
