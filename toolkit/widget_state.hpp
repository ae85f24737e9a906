#pragma once
// What elements keep between builds of the user interface.
#include <string>
#include <vector>

#include "toolkit/element.hpp"
#include "toolkit/text_system.hpp"

namespace toolkit {

// A text's shaped lines and what they were shaped from, so that an
// unchanged text is not shaped again.
struct TextState {
    std::string content;
    FontId font;
    float size = 0.0f;
    float max_width = -1.0f;  // below any real width: nothing shaped yet
    std::vector<ShapedLine> lines;
};

// One node per element, in the element tree's shape.
struct WidgetNode {
    enum class Kind { Text, Column };
    Kind kind = Kind::Text;
    TextState text;                    // texts only
    std::vector<WidgetNode> children;  // columns only
};

// The state for `element`, taking over `previous` (and its children, by
// position) wherever the element kind matches; fresh nodes elsewhere.
WidgetNode match_state(const Element& element, WidgetNode* previous);

class WidgetState {
public:
    WidgetState() = default;  // empty: nothing to take over
    explicit WidgetState(WidgetNode root) { root_.push_back(std::move(root)); }

    const WidgetNode* root() const { return root_.empty() ? nullptr : &root_.front(); }
    WidgetNode* root() { return root_.empty() ? nullptr : &root_.front(); }

private:
    std::vector<WidgetNode> root_;  // none or one
};

}  // namespace toolkit
