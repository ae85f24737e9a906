/*
 * Gives App its three toolkit hooks: a fresh title string on every call, the fixed Dracula theme,
 * and a column of two texts.
 */
#include "src/window/app.hpp"

#include "toolkit/column.hpp"
#include "toolkit/text.hpp"

std::string App::title() const { return std::string(TITLE); }

toolkit::Theme App::theme() const { return toolkit::Theme::Dracula; }

toolkit::Element App::view() const {
    toolkit::Text title = toolkit::text(TITLE).size(24.0f);
    toolkit::Text tagline = toolkit::text(TAGLINE);
    return toolkit::column().push(std::move(title)).push(std::move(tagline));
}
