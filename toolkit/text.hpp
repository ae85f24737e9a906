#pragma once
// The text element: one string drawn in one font, size and colour.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "toolkit/color.hpp"
#include "toolkit/font.hpp"
#include "toolkit/length.hpp"

namespace toolkit {

// Line height as a multiple of the text size.
struct Relative {
    float factor = 1.3f;
    friend bool operator==(const Relative&, const Relative&) = default;
};
// Line height in logical pixels.
struct Absolute {
    float pixels = 0.0f;
    friend bool operator==(const Absolute&, const Absolute&) = default;
};
using LineHeight = std::variant<Relative, Absolute>;

// The line height in logical pixels for a text of `text_size`.
float line_height_pixels(const LineHeight& line_height, float text_size);

// Basic: each character maps to a glyph through the character map of the
// first font matching the request, advanced by its metrics; no complex-script
// shaping and no fallback fonts.
enum class Shaping { Basic };

class Text {
public:
    explicit Text(std::string content) : content_(std::move(content)) {}

    // Fluent setters, for building a tree in one expression.
    Text&& size(float text_size) &&;
    Text&& line_height(LineHeight line_height) &&;
    Text&& font(Font font) &&;
    Text&& width(Length width) &&;
    Text&& height(Length height) &&;
    Text&& align_x(Horizontal alignment) &&;
    Text&& align_y(Vertical alignment) &&;
    Text&& color(Color color) &&;

    const std::string& content() const { return content_; }
    // None: the text system's default text size applies.
    const std::optional<float>& size() const { return size_; }
    const LineHeight& line_height() const { return line_height_; }
    // None: the text system's default font applies.
    const std::optional<Font>& font() const { return font_; }
    const Length& width() const { return width_; }
    const Length& height() const { return height_; }
    Horizontal align_x() const { return align_x_; }
    Vertical align_y() const { return align_y_; }
    Shaping shaping() const { return shaping_; }
    // None: the appearance's text colour applies.
    const std::optional<Color>& color() const { return color_; }

    friend bool operator==(const Text&, const Text&) = default;

private:
    std::string content_;
    std::optional<float> size_;
    LineHeight line_height_ = Relative{1.3f};
    std::optional<Font> font_;
    Length width_ = Shrink{};
    Length height_ = Shrink{};
    Horizontal align_x_ = Horizontal::Left;
    Vertical align_y_ = Vertical::Top;
    Shaping shaping_ = Shaping::Basic;
    std::optional<Color> color_;
};

// A text element holding a copy of `content`, with every default: no size or
// font of its own, line height 1.3, shrink both ways, left and top, basic
// shaping, no colour.
Text text(std::string_view content);

}  // namespace toolkit
