/*
 * Holds the built-in palettes and derives the default style from them. contrast_ratio follows WCAG
 * 2: each channel is linearised, luminance is weighted, and the ratio adds 0.05 to both sides.
 * default_style keeps a palette's text colour only if that ratio reaches 7.
 */
#include "toolkit/theme.hpp"

#include <cmath>

namespace toolkit {
namespace {

// Fields in order: background, text, primary, success, danger.
constexpr Palette LIGHT{
    Color::from_rgb8(0xFF, 0xFF, 0xFF), Color::from_rgb8(0x00, 0x00, 0x00),
    Color::from_rgb8(0x5E, 0x7C, 0xE2), Color::from_rgb8(0x12, 0x66, 0x4F),
    Color::from_rgb8(0xC3, 0x42, 0x3F),
};
constexpr Palette DARK{
    Color::from_rgb8(0x20, 0x22, 0x25), Color::from_rgb8(0xE5, 0xE5, 0xE5),
    Color::from_rgb8(0x5E, 0x7C, 0xE2), Color::from_rgb8(0x12, 0x66, 0x4F),
    Color::from_rgb8(0xC3, 0x42, 0x3F),
};
constexpr Palette DRACULA{
    Color::from_rgb8(0x28, 0x2A, 0x36), Color::from_rgb8(0xF8, 0xF8, 0xF2),
    Color::from_rgb8(0xBD, 0x93, 0xF9), Color::from_rgb8(0x50, 0xFA, 0x7B),
    Color::from_rgb8(0xFF, 0x55, 0x55),
};

constexpr Color WHITE{1.0f, 1.0f, 1.0f, 1.0f};
constexpr Color BLACK{0.0f, 0.0f, 0.0f, 1.0f};
// Text that contrasts less than this with its background is replaced.
constexpr float MINIMUM_TEXT_CONTRAST = 7.0f;

// sRGB channel to linear light, as WCAG 2 defines it.
float linear(float channel) {
    return channel <= 0.03928f ? channel / 12.92f : std::pow((channel + 0.055f) / 1.055f, 2.4f);
}

float relative_luminance(Color color) {
    return 0.2126f * linear(color.r) + 0.7152f * linear(color.g) + 0.0722f * linear(color.b);
}

}  // namespace

const Palette& palette(Theme theme) {
    switch (theme) {
        case Theme::Light: return LIGHT;
        case Theme::Dark: return DARK;
        case Theme::Dracula: return DRACULA;
    }
    return DRACULA;
}

float contrast_ratio(Color first, Color second) {
    const float a = relative_luminance(first);
    const float b = relative_luminance(second);
    // Example: white on black gives (1 + 0.05) / (0 + 0.05) = 21, the maximum. Identical colours
    // give 1.
    return (std::fmax(a, b) + 0.05f) / (std::fmin(a, b) + 0.05f);
}

Appearance default_style(const Palette& colors) {
    Color text_color = colors.text;
    // LIGHT's black on white scores 21 and is kept.
    if (contrast_ratio(text_color, colors.background) < MINIMUM_TEXT_CONTRAST) {
        // On a tie, white wins.
        text_color = contrast_ratio(WHITE, colors.background) >= contrast_ratio(BLACK, colors.background)
                         ? WHITE
                         : BLACK;
    }
    return {colors.background, text_color};
}

}  // namespace toolkit
