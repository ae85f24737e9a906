/*
 * Each reading delegates to the cursor that reported() picks, so all three describe one segment.
 */
#include "src/audio/endless_clip.hpp"

namespace audio {

size_t EndlessClip::current_length() const { return reported().remaining(); }
uint16_t EndlessClip::channels() const { return reported().channels(); }
uint32_t EndlessClip::sample_rate() const { return reported().sample_rate(); }

}  // namespace audio
