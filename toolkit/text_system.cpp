/*
 * Turns font requests into opened FreeType faces, breaks text into lines, and rasterises glyphs
 * into one shared atlas. fontconfig picks a file for each Font request, and Impl keeps the face in
 * `faces`, where a FontId is its index. resolve caches requests so each distinct Font is opened
 * once. shape measures with unscaled font units and needs no rasterising. glyph renders lazily
 * through the packer and memoises each glyph by font, glyph index and 26.6 pixel size.
 */
#include "toolkit/text_system.hpp"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "runtime/fatal.hpp"
#include "toolkit/atlas_packer.hpp"
#include "toolkit/utf8.hpp"

namespace toolkit {
namespace {

// These deleters let unique_ptr release FreeType and fontconfig handles with their own destroy
// calls.
struct FtLibraryDeleter {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FtFaceDeleter {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
struct FcConfigDeleter {
    void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
struct FcPatternDeleter {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using FtLibrary = std::unique_ptr<FT_LibraryRec_, FtLibraryDeleter>;
using FtFace = std::unique_ptr<FT_FaceRec_, FtFaceDeleter>;
using FcConfigHandle = std::unique_ptr<FcConfig, FcConfigDeleter>;
using FcPatternHandle = std::unique_ptr<FcPattern, FcPatternDeleter>;

// The returns after each switch cover enum values outside the named cases.
const char* family_name(Font::Family family) {
    switch (family) {
        case Font::Family::SansSerif: return "sans-serif";
        case Font::Family::Serif: return "serif";
        case Font::Family::Monospace: return "monospace";
    }
    return "sans-serif";
}

int slant(Font::Style style) {
    switch (style) {
        case Font::Style::Normal: return FC_SLANT_ROMAN;
        case Font::Style::Italic: return FC_SLANT_ITALIC;
        case Font::Style::Oblique: return FC_SLANT_OBLIQUE;
    }
    return FC_SLANT_ROMAN;
}

// Used only to word fatal error messages.
std::string describe(const Font& font) {
    return std::string(family_name(font.family)) + " at weight " + std::to_string(font.weight);
}

// One glyph at one pixel size (26.6 fixed point) of one font.
struct GlyphKey {
    // `font` is a FontId index, so it names a face of this system only.
    uint32_t font;
    uint32_t glyph;
    int64_t pixel_size_26_6;
    friend bool operator==(const GlyphKey&, const GlyphKey&) = default;
};
struct GlyphKeyHash {
    size_t operator()(const GlyphKey& key) const {
        // The font goes in the high 32 bits and the glyph in the low 32. The size hash is
        // multiplied before the XOR so that keys differing only in size do not cancel against
        // those bits.
        size_t hash = std::hash<uint64_t>()((uint64_t{key.font} << 32) | key.glyph);
        return hash ^ (std::hash<int64_t>()(key.pixel_size_26_6) * 0x9E3779B97F4A7C15ull);
    }
};

// Ends `line` before its space at `space` and gives what followed the space
// as the start of the next line, its width so far that of the moved glyphs
// (`pen` is where the line had reached).
ShapedLine split_at_space(ShapedLine& line, size_t space, float pen) {
    ShapedLine next;
    const size_t first_moved = space + 1;
    // If the space was the line's last glyph, nothing moves, `shift` is `pen`, and the new line
    // starts with width 0. Example: a at 0, b at 10, space at 20, c at 25 and pen 35 give shift
    // 25, a new line holding c at 0 with width 10, and an old line of width 20.
    const float shift = first_moved < line.glyphs.size() ? line.glyphs[first_moved].x : pen;
    for (size_t at = first_moved; at < line.glyphs.size(); ++at) {
        next.glyphs.push_back({line.glyphs[at].glyph_index, line.glyphs[at].x - shift});
    }
    next.width = pen - shift;
    // The old line ends where the space begins, so a trailing space adds no width. This must be
    // read before the resize removes the space.
    line.width = line.glyphs[space].x;
    line.glyphs.resize(space);
    return next;
}

}  // namespace

// `atlas` must stay declared before `packer`, which is built holding it. `resolved` maps requests
// to ids by linear search. `glyphs` memoises every rasterised glyph, including those that failed.
struct TextSystem::Impl {
    Font default_font;
    float default_text_size;
    FcConfigHandle config;
    FtLibrary library;
    std::vector<std::pair<Font, FontId>> resolved;
    std::vector<FtFace> faces;
    GlyphAtlas atlas;
    AtlasPacker packer{atlas};
    std::unordered_map<GlyphKey, AtlasGlyph, GlyphKeyHash> glyphs;

