#include "src/audio/endless_clip.hpp"

namespace audio {

std::optional<int16_t> EndlessClip::next_sample() {
    if (std::optional<int16_t> sample = playing_.next_sample()) return sample;
    playing_ = restart_;
    return playing_.next_sample();
}

size_t EndlessClip::current_length() const { return reported().remaining(); }
uint16_t EndlessClip::channels() const { return reported().channels(); }
uint32_t EndlessClip::sample_rate() const { return reported().sample_rate(); }

}  // namespace audio
