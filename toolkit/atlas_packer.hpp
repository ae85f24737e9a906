#pragma once
// Packs glyph bitmaps into a GlyphAtlas in rows, growing it as needed.
#include <cstdint>

#include "toolkit/draw_list.hpp"

namespace toolkit {

struct AtlasSpot {
    int32_t x = 0;
    int32_t y = 0;
};

class AtlasPacker {
public:
    explicit AtlasPacker(GlyphAtlas& atlas);

    // Copies a `width` by `height` coverage bitmap (`pitch` bytes a row) into
    // the atlas and bumps its generation. Texels already placed keep their
    // coordinates when the atlas grows.
    AtlasSpot insert(int32_t width, int32_t height, const uint8_t* bitmap, int32_t pitch);

private:
    void grow(int32_t width, int32_t height);

    GlyphAtlas& atlas_;
    int32_t row_x_ = 0;
    int32_t row_y_ = 0;
    int32_t row_height_ = 0;
};

}  // namespace toolkit
