// Kept apart from the decoder itself, which then builds without the clip.
#include "src/audio/clip.hpp"
#include "src/audio/clip_decoder.hpp"

namespace audio {

runtime::Result<ClipDecoder, ClipDecoderError> open_clip_decoder() { return open_decoder(CLIP_MP3); }

}  // namespace audio
