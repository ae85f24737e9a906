#pragma once
// A laid-out element tree: built from a view, laid out again on a size or
// scale change, drawn into a draw list, and handed window events.
#include <vector>

#include "toolkit/draw_list.hpp"
#include "toolkit/element.hpp"
#include "toolkit/layout.hpp"
#include "toolkit/text_system.hpp"
#include "toolkit/theme.hpp"
#include "toolkit/widget_state.hpp"

union SDL_Event;

namespace toolkit {

struct LogicalSize {
    float width = 0.0f;
    float height = 0.0f;
    friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

enum class EventStatus { Ignored, Captured };

class UserInterface {
public:
    // Takes `root` over, matches it against `previous` by position and kind,
    // and lays it out between 0 by 0 and `bounds`.
    static UserInterface build(Element root, LogicalSize bounds, WidgetState previous, TextSystem& text_system);

    // Lays the same tree out again, for a new window size or scale factor.
    void relayout(LogicalSize bounds, TextSystem& text_system);

    // A frame: a clear to the background, then one glyph run per visible
    // text, in physical pixels (logical times `scale_factor`), each glyph at
    // whole pixels and rasterised at the physical text size.
    DrawList draw(const Appearance& appearance, float scale_factor, TextSystem& text_system) const;

    // Passes a window event down the tree. Neither texts nor columns act on
    // input, so every event comes back ignored.
    EventStatus handle_event(const SDL_Event& event);

    // The state to carry over into the next build.
    WidgetState into_state() &&;

    // Every element's layout box, in tree order (pre-order).
    std::vector<LayoutBox> boxes() const;
    LogicalSize bounds() const { return bounds_; }

private:
    UserInterface(Element root, WidgetNode state);

    Element root_;
    WidgetNode state_;
    LayoutNode layout_;
    LogicalSize bounds_;
};

}  // namespace toolkit
