/*
 * Tests UserInterface::draw: the command list it emits (a leading clear, then one glyph run per
 * visible text), where glyph quads land relative to layout boxes at several scale factors, how
 * alignment and clipping columns affect runs, how the glyph atlas grows while keeping earlier
 * glyphs, and that input events are ignored. Helpers pull the glyph runs out of a draw list,
 * measure the integer bounding rectangle of a run's quads, and sum the atlas coverage under a
 * quad. Each test gets a fresh TextSystem from the fixture, whose atlas then accumulates across
 * that test's draws.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <climits>

#include "toolkit/user_interface.hpp"

namespace toolkit {
namespace {

constexpr Appearance APPEARANCE{Color::from_rgb8(0x10, 0x20, 0x30), Color::from_rgb8(0xEE, 0xDD, 0xCC)};

// Starts inverted, with left and top at the maximum and right and bottom at the minimum, so the
// first quad sets every edge; a run with no glyphs keeps these sentinel values.
struct Extent {
    int32_t left = INT32_MAX;
    int32_t top = INT32_MAX;
    int32_t right = INT32_MIN;
    int32_t bottom = INT32_MIN;
};

Extent extent(const GlyphRunCommand& run) {
    Extent e;
    for (const GlyphQuad& quad : run.glyphs) {
        e.left = std::min(e.left, quad.x);
        e.top = std::min(e.top, quad.y);
        e.right = std::max(e.right, quad.x + quad.width);
        e.bottom = std::max(e.bottom, quad.y + quad.height);
    }
    return e;
}

// Copies out only the glyph runs, in command order, so index 0 is the first text drawn.
std::vector<GlyphRunCommand> runs(const DrawList& list) {
    std::vector<GlyphRunCommand> found;
    for (const DrawCommand& command : list.commands) {
        if (const auto* run = std::get_if<GlyphRunCommand>(&command)) found.push_back(*run);
    }
    return found;
}

// Sums coverage over the quad's atlas rectangle; at() throws for an index past the end of the
// array, so a quad reaching beyond the atlas fails the test. A positive sum shows the quad points
// at rasterised pixels rather than an empty area.
uint64_t coverage_sum(const GlyphAtlas& atlas, const GlyphQuad& quad) {
    uint64_t sum = 0;
    for (int32_t y = quad.atlas_y; y < quad.atlas_y + quad.height; ++y) {
        for (int32_t x = quad.atlas_x; x < quad.atlas_x + quad.width; ++x) {
            sum += atlas.coverage.at(static_cast<size_t>(y * atlas.width + x));
        }
    }
    return sum;
}

class Draw : public ::testing::Test {
protected:
    TextSystem text_system = TextSystem::create(Font{}, 16.0f);
};

TEST_F(Draw, ClearsThenDrawsEachTextInsideItsBoxAtEveryScale) {
    UserInterface ui = UserInterface::build(
        column().push(text("Quite Big").size(24.0f)).push(text("jumpy glyphs").color(Color::from_rgb8(1, 2, 3))),
        {330.0f, 60.0f}, WidgetState{}, text_system);
    const std::vector<LayoutBox> boxes = ui.boxes();
    Extent at_one[2];
    // Scale 1 comes first so at_one is filled before scale 2 is compared against it.
    for (const float scale : {1.0f, 2.0f, 1.5f}) {
        // Relayout at the same logical bounds must leave the boxes unchanged: layout stays in
        // logical units whatever the draw scale.
        ui.relayout({330.0f, 60.0f}, text_system);
        EXPECT_EQ(ui.boxes(), boxes) << scale;
        const DrawList list = ui.draw(APPEARANCE, scale, text_system);
        ASSERT_FALSE(list.commands.empty());
        const auto* clear = std::get_if<ClearCommand>(&list.commands.front());
        ASSERT_NE(clear, nullptr);
        EXPECT_EQ(clear->color, APPEARANCE.background_color);

        const std::vector<GlyphRunCommand> found = runs(list);
        ASSERT_EQ(found.size(), 2u) << scale;
        EXPECT_EQ(found[0].color, APPEARANCE.text_color);
        EXPECT_EQ(found[1].color, Color::from_rgb8(1, 2, 3));
        for (size_t at = 0; at < 2; ++at) {
            const GlyphRunCommand& run = found[at];
            // boxes[0] is the column, so the text boxes start at index 1.
            const LayoutBox& box = boxes[at + 1];
            // No clipping column: the clip is the whole visible area.
            EXPECT_EQ(run.clip.width, 330.0f * scale);
            EXPECT_EQ(run.clip.height, 60.0f * scale);
            const Extent e = extent(run);
            // Box edges are scaled to physical pixels; left, right and bottom allow one pixel of
            // slack for rounding, while the top must not rise above the box.
            EXPECT_GE(e.left, static_cast<int32_t>(box.x * scale) - 1) << scale;
            EXPECT_LE(e.right, static_cast<int32_t>((box.x + box.width) * scale) + 1) << scale;
            EXPECT_GE(e.top, static_cast<int32_t>(box.y * scale)) << scale;
            EXPECT_LE(e.bottom, static_cast<int32_t>((box.y + box.height) * scale) + 1) << scale;
            for (const GlyphQuad& quad : run.glyphs) EXPECT_GT(coverage_sum(text_system.atlas(), quad), 0u);
            if (scale == 1.0f) at_one[at] = e;
            // Rasterised at the physical size: twice as tall at scale 2.
            if (scale == 2.0f) {
                // Height may differ from double by 2 pixels and width by 3; for example a run 20
                // pixels tall at scale 1 must be 38 to 42 at scale 2.
                EXPECT_NEAR(e.bottom - e.top, 2 * (at_one[at].bottom - at_one[at].top), 2) << at;
                EXPECT_NEAR(e.right - e.left, 2 * (at_one[at].right - at_one[at].left), 3) << at;
            }
        }
    }
}

TEST_F(Draw, AlignmentMovesTheLineWithinALargerBox) {
    struct Case {
        Horizontal x;
        Vertical y;
        float expected_left;  // as a share of the free width
        float expected_top;   // as a share of the free height
    };
    // The natural width of "Mid" laid out alone, used to find the free width once the box is fixed
    // at 200.
    const float line_width = UserInterface::build(text("Mid"), {330.0f, 60.0f}, WidgetState{}, text_system).boxes()[0].width;
    for (const Case& c : {Case{Horizontal::Left, Vertical::Top, 0.0f, 0.0f},
                          Case{Horizontal::Center, Vertical::Center, 0.5f, 0.5f},
                          Case{Horizontal::Right, Vertical::Bottom, 1.0f, 1.0f}}) {
        const UserInterface reference = UserInterface::build(text("Mid"), {330.0f, 60.0f}, WidgetState{}, text_system);
        // An unaligned reference draw gives the offsets each aligned draw is measured against, so
        // the glyphs' own placement within the line cancels out.
        const Extent plain = extent(runs(reference.draw(APPEARANCE, 1.0f, text_system))[0]);
        const UserInterface ui = UserInterface::build(
            text("Mid").width(Fixed{200.0f}).height(Fixed{50.0f}).align_x(c.x).align_y(c.y), {330.0f, 60.0f},
            WidgetState{}, text_system);
        const Extent moved = extent(runs(ui.draw(APPEARANCE, 1.0f, text_system))[0]);
        EXPECT_NEAR(moved.left - plain.left, c.expected_left * (200.0f - line_width), 1.0f);
        // The free height is 50 minus one line of 16 × 1.3 = 20.8, so centring moves the line down
        // about 14.6 and bottom alignment about 29.2.
        EXPECT_NEAR(moved.top - plain.top, c.expected_top * (50.0f - 16.0f * 1.3f), 1.0f);
    }
}

TEST_F(Draw, ClippingColumnNarrowsTheClipAndHiddenColumnsDrawNothing) {
    const UserInterface clipped = UserInterface::build(
        column().clip(true).width(Fixed{40.0f}).push(text("Unbreakable")), {330.0f, 60.0f}, WidgetState{},
        text_system);
    const std::vector<GlyphRunCommand> found = runs(clipped.draw(APPEARANCE, 2.0f, text_system));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].clip.x, 0.0f);
    // The column's fixed 40 logical width becomes 80 physical pixels at scale 2, and the clip is
    // one line tall, 16 × 1.3 × 2 = 41.6.
    EXPECT_EQ(found[0].clip.width, 80.0f);
    EXPECT_EQ(found[0].clip.height, 16.0f * 1.3f * 2.0f);
    EXPECT_GT(extent(found[0]).right, 80);  // the glyphs go on; the renderer clips them

    // A column left no space below its sibling meets nothing visible and
    // draws none of its children; an all-blank text adds no run.
    const UserInterface hidden = UserInterface::build(
        column().push(text("top").height(Fixed{60.0f})).push(column().push(text("hidden"))).push(text("   ")),
        {330.0f, 60.0f}, WidgetState{}, text_system);
    const DrawList list = hidden.draw(APPEARANCE, 1.0f, text_system);
    // Only the clear and the run for "top" remain: the nested column is left no height below the
    // 60-high first text, and the blank text adds no run.
    EXPECT_EQ(list.commands.size(), 2u);
}

TEST_F(Draw, AtlasGrowsKeepingEarlierGlyphsAndCountsChanges) {
    const UserInterface ui = UserInterface::build(text("Ab"), {330.0f, 60.0f}, WidgetState{}, text_system);
    // The first glyph's atlas position and pixel sum are recorded so they can be checked again
    // after the atlas grows.
    const GlyphQuad first = runs(ui.draw(APPEARANCE, 1.0f, text_system))[0].glyphs[0];
    const uint64_t sum = coverage_sum(text_system.atlas(), first);
    const uint64_t generation = text_system.atlas().generation;
    EXPECT_GT(generation, 0u);
    // Drawing again adds nothing.
    (void)ui.draw(APPEARANCE, 1.0f, text_system);
    EXPECT_EQ(text_system.atlas().generation, generation);
    // Many large glyphs force the atlas to grow.
    const int32_t height = text_system.atlas().height;
    const UserInterface large = UserInterface::build(text("ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789"),
                                                     {5000.0f, 5000.0f}, WidgetState{}, text_system);
    (void)large.draw(APPEARANCE, 6.0f, text_system);
    // After growth the atlas must still hold exactly width × height coverage values, and the first
    // glyph's pixels must be unchanged.
    EXPECT_GT(text_system.atlas().height, height);
    EXPECT_GT(text_system.atlas().generation, generation);
    EXPECT_EQ(text_system.atlas().coverage.size(),
              static_cast<size_t>(text_system.atlas().width) * static_cast<size_t>(text_system.atlas().height));
    EXPECT_EQ(coverage_sum(text_system.atlas(), first), sum);
    // Drawing the first text again must find its glyph at the same atlas row as before the growth.
    EXPECT_EQ(runs(ui.draw(APPEARANCE, 1.0f, text_system))[0].glyphs[0].atlas_y, first.atlas_y);
}

TEST_F(Draw, EveryInputEventIsIgnored) {
    UserInterface ui = UserInterface::build(column().push(text("a")).push(column().push(text("b"))), {330.0f, 60.0f},
                                            WidgetState{}, text_system);
    const std::vector<LayoutBox> boxes = ui.boxes();
    // Each listed event kind, all carrying a position over the first text, must be ignored and
    // must leave the layout unchanged.
    for (const Uint32 type : {SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL, SDL_KEYDOWN,
                              SDL_KEYUP, SDL_TEXTINPUT, SDL_WINDOWEVENT}) {
        SDL_Event event{};
        event.type = type;
        // button.x and button.y are written through the event union whatever the event type; they
        // are meaningful only for the mouse button events.
        event.button.x = 5;
        event.button.y = 5;
        EXPECT_EQ(ui.handle_event(event), EventStatus::Ignored) << type;
    }
    EXPECT_EQ(ui.boxes(), boxes);
}

}  // namespace
}  // namespace toolkit
