/*
 * Cuts the decoder's first segment, wraps it in an endless clip, and has add_source build a
 * MixerSource from it at the mixer's channel count and rate.
 */
#include "src/audio/play_clip_forever.hpp"

#include "src/audio/endless_clip.hpp"
#include "src/audio/mixer_source.hpp"

namespace audio {

runtime::Result<runtime::Ok, NoDeviceError> play_clip_forever(const MixerHandle& handle,
                                                              ClipDecoder decoder) {
    EndlessClip clip(cut_segment(std::move(decoder)));
    // The factory holds clip by reference, so it can only be called while this call runs.
    return add_source(handle, [&clip](uint16_t channels, uint32_t sample_rate) {
        return MixerSource(std::move(clip), channels, sample_rate);
    });
}

}  // namespace audio
