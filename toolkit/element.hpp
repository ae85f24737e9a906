#pragma once
// A generic element: owns one text or one column (and so a whole subtree).
#include <variant>

#include "toolkit/column.hpp"
#include "toolkit/text.hpp"

namespace toolkit {

class Element {
public:
    Element(Text text) : content_(std::move(text)) {}
    Element(Column column) : content_(std::move(column)) {}
    Element(Element&&) noexcept = default;
    Element& operator=(Element&&) noexcept = default;
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    // The element's content, or null when it is of the other kind.
    const Text* as_text() const { return std::get_if<Text>(&content_); }
    const Column* as_column() const { return std::get_if<Column>(&content_); }

    friend bool operator==(const Element&, const Element&) = default;

private:
    std::variant<Text, Column> content_;
};

}  // namespace toolkit
