#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "toolkit/software/raster.hpp"

namespace {

using toolkit::Color;
using toolkit::software::FrameView;

constexpr uint32_t GUARD = 0x12345678;
const Color BACKGROUND = Color::from_rgb8(0x28, 0x2A, 0x36);
const Color TEXT = Color::from_rgb8(0xF8, 0xF8, 0xF2);

// A frame of width x height inside a buffer one pixel wider on every side, so
// a write outside the frame shows in the guard pixels.
struct GuardedFrame {
    uint32_t width;
    uint32_t height;
    std::vector<uint32_t> buffer;

    GuardedFrame(uint32_t w, uint32_t h) : width(w), height(h), buffer((w + 2) * (h + 2), GUARD) {}
    FrameView view() { return FrameView{buffer.data() + (width + 2) + 1, width, height, width + 2}; }
    uint32_t at(int x, int y) const { return buffer[(y + 1) * (width + 2) + (x + 1)]; }
    bool guards_intact() const {
        for (uint32_t y = 0; y < height + 2; ++y) {
            for (uint32_t x = 0; x < width + 2; ++x) {
                bool inside = x >= 1 && x <= width && y >= 1 && y <= height;
                if (!inside && buffer[y * (width + 2) + x] != GUARD) return false;
            }
        }
        return true;
    }
};

// A 2 x 2 atlas: coverage 0, 128 / 255, 1.
toolkit::GlyphAtlas small_atlas() { return toolkit::GlyphAtlas{2, 2, {0, 128, 255, 1}, 1}; }

toolkit::DrawList clear_then_glyphs(std::vector<toolkit::GlyphQuad> glyphs, toolkit::Rect clip) {
    toolkit::DrawList list;
    list.commands.push_back(toolkit::ClearCommand{BACKGROUND});
    list.commands.push_back(toolkit::GlyphRunCommand{TEXT, clip, std::move(glyphs)});
    return list;
}

TEST(Raster, ClearFillsTheFrameWithTheOpaqueColour) {
    GuardedFrame frame(5, 3);
    toolkit::DrawList list;
    list.commands.push_back(toolkit::ClearCommand{BACKGROUND});
    toolkit::software::rasterise(list, toolkit::GlyphAtlas{}, frame.view());
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) EXPECT_EQ(frame.at(x, y), 0xFF282A36u);
    }
    EXPECT_TRUE(frame.guards_intact());
}

TEST(Raster, BlendsTheColourByCoverage) {
    GuardedFrame frame(4, 4);
    toolkit::software::rasterise(clear_then_glyphs({{1, 1, 2, 2, 0, 0}}, {0, 0, 4, 4}), small_atlas(),
                                 frame.view());
    EXPECT_EQ(frame.at(1, 1), 0xFF282A36u);  // coverage 0: background
    EXPECT_EQ(frame.at(2, 2), 0xFF292B37u);  // coverage 1 of 255: one step towards the text
    EXPECT_EQ(frame.at(1, 2), 0xFFF8F8F2u);  // full coverage: the text colour
    // 128 / 255 of the way: (0xF8*128 + 0x28*127 + 127) / 255 per channel.
    EXPECT_EQ(frame.at(2, 1), 0xFF909194u);
    EXPECT_EQ(frame.at(0, 0), 0xFF282A36u);
    EXPECT_EQ(frame.at(3, 3), 0xFF282A36u);
    EXPECT_TRUE(frame.guards_intact());
}

TEST(Raster, DrawsOnlyPixelsWhoseCentresAreInsideTheClip) {
    // A fully covering 4 x 4 glyph under a clip of x 0.6 to 2.5, y 1.5 to 3.4:
    // of the pixel centres only x 1.5 (2.5 is the clip's end) and y 1.5 and
    // 2.5 lie inside.
    toolkit::GlyphAtlas atlas{4, 4, std::vector<uint8_t>(16, 255), 1};
    GuardedFrame frame(4, 4);
    toolkit::software::rasterise(clear_then_glyphs({{0, 0, 4, 4, 0, 0}}, {0.6f, 1.5f, 1.9f, 1.9f}), atlas,
                                 frame.view());
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            bool inside = x == 1 && (y == 1 || y == 2);
            EXPECT_EQ(frame.at(x, y), inside ? 0xFFF8F8F2u : 0xFF282A36u) << x << "," << y;
        }
    }
}

TEST(Raster, NeverWritesOutsideTheFrameNorReadsOutsideTheAtlas) {
    toolkit::GlyphAtlas atlas{3, 3, std::vector<uint8_t>(9, 255), 1};
    const std::vector<toolkit::GlyphQuad> glyphs = {
        {-2, -2, 4, 4, 0, 0},     // hangs over the top-left corner
        {2, 2, 4, 4, 0, 0},       // over the bottom-right corner, and wider than the atlas
        {0, 0, 3, 3, 2, 2},       // its texels run off the atlas after one
        {1, 0, 2, 2, -1, 0},      // starts left of the atlas
        {100, 100, 5, 5, 0, 0},   // wholly outside the frame
    };
    GuardedFrame frame(3, 3);
    toolkit::software::rasterise(clear_then_glyphs(glyphs, {-10, -10, 100, 100}), atlas, frame.view());
    EXPECT_TRUE(frame.guards_intact());
    EXPECT_EQ(frame.at(0, 0), 0xFFF8F8F2u);
    EXPECT_EQ(frame.at(2, 2), 0xFFF8F8F2u);
}

TEST(Raster, CommandsRunInOrder) {
    GuardedFrame frame(2, 1);
    toolkit::GlyphAtlas atlas{1, 1, {255}, 1};
    toolkit::DrawList list = clear_then_glyphs({{0, 0, 1, 1, 0, 0}}, {0, 0, 2, 1});
    list.commands.push_back(toolkit::ClearCommand{Color::from_rgb8(1, 2, 3)});
    toolkit::software::rasterise(list, atlas, frame.view());
    EXPECT_EQ(frame.at(0, 0), 0xFF010203u);
    EXPECT_EQ(frame.at(1, 0), 0xFF010203u);
}

}  // namespace
