#pragma once
// UTF-8 decoding for text shaping.
#include <string_view>
#include <vector>

namespace toolkit {

// The code points of `text`; each malformed sequence gives one U+FFFD.
std::vector<char32_t> decode_utf8(std::string_view text);

}  // namespace toolkit
