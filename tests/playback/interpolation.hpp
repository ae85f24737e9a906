#pragma once
// The expected output of one span, computed directly from its definition:
// output frame n lies at input position n × from / to (rates reduced by their
// greatest common divisor), interpolated linearly in 32-bit float between the
// frame below it and the next; a position on the span's last frame gives that
// frame unchanged and ends the span, a position beyond it ends the span.
#include <cstdint>
#include <numeric>
#include <vector>

namespace playback_test {

inline std::vector<float> interpolate_span(const std::vector<float>& span, uint16_t channels,
                                           uint32_t from_rate, uint32_t to_rate) {
    if (from_rate == to_rate) return span;
    const uint64_t divisor = std::gcd(from_rate, to_rate);
    const uint64_t from = from_rate / divisor;
    const uint64_t to = to_rate / divisor;
    const uint64_t frames = span.size() / channels;
    std::vector<float> out;
    for (uint64_t n = 0;; ++n) {
        const uint64_t below = n * from / to;
        if (below >= frames) break;
        if (below + 1 == frames) {
            out.insert(out.end(), span.begin() + below * channels, span.begin() + (below + 1) * channels);
            break;
        }
        const auto weight = static_cast<float>(n * from % to);
        for (uint64_t k = 0; k < channels; ++k) {
            const float current = span[below * channels + k];
            const float next = span[(below + 1) * channels + k];
            out.push_back(current + ((next - current) * weight) / static_cast<float>(to));
        }
    }
    return out;
}

}  // namespace playback_test
