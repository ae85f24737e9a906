#pragma once
// Hands the clip to the mixer as a source that repeats it without end.
#include "runtime/result.hpp"
#include "src/audio/clip_decoder.hpp"
#include "src/audio/mixer_shared.hpp"

namespace audio {

// Cuts the first segment on the calling thread and queues the converted
// endless clip in the mixer. When the handle no longer reaches a mixer,
// everything built, the decoder included, is released before the error
// is given.
runtime::Result<runtime::Ok, NoDeviceError> play_clip_forever(const MixerHandle& handle,
                                                              ClipDecoder decoder);

}  // namespace audio
