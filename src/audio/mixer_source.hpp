#pragma once
// The endless clip as the mixer hears it: 32-bit floats at the mixer's channel
// count and rate, converted one segment-long span at a time.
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

    std::optional<float> next_sample() override;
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
        std::optional<float> operator()();
    };

    // Fresh converters for the span that starts at the clip's present state.
    void set_up();
    std::optional<float> take();

    Span span_;
    uint16_t target_channels_;
    uint32_t target_rate_;
    // Replaced by every set-up, the first one in the constructor.
    RateConverter rate_;
    ChannelMapper mapper_;
};

}  // namespace audio
