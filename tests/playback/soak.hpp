#pragma once
// The clip played for many passes on an unpaced virtual card, in this
// process: every pass is compared with the first, and the resident memory is
// sampled after each pass.
#include <chrono>
#include <cstddef>
#include <string>

#include "tests/playback/record_fifo.hpp"

namespace playback_test {

struct SoakResult {
    size_t passes = 0;              // passes recorded and found equal to the first
    std::string fault;              // empty when every pass held up
    size_t resident_after_first = 0;  // bytes, once the first pass is recorded
    size_t resident_peak_later = 0;   // bytes, the most seen after a later pass
};

// Plays `passes` passes at 44,100 Hz stereo F32 on a fresh configuration.
SoakResult soak(size_t passes, Deadline deadline);

}  // namespace playback_test
