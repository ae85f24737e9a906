#pragma once
#include <cstdint>

namespace toolkit {

// A font request: a generic family at a weight, stretch and style.
struct Font {
    enum class Family : uint8_t { SansSerif, Serif, Monospace };
    enum class Stretch : uint8_t { Normal };
    enum class Style : uint8_t { Normal, Italic, Oblique };

    Family family = Family::SansSerif;
    uint16_t weight = 400;  // 100 to 900
    Stretch stretch = Stretch::Normal;
    Style style = Style::Normal;
    friend bool operator==(const Font&, const Font&) = default;
};

}  // namespace toolkit
