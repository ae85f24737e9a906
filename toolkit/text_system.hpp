#pragma once
// Fonts, shaping and glyph rasterising for every element and every renderer.
// fontconfig resolves a font request, FreeType opens and rasterises it, and
// all glyphs go into one atlas that every renderer draws from.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "toolkit/draw_list.hpp"
#include "toolkit/font.hpp"

namespace toolkit {

// A font the system has resolved and opened.
struct FontId {
    uint32_t index = 0;
    friend bool operator==(const FontId&, const FontId&) = default;
};

// Distances from the baseline, in the unit of the size asked for; both >= 0.
struct VerticalMetrics {
    float ascent = 0.0f;
    float descent = 0.0f;
};

// One glyph of a shaped line, `x` from the line's start (logical pixels).
struct ShapedGlyph {
    uint32_t glyph_index = 0;
    float x = 0.0f;
    friend bool operator==(const ShapedGlyph&, const ShapedGlyph&) = default;
};

struct ShapedLine {
    std::vector<ShapedGlyph> glyphs;
    float width = 0.0f;  // logical pixels
    friend bool operator==(const ShapedLine&, const ShapedLine&) = default;
};

// A rasterised glyph's place in the atlas and its bearing from the pen
// position on the baseline (physical pixels, y up).
struct AtlasGlyph {
    int32_t atlas_x = 0;
    int32_t atlas_y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t left = 0;
    int32_t top = 0;
};

class TextSystem {
public:
    // Resolves `default_font` at once: finding no font at all is fatal.
    static TextSystem create(Font default_font, float default_text_size);

    TextSystem(TextSystem&&) noexcept;
    TextSystem& operator=(TextSystem&&) noexcept;
    ~TextSystem();

    const Font& default_font() const;
    float default_text_size() const;

    // The first font fontconfig matches for `font`, opened once and kept.
    FontId resolve(const Font& font);

    // Basic shaping of `text` at `size` (logical pixels): each character
    // through the font's character map, advanced by its unhinted metrics, so
    // the result does not depend on the scale factor. Lines break at line
    // feeds, and at spaces where a line would be wider than `max_width`.
    std::vector<ShapedLine> shape(FontId font, std::string_view text, float size, float max_width);

    // Ascent and descent of `font` at `size`.
    VerticalMetrics vertical_metrics(FontId font, float size) const;

    // Rasterises a glyph at `pixel_size` (physical pixels) into the atlas,
    // once; later calls find it there.
    const AtlasGlyph& glyph(FontId font, uint32_t glyph_index, float pixel_size);

    // The one atlas of every glyph rasterised so far.
    const GlyphAtlas& atlas() const;

private:
    struct Impl;
    explicit TextSystem(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace toolkit
