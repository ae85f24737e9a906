#pragma once
// Geometry both GPU renderers draw glyph runs with.
#include <cstdint>
#include <vector>

#include "toolkit/draw_list.hpp"
#include "toolkit/renderer.hpp"

namespace toolkit::gpu {

// A corner of a glyph quad: target pixel and atlas texel, both y down.
struct GlyphVertex {
    float x = 0.0f;
    float y = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
};

// Two triangles per glyph, appended to `vertices`; empty glyphs add none.
void append_glyph_vertices(const GlyphRunCommand& run, std::vector<GlyphVertex>& vertices);

struct PixelRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// The whole pixels of `clip` (y down) inside the target: a pixel belongs to
// the clip when its centre does.
PixelRect clip_pixels(const Rect& clip, PhysicalSize target);

}  // namespace toolkit::gpu
