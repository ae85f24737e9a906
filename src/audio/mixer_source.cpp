/*
 * Turns the endless clip into the mixer's float samples. A Span caps how many clip samples one
 * set-up may draw and converts each to float; set_up builds a RateConverter and a ChannelMapper
 * over it, and refill fills a block ahead from that chain. When a span runs dry, convert_next sets
 * up fresh converters from the clip's present state and tries once more.
 */
#include "src/audio/mixer_source.hpp"

#include <algorithm>
#include <span>

namespace audio {

bool MixerSource::Span::operator()(float& sample) {
    if (left == 0) return false;
    --left;
    const std::optional<int16_t> decoded = clip.next_sample();
    if (!decoded) return false;
    sample = to_float_sample(*decoded);
    return true;
}

size_t MixerSource::Span::read(float* out, size_t room) {
    // Never reads past the span: with room 1024 and left 300, wanted is 300.
    const size_t wanted = std::min(room, left);
    size_t done = 0;
    while (done < wanted) {
        float* next = out + done;
        const size_t count = clip.take_run(wanted - done, [next](std::span<const int16_t> run) {
            std::transform(run.begin(), run.end(), next, to_float_sample);
        });
        // A run of zero means the clip has nothing more to give now, so the loop stops instead of
        // spinning.
        if (count == 0) break;
        done += count;
    }
    left -= done;
    return done;
}

MixerSource::MixerSource(EndlessClip clip, uint16_t target_channels, uint32_t target_rate)
    : span_{std::move(clip)},
      target_channels_(target_channels),
      target_rate_(target_rate) {
    set_up();
}

void MixerSource::set_up() {
    const EndlessClip& clip = span_.clip;
    // The span is capped at MAX_SEGMENT_SAMPLES even when the clip's current length is longer.
    span_.left = std::min(clip.current_length(), MAX_SEGMENT_SAMPLES);
    const uint16_t channels = clip.channels();
    const uint32_t rate = clip.sample_rate();
    rate_ = RateConverter(rate, target_rate_, channels, span_);
    mapper_ = ChannelMapper(channels, target_channels_);
}

bool MixerSource::take(float& sample) {
    return mapper_.next_sample(sample, [this](float& pulled) { return rate_.next_sample(pulled, span_); });
}

bool MixerSource::convert_next(float& sample) {
    if (take(sample)) return true;
    // Only one retry, so if a fresh span also gives nothing, the source reports its end.
    set_up();
    return take(sample);
}

bool MixerSource::refill() {
    head_ = 0;
    ready_ = 0;
    while (ready_ < BLOCK_SAMPLES) {
        // With the channels unchanged, samples are copied (equal rates) or
        // interpolated (rates that differ) a run at a time; the span's end,
        // a frame that would not fit and every set-up take the general step.
        if (mapper_.passes_through()) {
            float* out = block_.data() + ready_;
            const size_t room = BLOCK_SAMPLES - ready_;
            // Equal rates copy straight from the span; differing rates interpolate through the
            // rate converter against the same span.
            ready_ += rate_.from() == rate_.to() ? span_.read(out, room) : rate_.read(out, room, span_);
            if (ready_ == BLOCK_SAMPLES) break;
        }
        if (!convert_next(block_[ready_])) break;
        ++ready_;
    }
    return ready_ > 0;
}

}  // namespace audio
