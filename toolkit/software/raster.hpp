#pragma once
// Draws a draw list into a frame buffer in main memory.
#include <cstddef>
#include <cstdint>

#include "toolkit/draw_list.hpp"

namespace toolkit::software {

// 32-bit pixels 0xAARRGGBB in native byte order (ARGB8888), row-major.
struct FrameView {
    uint32_t* pixels = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    size_t stride = 0;  // pixels from one row to the next
};

// An opaque colour as an ARGB8888 pixel, each channel rounded to a byte.
uint32_t to_argb8888(Color color);

// Runs the commands in order: a clear fills the frame; a glyph run blends its
// colour over each pixel a glyph covers, weighted by the atlas coverage, on
// the pixels whose centres lie inside the clip. Nothing is drawn outside the
// frame or read outside the atlas.
void rasterise(const DrawList& list, const GlyphAtlas& atlas, FrameView frame);

}  // namespace toolkit::software
