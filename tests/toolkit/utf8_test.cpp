/*
 * Runs byte strings through decode_utf8, from plain ASCII to malformed input. Each bad sequence
 * (stray, truncated, overlong, surrogate, out of range or invalid lead) must become exactly one
 * U+FFFD, and the bytes around it must still decode.
 */
#include <gtest/gtest.h>

#include "toolkit/utf8.hpp"

namespace toolkit {
namespace {

TEST(Utf8, DecodesAndReplacesMalformedSequences) {
    struct Case {
        const char* name;
        std::string_view bytes;
        std::u32string expected;
    };
    const Case cases[] = {
        {"ascii", "Ab 1%", U"Ab 1%"},
        {"two to four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"\u00E9\u20AC\U0001F600"},
        {"stray continuation", "a\x80" "b", U"a\uFFFDb"},
        {"truncated at the end", "a\xE2\x82", U"a\uFFFD"},
        {"overlong", "\xC0\xAF", U"\uFFFD"},
        {"surrogate", "\xED\xA0\x80", U"\uFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD"},
        {"invalid lead", "\xFFx", U"\uFFFDx"},
    };
    for (const Case& c : cases) {
        const std::vector<char32_t> points = decode_utf8(c.bytes);
        // Copies the code points into a u32string, so the whole sequence is compared in one
        // expectation and printed on failure.
        EXPECT_EQ(std::u32string(points.begin(), points.end()), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace toolkit
