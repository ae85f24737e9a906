#pragma once
// Comma lists read from the toolkit's environment variables.
#include <string_view>
#include <vector>

namespace toolkit {

// Splits `value` at every comma and removes the white space around each
// entry. Empty entries are kept: "" gives one empty entry, "a," gives "a"
// and "", so callers can reject them.
std::vector<std::string_view> split_env_list(std::string_view value);

// ASCII case-insensitive equality.
bool equals_ignoring_case(std::string_view a, std::string_view b);

}  // namespace toolkit
