#pragma once
// The embedded clip: the bytes of assets/clip.mp3, unchanged, in the
// executable's read-only data (clip_data.S). Read in place, never copied.
#include <cstddef>
#include <cstdint>

namespace audio {

inline constexpr std::size_t CLIP_MP3_LENGTH = 2'954'135;

// C linkage so that the assembler file can define it under a plain name.
extern "C" const std::uint8_t CLIP_MP3[CLIP_MP3_LENGTH];

}  // namespace audio
