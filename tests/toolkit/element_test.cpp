/*
 * Tests the element builders text() and column(): their default properties, the chained setters,
 * how push() appends children and lets a shrinking column take over a child's fill rule, and how
 * equality of element trees is decided.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "toolkit/element.hpp"

namespace toolkit {
namespace {

TEST(Element, TextStartsWithEveryDefault) {
    const std::string source = "hello";
    const Text made = text(source);
    EXPECT_EQ(made.content(), "hello");
    // The text owns a copy of its content rather than a view into the caller's string.
    EXPECT_NE(made.content().data(), source.data());
    EXPECT_EQ(made.size(), std::nullopt);
    // The default line height is relative, 1.3 times the text size; further down, size 24 gives 24
    // × 1.3 pixels, while an absolute height ignores the size.
    EXPECT_EQ(made.line_height(), LineHeight(Relative{1.3f}));
    EXPECT_EQ(made.font(), std::nullopt);
    EXPECT_EQ(made.width(), Length(Shrink{}));
    EXPECT_EQ(made.height(), Length(Shrink{}));
    EXPECT_EQ(made.align_x(), Horizontal::Left);
    EXPECT_EQ(made.align_y(), Vertical::Top);
    EXPECT_EQ(made.shaping(), Shaping::Basic);
    EXPECT_EQ(made.color(), std::nullopt);

    const Text sized = text(source).size(24.0f);
    EXPECT_EQ(sized.size(), 24.0f);
    // Texts compare by value: two built the same way are equal, and any changed property makes
    // them differ.
    EXPECT_EQ(text(source).size(24.0f), sized);
    EXPECT_NE(text(source), sized);
    EXPECT_EQ(line_height_pixels(sized.line_height(), 24.0f), 24.0f * 1.3f);
    EXPECT_EQ(line_height_pixels(Absolute{18.0f}, 24.0f), 18.0f);
}

TEST(Element, ColumnStartsWithEveryDefault) {
    const Column made = column();
    EXPECT_TRUE(made.children().empty());
    EXPECT_EQ(made.spacing(), 0.0f);
    EXPECT_EQ(made.padding(), Padding{});
    EXPECT_EQ(made.width(), Length(Shrink{}));
    EXPECT_EQ(made.height(), Length(Shrink{}));
    // The default maximum width is positive infinity, so it limits nothing.
    EXPECT_TRUE(std::isinf(made.max_width()) && made.max_width() > 0.0f);
    EXPECT_EQ(made.align_items(), Alignment::Start);
    EXPECT_FALSE(made.clip());
}

TEST(Element, PushAppendsAndAdoptsFillRulesOnlyIntoShrink) {
    struct Case {
        const char* name;
        Length column_rule;
        Length child_rule;
        Length expected;
    };
    // Only a Shrink column rule changes, and only to a child's Fill or FillPortion; a Fixed child
    // leaves it alone, and a Fixed or Fill column keeps its own rule. Each case is run on width
    // and on height, and the other axis must stay Shrink.
    const Case cases[] = {
        {"shrink keeps shrink", Shrink{}, Shrink{}, Shrink{}},
        {"shrink takes fill", Shrink{}, Fill{}, Fill{}},
        {"shrink takes a fill portion", Shrink{}, FillPortion{3}, FillPortion{3}},
        {"shrink ignores fixed", Shrink{}, Fixed{40.0f}, Shrink{}},
        {"fixed stays fixed", Fixed{90.0f}, Fill{}, Fixed{90.0f}},
        {"fill stays fill", Fill{}, FillPortion{2}, Fill{}},
    };
    for (const Case& c : cases) {
        const Column wide = column().width(c.column_rule).push(text("a").width(c.child_rule));
        EXPECT_EQ(wide.width(), c.expected) << c.name;
        EXPECT_EQ(wide.height(), Length(Shrink{})) << c.name;
        const Column tall = column().height(c.column_rule).push(text("a").height(c.child_rule));
        EXPECT_EQ(tall.height(), c.expected) << c.name;
        EXPECT_EQ(tall.width(), Length(Shrink{})) << c.name;
    }

    const Column two = column().push(text("first")).push(column().push(text("inner")));
    ASSERT_EQ(two.children().size(), 2u);
    EXPECT_EQ(two.children()[0].as_text()->content(), "first");
    // as_text and as_column return a pointer to the matching kind of child, or null for the other
    // kind.
    EXPECT_EQ(two.children()[0].as_column(), nullptr);
    ASSERT_NE(two.children()[1].as_column(), nullptr);
    EXPECT_EQ(two.children()[1].as_column()->children()[0].as_text()->content(), "inner");
}

TEST(Element, TreesCompareByStructureOrderAndProperties) {
    auto tree = [] { return Element(column().push(text("a").size(24.0f)).push(text("b"))); };
    EXPECT_EQ(tree(), tree());
    // Child order, an added property (even a default-constructed colour), the number of children,
    // column spacing and nesting each break equality.
    EXPECT_NE(tree(), Element(column().push(text("b")).push(text("a").size(24.0f))));
    EXPECT_NE(tree(), Element(column().push(text("a").size(24.0f)).push(text("b").color(Color{}))));
    EXPECT_NE(tree(), Element(column().push(text("a").size(24.0f))));
    EXPECT_NE(tree(), Element(column().spacing(1.0f).push(text("a").size(24.0f)).push(text("b"))));
    EXPECT_NE(Element(text("a")), Element(column().push(text("a"))));
}

}  // namespace
}  // namespace toolkit
