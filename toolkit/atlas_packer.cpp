/*
 * Packs glyph coverage bitmaps into a shared GlyphAtlas row by row. Each glyph goes to the right
 * of the last one, and a new row starts below the row's tallest glyph when the next glyph does not
 * fit. The atlas doubles in width or height whenever a glyph would fall outside it, and every
 * placed texel keeps its coordinates; both growing and inserting bump the generation.
 */
#include "toolkit/atlas_packer.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace toolkit {
namespace {

constexpr int32_t INITIAL_SIDE = 256;
// Empty texels between glyphs, so filtering never reads a neighbour.
constexpr int32_t GAP = 1;

// Doubles until large enough: side 256 with needed 300 gives 512, while a side already large
// enough is returned unchanged.
int32_t doubled_until(int32_t side, int32_t needed) {
    while (side < needed) side *= 2;
    return side;
}

}  // namespace

AtlasPacker::AtlasPacker(GlyphAtlas& atlas) : atlas_(atlas) {
    if (atlas_.width == 0 || atlas_.height == 0) grow(INITIAL_SIDE, INITIAL_SIDE);
}

AtlasSpot AtlasPacker::insert(int32_t width, int32_t height, const uint8_t* bitmap, int32_t pitch) {
    // Example: in a 256-wide atlas with row_x_ at 250, a 10-wide glyph reaches 260 > 256, so it
    // moves to a new row one gap below the current row's tallest glyph.
    if (row_x_ + width > atlas_.width) {
        row_y_ += row_height_ + GAP;
        row_x_ = 0;
        row_height_ = 0;
    }
    grow(doubled_until(atlas_.width, width), doubled_until(atlas_.height, row_y_ + height));
    const AtlasSpot spot{row_x_, row_y_};
    for (int32_t row = 0; row < height; ++row) {
        std::memcpy(&atlas_.coverage[static_cast<size_t>((spot.y + row) * atlas_.width + spot.x)],
                    bitmap + static_cast<ptrdiff_t>(row) * pitch, static_cast<size_t>(width));
    }
    row_x_ += width + GAP;
    row_height_ = std::max(row_height_, height);
    ++atlas_.generation;
    return spot;
}

void AtlasPacker::grow(int32_t width, int32_t height) {
    if (width == atlas_.width && height == atlas_.height) return;
    // The new buffer starts zeroed, so any added area reads as no coverage; each old row is copied
    // to the same row index at the new stride.
    std::vector<uint8_t> coverage(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    for (int32_t row = 0; row < atlas_.height; ++row) {
        std::memcpy(&coverage[static_cast<size_t>(row) * static_cast<size_t>(width)],
                    &atlas_.coverage[static_cast<size_t>(row) * static_cast<size_t>(atlas_.width)],
                    static_cast<size_t>(atlas_.width));
    }
    atlas_.width = width;
    atlas_.height = height;
    atlas_.coverage = std::move(coverage);
    ++atlas_.generation;
}

}  // namespace toolkit
