/*
 * Builds columns through chained rvalue setters and compares them field by field. Each push can
 * also replace the column's own size rule with a filling child's rule.
 */
#include "toolkit/column.hpp"

#include "toolkit/element.hpp"

namespace toolkit {
namespace {

// A shrinking column takes over a child's fill rule, so that the child gets
// the space it asks for.
Length adopt(const Length& own, const Length& child) {
    // Only a shrinking column adopts a child's rule. Once it holds a non-shrink rule, later
    // children leave it alone, so the first child with a fill_factor above zero decides each
    // direction.
    if (std::holds_alternative<Shrink>(own) && fill_factor(child) > 0) return child;
    return own;
}

const Length& child_width(const Element& child) {
    if (const Text* text = child.as_text()) return text->width();
    // An Element holds either a Text or a Column, so when it is not text the column pointer is not
    // null.
    return child.as_column()->width();
}

const Length& child_height(const Element& child) {
    if (const Text* text = child.as_text()) return text->height();
    return child.as_column()->height();
}

}  // namespace

// These members are defined here, where Element is complete, because the vector of Elements needs
// the complete type for them.
Column::Column() = default;
Column::Column(Column&&) noexcept = default;
Column& Column::operator=(Column&&) noexcept = default;
Column::~Column() = default;

Column&& Column::push(Element child) && {
    // The child's rules are read before the child is moved into children_.
    width_ = adopt(width_, child_width(child));
    height_ = adopt(height_, child_height(child));
    children_.push_back(std::move(child));
    return std::move(*this);
}
Column&& Column::spacing(float pixels) && {
    spacing_ = pixels;
    return std::move(*this);
}
Column&& Column::padding(Padding padding) && {
    padding_ = padding;
    return std::move(*this);
}
Column&& Column::width(Length width) && {
    width_ = width;
    return std::move(*this);
}
Column&& Column::height(Length height) && {
    height_ = height;
    return std::move(*this);
}
Column&& Column::max_width(float pixels) && {
    max_width_ = pixels;
    return std::move(*this);
}
Column&& Column::align_items(Alignment alignment) && {
    align_items_ = alignment;
    return std::move(*this);
}
Column&& Column::clip(bool clip) && {
    clip_ = clip;
    return std::move(*this);
}

bool operator==(const Column& a, const Column& b) {
    return a.children_ == b.children_ && a.spacing_ == b.spacing_ && a.padding_ == b.padding_ &&
           a.width_ == b.width_ && a.height_ == b.height_ && a.max_width_ == b.max_width_ &&
           a.align_items_ == b.align_items_ && a.clip_ == b.clip_;
}

Column column() { return Column(); }

}  // namespace toolkit
