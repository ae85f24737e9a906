#pragma once
// From one channel count to another, sample by sample: extra source channels
// are dropped, missing ones are silent, and a mono source is repeated on the
// second channel. The input is pulled through a callable giving optional floats.
#include <cstdint>
#include <optional>

#include "src/audio/rate_converter.hpp"

namespace audio {

class ChannelMapper {
public:
    // One to one: passes samples through.
    ChannelMapper() = default;
    ChannelMapper(uint16_t from, uint16_t to) : from_(from), to_(to) { require_at_least_one(from, to); }

    template <class Pull>
    std::optional<float> next_sample(Pull&& pull);

private:
    uint16_t from_ = 1;
    uint16_t to_ = 1;
    uint16_t out_pos_ = 0;
    std::optional<float> remembered_;  // the first sample of the current input frame
};

template <class Pull>
std::optional<float> ChannelMapper::next_sample(Pull&& pull) {
    std::optional<float> sample;
    if (out_pos_ == 0) {
        sample = pull();
        remembered_ = sample;
    } else if (out_pos_ < from_) {
        sample = pull();
    } else if (out_pos_ == 1 && from_ == 1) {
        sample = remembered_;
    } else {
        sample = 0.0f;
    }
    if (!sample) return std::nullopt;

    ++out_pos_;
    if (out_pos_ == to_) {
        out_pos_ = 0;
        for (uint16_t dropped = to_; dropped < from_; ++dropped) pull();
    }
    return sample;
}

}  // namespace audio
