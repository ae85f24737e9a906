/*
 * Holds the rate converter's non-template helpers: Euclid's loop for the divisor that reduces the
 * two rates, and the check that stops on a zero rate.
 */
#include "src/audio/rate_converter.hpp"

#include "runtime/fatal.hpp"

namespace audio {

// For example, 44100 and 48000 give 300, which reduces the ratio to 147 input frames per 160
// output frames.
uint32_t greatest_common_divisor(uint32_t a, uint32_t b) {
    while (b != 0) {
        const uint32_t rest = a % b;
        a = b;
        b = rest;
    }
    return a;
}

void require_at_least_one(uint32_t from, uint32_t to) {
    if (from < 1) runtime::fatal("assertion failed: from >= 1");
    if (to < 1) runtime::fatal("assertion failed: to >= 1");
}

}  // namespace audio
