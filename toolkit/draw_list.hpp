#pragma once
// What layout produces and every renderer consumes: a flat list of draw
// commands over one shared glyph atlas, in physical pixels. The software,
// Vulkan and OpenGL ES renderers walk the same list, so they cannot disagree.
#include <cstdint>
#include <variant>
#include <vector>

#include "toolkit/color.hpp"

namespace toolkit {

struct Rect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

// One glyph: where it lands on the target (physical pixels, whole numbers)
// and which texels of the atlas it copies (texel coordinates, same size).
struct GlyphQuad {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t atlas_x = 0;
    int32_t atlas_y = 0;
};

// Fills the whole target with one opaque colour.
struct ClearCommand {
    Color color;
};

// Blends `color` over the target, weighted by each glyph's atlas coverage,
// inside `clip` (physical pixels).
struct GlyphRunCommand {
    Color color;
    Rect clip;
    std::vector<GlyphQuad> glyphs;
};

using DrawCommand = std::variant<ClearCommand, GlyphRunCommand>;

struct DrawList {
    std::vector<DrawCommand> commands;
};

// Single-channel coverage (0 = none, 255 = full), row-major, `width` bytes a
// row. `generation` changes whenever texels are added, so GPU renderers know
// when to upload again.
struct GlyphAtlas {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> coverage;
    uint64_t generation = 0;
};

}  // namespace toolkit
