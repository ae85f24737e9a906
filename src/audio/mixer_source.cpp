#include "src/audio/mixer_source.hpp"

#include <algorithm>

namespace audio {

std::optional<float> MixerSource::Span::operator()() {
    if (left == 0) return std::nullopt;
    --left;
    std::optional<int16_t> sample = clip.next_sample();
    if (!sample) return std::nullopt;
    return to_float_sample(*sample);
}

MixerSource::MixerSource(EndlessClip clip, uint16_t target_channels, uint32_t target_rate)
    : span_{std::move(clip)},
      target_channels_(target_channels),
      target_rate_(target_rate) {
    set_up();
}

void MixerSource::set_up() {
    const EndlessClip& clip = span_.clip;
    span_.left = std::min(clip.current_length(), MAX_SEGMENT_SAMPLES);
    const uint16_t channels = clip.channels();
    const uint32_t rate = clip.sample_rate();
    rate_ = RateConverter(rate, target_rate_, channels, span_);
    mapper_ = ChannelMapper(channels, target_channels_);
}

std::optional<float> MixerSource::take() {
    return mapper_.next_sample([this] { return rate_.next_sample(span_); });
}

std::optional<float> MixerSource::next_sample() {
    if (std::optional<float> sample = take()) return sample;
    set_up();
    return take();
}

}  // namespace audio
