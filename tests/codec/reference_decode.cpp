/*
 * Loads fixture bytes from the source tree and decodes a Layer III stream with libmpg123 into
 * per-frame blocks. Each block goes through the decoder's own sample_to_16_bit, so both sides
 * convert float samples the same way.
 */
#include "tests/codec/reference_decode.hpp"

#include <mpg123.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "src/audio/clip_blocks.hpp"

namespace testing_codec {

std::vector<uint8_t> fixture(const std::string& name) {
    std::ifstream file(std::string(NITWITZER_SOURCE_DIR) + "/tests/codec/fixtures/" + name, std::ios::binary);
    // A missing file throws, so no test runs on empty bytes.
    if (!file) throw std::runtime_error("missing fixture " + name);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::vector<int16_t>> reference_blocks(std::span<const uint8_t> stream, long sample_rate, int channels) {
    struct Deleter {
        void operator()(mpg123_handle* h) const { mpg123_delete(h); }
    };
    std::unique_ptr<mpg123_handle, Deleter> handle(mpg123_new(nullptr, nullptr));
    mpg123_handle* h = handle.get();
    // No resync over bad data and no read-ahead; ID3v2 tags are skipped, and the info frame is not
    // acted on.
    mpg123_param(h, MPG123_FLAGS,
                 MPG123_QUIET | MPG123_NO_READAHEAD | MPG123_NO_FRANKENSTEIN | MPG123_NO_RESYNC |
                     MPG123_IGNORE_INFOFRAME | MPG123_SKIP_ID3V2,
                 0.0);
    mpg123_format_none(h);
    // Only 32-bit float output at the requested rate and channel layout is allowed.
    mpg123_format(h, sample_rate, channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_FLOAT_32);
    mpg123_open_feed(h);
    mpg123_feed(h, stream.data(), stream.size());
    std::vector<std::vector<int16_t>> blocks;
    for (;;) {
        off_t number = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        const int result = mpg123_decode_frame(h, &number, &audio, &bytes);
        // A format notice carries no audio. Any other non-OK result, such as needing more data
        // once the fed bytes are used up, ends the loop.
        if (result == MPG123_NEW_FORMAT) continue;
        if (result != MPG123_OK) break;
        const auto* samples = reinterpret_cast<const float*>(audio);
        auto& block = blocks.emplace_back(bytes / sizeof(float));
        for (size_t i = 0; i < block.size(); ++i) block[i] = audio::sample_to_16_bit(samples[i]);
    }
    return blocks;
}

}  // namespace testing_codec
