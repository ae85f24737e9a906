/*
 * Rebuilds widget state for a new element tree, reusing each previous node whose kind matches so
 * its cached text shaping survives; column children pair with old children by index, and extra old
 * children are dropped.
 */
#include "toolkit/widget_state.hpp"

namespace toolkit {

WidgetNode match_state(const Element& element, WidgetNode* previous) {
    const WidgetNode::Kind kind = element.as_text() ? WidgetNode::Kind::Text : WidgetNode::Kind::Column;
    WidgetNode node;
    if (previous && previous->kind == kind) node = std::move(*previous);
    node.kind = kind;
    if (const Column* column = element.as_column()) {
        std::vector<WidgetNode> old = std::move(node.children);
        node.children.clear();
        for (size_t at = 0; at < column->children().size(); ++at) {
            node.children.push_back(match_state(column->children()[at], at < old.size() ? &old[at] : nullptr));
        }
    }
    return node;
}

}  // namespace toolkit
