// libFuzzer target over the whole decoder: the probes, the MPEG audio reader
// and decoding to the last sample. Every input must end, within bounds.
#include <cstddef>
#include <cstdint>
#include <span>

#include "src/audio/clip_decoder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto decoder = audio::open_decoder(std::span<const uint8_t>(data, size));
    if (!decoder) {
        (void)audio::diagnostic(decoder.error());
        return 0;
    }
    (void)decoder->current_block_length();
    (void)decoder->total_duration();
    while (decoder->next_sample()) {
    }
    return 0;
}
