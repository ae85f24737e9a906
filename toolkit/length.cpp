/*
 * Fill weighs 1 and FillPortion its own portion, so a portion of 0 counts as not filling.
 */
#include "toolkit/length.hpp"

namespace toolkit {

uint16_t fill_factor(const Length& length) {
    if (std::holds_alternative<Fill>(length)) return 1;
    if (const auto* portion = std::get_if<FillPortion>(&length)) return portion->portion;
    return 0;
}

}  // namespace toolkit
