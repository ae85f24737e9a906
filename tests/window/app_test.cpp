/*
 * Tests the window's App: it carries no state, returns a fresh title string, uses the Dracula
 * theme, and builds a column of title and tagline with every default. It also checks that the
 * toolkit lays this view out as two stacked lines, draws it in the theme's colours at scales 1 and
 * 2, and ignores input. Layout and drawing go through a TextSystem with the default font, so
 * boxes, glyph quads and atlas coverage come from that system.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <type_traits>

#include "src/window/app.hpp"
#include "toolkit/user_interface.hpp"

namespace {

using toolkit::Color;

constexpr Color BACKGROUND = Color::from_rgb8(0x28, 0x2A, 0x36);
constexpr Color TEXT = Color::from_rgb8(0xF8, 0xF8, 0xF2);

TEST(App, IsEmptyAndHasNoMessages) {
    // An empty App type means no result can depend on per-instance state.
    EXPECT_TRUE(std::is_empty_v<App>);
    EXPECT_TRUE(std::is_enum_v<Message>);
    EXPECT_EQ(TITLE, "Blunderhaus Nitwitzer 11");
    EXPECT_EQ(TAGLINE, "Officially having 0.01% market share!");
}

TEST(App, TitleIsANewStringAtEveryCall) {
    const App app;
    std::string first = app.title();
    const std::string second = app.title();
    EXPECT_EQ(first, "Blunderhaus Nitwitzer 11");
    EXPECT_EQ(second, first);
    EXPECT_EQ(second.size(), TITLE.size());
    // Different buffers show the second call built its own string; clearing and shrinking the
    // first must then leave the second intact.
    EXPECT_NE(first.data(), second.data());
    first.clear();
    first.shrink_to_fit();
    EXPECT_EQ(second, "Blunderhaus Nitwitzer 11");
}

TEST(App, ThemeIsTheFixedDarkOneWithItsOwnTextColour) {
    const App app;
    EXPECT_EQ(app.theme(), toolkit::Theme::Dracula);
    EXPECT_EQ(app.theme(), app.theme());
    const toolkit::Palette& colors = toolkit::palette(app.theme());
    EXPECT_EQ(colors.background, BACKGROUND);
    EXPECT_EQ(colors.text, TEXT);
    EXPECT_EQ(colors.primary, Color::from_rgb8(0xBD, 0x93, 0xF9));
    EXPECT_EQ(colors.success, Color::from_rgb8(0x50, 0xFA, 0x7B));
    EXPECT_EQ(colors.danger, Color::from_rgb8(0xFF, 0x55, 0x55));
    // At about 13.36:1, Dracula's text clears the 7:1 threshold, so default_style keeps both
    // colours.
    const toolkit::Appearance appearance = toolkit::default_style(colors);
    EXPECT_EQ(appearance.background_color, BACKGROUND);
    EXPECT_EQ(appearance.text_color, TEXT);
}

TEST(App, ViewIsAColumnOfTitleAndTaglineWithEveryDefault) {
    const App app;
    const toolkit::Element view = app.view();
    // Building the view twice must give equal trees, compared down to every text field.
    EXPECT_EQ(view, app.view());
    const toolkit::Column* root = view.as_column();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->spacing(), 0.0f);
    EXPECT_EQ(root->padding(), toolkit::Padding{});
    EXPECT_EQ(root->width(), toolkit::Length(toolkit::Shrink{}));
    EXPECT_EQ(root->height(), toolkit::Length(toolkit::Shrink{}));
    // The default maximum width is positive infinity, so the column is never capped.
    EXPECT_TRUE(std::isinf(root->max_width()) && root->max_width() > 0.0f);
    EXPECT_EQ(root->align_items(), toolkit::Alignment::Start);
    EXPECT_FALSE(root->clip());
    ASSERT_EQ(root->children().size(), 2u);

    struct Expected {
        std::string_view content;
        std::optional<float> size;
    };
    // The title has an explicit size of 24; the tagline has none and takes the text system's
    // default size.
    const Expected expected[] = {{TITLE, 24.0f}, {TAGLINE, std::nullopt}};
    for (size_t at = 0; at < 2; ++at) {
        const toolkit::Text* text = root->children()[at].as_text();
        ASSERT_NE(text, nullptr) << at;
        EXPECT_EQ(text->content(), expected[at].content);
        // Each text must hold its own copy of the content, not point at the storage of TITLE or
        // TAGLINE.
        EXPECT_NE(static_cast<const void*>(text->content().data()), static_cast<const void*>(expected[at].content.data()));
        EXPECT_EQ(text->size(), expected[at].size);
        EXPECT_EQ(text->line_height(), toolkit::LineHeight(toolkit::Relative{1.3f}));
        EXPECT_EQ(text->font(), std::nullopt);
        EXPECT_EQ(text->width(), toolkit::Length(toolkit::Shrink{}));
        EXPECT_EQ(text->height(), toolkit::Length(toolkit::Shrink{}));
        EXPECT_EQ(text->align_x(), toolkit::Horizontal::Left);
        EXPECT_EQ(text->align_y(), toolkit::Vertical::Top);
        EXPECT_EQ(text->shaping(), toolkit::Shaping::Basic);
        EXPECT_EQ(text->color(), std::nullopt);
    }
}

// Logical window size used by every layout and drawing test below.
constexpr toolkit::LogicalSize WINDOW{330.0f, 60.0f};

TEST(App, ViewLaysOutAsTwoStackedLinesAtTheTopLeft) {
    // Sizes at which the tagline still fits on one line of the 330 pixels.
    for (const float default_size : {16.0f, 12.0f, 14.0f}) {
        toolkit::TextSystem text_system = toolkit::TextSystem::create(toolkit::Font{}, default_size);
        const toolkit::UserInterface ui =
            toolkit::UserInterface::build(App().view(), WINDOW, toolkit::WidgetState{}, text_system);
        const std::vector<toolkit::LayoutBox> boxes = ui.boxes();
        ASSERT_EQ(boxes.size(), 3u);
        const toolkit::LayoutBox& column = boxes[0];
        const toolkit::LayoutBox& title = boxes[1];
        const toolkit::LayoutBox& tagline = boxes[2];
        // The tagline's height is its default size times the relative line height of 1.3, e.g. 16
        // × 1.3 = 20.8.
        const float tagline_height = default_size * 1.3f;
        EXPECT_EQ(title.x, 0.0f);
        EXPECT_EQ(title.y, 0.0f);
        // 24 times the single-precision 1.3: 31.199999, not the nearest float to 31.2.
        EXPECT_EQ(title.height, 24.0f * 1.3f);
        EXPECT_NEAR(title.height, 31.2f, 1e-5f);
        EXPECT_EQ(tagline.x, 0.0f);
        // The lines are stacked with no spacing, so the tagline starts exactly where the title
        // ends.
        EXPECT_EQ(tagline.y, title.height);
        EXPECT_EQ(tagline.height, tagline_height);
        EXPECT_EQ(column.x, 0.0f);
        EXPECT_EQ(column.y, 0.0f);
        EXPECT_EQ(column.height, title.height + tagline_height);
        // A shrinking column is as wide as its wider line and as tall as both lines together.
        EXPECT_EQ(column.width, std::max(title.width, tagline.width));
        for (const toolkit::LayoutBox& text : {title, tagline}) {
            EXPECT_GT(text.width, 0.0f);
            EXPECT_LE(text.width, 330.0f);
        }
    }
    toolkit::TextSystem text_system = toolkit::TextSystem::create(toolkit::Font{}, 16.0f);
    const std::vector<toolkit::LayoutBox> boxes =
        toolkit::UserInterface::build(App().view(), WINDOW, toolkit::WidgetState{}, text_system).boxes();
    // With a 16-pixel default, 31.2 plus 20.8 gives a 52-pixel column, checked as exact floats.
    EXPECT_EQ(boxes[0].height, 52.0f);
    EXPECT_EQ(boxes[2].height, 20.8f);
}

// Keeps only the glyph-run commands, in list order, and drops the clears.
std::vector<toolkit::GlyphRunCommand> glyph_runs(const toolkit::DrawList& list) {
    std::vector<toolkit::GlyphRunCommand> runs;
    for (const toolkit::DrawCommand& command : list.commands) {
        if (const auto* run = std::get_if<toolkit::GlyphRunCommand>(&command)) runs.push_back(*run);
    }
    return runs;
}

TEST(App, DrawsTheThemeAtEachScaleWithoutANewView) {
    toolkit::TextSystem text_system = toolkit::TextSystem::create(toolkit::Font{}, 16.0f);
    const App app;
    toolkit::UserInterface ui = toolkit::UserInterface::build(app.view(), WINDOW, toolkit::WidgetState{}, text_system);
    const toolkit::Appearance appearance = toolkit::default_style(toolkit::palette(app.theme()));
    const std::vector<toolkit::LayoutBox> boxes = ui.boxes();
    // The layout is redone at the same window size without building a new view, so the boxes must
    // not move between scales.
    for (const float scale : {1.0f, 2.0f}) {
        ui.relayout(WINDOW, text_system);
        ASSERT_EQ(ui.boxes(), boxes);
        const toolkit::DrawList list = ui.draw(appearance, scale, text_system);
        ASSERT_EQ(list.commands.size(), 3u);
        EXPECT_EQ(std::get<toolkit::ClearCommand>(list.commands[0]).color, BACKGROUND);
        const std::vector<toolkit::GlyphRunCommand> runs = glyph_runs(list);
        ASSERT_EQ(runs.size(), 2u);
        for (size_t at = 0; at < 2; ++at) {
            // boxes[0] is the column, so run `at` belongs to box `at + 1`.
            const toolkit::LayoutBox& box = boxes[at + 1];
            EXPECT_EQ(runs[at].color, TEXT);
            EXPECT_FALSE(runs[at].glyphs.empty());
            for (const toolkit::GlyphQuad& quad : runs[at].glyphs) {
                // Quads are in physical pixels, so box edges are multiplied by the scale. One
                // pixel of slack is allowed on each side horizontally; none is allowed at the top.
                EXPECT_GE(quad.x, static_cast<int32_t>(box.x * scale) - 1);
                EXPECT_LE(quad.x + quad.width, static_cast<int32_t>((box.x + box.width) * scale) + 1);
                EXPECT_GE(quad.y, static_cast<int32_t>(box.y * scale));
                // Nothing reaches the strip below the column.
                EXPECT_LE(quad.y + quad.height, static_cast<int32_t>(52.0f * scale));
                // Sums the atlas texels this quad copies, row-major at (atlas_y + y) * width +
                // atlas_x + x. A zero sum would mean the quad points at an empty part of the
                // atlas.
                uint32_t coverage = 0;
                for (int32_t y = 0; y < quad.height; ++y) {
                    for (int32_t x = 0; x < quad.width; ++x) {
                        coverage += text_system.atlas().coverage.at(
                            static_cast<size_t>((quad.atlas_y + y) * text_system.atlas().width + quad.atlas_x + x));
                    }
                }
                EXPECT_GT(coverage, 0u);
            }
        }
    }
}

TEST(App, InputChangesNothing) {
    toolkit::TextSystem text_system = toolkit::TextSystem::create(toolkit::Font{}, 16.0f);
    toolkit::UserInterface ui =
        toolkit::UserInterface::build(App().view(), WINDOW, toolkit::WidgetState{}, text_system);
    const std::vector<toolkit::LayoutBox> boxes = ui.boxes();
    // Each event sets only its type; every other field stays zero.
    for (const Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_KEYDOWN, SDL_MOUSEMOTION}) {
        SDL_Event event{};
        event.type = type;
        EXPECT_EQ(ui.handle_event(event), toolkit::EventStatus::Ignored);
    }
    // Ignored input must not change the layout either.
    EXPECT_EQ(ui.boxes(), boxes);
}

}  // namespace
