#pragma once
#include <cstdint>

namespace toolkit {

// Linear channel values 0.0 to 1.0, as the palette gives them (byte / 255).
struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;

    static constexpr Color from_rgb8(uint8_t red, uint8_t green, uint8_t blue) {
        return {red / 255.0f, green / 255.0f, blue / 255.0f, 1.0f};
    }
    friend constexpr bool operator==(const Color&, const Color&) = default;
};

}  // namespace toolkit
