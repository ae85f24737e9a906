/*
 * Builds the textured triangles for glyph runs and turns a float clip rectangle into whole pixels
 * for a scissor. Both work in y-down target pixels, with atlas coordinates in texels.
 */
#include "toolkit/gpu/glyph_geometry.hpp"

#include <algorithm>
#include <cmath>

namespace toolkit::gpu {
namespace {

// The first pixel whose centre lies at or after `edge`.
int64_t first_pixel_from(float edge) { return static_cast<int64_t>(std::ceil(edge - 0.5f)); }

}  // namespace

// The atlas rectangle is as large as the screen rectangle, so u and v advance by exactly width and
// height, mapping each texel onto one pixel. The six vertices form two triangles that share the
// top-right to bottom-left diagonal.
void append_glyph_vertices(const GlyphRunCommand& run, std::vector<GlyphVertex>& vertices) {
    for (const auto& glyph : run.glyphs) {
        if (glyph.width <= 0 || glyph.height <= 0) continue;
        const auto x0 = static_cast<float>(glyph.x);
        const auto y0 = static_cast<float>(glyph.y);
        const auto x1 = x0 + static_cast<float>(glyph.width);
        const auto y1 = y0 + static_cast<float>(glyph.height);
        const auto u0 = static_cast<float>(glyph.atlas_x);
        const auto v0 = static_cast<float>(glyph.atlas_y);
        const auto u1 = u0 + static_cast<float>(glyph.width);
        const auto v1 = v0 + static_cast<float>(glyph.height);
        const GlyphVertex top_left{x0, y0, u0, v0};
        const GlyphVertex top_right{x1, y0, u1, v0};
        const GlyphVertex bottom_left{x0, y1, u0, v1};
        const GlyphVertex bottom_right{x1, y1, u1, v1};
        vertices.insert(vertices.end(),
                        {top_left, top_right, bottom_left, bottom_left, top_right, bottom_right});
    }
}

// Example: x = 10.4, width = 5.2 gives start ceil(9.9) = 10 and end ceil(15.1) = 16, so six
// pixels. Each end is clamped to at least its start, so a clip outside the target gives zero size,
// never negative.
PixelRect clip_pixels(const Rect& clip, PhysicalSize target) {
    const auto x0 = std::clamp<int64_t>(first_pixel_from(clip.x), 0, target.width);
    const auto y0 = std::clamp<int64_t>(first_pixel_from(clip.y), 0, target.height);
    const auto x1 = std::clamp<int64_t>(first_pixel_from(clip.x + clip.width), x0, target.width);
    const auto y1 = std::clamp<int64_t>(first_pixel_from(clip.y + clip.height), y0, target.height);
    return {static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0),
            static_cast<int32_t>(y1 - y0)};
}

}  // namespace toolkit::gpu
