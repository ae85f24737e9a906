#pragma once
// The endless clip as the mixer hears it: 32-bit floats at the mixer's channel
// count and rate, converted one segment-long span at a time.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "src/audio/channel_mapper.hpp"
#include "src/audio/endless_clip.hpp"
#include "src/audio/rate_converter.hpp"
#include "src/audio/source.hpp"

namespace audio {

class MixerSource final : public Source {
public:
    MixerSource(EndlessClip clip, uint16_t target_channels, uint32_t target_rate);

    // Served from a block converted ahead, so that the mixer's call per
    // sample costs a read; the sequence is the one that converting sample by
    // sample gives.
    bool next_sample(float& sample) override {
        if (head_ == ready_ && !refill()) return false;
        sample = block_[head_++];
        return true;
    }
    uint16_t channel_count() const override { return target_channels_; }
    uint32_t sample_rate() const override { return target_rate_; }
    // Never ends, so no upper bound; no span length, no duration, no seeking.
    SizeHint size_hint() const override { return {}; }
    std::optional<size_t> current_span_length() const override { return std::nullopt; }
    std::optional<std::chrono::nanoseconds> total_duration() const override { return std::nullopt; }
    bool try_seek(std::chrono::nanoseconds) override { return false; }

private:
    // The clip under the float conversion, ending after span_left samples.
    struct Span {
        EndlessClip clip;
        size_t left = 0;
        bool operator()(float& sample);
        // Converts up to `room` samples into `out`, as many calls would, but
        // stops short of a sample the clip does not have.
        size_t read(float* out, size_t room);
    };

    // Fresh converters for the span that starts at the clip's present state.
    void set_up();
    bool take(float& sample);
    // The next converted sample, a new span set up when the last one ends.
    bool convert_next(float& sample);
    // Converts up to a block ahead; false when the chain gives nothing. It
    // gives nothing only for a clip without samples, and then from the start,
    // so reading ahead never hides where the source ends.
    bool refill();

    Span span_;
    uint16_t target_channels_;
    uint32_t target_rate_;
    // Replaced by every set-up, the first one in the constructor.
    RateConverter rate_;
    ChannelMapper mapper_;

    static constexpr size_t BLOCK_SAMPLES = 1'024;
    std::array<float, BLOCK_SAMPLES> block_{};
    size_t head_ = 0;
    size_t ready_ = 0;
};

}  // namespace audio