    // at throws std::out_of_range for an id this system never issued.
    FT_Face face(FontId font) const { return faces.at(font.index).get(); }
    // Converts font units to the requested size. Example: 16 over 2048 units per em is 0.0078125,
    // so an advance of 1229 units becomes about 9.6.
    float scale(FontId font, float size) const { return size / static_cast<float>(face(font)->units_per_EM); }
    FontId open(const Font& font);
};

// fontconfig's first match for the request, opened by FreeType.
FontId TextSystem::Impl::open(const Font& font) {
    FcPatternHandle pattern(FcNameParse(reinterpret_cast<const FcChar8*>(family_name(font.family))));
    if (!pattern) runtime::fatal("cannot describe the font " + describe(font));
    // The weight is converted from the OpenType scale. Width is always normal.
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, FcWeightFromOpenType(font.weight));
    FcPatternAddInteger(pattern.get(), FC_WIDTH, FC_WIDTH_NORMAL);
    FcPatternAddInteger(pattern.get(), FC_SLANT, slant(font.style));
    // Configuration rules and default values are filled in before matching, so the match sees a
    // complete pattern.
    FcConfigSubstitute(config.get(), pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    FcPatternHandle match(FcFontMatch(config.get(), pattern.get(), &result));
    FcChar8* file = nullptr;
    int index = 0;
    if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch) {
        // No fallback exists: a request fontconfig cannot answer ends the program.
        runtime::fatal("no font found for " + describe(font));
    }
    // If the match gives no FC_INDEX, `index` stays 0, the file's first face.
    FcPatternGetInteger(match.get(), FC_INDEX, 0, &index);
    FT_Face opened = nullptr;
    const char* path = reinterpret_cast<const char*>(file);
    if (FT_New_Face(library.get(), path, index, &opened) != 0) {
        runtime::fatal("cannot open the font file " + std::string(path));
    }
    FtFace owned(opened);
    // A zero units-per-em would make scale divide by zero, and bitmap-only faces cannot be sized
    // freely.
    if (!FT_IS_SCALABLE(owned) || owned->units_per_EM == 0) {
        runtime::fatal("the font file " + std::string(path) + " is not scalable");
    }
    faces.push_back(std::move(owned));
    const FontId id{static_cast<uint32_t>(faces.size() - 1)};
    // Two different requests that match the same file open it twice and get different ids.
    resolved.emplace_back(font, id);
    return id;
}

TextSystem TextSystem::create(Font default_font, float default_text_size) {
    auto impl = std::make_unique<Impl>();
    impl->default_font = default_font;
    impl->default_text_size = default_text_size;
    // fontconfig comes first, then FreeType, and only then the default font, which needs both.
    impl->config.reset(FcInitLoadConfigAndFonts());
    if (!impl->config) runtime::fatal("cannot load the font configuration");
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) runtime::fatal("cannot initialise FreeType");
    impl->library.reset(library);
    TextSystem system(std::move(impl));
    // `faces` is empty here, so the default font always gets index 0.
    system.resolve(default_font);
    return system;
}

TextSystem::TextSystem(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The defaulted members sit here, where Impl is complete, so the unique_ptr can destroy it.
TextSystem::TextSystem(TextSystem&&) noexcept = default;
TextSystem& TextSystem::operator=(TextSystem&&) noexcept = default;
TextSystem::~TextSystem() = default;

const Font& TextSystem::default_font() const { return impl_->default_font; }
float TextSystem::default_text_size() const { return impl_->default_text_size; }
const GlyphAtlas& TextSystem::atlas() const { return impl_->atlas; }

FontId TextSystem::resolve(const Font& font) {
    for (const auto& [requested, id] : impl_->resolved) {
        // Matching uses Font equality, so any field that differs opens a new face.
        if (requested == font) return id;
    }
    return impl_->open(font);
}

VerticalMetrics TextSystem::vertical_metrics(FontId font, float size) const {
    const FT_Face face = impl_->face(font);
    const float scale = impl_->scale(font, size);
    // FreeType gives the descender as negative. Negating it makes descent positive, as
    // VerticalMetrics promises.
    return {static_cast<float>(face->ascender) * scale, static_cast<float>(-face->descender) * scale};
}

std::vector<ShapedLine> TextSystem::shape(FontId font, std::string_view text, float size, float max_width) {
    const FT_Face face = impl_->face(font);
    const float scale = impl_->scale(font, size);
    // The result always holds at least one line, even for empty text.
    std::vector<ShapedLine> lines(1);
    // Where the current line may break: the index of its last space, if any.
    constexpr size_t NO_SPACE = SIZE_MAX;
    size_t last_space = NO_SPACE;
    float pen = 0.0f;
    for (const char32_t point : decode_utf8(text)) {
        // A line feed adds no glyph. It closes the line at the current pen and clears the break
        // point.
        if (point == U'\n') {
            lines.back().width = pen;
            lines.emplace_back();
            last_space = NO_SPACE;
            pen = 0.0f;
            continue;
        }
        // A character missing from the character map gets glyph 0 and is still advanced.
        const uint32_t glyph = FT_Get_Char_Index(face, point);
        FT_Fixed advance = 0;
        // FT_LOAD_NO_SCALE yields font units, independent of hinting and scale. On failure
        // `advance` stays 0.
        FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &advance);
        const float width = static_cast<float>(advance) * scale;
        // A space never triggers a break, so trailing spaces may run past `max_width`. A word with
        // no earlier space on its line stays there even when too wide.
        if (point != U' ' && pen + width > max_width && last_space != NO_SPACE) {
            ShapedLine next = split_at_space(lines.back(), last_space, pen);
            pen = next.width;
            lines.push_back(std::move(next));
            last_space = NO_SPACE;
        }
        ShapedLine& current = lines.back();
        // Records the space's index before it is pushed, within the current line.
        if (point == U' ') last_space = current.glyphs.size();
        current.glyphs.push_back({glyph, pen});
        pen += width;
    }
    lines.back().width = pen;
    return lines;
}

const AtlasGlyph& TextSystem::glyph(FontId font, uint32_t glyph_index, float pixel_size) {
    // Sizes are keyed in 26.6 fixed point: 13.5 px becomes 864, and sizes within 1/64 px share an
    // entry.
    const GlyphKey key{font.index, glyph_index, std::lround(pixel_size * 64.0f)};
    // References into an unordered_map survive rehashing, so earlier returned glyphs stay valid.
    if (const auto found = impl_->glyphs.find(key); found != impl_->glyphs.end()) return found->second;
    // Zero fields make a failed render cache as an empty glyph, which is not retried later.
    AtlasGlyph placed;
    const FT_Face face = impl_->face(font);
    // A glyph FreeType cannot render is drawn as nothing.
    if (FT_Set_Char_Size(face, 0, key.pixel_size_26_6, 72, 72) == 0 &&
        FT_Load_Glyph(face, glyph_index, FT_LOAD_DEFAULT) == 0 &&
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        placed.width = static_cast<int32_t>(bitmap.width);
        placed.height = static_cast<int32_t>(bitmap.rows);
        placed.left = face->glyph->bitmap_left;
        placed.top = face->glyph->bitmap_top;
        // Only 8-bit grey bitmaps are packed. Other modes and empty bitmaps keep their bearings
        // but get zero size.
        if (placed.width > 0 && placed.height > 0 && bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
            const AtlasSpot spot = impl_->packer.insert(placed.width, placed.height, bitmap.buffer, bitmap.pitch);
            placed.atlas_x = spot.x;
            placed.atlas_y = spot.y;
        } else {
            placed.width = 0;
            placed.height = 0;
        }
    }
    return impl_->glyphs.emplace(key, placed).first->second;
}

}  // namespace toolkit
