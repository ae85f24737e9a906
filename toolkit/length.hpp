#pragma once
// Sizing rules, alignments and padding shared by the elements.
#include <cstdint>
#include <variant>

namespace toolkit {

// Take all the space offered.
struct Fill {
    friend bool operator==(const Fill&, const Fill&) = default;
};
// Take a share of the space offered, weighted by `portion` against the other
// filling siblings.
struct FillPortion {
    uint16_t portion = 1;
    friend bool operator==(const FillPortion&, const FillPortion&) = default;
};
// Take the content's own size.
struct Shrink {
    friend bool operator==(const Shrink&, const Shrink&) = default;
};
// Take exactly `pixels` logical pixels (within what is offered).
struct Fixed {
    float pixels = 0.0f;
    friend bool operator==(const Fixed&, const Fixed&) = default;
};

using Length = std::variant<Shrink, Fill, FillPortion, Fixed>;

// The weight of a length among filling siblings: 0 for shrink and fixed.
uint16_t fill_factor(const Length& length);

enum class Horizontal { Left, Center, Right };
enum class Vertical { Top, Center, Bottom };
// Placement of children across a container.
enum class Alignment { Start, Center, End };

struct Padding {
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    float left = 0.0f;
    friend bool operator==(const Padding&, const Padding&) = default;
};

}  // namespace toolkit
