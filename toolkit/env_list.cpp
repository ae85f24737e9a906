/*
 * Splits comma-separated environment values into trimmed views, and compares entries while
 * ignoring ASCII case.
 */
#include "toolkit/env_list.hpp"

namespace toolkit {
namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::vector<std::string_view> split_env_list(std::string_view value) {
    std::vector<std::string_view> entries;
    for (;;) {
        const auto comma = value.find(',');
        // The views point into the caller's string, which must outlive them. For "a, b" this
        // yields "a" then "b"; once no comma is left, find returns npos and substr takes the rest.
        entries.push_back(trim(value.substr(0, comma)));
        if (comma == std::string_view::npos) return entries;
        value.remove_prefix(comma + 1);
    }
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (to_lower(a[i]) != to_lower(b[i])) return false;
    }
    return true;
}

}  // namespace toolkit
