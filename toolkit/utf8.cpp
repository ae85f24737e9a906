/*
 * Decodes UTF-8 into code points: lead reads a first byte's sequence length, payload bits and
 * smallest allowed value, and decode_utf8 folds in continuation bytes, emitting U+FFFD for each
 * invalid lead or failed sequence.
 */
#include "toolkit/utf8.hpp"

#include <cstdint>

namespace toolkit {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

struct Lead {
    int continuation_bytes;
    char32_t initial;
    char32_t minimum;  // smallest code point allowed for this length
};

// What a first byte starts; -1 continuation bytes for an invalid one.
Lead lead(uint8_t byte) {
    if (byte < 0x80) return {0, byte, 0};
    if ((byte & 0xE0) == 0xC0) return {1, byte & 0x1Fu, 0x80};
    if ((byte & 0xF0) == 0xE0) return {2, byte & 0x0Fu, 0x800};
    if ((byte & 0xF8) == 0xF0) return {3, byte & 0x07u, 0x10000};
    // Continuation bytes and bytes 0xF8 and above cannot start a sequence.
    return {-1, 0, 0};
}

}  // namespace

std::vector<char32_t> decode_utf8(std::string_view text) {
    std::vector<char32_t> points;
    points.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        const Lead first = lead(static_cast<uint8_t>(text[at++]));
        if (first.continuation_bytes < 0) {
            points.push_back(REPLACEMENT);
            continue;
        }
        char32_t point = first.initial;
        int taken = 0;
        // A byte that is not a continuation byte is left unconsumed, so it starts the next
        // sequence after this one's U+FFFD.
        while (taken < first.continuation_bytes && at < text.size() &&
               (static_cast<uint8_t>(text[at]) & 0xC0) == 0x80) {
            point = (point << 6) | (static_cast<uint8_t>(text[at++]) & 0x3Fu);
            ++taken;
        }
        // The minimum rejects overlong forms: 0xC0 0x80 decodes to 0, below 0x80.
        const bool valid = taken == first.continuation_bytes && point >= first.minimum &&
                           point <= 0x10FFFF && !(point >= 0xD800 && point <= 0xDFFF);
        points.push_back(valid ? point : REPLACEMENT);
    }
    return points;
}

}  // namespace toolkit
