// 200 passes of the clip through the real stream on an unpaced virtual card:
// every pass bit-identical to the first, and the resident memory flat after
// the first pass. Prints the memory growth ratio last.
#include <cstdio>

#include "tests/playback/soak.hpp"

int main() {
    using namespace std::chrono_literals;
    constexpr size_t PASSES = 200;
    const auto started = std::chrono::steady_clock::now();
    playback_test::SoakResult result = playback_test::soak(PASSES, playback_test::after(900s));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("passes equal to the first: %zu of %zu%s%s\n", result.passes, PASSES,
                result.fault.empty() ? "" : ", fault: ", result.fault.c_str());
    std::printf("time: %.1f s (%.1f passes of playback per second)\n", seconds,
                static_cast<double>(result.passes) / seconds);
    std::printf("resident after the first pass: %.2f MB, most after a later pass: %.2f MB\n",
                static_cast<double>(result.resident_after_first) / 1e6,
                static_cast<double>(result.resident_peak_later) / 1e6);
    std::printf("memory growth after the first pass: %.4f\n",
                static_cast<double>(result.resident_peak_later) / static_cast<double>(result.resident_after_first));
    return result.fault.empty() && result.passes == PASSES ? 0 : 1;
}
