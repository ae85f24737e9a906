#pragma once
// From one channel count to another, sample by sample: extra source channels
// are dropped, missing ones are silent, and a mono source is repeated on the
// second channel. The input is pulled through a callable `bool(float&)`, as
// for the rate converter.
#include <cstdint>
#include <optional>

#include "src/audio/rate_converter.hpp"

namespace audio {

class ChannelMapper {
public:
    // One to one: passes samples through.
    ChannelMapper() = default;
    ChannelMapper(uint16_t from, uint16_t to) : from_(from), to_(to) { require_at_least_one(from, to); }

    // Writes the next output sample into `sample`; false at the end of the input.
    template <class Pull>
    bool next_sample(float& sample, Pull&& pull);

    // Whether every sample passes unchanged.
    bool passes_through() const { return from_ == to_; }

private:
    uint16_t from_ = 1;
    uint16_t to_ = 1;
    uint16_t out_pos_ = 0;
    std::optional<float> remembered_;  // the first sample of the current input frame
};

template <class Pull>
bool ChannelMapper::next_sample(float& sample, Pull&& pull) {
    float value = 0.0f;
    if (out_pos_ == 0) {
        const bool pulled = pull(value);
        remembered_ = pulled ? std::optional(value) : std::nullopt;
        if (!pulled) return false;
    } else if (out_pos_ < from_) {
        if (!pull(value)) return false;
    } else if (out_pos_ == 1 && from_ == 1) {
        if (!remembered_) return false;
        value = *remembered_;
    }  // else a missing channel: silent

    ++out_pos_;
    if (out_pos_ == to_) {
        out_pos_ = 0;
        float dropped_sample = 0.0f;
        for (uint16_t dropped = to_; dropped < from_; ++dropped) pull(dropped_sample);
    }
    sample = value;
    return true;
}

}  // namespace audio
