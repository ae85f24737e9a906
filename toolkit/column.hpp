#pragma once
// The column element: children stacked top to bottom.
#include <limits>
#include <vector>

#include "toolkit/length.hpp"

namespace toolkit {

class Element;

class Column {
public:
    Column();
    Column(Column&&) noexcept;
    Column& operator=(Column&&) noexcept;
    ~Column();

    // Appends `child`. Where the column shrinks and the child fills (or takes
    // a fill portion), the column takes the child's rule, per direction.
    Column&& push(Element child) &&;
    Column&& spacing(float pixels) &&;
    Column&& padding(Padding padding) &&;
    Column&& width(Length width) &&;
    Column&& height(Length height) &&;
    Column&& max_width(float pixels) &&;
    Column&& align_items(Alignment alignment) &&;
    Column&& clip(bool clip) &&;

    const std::vector<Element>& children() const { return children_; }
    float spacing() const { return spacing_; }
    const Padding& padding() const { return padding_; }
    const Length& width() const { return width_; }
    const Length& height() const { return height_; }
    float max_width() const { return max_width_; }
    Alignment align_items() const { return align_items_; }
    bool clip() const { return clip_; }

    friend bool operator==(const Column&, const Column&);

private:
    std::vector<Element> children_;
    float spacing_ = 0.0f;
    Padding padding_;
    Length width_ = Shrink{};
    Length height_ = Shrink{};
    float max_width_ = std::numeric_limits<float>::infinity();
    Alignment align_items_ = Alignment::Start;
    bool clip_ = false;
};

// An empty column with every default: no spacing or padding, shrink both
// ways, unbounded maximum width, children at the start, no clipping.
Column column();

}  // namespace toolkit
