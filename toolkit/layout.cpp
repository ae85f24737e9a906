/*
 * Sizes a tree of texts and columns within offered limits and returns a LayoutNode tree that
 * mirrors it; anything that is not a text is laid out as a column. Every node is first sized at
 * origin (0, 0), then its column moves it and its whole subtree into place with translate. Texts
 * keep their shaped lines in the matching TextState and reshape only when an input changed, so
 * state must stay in step with the element tree.
 */
#include "toolkit/layout.hpp"

#include <algorithm>
#include <cmath>

namespace toolkit {
namespace {

// When minimum exceeds maximum the minimum wins: clamp_to(5, 10, 8) gives 10.
float clamp_to(float value, float minimum, float maximum) { return std::max(minimum, std::min(value, maximum)); }

// A fixed length pins the offered range to its size; other rules leave it.
void restrict(const Length& length, float& minimum, float& maximum) {
    if (const auto* fixed = std::get_if<Fixed>(&length)) {
        // The pixels are clamped, not copied: a Fixed of 300 offered 0 to 200 pins both bounds to
        // 200.
        minimum = maximum = clamp_to(fixed->pixels, minimum, maximum);
    }
}

Limits restrict(Limits limits, const Length& width, const Length& height) {
    restrict(width, limits.min_width, limits.max_width);
    restrict(height, limits.min_height, limits.max_height);
    return limits;
}

// The size a rule gives within the offered range, for content of `content`.
float resolve(const Length& length, float minimum, float maximum, float content) {
    // A filling rule takes the whole maximum only when it is bounded; with an infinite maximum it
    // falls back to its content size.
    if (fill_factor(length) > 0 && std::isfinite(maximum)) return maximum;
    return clamp_to(content, minimum, maximum);
}

void translate(LayoutNode& node, float dx, float dy) {
    node.box.x += dx;
    node.box.y += dy;
    for (LayoutNode& child : node.children) translate(child, dx, dy);
}

float offset(Alignment alignment, float space, float size) {
    switch (alignment) {
        case Alignment::Start: return 0.0f;
        case Alignment::Center: return (space - size) / 2.0f;
        case Alignment::End: return space - size;
    }
    return 0.0f;
}

const Length& height_of(const Element& element) {
    if (const Text* text = element.as_text()) return text->height();
    return element.as_column()->height();
}

LayoutNode layout_text(const Text& text, TextState& state, Limits limits, TextSystem& text_system) {
    limits = restrict(limits, text.width(), text.height());
    const FontId font = text_font(text, text_system);
    const float size = text_size(text, text_system);
    // The cached lines stay valid only while content, font, size and maximum width all match; any
    // difference reshapes and replaces the whole cache.
    if (state.content != text.content() || !(state.font == font) || state.size != size ||
        state.max_width != limits.max_width) {
        state = {text.content(), font, size, limits.max_width,
                 text_system.shape(font, text.content(), size, limits.max_width)};
    }
    float widest = 0.0f;
    for (const ShapedLine& line : state.lines) widest = std::max(widest, line.width);
    // Height is the line count times one line's height; for example, 3 lines at 20 pixels each
    // give 60.
    const float height = static_cast<float>(state.lines.size()) * line_height_pixels(text.line_height(), size);
    return {{0.0f, 0.0f, resolve(text.width(), limits.min_width, limits.max_width, widest),
             resolve(text.height(), limits.min_height, limits.max_height, height)},
            {}};
}

LayoutNode layout_column(const Column& column, WidgetNode& state, Limits limits, TextSystem& text_system) {
    limits.max_width = std::min(limits.max_width, column.max_width());
    limits.min_width = std::min(limits.min_width, limits.max_width);
    limits = restrict(limits, column.width(), column.height());
    const Padding& padding = column.padding();
    const float inner_width = std::max(0.0f, limits.max_width - padding.left - padding.right);
    const float inner_height = std::max(0.0f, limits.max_height - padding.top - padding.bottom);
    const auto& children = column.children();
    // One gap between each pair of children: 3 children with spacing 10 give 20, and an empty
    // column gives 0 without computing size() - 1.
    const float total_spacing = column.spacing() * static_cast<float>(children.empty() ? 0 : children.size() - 1);

    // Children that do not fill take their own height first; the filling ones
    // share what is left by their weights.
    std::vector<LayoutNode> nodes(children.size());
    float free_height = std::max(0.0f, inner_height - total_spacing);
    uint32_t total_fill = 0;
    for (size_t at = 0; at < children.size(); ++at) {
        const uint16_t fill = fill_factor(height_of(children[at]));
        total_fill += fill;
        if (fill > 0) continue;
        // Each non-filling child is offered only what earlier siblings left, so earlier children
        // claim height first; state.children is indexed in step with children.
        nodes[at] = layout(children[at], state.children[at], {0.0f, 0.0f, inner_width, free_height}, text_system);
        free_height = std::max(0.0f, free_height - nodes[at].box.height);
    }
    for (size_t at = 0; at < children.size(); ++at) {
        const uint16_t fill = fill_factor(height_of(children[at]));
        if (fill == 0) continue;
        // Free height is split by weight: 300 pixels with weights 1 and 2 gives 100 and 200;
        // total_fill is nonzero because this child's fill is.
        const float share = free_height * static_cast<float>(fill) / static_cast<float>(total_fill);
        // An unbounded free height makes the share infinite, so the minimum drops to 0.
        const float min_share = std::isfinite(share) ? share : 0.0f;
        nodes[at] = layout(children[at], state.children[at], {0.0f, min_share, inner_width, share}, text_system);
    }

    float content_width = 0.0f;
    float content_height = total_spacing;
    for (const LayoutNode& node : nodes) {
        content_width = std::max(content_width, node.box.width);
        content_height += node.box.height;
    }
    LayoutNode result{{0.0f, 0.0f,
                       resolve(column.width(), limits.min_width, limits.max_width,
                               content_width + padding.left + padding.right),
                       resolve(column.height(), limits.min_height, limits.max_height,
                               content_height + padding.top + padding.bottom)},
                      std::move(nodes)};

    // Children are aligned within the column's resolved width, so Center and End use any space the
    // column took beyond its widest child.
    const float align_width = std::max(0.0f, result.box.width - padding.left - padding.right);
    float y = padding.top;
    for (LayoutNode& node : result.children) {
        // Each child and its subtree move together; y stacks them, so padding.top 8, a 20-pixel
        // child and spacing 4 put the next child at 32.
        translate(node, padding.left + offset(column.align_items(), align_width, node.box.width), y);
        y += node.box.height + column.spacing();
    }
    return result;
}

}  // namespace

FontId text_font(const Text& text, TextSystem& text_system) {
    // A text without its own font falls back to the system default, which still goes through
    // resolve.
    return text_system.resolve(text.font().value_or(text_system.default_font()));
}

float text_size(const Text& text, const TextSystem& text_system) {
    return text.size().value_or(text_system.default_text_size());
}

LayoutNode layout(const Element& element, WidgetNode& state, const Limits& limits, TextSystem& text_system) {
    if (const Text* text = element.as_text()) return layout_text(*text, state.text, limits, text_system);
    return layout_column(*element.as_column(), state, limits, text_system);
}

}  // namespace toolkit
