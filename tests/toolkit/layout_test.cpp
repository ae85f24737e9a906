/*
 * Tests how UserInterface::build lays element trees out into a flat list of boxes in logical
 * units, with the root's box first. The cases cover text sizes taken from shaped widths with a
 * line height of 1.3 × size, breaking at spaces and line feeds, column rules for filling, padding,
 * spacing, alignment and maximum width, relayout to new bounds, and reuse of the WidgetState left
 * by an earlier build. Each lay_out call creates a fresh TextSystem, so nothing carries between
 * cases unless a test passes state on.
 */
#include <gtest/gtest.h>

#include "toolkit/user_interface.hpp"

namespace toolkit {
namespace {

// Lays `root` out in `bounds` with the system's sans-serif font.
std::vector<LayoutBox> lay_out(Element root, LogicalSize bounds, float default_size = 16.0f) {
    TextSystem text_system = TextSystem::create(Font{}, default_size);
    return UserInterface::build(std::move(root), bounds, WidgetState{}, text_system).boxes();
}

float text_width(std::string_view content, float size) {
    // Measures a text by laying it out alone in a space large enough that it never breaks.
    return lay_out(text(content).size(size), {1000.0f, 1000.0f})[0].width;
}

TEST(Layout, ColumnStacksShrinkingTextsFromTheTopLeft) {
    const std::vector<LayoutBox> boxes =
        lay_out(column().push(text("Heading text").size(24.0f)).push(text("Smaller line below")), {330.0f, 60.0f});
    ASSERT_EQ(boxes.size(), 3u);
    const LayoutBox& heading = boxes[1];
    const LayoutBox& below = boxes[2];
    EXPECT_EQ(heading.x, 0.0f);
    EXPECT_EQ(heading.y, 0.0f);
    // The height is exactly one line, 24 × 1.3 = 31.2, and the next text starts directly below it.
    EXPECT_EQ(heading.height, 24.0f * 1.3f);
    EXPECT_EQ(below.x, 0.0f);
    EXPECT_EQ(below.y, 24.0f * 1.3f);
    EXPECT_EQ(below.height, 16.0f * 1.3f);
    // The column shrinks to its children: 31.2 + 20.8 = 52 high, and as wide as the wider child.
    EXPECT_EQ(boxes[0].height, 52.0f);
    EXPECT_EQ(boxes[0].width, std::max(heading.width, below.width));
    EXPECT_GT(below.width, 0.0f);
    EXPECT_LT(below.width, heading.width);
    // Basic shaping: a text's width is the sum of its characters' advances.
    EXPECT_FLOAT_EQ(text_width("ab", 24.0f), text_width("a", 24.0f) + text_width("b", 24.0f));
    EXPECT_FLOAT_EQ(text_width("ab", 48.0f), 2.0f * text_width("ab", 24.0f));
}

TEST(Layout, TextWithoutSizeFollowsTheDefaultSize) {
    for (const float default_size : {16.0f, 20.0f, 11.0f}) {
        const std::vector<LayoutBox> boxes =
            lay_out(column().push(text("Own").size(24.0f)).push(text("Default")), {330.0f, 60.0f}, default_size);
        EXPECT_EQ(boxes[1].height, 24.0f * 1.3f) << default_size;
        // A text with no size takes the TextSystem's default, e.g. 11 gives 14.3 high, while the
        // explicit size 24 ignores it.
        EXPECT_EQ(boxes[2].height, default_size * 1.3f) << default_size;
        EXPECT_EQ(boxes[2].y, 24.0f * 1.3f) << default_size;
    }
}

TEST(Layout, TextsBreakAtSpacesOnlyWhenWiderThanOffered) {
    const std::string words = "one two three four five six";
    const float full = text_width(words, 16.0f);
    struct Case {
        const char* name;
        float offered;
        size_t lines;
    };
    // With full as the single-line width, offering exactly full still fits, one pixel less forces
    // a second line, and a width just over "three" puts each of the six words on its own line.
    const Case cases[] = {
        {"fits", full + 1.0f, 1},
        {"exactly fits", full, 1},
        {"a little too narrow", full - 1.0f, 2},
        {"one word a line", text_width("three", 16.0f) + 1.0f, 6},
    };
    for (const Case& c : cases) {
        const LayoutBox box = lay_out(text(words), {c.offered, 1000.0f})[0];
        EXPECT_EQ(box.height, static_cast<float>(c.lines) * (16.0f * 1.3f)) << c.name;
        // In every case the box stays within the offered width.
        EXPECT_LE(box.width, c.offered) << c.name;
    }
    // A word wider than what is offered stays whole on its line and is clamped.
    const LayoutBox word = lay_out(text("unbreakable"), {20.0f, 1000.0f})[0];
    EXPECT_EQ(word.height, 16.0f * 1.3f);
    // The too-wide word keeps a single line, but its box is cut to the offered 20.
    EXPECT_EQ(word.width, 20.0f);
    // Line feeds always break; the height is clamped to what is offered.
    EXPECT_EQ(lay_out(text("a\nb\nc"), {330.0f, 1000.0f})[0].height, 3.0f * (16.0f * 1.3f));
    // Three lines would be 62.4 high, so an offer of 40 clamps the box to 40.
    EXPECT_EQ(lay_out(text("a\nb\nc"), {330.0f, 40.0f})[0].height, 40.0f);
}

TEST(Layout, ColumnRulesShareAndPlaceTheSpace) {
    // Fill portions share the height left after the other children.
    const std::vector<LayoutBox> shared = lay_out(column()
                                                      .height(Fixed{100.0f})
                                                      .push(text("a").height(Fixed{20.0f}))
                                                      .push(text("b").height(FillPortion{1}))
                                                      .push(text("c").height(FillPortion{3})),
                                                  {330.0f, 300.0f});
    // After the fixed 20, the remaining 80 is split 1 to 3 into 20 and 60, placed at y 20 and y
    // 40.
    EXPECT_EQ(shared[0].height, 100.0f);
    EXPECT_EQ(shared[1].height, 20.0f);
    EXPECT_EQ(shared[2].height, 20.0f);
    EXPECT_EQ(shared[2].y, 20.0f);
    EXPECT_EQ(shared[3].height, 60.0f);
    EXPECT_EQ(shared[3].y, 40.0f);

    // A filling child makes the column fill: both take the whole width.
    const std::vector<LayoutBox> filled = lay_out(column().push(text("a").width(Fill{})), {330.0f, 60.0f});
    EXPECT_EQ(filled[0].width, 330.0f);
    EXPECT_EQ(filled[1].width, 330.0f);

    // Padding, spacing and alignment at the end of the cross axis.
    const std::vector<LayoutBox> padded = lay_out(column()
                                                      .width(Fixed{200.0f})
                                                      .padding({1.0f, 2.0f, 3.0f, 4.0f})
                                                      .spacing(5.0f)
                                                      .align_items(Alignment::End)
                                                      .push(text("a").width(Fixed{50.0f}))
                                                      .push(text("b").width(Fixed{30.0f})),
                                                  {330.0f, 300.0f});
    EXPECT_EQ(padded[0].width, 200.0f);
    // Top padding 1, two lines of 20.8, spacing 5 between them and bottom padding 3 add up to
    // 50.6.
    EXPECT_FLOAT_EQ(padded[0].height, 1.0f + 20.8f + 5.0f + 20.8f + 3.0f);
    // End alignment puts each child against the right padding: 200 − 2 − 50 = 148 and 200 − 2 − 30
    // = 168.
    EXPECT_EQ(padded[1].x, 200.0f - 2.0f - 50.0f);
    EXPECT_EQ(padded[1].y, 1.0f);
    EXPECT_EQ(padded[2].x, 200.0f - 2.0f - 30.0f);
    EXPECT_EQ(padded[2].y, 1.0f + 16.0f * 1.3f + 5.0f);

    // The maximum width narrows what the children are offered.
    const std::string words = "one two three four five six";
    const std::vector<LayoutBox> narrow = lay_out(column().max_width(100.0f).push(text(words)), {330.0f, 300.0f});
    EXPECT_LE(narrow[0].width, 100.0f);
    // Under the cap of 100 the words must wrap onto more than one line.
    EXPECT_GT(narrow[1].height, 16.0f * 1.3f);
}

TEST(Layout, RelayoutKeepsTheTreeAndFollowsTheNewBounds) {
    TextSystem text_system = TextSystem::create(Font{}, 16.0f);
    const std::string words = "one two three four five six";
    UserInterface ui = UserInterface::build(column().push(text(words)), {330.0f, 60.0f}, WidgetState{}, text_system);
    const std::vector<LayoutBox> wide = ui.boxes();
    ui.relayout({100.0f, 200.0f}, text_system);
    EXPECT_EQ(ui.bounds(), (LogicalSize{100.0f, 200.0f}));
    // At width 100 the text wraps and grows taller; returning to the old bounds must give back the
    // original boxes exactly.
    EXPECT_GT(ui.boxes()[1].height, wide[1].height);
    ui.relayout({330.0f, 60.0f}, text_system);
    EXPECT_EQ(ui.boxes(), wide);

    // The state carried into a new build keeps the shaped lines of the text
    // at the same position.
    WidgetState state = std::move(ui).into_state();
    ASSERT_NE(state.root(), nullptr);
    ASSERT_EQ(state.root()->children.size(), 1u);
    EXPECT_EQ(state.root()->children[0].text.content, words);
    UserInterface again = UserInterface::build(column().push(text(words)), {330.0f, 60.0f}, std::move(state), text_system);
    // Building the same tree with the carried state must give the same boxes as the first build.
    EXPECT_EQ(again.boxes(), wide);
}

TEST(Layout, StateOfAnyEarlierTreeGivesTheSameLayoutAsAFreshBuild) {
    using Tree = Element (*)();
    const Tree trees[] = {
        [] { return Element(text("only a text")); },
        [] { return Element(column().push(text("one")).push(text("two two"))); },
        [] { return Element(column().push(text("one"))); },
        [] { return Element(column().push(column().push(text("deep")).push(text("er"))).push(text("two two"))); },
        [] { return Element(column().push(text("one")).push(text("two")).push(text("three three three"))); },
        [] { return Element(column()); },
    };
    TextSystem text_system = TextSystem::create(Font{}, 16.0f);
    const LogicalSize bounds{60.0f, 200.0f};
    // Every ordered pair of trees is tried, including each tree after itself and the empty column,
    // so state left by a differently shaped tree must never change the layout. The narrow width of
    // 60 makes the longer texts wrap.
    for (size_t before = 0; before < std::size(trees); ++before) {
        for (size_t after = 0; after < std::size(trees); ++after) {
            WidgetState state = UserInterface::build(trees[before](), bounds, WidgetState{}, text_system).into_state();
            const UserInterface carried = UserInterface::build(trees[after](), bounds, std::move(state), text_system);
            const UserInterface fresh = UserInterface::build(trees[after](), bounds, WidgetState{}, text_system);
            EXPECT_EQ(carried.boxes(), fresh.boxes()) << before << " then " << after;
        }
    }
}

}  // namespace
}  // namespace toolkit
