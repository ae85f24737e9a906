#pragma once
// Lays an element tree out in logical pixels.
#include <vector>

#include "toolkit/element.hpp"
#include "toolkit/text_system.hpp"
#include "toolkit/widget_state.hpp"

namespace toolkit {

// An element's layout box, logical pixels, relative to the window.
struct LayoutBox {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    friend bool operator==(const LayoutBox&, const LayoutBox&) = default;
};

// The space an element is offered: at least min, at most max, per direction.
struct Limits {
    float min_width = 0.0f;
    float min_height = 0.0f;
    float max_width = 0.0f;
    float max_height = 0.0f;
};

struct LayoutNode {
    LayoutBox box;
    std::vector<LayoutNode> children;
};

// Lays `element` out within `limits` with its top-left corner at (0, 0),
// updating the texts' shaped lines in `state` (a node of match_state).
LayoutNode layout(const Element& element, WidgetNode& state, const Limits& limits, TextSystem& text_system);

// The font and size a text is drawn in, its own or the system's defaults.
FontId text_font(const Text& text, TextSystem& text_system);
float text_size(const Text& text, const TextSystem& text_system);

}  // namespace toolkit
