/*
 * Holds the text element's fluent setters and the line-height rule. Each setter works only on a
 * temporary, so a chain like `text("Hi").size(16).color(c)` moves one object through every call.
 */
#include "toolkit/text.hpp"

namespace toolkit {

// A relative line height scales with the text size; for example, size 16 with factor 1.3 gives
// 20.8. Otherwise the absolute pixels are used unchanged.
float line_height_pixels(const LineHeight& line_height, float text_size) {
    if (const auto* relative = std::get_if<Relative>(&line_height)) return text_size * relative->factor;
    return std::get<Absolute>(line_height).pixels;
}

// Rvalue-qualified: calling this on a named Text needs std::move first.
Text&& Text::size(float text_size) && {
    size_ = text_size;
    return std::move(*this);
}
Text&& Text::line_height(LineHeight line_height) && {
    line_height_ = line_height;
    return std::move(*this);
}
Text&& Text::font(Font font) && {
    font_ = font;
    return std::move(*this);
}
Text&& Text::width(Length width) && {
    width_ = width;
    return std::move(*this);
}
Text&& Text::height(Length height) && {
    height_ = height;
    return std::move(*this);
}
Text&& Text::align_x(Horizontal alignment) && {
    align_x_ = alignment;
    return std::move(*this);
}
Text&& Text::align_y(Vertical alignment) && {
    align_y_ = alignment;
    return std::move(*this);
}
Text&& Text::color(Color color) && {
    color_ = color;
    return std::move(*this);
}

// The view's characters are copied, so `content` need not outlive the element.
Text text(std::string_view content) { return Text(std::string(content)); }

}  // namespace toolkit
