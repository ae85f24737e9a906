#pragma once
// The clip repeated without end: one cursor plays, one waits at the start.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "src/audio/clip_segments.hpp"

namespace audio {

class EndlessClip {
public:
    explicit EndlessClip(const SegmentRef& first) : playing_(first), restart_(first) {}

    // The next sample; after the last one comes the first again, with nothing
    // added or dropped in between. None only for a clip without samples.
    std::optional<int16_t> next_sample() {
        if (std::optional<int16_t> sample = playing_.next_sample()) return sample;
        playing_ = restart_;
        return playing_.next_sample();
    }

    // Hands up to `most` of the next samples, from one segment, to `use` as
    // one span; gives their count, 0 only for a clip without samples.
    template <class Use>
    size_t take_run(size_t most, Use&& use) {
        if (size_t count = playing_.take_run(most, use); count != 0 || most == 0) return count;
        playing_ = restart_;
        return playing_.take_run(most, use);
    }

    // What is left of the playing segment, and its channel count and rate;
    // while the playing cursor stands on the end segment, those of the first.
    size_t current_length() const;
    uint16_t channels() const;
    uint32_t sample_rate() const;

private:
    const SegmentCursor& reported() const { return playing_.at_end() ? restart_ : playing_; }

    SegmentCursor playing_;
    SegmentCursor restart_;  // never advanced; keeps the whole chain alive
};

// The mixer's float form of a decoded sample: s × 2^-15, exact.
constexpr float to_float_sample(int16_t sample) {
    return static_cast<float>(sample) * (1.0f / 32'768.0f);
}

}  // namespace audio
