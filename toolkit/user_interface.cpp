/*
 * Lays out, draws and routes events for an element tree. The element, WidgetNode state and
 * LayoutNode trees are walked in parallel by child index, so all three must have the same shape.
 * draw keeps a Frame of per-call context, clips in physical pixels, and emits one clear followed
 * by glyph runs.
 */
#include "toolkit/user_interface.hpp"

#include <algorithm>
#include <cmath>

namespace toolkit {
namespace {

// Holds references that are valid only during one draw call.
struct Frame {
    const Appearance& appearance;
    float scale;
    TextSystem& text_system;
    DrawList& list;
};

Rect physical(const LayoutBox& box, float scale) {
    return {box.x * scale, box.y * scale, box.width * scale, box.height * scale};
}

// The comparisons are strict, so rectangles that only touch, or have zero size, do not meet.
bool meet(const Rect& a, const Rect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

Rect intersection(const Rect& a, const Rect& b) {
    const float left = std::max(a.x, b.x);
    const float top = std::max(a.y, b.y);
    const float right = std::min(a.x + a.width, b.x + b.width);
    const float bottom = std::min(a.y + a.height, b.y + b.height);
    // Clamping keeps the intersection of disjoint rectangles empty instead of negative.
    return {left, top, std::max(0.0f, right - left), std::max(0.0f, bottom - top)};
}

float align(Horizontal alignment, float space, float size) {
    switch (alignment) {
        case Horizontal::Left: return 0.0f;
        // Example: space 100 and size 40 give 30. Content wider than the space gets a negative
        // offset and overflows both sides equally.
        case Horizontal::Center: return (space - size) / 2.0f;
        case Horizontal::Right: return space - size;
    }
    return 0.0f;
}

float align(Vertical alignment, float space, float size) {
    switch (alignment) {
        case Vertical::Top: return 0.0f;
        case Vertical::Center: return (space - size) / 2.0f;
        case Vertical::Bottom: return space - size;
    }
    return 0.0f;
}

// Each line's ascent and descent are centred in its line box; pen positions
// and baselines are rounded to whole physical pixels.
void draw_text(const Text& text, const TextState& state, const LayoutBox& box, const Rect& clip, Frame& frame) {
    const float size = text_size(text, frame.text_system);
    const float line_height = line_height_pixels(text.line_height(), size);
    const VerticalMetrics metrics = frame.text_system.vertical_metrics(state.font, size);
    const float block_height = static_cast<float>(state.lines.size()) * line_height;
    // The whole block of lines is aligned as one, so each line is line_height below the one
    // before.
    const float top = box.y + align(text.align_y(), box.height, block_height);
    GlyphRunCommand run{text.color().value_or(frame.appearance.text_color), clip, {}};
    for (size_t index = 0; index < state.lines.size(); ++index) {
        const ShapedLine& line = state.lines[index];
        // Example: line height 20.8, ascent 15 and descent 4 put the baseline 0.9 + 15 = 15.9
        // below the line's top.
        const float baseline = top + static_cast<float>(index) * line_height +
                               (line_height - metrics.ascent - metrics.descent) / 2.0f + metrics.ascent;
        // Rounded once per line so all its glyphs share one pixel row.
        const auto baseline_px = static_cast<int32_t>(std::lround(baseline * frame.scale));
        const float left = box.x + align(text.align_x(), box.width, line.width);
        for (const ShapedGlyph& shaped : line.glyphs) {
            // Rasterised at the physical size; for example, 16 at scale 1.5 becomes 24 px.
            const AtlasGlyph glyph = frame.text_system.glyph(state.font, shaped.glyph_index, size * frame.scale);
            // Skips empty glyphs, such as spaces and glyphs that failed to render.
            if (glyph.width == 0) continue;
            const auto pen_px = static_cast<int32_t>(std::lround((left + shaped.x) * frame.scale));
            run.glyphs.push_back(
                {pen_px + glyph.left, baseline_px - glyph.top, glyph.width, glyph.height, glyph.atlas_x, glyph.atlas_y});
        }
    }
    // Texts with nothing visible add no command.
    if (!run.glyphs.empty()) frame.list.commands.emplace_back(std::move(run));
}

// A column draws nothing itself; when it meets the visible area it draws its
// children, clipped to its bounds only when it clips.
void draw_element(const Element& element, const WidgetNode& state, const LayoutNode& node, const Rect& visible,
                  Frame& frame) {
    // Texts get no meet test; the clip rectangle alone limits them.
    if (const Text* text = element.as_text()) {
        draw_text(*text, state.text, node.box, visible, frame);
        return;
    }
    // Any element that is not a text is taken to be a column.
    const Column& column = *element.as_column();
    const Rect bounds = physical(node.box, frame.scale);
    if (!meet(bounds, visible)) return;
    // A column that does not clip passes its parent's area through, so its children may draw past
    // its bounds.
    const Rect inner = column.clip() ? intersection(visible, bounds) : visible;
    for (size_t at = 0; at < column.children().size(); ++at) {
        draw_element(column.children()[at], state.children[at], node.children[at], inner, frame);
    }
}

EventStatus pass_event(const Element& element, const SDL_Event& event) {
    if (const Column* column = element.as_column()) {
        EventStatus status = EventStatus::Ignored;
        for (const Element& child : column->children()) {
            // Every child sees the event, even after one has captured it.
            if (pass_event(child, event) == EventStatus::Captured) status = EventStatus::Captured;
        }
        return status;
    }
    return EventStatus::Ignored;  // a text handles no input
}

void collect(const LayoutNode& node, std::vector<LayoutBox>& boxes) {
    boxes.push_back(node.box);
    for (const LayoutNode& child : node.children) collect(child, boxes);
}

}  // namespace

UserInterface::UserInterface(Element root, WidgetNode state) : root_(std::move(root)), state_(std::move(state)) {}

UserInterface UserInterface::build(Element root, LogicalSize bounds, WidgetState previous, TextSystem& text_system) {
    // State is matched before layout, which reads it.
    WidgetNode state = match_state(root, previous.root());
    UserInterface ui(std::move(root), std::move(state));
    ui.relayout(bounds, text_system);
    return ui;
}

void UserInterface::relayout(LogicalSize bounds, TextSystem& text_system) {
    bounds_ = bounds;
    // The root always starts at the origin.
    layout_ = layout(root_, state_, {0.0f, 0.0f, bounds.width, bounds.height}, text_system);
}

DrawList UserInterface::draw(const Appearance& appearance, float scale_factor, TextSystem& text_system) const {
    DrawList list;
    // The clear comes first so every glyph run draws over it.
    list.commands.emplace_back(ClearCommand{appearance.background_color});
    Frame frame{appearance, scale_factor, text_system, list};
    const Rect visible{0.0f, 0.0f, bounds_.width * scale_factor, bounds_.height * scale_factor};
    draw_element(root_, state_, layout_, visible, frame);
    return list;
}

EventStatus UserInterface::handle_event(const SDL_Event& event) { return pass_event(root_, event); }

// Moves the state out; the interface is left without it.
WidgetState UserInterface::into_state() && { return WidgetState(std::move(state_)); }

std::vector<LayoutBox> UserInterface::boxes() const {
    std::vector<LayoutBox> boxes;
    collect(layout_, boxes);
    return boxes;
}

}  // namespace toolkit
