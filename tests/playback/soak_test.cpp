// A few passes of the clip through the real stream on an unpaced card: each
// pass equal to the first, and no memory taken after the first pass. The
// long version, 200 passes, is bench/playback_soak.
#include <gtest/gtest.h>

#include "tests/playback/soak.hpp"

// Under AddressSanitizer freed blocks wait in a quarantine of up to 256 MB,
// which the card's per-write buffers would fill and count as resident; a
// small quarantine keeps the resident size a measure of what is kept.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=4"; }

namespace {

using namespace std::chrono_literals;

TEST(PlaybackSoak, LaterPassesRepeatTheFirstInTheSameMemory) {
    playback_test::SoakResult result = playback_test::soak(4, playback_test::after(120s));
    EXPECT_EQ(result.fault, "");
    EXPECT_EQ(result.passes, 4u);
    EXPECT_LE(result.resident_peak_later, result.resident_after_first + (1u << 20))
        << "resident after the first pass: " << result.resident_after_first;
}

}  // namespace
