#pragma once
// Built-in colour themes and the default application style derived from them.
#include "toolkit/color.hpp"

namespace toolkit {

// The built-in themes, chosen by identity.
enum class Theme { Light, Dark, Dracula };

struct Palette {
    Color background;
    Color text;
    Color primary;
    Color success;
    Color danger;
    friend bool operator==(const Palette&, const Palette&) = default;
};

// The fixed palette of a built-in theme.
const Palette& palette(Theme theme);

// What the window shows of a palette: the colour the whole window is cleared
// to, and the text colour every text without a colour of its own inherits.
struct Appearance {
    Color background_color;
    Color text_color;
    friend bool operator==(const Appearance&, const Appearance&) = default;
};

// The default application style: the palette's background, and its text
// colour while that contrasts at least 7:1 with the background; otherwise
// white or black, whichever contrasts more.
Appearance default_style(const Palette& palette);

// WCAG 2 contrast ratio of two opaque colours, from 1 to 21.
float contrast_ratio(Color first, Color second);

}  // namespace toolkit
