/*
 * Rasterises a draw list into a main-memory ARGB8888 frame. rasterise walks the commands in order,
 * sending clears to a row fill and glyph runs to a per-texel blend from the shared coverage atlas.
 * Clip rectangles become pixel spans by centre sampling. Those spans are then intersected with the
 * frame and with each glyph's atlas bounds, so writes stay inside the frame and reads stay inside
 * the atlas.
 */
#include "toolkit/software/raster.hpp"

#include <algorithm>
#include <cmath>

namespace toolkit::software {
namespace {

uint32_t channel(float value) {
    // Clamping before scaling makes out-of-range floats saturate; for example, 0.5 gives
    // lround(127.5) = 128.
    return static_cast<uint32_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

// Pixels [begin, end) of one axis whose centres lie in [start, start + extent).
struct Span {
    int64_t begin;
    int64_t end;
};

Span centres_inside(float start, float extent) {
    // Pixel i has its centre at i + 0.5, so the first pixel inside is ceil(start - 0.5). For
    // example, start 2.5 with extent 3 gives [2, 5), whose centres are 2.5, 3.5 and 4.5.
    return Span{static_cast<int64_t>(std::ceil(start - 0.5f)), static_cast<int64_t>(std::ceil(start + extent - 0.5f))};
}

// dst + (src - dst) * coverage / 255, per channel, rounded; alpha stays opaque.
uint32_t blend(uint32_t dst, uint32_t src, uint32_t coverage) {
    uint32_t result = 0xFF000000u;
    // Shifts 0, 8 and 16 cover blue, green and red; the alpha byte is already fixed at 0xFF.
    for (int shift = 0; shift <= 16; shift += 8) {
        uint32_t d = (dst >> shift) & 0xFF;
        uint32_t s = (src >> shift) & 0xFF;
        // Adding 127 makes the division by 255 round to nearest: coverage 255 yields exactly s,
        // and coverage 0 yields exactly d.
        result |= ((s * coverage + d * (255 - coverage) + 127) / 255) << shift;
    }
    return result;
}

void clear(const ClearCommand& command, FrameView frame) {
    uint32_t pixel = to_argb8888(command.color);
    for (uint32_t y = 0; y < frame.height; ++y) {
        // Only width pixels per row are filled, so padding beyond width within the stride is left
        // untouched.
        std::fill_n(frame.pixels + y * frame.stride, frame.width, pixel);
    }
}

void glyph_run(const GlyphRunCommand& command, const GlyphAtlas& atlas, FrameView frame) {
    uint32_t colour = to_argb8888(command.color);
    Span clip_x = centres_inside(command.clip.x, command.clip.width);
    Span clip_y = centres_inside(command.clip.y, command.clip.height);
    int64_t x_begin_limit = std::max<int64_t>(clip_x.begin, 0);
    int64_t x_end_limit = std::min<int64_t>(clip_x.end, frame.width);
    int64_t y_begin_limit = std::max<int64_t>(clip_y.begin, 0);
    int64_t y_end_limit = std::min<int64_t>(clip_y.end, frame.height);

    // Texels outside the atlas cover nothing: every quad is bounded by them too.
    int64_t atlas_rows = atlas.width > 0 ? static_cast<int64_t>(atlas.coverage.size()) / atlas.width : 0;
    // Rows are capped both by the declared height and by the number of full rows the coverage
    // vector holds, so a short vector is never read past its end.
    atlas_rows = std::min<int64_t>(atlas_rows, atlas.height);
    for (const GlyphQuad& glyph : command.glyphs) {
        // A quad reaching past the atlas's right or bottom edge is trimmed. A non-positive result
        // leaves x1 <= x0 or y1 <= y0, and the glyph draws nothing.
        int64_t width = std::min<int64_t>(glyph.width, int64_t{atlas.width} - glyph.atlas_x);
        int64_t height = std::min<int64_t>(glyph.height, atlas_rows - glyph.atlas_y);
        // glyph.x - atlas_x is the frame column whose texel column would be 0, so a negative
        // atlas_x never reads before its row. For example, x 10 with atlas_x -3 starts at 13.
        int64_t x0 = std::max<int64_t>({x_begin_limit, glyph.x, int64_t{glyph.x} - glyph.atlas_x});
        int64_t y0 = std::max<int64_t>({y_begin_limit, glyph.y, int64_t{glyph.y} - glyph.atlas_y});
        int64_t x1 = std::min<int64_t>(x_end_limit, glyph.x + width);
        int64_t y1 = std::min<int64_t>(y_end_limit, glyph.y + height);
        for (int64_t y = y0; y < y1; ++y) {
            // Texel offset of the atlas row for frame row y, using atlas.width as the row length.
            int64_t texel_row = (glyph.atlas_y + (y - glyph.y)) * int64_t{atlas.width};
            uint32_t* row = frame.pixels + y * static_cast<int64_t>(frame.stride);
            for (int64_t x = x0; x < x1; ++x) {
                uint32_t coverage = atlas.coverage[static_cast<size_t>(texel_row + glyph.atlas_x + (x - glyph.x))];
                // Zero coverage skips the blend, leaving the pixel bit-for-bit unchanged.
                if (coverage != 0) row[x] = blend(row[x], colour, coverage);
            }
        }
    }
}

}  // namespace

uint32_t to_argb8888(Color color) {
    return 0xFF000000u | channel(color.r) << 16 | channel(color.g) << 8 | channel(color.b);
}

void rasterise(const DrawList& list, const GlyphAtlas& atlas, FrameView frame) {
    for (const DrawCommand& command : list.commands) {
        // Commands that are neither clears nor glyph runs draw nothing.
        if (const auto* clear_command = std::get_if<ClearCommand>(&command)) {
            clear(*clear_command, frame);
        } else if (const auto* run = std::get_if<GlyphRunCommand>(&command)) {
            glyph_run(*run, atlas, frame);
        }
    }
}

}  // namespace toolkit::software
